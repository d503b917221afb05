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

namespace {

constexpr size_t kImageSize = 0x40000;

const std::vector<uint8_t> &Image()
{
    static const std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> r(kImageSize);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = uint8_t(i * 13 + (i >> 8));
        r[0] = 0x80; // BRA to itself at $8000
        r[1] = 0xFE;
        std::memcpy(&r[0x7FC0], "KZV CHEAT FUZZ       ", 21);
        r[0x7FD5] = 0x20;
        r[0x7FD6] = 0x02; // ROM and save RAM
        r[0x7FD7] = 0x08;
        r[0x7FD8] = 0x03;
        r[0x7FDC] = r[0x7FDD] = 0xFF;
        r[0x7FDE] = r[0x7FDF] = 0x00;
        r[0x7FFC] = 0x00;
        r[0x7FFD] = 0x80;
        return r;
    }();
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
