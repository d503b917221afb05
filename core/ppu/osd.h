// On-screen display: status overlays printed with a built-in 8 x 10 font into the finished frame,
// RAM watches, the controller input lines and light-gun crosshairs.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

constexpr int kRamWatchCount = 16;

struct RamWatch {
    uint8_t InUse;
    int32_t Size;    // 1-4 bytes
    int32_t Format;  // 1 unsigned decimal, 3 hexadecimal, else signed decimal
    uint32_t Address; // bus address of work RAM, $7E0000 upward
    uint8_t Reserved[12];
    char Description[32];
};

extern RamWatch RamWatchTable[kRamWatchCount] KZV_CORE_LOCAL;

using OverlayTextFunction = void (*)(const char *text, int32_t row, int32_t column, bool multiLine,
                                     int monospace);
// When set, every status-overlay line goes here instead of the built-in printer.
extern OverlayTextFunction OverlayTextHook KZV_CORE_LOCAL;

// Glyph rows of the font: 14 bands of 16 glyphs (codes 32-255), each band 10 rows of 128
// characters; '#' foreground, '.' black outline, ' ' transparent.
extern const char *const *OverlayFontRows();
// Left and right trims of code c (32-255); the proportional glyph width is 8 - left - right.
int KzvGlyphLeftTrim(uint8_t code);
int KzvGlyphRightTrim(uint8_t code);

// Draws the enabled status overlays into the current frame. The drawing takes the frame from the
// render buffers; the arguments are kept for the callers' contract.
void KzvDrawStatusOverlays(uint16_t *screen, uint32_t pitch, uint32_t width, uint32_t height,
                           int flag);
void KzvPrintOverlayText(const char *text, int32_t row, int32_t column, bool multiLine, int monospace);
void KzvPaintGlyph(int32_t x, int32_t y, uint8_t code, int monospace);
void KzvDrawInputOverlay();
void KzvDrawWatchOverlay();

// Crosshairs: image text of slot index (none for an empty slot or an index above 31), the RGB565
// of a colour index, and the painting of an image centred on (x, y).
const char *KzvCrosshairImage(uint32_t index);
uint16_t KzvCrosshairRgb565(uint8_t index);
void KzvPaintCrosshair(const char *image, uint8_t foreground, uint8_t background, int16_t x, int16_t y);

// Names by which colours are given: "Trans".."Purple" for 0-15, "" for 16, "tBlack".. for 17-31.
extern const char *const CrosshairColourNames[32] KZV_CORE_LOCAL;
