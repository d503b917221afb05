// Mode 7: BG1 (256 colours, one depth) and EXTBG (BG2: 128 colours with a priority bit) sampled
// from the 1024 x 1024 plane along each line's affine walk, plain or on mosaic blocks. One
// template per layer kind; instances differ in layout and MathMode only.
#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/ppu/drawers.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/scanline.h"
#include "core/render/pixel_writers.h"
#include "core/render/renderer_rows.h"

using namespace kzvrender;

namespace {

constexpr int32_t kPlaneLimit = 1024 * 256; // plane size in 8.8 fixed point
constexpr int32_t kTileSpan = 8 * 256;      // tile size in 8.8 fixed point
// Steps of a tile or more either way (8.8) change tile every column: drawn column by column.
constexpr int32_t kRunStepLimit = 2048;
// Columns of a span at most (the spans lie within the 256-column line).
constexpr uint32_t kSpanLimit = 256;

// Byte offset within a tile's 128 bytes of the pixel at key (packed position >> 16): pixel
// column in bits 0-2, row in bits 12-14 (the fraction bits between are passed over).
constexpr uint32_t kTileKeyCount = 0x8000;
constexpr uint32_t kGuardX = 1u << 19, kGuardY = 1u << 31, kTileGuards = kGuardX | kGuardY;
struct TileOffsetTable {
    uint8_t Of[kTileKeyCount];
};
constexpr TileOffsetTable MakeTileOffsets()
{
    TileOffsetTable t{};
    for (uint32_t key = 0; key < kTileKeyCount; ++key)
        t.Of[key] = static_cast<uint8_t>(((key >> 12) & 7) * 16 + (key & 7) * 2 + 1);
    return t;
}
constexpr TileOffsetTable kTileOffsets = MakeTileOffsets();
constexpr uint8_t kBlankTile[128] = {};

int32_t SignExtend13(int32_t v)
{
    return ((v & 0x1FFF) ^ 0x1000) - 0x1000;
}

// Low 10 bits of a scroll difference with its sign (bit 13) extended.
int32_t Wrap10(int32_t v)
{
    return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF);
}

struct Walk {
    int32_t X, Y;   // 8.8 plane coordinates of the walk's first column
    int32_t dX, dY; // per column
};

// The walk of line index `line` starting at column x0 (the last column under horizontal flip).
Walk SetUpWalk(int32_t line, int32_t x0)
{
    const int32_t index = line < 0 ? 0 : line >= kLatchedLineCount ? kLatchedLineCount - 1 : line;
    const Mode7LineRecord &r = Mode7LineParams[index];
    const int32_t a = r.MatrixA, b = r.MatrixB, c = r.MatrixC, d = r.MatrixD;
    const int32_t cx = SignExtend13(r.CentreX), cy = SignExtend13(r.CentreY);
    const int32_t dx = Wrap10(SignExtend13(r.M7HOFS) - cx);
    const int32_t dy = Wrap10(SignExtend13(r.M7VOFS) - cy);
    const int32_t yy = Ppu.Mode7VFlip ? 254 - line : line + 1;
    Walk w;
    w.X = ((a * dx) & ~63) + a * x0 + ((b * dy) & ~63) + ((b * yy) & ~63) + cx * 256;
    w.Y = ((c * dx) & ~63) + c * x0 + ((d * dy) & ~63) + ((d * yy) & ~63) + cy * 256;
    w.dX = Ppu.Mode7HFlip ? -a : a;
    w.dY = Ppu.Mode7HFlip ? -c : c;
    return w;
}

// The plane's pixel byte at (X, Y); 0 where nothing is drawn. Wrap: the plane repeats; else
// outside the plane Repeat 3 shows tile 0 and the other values leave the pixel transparent.
template <bool Wrap>
KZV_ALWAYS_INLINE uint8_t Sample(const uint8_t *vram, int32_t X, int32_t Y, bool tileZeroOutside)
{
    const uint32_t ux = static_cast<uint32_t>(X), uy = static_cast<uint32_t>(Y);
    uint32_t xs = (ux >> 8) & 1023, ys = (uy >> 8) & 1023;
    if constexpr (!Wrap) {
        if ((ux | uy) >= static_cast<uint32_t>(kPlaneLimit)) {
            if (!tileZeroOutside)
                return 0;
            return vram[(ys & 7) * 16 + (xs & 7) * 2 + 1];
        }
    }
    const uint32_t tile = vram[(ys >> 3) * 256 + (xs >> 3) * 2];
    return vram[tile * 128 + (ys & 7) * 16 + (xs & 7) * 2 + 1];
}

