// Joypad serial and automatic reads: the latch line of $4016, the bit streams that each device
// shifts out on $4016/$4017, the automatic read into $4218-$421F, and the light-gun latch position.
#pragma once
#include <cstdint>

// Bit 0 of a $4016 write (and the automatic read's pulse): a rising edge latches the devices, a
// falling edge makes the selected devices current.
void KzvSetJoypadLatch(uint8_t level);
// One serial read of $4016 or $4017 (0 and 1 name the ports too).
uint8_t KzvReadJoypadPort(uint16_t address);
// The automatic read of both ports into $4218-$421F.
void KzvAutoJoypadRead();
// Where the PPU latches its H/V counters for a light gun aimed at dot (x, y).
void KzvLatchGunPosition(int16_t x, int16_t y);
