// Rows of mosaic blocks in every layout and MathMode, and their rows of renderers: each block's
// pixel is looked up once and spread over the block's width into a line of colours and depths,
// which every line of the row then draws eight pixels at a time.
#include "core/render/tile_renderers.h"

namespace {

constexpr uint32_t kRowPixels = 256;
constexpr uint32_t kLead = 16; // lanes before the row: the first block is stored from First - Size

// The lanes past a row's end are not drawn (depth 0, which no stored depth is below); the lead
// takes the part of the first block left of the row.
struct MosaicLine {
    alignas(16) uint16_t Colours[kLead + kRowPixels + 16]; // the unclipped palette's colours
    alignas(16) uint16_t Sums[kLead + kRowPixels + 16];    // their sums with the fixed colour (Sums)
    alignas(16) uint8_t Depths[kLead + kRowPixels + 16];   // 0 where the block's pixel is transparent
};

alignas(16) constexpr uint16_t kNoColours[8] = {};

// Fills the line from the row's blocks; returns the last looked-up palette (null: none). Each
// tile's fields are read once for all the blocks whose pixel lies in it, and every block stores
// Lanes lanes (4, 8 or 16: its size or more) from its first, those past it taken over by the
// next: a block is a look-up and a few stores. Sums: also the colours' sums with the fixed
// colour, which stand `toSums` bytes from them (the palette colours' sums table).
template <uint32_t Lanes, bool Sums>
KZV_ALWAYS_INLINE const uint16_t *FillBlocks(const KzvMosaicRow &m, uint32_t width, MosaicLine &line, uintptr_t toSums)
{
    static constexpr uint8_t kBlankRow[8] = {};
    constexpr uint64_t kByteLanes = 0x0101010101010101ull;
    // Held in a register: each block's multiply would otherwise be spelt as shifts and adds.
    uint64_t wordLanes = 0x0001000100010001ull;
    asm("" : "+r"(wordLanes));
    const KzvTileRef *lastRef = nullptr;
    const uint32_t size = m.Size ? m.Size : 1;
    // By the tile word's bits 13-15 (priority, horizontal and vertical flip): the block pixels'
    // depths, the row's byte offset in the entry (a vertical flip turns row r into 7 - r, whose
    // offset 56 - 8r is 8r with bits 3-5 inverted) and the column flip.
    struct TileSteps {
        uint64_t Depths;
        uint32_t Row;
        uint32_t Flip;
    };
    const uint32_t r = 8 * (m.Row & 7), v = r ^ 56;
    const uint64_t hi = m.High * kByteLanes, lo = m.Low * kByteLanes;
    const TileSteps steps[8] = {{lo, r, 0}, {hi, r, 0}, {lo, r, 7}, {hi, r, 7},
                                {lo, v, 0}, {hi, v, 0}, {lo, v, 7}, {hi, v, 7}};
    // Block k starts at lane First + (k - 1) x Size (the first one at First - Size, in the
    // lead) and shows pixel q = Pixel + k x Size: the two move together, lane q + toLane, and
    // the row ends at qEnd.
    const uint32_t toLane = kLead + m.First - size - m.Pixel;
    uint32_t q = m.Pixel;
    const uint32_t qEnd = m.Pixel + size - m.First + width;
    // Held apart from m, which the line's byte stores could otherwise alias. Blocks of at most
    // eight pixels have one in every tile from the first, so the tiles are taken in turn.
    const KzvTileRef *ref = m.Tiles + (q >> 3);
    const KzvTileRef *const firstRef = ref;
    uint32_t tileEnd = q & ~7u;
    // The three arrays from one base: fewer registers in the loop.
    uint8_t *const base = reinterpret_cast<uint8_t *>(&line);
    constexpr size_t kSumsAt = offsetof(MosaicLine, Sums), kDepthsAt = offsetof(MosaicLine, Depths);
    while (q < qEnd) {
        if constexpr (Lanes > 8) {
            ref = m.Tiles + (q >> 3);
            tileEnd = q & ~7u;
        }
        const uint8_t *row = kBlankRow;
        const uint16_t *palette = kNoColours;
        const uint16_t *sumRow = kNoColours;
        uint32_t flip = 0;
        uint64_t depths = 0;
        if (ref->Entry) {
            const TileSteps &step = steps[(ref->Word >> 13) & 7];
            palette = ref->Palette;
            if constexpr (Lanes > 8)
                lastRef = ref;
            if constexpr (Sums)
                sumRow = reinterpret_cast<const uint16_t *>(reinterpret_cast<uintptr_t>(palette) + toSums);
            row = ref->Entry + step.Row;
            flip = step.Flip;
            depths = step.Depths;
        }
        // Blocks of at most eight pixels run on to the tile's end: those past the row's end store
        // at most 14 lanes past it, within the line, where the row's end marks them undrawn.
        tileEnd += 8;
        const uint32_t stop = Lanes > 8 && tileEnd > qEnd ? qEnd : tileEnd;
        do {
            const uint8_t c = row[(q & 7) ^ flip];
            const size_t i = q + toLane;
            const uint64_t colours = palette[c] * wordLanes;
            const uint64_t d = c ? depths : 0;
            for (uint32_t k = 0; k < Lanes; k += 4)
                std::memcpy(base + 2 * (i + k), &colours, 8);
            if constexpr (Sums) {
                const uint64_t sums = sumRow[c] * wordLanes;
                for (uint32_t k = 0; k < Lanes; k += 4)
                    std::memcpy(base + kSumsAt + 2 * (i + k), &sums, 8);
            }
            for (uint32_t k = 0; k < Lanes; k += 8)
                std::memcpy(base + kDepthsAt + i + k, &d, 8);
            q += size;
        } while (q < stop);
        ++ref;
    }
    const uint64_t none = 0;
    std::memcpy(line.Depths + kLead + width, &none, 8);
    // Every tile from the first was taken: the last looked up is the last with an entry.
    if constexpr (Lanes <= 8)
        for (const KzvTileRef *back = ref; back != firstRef && !lastRef;)
            if ((--back)->Entry)
                lastRef = back;
    return lastRef ? lastRef->Palette : nullptr;
}

// One copy for every instance, its loop specialised on the lanes a block stores.
template <bool Sums>
__attribute__((noinline)) const uint16_t *FillMosaicLine(const KzvMosaicRow &m, uint32_t width, MosaicLine &line,
                                                         uintptr_t toSums)
{
    if (m.Size <= 4)
        return FillBlocks<4, Sums>(m, width, line, toSums);
    if (m.Size <= 8)
        return FillBlocks<8, Sums>(m, width, line, toSums);
    return FillBlocks<16, Sums>(m, width, line, toSums);
}

// Whether a MathMode's colours inside clip-to-black spans take other steps than black ones
// (the halving modes do not halve there; the Hires even halves drop the sub screen).
template <RendererLayout L, int M>
constexpr bool kClipSteps = L == Hires || M == MathAddHalfFixed || M == MathAddHalfSub ||
                            M == MathSubtractHalfFixed || M == MathSubtractHalfSub || M == MathAddHalfSubDimmed;

// The row's lines, eight screen pixels at a time; in the two-pixel layouts a group that would
// cross the line's end goes pixel by pixel.
template <RendererLayout L, int M, bool Clip>
void DrawMosaicLines(const KzvMosaicRow &m, uint32_t width, const MosaicLine &line)
{
    constexpr uint32_t pw = L == Narrow ? 1 : 2;
    const Target t = CurrentTarget();
    const bool black = t.Clip != 0;
    const uint32_t lineStep = Gfx.LineStep;
    const int32_t b = static_cast<int32_t>(m.Offset % t.Pitch);
    const uint16_t *const lineColours = line.Colours + kLead;
    const uint8_t *const lineDepths = line.Depths + kLead;
    for (int32_t l = 0; l < m.Lines; ++l) {
        const uint32_t origin = m.Offset + static_cast<uint32_t>(l) * lineStep;
        for (uint32_t g = 0; g < width; g += 8) {
            const uint32_t pos = origin + g * pw;
            const int32_t x = b + static_cast<int32_t>(g * pw);
            if (L != Narrow && x + 16 > static_cast<int32_t>(t.Pitch)) {
                for (uint32_t a = g; a < width && a < g + 8; ++a) {
                    Target one = t;
                    one.Own = lineColours + a;
                    one.Draw = black ? ClipBlackPalette : one.Own;
                    Put<L, M>(one, a, 1, origin, b, 0, lineDepths[a], lineDepths[a]);
                }
                continue;
            }
            EightBytes d;
            std::memcpy(&d, lineDepths + g, 8);
            const EightSignedBytes drawn = TestedDepths<L>(t.Depth + pos) < d;
            uint64_t lanes;
            std::memcpy(&lanes, &drawn, 8);
            if (lanes == 0)
                continue;
            EightWords own;
            std::memcpy(&own, lineColours + g, 16);
            const EightWords X = (Clip || black) ? EightWords{} : own;
            PutEight<L, M, Clip>(t, pos, x, drawn, X, own, d);
        }
    }
}

#if defined(__SSE2__)
// Narrow AddHalfSub lines outside clip-to-black spans: each drawn lane is its colour halved with
// the sub screen where that has an addend, else the colour's sum with the fixed colour, which
// the line holds beside it, as the tile runs take it from the sums table.
void DrawAddHalfSubLines(const KzvMosaicRow &m, uint32_t width, const MosaicLine &line)
{
    const Target t = CurrentTarget();
    const uint32_t lineStep = Gfx.LineStep;
    const __m128i zero = _mm_setzero_si128();
    const __m128i mark = _mm_set1_epi8(0x20);
    const __m128i fields = _mm_set1_epi16(static_cast<int16_t>(0xF7DE));
    const uint8_t *const lineDepths = line.Depths + kLead;
    const uint16_t *const lineColours = line.Colours + kLead;
    const uint16_t *const lineSums = line.Sums + kLead;
    for (int32_t l = 0; l < m.Lines; ++l) {
        // Every address of a group is its line's start plus the group's lane.
        const uint32_t origin = m.Offset + static_cast<uint32_t>(l) * lineStep;
        uint8_t *const depths = t.Depth + origin;
        uint16_t *const screen = t.Screen + origin;
        const uint16_t *const sub = t.Sub + origin;
        const uint8_t *const subDepths = t.SubDepth + origin;
        // The eight colours from lane g, the sub screen's addend marks of their lanes in hasWords.
        const auto colourOf = [&](uint32_t g, __m128i hasWords) KZV_LAMBDA_INLINE {
            const __m128i X = _mm_load_si128(reinterpret_cast<const __m128i *>(lineColours + g));
            const __m128i A = _mm_load_si128(reinterpret_cast<const __m128i *>(lineSums + g));
            const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sub + g));
            // The half: the bits both share plus half of each field's differing bits.
            const __m128i half =
                _mm_add_epi16(_mm_and_si128(X, S), _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(X, S), fields), 1));
            return _mm_xor_si128(A, _mm_and_si128(hasWords, _mm_xor_si128(A, half)));
        };
        // Eight lanes from g with their kept lanes `keep` (the low eight bytes; `kept` their mask
        // with bits 8-15 set), the block's depths e and the stored ones z.
        const auto group = [&](uint32_t g, __m128i e, __m128i z, __m128i keep, int kept) KZV_LAMBDA_INLINE {
            const __m128i marks = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(subDepths + g)), mark);
            const __m128i has = _mm_cmpeq_epi8(marks, mark);
            const __m128i colour = colourOf(g, _mm_unpacklo_epi8(has, has));
            if (kept == 0xFF00) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(screen + g), colour);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(depths + g), e);
                return;
            }
            // The kept lanes take back the bits in which the old colour differs; the drawn ones'
            // stored depths are below e, so the greater of the two is e there.
            const __m128i keepWords = _mm_unpacklo_epi8(keep, keep);
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(screen + g));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(screen + g),
                             _mm_xor_si128(colour, _mm_and_si128(keepWords, _mm_xor_si128(old, colour))));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(depths + g), _mm_max_epu8(z, _mm_andnot_si128(keep, e)));
        };
        // Lanes kept: a stored depth not below the block's (0 where it is transparent), tested
        // sixteen at a time inside the row.
        uint32_t g = 0;
        for (; g + 16 <= width; g += 16) {
            const __m128i e = _mm_load_si128(reinterpret_cast<const __m128i *>(lineDepths + g));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i *>(depths + g));
            const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(e, z), zero);
            const int kept = _mm_movemask_epi8(keep);
            if (kept == 0) {
                // All sixteen drawn: their marks and depths at once.
                const __m128i marks =
                    _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(subDepths + g)), mark);
                const __m128i has = _mm_cmpeq_epi8(marks, mark);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(screen + g), colourOf(g, _mm_unpacklo_epi8(has, has)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(screen + g + 8), colourOf(g + 8, _mm_unpackhi_epi8(has, has)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(depths + g), e);
                continue;
            }
            if (kept == 0xFFFF)
                continue;
            if ((kept & 0xFF) != 0xFF)
                group(g, e, z, keep, kept | 0xFF00);
            if ((kept >> 8) != 0xFF)
                group(g + 8, _mm_srli_si128(e, 8), _mm_srli_si128(z, 8), _mm_srli_si128(keep, 8), (kept >> 8) | 0xFF00);
        }
        for (; g < width; g += 8) {
            const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lineDepths + g));
            const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(depths + g));
            const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(e, z), zero);
            const int kept = _mm_movemask_epi8(keep); // bits 8-15 always set
            if (kept != 0xFFFF)
                group(g, e, z, keep, kept);
        }
    }
}
#endif