// Colour index and depth of a pixel byte.
template <bool ExtBG>
KZV_ALWAYS_INLINE void Decode(uint8_t p, uint8_t depthBase, uint8_t &c, uint8_t &depth)
{
    if constexpr (ExtBG) {
        c = p & 0x7F;
        depth = static_cast<uint8_t>(depthBase + ((p & 0x80) ? 11 : 3));
    } else {
        c = p;
        depth = static_cast<uint8_t>(depthBase + 7);
    }
}

template <bool ExtBG>
void SetPalettes()
{
    const uint16_t *table = (!ExtBG && (Memory.IoRegisters[0x2130] & 1))
                                ? DirectColourTable
                                : PpuInternals.PaletteColours;
    Gfx.UnclippedPalette = table;
    Gfx.DrawPalette = Gfx.ClipToBlack ? ClipBlackPalette : table;
}

// Column-by-column walk, for steps of a tile or more (wrap: the plane repeats).
template <RendererLayout L, int M, bool ExtBG>
void DrawColumns(const Target &t, Walk w, uint32_t left, uint32_t right, uint32_t P, int32_t b,
                 uint8_t depthBase, bool tileZero, bool wrap)
{
    const uint8_t *vram = Memory.Vram;
    for (uint32_t x = left; x < right; ++x) {
        const uint8_t p = wrap ? Sample<true>(vram, w.X, w.Y, false) : Sample<false>(vram, w.X, w.Y, tileZero);
        w.X += w.dX;
        w.Y += w.dY;
        uint8_t c, depth;
        Decode<ExtBG>(p, depthBase, c, depth);
        Put<L, M>(t, x, c, P, b, c, depth, depth);
    }
}

// A walk whose steps are below a tile (2048 in 8.8) either way. The tile is looked up again only
// where the walk crosses a tile edge of the plane (the plane's own edges lie on tile edges, so a
// tile is wholly inside or outside). The position within the tile advances as one packed word
// Z = (fx + 4096 fy) << 8 (the 8.8 fractions, 0-2047 each: fx in bits 8-18, fy in bits 20-30),
// so that Z >> 16 is the key of kTileOffsets. A step moves a fraction at most one tile out of
// range, which sets its guard bit (19 or 31; a negative fx borrows from fy and also sets bit 19):
// adding a tile's worth back to that field and moving to the neighbouring tile makes the word
// exact again. Carries out of bit 31 are dropped.
template <bool Wrap>
struct TileWalk {
    const uint8_t *Vram;
    const uint8_t *Outside; // tile 0 under Repeat 3, else a transparent tile
    const uint8_t *MapRow;  // map row of tile row TY; null outside the plane without Wrap
    const uint8_t *Tile;    // the 128 bytes of tile (TX, TY)
    uint32_t Z, dZ, BackX, BackY;
    int32_t TX, TY, StepX, StepY;

    KZV_ALWAYS_INLINE TileWalk(const Walk &w, bool tileZeroOutside)
        : Vram(Memory.Vram), Outside(tileZeroOutside ? Memory.Vram : kBlankTile),
          Z((static_cast<uint32_t>(w.X & (kTileSpan - 1)) | static_cast<uint32_t>(w.Y & (kTileSpan - 1)) << 12) << 8),
          dZ((static_cast<uint32_t>(w.dX) + static_cast<uint32_t>(w.dY) * 4096u) << 8),
          BackX(w.dX < 0 ? 0x80000u : 0u - 0x80000u), BackY(w.dY < 0 ? 0x80000000u : 0u - 0x80000000u),
          TX(w.X >> 11), TY(w.Y >> 11), StepX(w.dX < 0 ? -1 : 1), StepY(w.dY < 0 ? -1 : 1)
    {
        FindRow();
        FindTile();
    }

    KZV_ALWAYS_INLINE void FindRow()
    {
        MapRow = (!Wrap && static_cast<uint32_t>(TY) >= 128) ? nullptr
                                                             : Vram + (static_cast<uint32_t>(TY) & 127) * 256;
    }

