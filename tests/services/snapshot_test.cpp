#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

constexpr const char *kRom = "HelloWorld/HelloWorld.sfc";

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KZV_REQUIRE_TESTROMS();
        ASSERT_TRUE(StartRom(kRom, 12));
    }
};

// Block order and version-12 lengths of a cartridge without chips, no screenshot, no movie.
const std::vector<std::pair<std::string, size_t>> kPlainBlocks = {
    {"NAM", 8},      {"CPU", 48},      {"REG", 16},     {"PPU", 2652},  {"DMA", 152},   {"VRA", 65536},
    {"RAM", 131072}, {"SRA", 524288},  {"FIL", 32768},  {"SND", 66560}, {"CTL", 91},    {"TIM", 70},
};

// "CRC32:", the image file's CRC-32 in upper-case hexadecimal, " Title:" and the header title
// (the 21 bytes at $7FC0 of this LoROM image without their trailing blanks).
std::string GameName()
{
    std::ifstream in(RomPath(kRom), std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_GE(image.size(), 0x8000u);
    if (image.size() < 0x8000)
        return "";
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", unsigned(crc32(0, image.data(), uInt(image.size()))));
    std::string title(image.begin() + 0x7FC0, image.begin() + 0x7FC0 + 21);
    title.erase(title.find_last_not_of(' ') + 1);
    return std::string("CRC32:") + crc + " Title:" + title;
}

TEST_F(SnapshotTest, PlainCartridgeHasTheBlocksInOrderWithTheirLengths)
{
    const auto bytes = TakeSnapshot();
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "#!kzvsnp:0012\n");
    const auto blocks = ListBlocks(bytes);
    ASSERT_EQ(blocks.size(), kPlainBlocks.size());
    size_t total = 14;
    // The name block names the game: the CRC-32 of its image and its header title.
    const std::string name = GameName();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t length = i == 0 ? name.size() + 1 : kPlainBlocks[i].second;
        EXPECT_EQ(blocks[i].tag, kPlainBlocks[i].first);
        EXPECT_EQ(blocks[i].length, length) << blocks[i].tag;
        total += 11 + length;
    }
    EXPECT_EQ(bytes.size(), total);
    EXPECT_EQ(KzvSerializedSize(), total);
    const auto nam = BlockData(bytes, "NAM");
    EXPECT_EQ(std::string(nam.begin(), nam.end()), name + '\0');
}

TEST_F(SnapshotTest, SizeIsWhatTheWriterWritesWithAndWithoutScreenshot)
{
    EXPECT_EQ(KzvSerializedSize(), WrittenSnapshotLength());
    Settings.SnapshotScreenshot = 1;
    const uint64_t withShot = WrittenSnapshotLength();
    EXPECT_EQ(KzvSerializedSize(), withShot);
    Settings.SnapshotScreenshot = 0;
    EXPECT_GT(withShot, KzvSerializedSize());
}

TEST_F(SnapshotTest, AStateOfAnotherGameIsRefusedBeforeAnythingChanges)
{
    const auto hello = TakeSnapshot();
    ASSERT_TRUE(StartRom("PPU/Rings/Rings.sfc", 6));
    for (const uint8_t fast : {0, 1}) { // the fast load reads raw blocks straight into memory
        Settings.FastSavestate = fast;
        const auto before = TakeSnapshot();
        EXPECT_EQ(LoadSnapshot(hello), kSnapshotDamaged) << int(fast);
        EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "") << int(fast);
    }
    Settings.FastSavestate = 0;
    // Older snapshots hold "Removed", which names no game: they load as they always did.
    const std::string removed("Removed", 8);
    EXPECT_EQ(LoadSnapshot(ReplaceBlock(hello, "NAM", std::vector<uint8_t>(removed.begin(), removed.end()))),
              kSnapshotLoaded);
    EXPECT_EQ(BlockData(TakeSnapshot(), "RAM"), BlockData(hello, "RAM"));
}

TEST_F(SnapshotTest, SerializeIntoTooSmallBufferFails)
{
    const auto full = TakeSnapshot();
    std::vector<uint8_t> shorter(full.size() - 1, 0xCC);
    EXPECT_FALSE(KzvSerializeState(shorter.data(), shorter.size()));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), full.begin()));
    EXPECT_FALSE(KzvSerializeState(nullptr, full.size()));
}

