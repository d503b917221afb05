// Random sequences of B-bus register writes and reads with random beam positions and transfer
// flags: no sequence may index outside a table or buffer, and the registers stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/counters.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/ppu/render_buffers.h"
#include "../support/console_setup.h"

namespace {

bool SetUpOnce()
{
    KzvResetCoreSettings();
    return KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
}

// Every field stays in the range its register can produce: bringing a copy into range changes
// nothing (a write that stored an impossible value would show here).
void CheckRanges()
{
    static KzvPpuState copy;
    copy = Ppu;
    KzvClampPpuStateRanges(copy);
    if (std::memcmp(&copy, &Ppu, sizeof copy) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready) {
        return 0;
    }
    kzvtest::ResetConsoleState();
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next();
        const uint8_t a = next();
        const uint8_t b = next();
        switch (op & 7) {
        case 0:
        case 1:
        case 2: // picture registers, the ports and the WRAM port
            KzvWritePpuRegister(b, static_cast<uint16_t>(0x2100 | a));
            break;
        case 3:
            KzvReadPpuRegister(static_cast<uint16_t>(0x2100 | a));
            break;
        case 4: // anywhere in the window
            if (op & 8) {
                KzvWritePpuRegister(b, static_cast<uint16_t>(0x2000 | (a << 5 & 0x1FFF) | (op >> 4)));
            } else {
                KzvReadPpuRegister(static_cast<uint16_t>(0x2000 | (a << 5 & 0x1FFF) | (op >> 4)));
            }
            break;
        case 5: // beam position and latches
            Cpu.V_Counter = a + ((op & 8) ? 256 : 0);
            Cpu.Cycles = b * 6;
            Ppu.GunHLatch = static_cast<uint16_t>(next() * 2);
            Ppu.GunVLatch = static_cast<uint16_t>((op & 0x10) ? kNoGunLatch : next());
            Memory.IoRegisters[0x4213] = static_cast<uint8_t>(op & 0x80);
            break;
        case 6: // a transfer in progress, either direction
            Cpu.InDMAorHDMA = a & 1;
            Cpu.InWRAMDMAorHDMA = (a >> 1) & 1;
            Cpu.CurrentDmaChannel = (a & 4) ? (b & 7) : -1;
            DmaChannels[b & 7].ReverseTransfer = (b >> 3) & 1;
            Settings.VramAccessBlocking = (a >> 3) & 1;
            break;
        default: { // lines latched but undrawn, or a loaded state of random bytes
            if (op & 8) {
                auto *bytes = reinterpret_cast<uint8_t *>(&Ppu);
                bytes[(a << 8 | b) % sizeof Ppu] = next();
                KzvClampPpuStateRanges(Ppu);
            } else {
                PpuInternals.FirstUndrawnLine = a % 240;
                PpuInternals.LatchedLineEnd = PpuInternals.FirstUndrawnLine + b % 16;
            }
            break;
        }
        }
        CheckRanges();
    }
    return 0;
}
