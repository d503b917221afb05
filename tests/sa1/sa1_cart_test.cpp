// SA-1 cartridges with hand-assembled programs for both processors: the main processor starts the
// SA-1 through its registers, the SA-1 works with I-RAM, BW-RAM and its units, and the results
// are read back (by the main processor, or from I-RAM and BW-RAM).
#include <gtest/gtest.h>

#include "sa1_cart.h"

using namespace sa1test;

namespace {

// LDX #0; loop: LDA from,X; STA to,X; INX; CPX #n; BNE loop (8-bit registers).
Bytes CopyBlock(uint16_t from, uint16_t to, uint8_t n)
{
    return {0xA2, 0x00, 0xBD, static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), 0x9D,
            static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8), 0xE8, 0xE0, n, 0xD0, 0xF5};
}

// The five result bytes and the overflow byte of the arithmetic unit into I-RAM at `to`.
Bytes SaveResult(uint16_t to)
{
    return CopyBlock(0x2306, to, 5) + Copy(0x230B, static_cast<uint16_t>(to + 5));
}

// op1, op2 (op2 high byte last: it starts the operation).
Bytes Operate(uint16_t op1, uint16_t op2)
{
    return Poke(0x2251, static_cast<uint8_t>(op1)) + Poke(0x2252, static_cast<uint8_t>(op1 >> 8)) +
           Poke(0x2253, static_cast<uint8_t>(op2)) + Poke(0x2254, static_cast<uint8_t>(op2 >> 8));
}

Sa1Cart CartWithSa1Program(const Bytes &sa1)
{
    Sa1Cart cart;
    cart.Put(kMainCode, MainStartsSa1() + kSpin);
    cart.Put(kSa1Code, kNative + sa1 + kSpin);
    return cart;
}

} // namespace

TEST(Sa1Cart, StartsUsesIramAndBwramAndInterruptsTheMainProcessor)
{
    Sa1Cart cart;
    cart.Put(kMainCode, MainStartsSa1() + Poke(0x2201, 0x80) + Bytes{0x58} + kSpin); // enable, CLI
    // Main IRQ handler: copy what the SA-1 left into work RAM, acknowledge, return.
    cart.Put(kMainIrq, Copy(0x3010, 0x0000) + Copy(0x3011, 0x0001) +
                           Bytes{0xAF, 0x20, 0x00, 0x40, 0x8D, 0x02, 0x00} + // LDA $400020; STA $0002
                           Poke(0x2202, 0x80) + Bytes{0x40});
    cart.Put(kSa1Code, kNative + Bytes{0xA9, 0x5A, 0x8D, 0x10, 0x00} + // STA $0010 (I-RAM)
                           Bytes{0x8F, 0x20, 0x00, 0x40} +              // STA $400020 (BW-RAM)
                           Bytes{0xAF, 0x20, 0x00, 0x40, 0x1A} +        // LDA $400020; INC A
                           Bytes{0x8D, 0x11, 0x30} +                    // STA $3011 (I-RAM)
                           Poke(0x2209, 0x80) + kSpin);                 // IRQ to the main processor
    ASSERT_TRUE(cart.Load());
    EXPECT_EQ(Memory.IoRegisters[0x2200], 0x20); // held in reset until released
    RunFrames(2);
    EXPECT_EQ(Memory.Wram[0], 0x5A);
    EXPECT_EQ(Memory.Wram[1], 0x5B);
    EXPECT_EQ(Memory.Wram[2], 0x5A);
    EXPECT_EQ(Memory.Sram[0x20], 0x5A);
    EXPECT_EQ(Cpu.IRQExternal, 0);                       // acknowledged
    EXPECT_EQ(Memory.IoRegisters[0x2300] & 0x80, 0);
    EXPECT_EQ(Sa1State.Registers.PC >> 12, 0x9);         // spinning in its own program
}

