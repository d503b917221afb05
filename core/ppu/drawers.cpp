#include "core/ppu/drawers.h"

#include <bit>
#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/sprites.h"
#include "core/ppu/tile_cache.h"
#include "core/render/renderers.h"

namespace {

constexpr uint32_t kTileNumberMask = 0x3FF;
constexpr uint32_t kPriorityBit = 0x2000;
constexpr uint32_t kHFlipBit = 0x4000;
constexpr uint32_t kVFlipBit = 0x8000;
constexpr uint32_t kQuarterBytes = 2048; // one 32 x 32 tile-map quarter
constexpr int kSpriteLayer = 4;
constexpr uint32_t kMaxRunTiles = 33; // whole tiles handed over in one run: a 256-pixel span's
constexpr uint32_t kLastRowStart = 0x10000 - 64; // a map row of 32 entries from here ends in video RAM
constexpr uint32_t kSpriteRowList = 64;          // sprite rows handed to the renderer at once
constexpr uint32_t kMaxStretches = 34;           // tile columns a 256-pixel line reaches, any fine scroll

uint32_t PixWidth()
{
    return PpuInternals.WideFrame ? 2 : 1;
}

uint32_t FieldBit()
{
    return Memory.IoRegisters && (Memory.IoRegisters[0x213F] & 0x80) ? 1 : 0;
}

uint32_t VramWord(uint32_t address)
{
    return Memory.Vram[address & 0xFFFF] | (Memory.Vram[(address + 1) & 0xFFFF] << 8);
}

// A layer's tile map: four 32 x 32 quarters and the row and column rules of its tile size.
struct TileMap {
    uint32_t Quarter[4];
    uint32_t TileWidth;
    uint32_t TileHeight;
    uint32_t OffsetMask;
    uint32_t OffsetShift;

    TileMap(const KzvBgRegisters &bg, uint32_t tileWidth, uint32_t tileHeight)
    {
        Quarter[0] = (bg.SCBase * 2u) & 0xFFFF;
        Quarter[1] = bg.SCSize & 1 ? (Quarter[0] + kQuarterBytes) & 0xFFFF : Quarter[0];
        Quarter[2] = bg.SCSize & 2 ? (Quarter[1] + kQuarterBytes) & 0xFFFF : Quarter[0];
        Quarter[3] = bg.SCSize & 1 ? (Quarter[2] + kQuarterBytes) & 0xFFFF : Quarter[2];
        TileWidth = tileWidth;
        TileHeight = tileHeight;
        OffsetMask = tileWidth == 16 ? 1023 : 511;
        OffsetShift = tileHeight == 16 ? 4 : 3;
    }

    // Index of the left quarter of the pair that holds tile-map row r (8 bits).
    static uint32_t Pair(uint32_t r) { return r & 0x20 ? 2 : 0; }

    // Byte address of the first entry of row r in its left quarter.
    uint32_t RowStart(uint32_t r) const { return (Quarter[Pair(r)] + (r & 31) * 64) & 0xFFFF; }

    // Byte address of the entry of row r for the layer's 8-pixel column c.
    uint32_t EntryAddress(uint32_t r, uint32_t c) const
    {
        r &= 0xFF;
        uint32_t entry;
        uint32_t quarter = Pair(r);
        if (TileWidth == 16) {
            c &= 127;
            if (c > 63)
                ++quarter;
            entry = (c >> 1) & 31;
        } else {
            c &= 63;
            if (c > 31)
                ++quarter;
            entry = c & 31;
        }
        return (Quarter[quarter] + (r & 31) * 64 + entry * 2) & 0xFFFF;
    }

