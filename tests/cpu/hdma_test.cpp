// HDMA: direct and indirect tables, line counts and pauses, the line-0 set-up, termination, its
// timing, units that cross a 4 KiB block, and the $420B transfer it cancels.
#include "ppu/ppu_register_fixture.h"

#include <algorithm>
#include <vector>

#include "core/apu/spc700.h"
#include "core/cpu/bus.h"
#include "core/cpu/hdma.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/run_loop.h"
#include "core/memory/loader.h"
#include "core/memory/memory_map.h"
#include "memory/memory_fixture.h"

namespace {

class HdmaTest : public kzvtest::MappedConsoleFixture {
protected:
    static void Table(uint32_t wramOffset, const std::vector<uint8_t> &bytes)
    {
        std::memcpy(Memory.Wram + wramOffset, bytes.data(), bytes.size());
    }

    // Channel n with its table at $7E:table, as a game sets it up; enabled in $420C.
    static void Channel(int n, uint8_t control, uint8_t bAddress, uint16_t table, uint8_t indirectBank = 0x7E)
    {
        const uint16_t base = static_cast<uint16_t>(0x4300 + n * 16);
        KzvWriteCpuRegister(control, base);
        KzvWriteCpuRegister(bAddress, base + 1);
        KzvWriteCpuRegister(static_cast<uint8_t>(table), base + 2);
        KzvWriteCpuRegister(static_cast<uint8_t>(table >> 8), base + 3);
        KzvWriteCpuRegister(0x7E, base + 4);
        KzvWriteCpuRegister(indirectBank, base + 7);
        Memory.IoRegisters[0x420C] |= static_cast<uint8_t>(1u << n);
    }