    KZV_ALWAYS_INLINE void FindTile()
    {
        if (!Wrap && (!MapRow || static_cast<uint32_t>(TX) >= 128))
            Tile = Outside;
        else
            Tile = Vram + size_t{MapRow[(static_cast<uint32_t>(TX) & 127) * 2]} * 128;
    }

    KZV_ALWAYS_INLINE void CrossEdge()
    {
        if (Z & kGuardX) {
            Z += BackX;
            TX += StepX;
        }
        if (Z & kGuardY) {
            Z += BackY;
            TY += StepY;
            FindRow();
        }
        FindTile();
    }

    // The pixel byte at the current column; then one column on.
    KZV_ALWAYS_INLINE uint8_t Next()
    {
        if (__builtin_expect((Z & kTileGuards) != 0, 0))
            CrossEdge();
        const uint8_t p = Tile[kTileOffsets.Of[Z >> 16]];
        Z += dZ;
        return p;
    }

    // The pixel bytes of the next 8 x groups columns, and their colours in `palette` (EXTBG:
    // by the low seven bits): looked up here, while the byte is in a register.
    template <bool ExtBG>
    KZV_ALWAYS_INLINE void Fill(uint8_t *out, uint16_t *colours, const uint16_t *palette, uint32_t groups)
    {
        constexpr uint8_t m = ExtBG ? 0x7F : 0xFF;
        for (uint32_t g = 0; g < groups; ++g, out += 8, colours += 8) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                const uint8_t p = Next();
                out[i] = p;
                colours[i] = palette[p & m];
            }
        }
    }
};

// Eight palette colours of the colour indices at p (EXTBG: the low seven bits).
template <bool ExtBG>
KZV_ALWAYS_INLINE EightWords GatherIndices(const uint16_t *palette, const uint8_t *p)
{
    constexpr uint8_t m = ExtBG ? 0x7F : 0xFF;
    return EightWords{palette[p[0] & m], palette[p[1] & m], palette[p[2] & m], palette[p[3] & m],
                      palette[p[4] & m], palette[p[5] & m], palette[p[6] & m], palette[p[7] & m]};
}

template <RendererLayout L, int M>
KZV_ALWAYS_INLINE void PutLanes(const Target &t, uint32_t pos, int32_t x, EightSignedBytes drawn, EightWords X,
                                EightWords own, EightBytes writes)
{
    if (t.Clip)
        PutEight<L, M, true>(t, pos, x, drawn, X, own, writes);
    else
        PutEight<L, M, false>(t, pos, x, drawn, X, X, writes);
}

// Lanes without a sub-screen addend (no mark) take the sum of the pixel's colour and the fixed
// colour in these MathModes (Add; AddHalfSub, where half-adding the fixed colour is adding it,
// also inside clip-to-black spans): outside Hires, groups with no mark, the common case, look
// that sum up in a table of the pass.
template <RendererLayout L, int M>
constexpr bool kFixedSums = L != Hires && (M == MathAdd || M == MathAddHalfSub);

// True when a sub-screen pixel of the eight at subDepth (the even output pixels outside Narrow)
// is an addend.
template <RendererLayout L>
KZV_ALWAYS_INLINE bool AnyMark(const uint8_t *subDepth)
{
    uint64_t z[2] = {};
    std::memcpy(z, subDepth, L == Narrow ? 8 : 16);
    return L == Narrow ? (z[0] & 0x2020202020202020u) != 0 : ((z[0] | z[1]) & 0x0020002000200020u) != 0;
}

// Eight lanes all drawn: colours and depths stored as BlendEight stores them.
template <RendererLayout L>
KZV_ALWAYS_INLINE void StoreAll(uint16_t *screen, uint8_t *depth, EightWords colours, EightBytes writes)
{
    if constexpr (L == Narrow) {
        std::memcpy(screen, &colours, 16);
        std::memcpy(depth, &writes, 8);
    } else {
        const EightWords c0 = InterleaveLow(colours, colours), c1 = InterleaveHigh(colours, colours);
        std::memcpy(screen, &c0, 16);
        std::memcpy(screen + 8, &c1, 16);
        const SixteenBytes w = DoubleBytes(writes);
        std::memcpy(depth, &w, 16);
    }
}

