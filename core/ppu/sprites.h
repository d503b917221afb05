// Per-line sprite lists: which sprites cover each screen line, in priority order, with the row of
// each sprite shown there, and the per-line range/time-over flags reported at $213E.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

constexpr int kSpriteLineCount = 239;

struct SpriteLineEntry {
    int8_t Sprite; // negative = end of the list
    uint8_t Row;   // sprite row shown on this line (vertical flip already applied)
};

struct SpriteLine {
    uint8_t RangeTimeFlags; // $40 more sprites than the limit, $80 tile budget exceeded
    int16_t TilesLeft;      // budget minus the visible tiles of every sprite listed
    SpriteLineEntry Entries[128];
};

// What the sprite drawer needs of a sprite on each line it covers, worked out when the line lists
// are: the bits of its tile words and the tiles of a row that lie at columns -7 .. 255.
struct SpriteRowPlan {
    uint16_t Word;   // palette << 10, name bit 8, horizontal flip 0x4000 (row and column bits 0)
    uint8_t NameRow; // name bits 4-7: the row of the first tile
    uint8_t Column;  // tile column (name bits 0-3) of the first tile drawn
    uint8_t Step;    // 1, or 15 (one back within four bits) under horizontal flip
    uint8_t Tiles;   // tiles from the first drawn one to column 255 or the sprite's end; 0: none
    uint8_t Depth;   // 4 x priority
    uint8_t Math;    // non-zero for palettes 4-7, the ones colour math applies to
    int16_t X;       // screen column of the first drawn tile's left edge (-7 .. 255)
};

// Width and height of the small (index 0) and large (index 1) sprite of each OBJSizeSelect.
extern const uint8_t SpriteSizeTable[8][2][2] KZV_CORE_LOCAL;

// Most sprites listed on one line: 128 with the 128-tile budget, else 32.
uint32_t KzvSpriteLineLimit();

// The sprite the lists prepared last put first when every line keeps one order (the sprites
// from it on, wrapping after 127; a line may leave some out), or -1 when each line starts at its
// own sprite (priority rotation).
int KzvSpriteListOrderFirst();

// Rebuilds the sprite line lists, widths, visible-tile counts and row plans; clears
// SpriteLinesDirty.
void PrepareSpriteLines();