    static void Line() { Ppu.HDMA = KzvRunHdmaLine(Ppu.HDMA); }
};

TEST_F(HdmaTest, DirectTableWithAPause)
{
    Table(0x1000, {0x03, 0x11, 0x00});
    Channel(0, 0x00, 0x26, 0x1000);
    KzvStartHdmaFrame();
    EXPECT_EQ(Ppu.HDMA, 0x01);
    EXPECT_EQ(DmaChannels[0].LineCount, 3);
    Line(); // line 0
    EXPECT_EQ(Ppu.Window1Left, 0x11);
    Ppu.Window1Left = 0x77;
    Memory.IoRegisters[0x2126] = 0x77;
    Line(); // line 1: paused
    EXPECT_EQ(Ppu.Window1Left, 0x77);
    const int32_t before = Cpu.Cycles;
    Line(); // line 2: the counter runs out and the zero byte ends the table
    EXPECT_EQ(Ppu.Window1Left, 0x77);
    EXPECT_EQ(Cpu.Cycles - before, 18 + 8);
    EXPECT_EQ(Ppu.HDMA, 0x00);
    EXPECT_EQ(Ppu.HDMAEnded, 0x01);
    EXPECT_EQ(DmaChannels[0].Address, 0x1003);
    // An ended channel stays out when $420C is written again in the frame.
    KzvWriteCpuRegister(0x01, 0x420C);
    EXPECT_EQ(Ppu.HDMA, 0x00);
}

// A channel enabled in the middle of a frame, its table address set by hand and its line counter
// at 1, as a game starts a colour band at a line. On the console (PPU/HDMAInit photos) it sends
// the byte at its table address on its first line when the frame's HDMA initialisation ran with
// some other channel enabled; when no channel was enabled at the frame start it first reads its
// line byte there, having been left idle by the end of its table in the frame before.
TEST_F(HdmaTest, ChannelEnabledMidFrameAfterTheInitialisation)
{
    const struct {
        const char *name;
        bool otherChannelAtStart;
        uint8_t firstLine, secondLine; // WH0 after each of the channel's lines
    } cases[] = {
        {"channel 7 ran the initialisation", true, 0x05, 0x07},
        {"no channel at the frame start", false, 0x77, 0x22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Memory.IoRegisters[0x420C] = 0;
        Table(0x2000, {0x05, 0x22, 0x07, 0x33, 0x00});
        Table(0x3000, {0x7F, 0x44, 0x00});
        Channel(0, 0x00, 0x26, 0x2000);
        Channel(7, 0x00, 0x27, 0x3000);
        Memory.IoRegisters[0x420C] = 0x01;
        // A frame in which channel 0 runs to the end of its table.
        KzvStartHdmaFrame();
        for (int line = 0; line < 64 && Ppu.HDMA; ++line)
            Line();
        ASSERT_EQ(Ppu.HDMA, 0x00);

        Memory.IoRegisters[0x420C] = c.otherChannelAtStart ? 0x80 : 0x00;
        KzvStartHdmaFrame();
        Ppu.Window1Left = 0x77;
        KzvWriteCpuRegister(0x00, 0x4308);
        KzvWriteCpuRegister(0x20, 0x4309);
        KzvWriteCpuRegister(0x01, 0x430A);
        KzvWriteCpuRegister(0x01, 0x420C);
        Line();
        EXPECT_EQ(Ppu.Window1Left, c.firstLine);
        Line();
        EXPECT_EQ(Ppu.Window1Left, c.secondLine);
    }
}

TEST_F(HdmaTest, ContinuousLinesAndLongPause)
{
    // $83 in mode 1: two new bytes on each of 3 lines, then $80: one transfer and 127 quiet lines.
    Table(0x2000, {0x83, 1, 2, 3, 4, 5, 6, 0x80, 7, 8, 0x00});
    Channel(1, 0x01, 0x40, 0x2000);
    KzvStartHdmaFrame();
    std::vector<std::pair<int, int>> seen;
    for (int line = 0; line < 6; ++line) {
        Memory.IoRegisters[0x2140] = Memory.IoRegisters[0x2141] = 0;
        Line();
        seen.emplace_back(Memory.IoRegisters[0x2140], Memory.IoRegisters[0x2141]);
    }
    const std::vector<std::pair<int, int>> expected = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {0, 0}, {0, 0}};
    EXPECT_EQ(seen, expected);
    for (int line = 6; line < 3 + 128; ++line) {
        Line();
    }
    EXPECT_EQ(Ppu.HDMA, 0x00);
    EXPECT_EQ(DmaChannels[1].Address, 0x200B);
}

TEST_F(HdmaTest, IndirectTable)
{
    Table(0x3000, {0x82, 0x00, 0x31, 0x01, 0x10, 0x31, 0x00});
    Table(0x3100, {0xA1, 0xA2, 0xA3});
    Table(0x3110, {0xB1});
    Channel(2, 0x40, 0x40, 0x3000);
    KzvStartHdmaFrame();
    EXPECT_EQ(DmaChannels[2].DMACount_Or_HDMAIndirectAddress, 0x3100);
    Line();
    EXPECT_EQ(Memory.IoRegisters[0x2140], 0xA1);
    Line();
    EXPECT_EQ(Memory.IoRegisters[0x2140], 0xA2);
    Line();
    EXPECT_EQ(Memory.IoRegisters[0x2140], 0xB1);
    EXPECT_EQ(Ppu.HDMA, 0x00); // the zero line byte was read at the end of that line
}

TEST_F(HdmaTest, IndirectEndCostsDependOnHigherChannels)
{
    // Channel 3 (indirect) ends on line 0 while channel 6 still runs: Address + 3, 8 + 16 cycles.
    Table(0x4000, {0x01, 0x00, 0x41, 0x00, 0x99, 0x99});
    Table(0x5000, {0x7F, 0x00, 0x00});
    Channel(3, 0x40, 0x40, 0x4000);
    Channel(6, 0x00, 0x41, 0x5000);
    KzvStartHdmaFrame();
    int32_t before = Cpu.Cycles;
    Line();
    // Sync, two transfers, channel 3's reload (8 + 16), channel 6's count (8).
    EXPECT_EQ(Cpu.Cycles - before, 18 + 8 + 8 + 8 + 16 + 8);
    EXPECT_EQ(DmaChannels[3].Address, 0x4003 + 3);
    EXPECT_EQ(DmaChannels[3].DMACount_Or_HDMAIndirectAddress, 0x9999);
    EXPECT_EQ(Ppu.HDMA, 0x40);

    // As the highest running channel: Address + 2, 8 + 8 cycles.
    KzvResetDmaChannels();
    Memory.IoRegisters[0x420C] = 0;
    Channel(3, 0x40, 0x40, 0x4000);
    KzvStartHdmaFrame();
    before = Cpu.Cycles;
    Line();
    EXPECT_EQ(Cpu.Cycles - before, 18 + 8 + 8 + 8);
    EXPECT_EQ(DmaChannels[3].Address, 0x4003 + 2);
    EXPECT_EQ(DmaChannels[3].DMACount_Or_HDMAIndirectAddress, 0x9900);
}

TEST_F(HdmaTest, PausedLinesCostSyncAndEightPerChannel)
{
    Table(0x1000, {0x10, 0x01});
    Table(0x1100, {0x10, 0x02});
    Channel(0, 0x00, 0x40, 0x1000);
    Channel(7, 0x00, 0x41, 0x1100);
    const int32_t start = Cpu.Cycles;
    KzvStartHdmaFrame();
    EXPECT_EQ(Cpu.Cycles - start, 18 + 8 + 8);
    Line();
    const int32_t before = Cpu.Cycles;
    Line();
    EXPECT_EQ(Cpu.Cycles - before, 18 + 8 + 8);
}

TEST_F(HdmaTest, UnitCrossingABlockIsReadThroughTheBus)
{
    static uint8_t blockA[0x1000], blockB[0x1000];
    blockA[0xFFE] = 0xC1;
    blockA[0xFFF] = 0xC2;
    blockB[0x000] = 0xC3;
    blockB[0x001] = 0xC4;
    blockB[0xFFE] = 0xD1;
    blockB[0xFFF] = 0xD2;
    Memory.ReadMap[KzvMapIndex(0x400000)] = KzvMapEntryFor(blockA, 0x0000);
    Memory.ReadMap[KzvMapIndex(0x401000)] = KzvMapEntryFor(blockB, 0x1000);
    Memory.ReadMap[KzvMapIndex(0x40F000)] = KzvMapEntryFor(blockB, 0xF000);
    struct Case {
        uint16_t data;
        uint8_t bytes[4];
    } cases[] = {{0x0FFE, {0xC1, 0xC2, 0xC3, 0xC4}}, {0xFFFE, {0xD1, 0xD2, 0xE1, 0xE2}}};
    blockA[0x000] = 0xE1; // the bank wraps to $40:0000
    blockA[0x001] = 0xE2;
    for (const Case &c : cases) {
        Table(0x6000, {0x01, 0x00});
        Channel(4, 0x44, 0x40, 0x6000, 0x40); // indirect, mode 4, data in bank $40
        Memory.Wram[0x6001] = static_cast<uint8_t>(c.data);
        Memory.Wram[0x6002] = static_cast<uint8_t>(c.data >> 8);
        Memory.Wram[0x6003] = 0x00;
        KzvStartHdmaFrame();
        Line();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Memory.IoRegisters[0x2140 + k], c.bytes[k]) << std::hex << c.data << " " << k;
        }
    }
}

