// NTSC television filter: a per-colour kernel table built once from a set-up record, and blitters
// that turn RGB565 rows into rows with the colour fringes and dot crawl of a composite signal
// (3 input pixels to 7 output pixels, or 6 hi-res pixels to 7).
#pragma once
#include <cstdint>

struct NtscOptions {
    double hue;
    double saturation;
    double contrast;
    double brightness;
    double sharpness;
    double gamma;
    double lumaResolution;
    double artifacts;
    double fringing;
    double colourBleed;
    int mergeFields;
    const float *decoderMatrix; // 6 floats (I, Q of red, green, blue) or null for the built-in one
    const void *reserved;       // read by nothing
};

constexpr int kNtscEntries = 8192;
constexpr int kNtscEntryWords = 128;
constexpr int kNtscPhaseWords = 42;

// 8192 colour entries of 128 words (4 MiB): per burst phase 42 words, 14 per pixel alignment.
struct NtscTable {
    uint32_t words[kNtscEntries][kNtscEntryWords];
};

enum class NtscPreset { HostPicture, Composite, Rf, SVideo, Rgb, Monochrome };
// The set-up record of a preset (zeroed, then the preset's fields).
NtscOptions NtscPresetOptions(NtscPreset preset);

// Fills the table; null options select the default record (all numbers 0, merged fields).
void NtscInit(NtscTable *table, const NtscOptions *options);

// Entry index of an RGB565 pixel: the top 4 red, 5 green and 4 blue bits.
inline uint32_t NtscEntryIndex(uint16_t pixel)
{
    return ((pixel >> 12) << 9) | (((pixel >> 6) & 31) << 4) | ((pixel >> 1) & 15);
}

// Output pixels of one row.
inline int NtscOutputWidth(int inputWidth) { return ((inputWidth - 1) / 3 + 1) * 7; }
inline int NtscHiresOutputWidth(int inputWidth) { return ((inputWidth - 2) / 6 + 1) * 7; }

// input: RGB565 rows of rowWidth pixels; phase 0-2 for the first row, advancing per row;
// outputPitch in bytes.
void NtscBlit(const NtscTable *table, const uint16_t *input, long rowWidth, int phase, int width, int height,
              void *output, long outputPitch);
void NtscBlitHires(const NtscTable *table, const uint16_t *input, long rowWidth, int phase, int width, int height,
                   void *output, long outputPitch);
