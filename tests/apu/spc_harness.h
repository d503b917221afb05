// Helpers for driving the SPC700 directly in tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"

namespace apu_test {

// Powers the sound unit and unmaps the boot ROM, so that the whole 64 KiB is RAM.
inline void PowerWithoutIpl() {
    Spc.Power();
    Dsp.Reset();
    Spc.IplEnable = 0;
}

// The whole sound unit as a game starts it: NTSC link, 32 kHz in and out, rings of 32 ms, reset.
inline void FreshSoundUnit() {
    Settings.RegionPal = 0;
    Settings.SoundOutputRate = 32040;
    Settings.SoundInputRate = 32040;
    Settings.HasMsu1 = 0;
    Settings.SoundMuted = 0;
    KzvInitSound(32);
    Cpu.Cycles = 0;
    KzvApuReset();
    KzvApuSetSpeedHack(0);
}

inline void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ApuRam[address++] = b;
}

inline void Poke(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) ApuRam[address++] = b;
}

// Runs exactly one instruction (all its steps) and returns the cycles it charged.
inline int RunOneInstruction() {
    int total = 0;
    do {
        Spc.Cycles = -1;
        Spc.Run();
        total += Spc.Cycles + 1;
    } while (Spc.Step != 0);
    return total;
}

// Gives the SPC700 a budget of n cycles.
inline void RunCycles(int n) {
    Spc.Cycles -= n;
    Spc.Run();
}

} // namespace apu_test