    // Tile word to draw for line position t (row within the map) and column c, with the tile
    // number moved to the right quarter of a 16-pixel tile.
    uint32_t TileWord(uint32_t t, uint32_t c) const
    {
        uint32_t word = VramWord(EntryAddress(t >> OffsetShift, c));
        uint32_t tile = word & kTileNumberMask;
        if (TileHeight == 16 && (((t & 8) != 0) != ((word & kVFlipBit) != 0)))
            tile += 16;
        if (TileWidth == 16 && (((c & 1) != 0) != ((word & kHFlipBit) != 0)))
            tile += 1;
        return (word & ~kTileNumberMask) | (tile & kTileNumberMask);
    }
};

uint32_t MinU(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// One map row (line position t) as the lines of a band read it: TileWord's words, which for 8 x 8
// tiles are the row's entries in its two quarters, found once for the row.
class MapRow {
public:
    MapRow(const TileMap &map, uint32_t t) : Map(map), T(t), Straight(map.TileWidth == 8 && map.TileHeight == 8)
    {
        const uint32_t row = (t >> 3) & 0xFF;
        Start[0] = map.Quarter[TileMap::Pair(row)] + (row & 31) * 64;
        Start[1] = map.Quarter[TileMap::Pair(row) + 1] + (row & 31) * 64;
    }

    uint32_t Word(uint32_t c) const
    {
        return Straight ? VramWord((Start[(c >> 5) & 1] + (c & 31) * 2) & 0xFFFF) : Map.TileWord(T, c);
    }

    // The words of columns c .. c + n - 1.
    void Words(uint32_t c, uint32_t n, uint16_t *words) const
    {
        if (!Straight || Start[0] > kLastRowStart || Start[1] > kLastRowStart) {
            for (uint32_t k = 0; k < n; ++k)
                words[k] = static_cast<uint16_t>(Word(c + k));
            return;
        }
        // Each quarter's row lies inside video RAM: the entries up to the quarter's edge read
        // straight, segment by segment.
        while (n > 0) {
            const uint8_t *entry = Memory.Vram + Start[(c >> 5) & 1] + (c & 31) * 2;
            const uint32_t m = MinU(32 - (c & 31), n);
            if constexpr (std::endian::native == std::endian::little) {
                // The entries are stored low byte first, as the host's words.
                std::memcpy(words, entry, 2 * m);
            } else {
                for (uint32_t k = 0; k < m; ++k)
                    words[k] = static_cast<uint16_t>(entry[2 * k] | entry[2 * k + 1] << 8);
            }
            words += m;
            c += m;
            n -= m;
        }
    }

private:
    const TileMap &Map;
    uint32_t T;
    bool Straight;
    uint32_t Start[2];
};

// The renderers of one window span: plain or colour math, by the span's draw mode.
struct SpanRenderers {
    PartialTileRenderer Partial;
    MosaicBlockRenderer Mosaic;
    TileRunRenderer Run;
    TileRefRunRenderer RefRun;

    explicit SpanRenderers(uint8_t mode)
    {
        Gfx.ClipToBlack = (mode & 1) ? 0 : 1;
        const bool math = BgRenderState.EnableMath && (mode & 2);
        Partial = math ? ActiveRenderers.PartialTileMath : ActiveRenderers.PartialTilePlain;
        Mosaic = math ? ActiveRenderers.MosaicBlockMath : ActiveRenderers.MosaicBlockPlain;
        Run = math ? ActiveRenderers.TileRunMath : ActiveRenderers.TileRunPlain;
        RefRun = math ? ActiveRenderers.TileRefRunMath : ActiveRenderers.TileRefRunPlain;
    }
};

// The tiles of one map row looked up once for the lines of a band, by map column (the columns of
// 8 pixels, 64 or 128 to a row), each as a line first needs it.
class BandTiles {
public:
    void Reset() { Done[0] = Done[1] = 0; }

    // Columns k .. k + count - 1 (within the row, 1 to 64 of them) of the band's row.
    const KzvTileRef *Get(const MapRow &row, uint32_t k, uint32_t count)
    {
        // Most lines after a band's first find all their columns looked up.
        const uint32_t w = k >> 6;
        const uint64_t want = Columns(k & 63, count);
        if (((k + count - 1) >> 6) != w || (Done[w] & want) != want)
            LookUp(row, k, count);
        return Tiles + k;
    }

private:
    // Bits first .. first + count - 1 of a word of Done (count 1 .. 64 - first).
    static uint64_t Columns(uint32_t first, uint32_t count) { return (~uint64_t{0} >> (64 - count)) << first; }

    __attribute__((noinline)) void LookUp(const MapRow &row, uint32_t k, uint32_t count)
    {
        for (uint32_t j = k; j < k + count;) {
            // The columns of one word of Done not looked up yet, a stretch of them (up to the
            // word's 64) at a time.
            const uint32_t span = MinU(k + count - j, 64 - (j & 63));
            const uint64_t want = Columns(j & 63, span);
            uint64_t undone = want & ~Done[j >> 6];
            Done[j >> 6] |= want;
            while (undone != 0) {
                const uint32_t from = static_cast<uint32_t>(std::countr_zero(undone));
                const uint32_t m = static_cast<uint32_t>(std::countr_one(undone >> from));
                const uint32_t c = (j & ~63u) + from;
                uint16_t words[64];
                row.Words(c, m, words);
                KzvLookUpTiles(words, m, Tiles + c);
                undone &= ~Columns(from, m);
            }
            j += span;
        }
    }

    KzvTileRef Tiles[128];
    uint64_t Done[2] = {0, 0};
};

void SetTileDepth(uint32_t word, uint8_t hi, uint8_t lo)
{
    const uint8_t d = (word & kPriorityBit) ? hi : lo;
    Gfx.DepthTest = d;
    Gfx.DepthWrite = d;
}

void PrepareBgLayer(uint32_t n)
{
    BgRenderState.TileBaseAddress = (Ppu.BG[n].NameBase * 2u) & 0xFFFF;
}

uint32_t HiresInterlace()
{
    return PpuInternals.BgInterlace && PpuInternals.WideFrame ? 1 : 0;
}

// The offset-per-tile table (BG3's map) and the entries it holds for one line.
struct OffsetTable {
    TileMap Map;
    uint32_t Row;      // row of horizontal entries
    uint32_t Distance; // bytes from a horizontal entry to its vertical entry
    uint32_t Enable;   // entry bit that makes an entry apply to the layer
    uint32_t K;

    OffsetTable(uint32_t n, uint32_t k, uint32_t vOff)
        : Map(Ppu.BG[2], BgRenderState.OffsetTileWidth, BgRenderState.OffsetTileHeight), Enable(0x2000u << n), K(k)
    {
        Row = ((vOff - 1) >> Map.OffsetShift) & 0xFF;
        const uint32_t row2 = ((k + vOff - 1) >> Map.OffsetShift) & 0xFF;
        Distance = (Map.RowStart(row2) - Map.RowStart(Row)) & 0xFFFF;
    }

    // Scroll of the tile at BG3 column c: V and H for the layer, from the line's values when the
    // entries do not apply.
    void Lookup(uint32_t c, uint32_t lineV, uint32_t lineH, uint32_t &v, uint32_t &h) const
    {
        uint32_t hCell, vCell;
        Cells(c, hCell, vCell);
        Apply(hCell, vCell, lineV, lineH, v, h);
    }

    // The horizontal and vertical entries of BG3 column c (0 where there is none).
    void Cells(uint32_t c, uint32_t &hCell, uint32_t &vCell) const
    {
        const uint32_t address = Map.EntryAddress(Row, c);
        hCell = VramWord(address);
        if (K) {
            vCell = VramWord(address + Distance);
        } else if (hCell & 0x8000) {
            vCell = hCell;
            hCell = 0;
        } else {
            vCell = 0;
        }
    }

    void Apply(uint32_t hCell, uint32_t vCell, uint32_t lineV, uint32_t lineH, uint32_t &v, uint32_t &h) const
    {
        v = (vCell & Enable) ? vCell + 1 : lineV;
        h = (hCell & Enable) ? ((hCell & ~7u) | (lineH & 7)) : lineH;
    }
};

// An offset table's entries by BG3 column, each read on first use, for the lines that read one
// row of entries (one BG3 vertical scroll) while video RAM stays as it is.
class OffsetCells {
public:
    void Reset() { Done[0] = Done[1] = 0; }

    void Get(const OffsetTable &table, uint32_t c, uint32_t &hCell, uint32_t &vCell)
    {
        const uint64_t bit = uint64_t{1} << (c & 63);
        if (!(Done[c >> 6] & bit)) {
            table.Cells(c, H[c], V[c]);
            Done[c >> 6] |= bit;
        }
        hCell = H[c];
        vCell = V[c];
    }

private:
    uint64_t Done[2] = {0, 0};
    uint32_t H[128], V[128];
};

// The walk both mosaic drawers share: for each clip span, each block row of the mosaic that
// reaches the pass, with the row's first line y, the pass line it is drawn from (the first line
// of the pass inside the block) and the number of pass lines the block covers.
template <typename RowFn> void ForEachMosaicRow(uint32_t n, RowFn row)
{
    const int32_t m = Ppu.Mosaic ? Ppu.Mosaic : 1;
    const int32_t start = static_cast<int32_t>(Gfx.StartLine);
    const int32_t end = static_cast<int32_t>(Gfx.EndLine);
    const ClipSpanList &spans = Gfx.PassClipSpans[n];
    for (int s = 0; s < spans.Count; ++s) {
        const SpanRenderers r(spans.DrawMode[s]);
        int32_t yoff = static_cast<int32_t>(KzvMosaicPhase(start, Ppu.MosaicStart, m));
        for (int32_t y = start - yoff; y <= end; y += m, yoff = 0) {
            const int32_t drawn = y + yoff;
            const int32_t lines = end < y + m ? end - drawn + 1 : m - yoff;
            row(r, spans.Left[s], spans.Right[s], m, y, drawn, lines);
        }
    }
}

} // namespace

uint32_t KzvMosaicPhase(int32_t start, int32_t mosaicStart, uint32_t size)
{
    if (size == 0)
        return 0;
    const int64_t m = size;
    int64_t r = (static_cast<int64_t>(start) - mosaicStart) % m;
    if (r < 0)
        r += m;
    return static_cast<uint32_t>(r);
}

namespace {

// The look-ups of the last two map rows (t >> 3) that pieces in their line's own vertical scroll
// read, kept for the pass's later lines; the row taken longest ago gives way.
class RowTileCache {
public:
    BandTiles &Of(uint32_t row)
    {
        if (Row[Last] == row)
            return Tiles[Last];
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (Row[i] == row) {
                Last = i;
                return Tiles[i];
            }
        }
        Last = Next;
        Next = (Next + 1) % kSlots;
        Row[Last] = row;
        Tiles[Last].Reset();
        return Tiles[Last];
    }

