// Internal to the renderer family: the colour operations and the pixel placement of each layout
// and MathMode as inline templates, so every renderer instance carries its own writer.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ppu/palette.h"
#include "core/ppu/render_buffers.h"
#include "core/render/renderers.h"

#define KZV_ALWAYS_INLINE __attribute__((always_inline)) inline

// Vectors of eight 32-bit lanes (below) pass only between inlined functions, so the ABI they
// would have without AVX never shows; the renderer sources that include this say so once.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kzvrender {


// Add, Subtract and Half in a form for one 32-bit word or for lanes of them: the results fit
// in 16 bits.
template <class T>
KZV_ALWAYS_INLINE T AddOf(T a, T b)
{
    const T s1 = (a & 0xF81F) + (b & 0xF81F);
    const T s2 = (a & 0x07C0) + (b & 0x07C0);
    const T carry = ((s1 >> 5) & 0x0801) | ((s2 >> 5) & 0x0040);
    const T r = (carry * 31) | (s1 & 0xF81F) | (s2 & 0x07C0);
    return r | ((r >> 5) & 0x0020);
}

template <class T>
KZV_ALWAYS_INLINE T SubtractOf(T a, T b)
{
    // Bits 16, 5 and 11 are guards that survive exactly where a's field is not below b's.
    const T d1 = ((a & 0xF81F) | 0x10020) - (b & 0xF81F);
    const T d2 = ((a & 0x07E0) | 0x0800) - (b & 0x07E0);
    const T keep = (((d1 >> 5) & 0x0801) | ((d2 >> 5) & 0x0040)) * 31;
    const T r = ((d1 & 0xF81F) | (d2 & 0x07E0)) & keep;
    return r | ((r >> 5) & 0x0020);
}

template <class T>
KZV_ALWAYS_INLINE T HalfOf(T a, T b)
{
    return (((a & 0xF7DE) + (b & 0xF7DE)) >> 1) + (a & b & 0x0821);
}

KZV_ALWAYS_INLINE uint16_t Add(uint32_t a, uint32_t b)
{
    return static_cast<uint16_t>(AddOf(a, b));
}

KZV_ALWAYS_INLINE uint16_t Subtract(uint32_t a, uint32_t b)
{
    return static_cast<uint16_t>(SubtractOf(a, b));
}

