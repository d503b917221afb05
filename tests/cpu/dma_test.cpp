// General-purpose DMA: the eight transfer patterns, both directions, address steps, block chunks,
// count 0, timing, the direct port paths, the render flush, the WRAM-to-WRAM-port rule, the NMI
// delay, the cut by HDMA and the S-DD1 buffer read.
#include "ppu/ppu_register_fixture.h"

#include <array>
#include <vector>

#include "core/chips/sdd1.h"
#include "core/chips/spc7110.h"
#include "core/cpu/bus.h"
#include "core/cpu/hdma.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/run_loop.h"
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"

namespace {

class DmaTest : public kzvtest::MappedConsoleFixture {
protected:
    // Sets up channel n from its registers, as a game would.
    static void Channel(int n, uint8_t control, uint8_t bAddress, uint32_t aAddress, uint16_t count)
    {
        const uint16_t base = static_cast<uint16_t>(0x4300 + n * 16);
        KzvWriteCpuRegister(control, base);
        KzvWriteCpuRegister(bAddress, base + 1);
        KzvWriteCpuRegister(static_cast<uint8_t>(aAddress), base + 2);
        KzvWriteCpuRegister(static_cast<uint8_t>(aAddress >> 8), base + 3);
        KzvWriteCpuRegister(static_cast<uint8_t>(aAddress >> 16), base + 4);
        KzvWriteCpuRegister(static_cast<uint8_t>(count), base + 5);
        KzvWriteCpuRegister(static_cast<uint8_t>(count >> 8), base + 6);
    }
    static void Start(uint8_t mask) { KzvWriteCpuRegister(mask, 0x420B); }

    // A transfer's time beside its bytes' 8 clocks each: the wait for the DMA counter's edge
    // (1-8), the 8 clocks of the start and the 8 of the channel, and the wait for the
    // processor's next cycle (less than 8).
    static void ExpectTransferTime(int32_t cycles, int32_t bytes)
    {
        EXPECT_GE(cycles - bytes * 8, 1 + 8 + 8);
        EXPECT_LE(cycles - bytes * 8, 8 + 8 + 8 + 7);
    }
};

TEST_F(DmaTest, TransferPatternsOfTheEightModes)
{
    // The last byte written to each of $2140-$2143 shows which pattern positions reached it.
    const uint8_t offsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                   {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
    const uint8_t unitLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
    for (uint8_t mode = 0; mode < 8; ++mode) {
        for (uint32_t i = 0; i < 7; ++i) {
            Memory.Wram[0x100 + i] = static_cast<uint8_t>(0x10 * (mode + 1) + i);
        }
        std::array<int, 4> expected{-1, -1, -1, -1};
        for (uint32_t i = 0; i < 7; ++i) { // 7 bytes: the count ends inside a unit
            expected[offsets[mode][i % unitLength[mode]]] = Memory.Wram[0x100 + i];
        }
        for (int k = 0; k < 4; ++k) {
            Memory.IoRegisters[0x2140 + k] = 0xEE;
        }
        Channel(0, mode, 0x40, 0x000100, 7);
        Start(0x01);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Memory.IoRegisters[0x2140 + k], expected[k] < 0 ? 0xEE : expected[k])
                << "mode " << int(mode) << " offset " << k;
        }
        EXPECT_EQ(DmaChannels[0].DMACount_Or_HDMAIndirectAddress, 0);
        EXPECT_EQ(DmaChannels[0].AAddress, 0x0107);
    }
}

