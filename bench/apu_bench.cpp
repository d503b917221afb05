// The sound unit alone: the SPC700 running a driver-like loop and the S-DSP with eight looping
// voices, echo and gaussian interpolation. Reported as emulated seconds per host second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/memory/settings.h"

namespace {

constexpr int kCyclesPerSecond = 32 * 32040;

void SetUpBusyUnit() {
    Settings.SoundOutputRate = 32040;
    Settings.SoundInputRate = 32040;
    Settings.SoundInterpolation = 2;
    KzvInitSound(32);
    KzvApuReset();
    Spc.IplEnable = 0;
    // Directory at $0300: every voice plays a 16-block looping sample at $1000.
    ApuRam[0x300] = 0x00; ApuRam[0x301] = 0x10; ApuRam[0x302] = 0x00; ApuRam[0x303] = 0x10;
    for (int b = 0; b < 16; b++) {
        uint8_t* block = ApuRam + 0x1000 + 9 * b;
        block[0] = uint8_t(0xB4 | (b == 15 ? 3 : 0));
        for (int i = 1; i < 9; i++) block[i] = uint8_t(b * 37 + i * 11);
    }
    for (int v = 0; v < 8; v++) {
        Dsp.WriteRegister(uint8_t(v * 16 + 0), 0x40);
        Dsp.WriteRegister(uint8_t(v * 16 + 1), 0x40);
        Dsp.WriteRegister(uint8_t(v * 16 + 2), uint8_t(v * 29));
        Dsp.WriteRegister(uint8_t(v * 16 + 3), uint8_t(0x08 + v));
        Dsp.WriteRegister(uint8_t(v * 16 + 5), 0x8F);
        Dsp.WriteRegister(uint8_t(v * 16 + 6), 0xE0);
        Dsp.WriteRegister(uint8_t(v * 16 + 15), v == 0 ? 0x40 : 0x08);
    }
    const uint8_t globals[][2] = {{0x0C, 0x7F}, {0x1C, 0x7F}, {0x2C, 0x30}, {0x3C, 0x30}, {0x0D, 0x40},
                                  {0x4D, 0xFF}, {0x5D, 0x03}, {0x6D, 0x80}, {0x7D, 0x04}, {0x6C, 0x00},
                                  {0x4C, 0xFF}};
    for (const auto& g : globals) Dsp.WriteRegister(g[0], g[1]);
    // A driver-like loop: poll a port and a timer, read a DSP register, touch RAM.
    const uint8_t program[] = {0x8F, 0x01, 0xF1,       // timer 0 on
                               0xE4, 0xF4,             // loop: MOV A,$F4
                               0xE4, 0xFD,             // MOV A,$FD
                               0x8F, 0x08, 0xF2,       // MOV $F2,#$08
                               0xE4, 0xF3,             // MOV A,$F3
                               0xD5, 0x00, 0x20,       // MOV $2000+X,A
                               0x3D,                   // INC X
                               0x2F, 0xF0};            // BRA loop
    std::memcpy(ApuRam + 0x200, program, sizeof program);
    Spc.PC = 0x200;
}

void SoundUnitEmulatedSeconds(benchmark::State& state) {
    SetUpBusyUnit();
    std::vector<int16_t> out(4096);
    // One iteration is one NTSC frame of sound: 262 line ends' worth of SPC700 cycles.
    const int perLine = kCyclesPerSecond / 60 / 262;
    for (auto _ : state) {
        for (int line = 0; line < 262; line++) {
            Spc.Cycles -= perLine;
            Spc.Run();
            Dsp.CatchUp();
        }
        const int32_t n = KzvGetSampleCount();
        KzvMixSamples(out.data(), n < 4096 ? n & ~1 : 4096);
    }
    const double emulatedSecondsPerIteration = double(perLine) * 262 / kCyclesPerSecond;
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(emulatedSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SoundUnitEmulatedSeconds)->Unit(benchmark::kMillisecond);

} // namespace
