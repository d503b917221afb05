// What the main processor and cartridge set-up call of the sound processor.
#pragma once
#include <cstdint>

// Sets the master-cycle to SPC700-step ratio for the region, scaled by a per-title speed-up.
void KzvApuSetSpeedHack(int32_t value);
