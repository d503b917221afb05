// DSP chips through their port: a DSP-1 raster line, a DSP-1 projection, a DSP-4 road stretch
// with its segment list.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

#include "core/chips/dsp.h"
#include "core/memory/settings.h"

namespace {

// Chip number, bus split and handlers are globals, so each benchmark sets them again before its
// first port access.
void Fit(uint8_t chip, uint32_t layout)
{
    Settings.DspChipNumber = chip;
    DspBusConfig = {layout, 0xC000u}; // layouts 0 and 5 both split at $C000
    KzvSelectDspHandlers(chip);
    KzvClearDspChips();
}

// Sends each word low byte first. The shift is done on the unsigned value, so a negative word
// keeps its two's complement bits: -0x2000 goes out as $00, then $E0.
void Words(std::initializer_list<int> words)
{
    for (int w : words) {
        KzvWriteDspPort(static_cast<uint8_t>(w), 0x8000);
        KzvWriteDspPort(static_cast<uint8_t>(static_cast<unsigned>(w) >> 8), 0x8000);
    }
}

void Dsp1RasterLine(benchmark::State &state)
{
    Fit(1, 0);
    KzvWriteDspPort(0x02, 0x8000);
    Words({0, 0, 0x1000, 0x0800, 0x0100, 0, -0x2000});
    // Drains the four result words of command $02, so that the next byte written starts a new
    // command.
    for (int i = 0; i < 8; ++i)
        KzvReadDspPort(0x8000);
    KzvWriteDspPort(0x0A, 0x8000);
    Words({0});
    // Command $0A is sent once, before the timing; each iteration just reads on, eight bytes for
    // four words.
    for (auto _ : state)
        for (int i = 0; i < 8; ++i)
            benchmark::DoNotOptimize(KzvReadDspPort(0x8000));
}
BENCHMARK(Dsp1RasterLine);

void Dsp1Project(benchmark::State &state)
{
    Fit(1, 0);
    KzvWriteDspPort(0x02, 0x8000);
    Words({0, 0, 0x1000, 0x0800, 0x0100, 0, -0x2000});
    for (auto _ : state) {
        KzvWriteDspPort(0x06, 0x8000);
        Words({0x0100, 0x0400, 0});
        for (int i = 0; i < 6; ++i)
            benchmark::DoNotOptimize(KzvReadDspPort(0x8000));
    }
}
BENCHMARK(Dsp1Project);

// One $0001 stretch of 40 segments per iteration.
void Dsp4RoadStretch(benchmark::State &state)
{
    Fit(4, 5);
    for (auto _ : state) {
        Words({0x0001, 0, 0x0010, 48, 0, 100, 224, 0, 0x0020, 128, 0x1000, 10, 0, 1, 0, 2, 0x4000, 0, 0, 0, 0,
               0, 0});
        for (int i = 0; i < 10 + 6 * 40; ++i)
            benchmark::DoNotOptimize(KzvReadDspPort(0x8000));
        // Goes out as $00, $80 and ends the stretch, so that the next iteration's $0001 is taken
        // as a command again.
        Words({-32768});
    }
}
BENCHMARK(Dsp4RoadStretch);

} // namespace
