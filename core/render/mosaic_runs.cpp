// Rows of mosaic blocks in every layout and MathMode, and their rows of renderers: each block's
// pixel is looked up once and spread over the block's width into a line of colours and depths,
// which every line of the row then draws eight pixels at a time.
#include "core/render/tile_renderers.h"

namespace {

constexpr uint32_t kRowPixels = 256;

// The lanes past a row's end are not drawn (depth 0, which no stored depth is below).
struct MosaicLine {
    alignas(16) uint16_t Colours[kRowPixels + 16]; // the unclipped palette's colours
    alignas(16) uint8_t Depths[kRowPixels + 16];   // 0 where the block's pixel is transparent
};

// Fills the line from the row's blocks; returns the last looked-up palette (null: none). Each
// tile is looked up once for all the blocks whose pixel lies in it. One copy for every instance.
__attribute__((noinline)) const uint16_t *FillMosaicLine(const KzvMosaicRow &m, uint32_t width, MosaicLine &line)
{
    static constexpr uint8_t kBlankRow[8] = {};
    const TileSource source;
    const uint16_t *lastPalette = nullptr;
    const uint32_t size = m.Size ? m.Size : 1;
    const uint32_t fineRow = m.Row & 7;
    // Held apart from m, which the line's byte stores could otherwise alias.
    const uint16_t *const words = m.Words;
    const uint8_t high = m.High, low = m.Low;
    uint32_t q = m.Pixel;
    uint32_t x = 0;
    uint32_t w = m.First < width ? m.First : width;
    while (x < width) {
        const uint32_t tile = q >> 3;
        const uint32_t word = words[tile];
        const uint8_t *entry;
        const uint8_t *row = kBlankRow;
        const uint16_t *palette = nullptr;
        uint32_t flip = 0;
        uint8_t depth = 0;
        if (source.Find(word, entry)) {
            palette = source.Palette(word);
            lastPalette = palette;
            row = entry + 8 * ((word & 0x8000) ? 7 - fineRow : fineRow);
            flip = (word & 0x4000) ? 7 : 0;
            depth = (word & 0x2000) ? high : low;
        }
        // The block's lanes are stored eight at a time, those past it taken over by the next.
        do {
            const uint8_t c = row[(q & 7) ^ flip];
            const uint16_t colour = c ? palette[c] : 0;
            const uint8_t d = c ? depth : 0;
            const EightWords colours = EightWords{} + colour;
            const uint64_t depths = d * 0x0101010101010101ull;
            uint32_t i = x;
            do {
                std::memcpy(line.Colours + i, &colours, 16);
                std::memcpy(line.Depths + i, &depths, 8);
                i += 8;
            } while (i < x + w);
            x += w;
            q += size;
            w = width - x < size ? width - x : size;
        } while (x < width && (q >> 3) == tile);
    }
    const uint64_t none = 0;
    std::memcpy(line.Depths + width, &none, 8);
    return lastPalette;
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
    for (int32_t l = 0; l < m.Lines; ++l) {
        const uint32_t origin = m.Offset + static_cast<uint32_t>(l) * lineStep;
        for (uint32_t g = 0; g < width; g += 8) {
            const uint32_t pos = origin + g * pw;
            const int32_t x = b + static_cast<int32_t>(g * pw);
            if (L != Narrow && x + 16 > static_cast<int32_t>(t.Pitch)) {
                for (uint32_t a = g; a < width && a < g + 8; ++a) {
                    Target one = t;
                    one.Own = line.Colours + a;
                    one.Draw = black ? ClipBlackPalette : one.Own;
                    Put<L, M>(one, a, 1, origin, b, 0, line.Depths[a], line.Depths[a]);
                }
                continue;
            }
            EightBytes d;
            std::memcpy(&d, line.Depths + g, 8);
            const EightSignedBytes drawn = TestedDepths<L>(t.Depth + pos) < d;
            uint64_t lanes;
            std::memcpy(&lanes, &drawn, 8);
            if (lanes == 0)
                continue;
            EightWords own;
            std::memcpy(&own, line.Colours + g, 16);
            const EightWords X = (Clip || black) ? EightWords{} : own;
            PutEight<L, M, Clip>(t, pos, x, drawn, X, own, d);
        }
    }
}

template <RendererLayout L, int M>
void RenderMosaicRun(const KzvMosaicRow &m)
{
    MosaicLine line;
    const uint32_t width = m.Width < kRowPixels ? m.Width : kRowPixels;
    const uint16_t *palette = FillMosaicLine(m, width, line);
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