// The eight walk colours at `from` where `drawn` (lanes: its bits as one word), with their
// depths: a group whose lanes all draw is stored without reading the old pixels.
template <RendererLayout L>
KZV_ALWAYS_INLINE void StoreLanes(uint16_t *screen, uint8_t *depth, const uint16_t *from, EightSignedBytes drawn,
                                  uint64_t lanes, EightBytes depths)
{
    EightWords X;
    std::memcpy(&X, from, 16);
    if (lanes == ~uint64_t{0})
        StoreAll<L>(screen, depth, X, depths);
    else
        BlendEight<L>(screen, depth, X, drawn, depths);
}

// One line's span [left, right) along a TileWalk: the walk's pixel bytes first, then eight
// columns at a time through PutEight (each lane tested against its depth), the last few one by
// one. Out of line: inlined into the line loop, the pixel loop loses registers to it.
template <RendererLayout L, int M, bool ExtBG, bool Wrap>
__attribute__((noinline)) void DrawRuns(const Target &t, const Walk &w, uint32_t left, uint32_t right,
                                        uint32_t P, int32_t b, uint8_t depthBase, bool tileZero,
                                        const uint16_t *sums)
{
    // The line's own buffers, so that positions count from its start.
    Target row = t;
    row.Screen += P;
    row.Depth += P;
    row.Sub += P;
    row.SubDepth += P;
    const uint32_t count = right - left;
    alignas(16) uint8_t pixels[kSpanLimit + 8];
    alignas(16) uint16_t colours[kSpanLimit + 8];
    // The walk looks up the lanes' colours: the fixed sums where groups take them, else the draw
    // palette's.
    TileWalk<Wrap>(w, tileZero).template Fill<ExtBG>(pixels, colours, kFixedSums<L, M> ? sums : row.Draw,
                                                     (count + 7) / 8);
    constexpr uint32_t kWidth = L == Narrow ? 1 : 2; // output pixels per column
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t x = left + i;
        EightBytes p;
        std::memcpy(&p, pixels + i, 8);
        EightBytes c, depths;
        if constexpr (ExtBG) {
            c = p & 0x7F;
            depths = (EightBytes{} + static_cast<uint8_t>(depthBase + 3)) + ((p >> 7) << 3);
        } else {
            c = p;
            depths = EightBytes{} + static_cast<uint8_t>(depthBase + 7);
        }
        const EightSignedBytes drawn = (c != 0) & (TestedDepths<L>(row.Depth + kWidth * x) < depths);
        uint64_t lanes;
        std::memcpy(&lanes, &drawn, 8);
        if (lanes == 0)
            continue;
        if constexpr (M == MathPlain && L != Hires) {
            // The colours as they stand (black inside clip-to-black spans: the draw palette).
            StoreLanes<L>(row.Screen + kWidth * x, row.Depth + kWidth * x, colours + i, drawn, lanes, depths);
            continue;
        }
        if constexpr (kFixedSums<L, M>) {
            if (!AnyMark<L>(row.SubDepth + kWidth * x)) {
                StoreLanes<L>(row.Screen + kWidth * x, row.Depth + kWidth * x, colours + i, drawn, lanes, depths);
                continue;
            }
        }
        EightWords X;
        if constexpr (kFixedSums<L, M>)
            X = GatherIndices<ExtBG>(row.Draw, pixels + i);
        else
            std::memcpy(&X, colours + i, 16);
        if constexpr (kFixedSums<L, M>) {
            // Outside clip-to-black spans the lanes without an addend keep their sums as the
            // walk looked them up; only the others take the sub screen.
            if (!row.Clip) {
                const uint32_t at = kWidth * x;
                const EightWords S = SubColours<L>(row.Sub + at);
                const EightWords with = M == MathAdd ? AddEight(X, S) : HalfEight(X, S);
                EightWords sum;
                std::memcpy(&sum, colours + i, 16);
                const EightWords mixed = Pick(SubMarks<L>(row.SubDepth + at), with, sum);
                std::memcpy(colours + i, &mixed, 16);
                StoreLanes<L>(row.Screen + at, row.Depth + at, colours + i, drawn, lanes, depths);
                continue;
            }
        }
        const int32_t column = b + 2 * static_cast<int32_t>(x);
        // Outside clip-to-black spans the two palette slots are one table (SetPalettes).
        const EightWords own = row.Clip ? GatherIndices<ExtBG>(row.Own, pixels + i) : X;
        if constexpr (M == MathAddHalfSub && L == Hires) {
            // Where no sub-screen pixel is an addend, half-adding is adding the fixed colour
            // (also inside clip-to-black spans), which MathAdd gives for those lanes; such
            // groups are the common case.
            uint64_t marks[2];
            const EightWords has = SubMarks<L>(row.SubDepth + kWidth * x);
            std::memcpy(marks, &has, 16);
            if ((marks[0] | marks[1]) == 0) {
                PutLanes<L, MathAdd>(row, kWidth * x, column, drawn, X, own, depths);
                continue;
            }
        }
        PutLanes<L, M>(row, kWidth * x, column, drawn, X, own, depths);
    }
    for (; i < count; ++i) {
        uint8_t c, depth;
        Decode<ExtBG>(pixels[i], depthBase, c, depth);
        Put<L, M>(row, left + i, c, 0, b, c, depth, depth);
    }
}

