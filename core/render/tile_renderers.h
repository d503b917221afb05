// Internal to the renderer family: the templates of the tile-row, tile-run, partial-tile,
// mosaic-block, sprite-row and backdrop kinds, and the macros that name their instances. Each
// kind is one template; its instances differ only in the layout (one or two output pixels per
// screen pixel, or the hi-res placement) and the MathMode of the writer they inline. The instances
// and their table rows are spread over several files (tile_renderers_<layout>.cpp, and the Hires
// runs apart), so that builds compile them side by side: instrumented builds take many minutes
// over them in one file.
#pragma once
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/tile_cache.h"
#include "core/render/pixel_writers.h"
#include "core/render/renderer_rows.h"

using namespace kzvrender;

// For lambdas, whose call operator takes no `inline`.
#define KZV_LAMBDA_INLINE __attribute__((always_inline))

namespace {

// Rows of 2-bit tiles read from video RAM, per horizontal flip: Spread[b] has the bits of plane
// byte b at bit 2i for pixel i (bit 7 - i unflipped, bit i flipped), so plane 0's spread plus
// twice plane 1's holds the two bits of every pixel, pixels 0-3 in the low byte; Lanes[b] the
// lanes (bit i for pixel i) whose bit is set in b. kLaneWords[m]: the word mask of lane bits m.
struct TwoBitRow {
    uint16_t Spread[256];
    uint8_t Lanes[256];
};
constexpr std::array<TwoBitRow, 2> kTwoBitRows = [] {
    std::array<TwoBitRow, 2> t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t flip = 0; flip < 2; ++flip) {
                const uint32_t bit = (b >> (flip ? i : 7 - i)) & 1;
                t[flip].Spread[b] = static_cast<uint16_t>(t[flip].Spread[b] | bit << (2 * i));
                t[flip].Lanes[b] = static_cast<uint8_t>(t[flip].Lanes[b] | bit << i);
            }
    return t;
}();
alignas(16) constexpr std::array<std::array<uint16_t, 8>, 256> kLaneWords = [] {
    std::array<std::array<uint16_t, 8>, 256> t{};
    for (uint32_t m = 0; m < 256; ++m)
        for (uint32_t i = 0; i < 8; ++i)
            t[m][i] = (m >> i) & 1 ? 0xFFFF : 0;
    return t;
}();

// Finds the tile's cache entry, converting it on first use, and sets the palette slots.
// Returns null for a blank tile: nothing is drawn and the palette slots stay as they were.
KZV_ALWAYS_INLINE const uint8_t *LookUpTile(uint32_t tileWord)
{
    const KzvBgRenderState &s = BgRenderState;
    const uint32_t n = tileWord & 0x3FF;
    uint32_t address = (n << s.TileIndexShift) + s.TileBaseAddress;
    if (tileWord & 0x100)
        address += s.NameSelectOffset;
    address &= 0xFFFF;
    const uint32_t index = address >> s.TileIndexShift;
    const bool flipped = (tileWord & 0x4000) != 0;
    uint8_t *const validity = flipped ? s.FlipTileValidity : s.TileValidity;
    uint8_t *const entry = (flipped ? s.FlipTileCache : s.TileCache) + index * kTileEntryBytes;
    if (validity[index] == TileNotConverted)
        validity[index] = (flipped ? s.FlipConverter : s.Converter)(entry, address, n);
    if (validity[index] == TileBlank)
        return nullptr;
    const uint32_t first = (s.StartPalette + ((tileWord >> s.PaletteShift) & s.PaletteMask)) & 0xFF;
    const uint16_t *table = s.DirectColour ? DirectColourTable + 256 * ((tileWord >> 10) & 7)
                                           : PpuInternals.PaletteColours + first;
    Gfx.UnclippedPalette = table;
    Gfx.DrawPalette = Gfx.ClipToBlack ? ClipBlackPalette : table;
    // An entry of an allocated cache: the caller's null test is only the blank tile's.
    if (entry == nullptr)
        __builtin_unreachable();
    return entry;
}

// First row read: 8 x the tile row, or for the interlace kinds the row of the field within the
// row pair; rows move down, or up with vertical flip, by one row (two for interlace) per line.
template <bool Interlace>
KZV_ALWAYS_INLINE void FirstRow(uint32_t tileWord, uint32_t rowOffset, int32_t &row, int32_t &step)
{
    uint32_t r = rowOffset >> 3;
    if constexpr (Interlace)
        r = 2 * r + (BgRenderState.InterlaceLine >> 3);
    r &= 7;
    const int32_t rowStep = Interlace ? 16 : 8;
    if (tileWord & 0x8000) {
        row = static_cast<int32_t>(56 - 8 * r);
        step = -rowStep;
    } else {
        row = static_cast<int32_t>(8 * r);
        step = rowStep;
    }
}

// Pixels first to end - 1 of a tile's rows, pixel by pixel, on target t at depths d (test) and
// e (write).
template <RendererLayout L, int M, bool HFlip>
KZV_ALWAYS_INLINE void DrawRowRunOn(const Target &t, uint8_t d, uint8_t e, const uint8_t *entry, int32_t row,
                                    int32_t step, uint32_t offset, uint32_t first, uint32_t end, int32_t lines)
{
    const uint32_t lineStep = Gfx.LineStep;
    const int32_t b = static_cast<int32_t>(offset % t.Pitch);
    for (int32_t l = 0; l < lines; ++l) {
        const uint8_t *p = entry + row;
        for (uint32_t i = first; i < end; ++i) {
            const uint8_t c = p[HFlip ? 7 - i : i];
            Put<L, M>(t, i, c, offset, b, c, d, e);
        }
        offset += lineStep;
        row += step;
    }
}

template <RendererLayout L, int M, bool HFlip>
KZV_ALWAYS_INLINE void DrawRowRun(const uint8_t *entry, int32_t row, int32_t step, uint32_t offset,
                                  uint32_t first, uint32_t end, int32_t lines)
{
    DrawRowRunOn<L, M, HFlip>(CurrentTarget(), Gfx.DepthTest, Gfx.DepthWrite, entry, row, step, offset, first, end,
                              lines);
}

constexpr uint64_t kByteOnes = 0x0101010101010101ull;
constexpr uint64_t kByteHighBits = kByteOnes << 7;

KZV_ALWAYS_INLINE uint64_t LoadEight(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bit 7 of some byte set when a byte of v is 0 (bits above a zero byte may be set too).
KZV_ALWAYS_INLINE uint64_t ZeroBytes(uint64_t v)
{
    return (v - kByteOnes) & ~v;
}

// True when no byte of v is 0.
KZV_ALWAYS_INLINE bool NoZeroByte(uint64_t v)
{
    return (ZeroBytes(v) & kByteHighBits) == 0;
}

// The top bits of the sixteen bytes of m (each 0 or 0xFF) as a mask: 0 when none is set,
// 0xFFFF when all are, anything else in between.
KZV_ALWAYS_INLINE uint32_t ByteMaskBits(SixteenBytes m)
{
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(m)));
#else
    uint64_t h[2];
    std::memcpy(h, &m, 16);
    return (h[0] | h[1]) == 0 ? 0 : (h[0] & h[1]) == ~uint64_t{0} ? 0xFFFF : 1;
#endif
}

template <bool HFlip, uint32_t... I>
KZV_ALWAYS_INLINE EightWords LookUpEight(const uint16_t *palette, const uint8_t *p, std::integer_sequence<uint32_t, I...>)
{
    return EightWords{palette[p[HFlip ? 7 - I : I]]...};
}

#if defined(__SSE2__)
// Eight palette colours for the colour indices at p (read right to left with HFlip), inserted
// one by one so that no index waits in a register.
template <bool HFlip>
KZV_ALWAYS_INLINE __m128i GatherRow(const uint16_t *palette, const uint8_t *p)
{
    constexpr int k0 = HFlip ? 7 : 0;
    constexpr int s = HFlip ? -1 : 1;
    __m128i v = _mm_cvtsi32_si128(palette[p[k0]]);
    v = _mm_insert_epi16(v, palette[p[k0 + s]], 1);
    v = _mm_insert_epi16(v, palette[p[k0 + 2 * s]], 2);
    v = _mm_insert_epi16(v, palette[p[k0 + 3 * s]], 3);
    v = _mm_insert_epi16(v, palette[p[k0 + 4 * s]], 4);
    v = _mm_insert_epi16(v, palette[p[k0 + 5 * s]], 5);
    v = _mm_insert_epi16(v, palette[p[k0 + 6 * s]], 6);
    v = _mm_insert_epi16(v, palette[p[k0 + 7 * s]], 7);
    return v;
}

// Eight entries of a table at the word indices of `at`, lane by lane.
KZV_ALWAYS_INLINE __m128i GatherAt(const uint16_t *table, __m128i at)
{
    __m128i v = _mm_cvtsi32_si128(table[_mm_extract_epi16(at, 0)]);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 1)], 1);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 2)], 2);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 3)], 3);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 4)], 4);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 5)], 5);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 6)], 6);
    v = _mm_insert_epi16(v, table[_mm_extract_epi16(at, 7)], 7);
    return v;
}

KZV_ALWAYS_INLINE __m128i AsVector(EightWords w)
{
    return reinterpret_cast<__m128i>(w);
}

KZV_ALWAYS_INLINE EightWords AsWords(__m128i v)
{
    return reinterpret_cast<EightWords>(v);
}

// AddEight and HalfEight in fewer steps where neither operand is the same for a whole loop
// (with a fixed pair, AddEight's own form folds away): each field of the sum moved to the top
// of its lane and added with unsigned saturation, which clamps it at 31 when shifted back; the
// halves as a rounding average of operands whose fields have their lowest bit cleared, which
// is then exact.
KZV_ALWAYS_INLINE __m128i AddRow(__m128i x, __m128i y)
{
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(0xF800));
    const __m128i red = _mm_and_si128(_mm_adds_epu16(_mm_and_si128(x, top), _mm_and_si128(y, top)), top);
    const __m128i green =
        _mm_adds_epu16(_mm_and_si128(_mm_slli_epi16(x, 5), top), _mm_and_si128(_mm_slli_epi16(y, 5), top));
    const __m128i blue = _mm_adds_epu16(_mm_slli_epi16(x, 11), _mm_slli_epi16(y, 11));
    const __m128i r = _mm_or_si128(_mm_or_si128(red, _mm_srli_epi16(blue, 11)),
                                   _mm_and_si128(_mm_srli_epi16(green, 5), _mm_set1_epi16(0x07C0)));
    return _mm_or_si128(r, _mm_and_si128(_mm_srli_epi16(r, 5), _mm_set1_epi16(0x0020)));
}

KZV_ALWAYS_INLINE __m128i HalfRow(__m128i x, __m128i y)
{
    const __m128i fields = _mm_set1_epi16(static_cast<int16_t>(0xF7DE));
    const __m128i avg = _mm_avg_epu16(_mm_and_si128(x, fields), _mm_and_si128(y, fields));
    return _mm_add_epi16(avg, _mm_and_si128(_mm_and_si128(x, y), _mm_set1_epi16(0x0821)));
}

// HalfRow in the lanes of `mask`, x elsewhere: the half is x less its bits that differ from y
// plus half the differing bits of each field, so no differing bits leave x as it is.
KZV_ALWAYS_INLINE __m128i HalfRowWhere(__m128i mask, __m128i x, __m128i y)
{
    const __m128i differ = _mm_and_si128(_mm_xor_si128(x, y), mask);
    const __m128i fields = _mm_set1_epi16(static_cast<int16_t>(0xF7DE));
    return _mm_add_epi16(_mm_sub_epi16(x, _mm_and_si128(x, differ)), _mm_srli_epi16(_mm_and_si128(differ, fields), 1));
}

// AddHalfSub's eight colours for colour indices below 16 (the low bytes of `indices`) from a
// palette's four byte tables (see FixedSumsOf), each picking a byte per index, the low and high
// bytes paired into words: the colour halved with the sub screen's S in the lanes of `has`, its
// fixed-colour sum in the others. Not always_inline: it joins the SSSE3 instances once the code
// around it is inlined there.
__attribute__((target("ssse3"))) inline __m128i ShuffleHalves(const uint8_t *tables, __m128i indices, __m128i has,
                                                              __m128i S)
{
    const __m128i *k = reinterpret_cast<const __m128i *>(tables);
    const __m128i colour = _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(k), indices),
                                             _mm_shuffle_epi8(_mm_load_si128(k + 1), indices));
    const __m128i sum = _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(k + 2), indices),
                                          _mm_shuffle_epi8(_mm_load_si128(k + 3), indices));
    // The half: the bits both share plus half of each field's differing bits.
    const __m128i fields = _mm_set1_epi16(static_cast<int16_t>(0xF7DE));
    const __m128i half = _mm_add_epi16(_mm_and_si128(colour, S),
                                       _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(colour, S), fields), 1));
    return _mm_xor_si128(sum, _mm_and_si128(has, _mm_xor_si128(sum, half)));
}