    void Reset()
    {
        Row[0] = Row[1] = ~0u;
        Last = Next = 0;
    }

private:
    static constexpr uint32_t kSlots = 2;
    BandTiles Tiles[kSlots];
    uint32_t Row[kSlots] = {~0u, ~0u};
    uint32_t Last = 0, Next = 0;
};

// The look-ups of single map entries (row t >> 3, 8-pixel column c) that pieces of few tiles
// read: a column scrolled by its own table entries reads the same entry on every line of its
// tile row, whatever the line's own scroll.
class EntryTileCache {
public:
    void Reset() { std::memset(Key, 0xFF, sizeof Key); }

    const KzvTileRef &Get(const TileMap &map, uint32_t t, uint32_t c)
    {
        const uint32_t key = ((t >> 3) & 0x1FF) << 7 | (c & 127);
        const uint32_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        if (Key[slot] != key) {
            Key[slot] = key;
            const uint16_t word = static_cast<uint16_t>(MapRow(map, t).Word(c));
            KzvLookUpTiles(&word, 1, &Tiles[slot]);
        }
        return Tiles[slot];
    }

private:
    static constexpr uint32_t kSlotBits = 8;
    uint32_t Key[1u << kSlotBits];
    KzvTileRef Tiles[1u << kSlotBits];
};

// Screen columns [From, To) of a line that scroll by one pair.
struct LinePiece {
    uint32_t From, To;
    BgScrollPair Pair;
};

// A plain layer's pass: the layer's map and the pass's fields read once for all its lines.
class PlainLayer {
public:
    PlainLayer(uint32_t n, uint8_t hi, uint8_t lo)
        : Map(Ppu.BG[n], BgRenderState.TileWidth, BgRenderState.TileHeight), N(n), Hi(hi), Lo(lo),
          Interlace(HiresInterlace()), Field(FieldBit()), Pw(PixWidth()), LineStep(Gfx.LineStep)
    {
    }

    // Line position of line y under vertical scroll v, and the tile row it reads.
    uint32_t Position(uint32_t y, uint32_t v) const { return (Interlace ? 2 * y + Field : y) + v + Interlace; }
    uint32_t TileRow(uint32_t t) const { return (t & 7) >> Interlace; }

    // Lines y .. y + lines - 1 of one scroll pair, within one tile row; with `band`, the whole
    // tiles come from the band's look-ups.
    __attribute__((always_inline)) void DrawLines(const SpanRenderers &r, uint32_t left, uint32_t right, uint32_t y,
                                                  uint32_t lines, BandTiles *band) const
    {
        DrawScrolled(r, left, right, y, lines, BgLineScroll[y].BG[N], band);
    }

    // Lines y .. y + lines - 1 of pieces side by side, each under its own scroll pair but all on
    // the lines' 8-pixel grid (the pairs share the fine horizontal scroll). A piece of many tiles
    // goes as the runs of a plain layer, cut where its tile rows end; pieces of few tiles side by
    // side (columns each with its own scroll) go as one run, cut where any of their tile rows
    // ends.
    void DrawPieces(const SpanRenderers &r, const LinePiece *pieces, uint32_t count, uint32_t y, uint32_t lines,
                    uint32_t lineV, RowTileCache &cache, EntryTileCache &entries) const
    {
        for (uint32_t i = 0; i < count;) {
            uint32_t few = 0;
            while (i + few < count && pieces[i + few].To - pieces[i + few].From <= 8 * kFewTiles)
                ++few;
            if (few >= 2) {
                DrawFewTilePieces(r, pieces + i, few, y, lines, entries);
                i += few;
                continue;
            }
            const LinePiece &piece = pieces[i++];
            uint32_t m;
            for (uint32_t g = y; g < y + lines; g += m) {
                const uint32_t t = Position(g, piece.Pair.V);
                m = MinU(Gfx.TileLines - TileRow(t), y + lines - g);
                DrawScrolled(r, piece.From, piece.To, g, m, piece.Pair,
                             piece.Pair.V == lineV ? &cache.Of((t >> 3) & 0x1FF) : nullptr);
            }
        }
    }

    uint32_t OffsetMask() const { return Map.OffsetMask; }

private:
    static constexpr uint32_t kFewTiles = 2;