TEST(Sa1Cart, ArithmeticUnit)
{
    const Bytes program = Poke(0x2250, 0x00) + Operate(0xFFFF, 0x0002) + SaveResult(0x00) + // -1 x 2
                          Poke(0x2250, 0x01) + Operate(0xFFF9, 0x0002) + SaveResult(0x08) + // -7 / 2
                          Poke(0x2250, 0x01) + Operate(0x1234, 0x0000) + SaveResult(0x10) + // / 0
                          Poke(0x2250, 0x02) + Operate(0x4000, 0x4000) + Operate(0x4000, 0x4000) +
                          SaveResult(0x18) +                                  // sum of two products
                          Operate(0x4000, 0xC000) + Operate(0x4000, 0xC000) + Operate(0x4000, 0xC000) +
                          SaveResult(0x20);                                   // below zero
    Sa1Cart cart = CartWithSa1Program(program);
    ASSERT_TRUE(cart.Load());
    RunFrames(1);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {0x00, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {0x08, {0xFC, 0xFF, 0x01, 0x00, 0x00, 0x00}},
        {0x10, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x18, {0x00, 0x00, 0x00, 0x20, 0x00, 0x00}},
        {0x20, {0x00, 0x00, 0x00, 0xF0, 0xFF, 0x80}},
    };
    for (const auto &[at, bytes] : expected) {
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(Iram(at + static_cast<uint32_t>(i)), bytes[i]) << "I-RAM $" << std::hex << at + i;
    }
}

TEST(Sa1Cart, VariableLengthBitReader)
{
    const Bytes program = Poke(0x2259, 0x00) + Poke(0x225A, 0xA0) + Poke(0x225B, 0x00) + // stream at $A000
                          Copy(0x230C, 0x0000) + Copy(0x230D, 0x0001) +
                          Poke(0x2258, 0x04) + Copy(0x230C, 0x0002) + Copy(0x230D, 0x0003) + // step 4
                          Poke(0x2258, 0x8C) + Copy(0x230C, 0x0004) + Copy(0x230D, 0x0005) + // 12, auto
                          Copy(0x230C, 0x0006) + Copy(0x230D, 0x0007);
    Sa1Cart cart = CartWithSa1Program(program);
    cart.Put(kData, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    ASSERT_TRUE(cart.Load());
    RunFrames(1);
    const uint8_t expected[] = {0x12, 0x34, 0x41, 0x63, 0x56, 0x78, 0xA7, 0xC9};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Iram(i), expected[i]) << "I-RAM $" << i;
    EXPECT_EQ(Sa1State.variable_bit_pos, 8); // two auto-advances of 12 past the 16-bit step
}

TEST(Sa1Cart, NormalDmaBetweenRomIramAndBwram)
{
    const Bytes program = Poke(0x2230, 0x80) +                                           // ROM to I-RAM
                          Poke(0x2232, 0x00) + Poke(0x2233, 0xA0) + Poke(0x2234, 0x00) + // from $00:A000
                          Poke(0x2238, 0x06) + Poke(0x2239, 0x00) +                      // 6 bytes
                          Poke(0x2235, 0x00) + Poke(0x2236, 0x07) +                      // to I-RAM $0700
                          Poke(0x2230, 0x86) +                                           // I-RAM to BW-RAM
                          Poke(0x2232, 0x00) + Poke(0x2233, 0x07) +                      // from I-RAM $700
                          Poke(0x2235, 0x00) + Poke(0x2236, 0x01) + Poke(0x2237, 0x00);  // to BW-RAM $100
    Sa1Cart cart = CartWithSa1Program(program);
    cart.Put(kData, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6});
    ASSERT_TRUE(cart.Load());
    RunFrames(1);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Iram(0x700 + i), 0xD1 + i);
        EXPECT_EQ(Memory.Sram[0x100 + i], 0xD1 + i);
    }
    EXPECT_EQ(Memory.IoRegisters[0x2301] & 0x20, 0x20); // DMA done
}

TEST(Sa1Cart, CharacterConversionType2IntoIram)
{
    // LDY #0; outer: LDX #0; inner: LDA $A000,Y; STA $2240,X; INY; INX; CPX #16; BNE inner;
    // CPY #128; BNE outer.
    const Bytes rows = {0xA0, 0x00, 0xA2, 0x00, 0xB9, 0x00, 0xA0, 0x9D, 0x40, 0x22, 0xC8, 0xE8,
                        0xE0, 0x10, 0xD0, 0xF4, 0xC0, 0x80, 0xD0, 0xEE};
    const Bytes program = Poke(0x2231, 0x02) + Poke(0x2235, 0x00) + Poke(0x2236, 0x10) + // 2 bpp, $1000
                          Poke(0x2230, 0xA0) + rows;
    Sa1Cart cart = CartWithSa1Program(program);
    Bytes pixels;
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 8; ++x)
            pixels.push_back(static_cast<uint8_t>(row < 4 ? x & 3 : row < 8 ? 1 : 3));
    }
    cart.Put(kData, pixels);
    ASSERT_TRUE(cart.Load());
    RunFrames(1);
    for (uint32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(Iram(2 * y), y < 4 ? 0x55 : 0xFF) << "row " << y;
        EXPECT_EQ(Iram(2 * y + 1), y < 4 ? 0x33 : 0x00) << "row " << y;
        EXPECT_EQ(Iram(16 + 2 * y), 0xFF) << "second character, row " << y;
        EXPECT_EQ(Iram(17 + 2 * y), 0xFF) << "second character, row " << y;
    }
    EXPECT_EQ(Sa1State.in_char_dma, 0); // eight slots: the ring is back at slot 0
}

