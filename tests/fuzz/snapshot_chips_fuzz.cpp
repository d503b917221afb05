// Snapshot loader on cartridges with chips: the first byte picks a cartridge (a small image whose
// header names a SuperFX, an SA-1, a DSP, a Cx4, an OBC1, a Seta DSP, an S-DD1, an SPC7110 or an
// S-RTC), whose state after a frame is the base; the rest are edits as in the snapshot_loader
// target (a 16-bit offset counted from the first chip block, a length and that many bytes), so
// that the chips' pointer, index and count fields are what gets changed. A refused snapshot must
// leave the machine as it was; an accepted one must save back unchanged after a frame and a
// reload, and loading the base after it must give the base back (the battery clocks aside).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/services/snapshot.h"
#include "fuzz_scratch.h"
#include "snapshot_compare.h"

namespace {

struct Cart {
    uint8_t map, type;
    bool hiRom;
    uint8_t sizeByte, byte2A; // header bytes $x7, $xA
};

constexpr Cart kCarts[] = {
    {0x20, 0x15, false, 0x0A, 0x33}, // SuperFX with save RAM
    {0x23, 0x35, false, 0x0A, 0x33}, // SA-1
    {0x20, 0x03, false, 0x0A, 0x33}, // DSP-1
    {0x20, 0x05, false, 0x0A, 0x33}, // DSP-2
    {0x30, 0x05, false, 0x0A, 0xB2}, // DSP-3
    {0x30, 0x03, false, 0x0A, 0x33}, // DSP-4
    {0x20, 0xF3, false, 0x0A, 0x33}, // Cx4
    {0x30, 0x25, false, 0x0A, 0x33}, // OBC1
    {0x30, 0xF6, false, 0x0A, 0x33}, // ST010
    {0x30, 0xF6, false, 0x09, 0x33}, // ST011
    {0x30, 0xF5, false, 0x0A, 0x33}, // ST018
    {0x32, 0x45, false, 0x0A, 0x33}, // S-DD1
    {0x3A, 0xF5, true, 0x0A, 0x33},  // SPC7110
    {0x3A, 0xF9, true, 0x0A, 0x33},  // SPC7110 with its clock
    {0x35, 0x55, true, 0x0A, 0x33},  // S-RTC
};
constexpr size_t kCartCount = sizeof kCarts / sizeof kCarts[0];
constexpr size_t kImageSize = 0x100000;

// A 1 MiB image whose code loops at the reset vector, with the cartridge's header.
std::vector<uint8_t> Image(const Cart &c)
{
    std::vector<uint8_t> rom(kImageSize, 0);
    const size_t h = c.hiRom ? 0xFFC0 : 0x7FC0;
    const size_t code = c.hiRom ? 0x8000 : 0x0000;
    rom[code] = 0x80; // BRA to itself
    rom[code + 1] = 0xFE;
    std::memcpy(&rom[h], "KZV CHIP FUZZ        ", 21);
    rom[h + 0x15] = c.map;
    rom[h + 0x16] = c.type;
    rom[h + 0x17] = c.sizeByte;
    rom[h + 0x18] = 0x03; // 8 KiB save RAM
    rom[h + 0x19] = 0x01;
    rom[h + 0x1A] = c.byte2A;
    rom[h + 0x1C] = 0xFF; // checksum $0000 with its complement
    rom[h + 0x1D] = 0xFF;
    rom[h + 0x3C] = 0x00; // reset vector $8000
    rom[h + 0x3D] = 0x80;
    return rom;
}

// Offset of the first block after TIM (the chip blocks), or the end.
size_t ChipBlocksStart(const std::vector<uint8_t> &bytes)
{
    for (size_t at = 14; at + 11 <= bytes.size();) {
        size_t length = 0;
        for (size_t i = at + 4; i < at + 10; ++i)
            length = length * 10 + size_t(bytes[i] - '0');
        at += 11 + length;
        if (std::memcmp(&bytes[at - 11 - length], "TIM", 3) == 0)
            return at;
    }
    return bytes.size();
}

// Loads cartridge `which` (when another is loaded) and gives its base snapshot: taken after its
// first frame, and loaded again whenever the cartridge comes back.
const std::vector<uint8_t> &Base(size_t which)
{
    static bool ready = [] {
        KzvResetCoreSettings();
        kzvfuzz::KeepFilesInScratch();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            std::abort();
        KzvInitSound(32);
        return true;
    }();
    (void)ready;
    static size_t loaded = kCartCount;
    static std::vector<uint8_t> images[kCartCount], bases[kCartCount];
    if (loaded != which) {
        if (images[which].empty())
            images[which] = Image(kCarts[which]);
        static const std::string name = (kzvfuzz::ScratchDirectory() / "chip.sfc").string();
        Settings.FastSavestate = 0;
        if (!KzvLoadRomFromMemory(Memory, images[which].data(), images[which].size(), name.c_str()))
            std::abort();
        if (bases[which].empty()) {
            KzvRunCpuToFrameEnd();
            bases[which] = kzvfuzz::TakeSnapshot();
        } else if (KzvUnserializeState(bases[which].data(), bases[which].size()) != kSnapshotLoaded) {
            std::abort();
        }
        loaded = which;
    }
    return bases[which];
}

void CheckSame(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what)
{
    kzvfuzz::CheckSameSnapshotButClock(got, want, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> &base = Base(data[0] % kCartCount);
    static std::vector<uint8_t> input;
    input = base;
    const size_t chips = ChipBlocksStart(base);
    const size_t span = input.size() - chips;
    for (size_t at = 1; span && at + 3 <= size;) {
        const size_t offset = chips + (size_t(data[at]) | size_t(data[at + 1]) << 8) % span;
        const size_t n = std::min({size_t(data[at + 2]), size - at - 3, input.size() - offset});
        std::memcpy(input.data() + offset, data + at + 3, n);
        at += 3 + n;
    }
    Settings.FastSavestate = (data[0] & 0x80) ? 1 : 0;
    kzvfuzz::CheckLoadOutcome(KzvUnserializeState(input.data(), input.size()), base, CheckSame);
    return 0;
}