// The colours of colour indices below 16 (the low bytes of `indices`) from a palette's two byte
// tables (see PaletteBytesOf), the low and high bytes paired into words.
__attribute__((target("ssse3"))) inline __m128i ShuffleColours(const uint8_t *tables, __m128i indices)
{
    const __m128i *k = reinterpret_cast<const __m128i *>(tables);
    return _mm_unpacklo_epi8(_mm_shuffle_epi8(_mm_load_si128(k), indices),
                             _mm_shuffle_epi8(_mm_load_si128(k + 1), indices));
}
#endif

// Eight Narrow pixels of the tile row at p (colour indices; `colours` the same eight bytes, read
// right to left with HFlip) at pos, at depth d (`tests`, one byte per lane): the lanes with a
// colour over a lower depth take the row's colours through MathMode M. AddHalfSub halves against
// the sub screen where it has an addend and adds the fixed colour elsewhere. With Sums the
// fixed-colour sums are read from `sums`, the palette's FixedSumsOf entries, and every group
// looks each lane up once there or in the colours before them (no branch on the mix of addend
// marks, which is mostly mixed); without, a group all of one kind does only its one operation.
// Shuffle (plain, or AddHalfSub with Sums; 4-bit tiles, SSSE3 instances only): the look-ups are
// byte shuffles of the palette's byte tables at `bytes` instead. A group whose lanes all draw is
// stored without a blend.
template <int M, bool Clip, bool HFlip, bool Sums = false, bool Shuffle = false>
KZV_ALWAYS_INLINE void RowEightNarrow(const Target &t, uint32_t pos, const uint8_t *p, uint64_t colours,
                                      const uint16_t *palette, EightBytes tests, EightBytes writes,
                                      const uint16_t *sums = nullptr, const uint8_t *bytes = nullptr)
{
    uint16_t *const screen = t.Screen + pos;
    uint8_t *const depth = t.Depth + pos;
#if defined(__SSE2__)
    if constexpr (HFlip)
        colours = __builtin_bswap64(colours);
    uint64_t testBits, writeBits;
    std::memcpy(&testBits, &tests, 8);
    std::memcpy(&writeBits, &writes, 8);
    const __m128i e = _mm_cvtsi64_si128(static_cast<int64_t>(writeBits));
    const __m128i zero = _mm_setzero_si128();
    const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(depth));
    const __m128i d = _mm_cvtsi64_si128(static_cast<int64_t>(testBits));
    // Lanes that keep what is there: colour index 0, or a stored depth not below d (the lesser
    // of the index and d's excess over the depth is 0 in both). The upper eight bytes are 0,
    // so bits 8-15 of `kept` are always set.
    const __m128i indices = _mm_cvtsi64_si128(static_cast<int64_t>(colours));
    const __m128i keep = _mm_cmpeq_epi8(_mm_min_epu8(_mm_subs_epu8(d, z), indices), zero);
    const int kept = _mm_movemask_epi8(keep);
    if (kept == 0xFFFF)
        return;
    __m128i colour;
    if constexpr (M == MathPlain) {
        if constexpr (Shuffle)
            colour = ShuffleColours(bytes, indices);
        else
            colour = GatherRow<HFlip>(palette, p);
    } else if constexpr (M == MathAddHalfSub && !Clip) {
        const __m128i mark = _mm_set1_epi8(0x20);
        const __m128i marks = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.SubDepth + pos)), mark);
        const __m128i has = _mm_cmpeq_epi8(marks, mark);
        const __m128i hasWords = _mm_unpacklo_epi8(has, has);
        if constexpr (Sums) {
            // One look-up per lane, in every group: the colour where the sub screen has an
            // addend, halved with it, else its sum, which stands 256 entries after it (each
            // index's high byte 1 there) and is kept as it is.
            const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.Sub + pos));
            if constexpr (Shuffle) {
                colour = ShuffleHalves(bytes, indices, hasWords, S);
            } else {
                const __m128i at = _mm_unpacklo_epi8(indices, _mm_andnot_si128(has, _mm_set1_epi8(1)));
                colour = HalfRowWhere(hasWords, GatherAt(sums - 256, at), S);
            }
        } else {
            const int hasBits = _mm_movemask_epi8(has); // the upper eight bytes are 0
            const __m128i F = _mm_set1_epi16(static_cast<int16_t>(t.Fixed));
            const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.Sub + pos));
            if (hasBits == 0xFF) {
                colour = HalfRow(GatherRow<HFlip>(palette, p), S);
            } else if (hasBits == 0) {
                colour = AddRow(GatherRow<HFlip>(palette, p), F);
            } else {
                const __m128i X = GatherRow<HFlip>(palette, p);
                const __m128i add = AddRow(X, F);
                colour = _mm_or_si128(_mm_and_si128(hasWords, HalfRow(X, S)), _mm_andnot_si128(hasWords, add));
            }
        }
    } else {
        colour = AsVector(CombineEight<M, Clip>(AsWords(GatherRow<HFlip>(palette, p)), SubColours<Narrow>(t.Sub + pos),
                                                SubMarks<Narrow>(t.SubDepth + pos), t.Fixed));
    }
    if (kept == 0xFF00) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(screen), colour);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(depth), e);
        return;
    }
    // The kept lanes take back the bits in which the old colour differs.
    const __m128i keepWords = _mm_unpacklo_epi8(keep, keep);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(screen));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(screen),
                     _mm_xor_si128(colour, _mm_and_si128(keepWords, _mm_xor_si128(old, colour))));
    // With Sums (runs, which test and store one depth) the drawn lanes' depths are below e, so
    // the greater of the two is e there and the stored depth elsewhere.
    if constexpr (Sums)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(depth), _mm_max_epu8(z, _mm_andnot_si128(keep, e)));
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(depth),
                         _mm_or_si128(_mm_and_si128(keep, z), _mm_andnot_si128(keep, e)));
#else
    if constexpr (HFlip)
        colours = __builtin_bswap64(colours);
    EightBytes c;
    std::memcpy(&c, &colours, 8);
    EightBytes z;
    std::memcpy(&z, depth, 8);
    const EightSignedBytes drawn = (c != 0) & (z < tests);
    uint64_t lanes;
    std::memcpy(&lanes, &drawn, 8);
    if (lanes == 0)
        return;
    const EightWords X = LookUpEight<HFlip>(palette, p, std::make_integer_sequence<uint32_t, 8>{});
    PutEight<Narrow, M, Clip>(t, pos, 0, drawn, X, X, writes);
    (void)sums;
    (void)bytes;
#endif
}

// Whole rows of a Narrow tile, eight pixels at a time; rows without a set pixel are passed over.
template <int M, bool Clip, bool HFlip>
KZV_ALWAYS_INLINE void DrawNarrowRows(const uint8_t *entry, int32_t row, int32_t step, uint32_t offset, int32_t lines)
{
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const EightBytes tests = EightBytes{} + Gfx.DepthTest, writes = EightBytes{} + Gfx.DepthWrite;
    const uint16_t *palette = t.Draw;
    for (int32_t l = 0; l < lines; ++l, offset += lineStep, row += step) {
        const uint64_t colours = LoadEight(entry + row);
        if (colours != 0)
            RowEightNarrow<M, Clip, HFlip>(t, offset, entry + row, colours, palette, tests, writes);
    }
}

template <RendererLayout L, int M, bool HFlip, bool Clip>
void DrawRowsEight(const uint8_t *entry, int32_t row, int32_t step, uint32_t offset, int32_t lines);

template <RendererLayout L, int M, bool Interlace>
void RenderTile(uint32_t tileWord, uint32_t offset, uint32_t rowOffset, int32_t lines)
{
    const uint8_t *entry = LookUpTile(tileWord);
    if (!entry)
        return;
    int32_t row, step;
    FirstRow<Interlace>(tileWord, rowOffset, row, step);
    if constexpr (L == Narrow) {
        const bool clip = Gfx.ClipToBlack != 0;
        if (tileWord & 0x4000) {
            if (clip)
                DrawNarrowRows<M, true, true>(entry, row, step, offset, lines);
            else
                DrawNarrowRows<M, false, true>(entry, row, step, offset, lines);
        } else {
            if (clip)
                DrawNarrowRows<M, true, false>(entry, row, step, offset, lines);
            else
                DrawNarrowRows<M, false, false>(entry, row, step, offset, lines);
        }
    } else {
        const bool clip = Gfx.ClipToBlack != 0;
        if (tileWord & 0x4000) {
            if (clip)
                DrawRowsEight<L, M, true, true>(entry, row, step, offset, lines);
            else
                DrawRowsEight<L, M, true, false>(entry, row, step, offset, lines);
        } else {
            if (clip)
                DrawRowsEight<L, M, false, true>(entry, row, step, offset, lines);
            else
                DrawRowsEight<L, M, false, false>(entry, row, step, offset, lines);
        }
    }
}

// A layer's tile layout as TileSource reads it: the layer's own fields (each function returns
// its argument), or, known beforehand, 1 << Bits bytes a tile and the palette
// (word >> PShift) & PMask, without a name select offset and without direct colour.
struct LayerLayout {
    static constexpr bool Known = false;
    static uint32_t Shift(uint32_t shift) { return shift; }
    static uint32_t PaletteShift(uint32_t shift) { return shift; }
    static uint32_t PaletteMask(uint32_t mask) { return mask; }
};
template <uint32_t Bits, uint32_t PShift, uint32_t PMask> struct KnownLayout {
    static constexpr bool Known = true;
    static constexpr uint32_t Shift(uint32_t) { return Bits; }
    static constexpr uint32_t PaletteShift(uint32_t) { return PShift; }
    static constexpr uint32_t PaletteMask(uint32_t) { return PMask; }
    // Whether a layer's fields are this layout's (the palette shift matters only with a mask).
    static constexpr bool Fits(uint32_t shift, uint32_t paletteShift, uint32_t paletteMask)
    {
        return shift == Bits && (PMask == 0 || paletteShift == PShift) && paletteMask == PMask;
    }
};
// The layouts SelectTileConverter sets for 2-, 4- and 8-bit layers.
using TwoBitLayout = KnownLayout<4, 8, 0x1C>;
using FourBitLayout = KnownLayout<5, 6, 0x70>;
using EightBitLayout = KnownLayout<6, 0, 0>;

// The layer's tile look-up fields, read once per run: the converters write through byte
// pointers, so fields read from BgRenderState inside the loop would be read again per tile.
struct TileSource {
    uint8_t *Cache[2]; // unflipped, flipped
    uint8_t *Validity[2];
    TileConverter Converter[2];
    uint32_t Shift;
    uint32_t Base;
    uint32_t NameSelect;
    uint32_t StartPalette;
    uint32_t PaletteShift;
    uint32_t PaletteMask;
    bool Direct;

    TileSource()
    {
        const KzvBgRenderState &s = BgRenderState;
        Cache[0] = s.TileCache;
        Cache[1] = s.FlipTileCache;
        Validity[0] = s.TileValidity;
        Validity[1] = s.FlipTileValidity;
        Converter[0] = s.Converter;
        Converter[1] = s.FlipConverter;
        Shift = s.TileIndexShift;
        Base = s.TileBaseAddress;
        NameSelect = s.NameSelectOffset;
        StartPalette = s.StartPalette;
        PaletteShift = s.PaletteShift;
        PaletteMask = s.PaletteMask;
        Direct = s.DirectColour != 0;
    }

    // LookUpTile's entry and palette, without touching Gfx: Find gives false for a blank tile,
    // Entry null. A layout known beforehand (KnownLayout) saves reading the layer's fields for
    // each tile.
    template <typename Layout = LayerLayout>
    KZV_ALWAYS_INLINE bool Find(uint32_t tileWord, const uint8_t *&found) const
    {
        const uint32_t shift = Layout::Shift(Shift);
        const uint32_t n = tileWord & 0x3FF;
        uint32_t address = (n << shift) + Base;
        if (!Layout::Known && (tileWord & 0x100))
            address += NameSelect;
        address &= 0xFFFF;
        const uint32_t index = address >> shift;
        const uint32_t f = (tileWord >> 14) & 1;
        uint8_t *const entry = Cache[f] + index * kTileEntryBytes;
        uint8_t v = Validity[f][index];
        if (v == TileNotConverted) {
            v = Converter[f](entry, address, n);
            Validity[f][index] = v;
        }
        found = entry;
        return v != TileBlank;
    }

