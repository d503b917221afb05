// Cx4 behind $6000-$7FFF: 3 KiB of RAM at $6000 (mirrored at $7000), the registers at $7F40 and
// the command parameters at $7F80 (mirrored at $7FC0), open bus between; a write of the command
// register runs the requested operation at once in the host's arithmetic. The RAM, registers and
// parameters keep their places in the 8 KiB Cx4 area of the cartridge memory.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

// Cx4 RAM and registers behind block code 13.
uint8_t KzvCx4GetByte(uint32_t address);
void KzvCx4SetByte(uint8_t value, uint16_t address);
// Biased base (as a map entry) of the block at $6000 for fetches and DMA; 0 for the one at $7000.
uint64_t KzvCx4GetBasePointer(uint32_t address);
// Host pointer to a Cx4 RAM or parameter byte; null for the registers and open bus.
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