    void DrawFewTilePieces(const SpanRenderers &r, const LinePiece *pieces, uint32_t count, uint32_t y,
                           uint32_t lines, EntryTileCache &entries) const
    {
        uint32_t m;
        for (uint32_t g = y; g < y + lines; g += m) {
            m = y + lines - g;
            for (uint32_t i = 0; i < count; ++i)
                m = MinU(m, Gfx.TileLines - TileRow(Position(g, pieces[i].Pair.V)));
            DrawPieceLines(r, pieces, count, g, m, entries);
        }
    }

    // Lines within one tile row of every piece: a partial tile at each end and one run of the
    // whole tiles between, each tile's first row folded into its reference.
    void DrawPieceLines(const SpanRenderers &r, const LinePiece *pieces, uint32_t count, uint32_t y,
                        uint32_t lines, EntryTileCache &entries) const
    {
        KzvTileRef refs[kMaxRunTiles];
        uint8_t rows[kMaxRunTiles];
        uint32_t whole = 0;
        uint32_t offset = y * LineStep + pieces[0].From * Pw; // where the next whole tile goes
        uint32_t runOffset = offset;
        uint32_t lastT = 0;
        const int32_t n = static_cast<int32_t>(lines);
        const auto flush = [&] {
            if (whole == 0)
                return;
            // Read from row 0 (from row 7 up under vertical flip), a tile's entry moved by its
            // row gives the rows from this one on. The tile caches keep a spare entry before
            // their first, where a flipped tile's moved entry may start.
            for (uint32_t j = 0; j < whole; ++j)
                if (refs[j].Entry)
                    refs[j].Entry += (refs[j].Word & kVFlipBit) ? -8 * rows[j] : 8 * rows[j];
            // The interlace renderers would add the field's row to the folded one.
            BgRenderState.InterlaceLine = 0;
            r.RefRun(refs, whole, runOffset, 0, n, Hi, Lo);
            BgRenderState.InterlaceLine = (lastT & 1) ? 8 : 0;
            whole = 0;
        };
        for (uint32_t i = 0; i < count; ++i) {
            const LinePiece &piece = pieces[i];
            const uint32_t t = Position(y, piece.Pair.V);
            lastT = t;
            const uint32_t x = (piece.Pair.H + piece.From) & Map.OffsetMask;
            uint32_t c = x >> 3;
            const uint32_t a = x & 7;
            uint32_t width = piece.To - piece.From;
            if (a > 0) {
                // Only the first piece starts inside a tile.
                const uint32_t w = MinU(width, 8 - a);
                DrawPartial(r, MapRow(Map, t).Word(c), t, offset - a * Pw, a, w, n);
                offset += (8 - a) * Pw;
                width -= w;
                ++c;
                runOffset = offset;
            }
            for (; width >= 8; width -= 8, ++c, offset += 8 * Pw) {
                if (whole == kMaxRunTiles) {
                    flush();
                    runOffset = offset;
                }
                refs[whole] = entries.Get(Map, t, c);
                rows[whole++] = static_cast<uint8_t>(t & 7);
            }
            if (width > 0) {
                // Only the last piece ends inside a tile.
                flush();
                DrawPartial(r, MapRow(Map, t).Word(c), t, offset, 0, width, n);
            }
        }
        flush();
    }

    void DrawPartial(const SpanRenderers &r, uint32_t word, uint32_t t, uint32_t offset, uint32_t first,
                     uint32_t count, int32_t lines) const
    {
        BgRenderState.InterlaceLine = (t & 1) ? 8 : 0;
        SetTileDepth(word, Hi, Lo);
        r.Partial(word, offset, first, count, TileRow(t) * 8, lines);
    }

    __attribute__((always_inline)) void DrawScrolled(const SpanRenderers &r, uint32_t left, uint32_t right,
                                                     uint32_t y, uint32_t lines, BgScrollPair pair,
                                                     BandTiles *band) const
    {
        const uint32_t t = Position(y, pair.V);
        BgRenderState.InterlaceLine = (t & 1) ? 8 : 0;

        const uint32_t x = (pair.H + left) & Map.OffsetMask;
        uint32_t c = x >> 3;
        const uint32_t a = x & 7;
        uint32_t offset = y * LineStep + left * Pw;
        uint32_t width = right - left;
        const uint32_t rowOffset = TileRow(t) * 8;
        const int32_t n = static_cast<int32_t>(lines);
        const MapRow row(Map, t);
        if (a > 0 && width > 0) {
            const uint32_t count = MinU(width, 8 - a);
            const uint32_t word = row.Word(c);
            SetTileDepth(word, Hi, Lo);
            r.Partial(word, offset - a * Pw, a, count, rowOffset, n);
            offset = offset - a * Pw + 8 * Pw;
            width -= count;
            ++c;
        }
        if (band) {
            // The whole tiles, cut where the map row wraps.
            const uint32_t mask = Map.OffsetMask >> 3;
            while (width >= 8) {
                const uint32_t k = c & mask;
                const uint32_t count = MinU(width / 8, mask + 1 - k);
                r.RefRun(band->Get(row, k, count), count, offset, rowOffset, n, Hi, Lo);
                offset += count * 8 * Pw;
                width -= count * 8;
                c += count;
            }
        }
        // The whole tiles between the edges go to the renderer in runs.
        while (width >= 8) {
            uint16_t words[kMaxRunTiles];
            const uint32_t count = MinU(width / 8, kMaxRunTiles);
            row.Words(c, count, words);
            r.Run(words, count, offset, rowOffset, n, Hi, Lo);
            offset += count * 8 * Pw;
            width -= count * 8;
            c += count;
        }
        if (width > 0) {
            const uint32_t word = row.Word(c);
            SetTileDepth(word, Hi, Lo);
            r.Partial(word, offset, 0, width, rowOffset, n);
        }
    }

    const TileMap Map;
    const uint32_t N;
    const uint8_t Hi, Lo;
    const uint32_t Interlace, Field, Pw, LineStep;
};

} // namespace

