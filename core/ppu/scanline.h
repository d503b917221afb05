// The lazy scanline renderer: per-line latches of the scroll and mode-7 values, and the pass that
// draws the latched lines into the main and sub screens.
#pragma once
#include "core/memory/core_linkage.h"
#include "core/ppu/ppu_state.h"
#include <cstdint>

constexpr int kLatchedLineCount = 240;

// One BG layer's scroll as latched for a line: V = VOffset + 1, H = HOffset.
struct BgScrollPair {
    uint16_t V;
    uint16_t H;
};

struct BgLineScrollRecord {
    BgScrollPair BG[4];
};

// Mode-7 parameters as they stood at a line's render-line event.
struct Mode7LineRecord {
    int16_t MatrixA, MatrixB, MatrixC, MatrixD;
    int16_t CentreX, CentreY;
    int16_t M7HOFS, M7VOFS;
};

// Index = line - 1.
extern BgLineScrollRecord BgLineScroll[kLatchedLineCount] KZV_CORE_LOCAL;
extern Mode7LineRecord Mode7LineParams[kLatchedLineCount] KZV_CORE_LOCAL;

// Render-line event of line y + 1 (y = 0 .. ScreenHeight - 1).
void KzvLatchLineScroll(uint32_t y);

// H-blank start event: the sprite tiles of the next line are fetched from here, unless the
// screen is force-blanked now.
inline void KzvStartSpriteFetch()
{
    PpuInternals.SpriteFetchBlanked = Ppu.ForcedBlanking;
}

// Draws every latched but undrawn line (the render flush).
void KzvRenderToLine();

// One screen of a pass: sub = 1 for the sub screen, 0 for the main screen.
void ComposeScreenLayers(uint8_t sub);
