// Random CPU I/O register writes and reads, DMA set-ups and starts, HDMA frames and lines, mixed
// with B-bus writes, while the scanline events run: nothing may index outside a table or buffer,
// no transfer is left marked as running between operations, and the channel and picture
// registers stay in the ranges their writes can produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/hdma.h"
#include "core/cpu/scheduler.h"
#include "core/cpu/io_registers.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/ppu/render_buffers.h"
#include "core/sa1/sa1.h"
#include "../support/console_setup.h"

namespace {

bool SetUpOnce()
{
    KzvResetCoreSettings();
    if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics()) {
        return false;
    }
    kzvtest::MapSystemAndWram();
    // Some ROM in the upper half of banks $00-$3F and $80-$BF.
    for (uint32_t i = 0; i < 0x80000; ++i) {
        Memory.Rom[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    KzvMapLoRomRange(Memory, 0x00, 0x3F, 0x8000, 0xFFFF, 0x80000);
    KzvMapLoRomRange(Memory, 0x80, 0xBF, 0x8000, 0xFFFF, 0x80000);
    KzvBuildWriteMap(Memory);
    return true;
}

void CheckState()
{
    static KzvDmaChannel channels[8];
    static KzvPpuState ppu;
    std::memcpy(channels, DmaChannels, sizeof channels);
    KzvClampDmaChannelRanges(channels);
    ppu = Ppu;
    KzvClampPpuStateRanges(ppu);
    // A transfer that reads $2137 after the line's end latches an H position past the line.
    ppu.HBeamPosLatched = Ppu.HBeamPosLatched;
    if (Cpu.InDMAorHDMA || Cpu.CurrentDmaChannel < -1 || Cpu.CurrentDmaChannel > 7 ||
        std::memcmp(channels, DmaChannels, sizeof channels) != 0 || std::memcmp(&ppu, &Ppu, sizeof ppu) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready) {
        return 0;
    }
    kzvtest::ResetConsoleState(512); // the render-line event of line 0 comes first
    Sa1State.in_char_dma = 0;
    // The SA-1 can be switched on below but never runs here; the line ends still wind its clock
    // back, which the real run loop levels after every instruction. Each run starts level.
    Sa1State.Cycles = 0;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next();
        const uint8_t a = next();
        uint8_t b = next();
        switch (op & 7) {
        case 0:
        case 1: { // channel registers; counts kept small so that a run stays short
            const uint16_t address = static_cast<uint16_t>(0x4300 | (a & 0x7F));
            if ((address & 0xF) == 0x6) {
                b &= 0x01;
            }
            KzvWriteCpuRegister(b, address);
            break;
        }
        case 2: // control registers, the multiplier, divider and timer
            KzvWriteCpuRegister(b, static_cast<uint16_t>(0x4200 | (a & 0x1F)));
            break;
        case 3:
            KzvReadCpuRegister(static_cast<uint16_t>(0x4000 | (a << 4 & 0x1FF0) | (op >> 4)));
            break;
        case 4: // B-bus registers
            KzvWritePpuRegister(b, static_cast<uint16_t>(0x2100 | a));
            break;
        case 5: // HDMA steps outside the scheduler
            if (op & 8) {
                Memory.IoRegisters[0x420C] = a;
                KzvStartHdmaFrame();
            } else {
                Ppu.HDMA = KzvRunHdmaLine(static_cast<uint8_t>(Ppu.HDMA | (a & b)));
            }
            while (Cpu.Cycles >= Cpu.NextEvent) { // the HDMA step's time, as the scheduler catches up
                KzvProcessLineEvent();
            }
            break;
        case 6:
            if (op & 0x80) { // the chips that replace the transfer's source
                Settings.HasSa1 = a & 1;
                Sa1State.in_char_dma = (a >> 1) & 1;
                Settings.HasSdd1 = (a >> 2) & 1;
                Settings.HasSpc7110 = (a >> 3) & 1;
                Memory.IoRegisters[0x2231] = b;
                Memory.IoRegisters[0x4801] = next();
            } else { // work RAM contents, the tables' source
                Memory.Wram[(static_cast<uint32_t>(a) << 8 | b) * 2 % kWramSize] = next();
            }
            break;
        default: // time passes: the scanline events run
            Cpu.Cycles += a * 8;
            while (Cpu.Cycles >= Cpu.NextEvent) {
                KzvProcessLineEvent();
            }
            break;
        }
        CheckState();
    }
    return 0;
}