void RenderBgPlain(uint32_t n, uint8_t hi, uint8_t lo)
{
    PrepareBgLayer(n);
    const PlainLayer layer(n, hi, lo);
    const ClipSpanList &spans = Gfx.PassClipSpans[n];
    for (int s = 0; s < spans.Count; ++s) {
        const SpanRenderers r(spans.DrawMode[s]);
        const uint32_t left = spans.Left[s];
        const uint32_t right = spans.Right[s];
        uint32_t lines;
        for (uint32_t y = Gfx.StartLine; y <= Gfx.EndLine; y += lines) {
            // A band: the lines of one vertical scroll within one tile row, which read one map
            // row; the first of its runs of lines with one horizontal scroll.
            const BgScrollPair pair = BgLineScroll[y].BG[n];
            const uint32_t virtAlign = layer.TileRow(layer.Position(y, pair.V));
            lines = 1;
            while (lines < Gfx.TileLines - virtAlign && y + lines < kLatchedLineCount &&
                   BgLineScroll[y + lines].BG[n].V == pair.V)
                ++lines;
            lines = MinU(lines, Gfx.EndLine - y + 1);
            uint32_t run = 1;
            while (run < lines && BgLineScroll[y + run].BG[n].H == pair.H)
                ++run;
            if (run == lines) {
                layer.DrawLines(r, left, right, y, lines, nullptr);
                continue;
            }
            // Lines that differ only in their horizontal scroll share the row's look-ups.
            BandTiles band;
            for (uint32_t g = y; g < y + lines; g += run) {
                const uint32_t h = BgLineScroll[g].BG[n].H;
                run = 1;
                while (g + run < y + lines && BgLineScroll[g + run].BG[n].H == h)
                    ++run;
                layer.DrawLines(r, left, right, g, run, &band);
            }
        }
    }
}

namespace {
RowTileCache &KeptMosaicRows(uint32_t n);
} // namespace

void RenderBgMosaic(uint32_t n, uint8_t hi, uint8_t lo)
{
    PrepareBgLayer(n);
    const TileMap map(Ppu.BG[n], BgRenderState.TileWidth, BgRenderState.TileHeight);
    const uint32_t hiresInterlace = HiresInterlace();
    const uint32_t pw = PixWidth();
    RowTileCache &tiles = KeptMosaicRows(n);
    ForEachMosaicRow(n, [&](const SpanRenderers &r, int32_t left, int32_t right, int32_t m, int32_t y,
                            int32_t drawn, int32_t lines) {
        const BgScrollPair pair = BgLineScroll[drawn].BG[n];
        const uint32_t y2 = hiresInterlace ? 2u * static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
        const uint32_t t = y2 + pair.V + hiresInterlace;
        BgRenderState.InterlaceLine = (t & 1) ? 8 : 0;
        const MapRow row(map, t);
        const uint32_t size = static_cast<uint32_t>(m);
        const MosaicRunRenderer run = KzvMosaicRunOf(r.Mosaic);
        if (!run) {
            // A block renderer without rows: block by block.
            uint32_t offset = static_cast<uint32_t>(drawn) * Gfx.LineStep + static_cast<uint32_t>(left) * pw;
            const uint32_t p = (pair.H + left - left % m) & map.OffsetMask;
            uint32_t c = p >> 3, pixel = p & 7;
            for (int32_t x = left; x < right;) {
                const int32_t w = right - x < m - x % m ? right - x : m - x % m;
                const uint32_t word = row.Word(c);
                SetTileDepth(word, hi, lo);
                r.Mosaic(word, offset, ((t & 7) >> hiresInterlace) * 8, pixel, w, lines);
                pixel += size;
                c += pixel >> 3;
                pixel &= 7;
                x += w;
                offset += static_cast<uint32_t>(w) * pw;
            }
            return;
        }
        // The blocks' pixels from the first block's on, size apart: the row goes to the renderer
        // in pieces cut where the map row wraps, their tiles looked up once for all the block
        // rows of the frame's passes that read the map row (see KeptMosaicRows).
        BandTiles &band = tiles.Of(t >> 3);
        const uint32_t mask = map.OffsetMask >> 3;
        const uint32_t p = (pair.H + left - left % m) & map.OffsetMask;
        uint32_t c = p >> 3;
        uint32_t pixel = p & 7;
        uint32_t x = static_cast<uint32_t>(left);
        uint32_t first = MinU(static_cast<uint32_t>(right - left), size - static_cast<uint32_t>(left % m));
        uint32_t offset = static_cast<uint32_t>(drawn) * Gfx.LineStep + x * pw;
        while (x < static_cast<uint32_t>(right)) {
            const uint32_t rest = static_cast<uint32_t>(right) - x;
            const uint32_t blocks =
                MinU(1 + (rest - first + size - 1) / size, (8 * (mask + 1 - c) - 1 - pixel) / size + 1);
            const uint32_t width = MinU(rest, first + (blocks - 1) * size);
            const uint32_t count = ((pixel + (blocks - 1) * size) >> 3) + 1;
            run({band.Get(row, c, count), pixel, size, first, width, offset, t & 7, lines, hi, lo});
            const uint32_t next = pixel + blocks * size;
            c = (c + (next >> 3)) & mask;
            pixel = next & 7;
            x += width;
            offset += width * pw;
            first = MinU(size, static_cast<uint32_t>(right) - x);
        }
    });
}

namespace {

bool SamePair(BgScrollPair a, BgScrollPair b)
{
    return a.V == b.V && a.H == b.H;
}

} // namespace

namespace {

// A line's tile columns scroll by the table's entries; which entry a column reads depends on
// BG3's scroll and on whether the layer's fine scroll reaches BG3's (`carry`), not on the rest
// of the layer's scroll. So the columns, from the line's leftmost one (k = 0, which scrolls with
// the line) to the last one a 256-pixel line reaches, are read once into stretches of alike
// columns per BG3 scroll and carry, and lines that differ only in their own scroll walk those.
class OffsetStretches {
public:
    static constexpr uint32_t kLineScroll = ~0u; // the line's own V or H
    static constexpr uint32_t kColumns = kMaxStretches;

    bool Holds(BgScrollPair bg3) const { return Count && SamePair(Bg3, bg3); }

    void Build(const OffsetTable &table, OffsetCells &cells, BgScrollPair bg3, uint32_t carry)
    {
        Bg3 = bg3;
        Count = 0;
        for (LineCuts &cuts : CutsByFine)
            cuts.Count = 0;
        for (uint32_t k = 0; k < kColumns; ++k) {
            uint32_t v = kLineScroll, h = kLineScroll;
            if (k > 0)
                Entry(table, cells, (bg3.H >> 3) + k - carry, v, h);
            if (Count == 0 || V[Count - 1] != v || H[Count - 1] != h) {
                From[Count] = k;
                V[Count] = v;
                H[Count] = h;
                ++Count;
            }
        }
        From[Count] = kColumns;
    }