TEST_F(DmaTest, ModeOneAlternatesTheVramPortAndTakesItsTime)
{
    for (int i = 0; i < 5; ++i) {
        Memory.Wram[0x200 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    KzvWritePpuRegister(0x80, 0x2115);
    KzvWritePpuRegister(0x00, 0x2116);
    KzvWritePpuRegister(0x10, 0x2117);
    Channel(1, 0x01, 0x18, 0x7E0200, 5);
    const int32_t before = Cpu.Cycles;
    Start(0x02);
    ExpectTransferTime(Cpu.Cycles - before, 5);
    // $2118, $2119, $2118, $2119, $2118.
    EXPECT_EQ(Memory.Vram[0x2000], 0xA0);
    EXPECT_EQ(Memory.Vram[0x2001], 0xA1);
    EXPECT_EQ(Memory.Vram[0x2002], 0xA2);
    EXPECT_EQ(Memory.Vram[0x2003], 0xA3);
    EXPECT_EQ(Memory.Vram[0x2004], 0xA4);
    EXPECT_EQ(Ppu.VMA.Address, 0x1002);
    // A $420B write of 0 costs nothing.
    const int32_t idle = Cpu.Cycles;
    Start(0x00);
    EXPECT_EQ(Cpu.Cycles, idle);
}

TEST_F(DmaTest, AddressStepsAndBlockChunks)
{
    // Two blocks of bank $40 that are not contiguous in host memory.
    static uint8_t blockA[0x1000], blockB[0x1000];
    for (uint32_t i = 0; i < 0x1000; ++i) {
        blockA[i] = static_cast<uint8_t>(i);
        blockB[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
    }
    Memory.ReadMap[KzvMapIndex(0x400000)] = KzvMapEntryFor(blockA, 0x0000);
    Memory.ReadMap[KzvMapIndex(0x401000)] = KzvMapEntryFor(blockB, 0x1000);

    struct Case {
        uint8_t control; // bits 3-4: fixed, decrement
        uint32_t start;
        uint16_t endAddress;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0x00, 0x400FFC, 0x1002, {0xFC, 0xFD, 0xFE, 0xFF, 0x80, 0x81}},
        {0x10, 0x401001, 0x0FFB, {0x81, 0x80, 0xFF, 0xFE, 0xFD, 0xFC}},
        {0x08, 0x400FFE, 0x0FFE, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},
        {0x18, 0x400FFE, 0x0FFE, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},
    };
    for (const Case &c : cases) {
        KzvWritePpuRegister(0x00, 0x2115); // step after the low byte
        KzvWritePpuRegister(0x00, 0x2116);
        KzvWritePpuRegister(0x00, 0x2117);
        Channel(2, c.control, 0x18, c.start, 6);
        Start(0x04);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(Memory.Vram[i * 2], c.bytes[i]) << std::hex << int(c.control) << " byte " << i;
        }
        EXPECT_EQ(DmaChannels[2].AAddress, c.endAddress) << std::hex << int(c.control);
    }

    // The address wraps within the bank.
    Memory.Wram[0x1FFFF] = 0x11;
    Memory.Wram[0x10000] = 0x22;
    KzvWritePpuRegister(0x00, 0x2116);
    Channel(2, 0x00, 0x18, 0x7FFFFF, 2);
    Start(0x04);
    EXPECT_EQ(Memory.Vram[0], 0x11);
    EXPECT_EQ(Memory.Vram[2], 0x22);
    EXPECT_EQ(DmaChannels[2].AAddress, 0x0001);
    EXPECT_EQ(DmaChannels[2].ABank, 0x7F);
}

TEST_F(DmaTest, CountZeroMovesSixtyFourKilobytes)
{
    Memory.Wram[0] = 0x5A;
    KzvWritePpuRegister(0x00, 0x2115);
    Channel(3, 0x08 | 0x02, 0x18, 0x7E0000, 0); // fixed source, mode 2 to $2118
    const int32_t before = Cpu.Cycles;
    Start(0x08);
    ExpectTransferTime(Cpu.Cycles - before, 65536);
    EXPECT_EQ(DmaChannels[3].DMACount_Or_HDMAIndirectAddress, 0);
    EXPECT_EQ(Memory.Vram[0], 0x5A);
    EXPECT_EQ(Memory.Vram[0xFFFE], 0x5A); // the low byte of every word, written twice over
    EXPECT_EQ(Memory.Vram[1], 0x00);
}

TEST_F(DmaTest, BusToMemoryDirection)
{
    for (uint32_t i = 0; i < 8; ++i) {
        Memory.Vram[0x400 + i] = static_cast<uint8_t>(0x30 + i);
    }
    KzvWritePpuRegister(0x80, 0x2115);
    KzvWritePpuRegister(0x00, 0x2116);
    KzvWritePpuRegister(0x02, 0x2117);
    Channel(4, 0x80 | 0x01, 0x39, 0x7E3000, 6); // mode 1 from $2139/$213A
    Start(0x10);
    // The prefetch buffer makes the first word appear twice.
    const uint8_t expected[6] = {0x30, 0x31, 0x30, 0x31, 0x32, 0x33};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Memory.Wram[0x3000 + i], expected[i]) << i;
    }
    // B to A with the A address in $2100-$21FF writes nothing there.
    Channel(4, 0x80, 0x39, 0x002100, 1);
    Start(0x10);
    EXPECT_EQ(Ppu.Brightness, 0);
}