TEST(Sa1Cart, CharacterConversionType2GoesOnAtTheStartOfIram)
{
    // The same two 2 bpp characters as above, aimed at $07F8: the I-RAM address has 11 bits, so
    // the first character's last eight bytes and the whole second character land at $0000 on,
    // and nothing is written past I-RAM.
    const Bytes rows = {0xA0, 0x00, 0xA2, 0x00, 0xB9, 0x00, 0xA0, 0x9D, 0x40, 0x22, 0xC8, 0xE8,
                        0xE0, 0x10, 0xD0, 0xF4, 0xC0, 0x80, 0xD0, 0xEE};
    const Bytes program = Poke(0x2231, 0x02) + Poke(0x2235, 0xF8) + Poke(0x2236, 0x07) + // 2 bpp, $07F8
                          Poke(0x2230, 0xA0) + rows;
    Sa1Cart cart = CartWithSa1Program(program);
    Bytes pixels;
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 8; ++x)
            pixels.push_back(static_cast<uint8_t>(row < 4 ? x & 3 : row < 8 ? 1 : 3));
    }
    cart.Put(kData, pixels);
    ASSERT_TRUE(cart.Load());
    std::fill_n(Memory.IoRegisters + 0x3800, 0x80, 0xC3);
    RunFrames(1);
    const auto at = [](uint32_t i) { return Iram((0x7F8 + i) & 0x7FF); };
    for (uint32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(at(2 * y), y < 4 ? 0x55 : 0xFF) << "row " << y;
        EXPECT_EQ(at(2 * y + 1), y < 4 ? 0x33 : 0x00) << "row " << y;
        EXPECT_EQ(at(16 + 2 * y), 0xFF) << "second character, row " << y;
        EXPECT_EQ(at(17 + 2 * y), 0xFF) << "second character, row " << y;
    }
    for (uint32_t i = 0; i < 0x80; ++i)
        ASSERT_EQ(Memory.IoRegisters[0x3800 + i], 0xC3) << "written past I-RAM at +" << i;
}

TEST(Sa1Cart, CharacterConversionType1ThroughMainDma)
{
    Sa1Cart cart;
    // SA-1: a 4 bpp bitmap of one character per row in BW-RAM, then type-1 conversion armed.
    Bytes bitmap;
    for (int y = 0; y < 8; ++y) {
        for (uint8_t b : {0x10, 0x32, 0x54, 0x76})
            bitmap.push_back(b);
    }
    cart.Put(kData, bitmap);
    const Bytes sa1 = kNative + Bytes{0xA2, 0x00, 0xBD, 0x00, 0xA0, 0x9F, 0x00, 0x00, 0x40, // LDA $A000,X; STA $400000,X
                                      0xE8, 0xE0, 0x20, 0xD0, 0xF4} +                      // INX; CPX #32; BNE
                      Poke(0x2231, 0x01) + Poke(0x2230, 0xB0) + Poke(0x2236, 0x00) + kSpin;
    cart.Put(kSa1Code, sa1);
    // Main: start the SA-1, wait for the conversion flag, then DMA 32 bytes from $40:0000 to VRAM.
    const Bytes wait = {0xAD, 0x00, 0x23, 0x29, 0x20, 0xF0, 0xF9}; // LDA $2300; AND #$20; BEQ
    const Bytes dma = Poke(0x2100, 0x80) + Poke(0x2115, 0x80) + Poke(0x2116, 0x00) + Poke(0x2117, 0x00) +
                      Poke(0x4300, 0x01) + Poke(0x4301, 0x18) + Poke(0x4302, 0x00) + Poke(0x4303, 0x00) +
                      Poke(0x4304, 0x40) + Poke(0x4305, 0x20) + Poke(0x4306, 0x00) + Poke(0x420B, 0x01);
    cart.Put(kMainCode, MainStartsSa1() + wait + dma + kSpin);
    ASSERT_TRUE(cart.Load());
    RunFrames(2);
    for (uint32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(Memory.Vram[2 * y], 0x55) << "row " << y;
        EXPECT_EQ(Memory.Vram[2 * y + 1], 0x33) << "row " << y;
        EXPECT_EQ(Memory.Vram[16 + 2 * y], 0x0F) << "row " << y;
        EXPECT_EQ(Memory.Vram[17 + 2 * y], 0x00) << "row " << y;
    }
}

