// The GSU alone drawing a 256 x 256 16-colour OBJ screen pixel by pixel (colour = x + y; FROM,
// ADD, COLOR, PLOT, LOOP and its delay byte per pixel), one frame = 262 line runs. Counters: frames
// per second, GSU instructions per second and, where the kernel lets a process count its own
// instructions, host instructions per GSU instruction.
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/superfx/gsu_state.h"

namespace {

constexpr uint32_t kLoRomView = 0x800000;
constexpr int kLinesPerFrame = 262;

const uint8_t kPlotProgram[] = {
    0xA2, 0x00,       // IBT R2,#0
    0xA1, 0x00,       // row: IBT R1,#0
    0xFC, 0x00, 0x01, // IWT R12,#256
    0xFD, 0x0B, 0x00, // IWT R13,#pixel
    0x01,             // NOP
    0xB1, 0x52,       // pixel: FROM R1; ADD R2
    0x4E,             // COLOR
    0x4C,             // PLOT
    0x3C, 0x01,       // LOOP; NOP
    0xD2,             // INC R2
    0x05, 0xEE, 0x01, // BRA row; NOP
};

bool SetUp(uint8_t clsr, uint32_t percent)
{
    static const bool ready = [] {
        KzvResetCoreSettings();
        return KzvAllocateCartMemory(Memory);
    }();
    if (!ready)
        return false;
    Settings.HasSuperFX = 1;
    Settings.SuperFxClockPercent = percent;
    Memory.FrameRate = 60;
    Timings.V_Max = 262;
    GsuHostLink.nRomBanks = 32;
    KzvRestartSuperFX();
    std::memcpy(Memory.Rom + kLoRomView, kPlotProgram, sizeof kPlotProgram);
    KzvWriteSuperFXPort(clsr, 0x3039);
    KzvWriteSuperFXPort(0x24 | 0x10 | 1, 0x303A); // OBJ height, RON, 16 colours
    KzvWriteSuperFXPort(0, 0x301E);
    KzvWriteSuperFXPort(0, 0x301F);
    return true;
}

// Host instructions of this process in user mode; -1 when the kernel refuses.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    void Start()
    {
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    long long Stop()
    {
        long long count = -1;
        if (fd_ < 0)
            return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        if (read(fd_, &count, sizeof count) != sizeof count)
            return -1;
        return count;
    }

private:
    int fd_ = -1;
};

void PlotFrames(benchmark::State &state)
{
    if (!SetUp(static_cast<uint8_t>(state.range(0)), static_cast<uint32_t>(state.range(1)))) {
        state.SkipWithError("memory not allocated");
        return;
    }
    const double perFrame = double(GsuLineInstructionCount()) * kLinesPerFrame;
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state)
        for (int line = 0; line < kLinesPerFrame; ++line)
            KzvRunSuperFXLine();
    const long long host = counter.Stop();
    const double frames = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["gsu_ips"] = benchmark::Counter(frames * perFrame, benchmark::Counter::kIsRate);
    if (host >= 0)
        state.counters["host_instr_per_gsu_instr"] = double(host) / (frames * perFrame);
}

// Arguments: CLSR (0 slow, 1 fast clock), speed percent.
BENCHMARK(PlotFrames)->Args({0, 100})->Args({1, 100})->Args({1, 500});

} // namespace
