// The scanline event scheduler: six events per line (HDMA set-up, render line, work-RAM refresh,
// H-blank start, HDMA, line end) that drive HDMA, line latching, the other processors' catch-up,
// the frame wrap, V-blank with its NMI and the automatic joypad read.
#pragma once
#include <cstdint>

#include "core/memory/core_linkage.h"

// Performs the event named by Cpu.WhichEvent and schedules the next one. Callers add cycles and
// call it while Cpu.Cycles >= Cpu.NextEvent (one call may leave that true again).
void KzvProcessLineEvent();

// Called before each event is performed, when set (tests and debuggers watch the events with it;
// it must leave the machine as it is).
extern void (*KzvLineEventObserver)() KZV_CORE_LOCAL;

// Moves WhichEvent to the next event of the cycle and NextEvent to its position.
void KzvScheduleNextLineEvent();

// True when every event that an instruction ending at cycle end would run is passive: it only
// reschedules, latches the line's scroll or adds the refresh pause, so it does the same at any
// cycle of that instruction and changes nothing a program can read. pause gets the cycles they add
// (the instruction then ends at end + pause). The line end is never passive.
bool KzvPassiveLineEventsUpTo(int32_t end, int32_t &pause);