TEST_F(SnapshotTest, LoadRestoresMemoryAndSavesTheSameBytesAgain)
{
    const auto saved = TakeSnapshot();
    RunFrames(5);
    Memory.Wram[0x1234] ^= 0xFF;
    Memory.Vram[0x100] ^= 0xFF;
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(BlockData(saved, "VRA"), std::vector<uint8_t>(Memory.Vram, Memory.Vram + kVramSize));
    EXPECT_EQ(BlockData(saved, "RAM"), std::vector<uint8_t>(Memory.Wram, Memory.Wram + kWramSize));
    EXPECT_EQ(BlockData(saved, "SRA"), std::vector<uint8_t>(Memory.SramStore.begin(), Memory.SramStore.end()));
    EXPECT_EQ(BlockData(saved, "FIL"), std::vector<uint8_t>(Memory.IoRegisters, Memory.IoRegisters + kIoRegisterSize));
    EXPECT_EQ(FirstDifference(TakeSnapshot(), saved), "");
}

// A halted processor: STP run from work RAM.
void RunStp()
{
    Memory.Wram[0x1F00] = 0xDB;
    Registers.PB = 0x7E;
    Registers.PC = 0x1F00;
    KzvSetProgramCounter(0x7E1F00);
    RunFrames(1);
}

// Whatever ran before a load, the load alone decides the state: a snapshot taken at once gives the
// loaded bytes back, with the processor halted exactly when the loaded snapshot had it halted.
TEST_F(SnapshotTest, SaveRightAfterALoadGivesTheLoadedSnapshotBack)
{
    const auto running = TakeSnapshot();
    // The same moment with the opcode fetch charged as slow memory (as a game leaves it when it
    // turns on fast ROM and runs on in the same block).
    auto lagging = running;
    const BlockRef cpu = FindBlock(lagging, "CPU");
    lagging[cpu.data + 23] = 12;
    lagging[cpu.data + 27] = 24;
    ASSERT_NE(lagging, running);
    RunStp();
    ASSERT_NE(Cpu.Flags & kCpuFlagStopped, 0u);
    const auto halted = TakeSnapshot();
    ASSERT_NE(FirstDifference(halted, running), "");
    struct Case {
        const char *name;
        bool haltFirst;
        const std::vector<uint8_t> *state;
        bool fast;
    };
    const Case cases[] = {
        {"running state over a halted machine", true, &running, false},
        {"running state over a halted machine, fast load", true, &running, true},
        {"halted state over a running machine", false, &halted, false},
        {"halted state over a halted machine", true, &halted, false},
        {"fetch time as saved", false, &lagging, false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(LoadSnapshot(running), kSnapshotLoaded) << c.name;
        if (c.haltFirst)
            RunStp();
        Settings.FastSavestate = c.fast;
        EXPECT_EQ(LoadSnapshot(*c.state), kSnapshotLoaded) << c.name;
        EXPECT_EQ(FirstDifference(TakeSnapshot(), *c.state), "") << c.name;
        Settings.FastSavestate = 0;
    }
}

struct HeaderCase {
    const char *name;
    std::string header; // replaces the first 14 bytes ("" = the stream is cut to 13 bytes)
    int status;
};

TEST_F(SnapshotTest, HeaderRefusalsLeaveTheMachineAsItWas)
{
    const HeaderCase cases[] = {
        {"short", "", kSnapshotDamaged},
        {"foreign magic", "#!kzvsnq:0012\n", kSnapshotDamaged},
        {"newer version", "#!kzvsnp:0013\n", kSnapshotWrongVersion},
        {"version 5", "#!kzvsnp:0005\n", kSnapshotWrongVersion},
        {"version 0", "#!kzvsnp:0000\n", kSnapshotWrongVersion},
    };
    const auto before = TakeSnapshot();
    for (const HeaderCase &c : cases) {
        auto bytes = before;
        if (c.header.empty())
            bytes.resize(13);
        else
            std::memcpy(bytes.data(), c.header.data(), 14);
        EXPECT_EQ(LoadSnapshot(bytes), c.status) << c.name;
        EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "") << c.name;
    }
}

uint16_t Pattern(uint32_t x, uint32_t y) { return uint16_t((x * 0x9E37u) ^ (y * 0x7F4Bu) ^ (x * y)); }

