/*
 * Loads cartridge images from files, from memory and as multi-cartridge sets, then checks the
 * layout, CRC, sizes and buffer contents left behind. The tests work on the global Memory and
 * MultiCart objects, so a later load replaces what an earlier one set up, and results to be
 * compared are copied out first. Some tests need the test ROM collection or the kzvrun program;
 * others build their images in code. Expected CRCs come from a separate bitwise routine, not from
 * the loader.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/memory/checksum.h"
#include "core/memory/layouts.h"
#include "core/memory/loader.h"
#include "core/ppu/ppu_state.h"
#include "libretro/libretro_state.h"
#include "memory_fixture.h"
#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;
using kzvtest::BitwiseCrc32;
using kzvtest::ImageSpec;
using kzvtest::MakeImage;

std::vector<uint8_t> ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The HiROM test images, each by its header (a map-mode byte of $2x/$3x at $FFD5, no header at
// $7FC0); every other test image is of the LoROM family.
const std::set<std::string> kHiRomImages = {
    "BANK/HiROMFastROM/BANKHiROMFastROM.sfc", // $21
    "BANK/HiROMSlowROM/BANKHiROMSlowROM.sfc", // $21
    "CPUTest/MulDiv/div_behavior.smc",        // $31 (FastROM)
    "CPUTest/MulDiv/div_timing.smc",          // $31
    "CPUTest/MulDiv/mul_behavior.smc",        // $31
    "CPUTest/MulDiv/mul_timing.smc",          // $31
};

// The set holds paths relative to the test ROM directory with forward slashes, so the path is
// brought into that form first. The match is exact; a path not found counts as LoROM.
bool ExpectHiRom(const fs::path &path)
{
    return kHiRomImages.count(fs::relative(path, kzvtest::TestRomDir()).generic_string()) != 0;
}

uint32_t CrcOfPaddedImage(std::vector<uint8_t> bytes)
{
    // Rounds the length up to a multiple of 8 KiB and fills with zeros: 1 byte becomes 8192, while
    // 32768 bytes stay as they are. The loader's CRC covers this padded length.
    bytes.resize((bytes.size() + 8191) & ~size_t(8191), 0);
    return BitwiseCrc32(bytes);
}

class LoaderTest : public kzvtest::MemoryFixture {
protected:
    bool LoadFile(const fs::path &path)
    {
        KzvGameDirectory = path.parent_path().string();
        return KzvLoadRomFromFile(Memory, path.string());
    }
    bool LoadBytes(const std::vector<uint8_t> &bytes)
    {
        return KzvLoadRomFromMemory(Memory, bytes.data(), bytes.size(), nullptr);
    }
};

TEST_F(LoaderTest, EveryTestRomLoadsWithItsLayoutAndCrc)
{
    KZV_REQUIRE_TESTROMS();
    const auto roms = kzvtest::FindTestRoms({".sfc", ".smc"});
    ASSERT_FALSE(roms.empty());
    int hiRoms = 0;
    for (const fs::path &rom : roms) {
        const auto bytes = ReadFile(rom);
        ASSERT_TRUE(LoadFile(rom)) << rom;
        const bool hi = ExpectHiRom(rom);
        hiRoms += hi;
        EXPECT_EQ(Memory.LayoutHiRom, hi ? 1 : 0) << rom;
        EXPECT_EQ(Memory.LayoutLoRom, hi ? 0 : 1) << rom;
        if (hi) {
            EXPECT_STREQ(KzvLayoutName(), "Map_HiROMMap") << rom;
        }
        EXPECT_EQ(Memory.RomCrc32, CrcOfPaddedImage(bytes)) << rom;
        EXPECT_EQ(Memory.RomFileName, rom.string());
    }
    // Catches a renamed or missing image: its entry in the set would no longer match, and the
    // count would fall short.
    EXPECT_EQ(hiRoms, static_cast<int>(kHiRomImages.size())) << "every HiROM image is among the test ROMs";
}

TEST_F(LoaderTest, CopierHeaderAndInterleavedVariantsMapTheSameBytes)
{
    KZV_REQUIRE_TESTROMS();
    const fs::path dir = kzvtest::MakeTempDir("variants");
    std::vector<fs::path> roms;
    for (const fs::path &p : kzvtest::FindTestRoms({".sfc"}))
        if (p.string().find("/BANK/") != std::string::npos || p.filename() == "HelloWorld.sfc")
            roms.push_back(p);
    ASSERT_GE(roms.size(), 3u);
    for (const fs::path &rom : roms) {
        const auto bytes = ReadFile(rom);
        ASSERT_TRUE(LoadFile(rom)) << rom;
        const std::string layout = KzvLayoutName();
        const uint32_t crc = Memory.RomCrc32;
        // The plain image is the reference. Layout, CRC and map picture are saved here because
        // each variant load below overwrites the global state.
        const auto picture = kzvtest::MapPicture();

        std::vector<uint8_t> headered(512, 0);
        headered.insert(headered.end(), bytes.begin(), bytes.end());
        std::vector<std::pair<std::string, std::vector<uint8_t>>> variants = {{"header", headered}};
        // Interleaved variants are made for HiROM images alone. The header goes in front of data
        // that is already interleaved, so its 512 bytes must not be taken as part of a bank.
        if (ExpectHiRom(rom)) {
            auto interleaved = kzvtest::Interleave(bytes);
            std::vector<uint8_t> both(512, 0);
            both.insert(both.end(), interleaved.begin(), interleaved.end());
            variants.push_back({"interleaved", interleaved});
            variants.push_back({"header+interleaved", both});
        }
        for (const auto &[tag, image] : variants) {
            const fs::path file = dir / (tag + "-" + rom.filename().string());
            WriteFile(file, image);
            // Road 0 reads the variant from its file, road 1 takes the same bytes from memory. The
            // CRC can match only if the header is gone and the banks are back in order.
            for (int road = 0; road < 2; ++road) {
                ASSERT_TRUE(road == 0 ? LoadFile(file) : LoadBytes(image)) << file << " road " << road;
                EXPECT_EQ(KzvLayoutName(), layout) << file << " road " << road;
                EXPECT_EQ(Memory.RomCrc32, crc) << file << " road " << road;
                // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both
                // pictures.
                EXPECT_TRUE(kzvtest::MapPicture() == picture) << file << " road " << road;
            }
        }
    }
    fs::remove_all(dir);
}

TEST_F(LoaderTest, KzvrunInfoReportsLayoutAndCrc)
{
    KZV_REQUIRE_TESTROMS();
    for (const fs::path &rom : kzvtest::FindTestRoms({".sfc"})) {
        if (rom.string().find("/BANK/") == std::string::npos)
            continue;
        const auto r = kzvtest::RunKzvrun({rom.string(), "--info"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", CrcOfPaddedImage(ReadFile(rom)));
        // The leading newline ties the key to the start of a line and the trailing one ends the
        // value, so a longer value cannot match. %08X keeps leading zeros.
        EXPECT_NE(r.output.find(std::string("\ncrc32: ") + crc + "\n"), std::string::npos) << r.output;
        const char *layout = ExpectHiRom(rom) ? "\nlayout: Map_HiROMMap\n" : "\nlayout: Map_LoROMMap\n";
        EXPECT_NE(r.output.find(layout), std::string::npos) << r.output;
        for (const char *key : {"title: ", "rom_size: ", "sram_size: ", "region: NTSC", "checksum_ok: ", "chips: "})
            EXPECT_NE(r.output.find(key), std::string::npos) << key << r.output;
    }
}

TEST_F(LoaderTest, KzvrunLoadFailureExitsWithTheMessage)
{
    const fs::path dir = kzvtest::MakeTempDir("kzvrun-bad");
    // One hundred bytes of 1 are no zip archive, so the refusal must come from the file name.
    WriteFile(dir / "game.zip", std::vector<uint8_t>(100, 1));
    auto r = kzvtest::RunKzvrun({(dir / "game.zip").string(), "--info"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("This binary was not created with Zip support."), std::string::npos) << r.output;
    r = kzvtest::RunKzvrun({(dir / "missing.sfc").string(), "--info"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("ROM loading failed..."), std::string::npos) << r.output;
    fs::remove_all(dir);
}

TEST_F(LoaderTest, BadFilesNeverCrashAndFailCleanly)
{
    const fs::path dir = kzvtest::MakeTempDir("bad-input");
    std::mt19937 rng(7);
    std::vector<uint8_t> garbage(0x10000);
    for (auto &b : garbage)
        b = static_cast<uint8_t>(rng());
    // The same garbage loads as .sfc but is refused as .ZIP, .msu1 or .jma, so the extension
    // decides, in upper case too. Twelve MiB plus 512 bytes loads because the extra 512 are a
    // copier header; 513 bytes or 1 byte over is refused.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"empty.sfc", {}, false},
        {"one.sfc", {0x42}, true},
        {"garbage.sfc", garbage, true},
        {"ff.sfc", std::vector<uint8_t>(0x8000, 0xFF), true},
        {"oversized.sfc", std::vector<uint8_t>(kRomBufferSize + 513, 0x11), false},
        {"oversized-by-one.sfc", std::vector<uint8_t>(kRomBufferSize + 1, 0x11), false},
        {"exact.sfc", std::vector<uint8_t>(kRomBufferSize, 0x22), true},
        {"exact-with-header.sfc", std::vector<uint8_t>(kRomBufferSize + 512, 0x33), true},
        {"archive.ZIP", garbage, false},
        {"archive.msu1", garbage, false},
        {"archive.jma", garbage, false},
    };
    for (const Case &c : cases) {
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(LoadFile(dir / c.name), c.loads) << c.name;
        EXPECT_LE(Memory.CalculatedSize, kRomBufferSize) << c.name;
    }
    EXPECT_FALSE(LoadFile(dir / "does-not-exist.sfc"));
    EXPECT_FALSE(KzvLoadRomFromFile(Memory, ""));
    // The file of 12 MiB plus a copier header is read whole.
    ASSERT_TRUE(LoadFile(dir / "exact-with-header.sfc"));
    EXPECT_EQ(Memory.CopierHeaderCount, 1);
    EXPECT_EQ(Memory.CalculatedSize, kRomBufferSize);
    // The last byte of the buffer holds this image's data only if the 512 header bytes were
    // skipped and the tail was still read in full.
    EXPECT_EQ(Memory.Rom[kRomBufferSize - 1], 0x33);
    fs::remove_all(dir);
}

TEST_F(LoaderTest, MemoryRoadLimitsAndNames)
{
    // One buffer serves both sides of the limit: the size argument decides, so 12 MiB loads and
    // one byte more is refused.
    std::vector<uint8_t> big(kRomBufferSize + 1, 0x44);
    EXPECT_FALSE(KzvLoadRomFromMemory(Memory, big.data(), big.size(), "big"));
    EXPECT_TRUE(KzvLoadRomFromMemory(Memory, big.data(), kRomBufferSize, "big"));
    EXPECT_FALSE(KzvLoadRomFromMemory(Memory, nullptr, 100, "none"));
    EXPECT_FALSE(KzvLoadRomFromMemory(Memory, big.data(), 0, "none"));
    const auto image = MakeImage({});
    ASSERT_TRUE(LoadBytes(image));
    EXPECT_EQ(Memory.RomFileName, "MemoryROM");
    // A second, smaller image sees zeros beyond its own size, including through the mirrors.
    ASSERT_TRUE(KzvLoadRomFromMemory(Memory, image.data(), 0x80000, "small.sfc"));
    EXPECT_EQ(Memory.RomFileName, "small.sfc");
    // Stale bytes of the image loaded just before would show up here if the loader did not zero
    // the rest of the buffer. One byte per 4 KiB is sampled.
    for (uint32_t i = 0x80000; i < 0x100000; i += 0x1000)
        ASSERT_EQ(Memory.Rom[i], 0) << i;
}

// The error lines the core logs while a test runs.
std::vector<std::string> &ErrorLines()
{
    // Kept in a function-level static because the log callback is a plain function pointer and has
    // no argument through which a test could pass its own list.
    static std::vector<std::string> lines;
    return lines;
}

void CaptureLog(retro_log_level level, const char *format, ...)
{
    if (level != RETRO_LOG_ERROR)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ErrorLines().emplace_back(text);
}

// The same bytes load the same way from a file and from memory: a copier header goes first (by the
// size rule), then the size rule applies to what is left; a refusal says why.
TEST_F(LoaderTest, FileAndMemoryRoadsAgreeOnTheSameBytes)
{
    const fs::path dir = kzvtest::MakeTempDir("two-roads");
    const auto saved = KzvFrontEndCallbacks.LogPrintf;
    // The callback is global and is put back at the end. The checks in between use EXPECT, since
    // an ASSERT would return early and leave CaptureLog installed for later tests.
    KzvFrontEndCallbacks.LogPrintf = &CaptureLog;

    std::vector<uint8_t> headered(512, 0xEE);
    const auto image = MakeImage({.size = kRomBufferSize});
    headered.insert(headered.end(), image.begin(), image.end());
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool loads;
        const char *reason; // logged on refusal
    };
    const Case cases[] = {
        {"12 MiB with a copier header", headered, true, nullptr},
        {"a copier header alone", std::vector<uint8_t>(512, 0x5A), false, "copier header"},
        {"12 MiB and one byte", std::vector<uint8_t>(kRomBufferSize + 1, 0x11), false, "larger than 12 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "image.sfc", c.bytes);
        struct Road {
            const char *name;
            bool loaded;
            std::vector<std::string> errors;
            uint32_t crc, size;
            int headers;
        } roads[2];
        for (int r = 0; r < 2; ++r) {
            // Cleared before each road, or a reason logged by the file road would count for the
            // memory road as well.
            ErrorLines().clear();
            roads[r].name = r == 0 ? "file" : "memory";
            roads[r].loaded = r == 0 ? LoadFile(dir / "image.sfc") : LoadBytes(c.bytes);
            roads[r].errors = ErrorLines();
            // Copied at once because the second road overwrites Memory. A refused load stores 0, 0
            // and -1, so the comparisons below do not see values left from an earlier load.
            roads[r].crc = roads[r].loaded ? Memory.RomCrc32 : 0;
            roads[r].size = roads[r].loaded ? Memory.CalculatedSize : 0;
            roads[r].headers = roads[r].loaded ? Memory.CopierHeaderCount : -1;
        }
        for (const Road &road : roads) {
            EXPECT_EQ(road.loaded, c.loads) << road.name;
            // Cases that load have a null reason, so they must leave before the search uses it.
            if (c.loads)
                continue;
            bool said = false;
            for (const std::string &line : road.errors)
                said = said || line.find(c.reason) != std::string::npos;
            EXPECT_TRUE(said) << road.name << " road refused without saying why";
        }
        EXPECT_EQ(roads[0].crc, roads[1].crc);
        EXPECT_EQ(roads[0].size, roads[1].size);
        EXPECT_EQ(roads[0].headers, roads[1].headers);
        if (c.loads) {
            // Fits the table only because its one loading case is a full 12 MiB image with one
            // header; another loading case would need its own expected values.
            EXPECT_EQ(roads[1].size, kRomBufferSize);
            EXPECT_EQ(roads[1].headers, 1);
        }
    }
    KzvFrontEndCallbacks.LogPrintf = saved;
    fs::remove_all(dir);
}

TEST_F(LoaderTest, SaveRamSurvivesASecondLoad)
{
    ImageSpec spec;
    spec.sramCode = 3;
    ASSERT_TRUE(LoadBytes(MakeImage(spec)));
    ASSERT_EQ(KzvSramBlockWrite(BlockLoRomSram, 0x700010, 0x99), 1);
    ASSERT_TRUE(LoadBytes(MakeImage(spec)));
    EXPECT_EQ(KzvSramBlockRead(BlockLoRomSram, 0x700010), 0x99);
}

TEST_F(LoaderTest, EachLoadRestartsTheFrameCounter)
{
    ASSERT_TRUE(LoadBytes(MakeImage({})));
    PpuInternals.FrameCounter = 1234;
    ASSERT_TRUE(LoadBytes(MakeImage({})));
    EXPECT_EQ(PpuInternals.FrameCounter, 0u);
}

// Multi-cartridge sets: a fake Sufami Turbo BIOS, cartridges and a Satellaview-slot cartridge.
std::vector<uint8_t> SufamiBios()
{
    // The fill byte tells BIOS data from cartridge data. The two markers and the 21-character
    // title at 0x7FC0 are copied without a terminating null.
    std::vector<uint8_t> bios(0x40000, 0xB1);
    std::memcpy(bios.data(), "BANDAI SFC-ADX", 14);
    std::memcpy(bios.data() + 16, "SFC-ADX BACKUP", 14);
    std::memcpy(bios.data() + 0x7FC0, "ADD-ON BASE CASSETE  ", 21);
    return bios;
}

std::vector<uint8_t> SufamiCart(uint8_t fill)
{
    // Shares the first marker with the BIOS; the text at offset 16 tells them apart. The fill byte
    // shows which cartridge landed where.
    std::vector<uint8_t> cart(0x80000, fill);
    std::memcpy(cart.data(), "BANDAI SFC-ADX", 14);
    std::memcpy(cart.data() + 16, "GAME CARTRIDGE", 14);
    return cart;
}

TEST_F(LoaderTest, SufamiTurboSlotBWithoutBiosIsNotOverwritten)
{
    const fs::path dir = kzvtest::MakeTempDir("sufami");
    const auto bios = SufamiBios();
    WriteFile(dir / "STBIOS.bin", bios);
    KzvSystemDirectory = dir.string();
    const auto cart = SufamiCart(0xC5);
    // With no BIOS passed in, it comes from STBIOS.bin in the system directory. It takes 0x40000
    // bytes and slot A is empty, so slot B must start right behind it.
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, nullptr, 0, cart.data(), cart.size(), nullptr, 0));
    EXPECT_EQ(MultiCart.MultiCartType, 4);
    EXPECT_EQ(std::memcmp(Memory.Rom, bios.data(), bios.size()), 0);
    ASSERT_EQ(MultiCart.SlotBOffset, 0x40000u);
    EXPECT_EQ(std::memcmp(Memory.Rom + MultiCart.SlotBOffset, cart.data(), cart.size()), 0);
    EXPECT_EQ(MultiCart.SlotBSramMask, 0x3FFFu);
    EXPECT_EQ(Memory.RomFileName, "MemCartB");

    // Both slots: slot A behind the BIOS, slot B behind slot A.
    const auto cartA = SufamiCart(0xA1);
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, cartA.data(), cartA.size(), cart.data(), cart.size(), nullptr, 0));
    EXPECT_EQ(MultiCart.SlotAOffset, 0x40000u);
    // 0x40000 for the BIOS plus 0x80000 for slot A gives 0xC0000.
    EXPECT_EQ(MultiCart.SlotBOffset, 0xC0000u);
    EXPECT_EQ(std::memcmp(Memory.Rom + 0xC0000, cart.data(), cart.size()), 0);
    EXPECT_STREQ(KzvLayoutName(), "Map_SufamiTurboLoROMMap");
    EXPECT_EQ(Memory.SramSizeCode, 4);

    // Without the firmware file the load fails.
    KzvSystemDirectory = (dir / "nowhere").string();
    // The load before this one had a BIOS in the ROM buffer, and that copy must not be accepted in
    // place of the file.
    EXPECT_FALSE(KzvLoadMultiCartFromMemory(Memory, nullptr, 0, cart.data(), cart.size(), nullptr, 0));
    fs::remove_all(dir);
}

TEST_F(LoaderTest, SufamiTurboGivenBiosIsKept)
{
    KzvSystemDirectory = "/nonexistent-kzv-dir"; // the firmware file must not be needed
    auto bios = SufamiBios();
    // One byte is changed so that the comparison below proves the caller's own BIOS is in the
    // buffer, not another copy.
    bios[0x1000] = 0x5A;
    const auto cart = SufamiCart(0xC5);
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, nullptr, 0, cart.data(), cart.size(), bios.data(), bios.size()));
    EXPECT_EQ(std::memcmp(Memory.Rom, bios.data(), bios.size()), 0);
    EXPECT_EQ(std::memcmp(Memory.Rom + 0x40000, cart.data(), cart.size()), 0);
    // A BIOS that is not one is refused; so is a set above 12 MiB.
    std::vector<uint8_t> notBios(0x40000, 0);
    EXPECT_FALSE(KzvLoadMultiCartFromMemory(Memory, nullptr, 0, cart.data(), cart.size(), notBios.data(), notBios.size()));
    std::vector<uint8_t> huge(kRomBufferSize, 0);
    EXPECT_FALSE(KzvLoadMultiCartFromMemory(Memory, huge.data(), huge.size(), cart.data(), cart.size(), nullptr, 0));
}

TEST_F(LoaderTest, SatellaviewSlotCartridgeReadsItsOwnSaveRamCode)
{
    auto slot = MakeImage({0x100000, false, "BS SLOT GAME", 0x20, 0x02, 0x0A, 0x00});
    slot[0x7FB2] = 'Z';
    slot[0x7FB3] = 'A';
    slot[0x7FB5] = 'J';
    slot[0x7FDA] = 0x33;
    // 0x7FD8 is the save RAM size byte of the LoROM header. The BIOS has its fill byte 0xB1 at
    // that offset, so a result of 3 proves that slot A's own header was read.
    slot[0x7FD8] = 0x03;
    const auto bios = SufamiBios(); // puts slot A at 256 KiB
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, slot.data(), slot.size(), nullptr, 0, bios.data(), bios.size()));
    EXPECT_EQ(MultiCart.MultiCartType, 3);
    EXPECT_EQ(MultiCart.SlotAOffset, 0x40000u);
    EXPECT_EQ(MultiCart.SlotASramCode, 3u);
    // An empty 1 MiB memory pack of $FF follows slot A.
    EXPECT_EQ(MultiCart.SlotBOffset, 0x140000u);
    EXPECT_EQ(MultiCart.SlotBSize, 0x100000u);
    EXPECT_EQ(Memory.Rom[0x140000], 0xFF);
    EXPECT_EQ(Memory.Rom[0x23FFFF], 0xFF);
}

TEST_F(LoaderTest, UnclassifiableSlotFailsAndClearsTheState)
{
    // A uniform fill carries no marker text or header to classify. Type and slot A size must end
    // at zero although 0x80000 bytes were passed in.
    std::vector<uint8_t> junk(0x80000, 0x12);
    EXPECT_FALSE(KzvLoadMultiCartFromMemory(Memory, junk.data(), junk.size(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(MultiCart.MultiCartType, 0);
    EXPECT_EQ(MultiCart.SlotASize, 0u);
}

} // namespace