// A continuous run whose registers change between its lines and whose units reach a block end:
// each line sends the unit the current mode and B address name, from where the last one ended,
// the unit that ends at the block end included (the next block is other host memory).
TEST_F(HdmaTest, ContinuousRunFollowsItsRegistersAndBlocks)
{
    static uint8_t host[0x3000]; // the blocks apart in host memory, a gap of other bytes between
    uint8_t *blockA = host, *blockB = host + 0x2000;
    std::fill(host + 0x1000, host + 0x2000, 0xEE);
    Memory.ReadMap[KzvMapIndex(0x400000)] = KzvMapEntryFor(blockA, 0x0000);
    Memory.ReadMap[KzvMapIndex(0x401000)] = KzvMapEntryFor(blockB, 0x1000);
    auto byteAt = [&](uint32_t a) { return a < 0x1000 ? blockA[a] : blockB[a - 0x1000]; };
    blockA[0xFF6] = 0x88; // eight lines, a byte or two each
    for (uint32_t a = 0xFF7; a < 0x1004; ++a)
        (a < 0x1000 ? blockA[a] : blockB[a - 0x1000]) = static_cast<uint8_t>(0x30 + a - 0xFF7);
    Channel(3, 0x00, 0x40, 0x0FF6);
    KzvWriteCpuRegister(0x40, 0x4334);
    KzvStartHdmaFrame();
    uint32_t at = 0xFF7, bAddress = 0x40, mode = 0;
    for (int line = 0; line < 8; ++line) {
        if (line == 3) {
            KzvWriteCpuRegister(0x01, 0x4330); // two bytes a line from here; the third unit ends at the block end
            mode = 1;
        }
        if (line == 4) {
            KzvWriteCpuRegister(0x42, 0x4331);
            bAddress = 0x42;
        }
        uint8_t expected[4] = {};
        for (uint32_t k = 0; k <= mode; ++k)
            expected[bAddress - 0x40 + k] = byteAt(at + k);
        at += mode + 1;
        for (int port = 0; port < 4; ++port)
            Memory.IoRegisters[0x2140 + port] = 0;
        Line();
        for (int port = 0; port < 4; ++port)
            EXPECT_EQ(Memory.IoRegisters[0x2140 + port], expected[port]) << "line " << line << " port " << port;
    }
}

