// Internal to the renderer family: the colour operations and the pixel placement of each layout
// and MathMode as inline templates, so every renderer instance carries its own writer.
#pragma once
#include <cstdint>

#include "core/ppu/palette.h"
#include "core/ppu/render_buffers.h"
#include "core/render/renderers.h"

#define KZV_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace kzvrender {

KZV_ALWAYS_INLINE uint16_t Add(uint32_t a, uint32_t b)
{
    const uint32_t s1 = (a & 0xF81F) + (b & 0xF81F);
    const uint32_t s2 = (a & 0x07C0) + (b & 0x07C0);
    const uint32_t carry = ((s1 >> 5) & 0x0801) | ((s2 >> 5) & 0x0040);
    const uint32_t r = (carry * 31) | (s1 & 0xF81F) | (s2 & 0x07C0);
    return static_cast<uint16_t>(r | ((r >> 5) & 0x0020));
}

KZV_ALWAYS_INLINE uint16_t Subtract(uint32_t a, uint32_t b)
{
    // Bits 16, 5 and 11 are guards that survive exactly where a's field is not below b's.
    const uint32_t d1 = ((a & 0xF81F) | 0x10020) - (b & 0xF81F);
    const uint32_t d2 = ((a & 0x07E0) | 0x0800) - (b & 0x07E0);
    const uint32_t keep = (((d1 >> 5) & 0x0801) | ((d2 >> 5) & 0x0040)) * 31;
    const uint32_t r = ((d1 & 0xF81F) | (d2 & 0x07E0)) & keep;
    return static_cast<uint16_t>(r | ((r >> 5) & 0x0020));
}

KZV_ALWAYS_INLINE uint16_t Half(uint32_t a, uint32_t b)
{
    return static_cast<uint16_t>((((a & 0xF7DE) + (b & 0xF7DE)) >> 1) + (a & b & 0x0821));
}

KZV_ALWAYS_INLINE uint16_t SubtractHalf(uint32_t a, uint32_t b)
{
    return Gfx.SubtractHalfTable[((((a & 0xFFFF) | 0x10820) - (b & 0xF7DE)) >> 1) & 0xFFFF];
}

KZV_ALWAYS_INLINE uint16_t AddDimmed(uint32_t a, uint32_t b)
{
    const uint8_t *t = BrightnessClampTable;
    const uint32_t r = t[((a >> 11) & 31) + ((b >> 11) & 31)];
    const uint32_t g = t[((a >> 6) & 31) + ((b >> 6) & 31)];
    const uint32_t bl = t[(a & 31) + (b & 31)];
    return static_cast<uint16_t>((r << 11) | (g << 6) | ((g & 0x10) << 1) | bl);
}

// The colour of MathMode M for operand X combined with S (a sub-screen-side operand, used when
// `has`, the addend mark of the sub-screen pixel, is set) or the fixed colour f. Inside a
// clip-to-black span no halving takes place.
template <int M>
KZV_ALWAYS_INLINE uint16_t Combine(uint32_t X, uint32_t S, uint32_t has, uint32_t f, uint32_t clip)
{
    const uint32_t Y = has ? S : f;
    if constexpr (M == MathPlain)
        return static_cast<uint16_t>(X);
    else if constexpr (M == MathAdd)
        return Add(X, Y);
    else if constexpr (M == MathAddHalfFixed)
        return clip ? Add(X, f) : Half(X, f);
    else if constexpr (M == MathAddHalfSub)
        return clip ? Add(X, Y) : has ? Half(X, S) : Add(X, f);
    else if constexpr (M == MathSubtract)
        return Subtract(X, Y);
    else if constexpr (M == MathSubtractHalfFixed)
        return clip ? Subtract(X, f) : SubtractHalf(X, f);
    else if constexpr (M == MathSubtractHalfSub)
        return clip ? Subtract(X, Y) : has ? SubtractHalf(X, S) : Subtract(X, f);
    else if constexpr (M == MathAddDimmed)
        return AddDimmed(X, Y);
    else
        return clip ? AddDimmed(X, Y) : has ? Half(X, S) : AddDimmed(X, f);
}

