/*
 * Turns 15-bit palette words and 8-bit direct-colour pixels into RGB565 at the current brightness,
 * by lookup rather than arithmetic per pixel. One row of the brightness table, held in
 * PpuInternals.BrightnessRow, is the shared state behind the conversions. A brightness change
 * passes through KzvApplyBrightness, which selects the row and rebuilds the clamp table and
 * palette but leaves the direct-colour table alone. That table catches up when
 * KzvUpdateDirectColourTable finds that the row has changed.
 */
#include "core/ppu/palette.h"

#include "core/ppu/ppu_state.h"

// Row b, entry i = (2 x i x b + 15) / 30: channel i at brightness b, rounded.
const uint8_t BrightnessTable[16][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4},
    {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8},
    {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10},
    {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 10, 11, 11, 12, 12, 12},
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 14},
    {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 17},
    {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 10, 10, 11, 11, 12, 13, 13, 14, 14, 15, 16, 16, 17, 17, 18, 19},
    {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 11, 12, 13, 13, 14, 15, 15, 16, 17, 17, 18, 19, 19, 20, 21},
    {0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 12, 13, 14, 15, 15, 16, 17, 18, 18, 19, 20, 21, 21, 22, 23},
    {0, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 14, 15, 16, 17, 18, 18, 19, 20, 21, 22, 22, 23, 24, 25},
    {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 16, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 25, 26, 27},
    {0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
};

uint8_t BrightnessClampTable[64];
uint16_t DirectColourTable[8 * 256];
uint16_t ClipBlackPalette[256];

// Call after a CGDATA word changes, so the split channels and the packed colour stay in step. An
// index past 255 wraps, so 256 refreshes entry 0.
void KzvRefreshPaletteEntry(uint32_t index)
{
    index &= 255;
    // Until a row has been selected, the brightness register picks it; afterwards a register
    // change has no effect here until the row is selected again.
    const uint8_t *row = PpuInternals.BrightnessRow ? PpuInternals.BrightnessRow : BrightnessTable[Ppu.Brightness & 15];
    // Red is in bits 0-4, green in 5-9, blue in 10-14; bit 15 is ignored. At brightness 8, $7FFF
    // gives 17 in each channel.
    const uint16_t c = Ppu.CGDATA[index];
    PpuInternals.ChannelRed[index] = row[c & 31];
    PpuInternals.ChannelGreen[index] = row[(c >> 5) & 31];
    PpuInternals.ChannelBlue[index] = row[(c >> 10) & 31];
    PpuInternals.PaletteColours[index] = KzvRgb565(PpuInternals.ChannelRed[index],
                                                   PpuInternals.ChannelGreen[index],
                                                   PpuInternals.ChannelBlue[index]);
}

void KzvApplyBrightness()
{
    // Must precede both loops, as KzvRefreshPaletteEntry reads this row.
    PpuInternals.BrightnessRow = BrightnessTable[Ppu.Brightness & 15];
    // The row's last entry is the brightest channel value possible: at brightness 8, entries 18-63
    // all clamp to 17.
    const uint8_t top = PpuInternals.BrightnessRow[31];
    for (uint32_t i = 0; i < 64; ++i)
        BrightnessClampTable[i] = static_cast<uint8_t>(i <= top ? i : top);
    for (uint32_t i = 0; i < 256; ++i)
        KzvRefreshPaletteEntry(i);
}

// The brightness row DirectColourTable was last filled from (null before the first fill): the
// table depends on nothing else, so a fill from the same row would give the same colours.
static const uint8_t *DirectColourRow = nullptr;

void KzvFillDirectColourTable(const uint8_t *row)
{
    for (uint32_t p = 0; p < 8; ++p)
        for (uint32_t v = 0; v < 256; ++v) {
            // The pixel gives the high bits and p one lower bit per channel: v = $47, p = 1
            // selects red 30, green 0, blue 8.
            const uint32_t r = row[((v & 7) << 2) | ((p & 1) << 1)];
            const uint32_t g = row[(((v >> 3) & 7) << 2) | (p & 2)];
            const uint32_t b = row[(((v >> 6) & 3) << 3) | (p & 4)];
            DirectColourTable[p * 256 + v] = KzvRgb565(r, g, b);
        }
    DirectColourRow = row;
}

void KzvUpdateDirectColourTable()
{
    const uint8_t *row = PpuInternals.BrightnessRow ? PpuInternals.BrightnessRow : BrightnessTable[Ppu.Brightness & 15];
    // Comparing pointers suffices because each brightness has its own constant row.
    if (row != DirectColourRow)
        KzvFillDirectColourTable(row);
}

// Selects the row without recomputing the palette entries, which keep their earlier brightness
// until refreshed.
void KzvRefreshDirectColourTable()
{
    PpuInternals.BrightnessRow = BrightnessTable[Ppu.Brightness & 15];
    KzvUpdateDirectColourTable();
}
