// Controller ports.
#pragma once
#include <cstdint>

// Disables controllers that are selected more than once.
void KzvVerifyControllers();

// Stops every running control multi and resets the ports' latch state (PPU register reset).
void KzvControlsStopMultis();
// Stops all multis and clears the latch, turbo and sticky state of every port (power-on reset).
void KzvControlsReset();
// The serial joypad port byte at $4016 or $4017.
uint8_t KzvReadJoypadPort(uint16_t address);
// Bit 0 of a $4016 write; a rising edge latches the controllers.
void KzvSetJoypadLatch(uint8_t latch);

// Automatic joypad read at the line end of ScreenHeight + 3: latches every port and fills the
// result registers $4218-$421F.
void KzvAutoJoypadRead();