template <RendererLayout L, int M>
void RenderMosaicRun(const KzvMosaicRow &m)
{
    MosaicLine line;
    const uint32_t width = m.Width < kRowPixels ? m.Width : kRowPixels;
#if defined(__SSE2__)
    // The sums table covers the palette colours, not the direct-colour table.
    if (L == Narrow && M == MathAddHalfSub && !Gfx.ClipToBlack && !BgRenderState.DirectColour) {
        const uint16_t *const colours = PpuInternals.PaletteColours;
        const uintptr_t toSums = reinterpret_cast<uintptr_t>(FixedSumsOf(colours, Gfx.FixedColour)) -
                                 reinterpret_cast<uintptr_t>(colours);
        const uint16_t *palette = FillMosaicLine<true>(m, width, line, toSums);
        if (palette)
            Gfx.UnclippedPalette = Gfx.DrawPalette = palette;
        DrawAddHalfSubLines(m, width, line);
        return;
    }
#endif
    const uint16_t *palette = FillMosaicLine<false>(m, width, line, 0);
    if (palette) {
        Gfx.UnclippedPalette = palette;
        Gfx.DrawPalette = Gfx.ClipToBlack ? ClipBlackPalette : palette;
    }
    if (kClipSteps<L, M> && Gfx.ClipToBlack)
        DrawMosaicLines<L, M, true>(m, width, line);
    else
        DrawMosaicLines<L, M, false>(m, width, line);
}

} // namespace

#define KZV_MOSAIC_RUN(Mode, M, Kind, L, I)                                                         \
    static void Render##Kind##Mode##_##L(const KzvMosaicRow &row)                                   \
    {                                                                                               \
        RenderMosaicRun<L, M>(row);                                                                 \
    }

KZV_ROW(KZV_MOSAIC_RUN, MosaicRunRenderer, MosaicRun, Narrow, false)
KZV_ROW(KZV_MOSAIC_RUN, MosaicRunRenderer, MosaicRun, Wide, false)
KZV_ROW(KZV_MOSAIC_RUN, MosaicRunRenderer, MosaicRun, Hires, false)