template <RendererLayout L, int M, bool ExtBG>
void DrawLine(const Target &t, int32_t line, uint32_t left, uint32_t right, uint8_t depthBase, bool tileZero,
              const uint16_t *sums, bool wrap)
{
    const Walk w = SetUpWalk(line, Ppu.Mode7HFlip ? static_cast<int32_t>(right) - 1
                                                 : static_cast<int32_t>(left));
    const uint32_t P = static_cast<uint32_t>(line) * Gfx.LineStep;
    const int32_t b = static_cast<int32_t>(P % t.Pitch);
    if (w.dX <= -kRunStepLimit || w.dX >= kRunStepLimit || w.dY <= -kRunStepLimit || w.dY >= kRunStepLimit) {
        DrawColumns<L, M, ExtBG>(t, w, left, right, P, b, depthBase, tileZero, wrap);
        return;
    }
    if (left >= right)
        return;
    if (wrap)
        DrawRuns<L, M, ExtBG, true>(t, w, left, right, P, b, depthBase, false, sums);
    else
        DrawRuns<L, M, ExtBG, false>(t, w, left, right, P, b, depthBase, tileZero, sums);
}

template <RendererLayout L, int M, bool ExtBG>
void RenderMode7(uint32_t left, uint32_t right, uint8_t depthBase)
{
    SetPalettes<ExtBG>();
    const int32_t first = static_cast<int32_t>(Gfx.StartLine);
    const int32_t last = static_cast<int32_t>(Gfx.EndLine);
    if (right > kSpanLimit)
        right = kSpanLimit; // bounds the walk's pixel buffer
    const bool wrap = Ppu.Mode7Repeat == 0;
    const bool tileZero = Ppu.Mode7Repeat == 3;
    const Target t = CurrentTarget();
    if (first > last)
        return;
    const uint16_t *sums = kFixedSums<L, M> ? FixedSumsOf(t.Draw, t.Fixed) : nullptr;
    for (int32_t line = first; line <= last; ++line)
        DrawLine<L, M, ExtBG>(t, line, left, right, depthBase, tileZero, sums, wrap);
}

// Samples of one mosaic block row: the walk's position at the first column of each block of
// `width` columns from from to to - 1.
template <bool Wrap>
uint32_t SampleBlocks(Walk w, uint32_t from, uint32_t to, uint32_t width, bool tileZero,
                      uint8_t *samples)
{
    const uint8_t *vram = Memory.Vram;
    const int32_t stepX = w.dX * static_cast<int32_t>(width), stepY = w.dY * static_cast<int32_t>(width);
    uint32_t count = 0;
    for (uint32_t x = from; x < to; x += width) {
        samples[count++] = Sample<Wrap>(vram, w.X, w.Y, tileZero);
        w.X += stepX;
        w.Y += stepY;
    }
    return count;
}

