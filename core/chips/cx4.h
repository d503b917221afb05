// Cx4: 8 KiB of RAM behind $6000-$7FFF; a write of the command register runs the requested
// operation at once in the host's arithmetic.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

// Cx4 RAM and registers behind block code 13.
uint8_t KzvCx4GetByte(uint32_t address);
void KzvCx4SetByte(uint8_t value, uint16_t address);
// Biased base (as a map entry) of the Cx4 RAM window for fetches and DMA; 0 for the registers.
uint64_t KzvCx4GetBasePointer(uint32_t address);
// Host pointer to a Cx4 RAM byte; null for the registers.
uint8_t *KzvCx4GetMemPointer(uint16_t address);
// Both resets: the RAM cleared.
void KzvCx4Reset();

// The chip's maths, for tests.
int16_t Cx4Sine(int angle);
int16_t Cx4Cosine(int angle);
struct Cx4LineStepResult {
    int32_t length, stepX, stepY;
};
Cx4LineStepResult Cx4LineStep(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
uint16_t Cx4VectorAngle(int16_t x, int16_t y);

extern const SnapshotChipBlock kCx4SnapshotBlock;
