// Clip windows: the two PPU windows cut each line into at most five regions, turned per layer and
// screen into short span lists with a draw mode (bit 0 own colours, bit 1 colour math allowed).
#pragma once
#include <cstdint>

// Window mask of a layer (0-3 BG1-BG4, 4 OBJ, 5 colour window) from the region masks of both
// windows, by the layer's enables, invert bits and overlap logic.
uint8_t KzvWindowLogic(int layer, uint8_t w1, uint8_t w2);

// Rebuilds the twelve span lists (both screens, six layers) of PpuInternals.ClipSpans.
void KzvComputeClipWindows();