    template <typename Layout = LayerLayout>
    KZV_ALWAYS_INLINE const uint8_t *Entry(uint32_t tileWord) const
    {
        const uint8_t *entry;
        return Find<Layout>(tileWord, entry) ? entry : nullptr;
    }

    template <typename Layout = LayerLayout>
    KZV_ALWAYS_INLINE const uint16_t *Palette(uint32_t tileWord) const
    {
        if (!Layout::Known && Direct)
            return DirectColourTable + 256 * ((tileWord >> 10) & 7);
        const uint32_t slot = (tileWord >> Layout::PaletteShift(PaletteShift)) & Layout::PaletteMask(PaletteMask);
        return PpuInternals.PaletteColours + ((StartPalette + slot) & 0xFF);
    }
};

// The tiles of a run as tile words, each looked up where it is drawn, in TileSource's Layout.
template <typename Layout = LayerLayout>
struct WordTilesOf {
    const uint16_t *Words;
    TileSource Source;

    // False for a blank tile (its entry and palette are then not to be read).
    KZV_ALWAYS_INLINE bool Get(uint32_t i, KzvTileRef &tile) const
    {
        tile.Word = Words[i];
        if (!Source.Find<Layout>(tile.Word, tile.Entry))
            return false;
        tile.Palette = Source.Palette<Layout>(tile.Word);
        return true;
    }
};
using WordTiles = WordTilesOf<>;

// The tiles of a run looked up beforehand.
struct RefTiles {
    const KzvTileRef *Refs;

    KZV_ALWAYS_INLINE bool Get(uint32_t i, KzvTileRef &tile) const
    {
        tile = Refs[i];
        return tile.Entry != nullptr;
    }
};

// The tiles of a run from tile `First` on.
template <typename Tiles>
struct TilesFrom {
    const Tiles &From;
    uint32_t First;

    KZV_ALWAYS_INLINE bool Get(uint32_t i, KzvTileRef &tile) const { return From.Get(First + i, tile); }
};

// The per-tile part every run shares, over the depth lanes of its layout: each drawn tile is
// handed to `draw` with the palette to draw with, its depth lanes (`high` for the priority
// bit), its first row (8 x row r, from the bottom with vertical flip) and the row step; `next`
// moves the run's position on after every tile. The palette slots end as the last drawn tile's.
// Blank: a blank tile is handed to `draw` too, as the rows of kBlankRows with the colour table's
// first palette (the palette slots do not take it).
alignas(8) constexpr uint8_t kBlankRows[64] = {};

template <bool Clip, bool Blank = false, typename Tiles, typename Lanes, typename Draw, typename Next>
KZV_ALWAYS_INLINE void ForEachRunTile(const Tiles &tiles, uint32_t count, uint32_t r, int32_t rowStep, Lanes high,
                                      Lanes low, Draw draw, Next next)
{
    const uint16_t *lastPalette = nullptr;
    for (uint32_t i = 0; i < count; ++i, next()) {
        KzvTileRef tile;
        if (!tiles.Get(i, tile)) {
            if constexpr (Blank) {
                const KzvTileRef blank{kBlankRows, PpuInternals.PaletteColours, 0};
                draw(blank, blank.Palette, low, 0, 0);
            }
            continue;
        }
        lastPalette = tile.Palette;
        int32_t row = 8 * static_cast<int32_t>(r), step = rowStep;
        if (tile.Word & 0x8000) {
            row = 56 - row;
            step = -rowStep;
        }
        draw(tile, Clip ? ClipBlackPalette : tile.Palette, (tile.Word & 0x2000) ? high : low, row, step);
    }
    if (lastPalette) {
        Gfx.UnclippedPalette = lastPalette;
        Gfx.DrawPalette = Clip ? ClipBlackPalette : lastPalette;
    }
}

// A run of Narrow tiles: the look-up fields and the buffers read once, each tile's rows drawn
// eight pixels at a time, rows without a set pixel passed over; OneLine for runs of one line.
// Shuffle: RowEightNarrow's, the palettes 16 colours apart from the first; the byte tables are
// those of the sums table with Sums, else PaletteBytesOf's.
template <int M, bool Clip, bool Sums, bool OneLine, bool Shuffle, typename Tiles>
KZV_ALWAYS_INLINE void DrawTileRunNarrow(const Tiles &tiles, uint32_t count, uint32_t offset, uint32_t rowOffset,
                                         int32_t lines, uint8_t high, uint8_t low)
{
    // Runs of one line (common under a per-line scroll) have no row loop to set up per tile.
    if constexpr (OneLine)
        lines = 1;
    const Target t = CurrentTarget();
    // Sums: the palettes are PaletteColours from an offset, their sums FixedSumsOf's from it.
    const uint16_t *const colours = PpuInternals.PaletteColours;
    const uint16_t *const sums = Sums ? FixedSumsOf(colours, t.Fixed) : nullptr;
    // A palette's byte tables stand four bytes per colour from those of the first (two without
    // the sums).
    const uint8_t *const bytes = !Shuffle ? nullptr
                                 : Sums   ? reinterpret_cast<const uint8_t *>(sums + 256)
                                          : PaletteBytesOf(colours);
    constexpr ptrdiff_t kTableBytes = Sums ? 4 : 2;
    const uint32_t lineStep = Gfx.LineStep;
    const EightBytes highs = EightBytes{} + high, lows = EightBytes{} + low;
    const uint32_t r = (rowOffset >> 3) & 7;
    if constexpr (OneLine) {
        // One row per tile: its address picked from the two row offsets, and with Sums the
        // colours read from the sums table's copy of the palette, 256 entries before the sums,
        // so that the tile's palette is not held apart.
        const uint32_t down = 8 * r, up = 56 - 8 * r;
        const uintptr_t toSums = Sums ? reinterpret_cast<uintptr_t>(sums) - reinterpret_cast<uintptr_t>(colours) : 0;
        const uint16_t *lastPalette = nullptr;
        for (uint32_t i = 0; i < count; ++i, offset += 8) {
            KzvTileRef tile;
            if (!tiles.Get(i, tile))
                continue;
            lastPalette = tile.Palette;
            const uint8_t *const p = tile.Entry + ((tile.Word & 0x8000) ? up : down);
            const uint64_t indices = LoadEight(p);
            if (indices == 0)
                continue;
            const EightBytes d = (tile.Word & 0x2000) ? highs : lows;
            const uint16_t *const sumRow =
                Sums ? reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(tile.Palette) + toSums) : nullptr;
            const uint16_t *const palette = Clip ? ClipBlackPalette : Sums ? sumRow - 256 : tile.Palette;
            const uint8_t *const tables = Shuffle ? bytes + kTableBytes * (tile.Palette - colours) : nullptr;
            if (tile.Word & 0x4000)
                RowEightNarrow<M, Clip, true, Sums, Shuffle>(t, offset, p, indices, palette, d, d, sumRow, tables);
            else
                RowEightNarrow<M, Clip, false, Sums, Shuffle>(t, offset, p, indices, palette, d, d, sumRow, tables);
        }
        if (lastPalette) {
            Gfx.UnclippedPalette = lastPalette;
            Gfx.DrawPalette = Clip ? ClipBlackPalette : lastPalette;
        }
        return;
    }
    ForEachRunTile<Clip>(
        tiles, count, r, 8, highs, lows,
        [&](const KzvTileRef &tile, const uint16_t *palette, EightBytes d, int32_t row, int32_t step) KZV_LAMBDA_INLINE {
            const uint8_t *const entry = tile.Entry;
            uint32_t pos = offset;
            const uint16_t *const sumRow = Sums ? sums + (tile.Palette - colours) : nullptr;
            const uint8_t *const tables = Shuffle ? bytes + kTableBytes * (tile.Palette - colours) : nullptr;
            if (tile.Word & 0x4000) {
                for (int32_t l = 0; l < lines; ++l, pos += lineStep, row += step) {
                    const uint64_t indices = LoadEight(entry + row);
                    if (indices != 0)
                        RowEightNarrow<M, Clip, true, Sums, Shuffle>(t, pos, entry + row, indices, palette, d, d,
                                                                     sumRow, tables);
                }
            } else {
                for (int32_t l = 0; l < lines; ++l, pos += lineStep, row += step) {
                    const uint64_t indices = LoadEight(entry + row);
                    if (indices != 0)
                        RowEightNarrow<M, Clip, false, Sums, Shuffle>(t, pos, entry + row, indices, palette, d, d,
                                                                      sumRow, tables);
                }
            }
        },
        [&]() KZV_LAMBDA_INLINE { offset += 8; });
}

#if defined(__SSE2__)
// The colours of four pixels of a 2-bit row under one palette of four: entry k holds those of
// indices k & 3, (k >> 2) & 3, (k >> 4) & 3 and k >> 6, pixel 0 in the first word. One table per
// palette (its first colour index / 4), with the four colours it was made from; all zero is the
// table of four zero colours.
uint64_t QuadColours[64];
uint64_t Quads[64][256];

// The quad table of the palette at colour index 4 x slot, made again if the palette changed.
KZV_ALWAYS_INLINE const uint64_t *QuadsOf(uint32_t slot)
{
    uint64_t colours;
    std::memcpy(&colours, PpuInternals.PaletteColours + 4 * slot, 8);
    if (QuadColours[slot] != colours) {
        uint16_t c[4];
        std::memcpy(c, &colours, 8);
        for (uint32_t k = 0; k < 256; ++k) {
            const uint16_t w[4] = {c[k & 3], c[(k >> 2) & 3], c[(k >> 4) & 3], c[k >> 6]};
            std::memcpy(&Quads[slot][k], w, 8);
        }
        QuadColours[slot] = colours;
    }
    return Quads[slot];
}

// A plain run of Narrow 2-bit tiles outside clip-to-black spans, drawn from video RAM without
// the tile cache: a row's two plane bytes give its lanes with a set pixel and, spread, the keys
// of its two four-pixel quads in the palette's quad table (the layer's eight tables are checked
// once per run). Blank tiles are passed over whole; the palette slots end as the last tile's
// with a set pixel, as the cached path leaves them. Fresh: every stored depth is below the
// layer's (BgRenderState.FreshDepths), so no depth is tested.
template <bool OneLine, bool Fresh>
KZV_ALWAYS_INLINE void DrawTwoBitRunNarrow(const uint16_t *words, uint32_t count, uint32_t offset, uint32_t rowOffset,
                                           int32_t lines, uint8_t high, uint8_t low)
{
    if constexpr (OneLine)
        lines = 1;
    uint16_t *const screen = Gfx.CurrentScreen;
    uint8_t *const depths = Gfx.CurrentDepth;
    const uint8_t *const vram = Memory.Vram;
    const uint32_t base = BgRenderState.TileBaseAddress;
    const uint32_t first = BgRenderState.StartPalette >> 2;
    const uint64_t *quadsOf[8];
    for (uint32_t k = 0; k < 8; ++k)
        quadsOf[k] = QuadsOf((first + k) & 63);
    const uint32_t lineStep = Gfx.LineStep;
    // Byte offsets in the tile of the first and last rows read going down and going up
    // (vertical flip), n rows.
    const int32_t n = lines > 0 ? lines : 0;
    const int32_t down = static_cast<int32_t>(2 * ((rowOffset >> 3) & 7)), up = 14 - down;
    const int32_t downLast = down + 2 * (n - 1), upLast = up - 2 * (n - 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i highs = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(high)), zero),
                  lows = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(low)), zero);
    uint32_t lastWord = 0;
    bool drewAny = false;
    for (uint32_t i = 0; i < count; ++i, offset += 8) {
        const uint32_t word = words[i];
        const uint8_t *const tile = vram + ((((word << 4) & 0x3FF0) + base) & 0xFFFF);
        uint64_t planes[2];
        std::memcpy(planes, tile, 16);
        if ((planes[0] | planes[1]) == 0)
            continue;
        lastWord = word;
        drewAny = true;
        const uint64_t *const quads = quadsOf[(word >> 10) & 7];
        const __m128i d = (word & 0x2000) ? highs : lows;
        // One row at p through the row tables of the tile's horizontal flip.
        const auto row = [&](const TwoBitRow &k, const uint8_t *p, uint16_t *at, uint8_t *depth) KZV_LAMBDA_INLINE {
            const uint32_t p0 = p[0], p1 = p[1];
            if ((p0 | p1) == 0)
                return;
            uint32_t drawn = k.Lanes[p0 | p1];
            if constexpr (!Fresh) {
                // Lanes whose stored depth is not below d (the upper eight always are).
                const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(depth));
                drawn &= ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, z), zero)));
                if (drawn == 0)
                    return;
            }
            const uint32_t key = k.Spread[p0] + 2u * k.Spread[p1];
            const __m128i colour = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(quads + (key & 0xFF))),
                                                      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(quads + (key >> 8))));
            if (drawn == 0xFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(at), colour);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(depth), d);
                return;
            }
            // The drawn lanes' depths are below d, so d where drawn and 0 elsewhere raises them.
            const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(kLaneWords[drawn].data()));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(depth));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm_xor_si128(old, _mm_and_si128(m, _mm_xor_si128(old, colour))));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(depth), _mm_max_epu8(z, _mm_and_si128(_mm_packs_epi16(m, m), d)));
        };
        // Rows p .. last, `step` apart: one loop per direction and flip, whose tables and step
        // are constants, so that the rows keep the buffers in registers.
        const auto rows = [&](auto flip, const uint8_t *p, const uint8_t *last, ptrdiff_t step) KZV_LAMBDA_INLINE {
            const TwoBitRow &k = kTwoBitRows[decltype(flip)::value];
            uint16_t *at = screen + offset;
            uint8_t *depth = depths + offset;
            for (;; p += step, at += lineStep, depth += lineStep) {
                row(k, p, at, depth);
                if (p == last)
                    break;
            }
        };
        const auto walk = [&](auto flip) KZV_LAMBDA_INLINE {
            if (word & 0x8000)
                rows(flip, tile + up, tile + upLast, -2);
            else
                rows(flip, tile + down, tile + downLast, 2);
        };
        if (n == 0)
            continue;
        if (word & 0x4000)
            walk(std::true_type{});
        else
            walk(std::false_type{});
    }
    if (drewAny) {
        Gfx.UnclippedPalette = PpuInternals.PaletteColours + 4 * ((first + ((lastWord >> 10) & 7)) & 63);
        Gfx.DrawPalette = Gfx.UnclippedPalette;
    }
}
#endif