    // The V and H that BG3 column c gives the layer (kLineScroll where its entry does not apply).
    static void Entry(const OffsetTable &table, OffsetCells &cells, uint32_t c, uint32_t &v, uint32_t &h)
    {
        uint32_t hCell, vCell;
        cells.Get(table, c & (table.Map.OffsetMask >> 3), hCell, vCell);
        v = (vCell & table.Enable) ? (vCell + 1) & 0xFFFFu : kLineScroll;
        h = (hCell & table.Enable) ? hCell & ~7u : kLineScroll;
    }

    // A span's pieces for one fine scroll, their V and H as the stretches give them
    // (kLineScroll for the line's own): lines of one fine scroll cut the span alike.
    struct LineCuts {
        uint32_t Left = 0, Right = 0, Count = 0;
        uint32_t From[kColumns], To[kColumns], V[kColumns], H[kColumns];
    };

    // The cuts of span [left, right) at fine scroll `fine`, walked from the stretches on the
    // first line that needs them.
    const LineCuts &Cuts(const OffsetTable &table, OffsetCells &cells, uint32_t left, uint32_t right, uint32_t fine)
    {
        LineCuts &cuts = CutsByFine[fine];
        if (cuts.Count && cuts.Left == left && cuts.Right == right)
            return cuts;
        cuts.Left = left;
        cuts.Right = right;
        cuts.Count = 0;
        // Column k0 holds the span's left edge; a span that starts inside a column reads the
        // entry at its edge.
        const uint32_t k0 = (left + fine) >> 3;
        const uint32_t kEnd = (right - 1 + fine) >> 3;
        uint32_t v = kLineScroll, h = kLineScroll;
        uint32_t i = 0;
        while (From[i + 1] <= k0)
            ++i;
        if (k0 > 0) {
            if (8 * k0 - fine == left) {
                v = V[i];
                h = H[i];
            } else {
                Entry(table, cells, (Bg3.H + left - 1) >> 3, v, h);
            }
        }
        const auto cut = [&](uint32_t to) {
            cuts.From[cuts.Count] = cuts.Count ? cuts.To[cuts.Count - 1] : left;
            cuts.To[cuts.Count] = to;
            cuts.V[cuts.Count] = v;
            cuts.H[cuts.Count] = h;
            ++cuts.Count;
        };
        for (uint32_t c = k0 + 1; c <= kEnd; c = From[++i]) {
            while (From[i + 1] <= c)
                ++i;
            if (V[i] != v || H[i] != h) {
                cut(8 * c - fine);
                v = V[i];
                h = H[i];
            }
        }
        cut(right);
        return cuts;
    }

    uint32_t Count = 0;
    uint32_t From[kColumns + 1]; // first column of each stretch
    uint32_t V[kColumns], H[kColumns];

private:
    BgScrollPair Bg3{};
    LineCuts CutsByFine[8];
};

// What a layer's offset-per-tile look-ups rest on besides the scrolls: video RAM, the layer's map,
// tiles and palettes, and the table's map. None outlives its frame, so that video RAM written
// straight between frames (a state load, a front end) is read afresh.
struct OffsetLayerKey {
    uint32_t VramChanges, Frame, K;
    uint32_t MapBase, MapSize, TableBase, TableSize, TileWidth, TileHeight, TableTileWidth, TableTileHeight;
    TileConverter Converter, FlipConverter;
    const uint8_t *TileCache, *FlipTileCache;
    uint32_t TileIndexShift, TileBaseAddress, NameSelectOffset, StartPalette, PaletteShift, PaletteMask;
    uint8_t DirectColour;

    OffsetLayerKey() = default;
    OffsetLayerKey(uint32_t n, uint32_t k)
        : VramChanges(VramChangeCount), Frame(PpuInternals.FrameCounter), K(k), MapBase(Ppu.BG[n].SCBase), MapSize(Ppu.BG[n].SCSize),
          TableBase(Ppu.BG[2].SCBase), TableSize(Ppu.BG[2].SCSize), TileWidth(BgRenderState.TileWidth),
          TileHeight(BgRenderState.TileHeight), TableTileWidth(BgRenderState.OffsetTileWidth),
          TableTileHeight(BgRenderState.OffsetTileHeight), Converter(BgRenderState.Converter),
          FlipConverter(BgRenderState.FlipConverter), TileCache(BgRenderState.TileCache),
          FlipTileCache(BgRenderState.FlipTileCache), TileIndexShift(BgRenderState.TileIndexShift),
          TileBaseAddress(BgRenderState.TileBaseAddress), NameSelectOffset(BgRenderState.NameSelectOffset),
          StartPalette(BgRenderState.StartPalette), PaletteShift(BgRenderState.PaletteShift),
          PaletteMask(BgRenderState.PaletteMask), DirectColour(BgRenderState.DirectColour)
    {
    }

    bool operator==(const OffsetLayerKey &) const = default;
};

// A layer's table cells, stretches and map-row look-ups, kept from pass to pass of a frame while
// what they rest on stays as it is (HDMA ends a pass at each register it changes). The
// references hold palette pointers, not colours, so a palette change between passes shows.
struct OffsetLookUps {
    OffsetLayerKey Key{};
    OffsetCells Cells;
    OffsetStretches StretchesByCarry[2];
    RowTileCache Rows;
    EntryTileCache Entries;
    uint32_t CellsV = ~0u; // the BG3 vertical scroll the cells are of

    void Keep(const OffsetLayerKey &key)
    {
        if (key == Key && CellsV != ~0u)
            return;
        Key = key;
        ForgetCells(~0u);
        Rows.Reset();
        Entries.Reset();
    }

    void ForgetCells(uint32_t v)
    {
        Cells.Reset();
        StretchesByCarry[0].Count = StretchesByCarry[1].Count = 0;
        CellsV = v;
    }
};

OffsetLookUps OffsetLayers[4];

// A mosaic layer's map-row look-ups, kept from pass to pass of a frame as the offset-per-tile
// ones are (on the same key, without a table).
struct MosaicLookUps {
    OffsetLayerKey Key{};
    RowTileCache Rows;
    bool Kept = false;
};

MosaicLookUps MosaicLayers[4];
constexpr uint32_t kNoTable = ~0u;

RowTileCache &KeptMosaicRows(uint32_t n)
{
    MosaicLookUps &m = MosaicLayers[n & 3];
    const OffsetLayerKey key(n, kNoTable);
    if (!m.Kept || !(key == m.Key)) {
        m.Key = key;
        m.Rows.Reset();
        m.Kept = true;
    }
    return m.Rows;
}

BgScrollPair StretchPair(uint32_t v, uint32_t h, BgScrollPair line, uint32_t mask)
{
    v = v == OffsetStretches::kLineScroll ? line.V : v;
    h = h == OffsetStretches::kLineScroll ? line.H : h | (line.H & 7u);
    return {static_cast<uint16_t>(v), static_cast<uint16_t>(h & mask)};
}

} // namespace

