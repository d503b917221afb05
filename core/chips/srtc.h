// S-RTC real-time clock.
#pragma once
#include <cstdint>

// Puts the S-RTC in its start state and clears its clock data.
void SrtcInit();

// The byte read at $2800.
uint8_t SrtcRead();
// A byte written at $2801.
void SrtcWrite(uint8_t value);

// Both resets.
void SrtcReset();

// Clock data shared by the S-RTC and the SPC7110 clock: 13 time nibbles, 3 control bytes, the
// host time of the last update (32-bit little-endian); the libretro RTC memory region.
constexpr unsigned kRtcDataSize = 20;
extern uint8_t RtcData[kRtcDataSize];