template <RendererLayout L, int M, bool ExtBG>
void RenderMode7Mosaic(uint32_t left, uint32_t right, uint8_t depthBase)
{
    SetPalettes<ExtBG>();
    const int32_t first = static_cast<int32_t>(Gfx.StartLine);
    const int32_t last = static_cast<int32_t>(Gfx.EndLine);
    if (first > last)
        return;
    if (right > 256)
        right = 256; // bounds the block samples below
    const int32_t size = Ppu.Mosaic > 1 ? Ppu.Mosaic : 1;
    const bool vertical = Ppu.BGMosaic[0] != 0;
    const int32_t height = vertical ? size : 1;
    const uint32_t width = static_cast<uint32_t>((ExtBG ? Ppu.BGMosaic[1] : Ppu.BGMosaic[0]) ? size : 1);

    // Phase within the block pattern that began at MosaicStart: a true modulus, also when the
    // pass begins before that line.
    const int32_t skip =
        static_cast<int32_t>(KzvMosaicPhase(first, static_cast<int32_t>(Ppu.MosaicStart), static_cast<uint32_t>(height)));
    const uint32_t from = left - left % width;
    const uint32_t to = (right + width - 1) / width * width;
    const bool wrap = Ppu.Mode7Repeat == 0;
    const bool tileZero = Ppu.Mode7Repeat == 3;
    uint8_t samples[272];
    const Target t = CurrentTarget();

    for (int32_t s = first - skip; s <= last; s += height) {
        const int32_t rows = s + height - 1 > last ? last - s + 1 : height;
        // A block that starts before line 0 takes its walk from line 0's record.
        const int32_t recordLine = s < 0 ? 0 : s;
        const Walk w = SetUpWalk(recordLine, Ppu.Mode7HFlip ? static_cast<int32_t>(to) - 1
                                                            : static_cast<int32_t>(from));
        const uint32_t count = wrap ? SampleBlocks<true>(w, from, to, width, false, samples)
                                    : SampleBlocks<false>(w, from, to, width, tileZero, samples);
        const int32_t j0 = s < first ? first - s : 0;
        for (int32_t j = j0; j < rows; ++j) {
            const uint32_t P = static_cast<uint32_t>(s + j) * Gfx.LineStep;
            const int32_t b = static_cast<int32_t>(P % t.Pitch);
            for (uint32_t k = 0; k < count; ++k) {
                uint8_t c, depth;
                Decode<ExtBG>(samples[k], depthBase, c, depth);
                if (c == 0)
                    continue;
                const uint32_t x0 = from + k * width;
                const uint32_t lo = x0 < left ? left : x0;
                const uint32_t hi = x0 + width > right ? right : x0 + width;
                for (uint32_t x = lo; x < hi; ++x)
                    Put<L, M>(t, x, 1, P, b, c, depth, depth);
            }
        }
    }
}

} // namespace

// Every instance under its own name (Render<Kind><Mode>_<Layout>), then the rows of the tables.
#define KZV_MODE7(Mode, M, Kind, L, Tmpl, ExtBG)                                                    \
    static void Render##Kind##Mode##_##L(uint32_t left, uint32_t right, uint8_t depthBase)         \
    {                                                                                               \
        Tmpl<L, M, ExtBG>(left, right, depthBase);                                                  \
    }
#define KZV_MODE7_ROW(Kind, L, Tmpl, ExtBG)                                                         \
    KZV_FOR_EACH_MATH_MODE(KZV_MODE7, Kind, L, Tmpl, ExtBG)                                         \
    const Mode7Renderer Kind##Table_##L[kMathModeCount] = {                                         \
        KZV_FOR_EACH_MATH_MODE(KZV_ROW_ENTRY, Kind, L, Tmpl, ExtBG)};

KZV_MODE7_ROW(Mode7BG1, Hires, RenderMode7, false)
KZV_MODE7_ROW(Mode7BG1, Narrow, RenderMode7, false)
KZV_MODE7_ROW(Mode7BG1, Wide, RenderMode7, false)
KZV_MODE7_ROW(Mode7ExtBG, Hires, RenderMode7, true)
KZV_MODE7_ROW(Mode7ExtBG, Narrow, RenderMode7, true)
KZV_MODE7_ROW(Mode7ExtBG, Wide, RenderMode7, true)

KZV_MODE7_ROW(Mode7BG1Mosaic, Hires, RenderMode7Mosaic, false)
KZV_MODE7_ROW(Mode7BG1Mosaic, Narrow, RenderMode7Mosaic, false)
KZV_MODE7_ROW(Mode7BG1Mosaic, Wide, RenderMode7Mosaic, false)
KZV_MODE7_ROW(Mode7ExtBGMosaic, Hires, RenderMode7Mosaic, true)
KZV_MODE7_ROW(Mode7ExtBGMosaic, Narrow, RenderMode7Mosaic, true)
KZV_MODE7_ROW(Mode7ExtBGMosaic, Wide, RenderMode7Mosaic, true)