TEST(Sa1Cart, TimerInterruptsTheSa1)
{
    // SA-1: linear timer with an H match at 100, timer IRQ enabled; the handler counts in I-RAM.
    Sa1Cart cart = CartWithSa1Program(Poke(0x2212, 100) + Poke(0x2213, 0) + Poke(0x2210, 0x81) +
                                      Poke(0x220A, 0x40) + Bytes{0x58}); // CLI
    cart.Put(kSa1Irq, Bytes{0xEE, 0x00, 0x00} +                          // INC $0000
                          Bytes{0xD0, 0x03, 0xEE, 0x01, 0x00} +          // BNE +3; INC $0001
                          Poke(0x220B, 0x40) + Bytes{0x40});             // acknowledge; RTI
    ASSERT_TRUE(cart.Load());
    RunFrames(2);
    const int before = Iram(0) | (Iram(1) << 8);
    RunFrames(1);
    const int perFrame = (Iram(0) | (Iram(1) << 8)) - before;
    // One match per 2048 units; a frame is 262 lines of 1364 master cycles, three units each.
    const int expected = 262 * 1364 * 3 / 2048;
    EXPECT_GE(perFrame, expected - 2);
    EXPECT_LE(perFrame, expected + 2);
}

TEST(Sa1Cart, SuperMmcBanksMapTheRom)
{
    Sa1Cart cart(0x200000); // 2 MiB: units 0 and 1
    cart.Image[0x100000] = 0xA1;
    cart.Image[0x100001] = 0xA2;
    // Main: read $D0:0000 and $80:8000 as reset leaves them, then remap $2222 and read again.
    const auto load = [](uint8_t bank, uint16_t a, uint8_t to) {
        return Bytes{0xAF, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), bank, 0x8D, to, 0x00};
    };
    cart.Put(kMainCode, Bytes{0x78} + kNative + load(0xD0, 0x0000, 0) + load(0x80, 0x8000, 1) +
                            Poke(0x2222, 0x81) + load(0x80, 0x8000, 2) + load(0xE0, 0x0000, 3) +
                            Poke(0x2222, 0x00) + load(0xE0, 0x0001, 4) + load(0x80, 0x8000, 5) + kSpin);
    ASSERT_TRUE(cart.Load());
    RunFrames(1);
    EXPECT_EQ(Memory.Wram[0], 0xA1); // $D0-$DF: unit 1 after reset
    EXPECT_EQ(Memory.Wram[1], 0x78); // $80-$9F: unit 2, folded onto the 2 MiB image's start
    EXPECT_EQ(Memory.Wram[2], 0xA1); // bit 7: LoROM window follows unit 1
    EXPECT_EQ(Memory.Wram[3], 0xA1); // $E0-$EF: unit 1
    EXPECT_EQ(Memory.Wram[4], 0x18); // unit 0: the second byte of the main program
    EXPECT_EQ(Memory.Wram[5], 0x78); // bit 7 clear: unit 2 again
    // The SA-1 sees the same ROM banks.
    EXPECT_EQ(Sa1ReadMap[0xD00], Memory.ReadMap[0xD00]);
    EXPECT_EQ(Sa1ReadMap[0x808], Memory.ReadMap[0x808]);
}