TEST_F(SnapshotTest, ScreenshotBlockHoldsTheFrameAndPutsItBackOnTheScreen)
{
    Settings.SnapshotScreenshot = 1;
    const uint32_t w = PpuInternals.FrameWidth, h = PpuInternals.FrameHeight;
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 224u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            Gfx.MainScreen[y * kFramePixelPitch + x] = Pattern(x, y);
    Gfx.InterlaceFieldsLeft = 0;
    const auto bytes = TakeSnapshot();
    Settings.SnapshotScreenshot = 0;
    EXPECT_EQ(ListBlocks(bytes).back().tag, "SHO");
    const auto shot = BlockData(bytes, "SHO");
    // Width and height big-endian, the interlace byte, then 5-bit red, green, blue of every dot.
    ASSERT_EQ(shot.size(), 5u + 512 * 478 * 3);
    EXPECT_EQ(shot[0] << 8 | shot[1], 256);
    EXPECT_EQ(shot[2] << 8 | shot[3], 224);
    EXPECT_EQ(shot[4], 0);
    bool same = true;
    for (uint32_t y = 0; y < h && same; ++y)
        for (uint32_t x = 0; x < w && same; ++x) {
            const uint16_t p = Pattern(x, y);
            const uint8_t *dot = &shot[5 + (y * w + x) * 3];
            same = dot[0] == (p >> 11) && dot[1] == ((p >> 6) & 31) && dot[2] == (p & 31);
            EXPECT_TRUE(same) << "dot " << x << "," << y;
        }
    EXPECT_TRUE(std::all_of(shot.begin() + 5 + w * h * 3, shot.end(), [](uint8_t b) { return b == 0; }));

    // Back on the screen: the stored green lacks its lowest bit, which becomes a copy of the top one.
    for (uint32_t y = 0; y < kScreenshotMaxHeight; ++y)
        std::fill_n(Gfx.MainScreen + y * kFramePixelPitch, kFramePixelPitch, uint16_t(0x1234));
    ASSERT_EQ(LoadSnapshot(bytes), kSnapshotLoaded);
    EXPECT_EQ(PpuInternals.FrameWidth, w);
    EXPECT_EQ(PpuInternals.FrameHeight, h);
    same = true;
    for (uint32_t y = 0; y < h && same; ++y)
        for (uint32_t x = 0; x < w && same; ++x) {
            const uint16_t p = Pattern(x, y);
            same = Gfx.MainScreen[y * kFramePixelPitch + x] == uint16_t((p & ~0x20) | ((p >> 5) & 0x20));
            EXPECT_TRUE(same) << "dot " << x << "," << y;
        }
    for (uint32_t y = h; y < kScreenshotMaxHeight; ++y)
        ASSERT_TRUE(std::all_of(Gfx.MainScreen + y * kFramePixelPitch, Gfx.MainScreen + (y + 1) * kFramePixelPitch,
                                [](uint16_t p) { return p == 0; }))
            << "row " << y;

    // A record of another size: its size and interlace count become the frame's, rows below it
    // are cleared.
    std::vector<uint8_t> small(shot.size(), 0);
    const uint8_t head[] = {0, 3, 0, 2, 1};
    const uint8_t dots[] = {31, 0, 0, 0, 31, 0, 0, 0, 31, 1, 16, 1, 0, 15, 0, 31, 31, 31};
    std::copy(std::begin(head), std::end(head), small.begin());
    std::copy(std::begin(dots), std::end(dots), small.begin() + 5);
    ASSERT_EQ(LoadSnapshot(ReplaceBlock(bytes, "SHO", small)), kSnapshotLoaded);
    EXPECT_EQ(PpuInternals.FrameWidth, 3u);
    EXPECT_EQ(PpuInternals.FrameHeight, 2u);
    EXPECT_EQ(Gfx.InterlaceFieldsLeft, 1);
    const uint16_t want[2][3] = {{0xF800, 0x07E0, 0x001F}, {0x0C21, 0x03C0, 0xFFFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Gfx.MainScreen[y * kFramePixelPitch + x], want[y][x]) << x << "," << y;
    EXPECT_EQ(Gfx.MainScreen[2 * kFramePixelPitch], 0);
}

struct Mutation {
    const char *name;
    const char *tag;
    size_t offset;              // in the block's data, by the block layout
    std::vector<uint8_t> bytes; // written there, big-endian fields
};

TEST_F(SnapshotTest, OutOfRangeValuesAndCutBlocksAreRefusedWhole)
{
    const Mutation cases[] = {
        {"line counter past the frame", "CPU", 8, {0, 0, 0x10, 0}},
        {"negative line counter", "CPU", 8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"event number", "CPU", 37, {9}},
        {"event position past the line", "CPU", 38, {0, 0, 0x20, 0}},
        {"memory speed", "CPU", 28, {0, 0, 0, 0}},
        {"opcode fetch time", "CPU", 20, {0, 0, 0, 7}},
        {"fetch time not doubled", "CPU", 24, {0, 0, 0, 15}},
        {"line length", "TIM", 0, {0, 0, 0, 0}},
        {"lines per frame", "TIM", 8, {0, 0, 0x10, 0}},
        {"BG mode", "PPU", 58, {8}},
        {"OAM address", "PPU", 1992, {0x02, 0x00}},
        {"mosaic size", "PPU", 2589, {17}},
        {"brightness", "PPU", 2640, {16}},
        {"screen height", "PPU", 2641, {0x01, 0x00}},
        {"clip count", "PPU", 2600, {7}},
        {"first sprite", "PPU", 2547, {128}},
        {"DMA transfer mode", "DMA", 5, {8}},
    };
    const auto before = TakeSnapshot();
    for (const Mutation &m : cases) {
        auto bytes = before;
        const BlockRef b = FindBlock(bytes, m.tag);
        ASSERT_LE(m.offset + m.bytes.size(), b.length) << m.name;
        std::memcpy(&bytes[b.data + m.offset], m.bytes.data(), m.bytes.size());
        EXPECT_EQ(LoadSnapshot(bytes), kSnapshotDamaged) << m.name;
        EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "") << m.name;
    }
    // A stream cut inside the work RAM block, and one without its TIM block.
    auto cut = before;
    cut.resize(FindBlock(before, "RAM").data + 1000);
    EXPECT_EQ(LoadSnapshot(cut), kSnapshotDamaged);
    auto noTim = before;
    noTim.resize(FindBlock(before, "TIM").data - 11);
    EXPECT_EQ(LoadSnapshot(noTim), kSnapshotDamaged);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "");
}

