// Per-line sprite lists: which sprites cover each screen line, in priority order, with the row of
// each sprite shown there, and the per-line range/time-over flags reported at $213E.
#pragma once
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

// Width and height of the small (index 0) and large (index 1) sprite of each OBJSizeSelect.
extern const uint8_t SpriteSizeTable[8][2][2];

// Most sprites listed on one line: 128 with the 128-tile budget, else 32.
uint32_t KzvSpriteLineLimit();

// Rebuilds the sprite line lists, widths and visible-tile counts; clears SpriteLinesDirty.
void PrepareSpriteLines();