TEST_F(DmaTest, DirectPortPaths)
{
    const uint8_t sprite[4] = {0x10, 0x20, 0x33, 0x2E};
    std::memcpy(Memory.Wram + 0x500, sprite, 4);
    KzvWritePpuRegister(0x00, 0x2102);
    KzvWritePpuRegister(0x00, 0x2103);
    Channel(0, 0x00, 0x04, 0x7E0500, 4);
    Start(0x01);
    EXPECT_EQ(Ppu.OBJ[0].HPos, 0x10);
    EXPECT_EQ(Ppu.OBJ[0].VPos, 0x20);
    EXPECT_EQ(Ppu.OBJ[0].Name, 0x33);
    EXPECT_EQ(Ppu.OBJ[0].Priority, 2);

    const uint8_t colours[4] = {0xFF, 0x7F, 0x1F, 0x00};
    std::memcpy(Memory.Wram + 0x600, colours, 4);
    KzvWritePpuRegister(0x20, 0x2121);
    Channel(0, 0x02, 0x22, 0x7E0600, 4);
    Start(0x01);
    EXPECT_EQ(Ppu.CGDATA[0x20], 0x7FFF);
    EXPECT_EQ(Ppu.CGDATA[0x21], 0x001F);

    // The WRAM port fed from work RAM through the low mirror stores nothing.
    KzvWritePpuRegister(0x00, 0x2181);
    KzvWritePpuRegister(0x80, 0x2182);
    KzvWritePpuRegister(0x00, 0x2183);
    Memory.Wram[0x10] = 0x99;
    Channel(5, 0x00, 0x80, 0x000010, 1);
    Start(0x20);
    EXPECT_EQ(Memory.Wram[0x8000], 0x00);
    EXPECT_EQ(Ppu.WRAM, 0x8000u);
}

TEST_F(DmaTest, WorkRamToWorkRamPortOnlyTakesTime)
{
    Memory.Wram[0x700] = 0x44;
    KzvWritePpuRegister(0x00, 0x2181);
    KzvWritePpuRegister(0x90, 0x2182);
    Channel(6, 0x10, 0x80, 0x7E0700, 16); // decrement set: ignored on this road
    const int32_t before = Cpu.Cycles;
    Start(0x40);
    ExpectTransferTime(Cpu.Cycles - before, 16);
    EXPECT_EQ(DmaChannels[6].AAddress, 0x0710);
    EXPECT_EQ(DmaChannels[6].DMACount_Or_HDMAIndirectAddress, 0);
    EXPECT_EQ(Ppu.WRAM, 0x9000u);
    EXPECT_EQ(Memory.Wram[0x9000], 0x00);
}

// The console's answer to the invalid transfer from the WRAM port into work RAM: $00 in every
// destination byte, the port's address where it was.
TEST_F(DmaTest, WorkRamPortIntoWorkRamWritesZero)
{
    struct Case {
        const char *name;
        uint8_t control, bAddress;
        uint32_t aAddress; // the destination
        uint32_t wram;     // its byte in work RAM
    };
    const Case cases[] = {
        {"bank $7E", 0x80, 0x80, 0x7E1200, 0x01200},
        {"bank $7F", 0x80, 0x80, 0x7FF000, 0x1F000},
        {"low mirror", 0x80, 0x80, 0x000300, 0x00300},
        {"second byte of mode 1 from $217F", 0x81, 0x7F, 0x7E1400, 0x01400},
    };
    for (const Case &c : cases) {
        Memory.Wram[0x9000] = 0x5A;
        std::memset(Memory.Wram + c.wram, 0x77, 4);
        KzvWritePpuRegister(0x00, 0x2181);
        KzvWritePpuRegister(0x90, 0x2182);
        KzvWritePpuRegister(0x00, 0x2183);
        CpuOpenBus = 0xA5;
        Channel(3, c.control, c.bAddress, c.aAddress, 4);
        Start(0x08);
        EXPECT_EQ(Memory.Wram[c.wram + 1], 0x00) << c.name;
        EXPECT_EQ(Memory.Wram[c.wram + 3], 0x00) << c.name;
        EXPECT_EQ(Ppu.WRAM, 0x9000u) << c.name;
        EXPECT_EQ(Memory.Wram[0x9000], 0x5A) << c.name;
    }
}