// The shuffles' conditions for a run: 4-bit tiles with palettes at multiples of 16, outside
// clip-to-black spans, without direct colour.
inline bool KzvShufflesRun()
{
    const KzvBgRenderState &s = BgRenderState;
    return !Gfx.ClipToBlack && !s.DirectColour && s.Converter == ConvertTile4bpp && (s.StartPalette & 15) == 0;
}

// Shuffle: the SSSE3 instances, whose AddHalfSub runs under KzvShufflesRun take RowEightNarrow's
// shuffles; their plain instances are called only then.
template <int M, typename Tiles, bool Shuffle = false>
KZV_ALWAYS_INLINE void RenderTileRunNarrow(const Tiles &tiles, uint32_t count, uint32_t offset, uint32_t rowOffset,
                                           int32_t lines, uint8_t high, uint8_t low)
{
    // AddHalfSub outside clip-to-black spans takes its fixed-colour sums from the sums table,
    // which covers the palette colours but not the direct-colour table.
    const auto draw = [&](auto one) KZV_LAMBDA_INLINE {
        constexpr bool OneLine = decltype(one)::value;
        constexpr bool Sums = M == MathAddHalfSub;
        const KzvBgRenderState &s = BgRenderState;
        const auto shuffled = [&] KZV_LAMBDA_INLINE {
            if constexpr (std::is_same_v<Tiles, WordTiles>) {
                if (s.NameSelectOffset == 0)
                    return DrawTileRunNarrow<M, false, Sums, OneLine, Shuffle>(
                        WordTilesOf<FourBitLayout>{tiles.Words, tiles.Source}, count, offset, rowOffset, lines,
                        high, low);
            }
            DrawTileRunNarrow<M, false, Sums, OneLine, Shuffle>(tiles, count, offset, rowOffset, lines, high, low);
        };
        if constexpr (Shuffle && M == MathPlain)
            shuffled();
        else if (Gfx.ClipToBlack)
            DrawTileRunNarrow<M, true, false, OneLine, false>(tiles, count, offset, rowOffset, lines, high, low);
        else if (Shuffle && Sums && KzvShufflesRun())
            shuffled();
        else if (Sums && !s.DirectColour)
            DrawTileRunNarrow<M, false, Sums, OneLine, false>(tiles, count, offset, rowOffset, lines, high, low);
        else
            DrawTileRunNarrow<M, false, false, OneLine, false>(tiles, count, offset, rowOffset, lines, high, low);
    };
#if defined(__SSE2__)
    if constexpr (M == MathPlain && !Shuffle && std::is_same_v<Tiles, WordTiles>) {
        const KzvBgRenderState &s = BgRenderState;
        if (!Gfx.ClipToBlack && s.Converter == ConvertTile2bpp && s.NameSelectOffset == 0 && !s.DirectColour &&
            (s.TileBaseAddress & 15) == 0 && (s.StartPalette & 3) == 0) {
            const auto run = [&](auto one, auto fresh) KZV_LAMBDA_INLINE {
                DrawTwoBitRunNarrow<decltype(one)::value, decltype(fresh)::value>(tiles.Words, count, offset,
                                                                                  rowOffset, lines, high, low);
            };
            if (s.FreshDepths)
                lines == 1 ? run(std::true_type{}, std::true_type{}) : run(std::false_type{}, std::true_type{});
            else
                lines == 1 ? run(std::true_type{}, std::false_type{}) : run(std::false_type{}, std::false_type{});
            return;
        }
    }
#endif
    if (lines == 1)
        draw(std::true_type{});
    else
        draw(std::false_type{});
}

// Eight palette colours for the colour indices at p, read right to left with HFlip.
template <bool HFlip>
KZV_ALWAYS_INLINE EightWords GatherEight(const uint16_t *palette, const uint8_t *p)
{
#if defined(__SSE2__)
    return AsWords(GatherRow<HFlip>(palette, p));
#else
    return LookUpEight<HFlip>(palette, p, std::make_integer_sequence<uint32_t, 8>{});
#endif
}

// Eight Wide lanes at pos: the lanes of the word mask `drawn` (`all`: every lane) take colour X
// through MathMode M on both output pixels, and the depth words `writes`.
template <int M, bool Clip>
KZV_ALWAYS_INLINE void WideEight(const Target &t, uint32_t pos, EightWords drawn, bool all, EightWords X,
                                 EightWords writes)
{
    EightWords colours = X;
    if constexpr (M != MathPlain)
        colours = CombineEight<M, Clip>(X, SubColours<Wide>(t.Sub + pos), SubMarks<Wide>(t.SubDepth + pos), t.Fixed);
    StoreHalves(t.Screen + pos, colours, colours, drawn, drawn, all);
    StoreDepthPairs(t.Depth + pos, drawn, writes, all);
}

// A Hires group at the line's edges (word masks as TileRowsTwoPixel has them): out of line, so
// that its column masks are not set up for every tile.
template <int M, bool Clip>
__attribute__((noinline)) void HiresEdgeEight(const Target &t, uint32_t pos, int32_t x, EightWords drawn, EightWords X,
                                              EightWords own, EightWords d)
{
    PutEight<Hires, M, Clip>(t, pos, x, reinterpret_cast<EightSignedBytes>(EvenBytes(reinterpret_cast<SixteenBytes>(drawn))),
                             X, own, EvenBytes(reinterpret_cast<SixteenBytes>(d)));
}

#if defined(__SSE2__)
// Eight Hires AddHalfSub lanes away from the line's edges, outside clip-to-black spans, with the
// colours of the absolute colour indices `at` looked up in `table`, FixedSumsOf's colours (the
// sums 256 entries on): each lane's colour where the sub screen under it has an addend, halved
// with it, else its sum with the fixed colour, one look-up either way. The even halves to the
// right take the sub screen there against the lane's colour, which the look-up gives wherever
// they need it.
KZV_ALWAYS_INLINE void HiresSumsEight(const Target &t, const FixedLanes &fl, uint32_t pos, EightWords drawn, bool all,
                                      __m128i at, const uint16_t *table, EightWords writes)
{
    const EightWords has = SubMarks<Hires>(t.SubDepth + pos);
    const EightWords sub = SubColours<Hires>(t.Sub + pos);
    const EightWords next = NextLanes(sub, t.Sub[pos + 16]);
    const __m128i hasWords = AsVector(has);
    const __m128i G = GatherAt(table, _mm_add_epi16(at, _mm_andnot_si128(hasWords, _mm_set1_epi16(256))));
    const EightWords o = AsWords(HalfRowWhere(hasWords, G, AsVector(sub)));
    const int marks = _mm_movemask_epi8(hasWords);
    EightWords e;
    if (marks == 0)
        e = AddParts(next, fl.Red, fl.GreenBlue);
    else if (marks == 0xFFFF)
        e = HalfEight(next, AsWords(G));
    else
        e = Pick(has, HalfEight(next, AsWords(G)), AddParts(next, fl.Red, fl.GreenBlue));
    StoreHalves(t.Screen + pos + 1, o, e, drawn, drawn, all);
    StoreDepthPairs(t.Depth + pos, drawn, writes, all);
}
#endif

// The rows of one tile in the two-pixel layouts at pos (column x on its line), drawn over depths
// below `tests` and storing `writes` (each as the word of a screen pixel's two depth bytes, only
// the even one tested): rows without a set pixel, or without a pixel over a lower depth, are
// passed over; Hires groups at the line's edges go through PutEight. Per-tile calls and runs
// share it. Fill (Hires runs, see RenderBuffers::BackdropInRuns): the groups also draw the
// backdrop, colour `backdrop` at depth 1, in their transparent lanes over depth 0, as the
// backdrop pass would draw them later, so that pass finds them drawn. Sums (Hires AddHalfSub
// outside clip-to-black spans, palette colours only): the groups away from the line's edges
// look their colours up in `table` (FixedSumsOf's colours) from the absolute colour index of
// the palette's first colour, `base` (the backdrop's, 0, in the lanes Fill draws).
// Inside: the caller knows the tile away from the line's edges (x is then not read).
template <RendererLayout L, int M, bool Clip, bool HFlip, bool Fill = false, bool Sums = false, bool Inside = false>
KZV_ALWAYS_INLINE void TileRowsTwoPixel(const Target &t, const uint8_t *entry, int32_t row, int32_t step, uint32_t pos,
                                        int32_t x, int32_t lines, uint32_t lineStep, const uint16_t *palette,
                                        const uint16_t *own, EightWords testWords, EightWords d, const FixedLanes &fl,
                                        EightWords backdrop = EightWords{}, const uint16_t *table = nullptr,
                                        uint32_t base = 0)
{
    const bool inside = Inside || L != Hires || static_cast<uint32_t>(x - 2) <= 492u;
    const EightSignedWords tests = reinterpret_cast<EightSignedWords>(testWords & 0x00FF);
    for (int32_t l = 0; l < lines; ++l, pos += lineStep, row += step) {
        uint64_t colours = LoadEight(entry + row);
        // Fill: a row without a set pixel may still fill bare lanes.
        if (!Fill && colours == 0)
            continue;
        if constexpr (HFlip)
            colours = __builtin_bswap64(colours);
        EightBytes c;
        std::memcpy(&c, &colours, 8);
        EightWords z;
        std::memcpy(&z, t.Depth + pos, 16);
        // The colour test on bytes, widened to words afterwards.
        const EightWords blank = WordMask(reinterpret_cast<EightSignedBytes>(c == 0));
        EightWords drawn = reinterpret_cast<EightWords>(reinterpret_cast<EightSignedWords>(z & 0x00FF) < tests) & ~blank;
        EightWords fill{};
        if constexpr (Fill) {
            fill = blank & reinterpret_cast<EightWords>((z & 0x00FF) == 0);
            drawn |= fill;
        }
        const uint32_t bits = ByteMaskBits(reinterpret_cast<SixteenBytes>(drawn));
        if (bits == 0)
            continue;
        const bool all = bits == 0xFFFF;
#if defined(__SSE2__)
        if constexpr (Sums) {
            if (inside) {
                __m128i at = _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(colours)),
                                                             _mm_setzero_si128()),
                                           _mm_set1_epi16(static_cast<int16_t>(base)));
                EightWords writes = d;
                if constexpr (Fill) {
                    at = _mm_andnot_si128(AsVector(fill), at);
                    writes = Pick(fill, EightWords{} + 0x0101, d);
                }
                HiresSumsEight(t, fl, pos, drawn, all, at, table, writes);
                continue;
            }
        }
