// Arbitrary GSU programs and register windows (the cartridge image is outside input), and
// arbitrary staged snapshot records through the SFX block's check and load step: no access may
// leave the ROM buffer, the save RAM or the register window, and every state the GSU reaches by
// running must pass the SFX block's check, so that a state saved at any moment loads back.
//   byte 0: ROM bank count, byte 1: mode bits (snapshot record or not), then 64 window bytes
//   ($3000-$303F), then the program (bank 0 of the GSU's view and bank $40).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/superfx/gsu_state.h"

namespace {

constexpr uint32_t kLoRomView = 0x800000;
constexpr size_t kWindowBytes = 64;
constexpr int kLines = 3;

bool SetUpOnce()
{
    KzvResetCoreSettings();
    return KzvAllocateCartMemory(Memory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready || size < 2 + kWindowBytes)
        return 0;
    Settings.HasSuperFX = 1;
    Settings.SuperFxClockPercent = 100;
    Memory.FrameRate = 60;
    Timings.V_Max = 262;
    GsuHostLink.nRomBanks = data[0];
    const uint8_t modeBits = data[1];
    KzvRestartSuperFX();
    const uint8_t *program = data + 2 + kWindowBytes;
    const size_t programSize = size - 2 - kWindowBytes;
    const size_t n = programSize < 0x10000 ? programSize : 0x10000;
    std::memcpy(Memory.Rom + kLoRomView, program, n);
    std::memcpy(Memory.Rom, program, n);

    if ((modeBits & 1) && programSize >= 2) {
        // The program bytes double as a staged record (pointer fields as offsets from their base).
        KzvGsuState staged = GsuState;
        const size_t m = programSize < sizeof staged ? programSize : sizeof staged;
        std::memcpy(&staged, program, m);
        // Fields the snapshot does not carry keep their live values.
        staged.pvRegBase = GsuState.pvRegBase;
        staged.pvRegisters = GsuState.pvRegisters;
        staged.pvRam = GsuState.pvRam;
        staged.pvRom = GsuState.pvRom;
        staged.pfPlot = GsuState.pfPlot;
        staged.pfRpix = GsuState.pfRpix;
        std::memcpy(staged.apvRomBank, GsuState.apvRomBank, sizeof staged.apvRomBank);
        const uintptr_t base = reinterpret_cast<uintptr_t>(staged.pvRegBase);
        staged.pvDreg = reinterpret_cast<uint32_t *>(base + (program[0] & 0x1F) * 4 - 32);
        staged.pvSreg = reinterpret_cast<uint32_t *>(base + (program[1] & 0x0F) * 4);
        if (kGsuSnapshotBlock.check(&staged, kSnapshotVersion)) {
            GsuState = staged;
            kGsuSnapshotBlock.post_load(kSnapshotVersion);
        }
    }
    // The start registers last: SFR, then R15's high byte.
    for (size_t i = 0; i < kWindowBytes; ++i)
        if (i != 0x1F && i != 0x30)
            KzvWriteSuperFXPort(data[2 + i], static_cast<uint16_t>(0x3000 + i));
    KzvWriteSuperFXPort(data[2 + 0x30], 0x3030);
    KzvWriteSuperFXPort(data[2 + 0x1F], 0x301F);
    for (int line = 0; line < kLines; ++line) {
        GsuHostLink.bRanThisLine = 0;
        KzvRunSuperFXLine();
        if (modeBits & 2)
            KzvWriteSuperFXPort(static_cast<uint8_t>(modeBits), 0x3030);
        (void)KzvReadSuperFXPort(0x3031);
        KzvGsuState reached = GsuState;
        if (!kGsuSnapshotBlock.check(&reached, kSnapshotVersion))
            std::abort(); // a state the GSU reached itself was refused
    }
    return 0;
}