KZV_ALWAYS_INLINE uint16_t Half(uint32_t a, uint32_t b)
{
    return static_cast<uint16_t>(HalfOf(a, b));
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


// Eight screen pixels at once. Lanes are screen pixels of a run, left to right; a lane is drawn
// where the caller's mask says so, and each lane's colour is computed as Put computes it, so a
// group gives what eight Put calls in a row give (no lane reads what another lane writes: the
// sub screen and its depths are only read, and each lane tests only its own depth byte).
using EightBytes = uint8_t __attribute__((vector_size(8)));
using EightSignedBytes = int8_t __attribute__((vector_size(8)));
using EightWords = uint16_t __attribute__((vector_size(16)));
using EightSignedWords = int16_t __attribute__((vector_size(16)));
using EightLongs = uint32_t __attribute__((vector_size(32)));
using SixteenBytes = uint8_t __attribute__((vector_size(16)));

// Lane masks (all ones or zero) of a byte mask, as words: each byte twice.
KZV_ALWAYS_INLINE EightWords WordMask(EightSignedBytes m)
{
#if defined(__SSE2__)
    int64_t bits;
    std::memcpy(&bits, &m, 8);
    const __m128i v = _mm_cvtsi64_si128(bits);
    return reinterpret_cast<EightWords>(_mm_unpacklo_epi8(v, v));
#else
    return reinterpret_cast<EightWords>(__builtin_convertvector(m, EightSignedWords));
#endif
}

template <class V>
KZV_ALWAYS_INLINE V Pick(V mask, V a, V b)
{
    return (a & mask) | (b & ~mask);
}

// Lane moves of the two-pixel layouts: SSE2 has each as one or a few instructions, which the
// general shuffles do not always find.
KZV_ALWAYS_INLINE EightBytes EvenBytes(SixteenBytes w)
{
#if defined(__SSE2__)
    const __m128i v = _mm_and_si128(reinterpret_cast<__m128i>(w), _mm_set1_epi16(0x00FF));
    const __m128i packed = _mm_packus_epi16(v, v);
    EightBytes r;
    const int64_t low = _mm_cvtsi128_si64(packed);
    std::memcpy(&r, &low, 8);
    return r;
#else
    return __builtin_shufflevector(w, w, 0, 2, 4, 6, 8, 10, 12, 14);
#endif
}

KZV_ALWAYS_INLINE EightWords EvenWords(EightWords lo, EightWords hi)
{
#if defined(__SSE2__)
    const __m128i a = _mm_srai_epi32(_mm_slli_epi32(reinterpret_cast<__m128i>(lo), 16), 16);
    const __m128i b = _mm_srai_epi32(_mm_slli_epi32(reinterpret_cast<__m128i>(hi), 16), 16);
    return reinterpret_cast<EightWords>(_mm_packs_epi32(a, b));
#else
    return __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
#endif
}

// Lanes 0-3 (Low) or 4-7 (High) of a and b, alternating: a0 b0 a1 b1 ...
KZV_ALWAYS_INLINE EightWords InterleaveLow(EightWords a, EightWords b)
{
#if defined(__SSE2__)
    return reinterpret_cast<EightWords>(_mm_unpacklo_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
#endif
}

KZV_ALWAYS_INLINE EightWords InterleaveHigh(EightWords a, EightWords b)
{
#if defined(__SSE2__)
    return reinterpret_cast<EightWords>(_mm_unpackhi_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
#endif
}

// Each byte twice: b0 b0 b1 b1 ...
KZV_ALWAYS_INLINE SixteenBytes DoubleBytes(EightBytes b)
{
#if defined(__SSE2__)
    int64_t bits;
    std::memcpy(&bits, &b, 8);
    const __m128i v = _mm_cvtsi64_si128(bits);
    return reinterpret_cast<SixteenBytes>(_mm_unpacklo_epi8(v, v));
#else
    return __builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
#endif
}

// Lanes 1-7 of v in lanes 0-6, and `last` in lane 7.
KZV_ALWAYS_INLINE EightWords NextLanes(EightWords v, uint16_t last)
{
#if defined(__SSE2__)
    return reinterpret_cast<EightWords>(_mm_insert_epi16(_mm_srli_si128(reinterpret_cast<__m128i>(v), 2), last, 7));
#else
    EightWords r = __builtin_shufflevector(v, v, 1, 2, 3, 4, 5, 6, 7, 7);
    r[7] = last;
    return r;
#endif
}

// The depth bytes tested for the eight pixels at position pos: consecutive in Narrow, the even
// (left) output pixel of each screen pixel otherwise.
template <RendererLayout L>
KZV_ALWAYS_INLINE EightBytes TestedDepths(const uint8_t *depth)
{
    EightBytes z;
    if constexpr (L == Narrow) {
        std::memcpy(&z, depth, 8);
    } else {
        SixteenBytes w;
        std::memcpy(&w, depth, 16);
        z = EvenBytes(w);
    }
    return z;
}

// Eight palette colours by colour index.
KZV_ALWAYS_INLINE EightWords Gather(const uint16_t *palette, EightBytes c)
{
    return EightWords{palette[c[0]], palette[c[1]], palette[c[2]], palette[c[3]],
                      palette[c[4]], palette[c[5]], palette[c[6]], palette[c[7]]};
}

// The sub-screen colours at the even output pixels of eight screen pixels at pos (consecutive
// in Narrow), and the addend marks there as lane masks.
template <RendererLayout L>
KZV_ALWAYS_INLINE EightWords SubColours(const uint16_t *sub)
{
    EightWords s;
    if constexpr (L == Narrow) {
        std::memcpy(&s, sub, 16);
    } else {
        EightWords lo, hi;
        std::memcpy(&lo, sub, 16);
        std::memcpy(&hi, sub + 8, 16);
        s = EvenWords(lo, hi);
    }
    return s;
}

template <RendererLayout L>
KZV_ALWAYS_INLINE EightWords SubMarks(const uint8_t *subDepth)
{
    if constexpr (L == Narrow) {
        const EightBytes z = TestedDepths<L>(subDepth);
        return WordMask((z & 0x20) != 0);
    } else {
        // The even byte is each word's low byte: its mark bit moved to the top and spread.
        EightWords w;
        std::memcpy(&w, subDepth, 16);
        return reinterpret_cast<EightWords>(reinterpret_cast<EightSignedWords>(w << 10) >> 15);
    }
}

// Add and Half on 16-bit lanes. Add: each field is moved to the top of its lane and added with
// unsigned saturation, which clamps it at 31. Half: per field the common bits plus half the
// differing ones, with each field's lowest differing bit cleared so that none moves into the
// field below.
KZV_ALWAYS_INLINE EightWords SaturatingAdd(EightWords a, EightWords b)
{
#if defined(__SSE2__)
    return reinterpret_cast<EightWords>(_mm_adds_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
    const EightWords s = a + b;
    return s | reinterpret_cast<EightWords>(s < a);
#endif
}

// AddEight with b taken apart beforehand: red its bits 11-15, greenBlue its bits 0-4 and 6-10.
// Red saturates at the top of the lane; green and blue are added in place with bits 5 and 11
// free, so their carries land there and each becomes its field's mask.
KZV_ALWAYS_INLINE EightWords AddParts(EightWords a, EightWords red, EightWords greenBlue)
{
    const EightWords r = SaturatingAdd(a & 0xF800, red) & 0xF800;
    const EightWords s = (a & 0x07DF) + greenBlue;
    const EightWords carry = s & 0x0820;
    const EightWords gb = (s | (carry - (carry >> 5))) & 0x07DF;
    return r | gb | ((gb >> 5) & 0x0020);
}

KZV_ALWAYS_INLINE EightWords AddEight(EightWords a, EightWords b)
{
    return AddParts(a, b & 0xF800, b & 0x07DF);
}

// The fixed colour in AddParts' form, for loops that add it to many groups.
struct FixedLanes {
    EightWords Red;
    EightWords GreenBlue;
};

KZV_ALWAYS_INLINE FixedLanes SplitFixed(uint32_t f)
{
    const EightWords F = EightWords{} + static_cast<uint16_t>(f);
    return {F & 0xF800, F & 0x07DF};
}

KZV_ALWAYS_INLINE EightWords HalfEight(EightWords a, EightWords b)
{
    return (a & b) + (((a ^ b) & 0xF7DE) >> 1);
}

// SubtractHalf on eight lanes without the table, as its entries are made: the index is the
// 17-bit difference halved, whose top bit (the difference's bit 16) is set where the low 16 bits
// do not borrow; each of its fields keeps the bits below its top bit where that bit (no borrow
// out of the field) is set, and is 0 elsewhere.
KZV_ALWAYS_INLINE EightWords SubtractHalfEight(EightWords a, EightWords b)
{
    const EightWords a1 = a | 0x0820, b1 = b & 0xF7DE;
    const EightWords top = reinterpret_cast<EightWords>(a1 >= b1) & 0x8000;
    const EightWords index = ((a1 - b1) >> 1) | top;
    const EightWords keep = (((index >> 4) & 0x0801) * 15) | (((index >> 5) & 0x0020) * 31);
    return index & keep;
}

// The lesser of v and top in each lane.
KZV_ALWAYS_INLINE EightWords ClampEight(EightWords v, EightWords top)
{
    return Pick(reinterpret_cast<EightWords>(v < top), v, top);
}

// AddDimmed on eight lanes: BrightnessClampTable entry i is i up to its last entry and that entry
// above it, so each channel's sum is clamped to that entry.
KZV_ALWAYS_INLINE EightWords AddDimmedEight(EightWords a, EightWords b)
{
    const EightWords top = EightWords{} + BrightnessClampTable[63];
    const EightWords r = ClampEight((a >> 11) + (b >> 11), top);
    const EightWords g = ClampEight(((a >> 6) & 31) + ((b >> 6) & 31), top);
    const EightWords bl = ClampEight((a & 31) + (b & 31), top);
    return (r << 11) | (g << 6) | ((g & 0x10) << 1) | bl;
}

// Combine over eight lanes (see Combine): the same operations, lane by lane; Subtract on
// 32-bit lanes.
template <int M, bool Clip>
KZV_ALWAYS_INLINE EightWords CombineEight(EightWords X, EightWords S, EightWords has, uint32_t f)
{
    const EightWords F = EightWords{} + static_cast<uint16_t>(f);
    if constexpr (M == MathPlain) {
        return X;
    } else if constexpr (M == MathAdd) {
        return AddEight(X, Pick(has, S, F));
    } else if constexpr (M == MathAddHalfFixed) {
        return Clip ? AddEight(X, F) : HalfEight(X, F);
    } else if constexpr (M == MathAddHalfSub) {
        if constexpr (Clip)
            return AddEight(X, Pick(has, S, F));
        else
            return Pick(has, HalfEight(X, S), AddEight(X, F));
    } else if constexpr (M == MathSubtract || (Clip && (M == MathSubtractHalfFixed || M == MathSubtractHalfSub))) {
        const EightWords Y = M == MathSubtractHalfFixed ? F : Pick(has, S, F);
        const EightLongs r = SubtractOf(__builtin_convertvector(X, EightLongs), __builtin_convertvector(Y, EightLongs));
        return __builtin_convertvector(r, EightWords);
    } else if constexpr (M == MathSubtractHalfFixed) {
        return SubtractHalfEight(X, F);
    } else if constexpr (M == MathSubtractHalfSub) {
        const EightLongs r = SubtractOf(__builtin_convertvector(X, EightLongs), __builtin_convertvector(F, EightLongs));
        return Pick(has, SubtractHalfEight(X, S), __builtin_convertvector(r, EightWords));
    } else if constexpr (M == MathAddDimmed || (Clip && M == MathAddHalfSubDimmed)) {
        return AddDimmedEight(X, Pick(has, S, F));
    } else {
        return Pick(has, HalfEight(X, S), AddDimmedEight(X, F));
    }
}

// Stores eight colours and depths where `drawn`, leaving the other lanes as they are. Narrow:
// eight consecutive pixels; Wide: each lane on two output pixels.
template <RendererLayout L>
KZV_ALWAYS_INLINE void BlendEight(uint16_t *screen, uint8_t *depth, EightWords colours, EightSignedBytes drawn,
                                  EightBytes writes)
{
    const EightWords wide = WordMask(drawn);
    const EightBytes narrow = reinterpret_cast<EightBytes>(drawn);
    if constexpr (L == Narrow) {
        EightWords s;
        std::memcpy(&s, screen, 16);
        s = Pick(wide, colours, s);
        std::memcpy(screen, &s, 16);
        EightBytes z;
        std::memcpy(&z, depth, 8);
        z = Pick(narrow, writes, z);
        std::memcpy(depth, &z, 8);
    } else {
        const EightWords m0 = InterleaveLow(wide, wide), m1 = InterleaveHigh(wide, wide);
        const EightWords c0 = InterleaveLow(colours, colours), c1 = InterleaveHigh(colours, colours);
        EightWords s0, s1;
        std::memcpy(&s0, screen, 16);
        std::memcpy(&s1, screen + 8, 16);
        s0 = Pick(m0, c0, s0);
        s1 = Pick(m1, c1, s1);
        std::memcpy(screen, &s0, 16);
        std::memcpy(screen + 8, &s1, 16);
        const SixteenBytes m = DoubleBytes(narrow), w = DoubleBytes(writes);
        SixteenBytes z;
        std::memcpy(&z, depth, 16);
        z = Pick(reinterpret_cast<SixteenBytes>(m), w, z);
        std::memcpy(depth, &z, 16);
    }
}

// The two halves of eight Hires lanes: o, the odd halves (lane colour X against the sub screen
// under it), and e, the even halves to their right (the sub screen there against `own`).
template <int M, bool Clip>
KZV_ALWAYS_INLINE void HiresHalves(EightWords X, EightWords own, EightWords sub, EightWords next, EightWords has,
                                   uint32_t f, const FixedLanes &fl, EightWords &o, EightWords &e)
{
    if constexpr (M == MathAddHalfSub && !Clip) {
        // Lanes all of one kind (a sub screen marked or bare under the whole group) take only
        // their one operation.
#if defined(__SSE2__)
        const int marks = _mm_movemask_epi8(reinterpret_cast<__m128i>(has));
#else
        const int marks = -1;
#endif
        if (marks == 0) {
            o = AddParts(X, fl.Red, fl.GreenBlue);
            e = AddParts(next, fl.Red, fl.GreenBlue);
        } else if (marks == 0xFFFF) {
            o = HalfEight(X, sub);
            e = HalfEight(next, own);
        } else {
            o = Pick(has, HalfEight(X, sub), AddParts(X, fl.Red, fl.GreenBlue));
            e = Pick(has, HalfEight(next, own), AddParts(next, fl.Red, fl.GreenBlue));
        }
    } else {
        o = CombineEight<M, Clip>(X, sub, has, f);
        e = CombineEight<M, Clip>(Clip ? EightWords{} : next, own, has, f);
    }
}

// Stores the halves of eight Hires lanes from `screen`, the first lane's odd half: lane a's odd
// half o[a] at screen[2a] where oMask, its right neighbour's even half e[a] at screen[2a + 1]
// where eMask (`all`: both masks full, nothing to keep).
KZV_ALWAYS_INLINE void StoreHalves(uint16_t *screen, EightWords o, EightWords e, EightWords oMask, EightWords eMask,
                                   bool all)
{
    EightWords c0 = InterleaveLow(o, e), c1 = InterleaveHigh(o, e);
    if (!all) {
        EightWords s0, s1;
        std::memcpy(&s0, screen, 16);
        std::memcpy(&s1, screen + 8, 16);
        c0 = Pick(InterleaveLow(oMask, eMask), c0, s0);
        c1 = Pick(InterleaveHigh(oMask, eMask), c1, s1);
    }
    std::memcpy(screen, &c0, 16);
    std::memcpy(screen + 8, &c1, 16);
}

// The two depth bytes of eight two-pixel lanes: the lane's word of `writes` where `drawn`.
KZV_ALWAYS_INLINE void StoreDepthPairs(uint8_t *depth, EightWords drawn, EightWords writes, bool all)
{
    EightWords z = writes;
    if (!all) {
        std::memcpy(&z, depth, 16);
        z = Pick(drawn, writes, z);
    }
    std::memcpy(depth, &z, 16);
}

// Eight Hires lanes at output position pos, away from the line's edges (columns 2-494): lanes
// of the word mask `drawn` (`all`: every lane) fill their odd halves and their right
// neighbours' even halves, and store the depth words `writes`.
template <int M, bool Clip>
KZV_ALWAYS_INLINE void HiresEight(const Target &t, const FixedLanes &fl, uint32_t pos, EightWords drawn, bool all,
                                  EightWords X, EightWords own, EightWords writes)
{
    const EightWords has = SubMarks<Hires>(t.SubDepth + pos);
    const EightWords sub = SubColours<Hires>(t.Sub + pos);
    const EightWords next = NextLanes(sub, t.Sub[pos + 16]);
    EightWords o, e;
    HiresHalves<M, Clip>(X, own, sub, next, has, t.Fixed, fl, o, e);
    StoreHalves(t.Screen + pos + 1, o, e, drawn, drawn, all);
    StoreDepthPairs(t.Depth + pos, drawn, writes, all);
}

// Eight screen pixels of one run at output position pos (its first pixel's column x on the
// line) in layout L and MathMode M: `drawn` lanes take colour X (from DrawPalette) and, in
// Hires, `own` (from UnclippedPalette) for the even halves. Hires: lane a fills its odd half at
// pos + 2a + 1 and its right neighbour's even half at pos + 2a + 2 (not past column 510), and
// its own even half at a line start.
template <RendererLayout L, int M, bool Clip>
KZV_ALWAYS_INLINE void PutEight(const Target &t, uint32_t pos, int32_t x, EightSignedBytes drawn, EightWords X,
                                EightWords own, EightBytes writes)
{
    if constexpr (L != Hires) {
        EightWords colours = X;
        if constexpr (M != MathPlain) {
            colours = CombineEight<M, Clip>(X, SubColours<L>(t.Sub + pos), SubMarks<L>(t.SubDepth + pos), t.Fixed);
        }
        BlendEight<L>(t.Screen + pos, t.Depth + pos, colours, drawn, writes);
    } else {
        const EightWords wide = WordMask(drawn);
        const EightWords depths = reinterpret_cast<EightWords>(DoubleBytes(writes));
        if (static_cast<uint32_t>(x - 2) <= 492u) {
            // Columns 2-508: no lane at a line start or at column 510.
            uint64_t lanes;
            std::memcpy(&lanes, &drawn, 8);
            HiresEight<M, Clip>(t, SplitFixed(t.Fixed), pos, wide, lanes == ~uint64_t{0}, X, own, depths);
            return;
        }
        const EightWords has = SubMarks<Hires>(t.SubDepth + pos);
        const EightWords sub = SubColours<Hires>(t.Sub + pos);
        // The even halves to the right: lane a's is lane a + 1's own, the last one's the next
        // pixel's (not read past column 510, where it is not written either).
        const int32_t lastX = x + 14;
        const uint16_t beyond = lastX != 510 ? t.Sub[pos + 16] : 0;
        const EightWords next = NextLanes(sub, beyond);
        EightWords o, e;
        HiresHalves<M, Clip>(X, own, sub, next, has, t.Fixed, SplitFixed(t.Fixed), o, e);
        const EightSignedWords column = EightSignedWords{0, 2, 4, 6, 8, 10, 12, 14} + static_cast<int16_t>(x);
        const EightWords wideEven = wide & reinterpret_cast<EightWords>(column != 510);
        StoreHalves(t.Screen + pos + 1, o, e, wide, wideEven, false);
        StoreDepthPairs(t.Depth + pos, wide, depths, false);
        // A lane at column 0 (or the pitch) also fills its own even half.
        if (x != 0 && x + 14 < static_cast<int32_t>(t.Pitch))
            return;
        for (int a = 0; a < 8; ++a) {
            const int32_t xa = x + 2 * a;
            if ((xa == 0 || xa == static_cast<int32_t>(t.Pitch)) && drawn[a])
                t.Screen[pos + 2 * a] =
                    Combine<M>(Clip ? 0 : t.Sub[pos + 2 * a], own[a], has[a], t.Fixed, Clip);
        }
    }
}

// The sums (Add) of a palette's 256 colours with the fixed colour, for the adding MathModes'
// lanes without a sub-screen addend. Kept from call to call while the colours and the fixed
// colour stay the same: they change a few times a frame, the passes come every few lines. The
// 256 colours themselves stand right before the sums, and in x86 builds 256 entries after them,
// for each palette of sixteen colours from the first, 64 bytes for byte shuffles (16-byte
// aligned): its colours' low bytes, their high bytes, its sums' low bytes and their high bytes.
// Inside a renderer batch the last call's answer is given again, without a look-up, to a call
// with the same palette and fixed colour (no table changes but through a look-up, which sets it).
struct FixedSumsAnswer {
    uint64_t Pass = 0; // the Gfx.PalettePass it was given in (0: none)
    const uint16_t *From = nullptr;
    uint32_t Fixed = 0;
    const uint16_t *Sum = nullptr;
};
extern FixedSumsAnswer LastFixedSums KZV_CORE_LOCAL;
const uint16_t *LookUpFixedSums(const uint16_t *palette, uint32_t fixed);

inline const uint16_t *FixedSumsOf(const uint16_t *palette, uint32_t fixed)
{
    const FixedSumsAnswer &a = LastFixedSums;
    if (a.Pass != 0 && a.Pass == Gfx.PalettePass && a.From == palette && a.Fixed == fixed)
        return a.Sum;
    return LookUpFixedSums(palette, fixed);
}

// A palette's 256 colours as byte tables for the plain runs' byte shuffles: for each palette of
// sixteen colours from the first, 32 bytes (16-byte aligned), its colours' low bytes and their
// high bytes. Kept while the colours stay the same, and given again without a comparison inside
// the renderer batch in which they were last seen equal.
struct PaletteBytesAnswer {
    uint64_t Pass = 0; // the Gfx.PalettePass it was given in (0: none)
    const uint16_t *From = nullptr;
    const uint8_t *Bytes = nullptr;
};
extern PaletteBytesAnswer LastPaletteBytes KZV_CORE_LOCAL;
const uint8_t *LookUpPaletteBytes(const uint16_t *palette);

inline const uint8_t *PaletteBytesOf(const uint16_t *palette)
{
    const PaletteBytesAnswer &a = LastPaletteBytes;
    if (a.Pass != 0 && a.Pass == Gfx.PalettePass && a.From == palette)
        return a.Bytes;
    return LookUpPaletteBytes(palette);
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