// The buffers and pass parameters a renderer call draws with, read from Gfx once per call: the
// pixel loops store through byte pointers, which would otherwise make every pixel reload them.
struct Target {
    uint16_t *Screen;
    uint8_t *Depth;
    const uint16_t *Draw; // DrawPalette
    const uint16_t *Own;  // UnclippedPalette
    const uint16_t *Sub;
    const uint8_t *SubDepth;
    uint32_t Fixed;
    uint32_t Clip;
    uint32_t Pitch;
};

KZV_ALWAYS_INLINE Target CurrentTarget()
{
    return {Gfx.CurrentScreen, Gfx.CurrentDepth, Gfx.DrawPalette, Gfx.UnclippedPalette, Gfx.SubScreen,
            Gfx.SubDepth,      Gfx.FixedColour,  Gfx.ClipToBlack, Gfx.PixelPitch};
}

// One pixel of a layer at column a of a run whose origin is output position P (b: the origin's
// column within its line), colour index c, drawn where the stored depth is below d, storing e.
// Without DepthTest the caller has made sure every stored depth of the run is below d.
template <RendererLayout L, int M, bool DepthTest = true>
KZV_ALWAYS_INLINE void Put(const Target &t, uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c,
                           uint8_t d, uint8_t e)
{
    uint8_t *const depth = t.Depth;
    uint16_t *const screen = t.Screen;
    if constexpr (L == Hires) {
        // Output pixel pos is the even (left) half of the screen pixel, pos + 1 the odd half. The
        // even half shows the sub screen combined with this layer's colour; it is written by the
        // pixel to its left, so a drawn pixel fills its own odd half and its right neighbour's
        // even half (and its own at the line's start).
        const uint32_t pos = P + 2 * a;
        const int32_t x = b + 2 * static_cast<int32_t>(a);
        if ((DepthTest && depth[pos] >= d) || flag == 0)
            return;
        const uint32_t has = t.SubDepth[pos] & 0x20;
        const uint32_t f = t.Fixed;
        const uint32_t clip = t.Clip;
        const uint32_t own = t.Own[c];
        screen[pos + 1] = Combine<M>(t.Draw[c], t.Sub[pos], has, f, clip);
        if (x != 510)
            screen[pos + 2] = Combine<M>(clip ? 0 : t.Sub[pos + 2], own, has, f, clip);
        if (x == 0 || x == static_cast<int32_t>(t.Pitch))
            screen[pos] = Combine<M>(clip ? 0 : t.Sub[pos], own, has, f, clip);
        depth[pos] = e;
        depth[pos + 1] = e;
    } else {
        const uint32_t pos = L == Narrow ? P + a : P + 2 * a;
        if ((DepthTest && depth[pos] >= d) || flag == 0)
            return;
        uint16_t colour;
        if constexpr (M == MathPlain)
            colour = t.Draw[c];
        else
            colour = Combine<M>(t.Draw[c], t.Sub[pos], t.SubDepth[pos] & 0x20, t.Fixed, t.Clip);
        screen[pos] = colour;
        depth[pos] = e;
        if constexpr (L == Wide) {
            screen[pos + 1] = colour;
            depth[pos + 1] = e;
        }
    }
}

} // namespace kzvrender

// Applies X(mode word, MathMode, args...) to the nine colour-math modes, in MathMode order: the
// renderer families use it to define each instance under its own name and to list the nine in
// a row of the renderer tables.
#define KZV_FOR_EACH_MATH_MODE(X, ...)                                                              \
    X(Plain, 0, __VA_ARGS__)                                                                        \
    X(Add, 1, __VA_ARGS__)                                                                          \
    X(AddHalfFixed, 2, __VA_ARGS__)                                                                 \
    X(AddHalfSub, 3, __VA_ARGS__)                                                                   \
    X(Subtract, 4, __VA_ARGS__)                                                                     \
    X(SubtractHalfFixed, 5, __VA_ARGS__)                                                            \
    X(SubtractHalfSub, 6, __VA_ARGS__)                                                              \
    X(AddDimmed, 7, __VA_ARGS__)                                                                    \
    X(AddHalfSubDimmed, 8, __VA_ARGS__)

// One entry of a table row: the renderer named Render<Kind><Mode>_<Layout>.
#define KZV_ROW_ENTRY(Mode, M, Kind, L, ...) &Render##Kind##Mode##_##L,
