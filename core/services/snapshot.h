// Save states.
#pragma once
#include <cstdint>

// Writes the automatic undo state before a reset or a load when it is due.
void KzvAutoSaveOops(int flag);

// Screenshot request of the frame end: clears ScreenshotPending; writes no file.
bool KzvWriteScreenshot(uint32_t width, uint32_t height);