TEST(Sa1Cart, HeldSa1StaysLevelWithTheMainProcessor)
{
    Sa1Cart cart;
    cart.Put(kMainCode, Bytes{0x78} + kNative + kSpin); // never releases the SA-1
    cart.Put(kSa1Code, kNative + Bytes{0xEE, 0x00, 0x00} + Bytes{0x80, 0xFB}); // INC $0000 forever
    ASSERT_TRUE(cart.Load());
    const uint8_t counter = Iram(0);
    for (int frame = 0; frame < 2000; ++frame) {
        KzvRunCpuToFrameEnd();
        ASSERT_GE(Sa1State.Cycles, 3 * (Cpu.Cycles - Timings.H_Max)) << "frame " << frame;
        ASSERT_LE(Sa1State.Cycles, 3 * Cpu.Cycles + 64) << "frame " << frame;
    }
    EXPECT_EQ(Iram(0), counter);
    EXPECT_LT(Sa1State.HCounter, Timings.H_Max_Master);
    EXPECT_LT(Sa1State.VCounter, Timings.V_Max_Master);
    // Released, the SA-1 runs from its reset vector for no more than the time that follows.
    Memory.IoRegisters[0x2203] = 0x00;
    Memory.IoRegisters[0x2204] = 0x90;
    KzvSa1WriteRegister(0x00, 0x2200);
    const int32_t start = Sa1State.Cycles;
    KzvSa1RunSlice();
    EXPECT_LE(Sa1State.Cycles - start, 64);
    RunFrames(1);
    EXPECT_NE(Iram(0), counter); // and then runs
}

TEST(Sa1Cart, NormalDmaFromWhereNothingAnswersCopiesOpenBus)
{
    // A ROM-device source at $00:07FC: its first four bytes are I-RAM's last, the rest lie in
    // $0800-$0FFF, where nothing answers, and read what the bus last held: the $2236 write that
    // started the transfer (the destination's middle byte, $01).
    const Bytes program = Poke(0x07FC, 0x11) + Poke(0x07FD, 0x12) + Poke(0x07FE, 0x13) + Poke(0x07FF, 0x14) +
                          Poke(0x2230, 0x80) +                                           // ROM to I-RAM
                          Poke(0x2232, 0xFC) + Poke(0x2233, 0x07) + Poke(0x2234, 0x00) + // from $00:07FC
                          Poke(0x2238, 0x08) + Poke(0x2239, 0x00) +                      // 8 bytes
                          Poke(0x2235, 0x00) + Poke(0x2236, 0x01);                       // to I-RAM $0100
    Sa1Cart cart = CartWithSa1Program(program);
    ASSERT_TRUE(cart.Load());
    std::fill_n(Memory.IoRegisters + 0x3800, 0x10, 0xC3);
    RunFrames(1);
    const uint8_t expected[] = {0x11, 0x12, 0x13, 0x14, 0x01, 0x01, 0x01, 0x01};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Iram(0x100 + i), expected[i]) << "I-RAM $" << std::hex << 0x100 + i;
    EXPECT_EQ(Memory.IoRegisters[0x2301] & 0x20, 0x20); // DMA done
}

TEST(Sa1Cart, NormalDmaAddressesTheWholeTwoKibOfIram)
{
    // I-RAM is 2 KiB: DMA addresses and lengths are taken modulo 2 KiB.
    const auto dma = [](uint8_t control, uint32_t from, uint16_t length, uint32_t to) {
        Bytes b = Poke(0x2230, control) + Poke(0x2232, static_cast<uint8_t>(from)) +
                  Poke(0x2233, static_cast<uint8_t>(from >> 8)) + Poke(0x2234, static_cast<uint8_t>(from >> 16)) +
                  Poke(0x2238, static_cast<uint8_t>(length)) + Poke(0x2239, static_cast<uint8_t>(length >> 8)) +
                  Poke(0x2235, static_cast<uint8_t>(to)) + Poke(0x2236, static_cast<uint8_t>(to >> 8));
        return (control & 4) ? b + Poke(0x2237, static_cast<uint8_t>(to >> 16)) : b;
    };
    const Bytes program = dma(0x86, 0x0600, 8, 0x000020) + // I-RAM $0600 to BW-RAM $0020
                          dma(0x80, 0x00A000, 0x0C04, 0x0000) + // ROM to I-RAM $0000: $404 bytes
                          dma(0x80, 0x00A010, 4, 0x0540) +      // ROM to I-RAM $0540
                          dma(0x80, 0x00A020, 4, 0x07FC);       // ROM to I-RAM $07FC
    Sa1Cart cart = CartWithSa1Program(program);
    Bytes data(0x500);
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    cart.Put(kData, data);
    ASSERT_TRUE(cart.Load());
    std::fill_n(Memory.IoRegisters + 0x3000, 0x800, 0);
    for (uint32_t i = 0; i < 8; ++i)
        Memory.IoRegisters[0x3600 + i] = static_cast<uint8_t>(0xC0 + i);
    RunFrames(1);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Memory.Sram[0x20 + i], 0xC0 + i) << "BW-RAM $" << std::hex << 0x20 + i;
    EXPECT_EQ(Iram(0x403), data[0x403]);
    EXPECT_EQ(Iram(0x404), 0x00); // beyond the length taken modulo 2 KiB
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Iram(0x540 + i), data[0x10 + i]) << "I-RAM $" << std::hex << 0x540 + i;
        EXPECT_EQ(Iram(0x7FC + i), data[0x20 + i]) << "I-RAM $" << std::hex << 0x7FC + i;
    }
}