#endif
        // Indices read again from memory: byte loads beat shifting them out of a register.
        const uint8_t *p = entry + row;
        EightWords X = GatherEight<HFlip>(palette, p);
        EightWords writes = d;
        if constexpr (Fill) {
            X = Pick(fill, backdrop, X);
            writes = Pick(fill, EightWords{} + 0x0101, d);
        }
        if constexpr (L == Wide) {
            WideEight<M, Clip>(t, pos, drawn, all, X, d);
        } else {
            // Outside clip-to-black spans the two palettes are one table.
            const EightWords O = Clip ? GatherEight<HFlip>(own, p) : X;
            if (inside || x == 0) {
                HiresEight<M, Clip>(t, fl, pos, drawn, all, X, O, writes);
                // At the line start lane 0 also fills its own even half.
                if (!inside && (bits & 3))
                    t.Screen[pos] = Combine<M>(Clip ? 0 : t.Sub[pos], O[0], t.SubDepth[pos] & 0x20, t.Fixed, Clip);
            } else {
                HiresEdgeEight<M, Clip>(t, pos, x, drawn, X, O, writes);
            }
        }
    }
}

// Whole rows of one tile (a per-tile call) in the two-pixel layouts, at the call's depths. A line
// step is whole lines, so every row starts at the same column.
template <RendererLayout L, int M, bool HFlip, bool Clip>
void DrawRowsEight(const uint8_t *entry, int32_t row, int32_t step, uint32_t offset, int32_t lines)
{
    const Target t = CurrentTarget();
    const int32_t x = static_cast<int32_t>(offset % t.Pitch);
    TileRowsTwoPixel<L, M, Clip, HFlip>(t, entry, row, step, offset, x, lines, Gfx.LineStep, t.Draw, t.Own,
                                        EightWords{} + static_cast<uint16_t>(Gfx.DepthTest * 0x0101),
                                        EightWords{} + static_cast<uint16_t>(Gfx.DepthWrite * 0x0101),
                                        SplitFixed(t.Fixed));
}

// A run of tiles in the two-pixel layouts (the rows of RenderTile, tile after tile), with the
// look-up fields and the buffers read once; OneLine for runs of one line.
template <RendererLayout L, int M, bool Clip, bool Interlace, bool OneLine, bool Fill, typename Tiles,
          bool Sums = false>
KZV_ALWAYS_INLINE void DrawTileRunTwoPixel(const Tiles &tiles, uint32_t count, uint32_t offset, uint32_t rowOffset,
                                           int32_t lines, uint8_t high, uint8_t low)
{
    if constexpr (OneLine)
        lines = 1;
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const FixedLanes fl = SplitFixed(t.Fixed);
    const EightWords highs = EightWords{} + static_cast<uint16_t>(high * 0x0101),
                     lows = EightWords{} + static_cast<uint16_t>(low * 0x0101);
    uint32_t r = rowOffset >> 3;
    if constexpr (Interlace)
        r = 2 * r + (BgRenderState.InterlaceLine >> 3);
    r &= 7;
    constexpr int32_t rowStep = Interlace ? 16 : 8;
    const int32_t pitch = static_cast<int32_t>(t.Pitch);
    int32_t x = static_cast<int32_t>(offset % t.Pitch);
    const EightWords backdrop = EightWords{} + (Fill ? PpuInternals.PaletteColours[0] : uint16_t{0});
    const uint16_t *const colours = PpuInternals.PaletteColours;
    const uint16_t *const table = Sums ? FixedSumsOf(colours, t.Fixed) - 256 : nullptr;
    // Tiles first .. first + n - 1; Inside: all of them away from the line's edges.
    const auto part = [&](auto inside, uint32_t first, uint32_t n) KZV_LAMBDA_INLINE {
        constexpr bool Inside = decltype(inside)::value;
        ForEachRunTile<Clip, Fill>(
            TilesFrom<Tiles>{tiles, first}, n, r, rowStep, highs, lows,
            [&](const KzvTileRef &tile, const uint16_t *palette, EightWords d, int32_t row, int32_t step)
                KZV_LAMBDA_INLINE {
                    const uint32_t base = Sums ? static_cast<uint32_t>(tile.Palette - colours) : 0;
                    if (tile.Word & 0x4000)
                        TileRowsTwoPixel<L, M, Clip, true, Fill, Sums, Inside>(t, tile.Entry, row, step, offset, x,
                                                                               lines, lineStep, palette, tile.Palette,
                                                                               d, d, fl, backdrop, table, base);
                    else
                        TileRowsTwoPixel<L, M, Clip, false, Fill, Sums, Inside>(t, tile.Entry, row, step, offset, x,
                                                                                lines, lineStep, palette, tile.Palette,
                                                                                d, d, fl, backdrop, table, base);
                },
            [&]() KZV_LAMBDA_INLINE {
                offset += 16;
                if constexpr (!Inside)
                    x = x + 16 >= pitch ? x + 16 - pitch : x + 16;
            });
    };
    // A Hires run within its line (no wrap past the pitch) has only its first tile at the line
    // start (columns 0-1) and only its last at the line end (past 494): the tiles between draw
    // without tracking the column. The run goes as three parts, edge / inside / edge, through one
    // copy of each kind of part.
    if constexpr (L == Hires) {
        uint32_t begin = count, end = count;
        const bool within = count >= 2 && static_cast<uint32_t>(x) + 16 * (count - 1) <= 496u;
        if (within) {
            begin = x < 2 ? 1 : 0;
            end = static_cast<uint32_t>(x) + 16 * (count - 1) > 494u ? count - 1 : count;
        }
        const uint32_t bounds[4] = {0, begin, end, count};
        for (uint32_t s = 0; s < 3; ++s) {
            const uint32_t first = bounds[s], n = bounds[s + 1] - first;
            if (n == 0)
                continue;
            if (s == 1) {
                part(std::true_type{}, first, n);
                continue;
            }
            if (s == 2)
                x = 496;
            part(std::false_type{}, first, n);
        }
    } else {
        part(std::false_type{}, 0, count);
    }
}

template <RendererLayout L, int M, bool Interlace, typename Tiles>
void RenderTileRun(const Tiles &tiles, uint32_t count, uint32_t offset, uint32_t rowOffset, int32_t lines,
                   uint8_t high, uint8_t low)
{
    const auto draw = [&](auto one) KZV_LAMBDA_INLINE {
        constexpr bool OneLine = decltype(one)::value;
        // The add-half hi-res runs draw the backdrop into their bare transparent lanes where the
        // pass lets them.
        // Hires AddHalfSub outside clip-to-black spans takes its fixed-colour sums from the sums
        // table, which covers the palette colours but not the direct-colour table.
        constexpr bool HalfSub = L == Hires && M == MathAddHalfSub;
#if defined(__SSE2__)
        constexpr bool Sums = HalfSub;
#else
        constexpr bool Sums = false;
#endif
        if (Gfx.ClipToBlack)
            DrawTileRunTwoPixel<L, M, true, Interlace, OneLine, false>(tiles, count, offset, rowOffset, lines, high,
                                                                       low);
        else if (Sums && !BgRenderState.DirectColour)
            Gfx.BackdropInRuns
                ? DrawTileRunTwoPixel<L, M, false, Interlace, OneLine, HalfSub, Tiles, Sums>(
                      tiles, count, offset, rowOffset, lines, high, low)
                : DrawTileRunTwoPixel<L, M, false, Interlace, OneLine, false, Tiles, Sums>(
                      tiles, count, offset, rowOffset, lines, high, low);
        else if (HalfSub && Gfx.BackdropInRuns)
            DrawTileRunTwoPixel<L, M, false, Interlace, OneLine, HalfSub>(tiles, count, offset, rowOffset, lines,
                                                                          high, low);
        else
            DrawTileRunTwoPixel<L, M, false, Interlace, OneLine, false>(tiles, count, offset, rowOffset, lines, high,
                                                                        low);
    };
    if (lines == 1)
        draw(std::true_type{});
    else
        draw(std::false_type{});
}

// Pixels first to end - 1 of a Narrow tile's rows, as eight lanes from the first one: the lanes
// past the end have colour index 0, so they keep what is there. Sums (AddHalfSub outside
// clip-to-black spans, palette colours, one depth tested and stored): the fixed-colour sums read
// from the palette's FixedSumsOf entries, as the runs read them.
template <int M, bool Clip, bool Sums = false>
KZV_ALWAYS_INLINE void DrawPartialNarrowRows(uint32_t tileWord, const uint8_t *entry, int32_t row, int32_t step,
                                             uint32_t offset, uint32_t first, uint32_t end, int32_t lines)
{
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const EightBytes tests = EightBytes{} + Gfx.DepthTest, writes = EightBytes{} + Gfx.DepthWrite;
    const uint16_t *const sumRow =
        Sums ? FixedSumsOf(PpuInternals.PaletteColours, t.Fixed) + (t.Own - PpuInternals.PaletteColours) : nullptr;
    const uint16_t *palette = Sums ? sumRow - 256 : t.Draw;
    const bool flip = (tileWord & 0x4000) != 0;
    const uint32_t n = end - first;
    const uint64_t lanes = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    offset += first;
    for (int32_t l = 0; l < lines; ++l, offset += lineStep, row += step) {
        uint64_t colours = LoadEight(entry + row);
        if (flip)
            colours = __builtin_bswap64(colours);
        colours = (colours >> (8 * first)) & lanes;
        if (colours == 0)
            continue;
        uint8_t p[8];
        std::memcpy(p, &colours, 8);
        RowEightNarrow<M, Clip, false, Sums>(t, offset, p, colours, palette, tests, writes, sumRow);
    }
}

// Pixels first to end - 1 of a two-pixel tile's rows as eight lanes through the whole-row code,
// the lanes outside the pixels with colour index 0 (they keep what is there): from the first
// pixel, or, where that would reach past the line's end, ending at the line's last pixel (the
// lanes read the buffers sixteen output pixels on). Pixels that would cross the line's end go
// pixel by pixel.
// The flip is a test per row: the rows go through the whole-row code unflipped.
template <RendererLayout L, int M, bool Clip>
KZV_ALWAYS_INLINE void DrawPartialTwoPixelRows(const uint8_t *entry, int32_t row, int32_t step, uint32_t offset,
                                               uint32_t first, uint32_t end, int32_t lines, bool hFlip)
{
    const Target t = CurrentTarget();
    const uint32_t n = end - first;
    uint32_t pos = offset + 2 * first;
    int32_t x = static_cast<int32_t>(pos % t.Pitch);
    const int32_t last = static_cast<int32_t>(t.Pitch) - 16;
    if (x + 2 * static_cast<int32_t>(n) > static_cast<int32_t>(t.Pitch)) {
        if (hFlip)
            DrawRowRun<L, M, true>(entry, row, step, offset, first, end, lines);
        else
            DrawRowRun<L, M, false>(entry, row, step, offset, first, end, lines);
        return;
    }
    uint32_t back = 0; // lanes the group starts before the first pixel
    if (x > last) {
        back = static_cast<uint32_t>(x - last) / 2;
        pos -= 2 * back;
        x = last;
    }
    const uint32_t lineStep = Gfx.LineStep;
    const EightWords tests = EightWords{} + static_cast<uint16_t>(Gfx.DepthTest * 0x0101),
                     writes = EightWords{} + static_cast<uint16_t>(Gfx.DepthWrite * 0x0101);
    const FixedLanes fl = SplitFixed(t.Fixed);
    const uint64_t lanes = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    uint32_t at = pos;
    for (int32_t l = 0; l < lines; ++l, at += lineStep, row += step) {
        uint64_t colours = LoadEight(entry + row);
        if (hFlip)
            colours = __builtin_bswap64(colours);
        colours = ((colours >> (8 * first)) & lanes) << (8 * back);
        if (colours == 0)
            continue;
        uint8_t p[8];
        std::memcpy(p, &colours, 8);
        TileRowsTwoPixel<L, M, Clip, false>(t, p, 0, 0, at, x, 1, lineStep, t.Draw, t.Own, tests, writes, fl);
    }
}

