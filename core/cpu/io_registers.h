// The CPU's I/O block $4000-$5FFF: joypad serial ports, control and status registers
// $4200-$421F, the DMA channel registers $43x0-$43xF, the S-DD1 and SPC7110 windows, and the
// arithmetic that places the H/V timer IRQ.
#pragma once
#include <cstdint>

uint8_t KzvReadCpuRegister(uint32_t address);
// $4212 bits that follow the beam: V-blank (7), H-blank (6), automatic joypad read (0).
uint8_t KzvHvStatusBits();
void KzvWriteCpuRegister(uint8_t value, uint16_t address);

// Recomputes NextIRQTimer from the timer registers. immediate: a V-only timer whose line is the
// current one fires at once (the timers were just switched on or the line was just written).
void KzvUpdateHTimerPosition(bool immediate);
// The cycle, counted from the start of the current line, at which position p of line next comes.
int32_t KzvHvTimerCycle(int32_t p, int32_t line);