TEST(Sa1Cart, CharacterConversionType1FromInsideACharacter)
{
    // A 4 bpp bitmap of two rows of four characters ($2231 = $09: 4 bits, 4 per row, so a
    // character takes 32 bytes, a pixel line of a row 16 and a row 128), each character one
    // colour: row r, character k has colour 1 + 4r + k. The main processor's DMA of two
    // characters starts at (A mod 128) / 32 of A's row, counted down, and runs on into the next
    // row.
    struct Case {
        uint16_t A;
        uint8_t First, Second; // colours of the two characters sent
    };
    const Case cases[] = {
        {0x0040, 3, 4}, // pixel line 0 of character 2
        {0x0050, 3, 4}, // pixel line 1 of character 2
        {0x0010, 1, 2}, // pixel line 1 of character 0
        {0x007C, 4, 5}, // last bytes of character 3: the second character is row 1's first
        {0x0094, 5, 6}, // row 1, pixel line 1 of character 1: row 1's start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "A = $" << std::hex << c.A);
        Sa1Cart cart;
        const Bytes dma = Poke(0x2231, 0x09) + Poke(0x2230, 0xB0) + Poke(0x2236, 0x00) + // arm type 1
                          Poke(0x2100, 0x80) + Poke(0x2115, 0x80) + Poke(0x2116, 0x00) + Poke(0x2117, 0x00) +
                          Poke(0x4300, 0x01) + Poke(0x4301, 0x18) + Poke(0x4302, static_cast<uint8_t>(c.A)) +
                          Poke(0x4303, static_cast<uint8_t>(c.A >> 8)) + Poke(0x4304, 0x40) + Poke(0x4305, 0x40) +
                          Poke(0x4306, 0x00) + Poke(0x420B, 0x01);
        cart.Put(kMainCode, Bytes{0x78} + kNative + dma + kSpin);
        ASSERT_TRUE(cart.Load());
        for (uint32_t row = 0; row < 2; ++row) {
            for (uint32_t y = 0; y < 8; ++y) {
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint8_t colour = static_cast<uint8_t>(1 + 4 * row + k);
                    for (uint32_t b = 0; b < 4; ++b)
                        Memory.Sram[row * 128 + y * 16 + k * 4 + b] = static_cast<uint8_t>(colour | colour << 4);
                }
            }
        }
        RunFrames(1);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const uint8_t colour = ch == 0 ? c.First : c.Second;
            for (uint32_t y = 0; y < 8; ++y) {
                const uint8_t *t = Memory.Vram + 32 * ch;
                EXPECT_EQ(t[2 * y], (colour & 1) ? 0xFF : 0x00) << "character " << ch << ", row " << y;
                EXPECT_EQ(t[2 * y + 1], (colour & 2) ? 0xFF : 0x00) << "character " << ch << ", row " << y;
                EXPECT_EQ(t[16 + 2 * y], (colour & 4) ? 0xFF : 0x00) << "character " << ch << ", row " << y;
                EXPECT_EQ(t[17 + 2 * y], (colour & 8) ? 0xFF : 0x00) << "character " << ch << ", row " << y;
            }
        }
    }
}