template <RendererLayout L, int M, bool Interlace>
void RenderPartialTile(uint32_t tileWord, uint32_t offset, uint32_t firstPixel, uint32_t pixelCount,
                       uint32_t rowOffset, int32_t lines)
{
    const uint8_t *entry = LookUpTile(tileWord);
    if (!entry || firstPixel > 7)
        return;
    // Only the count's low byte counts; a count of 0 runs to the tile's last column.
    const uint32_t count = pixelCount & 0xFF;
    const uint32_t end = (count == 0 || firstPixel + count > 8) ? 8 : firstPixel + count;
    int32_t row, step;
    FirstRow<Interlace>(tileWord, rowOffset, row, step);
    if constexpr (L == Narrow) {
        if (Gfx.ClipToBlack)
            DrawPartialNarrowRows<M, true>(tileWord, entry, row, step, offset, firstPixel, end, lines);
        else if (M == MathAddHalfSub && !BgRenderState.DirectColour && Gfx.DepthTest == Gfx.DepthWrite)
            DrawPartialNarrowRows<M, false, M == MathAddHalfSub>(tileWord, entry, row, step, offset, firstPixel, end,
                                                                 lines);
        else
            DrawPartialNarrowRows<M, false>(tileWord, entry, row, step, offset, firstPixel, end, lines);
    } else {
        const bool hFlip = (tileWord & 0x4000) != 0;
        if (Gfx.ClipToBlack)
            DrawPartialTwoPixelRows<L, M, true>(entry, row, step, offset, firstPixel, end, lines, hFlip);
        else
            DrawPartialTwoPixelRows<L, M, false>(entry, row, step, offset, firstPixel, end, lines, hFlip);
    }
}

template <RendererLayout L, int M, bool Interlace>
void RenderMosaicBlock(uint32_t tileWord, uint32_t offset, uint32_t rowOffset, uint32_t pixel,
                       int32_t blockWidth, int32_t lines)
{
    const uint8_t *entry = LookUpTile(tileWord);
    if (!entry)
        return;
    int32_t row, step;
    FirstRow<Interlace>(tileWord, rowOffset, row, step);
    const uint32_t column = (tileWord & 0x4000) ? 7 - (pixel & 7) : (pixel & 7);
    const uint8_t c = entry[row + column];
    if (c == 0)
        return;
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const int32_t b = static_cast<int32_t>(offset % t.Pitch);
    const uint8_t d = Gfx.DepthTest, e = Gfx.DepthWrite;
    for (int32_t l = 0; l < lines; ++l) {
        for (int32_t i = blockWidth - 1; i >= 0; --i)
            Put<L, M>(t, static_cast<uint32_t>(i), 1, offset, b, c, d, e);
        offset += lineStep;
    }
}

// The whole tiles of a sprite row (all eight columns inside the span): as RenderTile draws one
// row, with the buffers and depth lanes read once for the row; Narrow through the BG rows' group,
// with Sums from the sums of the row's palette (`sumRow`, see RowEightNarrow), Hires with Sums
// through HiresSumsEight away from the line's edges.
// x: the column of offset on its line (Hires), fl: the fixed colour's lanes (Hires Sums).
// Shuffle (Narrow, SSSE3 instances): RowEightNarrow's, from the palette's byte tables `tables`.
template <RendererLayout L, int M, bool HFlip, bool Clip, bool Sums, bool Shuffle = false>
KZV_ALWAYS_INLINE void DrawSpriteTile(const Target &t, const uint8_t *p, uint32_t offset, EightBytes tests,
                                      EightBytes writes, const uint16_t *sumRow, int32_t x, const FixedLanes &fl,
                                      const uint8_t *tables = nullptr)
{
    uint64_t colours = LoadEight(p);
    if (colours == 0)
        return;
    if constexpr (L == Narrow) {
        RowEightNarrow<M, Clip, HFlip, Sums, Shuffle>(t, offset, p, colours, t.Draw, tests, writes, sumRow, tables);
    } else {
        if constexpr (HFlip)
            colours = __builtin_bswap64(colours);
        EightBytes c;
        std::memcpy(&c, &colours, 8);
        const EightSignedBytes drawn = (c != 0) & (TestedDepths<L>(t.Depth + offset) < tests);
        uint64_t lanes;
        std::memcpy(&lanes, &drawn, 8);
        if (lanes == 0)
            return;
#if defined(__SSE2__)
        if constexpr (L == Hires && Sums) {
            // Away from the line's edges, as the BG runs draw them from the sums table.
            if (static_cast<uint32_t>(x - 2) <= 492u) {
                const __m128i at =
                    _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(colours)), _mm_setzero_si128());
                HiresSumsEight(t, fl, offset, WordMask(drawn), lanes == ~uint64_t{0}, at, sumRow - 256,
                               reinterpret_cast<EightWords>(DoubleBytes(writes)));
                return;
            }
        }
#endif
        const EightWords X = GatherEight<HFlip>(t.Draw, p);
        if constexpr (L == Hires) {
            PutEight<L, M, Clip>(t, offset, x, drawn, X, Clip ? GatherEight<HFlip>(t.Own, p) : X, writes);
        } else {
            PutEight<L, M, Clip>(t, offset, 0, drawn, X, X, writes);
        }
    }
}

// The tiles of a sprite's lines within one span: whole tiles as RenderTile draws them, the ones
// the span cuts as RenderPartialTile draws their columns inside it, each tile looked up once for
// all the lines. All tiles of the row share the sprite's palette, name row and flip, so the
// palette, the row's first address and the cache it reads are taken once for the row; the
// buffers and look-up fields once for the list (`base`, `source`), the depth test (`tests`) too.
// Sums: the whole tiles take their fixed-colour sums from `sums`, FixedSumsOf's for the palette
// colours. Shuffle: their colours (and sums) from the palette colours' byte tables at `bytes`,
// the sums table's with Sums, else PaletteBytesOf's (sprite palettes stand at multiples of 16).
template <RendererLayout L, int M, bool HFlip, bool Clip, bool Sums = false, bool Shuffle = false>
KZV_ALWAYS_INLINE void DrawSpriteTiles(const Target &base, const TileSource &source, EightBytes tests,
                                       uint32_t lineStep, const KzvSpriteRow &s, const uint16_t *sums = nullptr,
                                       const uint8_t *bytes = nullptr)
{
    constexpr int32_t pw = L == Narrow ? 1 : 2;
    Target t = base;
    t.Own = source.Palette(s.Base);
    t.Draw = Clip ? ClipBlackPalette : t.Own;
    t.Clip = Clip;
    const uint16_t *const sumRow = Sums ? sums + (t.Own - PpuInternals.PaletteColours) : nullptr;
    const uint8_t *const tables = Shuffle ? bytes + (Sums ? 4 : 2) * (t.Own - PpuInternals.PaletteColours) : nullptr;
    const FixedLanes fl = SplitFixed(t.Fixed);
    const EightBytes writes = EightBytes{} + s.Depth;
    const uint32_t shift = source.Shift;
    const uint32_t origin = source.Base + ((s.Base & 0x100) ? source.NameSelect : 0);
    uint8_t *const validity = source.Validity[HFlip];
    uint8_t *const cache = source.Cache[HFlip];
    const TileConverter convert = source.Converter[HFlip];
    const int32_t left = static_cast<int32_t>(s.Left), right = static_cast<int32_t>(s.Right);
    const uint32_t row = s.RowOffset & 0x38;
    const int32_t rowStep = s.RowStep;
    const uint32_t step = s.Step;
    const uint32_t name = s.Base & 0x3FF;
    uint32_t c = s.Column;
    int32_t X = s.X;
    for (uint32_t k = s.Tiles; k != 0; --k, X += 8, c = (c + step) & 0x0F) {
        if (X + 8 <= left)
            continue;
        if (X >= right)
            break;
        const uint32_t n = name | c;
        const uint32_t address = ((n << shift) + origin) & 0xFFFF;
        const uint32_t index = address >> shift;
        uint8_t *const entry = cache + index * kTileEntryBytes;
        if (validity[index] == TileNotConverted)
            validity[index] = convert(entry, address, n);
        if (validity[index] == TileBlank)
            continue;
        // A tile left of column 0 has its origin before the line's (the offset wraps), as the
        // tile renderers take it.
        const uint32_t offset = s.Offset + static_cast<uint32_t>(X * pw);
        if (X >= left && X + 8 <= right) {
            uint32_t at = offset;
            int32_t r = static_cast<int32_t>(row);
            // Every line of the tile at the same column (a line step is whole lines).
            const int32_t x = L == Hires ? static_cast<int32_t>(offset % t.Pitch) : 0;
            for (uint32_t l = s.Lines; l != 0; --l, at += lineStep, r += rowStep)
                DrawSpriteTile<L, M, HFlip, Clip, Sums, Shuffle>(t, entry + r, at, tests, writes, sumRow, x, fl,
                                                                 tables);
        } else {
            const uint32_t first = static_cast<uint32_t>(X < left ? left - X : 0);
            const uint32_t end = static_cast<uint32_t>(X + 8 > right ? right - X : 8);
            DrawRowRunOn<L, M, HFlip>(t, tests[0], s.Depth, entry, static_cast<int32_t>(row), rowStep, offset, first,
                                      end, static_cast<int32_t>(s.Lines));
        }
    }
}

// Sums (Narrow and Hires AddHalfSub outside clip-to-black spans only): as RowEightNarrow's and
// HiresSumsEight's. Shuffle (Narrow, outside clip-to-black spans): DrawSpriteTiles'.
template <RendererLayout L, int M, bool Sums = false, bool Shuffle = false>
KZV_ALWAYS_INLINE void DrawSpriteRow(const Target &base, const TileSource &source, EightBytes tests,
                                     uint32_t lineStep, const KzvSpriteRow &s, const uint16_t *sums = nullptr,
                                     const uint8_t *bytes = nullptr)
{
    if (s.Base & 0x4000) {
        if (s.Clip)
            DrawSpriteTiles<L, M, true, true>(base, source, tests, lineStep, s);
        else
            DrawSpriteTiles<L, M, true, false, Sums, Shuffle>(base, source, tests, lineStep, s, sums, bytes);
    } else {
        if (s.Clip)
            DrawSpriteTiles<L, M, false, true>(base, source, tests, lineStep, s);
        else
            DrawSpriteTiles<L, M, false, false, Sums, Shuffle>(base, source, tests, lineStep, s, sums, bytes);
    }
}

// A row without colour math in a 512-wide frame, one copy for every mode's list (the Narrow
// lists, the common frames, keep theirs inlined).
template <RendererLayout L>
__attribute__((noinline)) void DrawPlainSpriteRow(const Target &base, const TileSource &source, EightBytes tests,
                                                  uint32_t lineStep, const KzvSpriteRow &s)
{
    DrawSpriteRow<L, MathPlain>(base, source, tests, lineStep, s);
}

