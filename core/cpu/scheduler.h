// The scanline event scheduler: six events per line (HDMA set-up, render line, work-RAM refresh,
// H-blank start, HDMA, line end) that drive HDMA, line latching, the other processors' catch-up,
// the frame wrap, V-blank with its NMI and the automatic joypad read.
#pragma once

// Performs the event named by Cpu.WhichEvent and schedules the next one. Callers add cycles and
// call it while Cpu.Cycles >= Cpu.NextEvent (one call may leave that true again).
void KzvProcessLineEvent();

// Moves WhichEvent to the next event of the cycle and NextEvent to its position.
void KzvScheduleNextLineEvent();
