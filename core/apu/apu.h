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
