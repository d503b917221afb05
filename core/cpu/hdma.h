// HDMA: per-line transfers driven by tables in A-bus memory.
#pragma once
#include <cstdint>

// Table start of every channel enabled in $420C (HDMA set-up event of line 0).
void KzvStartHdmaFrame();
// One line step for the channels in mask; returns the mask without the channels that ended.
uint8_t KzvRunHdmaLine(uint8_t mask);
// Forgets the cached data pointer of a channel ($43x4-$43x9 writes).
void KzvClearHdmaDataPointer(int channel);