void RenderBgOffsetPerTile(uint32_t n, uint8_t hi, uint8_t lo, uint32_t k)
{
    PrepareBgLayer(n);
    const PlainLayer layer(n, hi, lo);
    const uint32_t mask = layer.OffsetMask();
    const ClipSpanList &spans = Gfx.PassClipSpans[n];
    OffsetLookUps &kept = OffsetLayers[n & 3];
    kept.Keep(OffsetLayerKey(n, k));
    OffsetCells &cells = kept.Cells;
    for (int s = 0; s < spans.Count; ++s) {
        const SpanRenderers r(spans.DrawMode[s]);
        const uint32_t left = spans.Left[s];
        const uint32_t right = spans.Right[s];
        if (left >= right)
            continue;
        uint32_t lines;
        for (uint32_t y = Gfx.StartLine; y <= Gfx.EndLine; y += lines) {
            // Lines whose own and BG3's scroll are alike read the same entries of the table.
            const BgScrollPair bg3 = BgLineScroll[y].BG[2];
            const BgScrollPair line = BgLineScroll[y].BG[n];
            lines = 1;
            while (y + lines <= Gfx.EndLine && y + lines < kLatchedLineCount &&
                   SamePair(BgLineScroll[y + lines].BG[2], bg3) && SamePair(BgLineScroll[y + lines].BG[n], line))
                ++lines;
            const OffsetTable table(n, k, bg3.V);
            if (bg3.V != kept.CellsV)
                kept.ForgetCells(bg3.V);
            const uint32_t fine = line.H & 7u;
            OffsetStretches &stretches = kept.StretchesByCarry[(bg3.H & 7u) <= fine ? 1 : 0];
            if (!stretches.Holds(bg3))
                stretches.Build(table, cells, bg3, (bg3.H & 7u) <= fine ? 1 : 0);
            // The columns of one scroll side by side are drawn as one plain stretch: cuts whose
            // scrolls come out alike on this line join.
            const OffsetStretches::LineCuts &cuts = stretches.Cuts(table, cells, left, right, fine);
            LinePiece pieces[kMaxStretches];
            uint32_t count = 0;
            for (uint32_t j = 0; j < cuts.Count; ++j) {
                const BgScrollPair pair = StretchPair(cuts.V[j], cuts.H[j], line, mask);
                if (count && SamePair(pieces[count - 1].Pair, pair))
                    pieces[count - 1].To = cuts.To[j];
                else
                    pieces[count++] = {cuts.From[j], cuts.To[j], pair};
            }
            layer.DrawPieces(r, pieces, count, y, lines, line.V, kept.Rows, kept.Entries);
        }
    }
}

void RenderBgOffsetMosaic(uint32_t n, uint8_t hi, uint8_t lo, uint32_t k)
{
    PrepareBgLayer(n);
    const TileMap map(Ppu.BG[n], BgRenderState.TileWidth, BgRenderState.TileHeight);
    const uint32_t hiresInterlace = HiresInterlace();
    const uint32_t pw = PixWidth();
    ForEachMosaicRow(n, [&](const SpanRenderers &r, int32_t left, int32_t right, int32_t m, int32_t y,
                            int32_t drawn, int32_t lines) {
        const uint32_t y2 = hiresInterlace ? 2u * static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
        const BgScrollPair bg3 = BgLineScroll[drawn].BG[2];
        const BgScrollPair line = BgLineScroll[drawn].BG[n];
        const OffsetTable table(n, k, bg3.V);
        uint32_t offset = static_cast<uint32_t>(drawn) * Gfx.LineStep + left * pw;
        for (int32_t x = left; x < right;) {
            uint32_t v = line.V;
            uint32_t h = line.H;
            if (x >= 8 - static_cast<int32_t>(line.H & 7)) {
                const uint32_t c =
                    ((((bg3.H & 0xFFF8u) | (line.H & 7u)) + x - 8) >> 3) & (table.Map.OffsetMask >> 3);
                table.Lookup(c, line.V, line.H, v, h);
            }
            v += hiresInterlace;
            const uint32_t t = y2 + v;
            const uint32_t virtAlign = (t & 7) >> hiresInterlace;
            BgRenderState.InterlaceLine = (t & 1) ? 8 : 0;
            const int32_t mx = x % m;
            const uint32_t p = (h + x - mx) & map.OffsetMask;
            const int32_t w = right - x < m - mx ? right - x : m - mx;
            const uint32_t word = map.TileWord(t, p >> 3);
            SetTileDepth(word, hi, lo);
            r.Mosaic(word, offset, virtAlign * 8, p & 7, w, lines);
            x += w;
            offset += static_cast<uint32_t>(w) * pw;
        }
    });
}

