// The drawing surface of the core: the RGB565 main screen that becomes the frame, the sub screen,
// a depth buffer for each, the subtract-half table of the colour-math writers, and the parameters
// of the drawing pass in progress (renderers and writers take them from here, not as arguments).
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>
#include <vector>

#include "core/ppu/sprites.h"

struct ClipSpanList; // six of them per screen, in the PPU's internals

constexpr uint32_t kFrameBytePitch = 1024;
constexpr uint32_t kFramePixelPitch = 512;
constexpr uint32_t kFrameMaxLines = 478;                              // 239 lines, doubled
constexpr uint32_t kFramePixelCount = kFramePixelPitch * kFrameMaxLines; // 244,736
constexpr uint32_t kScreenSpareRows = 32;                             // rows above the frame
constexpr uint32_t kScreenStoreWords = kFramePixelPitch * (kFrameMaxLines + 2 * kScreenSpareRows);

struct RenderBuffers {
    uint32_t BytePitch;  // 1024 bytes per row of every screen buffer
    uint32_t PixelPitch; // 512 pixels per row
    uint32_t PixelCount; // pixels of the sub screen and of each depth buffer
    std::vector<uint16_t> ScreenStore; // the main screen with spare rows around it
    uint16_t *MainScreen; // ScreenStore + 32 rows
    uint16_t *SubScreen;
    uint8_t *MainDepth; // 0 = nothing drawn
    uint8_t *SubDepth;
    uint16_t *CurrentScreen; // buffers of the current pass
    uint8_t *CurrentDepth;
    uint16_t *SubtractHalfTable; // 65,536 entries
    uint32_t LineStep;  // PixelPitch, or twice it in a double-height frame
    uint32_t TileLines; // tile rows per renderer run: 8, or 4 with the interlace renderers
    const uint16_t *DrawPalette;      // the palette a renderer call draws with (clip-black inside
                                      // clip-to-black spans)
    const uint16_t *UnclippedPalette; // the same palette without the clip-to-black substitution
    uint8_t DepthTest;  // a pixel is drawn only where the stored depth is below this
    uint8_t DepthWrite; // depth stored with a drawn pixel
    uint32_t FixedColour; // RGB565 fixed colour of the pass
    uint8_t InterlaceFieldsLeft;
    // Extent of the depth buffers drawn since they were last cleared: rows of PixelPitch
    // positions from the top, and columns of each (256, or 512 in a wide frame).
    uint32_t DepthRowsUsed;
    uint32_t DepthColumnsUsed;
    uint32_t StartLine; // line range of the current pass, inclusive
    uint32_t EndLine;
    uint8_t ClipToBlack; // the current span draws in black
    // Nonzero, and new for each batch, while the frame renderer draws a batch of lines: no
    // palette (the CGRAM colours, direct colour, clip black) changes before the batch ends.
    uint64_t PalettePass;
    // Set while the layers of a 512-wide main pass draw whose backdrop, drawn after them, takes
    // colour math unclipped across every line: a run may then draw the backdrop into the lanes
    // it leaves transparent over depth 0, exactly as that pass would (any layer drawn after it
    // treats depth 1 as it treats depth 0).
    uint8_t BackdropInRuns;
    // Set while a 512-wide pass draws its backdrop before its layers: every depth of the pass's
    // lines is still 0, and a plain backdrop may leave it 0 (each layer tests 0 as it tests the
    // backdrop's 1, and no backdrop comes after it in that pass).
    uint8_t BackdropOverBare;
    uint8_t SpriteWidths[128];
    uint8_t SpriteVisibleTiles[128];
    SpriteRowPlan SpriteRowPlans[128];
    ClipSpanList *PassClipSpans; // the six clip-span lists of the current screen
    SpriteLine SpriteLineLists[kSpriteLineCount];
};

extern RenderBuffers Gfx KZV_CORE_LOCAL;

// Core start: conversion tables, screen store, sub screen, depth buffers and the subtract-half
// table. Returns false, with the buffers it had allocated released, when memory runs out; the
// caller must then treat the core as not started (nothing may draw).
bool KzvSetUpGraphics();

// Core end: releases the sub screen, depth buffers and subtract-half table (a second call frees
// nothing). The screen store lives until the process ends.
void KzvFreeGraphics();

// Records that the lines up to endLine (inclusive) of the current layout are being drawn.
void KzvMarkDepthUse(uint32_t endLine);

// Clears both depth buffers where they were drawn since the last clear (the rest is still 0).
void KzvClearUsedDepth();

// Entry x of the subtract-half table: each of the three fields of x carries a no-borrow bit in
// its top bit; a field with the bit keeps its low bits, one without it gives 0.
constexpr uint16_t SubtractHalfEntry(uint32_t x)
{
    const uint32_t r = (x >> 11) & 31, g = (x >> 5) & 63, b = x & 31;
    const uint32_t r2 = (r & 16) ? (r & 15) : 0;
    const uint32_t g2 = (g & 32) ? (g & 31) : 0;
    const uint32_t b2 = (b & 16) ? (b & 15) : 0;
    return static_cast<uint16_t>(r2 << 11 | g2 << 5 | b2);
}