// A 1,024-byte one-channel transfer followed by NOP: the console takes 22 or 28 clocks beside
// the bytes' 8,192, by the phase of the free-running 8-clock DMA counter at the halt, so that the
// NOP's internal cycle (6 clocks) starts a whole number of them after the halt.
TEST_F(DmaTest, TransferOverheadFollowsTheDmaCounterAndTheNextCycle)
{
    Memory.Wram[0x2000] = 0xEA; // NOP, fetched before the processor halts
    Registers.P = 0x0134;
    KzvSelectOpcodeTable();
    KzvSetProgramCounter(0x7E2000);
    bool seen22 = false, seen28 = false;
    for (int32_t phase = 0; phase < 8; phase += 2) {
        Channel(0, 0x01, 0x18, 0x7E4000, 1024);
        Cpu.Cycles = 100 + phase;
        const int32_t before = Cpu.Cycles;
        Start(0x01);
        const int32_t overhead = Cpu.Cycles - before - 1024 * 8;
        EXPECT_TRUE(overhead == 22 || overhead == 28) << overhead << " at phase " << phase;
        seen22 |= overhead == 22;
        seen28 |= overhead == 28;
    }
    EXPECT_TRUE(seen22);
    EXPECT_TRUE(seen28);
}

TEST_F(DmaTest, VramTransferDrawsPendingLinesFirst)
{
    LatchLines(10);
    Channel(0, 0x00, 0x40, 0x7E0000, 1);
    Start(0x01);
    EXPECT_FALSE(Flushed());
    Channel(0, 0x00, 0x19, 0x7E0000, 1);
    Start(0x01);
    EXPECT_TRUE(Flushed());
}

TEST_F(DmaTest, PendingNmiMovesBehindTheTransfer)
{
    // Due during the transfer, the NMI is seen from the second bus cycle after the $420B write
    // (6 cycles, charged after the transfer) on.
    Cpu.NMIPending = 1;
    Cpu.LastCycleStart = 0;
    Timings.NMITriggerPos = 12;
    Channel(0, 0x00, 0x40, 0x7E0000, 3);
    Start(0x01);
    EXPECT_EQ(Timings.NMITriggerPos, Cpu.Cycles + 6 + 12);
    Cpu.NMIPending = 0;
    Timings.NMITriggerPos = kNeverNmi;
    Start(0x01);
    EXPECT_EQ(Timings.NMITriggerPos, kNeverNmi);
}

TEST_F(DmaTest, HdmaOnTheSameChannelCutsTheTransfer)
{
    // The HDMA event of line 10 falls inside the transfer.
    Cpu.V_Counter = 10;
    Cpu.Cycles = 1000;
    Cpu.WhichEvent = EventHdmaStart;
    Cpu.NextEvent = 1106;
    Ppu.HDMA = 0x24; // channels 2 and 5 run HDMA, paused on this line
    DmaChannels[2].DoTransfer = DmaChannels[5].DoTransfer = 0;
    DmaChannels[2].LineCount = DmaChannels[5].LineCount = 50;
    DmaChannels[5].AAddress = 0;
    Channel(2, 0x00, 0x40, 0x7E0000, 100);
    EXPECT_FALSE(KzvRunDmaChannel(2));
    const uint16_t left = DmaChannels[2].DMACount_Or_HDMAIndirectAddress;
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 100);
    EXPECT_EQ(DmaChannels[2].AAddress, 100 - left);
    EXPECT_EQ(Cpu.InDMA, 0);
    EXPECT_EQ(Cpu.CurrentDmaChannel, -1);
    // A channel that HDMA does not use runs through the same event.
    Cpu.WhichEvent = EventHdmaStart;
    Cpu.NextEvent = Cpu.Cycles + 50;
    Channel(3, 0x00, 0x40, 0x7E0000, 100);
    EXPECT_TRUE(KzvRunDmaChannel(3));
    EXPECT_EQ(DmaChannels[3].DMACount_Or_HDMAIndirectAddress, 0);
}