TEST(Sa1Cart, CodeInTheBwramWindowFollowsANewWindowAtOnce)
{
    // A processor runs from its BW-RAM window at $6000 and moves the window to BW-RAM $2000 (the
    // SA-1 through $2225, the main processor through $2224): the instruction after the write
    // comes from the new window.
    struct Case {
        const char *Name;
        bool Sa1;
        uint16_t WindowRegister;
    };
    const Case cases[] = {{"SA-1", true, 0x2225}, {"main processor", false, 0x2224}};
    const Bytes jump = {0x4C, 0x00, 0x60}; // JMP $6000
    const auto storeAndSpin = [](uint8_t v) { return Bytes{0xA9, v, 0x8D, 0x00, 0x00} + kSpin; }; // STA $0000
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Sa1Cart cart;
        cart.Put(kMainCode, MainStartsSa1() + (c.Sa1 ? kSpin : jump));
        cart.Put(kSa1Code, kNative + (c.Sa1 ? jump : kSpin));
        ASSERT_TRUE(cart.Load());
        const Bytes moveWindow = Poke(c.WindowRegister, 0x01);
        const Bytes oldCode = storeAndSpin(0xAA), newCode = storeAndSpin(0xBB);
        std::copy(moveWindow.begin(), moveWindow.end(), Memory.Sram);
        std::copy(oldCode.begin(), oldCode.end(), Memory.Sram + moveWindow.size());
        std::copy(newCode.begin(), newCode.end(), Memory.Sram + 0x2000 + moveWindow.size());
        RunFrames(1);
        EXPECT_EQ(c.Sa1 ? Iram(0) : Memory.Wram[0], 0xBB); // I-RAM or work RAM $0000
    }
}

TEST(Sa1Cart, LowBanksAnswerOnlyTheTwoKibOfIram)
{
    // The SA-1 finds its 2 KiB of I-RAM at $0000-$07FF and at $3000-$37FF of the low banks, and
    // nothing above either: $0800-$0FFF and $3800-$3FFF read the last byte on the bus (the
    // address's high byte of LDA abs), lose writes, and code there fetches open bus too (after
    // JML to the gap that is the bank byte, $00: BRK).
    for (const uint16_t base : {uint16_t{0x0000}, uint16_t{0x3000}}) {
        SCOPED_TRACE(base ? "$3000-$3FFF" : "$0000-$0FFF");
        const uint16_t gap = static_cast<uint16_t>(base + 0x0800), top = static_cast<uint16_t>(base + 0x0FFF);
        Sa1Cart cart = CartWithSa1Program(Poke(gap - 1, 0x77) + Poke(gap, 0x5A) + Poke(top, 0xA5) +
                                          Copy(gap, 0x0010) + Copy(top, 0x0011) + Copy(gap - 1, 0x0012) +
                                          Bytes{0x5C, 0x00, static_cast<uint8_t>(gap >> 8), 0x00}); // JML gap
        cart.Vector(0x7FE6, 0x9200);                                                           // native BRK
        cart.Put(0x1200, Poke(0x0016, 0xBB) + kSpin);
        ASSERT_TRUE(cart.Load());
        std::fill_n(Memory.IoRegisters + 0x3000, 0x800, 0);
        // Bytes past I-RAM in the console's register space: a program the SA-1 must not reach.
        const Bytes beyond = {0xA9, 0x99, 0x8D, 0x15, 0x00, 0x80, 0xFE}; // LDA #$99; STA $0015; spin
        std::copy(beyond.begin(), beyond.end(), Memory.IoRegisters + 0x3800);
        Memory.IoRegisters[0x3FFF] = 0xC3;
        RunFrames(2);
        EXPECT_EQ(Iram(0x10), gap >> 8) << "LDA of the gap's first byte";
        EXPECT_EQ(Iram(0x11), top >> 8) << "LDA of the gap's last byte";
        EXPECT_EQ(Iram(0x12), 0x77) << "LDA of I-RAM's last byte";
        EXPECT_EQ(Iram(0x7FF), 0x77);
        EXPECT_EQ(Memory.IoRegisters[0x3800], 0xA9) << "write to the gap's first byte";
        EXPECT_EQ(Memory.IoRegisters[0x3FFF], 0xC3) << "write to the gap's last byte";
        EXPECT_NE(Iram(0x15), 0x99) << "ran the bytes beyond I-RAM";
        EXPECT_EQ(Iram(0x16), 0xBB) << "BRK from open bus";
        // BRK pushed PB, then PC + 2 past its two bytes at the gap.
        EXPECT_EQ(Iram(0x1FF), 0x00);
        EXPECT_EQ(Iram(0x1FE), gap >> 8);
        EXPECT_EQ(Iram(0x1FD), 0x02);
    }
}