// Sprite rows in list order, the ones marked for colour math through M, the others plain. The
// palette slots end as the last row's. Narrow and Hires AddHalfSub rows take the fixed-colour
// sums from the sums table, as the runs do (sprite palettes are palette colours). Shuffle (the
// Narrow plain and AddHalfSub SSSE3 instances): the plain rows, and the AddHalfSub ones with the
// sums, look their colours up by byte shuffles, as the runs do.
template <RendererLayout L, int M, bool Shuffle = false>
void RenderSpriteRows(const KzvSpriteRow *rows, uint32_t count)
{
    if (count == 0)
        return;
    const Target base = CurrentTarget();
    const TileSource source;
    const EightBytes tests = EightBytes{} + Gfx.DepthTest;
    const uint32_t lineStep = Gfx.LineStep;
#if defined(__SSE2__)
    constexpr bool kSums = (L == Narrow || L == Hires) && M == MathAddHalfSub;
#else
    constexpr bool kSums = L == Narrow && M == MathAddHalfSub;
#endif
    const uint16_t *const sums = kSums && !source.Direct ? FixedSumsOf(PpuInternals.PaletteColours, base.Fixed) : nullptr;
    if constexpr (Shuffle) {
        static_assert(L == Narrow && (M == MathPlain || M == MathAddHalfSub));
        if (!source.Direct) {
            const uint8_t *const plainBytes = PaletteBytesOf(PpuInternals.PaletteColours);
            const uint8_t *const sumBytes = sums ? reinterpret_cast<const uint8_t *>(sums + 256) : nullptr;
            for (uint32_t i = 0; i < count; ++i) {
                if (M != MathPlain && rows[i].Math)
                    DrawSpriteRow<L, M, kSums, true>(base, source, tests, lineStep, rows[i], sums, sumBytes);
                else
                    DrawSpriteRow<L, MathPlain, false, true>(base, source, tests, lineStep, rows[i], nullptr,
                                                             plainBytes);
            }
            const KzvSpriteRow &last = rows[count - 1];
            Gfx.UnclippedPalette = source.Palette(last.Base);
            Gfx.DrawPalette = last.Clip ? ClipBlackPalette : Gfx.UnclippedPalette;
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (M != MathPlain && rows[i].Math) {
            if (kSums && sums)
                DrawSpriteRow<L, M, kSums>(base, source, tests, lineStep, rows[i], sums);
            else
                DrawSpriteRow<L, M>(base, source, tests, lineStep, rows[i]);
        } else {
            if constexpr (L == Narrow)
                DrawSpriteRow<L, MathPlain>(base, source, tests, lineStep, rows[i]);
            else
                DrawPlainSpriteRow<L>(base, source, tests, lineStep, rows[i]);
        }
    }
    const KzvSpriteRow &last = rows[count - 1];
    Gfx.UnclippedPalette = source.Palette(last.Base);
    Gfx.DrawPalette = last.Clip ? ClipBlackPalette : Gfx.UnclippedPalette;
}

// The backdrop override's one-entry palette.
uint16_t BackdropOverrideColour;

// True for the MathModes whose colour takes the sub screen as the addend where it has the mark.
constexpr bool ReadsSubScreen(int m)
{
    return m != MathPlain && m != MathAddHalfFixed && m != MathSubtractHalfFixed;
}

// The colours a backdrop line draws with: X (DrawPalette's entry 0) on the odd or both halves,
// `own` (UnclippedPalette's) against the sub screen on the hi-res even halves, and Bare, X in the
// line's MathMode where the sub screen has no addend mark: the backdrop is one colour, so all
// those pixels take one sum. For AddHalfSub XF is X plus the fixed colour. Plain: `own` on the
// sub screen's nine pixels of a Hires group, none marked; Halves: the hi-res group's halves then
// (XF on the odd ones, Plain plus the fixed colour on the even ones), from the first odd half.
struct BackdropColours {
    EightWords X;
    EightWords Own;
    EightWords Bare;
    EightWords XF;
    FixedLanes Fixed;
    EightWords Halves;
};

// The colours of eight backdrop pixels at pos (Narrow or Wide): Bare, and where `has` (the sub
// screen's addend marks of the pixels to fill) X combined with the sub screen, which is read only
// then.
template <RendererLayout L, int M, bool Clip>
KZV_ALWAYS_INLINE EightWords BackdropEight(const Target &t, uint32_t pos, EightWords has, EightWords X, EightWords bare)
{
    if constexpr (ReadsSubScreen(M)) {
        if (ByteMaskBits(reinterpret_cast<SixteenBytes>(has)) != 0) {
            const EightWords S = SubColours<L>(t.Sub + pos);
            return Pick(has, CombineEight<M, Clip>(X, S, ~EightWords{}, t.Fixed), bare);
        }
    }
    return bare;
}

// Eight Narrow backdrop pixels at pos, `bare` the lanes whose depth is 0: they take their colour
// (see BackdropEight) and depth 1, the others stay.
template <int M, bool Clip>
KZV_ALWAYS_INLINE void BackdropEightNarrow(const Target &t, uint32_t pos, EightSignedBytes bare, EightWords X,
                                           EightWords bareColour)
{
    const EightWords wide = WordMask(bare);
    EightWords has{};
    if constexpr (ReadsSubScreen(M))
        has = SubMarks<Narrow>(t.SubDepth + pos) & wide;
    const EightWords colours = BackdropEight<Narrow, M, Clip>(t, pos, has, X, bareColour);
    uint64_t lanes;
    std::memcpy(&lanes, &bare, 8);
    EightWords s = colours;
    if (lanes != ~uint64_t{0}) {
        std::memcpy(&s, t.Screen + pos, 16);
        s = Pick(wide, colours, s);
    }
    std::memcpy(t.Screen + pos, &s, 16);
    EightBytes z;
    std::memcpy(&z, t.Depth + pos, 8);
    z -= reinterpret_cast<EightBytes>(bare);
    std::memcpy(t.Depth + pos, &z, 8);
}

// True when none of the eight depth bytes at p is 0: nothing there for the backdrop to fill.
KZV_ALWAYS_INLINE bool AllDrawn(const uint8_t *p)
{
    return NoZeroByte(LoadEight(p));
}

// The same for 32 depth bytes.
KZV_ALWAYS_INLINE bool AllDrawn32(const uint8_t *p)
{
    SixteenBytes a, b;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + 16, 16);
    const SixteenBytes bare = reinterpret_cast<SixteenBytes>((a == 0) | (b == 0));
    uint64_t h[2];
    std::memcpy(h, &bare, 16);
    return (h[0] | h[1]) == 0;
}

// Eight Narrow pixels at once: where the depth byte is 0 the colour goes in and the depth
// becomes 1; elsewhere both stay.
KZV_ALWAYS_INLINE void FillBare(uint16_t *screen, uint8_t *depth, uint16_t colour)
{
    EightBytes d;
    std::memcpy(&d, depth, 8);
    const EightBytes bare = reinterpret_cast<EightBytes>(d == 0);
    const EightWords wideBare = reinterpret_cast<EightWords>(__builtin_convertvector(d, EightWords) == 0);
    EightWords s;
    std::memcpy(&s, screen, 16);
    s = (s & ~wideBare) | ((EightWords{} + colour) & wideBare);
    std::memcpy(screen, &s, 16);
    d -= bare;
    std::memcpy(depth, &d, 8);
}

// One line of a Narrow backdrop of one colour (MathMode M never reads the sub screen, so every
// pixel takes `colour`), sixteen pixels at a time: runs of 32 or groups all drawn are passed
// over, groups all bare filled with plain stores, the others filled where bare; the last pixels
// of a span eight at a time and then one by one.
template <int M>
KZV_ALWAYS_INLINE void FillBackdropLineNarrow(const Target &t, uint32_t offset, uint32_t left, uint32_t right,
                                              uint16_t colour)
{
    if (left >= right)
        return;
    uint16_t *const screen = t.Screen + offset;
    uint8_t *const depth = t.Depth + offset;
    const EightWords C = EightWords{} + colour;
    uint32_t i = left;
    for (; right - i >= 16; i += 16) {
        // Lines drawn whole are common: 32 pixels all drawn are passed over with one test.
        if (right - i >= 32 && AllDrawn32(depth + i)) {
            i += 16;
            continue;
        }
        SixteenBytes z;
        std::memcpy(&z, depth + i, 16);
        const SixteenBytes bare = reinterpret_cast<SixteenBytes>(z == 0);
        uint64_t h[2];
        std::memcpy(h, &bare, 16);
        if ((h[0] | h[1]) == 0)
            continue;
        EightWords s0 = C, s1 = C;
        if ((h[0] & h[1]) != ~uint64_t{0}) {
            EightBytes low, high;
            std::memcpy(&low, &h[0], 8);
            std::memcpy(&high, &h[1], 8);
            std::memcpy(&s0, screen + i, 16);
            std::memcpy(&s1, screen + i + 8, 16);
            s0 = Pick(reinterpret_cast<EightWords>(DoubleBytes(low)), C, s0);
            s1 = Pick(reinterpret_cast<EightWords>(DoubleBytes(high)), C, s1);
        }
        std::memcpy(screen + i, &s0, 16);
        std::memcpy(screen + i + 8, &s1, 16);
        z -= bare;
        std::memcpy(depth + i, &z, 16);
    }
    for (; right - i >= 8; i += 8)
        if (!AllDrawn(depth + i))
            FillBare(screen + i, depth + i, colour);
    for (; i < right; ++i)
        Put<Narrow, M>(t, i, 1, offset, 0, 0, 1, 1);
}

#if defined(__SSE2__)
// Sixteen Narrow backdrop pixels at pos in a MathMode that reads the sub screen, as two
// BackdropEightNarrow groups with the depths and addend marks read once for both: the bare
// depths (0) become 1 as the greater of each depth and 1, a half without a bare pixel keeps its
// colours, one without a marked bare pixel takes Bare without reading the sub screen.
template <int M, bool Clip>
KZV_ALWAYS_INLINE void BackdropSixteenNarrow(const Target &t, uint32_t pos, EightWords X, __m128i bareColour)
{
    uint8_t *const depth = t.Depth + pos;
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(depth));
    const __m128i bare = _mm_cmpeq_epi8(z, _mm_setzero_si128());
    const uint32_t bareBits = static_cast<uint32_t>(_mm_movemask_epi8(bare));
    if (bareBits == 0)
        return;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(depth), _mm_max_epu8(z, _mm_set1_epi8(1)));
    const __m128i mark = _mm_set1_epi8(0x20);
    const __m128i has =
        _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.SubDepth + pos)), mark), mark);
    const uint32_t hasBits = static_cast<uint32_t>(_mm_movemask_epi8(has)) & bareBits;
    const auto half = [&](uint32_t h, __m128i bareWords, __m128i hasWords) KZV_LAMBDA_INLINE {
        uint16_t *const screen = t.Screen + pos + 8 * h;
        __m128i colour = bareColour;
        if ((hasBits >> (8 * h)) & 0xFF) {
            const EightWords S = AsWords(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.Sub + pos + 8 * h)));
            const __m128i sums = AsVector(CombineEight<M, Clip>(X, S, ~EightWords{}, t.Fixed));
            colour = _mm_xor_si128(bareColour, _mm_and_si128(hasWords, _mm_xor_si128(sums, bareColour)));
        }
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(screen));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(screen),
                         _mm_xor_si128(old, _mm_and_si128(bareWords, _mm_xor_si128(old, colour))));
    };
    if (bareBits & 0xFF)
        half(0, _mm_unpacklo_epi8(bare, bare), _mm_unpacklo_epi8(has, has));
    if (bareBits & 0xFF00)
        half(1, _mm_unpackhi_epi8(bare, bare), _mm_unpackhi_epi8(has, has));
}
#endif

// One line of the Narrow backdrop in a MathMode that reads the sub screen: sixteen pixels tested
// at once, all drawn passed over, each half with a bare pixel filled as a group of eight; the
// last pixels of a span eight at a time and then one by one.
template <int M, bool Clip>
KZV_ALWAYS_INLINE void BackdropLineNarrow(const Target &t, uint32_t offset, uint32_t left, uint32_t right,
                                          EightWords X, EightWords bareColour)
{
    if (left >= right)
        return;
    const uint8_t *const depth = t.Depth + offset;
    const uint32_t end16 = left + ((right - left) & ~15u);
    uint32_t i = left;
#if defined(__SSE2__)
    for (; i != end16; i += 16)
        BackdropSixteenNarrow<M, Clip>(t, offset + i, X, AsVector(bareColour));
#else
    for (; i != end16; i += 16) {
        SixteenBytes z;
        std::memcpy(&z, depth + i, 16);
        const SixteenBytes bare = reinterpret_cast<SixteenBytes>(z == 0);
        uint64_t h[2];
        std::memcpy(h, &bare, 16);
        for (uint32_t half = 0; half < 2; ++half)
            if (h[half]) {
                EightSignedBytes lanes;
                std::memcpy(&lanes, &h[half], 8);
                BackdropEightNarrow<M, Clip>(t, offset + i + 8 * half, lanes, X, bareColour);
            }
    }
#endif
    if (right - i >= 8) {
        const EightSignedBytes bare = TestedDepths<Narrow>(depth + i) == 0;
        uint64_t lanes;
        std::memcpy(&lanes, &bare, 8);
        if (lanes != 0)
            BackdropEightNarrow<M, Clip>(t, offset + i, bare, X, bareColour);
        i += 8;
    }
    for (; i < right; ++i)
        Put<Narrow, M>(t, i, 1, offset, 0, 0, 1, 1);
}

// Eight Hires backdrop pixels at pos (column x in 2-494) in AddHalfSub outside clip-to-black
// spans, `bare` the word mask of the pixels to fill: the odd halves are X halved with the sub
// screen or X plus the fixed colour, the even halves the sub screen to the right halved with
// `own` or plus the fixed colour, as the pixel rule gives them (`has`: the sub screen's
// addend marks).
KZV_ALWAYS_INLINE void BackdropEightHiresAddHalfSub(const Target &t, uint32_t pos, EightWords bare,
                                                    const BackdropColours &k, bool all, EightWords has)
{
    const EightWords sub = SubColours<Hires>(t.Sub + pos);
    const EightWords next = NextLanes(sub, t.Sub[pos + 16]);
    const EightWords o = Pick(has, HalfEight(k.X, sub), k.XF);
    const EightWords e = Pick(has, HalfEight(next, k.Own), AddParts(next, k.Fixed.Red, k.Fixed.GreenBlue));
    StoreHalves(t.Screen + pos + 1, o, e, bare, bare, all);
    StoreDepthPairs(t.Depth + pos, bare, EightWords{} + 0x0101, all);
}