namespace {

// Sprite s's row on a line: the tile words' bits, `count` tiles from its first drawn one.
KzvSpriteRow SpriteRowOf(const SpriteRowPlan &plan, uint32_t row, uint32_t offset, uint32_t count, uint8_t depth)
{
    KzvSpriteRow r;
    r.Base = plan.Word | ((plan.NameRow + 2 * row) & 0xF0u);
    r.Column = plan.Column;
    r.Step = plan.Step;
    r.RowOffset = (row & 7) * 8;
    r.Offset = offset;
    r.X = plan.X;
    r.Tiles = count;
    r.Depth = depth;
    r.Lines = 1;
    r.RowStep = 8;
    return r;
}

// Calls visit(y, plan, row, count) for each sprite row the pass's lines list, in line order and
// list order: `count` is the row's tiles after the line's budget.
template <typename Visit>
void ForEachListedRow(Visit visit)
{
    const uint32_t limit = KzvSpriteLineLimit();
    for (uint32_t y = Gfx.StartLine; y <= Gfx.EndLine && y < kSpriteLineCount; ++y) {
        const SpriteLine &line = Gfx.SpriteLineLists[y];
        int32_t tiles = line.TilesLeft;
        for (uint32_t i = 0; i < limit && line.Entries[i].Sprite >= 0; ++i) {
            const int s = line.Entries[i].Sprite;
            tiles += Gfx.SpriteVisibleTiles[s];
            if (tiles <= 0)
                continue;
            const SpriteRowPlan &plan = Gfx.SpriteRowPlans[s];
            if (plan.Tiles == 0)
                continue;
            const uint32_t count = plan.Tiles < static_cast<uint32_t>(tiles) ? plan.Tiles : static_cast<uint32_t>(tiles);
            visit(y, s, plan, static_cast<uint32_t>(line.Entries[i].Row), count);
        }
    }
}

// The rows of a pass without a window, where every line lists the sprites in one order (from
// `first` on): a sprite's rows on consecutive lines within the same eight rows of its tiles, with
// the same tile count, go to the renderer as one row of several lines. Each line's rows must still
// come in list order, so the runs are handed over sprite by sprite in that order; a sprite's runs
// share no line, nor do the runs of two lists.
void RenderSpriteRuns(uint8_t d, uint32_t first, uint8_t clip, uint8_t math)
{
    constexpr uint8_t kNone = 0xFF;
    const SpriteRowRenderer render = ActiveRenderers.SpriteRows;
    const uint32_t lineStep = Gfx.LineStep;
    KzvSpriteRow runs[kSpriteRowList];
    uint32_t lastLine[kSpriteRowList];
    uint8_t lastRow[kSpriteRowList];
    uint8_t next[kSpriteRowList];
    uint8_t head[128], tail[128];
    std::memset(tail, kNone, sizeof tail);
    uint64_t present[2] = {0, 0};
    uint32_t pending = 0;
    const auto flush = [&] {
        KzvSpriteRow rows[kSpriteRowList];
        uint32_t n = 0;
        for (uint32_t w = 0; w < 2; ++w) {
            for (uint64_t bits = present[w]; bits; bits &= bits - 1) {
                const uint32_t k = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
                for (uint32_t r = head[k]; r != kNone; r = next[r])
                    rows[n++] = runs[r];
                tail[k] = kNone;
            }
            present[w] = 0;
        }
        render(rows, n);
        pending = 0;
    };
    ForEachListedRow([&](uint32_t y, int s, const SpriteRowPlan &plan, uint32_t row, uint32_t count) {
        const uint32_t k = (static_cast<uint32_t>(s) - first) & 127;
        const uint32_t t = tail[k];
        if (t != kNone && lastLine[t] + 1 == y && runs[t].Tiles == count && ((row ^ lastRow[t]) & ~7u) == 0) {
            KzvSpriteRow &run = runs[t];
            const int32_t delta = static_cast<int32_t>(row) - static_cast<int32_t>(lastRow[t]);
            if (run.Lines == 1 ? (delta == 1 || delta == -1) : 8 * delta == run.RowStep) {
                run.RowStep = 8 * delta;
                ++run.Lines;
                lastLine[t] = y;
                lastRow[t] = static_cast<uint8_t>(row);
                return;
            }
        }
        if (pending == kSpriteRowList)
            flush();
        const uint32_t i = pending++;
        KzvSpriteRow &run = runs[i];
        run = SpriteRowOf(plan, row, y * lineStep, count, static_cast<uint8_t>(d + plan.Depth));
        run.Clip = clip;
        run.Math = math && plan.Math;
        run.Left = 0;
        run.Right = 256;
        lastLine[i] = y;
        lastRow[i] = static_cast<uint8_t>(row);
        next[i] = kNone;
        if (tail[k] == kNone) {
            head[k] = static_cast<uint8_t>(i);
            present[k >> 6] |= uint64_t{1} << (k & 63);
        } else {
            next[tail[k]] = static_cast<uint8_t>(i);
        }
        tail[k] = static_cast<uint8_t>(i);
    });
    if (pending)
        flush();
}

} // namespace

void RenderSprites(uint8_t d)
{
    Gfx.DepthTest = 2;
    BgRenderState.InterlaceLine = FieldBit() ? 8 : 0;
    const ClipSpanList &spans = Gfx.PassClipSpans[kSpriteLayer];
    const SpriteRowRenderer render = ActiveRenderers.SpriteRows;
    const bool enableMath = BgRenderState.EnableMath != 0;
    const uint32_t lineStep = Gfx.LineStep;
    // One span over the whole line (no window): every sprite row lies in it (its columns start
    // at -7 or more and it has a tile), so the span search is left out and rows may merge.
    if (spans.Count == 1 && spans.Left[0] == 0 && spans.Right[0] >= 256 && KzvSpriteListOrderFirst() >= 0) {
        RenderSpriteRuns(d, static_cast<uint32_t>(KzvSpriteListOrderFirst()), (spans.DrawMode[0] & 1) ? 0 : 1,
                         enableMath && (spans.DrawMode[0] & 2));
        return;
    }
    // The rows go to the renderer in lists, in the order they are drawn.
    KzvSpriteRow rows[kSpriteRowList];
    uint32_t listed = 0;
    const auto add = [&](const KzvSpriteRow &r) {
        if (listed == kSpriteRowList) {
            render(rows, listed);
            listed = 0;
        }
        rows[listed++] = r;
    };
    ForEachListedRow([&](uint32_t y, int, const SpriteRowPlan &plan, uint32_t row, uint32_t count) {
        KzvSpriteRow r = SpriteRowOf(plan, row, y * lineStep, count, static_cast<uint8_t>(d + plan.Depth));
        const bool spriteMath = enableMath && plan.Math;
        const int X = plan.X;
        const int from = X < 0 ? 0 : X, to = X + 8 * static_cast<int>(count);
        for (int k = 0; k < spans.Count; ++k) {
            if (spans.Right[k] <= from)
                continue;
            if (spans.Left[k] >= to)
                break;
            const uint8_t mode = spans.DrawMode[k];
            r.Clip = (mode & 1) ? 0 : 1;
            r.Math = spriteMath && (mode & 2);
            r.Left = spans.Left[k];
            r.Right = spans.Right[k] < 256 ? spans.Right[k] : 256;
            add(r);
        }
    });
    if (listed)
        render(rows, listed);
}
