/*
 * Turns the sprite table into per-line lists, in priority order and with range and time flags,
 * plus a row plan per sprite for the drawer. PrepareSpriteLines picks one of two builders. Without
 * rotation the sprites are walked once in a fixed order and appended straight to the lists of the
 * lines they cover. With rotation each line has its own first sprite, so a table of rows by line
 * and sprite is filled first and the lists are read out of it. Both builders share the helpers for
 * sizes, row plans and covered lines, and leave their results in Gfx.
 */
#include "core/ppu/sprites.h"

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"

// [OBJSizeSelect][small, large][width, height]
const uint8_t SpriteSizeTable[8][2][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

namespace {

constexpr uint8_t kRangeOver = 0x40;
constexpr uint8_t kTimeOver = 0x80;

int ListOrderFirst = 0;

struct SpriteShape {
    int Width;
    int Height;
};

// Both builders call this before their off-screen test, so Gfx.SpriteWidths is refreshed for all
// 128 sprites. Skipped sprites keep older visible counts and row plans, which no entry of the new
// lists refers to.
SpriteShape ShapeOf(int s)
{
    const uint8_t *size = SpriteSizeTable[Ppu.OBJSizeSelect & 7][Ppu.OBJ[s].Size ? 1 : 0];
    Gfx.SpriteWidths[s] = size[0];
    return {size[0], size[1]};
}

// Calls visit(line, row) for every line 0-238 the sprite covers, in row order: the stored row,
// counted from the bottom under vertical flip (taken once, as the visits write memory).
template <typename Visit>
void ForEachSpriteLine(int s, int height, int width, Visit visit)
{
    const bool interlace = PpuInternals.ObjInterlace != 0;
    const bool oddField = Memory.IoRegisters && (Memory.IoRegisters[0x213F] & 0x80);
    // Under interlace a field shows every second stored row while the line still advances by one,
    // so a 16-row sprite covers 8 lines.
    const int fieldStart = interlace && oddField ? 1 : 0;
    const int rowStep = interlace ? 2 : 1;
    // The XOR reverses rows within blocks as high as the sprite is wide: a 16x32 sprite flips each
    // half in place, row 0 becoming 15 and row 16 becoming 31.
    const int flip = Ppu.OBJ[s].VFlip ? width - 1 : 0;
    uint8_t y = static_cast<uint8_t>(Ppu.OBJ[s].VPos);
    for (int r = fieldStart; r < height; r += rowStep, ++y) {
        if (y >= kSpriteLineCount)
            continue;
        visit(y, static_cast<uint8_t>(r ^ flip));
    }
}

// The row plan of sprite s, one that the line lists may take. Tiles at columns -7 .. 255 are
// drawn (one at 256 would come after them all); the hidden position -256 draws none.
void PlanSpriteRow(int s, int width)
{
    constexpr uint16_t kHFlipBit = 0x4000;
    const KzvSpriteRecord &obj = Ppu.OBJ[s];
    SpriteRowPlan &p = Gfx.SpriteRowPlans[s];
    p.Word = static_cast<uint16_t>(((obj.Palette & 7u) << 10) | (obj.Name & 0x100u));
    p.NameRow = static_cast<uint8_t>(obj.Name & 0xF0u);
    uint32_t column = obj.Name & 0x0Fu, step = 1;
    if (obj.HFlip) {
        // A flipped row starts at its last tile and steps back, wrapping within 16 columns: column
        // 14 at width 32 gives 1, 0, 15, 14.
        column = (column + static_cast<uint32_t>(width / 8) - 1) & 0x0F;
        p.Word |= kHFlipBit;
        step = 0x0F;
    }
    const int end = obj.HPos + width;
    int X = obj.HPos == -256 ? 256 : obj.HPos;
    // Drops tiles wholly left of the screen. At -20 with width 32, X ends at -4, the column has
    // moved two steps and two tiles remain.
    while (X < -7 && X < end) {
        X += 8;
        column = (column + step) & 0x0F;
    }
    uint32_t tiles = 0;
    if (X <= 255 && X < end) {
        const uint32_t byLine = static_cast<uint32_t>(255 - X) / 8 + 1;
        const uint32_t byWidth = static_cast<uint32_t>(end - X + 7) / 8;
        tiles = byLine < byWidth ? byLine : byWidth;
    }
    p.Column = static_cast<uint8_t>(column);
    p.Step = static_cast<uint8_t>(step);
    p.Tiles = static_cast<uint8_t>(tiles);
    p.Depth = static_cast<uint8_t>(4 * (obj.Priority & 3));
    p.Math = static_cast<uint8_t>(obj.Palette & 4);
    p.X = static_cast<int16_t>(X);
}

void PrepareNormal(uint32_t limit, int16_t budget)
{
    uint32_t counts[kSpriteLineCount];
    for (int y = 0; y < kSpriteLineCount; ++y) {
        SpriteLine &line = Gfx.SpriteLineLists[y];
        line.RangeTimeFlags = 0;
        line.TilesLeft = budget;
        counts[y] = 0;
    }
    for (int k = 0; k < 128; ++k) {
        const int s = (Ppu.FirstSprite + k) & 127;
        const SpriteShape shape = ShapeOf(s);
        int x = Ppu.OBJ[s].HPos;
        // The hidden position counts as column 0 here, so the sprite still uses up a list entry
        // and tiles although its plan draws none.
        if (x == -256)
            x = 0;
        if (!(-shape.Width < x && x <= 256))
            continue;
        int visible;
        if (x < 0)
            visible = (shape.Width + x + 7) >> 3;
        else if (x + shape.Width < 256)
            visible = shape.Width >> 3;
        else
            visible = (263 - x) >> 3;
        Gfx.SpriteVisibleTiles[s] = static_cast<uint8_t>(visible);
        PlanSpriteRow(s, shape.Width);
        ForEachSpriteLine(s, shape.Height, shape.Width, [&](int y, uint8_t row) {
            SpriteLine &line = Gfx.SpriteLineLists[y];
            if (counts[y] >= limit) {
                line.RangeTimeFlags |= kRangeOver;
                return;
            }
            line.TilesLeft = static_cast<int16_t>(line.TilesLeft - visible);
            // A sprite that overruns the budget is still listed; TilesLeft simply goes negative.
            if (line.TilesLeft < 0)
                line.RangeTimeFlags |= kTimeOver;
            line.Entries[counts[y]].Sprite = static_cast<int8_t>(s);
            line.Entries[counts[y]].Row = row;
            ++counts[y];
        });
    }
    // A list shorter than the limit ends at its first unused entry.
    for (int y = 0; y < kSpriteLineCount; ++y)
        if (counts[y] < limit)
            Gfx.SpriteLineLists[y].Entries[counts[y]].Sprite = -1;
    // Flags accumulate downwards, so one line's flags also report every line above it.
    for (int y = 1; y < kSpriteLineCount; ++y)
        Gfx.SpriteLineLists[y].RangeTimeFlags |= Gfx.SpriteLineLists[y - 1].RangeTimeFlags;
}

void PrepareRotated(uint32_t limit, int16_t budget)
{
    // Row shown by each sprite on each line; 0xFF = the sprite is not on the line. A stored row
    // is below 64, so the marker cannot collide.
    static uint8_t rows[kSpriteLineCount][128];
    for (auto &line : rows)
        for (auto &row : line)
            row = 0xFF;
    for (int s = 0; s < 128; ++s) {
        const SpriteShape shape = ShapeOf(s);
        int x = Ppu.OBJ[s].HPos;
        // Here the hidden position counts as column 256, which passes the test below and costs
        // (264 - 256) >> 3 = 1 tile.
        if (x == -256)
            x = 256;
        if (!(-shape.Width < x && x <= 256))
            continue;
        int visible;
        if (x < 0)
            visible = (shape.Width + x + 7) >> 3;
        else if (x + shape.Width <= 256)
            visible = shape.Width >> 3;
        else
            visible = (264 - x) >> 3;
        Gfx.SpriteVisibleTiles[s] = static_cast<uint8_t>(visible);
        PlanSpriteRow(s, shape.Width);
        ForEachSpriteLine(s, shape.Height, shape.Width, [&](int y, uint8_t row) { rows[y][s] = row; });
    }
    for (int y = 0; y < kSpriteLineCount; ++y) {
        SpriteLine &line = Gfx.SpriteLineLists[y];
        line.RangeTimeFlags = y ? Gfx.SpriteLineLists[y - 1].RangeTimeFlags : 0;
        line.TilesLeft = budget;
        uint32_t count = 0;
        for (int k = 0; k < 128; ++k) {
            const int s = (Ppu.FirstSprite + y + k) & 127;
            if (rows[y][s] == 0xFF)
                continue;
            if (count >= limit) {
                line.RangeTimeFlags |= kRangeOver;
                break;
            }
            line.TilesLeft = static_cast<int16_t>(line.TilesLeft - Gfx.SpriteVisibleTiles[s]);
            if (line.TilesLeft < 0)
                line.RangeTimeFlags |= kTimeOver;
            line.Entries[count].Sprite = static_cast<int8_t>(s);
            line.Entries[count].Row = rows[y][s];
            ++count;
        }
        // A full list has no end marker, so readers must also stop at KzvSpriteLineLimit; with a
        // limit of 128 a marker would fall outside Entries.
        if (count < limit)
            line.Entries[count].Sprite = -1;
    }
}

} // namespace

int KzvSpriteListOrderFirst()
{
    return ListOrderFirst;
}

uint32_t KzvSpriteLineLimit()
{
    return Settings.SpriteTileBudget == 128 ? 128 : 32;
}

void PrepareSpriteLines()
{
    const uint32_t limit = KzvSpriteLineLimit();
    const int16_t budget = static_cast<int16_t>(Settings.SpriteTileBudget);
    const bool rotation = Ppu.OAMPriorityRotation && (Ppu.OAMFlip & 1) && (Ppu.OAMAddr & 1);
    if (rotation)
        PrepareRotated(limit, budget);
    else
        PrepareNormal(limit, budget);
    ListOrderFirst = rotation ? -1 : Ppu.FirstSprite & 127;
    // KzvRenderToLine rebuilds regardless of this flag under sprite interlace, where the rows
    // depend on the current field.
    PpuInternals.SpriteLinesDirty = 0;
}