TEST_F(SnapshotTest, FastModeLoadKeepsEverythingWhenARawBlockIsDamaged)
{
    Settings.FastSavestate = 1;
    const auto before = TakeSnapshot();
    auto bytes = before;
    bytes.resize(FindBlock(before, "SRA").data + 10); // VRA and RAM whole, SRA cut short
    Memory.Vram[0] ^= 0x5A;
    const auto changed = TakeSnapshot();
    EXPECT_EQ(LoadSnapshot(bytes), kSnapshotDamaged);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), changed), "");
    EXPECT_EQ(LoadSnapshot(before), kSnapshotLoaded);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "");
    Settings.FastSavestate = 0;
}

// A version-10 snapshot (Part layouts): PPU without CGSavedByte (offset 63) and VRAMReadBuffer
// (the last two bytes), TIM without NextIRQTimer (the last four), the sound block's four glue
// words at 66,214 instead of 66,342.
std::vector<uint8_t> AsVersion10(const std::vector<uint8_t> &current)
{
    auto bytes = current;
    std::memcpy(bytes.data() + 9, "0010", 4);
    auto ppu = BlockData(bytes, "PPU");
    ppu.erase(ppu.begin() + 63);
    ppu.resize(ppu.size() - 2);
    bytes = ReplaceBlock(bytes, "PPU", ppu);
    auto tim = BlockData(bytes, "TIM");
    tim.resize(tim.size() - 4);
    bytes = ReplaceBlock(bytes, "TIM", tim);
    auto snd = BlockData(bytes, "SND");
    std::vector<uint8_t> old(snd.size(), 0);
    std::memcpy(old.data(), snd.data(), 66214);
    std::memcpy(old.data() + 66214, snd.data() + 66342, 16);
    return ReplaceBlock(bytes, "SND", old);
}

TEST_F(SnapshotTest, Version10SnapshotLoadsAndConverts)
{
    const auto current = TakeSnapshot();
    const auto old = AsVersion10(current);
    EXPECT_EQ(FindBlock(old, "PPU").length, 2649u);
    EXPECT_EQ(FindBlock(old, "TIM").length, 66u);
    RunFrames(3);
    ASSERT_EQ(LoadSnapshot(old), kSnapshotLoaded);
    const auto again = TakeSnapshot();
    // Everything the version holds comes back; the register read image is rebuilt from the
    // register file.
    for (const char *tag : {"CPU", "REG", "DMA", "VRA", "RAM", "SRA", "FIL", "CTL"})
        EXPECT_EQ(BlockData(again, tag), BlockData(current, tag)) << tag;
    auto snd = BlockData(again, "SND");
    const auto want = BlockData(current, "SND");
    EXPECT_TRUE(std::equal(snd.begin(), snd.begin() + 66213, want.begin()));
    EXPECT_TRUE(std::equal(snd.begin() + 66213, snd.begin() + 66213 + 128, want.begin() + 65700));
    EXPECT_TRUE(std::equal(snd.begin() + 66342, snd.end(), want.begin() + 66342));
    auto ppu = BlockData(again, "PPU");
    auto ppuWant = BlockData(current, "PPU");
    EXPECT_EQ(ppu[2650], 0);
    EXPECT_EQ(ppu[2651], 0); // VRAMReadBuffer as the power-on reset leaves it
    ppu.erase(ppu.begin() + 63);
    ppuWant.erase(ppuWant.begin() + 63);
    EXPECT_TRUE(std::equal(ppu.begin(), ppu.end() - 2, ppuWant.begin()));
}

} // namespace