// True when the sub screen under eight Hires pixels at pos, none of them marked (`has` all 0),
// and the one to their right all have colour `plain` (both output pixels of each).
KZV_ALWAYS_INLINE bool SubPlainAt(const Target &t, uint32_t pos, EightWords plain)
{
    EightWords lo, hi;
    std::memcpy(&lo, t.Sub + pos, 16);
    std::memcpy(&hi, t.Sub + pos + 8, 16);
    const auto same = (lo == plain) & (hi == plain);
    return ByteMaskBits(reinterpret_cast<SixteenBytes>(same)) == 0xFFFF && t.Sub[pos + 16] == plain[0];
}

// True when the n (even) depth bytes at p are all 0; false from the first 64 bytes with one set.
KZV_ALWAYS_INLINE bool AllBare(const uint8_t *p, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        SixteenBytes v[4];
        std::memcpy(v, p + i, 64);
        if (ByteMaskBits(reinterpret_cast<SixteenBytes>((v[0] | v[1] | v[2] | v[3]) == 0)) != 0xFFFF)
            return false;
    }
    uint64_t rest = 0;
    for (; i + 8 <= n; i += 8)
        rest |= LoadEight(p + i);
    for (; i < n; i += 2)
        rest |= p[i] | p[i + 1];
    return rest == 0;
}

// True when none of the 64 depth bytes at p is 0: none of the 32 two-pixel-layout pixels there is
// bare.
KZV_ALWAYS_INLINE bool AllDrawn64(const uint8_t *p)
{
#if defined(__SSE2__)
    const __m128i *v = reinterpret_cast<const __m128i *>(p);
    const __m128i low = _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_min_epu8(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_setzero_si128())) == 0;
#else
    SixteenBytes v[4];
    std::memcpy(v, p, 64);
    return ByteMaskBits(reinterpret_cast<SixteenBytes>((v[0] == 0) | (v[1] == 0) | (v[2] == 0) | (v[3] == 0))) == 0;
#endif
}

// One line of the backdrop in the two-pixel layouts, eight screen pixels (sixteen depth bytes)
// at a time: a screen pixel is bare where its even depth byte is 0 (the odd one is never
// tested). Groups without a bare pixel are passed over, four at a time where none of their depth
// bytes is 0 (layers drawing the backdrop themselves leave few bare); plain Wide fills the bare pixels
// straight, Hires AddHalfSub away from the line's edges fills its halves straight over a plain
// unmarked sub screen and otherwise goes through its own group, the others through PutEight;
// the last pixels of a span one by one. Whole: every pixel of the span is bare (a 512-wide pass
// draws the backdrop before its layers), so no depth is read and every group is stored whole.
// OverBare (Whole, plain Wide, see RenderBuffers::BackdropOverBare): the groups leave the depths 0.
template <RendererLayout L, int M, bool Clip, bool Whole, bool OverBare = false>
KZV_ALWAYS_INLINE void BackdropGroupsTwoPixel(const Target &t, uint32_t offset, int32_t b, uint32_t left,
                                              uint32_t right, const BackdropColours &k)
{
    const EightBytes ones = EightBytes{} + 1;
    const EightWords depthOnes = EightWords{} + 0x0101;
    const uint32_t groupsEnd = left < right ? left + ((right - left) & ~7u) : left;
    uint32_t i = left;
    if constexpr (Whole && L == Wide && M == MathPlain) {
        const EightWords X = k.X;
#pragma GCC unroll 4
        for (; i != groupsEnd; i += 8) {
            const uint32_t pos = offset + 2 * i;
            std::memcpy(t.Screen + pos, &X, 16);
            std::memcpy(t.Screen + pos + 8, &X, 16);
            if constexpr (!OverBare)
                std::memcpy(t.Depth + pos, &depthOnes, 16);
        }
    }
    for (; i != groupsEnd; i += 8) {
        const uint32_t pos = offset + 2 * i;
        uint8_t *const depth = t.Depth + pos;
        EightWords z{}, bare = ~EightWords{};
        uint32_t bits = 0xFFFF;
        if constexpr (!Whole) {
            if ((i - left) % 32 == 0 && groupsEnd - i >= 32 && AllDrawn64(depth)) {
                i += 24;
                continue;
            }
            std::memcpy(&z, depth, 16);
            bare = reinterpret_cast<EightWords>((z & 0x00FF) == 0);
            bits = ByteMaskBits(reinterpret_cast<SixteenBytes>(bare));
            if (bits == 0)
                continue;
        }
        const bool all = bits == 0xFFFF;
        const int32_t x = b + static_cast<int32_t>(2 * i);
        if constexpr (L == Wide) {
            EightWords has{};
            if constexpr (ReadsSubScreen(M))
                has = SubMarks<Wide>(t.SubDepth + pos) & bare;
            const EightWords colours = BackdropEight<Wide, M, Clip>(t, pos, has, k.X, k.Bare);
            StoreHalves(t.Screen + pos, colours, colours, bare, bare, all);
            const EightWords d = Whole ? depthOnes : Pick(bare, depthOnes, z);
            std::memcpy(depth, &d, 16);
        } else if (L == Hires && M == MathAddHalfSub && !Clip && (static_cast<uint32_t>(x - 2) <= 492u || x == 0)) {
            const EightWords has = SubMarks<Hires>(t.SubDepth + pos);
            if (ByteMaskBits(reinterpret_cast<SixteenBytes>(has)) == 0 && SubPlainAt(t, pos, k.Own)) {
                StoreHalves(t.Screen + pos + 1, k.Halves, k.Halves, bare, bare, all);
                const EightWords d = Whole ? depthOnes : Pick(bare, depthOnes, z);
                std::memcpy(depth, &d, 16);
            } else {
                BackdropEightHiresAddHalfSub(t, pos, bare, k, all, has);
            }
            // At the line start pixel 0 also fills its own even half.
            if (x == 0 && (bits & 3))
                t.Screen[pos] = Combine<M>(t.Sub[pos], k.Own[0], t.SubDepth[pos] & 0x20, t.Fixed, 0);
        } else {
            const EightSignedBytes lanes =
                Whole ? EightSignedBytes{} - 1 : reinterpret_cast<EightSignedBytes>(TestedDepths<L>(depth) == 0);
            PutEight<L, M, Clip>(t, pos, x, lanes, k.X, k.Own, ones);
        }
    }
    for (; i < right; ++i)
        Put<L, M>(t, i, 1, offset, b, 0, 1, 1);
}

template <RendererLayout L, int M, bool Clip>
KZV_ALWAYS_INLINE void BackdropLineTwoPixel(const Target &t, uint32_t offset, int32_t b, uint32_t left, uint32_t right,
                                            const BackdropColours &k)
{
    if constexpr (L == Wide && M == MathPlain) {
        if (Gfx.BackdropOverBare) {
            BackdropGroupsTwoPixel<L, M, Clip, true, true>(t, offset, b, left, right, k);
            return;
        }
    }
    if (left < right && (Gfx.BackdropOverBare || AllBare(t.Depth + offset + 2 * left, 2 * (right - left))))
        BackdropGroupsTwoPixel<L, M, Clip, true>(t, offset, b, left, right, k);
    else
        BackdropGroupsTwoPixel<L, M, Clip, false>(t, offset, b, left, right, k);
}

// The backdrop fills the pixels no layer has drawn (depth 0) with colour 0, at depth 1, testing
// depth bytes 32 and eight at a time (see the two line loops above).
template <RendererLayout L, int M>
void RenderBackdrop(uint32_t offset, uint32_t left, uint32_t right)
{
    const uint16_t *palette = PpuInternals.PaletteColours;
    Gfx.UnclippedPalette = palette;
    Gfx.DrawPalette = Gfx.ClipToBlack ? ClipBlackPalette : palette;
    if (Settings.BackdropOverride) {
        BackdropOverrideColour = Settings.BackdropOverride;
        Gfx.DrawPalette = &BackdropOverrideColour;
    }
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const int32_t b = static_cast<int32_t>(offset % t.Pitch);
    BackdropColours k;
    k.X = EightWords{} + t.Draw[0];
    k.Own = EightWords{} + t.Own[0];
    k.Bare = t.Clip ? CombineEight<M, true>(k.X, k.X, EightWords{}, t.Fixed)
                    : CombineEight<M, false>(k.X, k.X, EightWords{}, t.Fixed);
    k.XF = AddEight(k.X, EightWords{} + static_cast<uint16_t>(t.Fixed));
    k.Fixed = SplitFixed(t.Fixed);
    k.Halves = InterleaveLow(k.XF, AddParts(k.Own, k.Fixed.Red, k.Fixed.GreenBlue));
    for (int64_t line = Gfx.StartLine; line <= static_cast<int64_t>(Gfx.EndLine); ++line) {
        if constexpr (L == Narrow && !ReadsSubScreen(M))
            FillBackdropLineNarrow<M>(t, offset, left, right, k.Bare[0]);
        else if constexpr (L == Narrow) {
            if (t.Clip)
                BackdropLineNarrow<M, true>(t, offset, left, right, k.X, k.Bare);
            else
                BackdropLineNarrow<M, false>(t, offset, left, right, k.X, k.Bare);
        } else if (t.Clip)
            BackdropLineTwoPixel<L, M, true>(t, offset, b, left, right, k);
        else
            BackdropLineTwoPixel<L, M, false>(t, offset, b, left, right, k);
        offset += lineStep;
    }
}

} // namespace

// Every instance under its own name (Render<Kind><Mode>_<Layout>), then the rows of the tables.
#define KZV_TILE(Mode, M, Kind, L, I)                                                               \
    static void Render##Kind##Mode##_##L(uint32_t w, uint32_t o, uint32_t r, int32_t n)            \
    {                                                                                               \
        RenderTile<L, M, I>(w, o, r, n);                                                            \
    }
#define KZV_PARTIAL_TILE(Mode, M, Kind, L, I)                                                       \
    static void Render##Kind##Mode##_##L(uint32_t w, uint32_t o, uint32_t f, uint32_t c,           \
                                         uint32_t r, int32_t n)                                     \
    {                                                                                               \
        RenderPartialTile<L, M, I>(w, o, f, c, r, n);                                               \
    }
#define KZV_MOSAIC_BLOCK(Mode, M, Kind, L, I)                                                       \
    static void Render##Kind##Mode##_##L(uint32_t w, uint32_t o, uint32_t r, uint32_t p,           \
                                         int32_t width, int32_t n)                                  \
    {                                                                                               \
        RenderMosaicBlock<L, M, I>(w, o, r, p, width, n);                                           \
    }
#define KZV_BACKDROP(Mode, M, Kind, L, I)                                                           \
    static void Render##Kind##Mode##_##L(uint32_t o, uint32_t left, uint32_t right)                \
    {                                                                                               \
        RenderBackdrop<L, M>(o, left, right);                                                       \
    }
#define KZV_TILE_RUN(Mode, M, Kind, L, I)                                                           \
    static void Render##Kind##Mode##_##L(const uint16_t *w, uint32_t c, uint32_t o, uint32_t r,     \
                                         int32_t n, uint8_t h, uint8_t l)                           \
    {                                                                                               \
        const WordTiles tiles{w, TileSource()};                                                     \
        if constexpr (L == Narrow)                                                                  \
            RenderTileRunNarrow<M>(tiles, c, o, r, n, h, l);                                        \
        else                                                                                        \
            RenderTileRun<L, M, I>(tiles, c, o, r, n, h, l);                                        \
    }
#define KZV_TILE_REF_RUN(Mode, M, Kind, L, I)                                                       \
    static void Render##Kind##Mode##_##L(const KzvTileRef *w, uint32_t c, uint32_t o, uint32_t r,   \
                                         int32_t n, uint8_t h, uint8_t l)                           \
    {                                                                                               \
        const RefTiles tiles{w};                                                                    \
        if constexpr (L == Narrow)                                                                  \
            RenderTileRunNarrow<M>(tiles, c, o, r, n, h, l);                                        \
        else                                                                                        \
            RenderTileRun<L, M, I>(tiles, c, o, r, n, h, l);                                        \
    }
#define KZV_SPRITE_ROW(Mode, M, Kind, L, I)                                                         \
    static void Render##Kind##Mode##_##L(const KzvSpriteRow *rows, uint32_t count)                  \
    {                                                                                               \
        RenderSpriteRows<L, M>(rows, count);                                                        \
    }
#define KZV_ROW(Define, Type, Kind, L, I)                                                           \
    KZV_FOR_EACH_MATH_MODE(Define, Kind, L, I)                                                      \
    const Type Kind##Table_##L[kMathModeCount] = {KZV_FOR_EACH_MATH_MODE(KZV_ROW_ENTRY, Kind, L, I)};