TEST_F(DmaTest, Sdd1BufferIsReadInOrderWhateverTheStep)
{
    // This stream decodes to $55 $55 (one byte per pixel; worked through by hand from the
    // decoder's state table).
    const uint8_t stream[] = {0xC8, 0x10, 0x00, 0x00};
    std::memcpy(Memory.Wram + 0x808, stream, sizeof stream);
    KzvWritePpuRegister(0x00, 0x2115);
    KzvWritePpuRegister(0x00, 0x2116);
    KzvWritePpuRegister(0x00, 0x2117);
    Settings.HasSdd1 = 1;
    Memory.IoRegisters[0x4801] = 1;
    Channel(0, 0x18, 0x18, 0x7E0808, 2); // fixed and decrementing: armed, steps down
    Start(0x01);
    EXPECT_EQ(Memory.Vram[0], 0x55);
    EXPECT_EQ(Memory.Vram[2], 0x55);
    EXPECT_EQ(DmaChannels[0].AAddress, 0x0806);
    EXPECT_EQ(Memory.IoRegisters[0x4801], 0);
    // Not armed: the channel sends the bytes at its address.
    Channel(1, 0x00, 0x18, 0x7E0808, 2);
    Start(0x02);
    EXPECT_EQ(Memory.Vram[4], 0xC8);
    EXPECT_EQ(Memory.Vram[6], 0x10);
    Settings.HasSdd1 = 0;
}

TEST_F(DmaTest, Sa1CharacterConversionFeedsPlanarTiles)
{
    // A 2 bpp bitmap two characters wide in bank $40; pixel (x, y) = (x + y + c) & 3 in character c.
    static uint8_t bitmap[0x1000];
    std::memset(bitmap, 0, sizeof bitmap);
    const uint32_t depth = 2, width = 2, stride = width * depth;
    auto pixel = [](uint32_t c, uint32_t x, uint32_t y) { return (x + y + c) & 3; };
    for (uint32_t c = 0; c < width; ++c) {
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t bit = (c * 8 + x) * depth;
                bitmap[y * stride + bit / 8] |= static_cast<uint8_t>(pixel(c, x, y) << (bit % 8));
            }
        }
    }
    Memory.ReadMap[KzvMapIndex(0x400000)] = KzvMapEntryFor(bitmap, 0x0000);
    Settings.HasSa1 = 1;
    Sa1State.in_char_dma = 1;
    Memory.IoRegisters[0x2231] = 0x02 | (1 << 2); // 2 bpp, 2 characters a band
    KzvWritePpuRegister(0x80, 0x2115);
    KzvWritePpuRegister(0x00, 0x2116);
    KzvWritePpuRegister(0x00, 0x2117);
    Channel(0, 0x01, 0x18, 0x400000, 32);
    Start(0x01);
    for (uint32_t c = 0; c < width; ++c) {
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t plane = 0; plane < 2; ++plane) {
                uint8_t expected = 0;
                for (uint32_t x = 0; x < 8; ++x) {
                    expected |= static_cast<uint8_t>(((pixel(c, x, y) >> plane) & 1) << (7 - x));
                }
                EXPECT_EQ(Memory.Vram[c * 16 + 2 * y + plane], expected) << c << " " << y << " " << plane;
            }
        }
    }
    Settings.HasSa1 = 0;
    Sa1State.in_char_dma = 0;
}

TEST_F(DmaTest, Spc7110DecompressorReplacesTheSource)
{
    std::memset(Memory.Wram + 0x4800, 0xAB, 8);
    Settings.HasSpc7110 = 1;
    // Eight decoded bytes waiting in the decompressor's ring (an idle stream hands them out).
    Spc7110.decomp.mode = 3;
    Spc7110.decomp.rdoffset = 60;
    Spc7110.decomp.length = 8;
    const uint8_t decoded[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t i = 0; i < 8; ++i)
        Spc7110.decomp.ring[(60 + i) % 64] = decoded[i];
    Spc7110.reg[0x09] = 10;
    Spc7110.reg[0x0A] = 0;
    KzvWritePpuRegister(0x00, 0x2115);
    KzvWritePpuRegister(0x00, 0x2116);
    KzvWritePpuRegister(0x00, 0x2117);
    Channel(0, 0x18, 0x18, 0x7E4800, 8); // fixed and decrement set: the decompressor steps up
    Start(0x01);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Memory.Vram[i * 2], decoded[i]) << i;
    EXPECT_EQ(Spc7110.reg[0x09], 2); // the remaining count lowered by the transfer
    // The address is lowered by the count and brought back by the steps.
    EXPECT_EQ(DmaChannels[0].AAddress, 0x4800);
    EXPECT_EQ(DmaChannels[0].DMACount_Or_HDMAIndirectAddress, 0);
    Settings.HasSpc7110 = 0;
}

} // namespace
