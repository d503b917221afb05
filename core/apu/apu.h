// What the main processor and cartridge set-up call of the sound processor.
#pragma once
#include <cstdint>

// Sets the master-cycle to SPC700-step ratio for the region, scaled by a per-title speed-up.
void KzvApuSetSpeedHack(int32_t value);

// Brings the sound processor up to the main processor's time and stores the byte the SPC700
// reads at port 0-3.
void KzvApuWritePort(uint8_t port, uint8_t value);
// Brings the sound processor up to the main processor's time and returns its output port 0-3.
uint8_t KzvApuReadPort(uint8_t port);

// Line end: brings the SPC700 level with the main processor's Cycles, runs the S-DSP for its
// pending steps and signals the sound output when at least 48 stereo slots are buffered.
void KzvApuEndScanline();
// The main processor's Cycles right after the line-end rebase: the next catch-up counts from it.
void KzvApuSetCycleReference(int32_t cycles);
// Power-on reset and the reset button of the sound processor.
void KzvApuReset();
void KzvApuSoftReset();
