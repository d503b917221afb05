// xBRZ pixel-art scaler: factors 2 to 6 over 32-bit pixels (alpha 24-31, red 16-23, green 8-15,
// blue 0-7). Bands of source rows may be scaled on different threads at the same time.
#pragma once
#include <cstdint>

struct XbrzConfig {
    double LumaWeight = 1.0;           // ArgbDirect only
    double SameColourTolerance = 30.0; // distance below this: same colour
    double DominantRatio = 3.6;
    double SteepRatio = 2.2;
    double SpareValue = 0.0; // not read
};

enum XbrzPixelFormat : int32_t {
    Rgb = 0,        // table distance, alpha ignored; mixed pixels get alpha 0
    Argb = 1,       // table distance and mixing weighted by the alphas
    ArgbDirect = 2, // distance computed directly with LumaWeight, mixing as Argb
};

// Scales source rows [yFirst, yLast) of src (srcWidth x srcHeight) into target rows
// [factor * yFirst, factor * yLast) of trg, the whole (srcWidth * factor) x (srcHeight * factor)
// target picture. A factor outside 2..6 or an unknown format leaves the target untouched.
void XbrzScale(uint64_t factor, const uint32_t *src, uint32_t *trg, int32_t srcWidth,
               int32_t srcHeight, XbrzPixelFormat format, const XbrzConfig &cfg, int32_t yFirst,
               int32_t yLast);

// Mixing px into cell with weight m/n. Rgb: channel by channel, alpha 0. Argb (also ArgbDirect):
// the colours weighted by the two alphas.
[[gnu::always_inline]] inline uint32_t XbrzMixRgb(uint32_t cell, uint32_t px, uint32_t m, uint32_t n)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t f = (px >> shift) & 0xFF, b = (cell >> shift) & 0xFF;
        out |= ((f * m + b * (n - m)) / n) << shift;
    }
    return out;
}

[[gnu::always_inline]] inline uint32_t XbrzMixArgb(uint32_t cell, uint32_t px, uint32_t m, uint32_t n)
{
    const uint32_t wf = (px >> 24) * m;
    const uint32_t wb = (cell >> 24) * (n - m);
    const uint32_t ws = wf + wb;
    if (ws == 0)
        return 0;
    uint32_t out = (ws / n) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t f = (px >> shift) & 0xFF, b = (cell >> shift) & 0xFF;
        out |= ((f * wf + b * wb) / ws) << shift;
    }
    return out;
}

// Colour distances. The table distances are not symmetric: a zero channel difference is looked up
// as -1, an even one as one less.
double XbrzDistRgb(uint32_t p1, uint32_t p2);
double XbrzDistArgb(uint32_t p1, uint32_t p2);
double XbrzDistArgbDirect(uint32_t p1, uint32_t p2, double lumaWeight);

// The 64 MiB distance table, built once on first use. False when it could not be allocated (the
// caller shows the unscaled picture and asks again on a later frame); the Rgb and Argb formats
// write nothing while it is missing.
bool XbrzDistanceTableReady();
// Test hooks: make the next table allocations fail (true) or succeed again (false); release the
// table so that the next use builds it anew (only while no scaling runs).
void XbrzFailTableAllocationForTest(bool fail);
void XbrzDiscardDistanceTableForTest();
