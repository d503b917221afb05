// The ROM buffer after a load is the same whatever came before it: a load clears only what
// earlier loads, patches, layout repairs, chips and the game may have written, and this must
// never let a byte of theirs through. Each case does something that leaves bytes in the buffer,
// then loads a probe image; the whole buffer, the size, the CRC and the maps must be those of
// the same probe loaded right after start-up (the whole buffer cleared).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chips/chip_cart.h"
#include "core/cpu/bus.h"
#include "core/cpu/reset.h"
#include "core/memory/checksum.h"
#include "core/memory/loader.h"
#include "memory_fixture.h"
#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using kzvtest::ImageSpec;
using kzvtest::MakeImage;

void WriteFile(const fs::path &path, const Bytes &bytes)
{
    // Names are used again across cases, so the old content is dropped in full; a shorter image
    // must not keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// An IPS patch of one record, cutting the image to `cut` bytes after it.
Bytes OneRecordIps(uint32_t offset, const Bytes &data, uint32_t cut)
{
    // The data must have 1 to 0xFFFF bytes: the length field has two bytes, and a length of 0
    // would mean a run.
    Bytes p = {'P', 'A', 'T', 'C', 'H'};
    p.push_back(uint8_t(offset >> 16));
    p.push_back(uint8_t(offset >> 8));
    p.push_back(uint8_t(offset));
    p.push_back(uint8_t(data.size() >> 8));
    p.push_back(uint8_t(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    for (char c : {'E', 'O', 'F'})
        p.push_back(uint8_t(c));
    p.push_back(uint8_t(cut >> 16));
    p.push_back(uint8_t(cut >> 8));
    p.push_back(uint8_t(cut));
    return p;
}

// Every byte non-zero, so that whatever of it stays behind shows.
Bytes Filled(uint32_t size, uint8_t seed)
{
    Bytes b(size);
    // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never 0. The i >> 11 term shifts
    // the pattern every 2 KiB, and the seed makes the images of different cases differ.
    for (uint32_t i = 0; i < size; ++i)
        b[i] = uint8_t(1 + (i * 7 + seed + (i >> 11)) % 255);
    return b;
}

// Everything a load is judged by, copied out so that it outlives the next FreshStart.
struct Outcome {
    Bytes buffer;
    uint32_t size = 0;
    uint32_t crc = 0;
    std::vector<uint64_t> maps;
};

class RomBufferTest : public kzvtest::MemoryFixture {
public: // the case tables below drive it from lambdas
    void SetUp() override
    {
        // Comes first because the base clears KzvGameDirectory, which has to point to the
        // temporary directory afterwards.
        MemoryFixture::SetUp();
        dir_ = kzvtest::MakeTempDir("rom-buffer");
        KzvGameDirectory = dir_.string();
        ASSERT_TRUE(KzvSetUpGraphics());
    }
    void TearDown() override
    {
        // Taking an error code keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Start-up: every byte of the buffer cleared.
    static void FreshStart()
    {
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
    }
    static Outcome Taken()
    {
        Outcome o;
        // Takes the whole buffer and not just the image, since leftovers would sit behind the
        // image's end.
        o.buffer.assign(Memory.Rom, Memory.Rom + kRomBufferSize);
        o.size = Memory.CalculatedSize;
        o.crc = Memory.RomCrc32;
        // The picture holds codes and offsets instead of pointers, so it can be compared between
        // two loads.
        o.maps = kzvtest::MapPicture();
        return o;
    }
    bool LoadMemory(const Bytes &image) { return KzvLoadRomFromMemory(Memory, image.data(), image.size(), "probe.sfc"); }
    bool LoadFile(const std::string &name, const Bytes &image)
    {
        WriteFile(dir_ / name, image);
        return KzvLoadRomFromFile(Memory, (dir_ / name).string());
    }
    static void ExpectSame(const Outcome &got, const Outcome &want, const std::string &what)
    {
        EXPECT_EQ(got.size, want.size) << what;
        EXPECT_EQ(got.crc, want.crc) << what;
        EXPECT_TRUE(got.maps == want.maps) << what;
        size_t at = 0;
        // Stops at the first difference, so a failure gives one offset instead of a message for
        // each byte; reaching the buffer size means that all bytes are equal.
        while (at < kRomBufferSize && got.buffer[at] == want.buffer[at])
            ++at;
        EXPECT_EQ(at, size_t(kRomBufferSize)) << what << ": first differing byte at " << std::hex << at;
    }
    fs::path dir_;
};

TEST_F(RomBufferTest, ALoadSeesNoByteOfWhatCameBefore)
{
    const Bytes odd = Filled(0x6000, 3); // no header: the detection reads zeros past it
    const Bytes plain = MakeImage({0x100000, false, "PROBE PLAIN"});
    // The probes cover both ways of loading, and a short image as well as one with a full header.
    // Each takes the fixture as an argument because the lambdas are not members of it.
    struct Probe {
        const char *name;
        std::function<bool(RomBufferTest &)> load;
    } probes[] = {
        {"24 KiB by memory", [&](RomBufferTest &t) { return t.LoadMemory(odd); }},
        {"1 MiB by memory", [&](RomBufferTest &t) { return t.LoadMemory(plain); }},
        {"24 KiB by file", [&](RomBufferTest &t) { return t.LoadFile("probe.sfc", odd); }},
    };
    auto chipCart = [](uint8_t map, uint8_t type, uint32_t size = 0x100000) {
        return MakeImage(kzvtest::ChipSpec(map, type, size));
    };
    // Each case asserts that it really got into the state it is named for, as far as that can be
    // seen; without this a case could pass by leaving nothing behind. A failed ASSERT only leaves
    // the lambda, and the probe load still runs.
    struct Before {
        const char *name;
        std::function<void(RomBufferTest &)> run;
    } befores[] = {
        {"a 12 MiB image by memory",
         [](RomBufferTest &t) { ASSERT_TRUE(t.LoadMemory(Filled(kRomBufferSize, 1))); }},
        {"a 12 MiB image with a copier header by file",
         [](RomBufferTest &t) {
             Bytes b(512, 0);
             const Bytes f = Filled(kRomBufferSize, 2);
             b.insert(b.end(), f.begin(), f.end());
             ASSERT_TRUE(t.LoadFile("big.sfc", b));
         }},
        {"a file too large for the buffer",
         [](RomBufferTest &t) { EXPECT_FALSE(t.LoadFile("huge.sfc", Filled(kRomBufferSize + 0x2000, 4))); }},
        {"an IPS record at the end of the buffer, the image then cut to 32 KiB",
         [](RomBufferTest &t) {
             // The record fills the last 0x100 bytes of the buffer, then the cut brings the size
             // to 0x8000. The final size therefore says nothing about how far the patch wrote. The
             // patch is named after patched.sfc, so the probe does not pick it up.
             WriteFile(t.dir_ / "patched.ips", OneRecordIps(kRomBufferSize - 0x100, Bytes(0x100, 0xAB), 0x8000));
             ASSERT_TRUE(t.LoadFile("patched.sfc", Filled(0x10000, 5)));
             ASSERT_EQ(Memory.CalculatedSize, 0x8000u);
             ASSERT_EQ(Memory.Rom[kRomBufferSize - 1], 0xAB);
         }},
        {"the second interleave repair of a nine-block image",
         [](RomBufferTest &t) {
             // No reset comes between this and the probe load, so the setting must not change how
             // the probe is laid out.
             Settings.LoadForceInterleave2 = 1;
             ASSERT_TRUE(t.LoadMemory(Filled(0x90000, 6))); // nine blocks: the table swaps the tenth
         }},
        {"a cheat on a mirror past a short image",
         [](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(Filled(0x6000, 7)));
             KzvPokeByte(0x99, 0x00FFF0); // the LoROM bank shows 32 KiB: this byte is past the image
             // LoROM shows $00:FFF0 at offset 0x7FF0, past the 0x6000 bytes loaded, so the poke
             // leaves a byte that the image size does not cover.
             ASSERT_EQ(Memory.Rom[0x7FF0], 0x99);
         }},
        {"a Cx4 cartridge that wrote its RAM",
         [&](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(chipCart(0x20, 0xF3)));
             ASSERT_TRUE(Settings.HasCx4);
             // Stands in for a running game: the bytes are written after the load has finished, so
             // the load itself cannot have seen them.
             std::memset(Memory.Cx4Ram, 0x5C, 0x2000);
         }},
        {"an OBC1 cartridge (its RAM filled at reset)",
         [&](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(chipCart(0x30, 0x25)));
             ASSERT_TRUE(Settings.HasObc1);
         }},
        {"an SA-1 cartridge that wrote its conversion area",
         [&](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(chipCart(0x23, 0x35)));
             ASSERT_TRUE(Settings.HasSa1);
             // Fills 64 KiB inside the ROM buffer, at an offset that has nothing to do with the 1
             // MiB image size.
             std::memset(Memory.Rom + kSa1ScratchOffset, 0x77, 0x10000);
         }},
        {"a Super FX cartridge (its doubled view)",
         [&](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(chipCart(0x20, 0x13)));
             ASSERT_TRUE(Settings.HasSuperFX);
         }},
        {"a Satellaview slot cartridge with its empty pack",
         [](RomBufferTest &) {
             auto slot = MakeImage({0x100000, false, "BS SLOT GAME", 0x20, 0x02, 0x0A, 0x00});
             // Turns the code "01KZVT" that MakeImage wrote at 0x7FB0 into "01ZAVJ".
             slot[0x7FB2] = 'Z';
             slot[0x7FB3] = 'A';
             slot[0x7FB5] = 'J';
             slot[0x7FDA] = 0x33;
             Bytes bios(0x40000, 0xB1);
             std::memcpy(bios.data(), "BANDAI SFC-ADX", 14);
             std::memcpy(bios.data() + 16, "SFC-ADX BACKUP", 14);
             // The null pointer with size 0 is the pack, so the slot is empty; the type asserted
             // below confirms which kind of multi-cartridge load was chosen.
             ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, slot.data(), slot.size(), nullptr, 0, bios.data(),
                                                    bios.size()));
             ASSERT_EQ(MultiCart.MultiCartType, 3);
         }},
        {"a Cx4 cartridge still running after a failed load",
         [&](RomBufferTest &t) {
             ASSERT_TRUE(t.LoadMemory(chipCart(0x20, 0xF3)));
             EXPECT_FALSE(t.LoadFile("empty.sfc", {}));
             // The failed load leaves the chip's RAM in use, so writes made after it must also be
             // cleared by the next good load.
             std::memset(Memory.Cx4Ram, 0x3C, 0x2000);
         }},
    };
    for (const Probe &p : probes) {
        FreshStart();
        ASSERT_TRUE(p.load(*this)) << p.name;
        // The reference is taken from the same probe on a cleared buffer, so each probe is
        // compared only with itself.
        const Outcome want = Taken();
        for (const Before &b : befores) {
            // Starts each pair from a cleared buffer, so a failure belongs to the case named in
            // the message and not to an earlier one. There is no such reset between the case and
            // the probe, as that would hide what is tested.
            FreshStart();
            b.run(*this);
            ASSERT_TRUE(p.load(*this)) << p.name << " after " << b.name;
            ExpectSame(Taken(), want, std::string(p.name) + " after " + b.name);
        }
    }
}

} // namespace
