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
