// Sound blocks from save-state files: bytes of the input overwrite a valid block (at an offset the
// input chooses) and the damaged block goes through both loaders; whatever loads must then run
// without reaching outside the sound unit's memory, and must run in bounded time. Property: a
// loaded state is a fixed point: saved, loaded and saved again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"

namespace {

const std::vector<uint8_t>& ValidBlock() {
    static std::vector<uint8_t> block = [] {
        Settings.SoundOutputRate = 32040;
        Settings.SoundInputRate = 32040;
        KzvInitSound(32);
        Cpu.Cycles = 0;
        KzvApuReset();
        KzvApuSetSpeedHack(0);
        // Let the boot program run a little, so the block holds a live machine.
        Cpu.Cycles = 20000;
        KzvApuEndScanline();
        std::vector<uint8_t> b(kApuBlockSize);
        KzvApuSaveState(b.data());
        return b;
    }();
    return block;
}

// Saves the loaded state, loads the copy and saves again: both images must be equal.
void CheckFixedPoint() {
    static std::vector<uint8_t> first(kApuBlockSize), second(kApuBlockSize);
    KzvApuSaveState(first.data());
    if (!KzvApuLoadState(first.data(), first.size())) std::abort();
    KzvApuSaveState(second.data());
    if (first != second) std::abort();
}

void RunLoaded() {
    CheckFixedPoint();
    Settings.SoundInterpolation = 4;
    Spc.Cycles -= 3000;
    Spc.Run();
    Dsp.CatchUp();
    Settings.SoundInterpolation = 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block = ValidBlock();
    if (size >= 3) {
        const size_t offset = (size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16) % block.size();
        const size_t n = std::min(size - 3, block.size() - offset);
        std::memcpy(block.data() + offset, data + 3, n);
    }
    if (KzvApuLoadState(block.data(), block.size())) RunLoaded();
    // The old layout reads the same bytes differently, with every length up to the block's.
    const size_t oldSize = size >= 1 ? block.size() - (data[0] % 64) * 8 : block.size();
    if (KzvApuLoadOldState(block.data(), oldSize)) RunLoaded();
    // Version 8-11 blocks are rearranged before loading.
    KzvApuAdjustOldBlock(block.data());
    if (KzvApuLoadState(block.data(), block.size())) RunLoaded();
    return 0;
}