// One line of one channel to each kind of B-bus register: the B address is 8 bits, so mode 1 from
// $FF writes $21FF and then $2100.
TEST_F(HdmaTest, EachKindOfBBusRegister)
{
    struct Case {
        const char *what;
        uint8_t control;
        uint8_t bAddress;
        std::vector<uint8_t> data;
        bool (*check)();
    };
    const Case cases[] = {
        {"window edge", 0x00, 0x26, {0x5A}, [] { return Ppu.Window1Left == 0x5A; }},
        {"BG1 scroll written twice", 0x02, 0x0D, {0x34, 0x01}, [] { return Ppu.BG[0].HOffset == 0x134; }},
        {"BG3 vertical scroll", 0x02, 0x12, {0x78, 0x02}, [] { return Ppu.BG[2].VOffset == 0x278; }},
        {"mode 7 matrix A", 0x02, 0x1B, {0x00, 0x01}, [] { return Ppu.MatrixA == 0x100; }},
        {"fixed colour", 0x00, 0x32, {0x9F}, [] { return Ppu.FixedColourBlue == 31 && Ppu.FixedColourRed == 0; }},
        {"VRAM port, both bytes", 0x01, 0x18, {0xAB, 0xCD},
         [] { return Memory.Vram[0x2000] == 0xAB && Memory.Vram[0x2001] == 0xCD && Ppu.VMA.Address == 0x1001; }},
        {"CGRAM port", 0x02, 0x22, {0x1F, 0x7C}, [] { return Ppu.CGDATA[5] == 0x7C1F && Ppu.CGADD == 6; }},
        {"last APU port", 0x00, 0x43, {0x66}, [] { return ApuInputPorts[3] == 0x66 && Memory.IoRegisters[0x2143] == 0x66; }},
        {"work-RAM port from a work-RAM table", 0x00, 0x80, {0x99}, [] { return Memory.Wram[0x1234] == 0x00; }},
        {"read-only register", 0x00, 0x36, {0x42}, [] { return Memory.IoRegisters[0x2136] == 0xEE; }},
        {"unused address, then the wrap to $2100", 0x01, 0xFF, {0x77, 0x8F},
         [] { return Memory.IoRegisters[0x21FF] == 0x77 && Memory.IoRegisters[0x2100] == 0x8F && Ppu.Brightness == 0x0F; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        W(0x2100, 0x80); // forced blank: the VRAM port takes writes
        W(0x2115, 0x80);
        W(0x2116, 0x00);
        W(0x2117, 0x10);
        W(0x2121, 0x05);
        W(0x2181, 0x34);
        W(0x2182, 0x12);
        Memory.IoRegisters[0x2136] = 0xEE;
        ApuInputPorts[3] = 0;
        std::vector<uint8_t> table = {0x01};
        table.insert(table.end(), c.data.begin(), c.data.end());
        table.push_back(0x00);
        Table(0x1000, table);
        Channel(0, c.control, c.bAddress, 0x1000);
        KzvStartHdmaFrame();
        Line();
        EXPECT_TRUE(c.check());
    }
}

// A cartridge program starts `$420B = $03` with channel 1 also in $420C: channel 0 copies $4000
// bytes of ROM to the WRAM port (about 96 lines), channel 1 holds an HDMA table to $2100 at $9000
// and, as a DMA, a count of 3. HDMA running during channel 0's transfer takes channel 1 out of the
// $420B write: channel 0 finishes, channel 1's DMA never starts (its count and A address stay, and
// the table bytes never reach $2100).
struct HdmaCancelCase {
    const char *name;
    std::vector<uint8_t> table;
    bool startOnLine5; // else at the start of V-blank, so that the transfer crosses the set-up
    uint8_t brightness; // $2100 after the transfer: the program's $05, or what HDMA wrote
};

std::vector<uint8_t> HdmaCancelProgram(bool startOnLine5)
{
    std::vector<uint8_t> p = {
        0x78,                         // SEI
        0xA9, 0x05, 0x8D, 0x00, 0x21, // LDA #$05, STA $2100
        0x9C, 0x10, 0x43, 0x9C, 0x11, 0x43, // channel 1: mode 0 to $2100
        0xA9, 0x00, 0x8D, 0x12, 0x43, 0xA9, 0x90, 0x8D, 0x13, 0x43, 0x9C, 0x14, 0x43, // table $00:9000
        0xA9, 0x03, 0x8D, 0x15, 0x43, 0x9C, 0x16, 0x43, // DMA count 3
        0x9C, 0x00, 0x43, 0xA9, 0x80, 0x8D, 0x01, 0x43, // channel 0: mode 0 to $2180
        0x9C, 0x02, 0x43, 0xA9, 0x80, 0x8D, 0x03, 0x43, 0x9C, 0x04, 0x43, // from $00:8000
        0x9C, 0x05, 0x43, 0xA9, 0x40, 0x8D, 0x06, 0x43, // count $4000
        0x9C, 0x81, 0x21, 0x9C, 0x82, 0x21, 0x9C, 0x83, 0x21, // WRAM port address 0
        0xA9, 0x02, 0x8D, 0x0C, 0x42, // $420C = $02
        0xAD, 0x12, 0x42, 0x30, 0xFB, // wait while in V-blank
        0xAD, 0x12, 0x42, 0x10, 0xFB, // wait for V-blank
    };
    if (startOnLine5) {
        const std::vector<uint8_t> line5 = {
            0xAD, 0x3F, 0x21, 0xAD, 0x37, 0x21, 0xAD, 0x3D, 0x21, // latch; V counter low byte
            0xC9, 0x05, 0xD0, 0xF3,                             // until line 5
        };
        p.insert(p.end(), line5.begin(), line5.end());
    }
    const std::vector<uint8_t> start = {0xA9, 0x03, 0x8D, 0x0B, 0x42, 0x80, 0xFE}; // $420B = $03; BRA *
    p.insert(p.end(), start.begin(), start.end());
    return p;
}

TEST(HdmaCancelsDma, ChannelsHdmaUsesLeaveTheRunningTransfer)
{
    const HdmaCancelCase cases[] = {
        {"set-up crossed, table runs line 0", {0x01, 0x0F, 0x00}, false, 0x0F},
        {"set-up crossed, table ends at once", {0x00, 0x0F, 0x00}, false, 0x05},
        {"paused line crossed", {0x10, 0x0F, 0x00}, true, 0x0F},
    };
    static const bool graphics = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    ASSERT_TRUE(graphics);
    for (const HdmaCancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        kzvtest::ImageSpec spec;
        spec.size = 0x8000;
        spec.romSizeCode = 0x08;
        spec.title = "KZV HDMA CANCEL";
        std::vector<uint8_t> image = kzvtest::MakeImage(spec);
        const std::vector<uint8_t> program = HdmaCancelProgram(c.startOnLine5);
        std::copy(program.begin(), program.end(), image.begin());
        std::copy(c.table.begin(), c.table.end(), image.begin() + 0x1000);
        kzvtest::SetHeaderChecksum(image, 0x7FB0);
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvLoadRomFromMemory(Memory, image.data(), image.size(), "hdmacancel.sfc"));
        for (int frame = 0; frame < 3; ++frame)
            KzvRunCpuToFrameEnd();
        EXPECT_EQ(DmaChannels[0].DMACount_Or_HDMAIndirectAddress, 0) << "channel 0 ran to its end";
        EXPECT_EQ(DmaChannels[0].AAddress, 0xC000);
        EXPECT_EQ(std::memcmp(Memory.Wram, image.data(), 0x4000), 0);
        EXPECT_EQ(DmaChannels[1].DMACount_Or_HDMAIndirectAddress, 3) << "channel 1's DMA never started";
        EXPECT_EQ(DmaChannels[1].AAddress, 0x9000);
        EXPECT_EQ(Ppu.Brightness, c.brightness);
    }
}

} // namespace
