// The game's cheat file as the loader reads it at every game load: the input is written as the
// .cht file beside a small LoROM image, the image is loaded (which imports the file and lets the
// enabled cheats take over their bytes), they are held as at a frame end, and every cheat is
// removed again. Then no ROM byte that no code names may have changed, and one that a single
// code named must hold its byte again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/services/cheats.h"
#include "fuzz_scratch.h"
#include "lorom_image.h"

namespace {

constexpr size_t kImageSize = kzvfuzz::kLoopingLoRomSize;

const std::vector<uint8_t> &Image()
{
    static const std::vector<uint8_t> rom = kzvfuzz::LoopingLoRomImage("KZV CHEAT FUZZ       ");
    return rom;
}

// The host byte behind a 24-bit address when plain memory answers there, else null.
const uint8_t *HostByte(uint32_t address)
{
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry))
        return nullptr;
    return reinterpret_cast<const uint8_t *>(uintptr_t(entry) + (address & 0xFFFF));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string game = [] {
        KzvResetCoreSettings();
        kzvfuzz::KeepFilesInScratch();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            std::abort();
        KzvInitSound(32);
        KzvCheatsEnable();
        return (kzvfuzz::ScratchDirectory() / "cheat.sfc").string();
    }();
    {
        std::ofstream file(kzvfuzz::ScratchDirectory() / "cheat.cht", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    const std::vector<uint8_t> &image = Image();
    if (!KzvLoadRomFromMemory(Memory, image.data(), image.size(), game.c_str()))
        std::abort();
    KzvApplyCheats(); // as every frame end does
    static std::vector<int> named(kImageSize); // how many codes name each ROM byte
    std::fill(named.begin(), named.end(), 0);
    for (const CheatGroup &group : CheatList.Groups)
        for (const CheatCode &code : group.Codes)
            if (const uint8_t *p = HostByte(code.Address); p >= Memory.Rom && p < Memory.Rom + kImageSize)
                ++named[size_t(p - Memory.Rom)];
    KzvDeleteCheatGroups();
    if (!CheatList.Groups.empty())
        std::abort();
    for (size_t i = 0; i < image.size(); ++i) {
        if (named[i] <= 1 && Memory.Rom[i] != image[i])
            std::abort(); // a byte no other code holds was not given back
    }
    return 0;
}
