// Colour tables under the current master brightness. Every colour the renderers write comes from
// one of these tables, already in RGB565, so no pixel is converted while drawing.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

// Row b, entry i: the 5-bit channel i at INIDISP brightness b (i x b / 15, rounded).
extern const uint8_t BrightnessTable[16][32] KZV_CORE_LOCAL;

// Entry i = min(i, brightest channel at the current brightness): clamps the sum of two scaled
// channels in the dimmed colour-math writers.
extern uint8_t BrightnessClampTable[64] KZV_CORE_LOCAL;

// Entry p x 256 + v: direct colour of pixel value v (BGR 2-3-3) with palette group p.
extern uint16_t DirectColourTable[8 * 256] KZV_CORE_LOCAL;

// All black: the palette that clip-to-black spans draw with.
extern uint16_t ClipBlackPalette[256] KZV_CORE_LOCAL;

// RGB565 word of three scaled 5-bit channels; the lowest green bit copies green's top bit.
constexpr uint16_t KzvRgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>((r << 11) | (g << 6) | ((g & 16) << 1) | b);
}

// Selects the brightness row of the current brightness and refills the clamp table, the channel
// tables and the palette colours from CGRAM.
void KzvApplyBrightness();

// Selects the brightness row and brings the direct-colour table to it (see below).
void KzvRefreshDirectColourTable();

// Brings the direct-colour table to the current brightness row: it is filled only when it was
// last filled from another row. It is asked for only while CGWSEL bit 0 lets layers draw through
// the table (a brightness write, the write that sets the bit, a reset or state load with the bit
// set), so brightness changes (fades, a forced-blank write of brightness 0) cost nothing while
// no layer uses it.
void KzvUpdateDirectColourTable();

// Recomputes one CGRAM entry's channels and palette colour (after a CGRAM write).
void KzvRefreshPaletteEntry(uint32_t index);

// Fills the direct-colour table from one brightness row (the set-up fills it whatever it held).
void KzvFillDirectColourTable(const uint8_t *row);
