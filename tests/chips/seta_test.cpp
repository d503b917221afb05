#include "chip_cart.h"
#include "core/chips/seta.h"
#include "core/memory/cart_memory.h"

namespace {

using kzvtest::ChipCartFixture;

class St010Test : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x30, 0xF6));
        ASSERT_EQ(Settings.SetaChipKind, 1);
        Write(0x600000, 0); // enables the control registers
    }
    static void SetWord(uint32_t offset, uint16_t v)
    {
        Write(0x680000 + offset, static_cast<uint8_t>(v));
        Write(0x680001 + offset, static_cast<uint8_t>(v >> 8));
    }
    static uint16_t Word(uint32_t offset)
    {
        return static_cast<uint16_t>(Read(0x680000 + offset) | Read(0x680001 + offset) << 8);
    }
    static uint32_t Dword(uint32_t offset) { return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16; }
    static void Run(uint8_t op)
    {
        Write(0x680020, op);
        Write(0x680021, 0x80);
    }
};

TEST(St010Tables, SineAndArcTan)
{
    EXPECT_EQ(St010Sine(0), 0);
    EXPECT_EQ(St010Sine(64), 32767);
    EXPECT_EQ(St010Sine(192), -32767);
    EXPECT_EQ(St010Sine(120), 6392);   // listed entry
    EXPECT_EQ(St010Sine(248), -6392);
    EXPECT_EQ(St010Sine(32), 23170);   // 32767 * sin(pi/4) rounded
    EXPECT_EQ(St010ArcTan(0, 17), 0);
    EXPECT_EQ(St010ArcTan(5, 5), 32);
    EXPECT_EQ(St010ArcTan(31, 0), 64);
    EXPECT_EQ(St010ArcTan(10, 9), 32);
    EXPECT_EQ(St010ArcTan(31, 8), 53);
}

TEST_F(St010Test, ControlRegistersNeedEnabling)
{
    LoadCart(kzvtest::ChipSpec(0x30, 0xF6)); // fresh: not enabled
    EXPECT_EQ(Read(0x600000), 0x80);
    Write(0x680021, 0x80); // goes to save RAM, runs nothing
    EXPECT_EQ(Memory.Sram[0x21], 0x80);
    EXPECT_EQ(St010.execute, 0);
    Write(0x600123, 0);
    EXPECT_EQ(St010.control_enable, 1);
    Write(0x680020, 9);
    Write(0x680021, 0x80); // unknown command: both registers cleared
    EXPECT_EQ(Read(0x680020), 0);
    EXPECT_EQ(Read(0x680021), 0);
}

TEST_F(St010Test, Commands)
{
    SetWord(0x00, 0);
    SetWord(0x02, static_cast<uint16_t>(-5));
    Run(1);
    EXPECT_EQ(Word(0x00), 0);
    EXPECT_EQ(Word(0x02), 5);
    EXPECT_EQ(Word(0x04), 0x4000);
    EXPECT_EQ(Word(0x10), 0);
    EXPECT_EQ(Word(0x06), static_cast<uint16_t>(-5)); // copy of the input y

    SetWord(0x00, 3);
    SetWord(0x02, 4);
    Run(1); // first quadrant: angle = atan(3, 4) in the high byte, top bit flipped
    EXPECT_EQ(Word(0x10), static_cast<uint16_t>((St010ArcTan(3, 4) << 8) ^ 0x8000));

    SetWord(0x00, 3);
    SetWord(0x02, static_cast<uint16_t>(-4));
    Run(4);
    EXPECT_EQ(Word(0x10), 5);
    SetWord(0x00, 0);
    SetWord(0x02, 0);
    Run(4);
    EXPECT_EQ(Word(0x10), 0);

    SetWord(0x00, static_cast<uint16_t>(-300));
    SetWord(0x02, 1000);
    Run(6);
    EXPECT_EQ(Dword(0x10), static_cast<uint32_t>(-600000));
    SetWord(0x04, 7);
    Run(3);
    EXPECT_EQ(Dword(0x10), static_cast<uint32_t>(-300 * 7 * 2));
    EXPECT_EQ(Dword(0x14), static_cast<uint32_t>(1000 * 7 * 2));

    SetWord(0x04, 0x4000); // a quarter turn: (x, y) = (100, 0) rotates to y-ish
    SetWord(0x00, 100);
    SetWord(0x02, 0);
    Run(8);
    EXPECT_EQ(Word(0x10), (0 + ((100 * St010Sine(64 + 64)) >> 15)) & 0xFFFF);
    EXPECT_EQ(Word(0x12), static_cast<uint16_t>(-((100 * St010Sine(64)) >> 15)));
}

TEST_F(St010Test, SortAndModeSevenTables)
{
    const uint16_t keys[] = {5, 90, 17, 90, 3};
    for (int j = 0; j < 5; ++j) {
        SetWord(0x40 + 2 * j, keys[j]);
        SetWord(0x80 + 2 * j, static_cast<uint16_t>(100 + j));
    }
    SetWord(0x24, 1);
    Run(2);
    EXPECT_EQ(Word(0x40), 5); // n = 1: nothing moves
    SetWord(0x24, 5);
    Run(2);
    const uint16_t sorted[] = {90, 90, 17, 5, 3}, tags[] = {101, 103, 102, 100, 104};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(Word(0x40 + 2 * j), sorted[j]) << j;
        EXPECT_EQ(Word(0x80 + 2 * j), tags[j]) << j;
    }

    SetWord(0x00, 0x1234);
    Run(7);
    EXPECT_EQ(Read(0x680000), 0x12);
    EXPECT_EQ(Read(0x680001), 0x00);
    // Angle $1234: sine and cosine by the high byte $12; first scale entry 896.
    const int32_t c = St010Sine(0x12 + 64), s = St010Sine(0x12);
    EXPECT_EQ(Word(0x00F0), static_cast<uint16_t>((896 * c) >> 15));
    EXPECT_EQ(Word(0x0510), static_cast<uint16_t>((896 * c) >> 15));
    EXPECT_EQ(Word(0x0250), static_cast<uint16_t>((896 * s) >> 15));
    EXPECT_EQ(Word(0x03B0), static_cast<uint16_t>(~((896 * s) >> 15)));
}

TEST_F(St010Test, SteerTowardTarget)
{
    // Inputs: target $C0/$C2, position $C4/$C8 (16.16), heading $CC, speed $D4, acceleration
    // $D6, top speed $D8, mode $DA, flags $DC, next target $DE/$E0.
    struct Case {
        const char *what;
        uint16_t c0, c2;
        uint32_t c4, c8;
        uint16_t cc, d4, d6, d8, da, dc, de, e0;
        // Results: target, position, heading, angle difference, distances, speed, mode, flags.
        uint16_t out_c0, out_c2;
        uint32_t out_c4, out_c8;
        uint16_t out_cc, out_ce, out_d0, out_d2, out_d4, out_da, out_dc;
    } cases[] = {
        // Distances (256, 512) give angle $9300; on course, speed $FF00 + $0200 wraps to $0100.
        {"speed sum wraps in 16 bits", 0x0200, 0x0300, 0x01000000, 0x01008000, 0x9300, 0xFF00, 0x0200, 0xFFFF, 0,
         0, 0x1111, 0x2222, 0x0200, 0x0300, 0x0100039A, 0x01008726, 0x9300, 0x0000, 0x0100, 0x0200, 0x0100, 0, 0},
        // Difference $4000: the heading turns by +640 and the speed drops by $4000 >> 4.
        {"turn right and brake", 0x0200, 0x0300, 0x01000000, 0x01008000, 0x5300, 0x1000, 0x0200, 0xFFFF, 0, 0,
         0x1111, 0x2222, 0x0200, 0x0300, 0x00FFAC90, 0x0100AF58, 0x5580, 0x4000, 0x0100, 0x0200, 0x0C00, 0, 0},
        // Difference $C000 (negative): the heading turns by -640, braking below zero stops.
        {"turn left and stop", 0x0200, 0x0300, 0x01000000, 0x01008000, 0xD300, 0x0300, 0x0200, 0xFFFF, 0, 0, 0x1111,
         0x2222, 0x0200, 0x0300, 0x01000000, 0x01008000, 0xD080, 0xC000, 0x0100, 0x0200, 0x0000, 0, 0},
        // Mode negative: distances (5, 80) lie in the narrow box, the next target is taken.
        {"arrival", 0x0105, 0x0150, 0x01000000, 0x01000000, 0x0000, 0x0400, 0x0100, 0x0480, 0x8000, 0x0001,
         0x4321, 0x9ABC, 0x4321, 0x0ABC, 0x01000000, 0x01000000, 0xFD80, 0x8200, 0x0005, 0x0050, 0x0000, 0xFFFF,
         0x0009},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetWord(0xC0, c.c0);
        SetWord(0xC2, c.c2);
        SetWord(0xC4, static_cast<uint16_t>(c.c4));
        SetWord(0xC6, static_cast<uint16_t>(c.c4 >> 16));
        SetWord(0xC8, static_cast<uint16_t>(c.c8));
        SetWord(0xCA, static_cast<uint16_t>(c.c8 >> 16));
        SetWord(0xCC, c.cc);
        SetWord(0xD4, c.d4);
        SetWord(0xD6, c.d6);
        SetWord(0xD8, c.d8);
        SetWord(0xDA, c.da);
        SetWord(0xDC, c.dc);
        SetWord(0xDE, c.de);
        SetWord(0xE0, c.e0);
        Run(5);
        EXPECT_EQ(Word(0xC0), c.out_c0);
        EXPECT_EQ(Word(0xC2), c.out_c2);
        EXPECT_EQ(Dword(0xC4), c.out_c4);
        EXPECT_EQ(Dword(0xC8), c.out_c8);
        EXPECT_EQ(Word(0xCC), c.out_cc);
        EXPECT_EQ(Word(0xCE), c.out_ce);
        EXPECT_EQ(Word(0xD0), c.out_d0);
        EXPECT_EQ(Word(0xD2), c.out_d2);
        EXPECT_EQ(Word(0xD4), c.out_d4);
        EXPECT_EQ(Word(0xDA), c.out_da);
        EXPECT_EQ(Word(0xDC), c.out_dc);
    }
}

class St018Test : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x30, 0xF5));
        ASSERT_EQ(Settings.SetaChipKind, 3);
    }
};

TEST_F(St018Test, HandshakeRepliesAndParameterOverrun)
{
    EXPECT_EQ(Read(0x003804), 0x81);
    EXPECT_EQ(KzvSt018ReplyCount(), 0u);
    for (uint8_t b : {0x00, 0x01})
        Write(0x003804, b);
    EXPECT_EQ(KzvSt018ReplyCount(), 0u);
    Write(0x003804, 0x00);
    EXPECT_EQ(KzvSt018ReplyCount(), 2u);
    EXPECT_EQ(Read(0x003804), 0x81);
    EXPECT_EQ(Read(0x003804), 0x81);
    EXPECT_EQ(KzvSt018ReplyCount(), 0u);
    Write(0x003802, 0x11); // one parameter: a three-byte reply
    EXPECT_EQ(KzvSt018ReplyCount(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(0x003804), 0x81);
    Write(0x003802, 0x22); // pass 3: another reply, then command bytes again
    EXPECT_EQ(KzvSt018ReplyCount(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(0x003804), 0x81);
    for (uint8_t b : {0x00, 0xFF, 0x00})
        Write(0x003804, b);
    EXPECT_EQ(KzvSt018ReplyCount(), 2u); // a new handshake
    EXPECT_EQ(Read(0x003800), 0x00);
    // A long run of parameter bytes stays inside the chip's buffer (ASan checks the writes).
    for (int i = 0; i < 2000; ++i)
        Write(0x003802, static_cast<uint8_t>(i));
    EXPECT_EQ(Memory.Sram[0x3802], static_cast<uint8_t>(1999));
}

class St011Test : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        kzvtest::ImageSpec spec = kzvtest::ChipSpec(0x30, 0xF6);
        spec.romSizeCode = 9;
        LoadCart(spec);
        ASSERT_EQ(Settings.SetaChipKind, 2);
    }
};

TEST_F(St011Test, CommandsClearTheirResultBytes)
{
    EXPECT_EQ(Read(0x600001), 0xFF);
    Memory.Sram[0x012C] = Memory.Sram[0x012D] = Memory.Sram[0x012E] = 0x77;
    Write(0x600000, 0x0E); // no parameters: runs at once
    EXPECT_EQ(Memory.Sram[0x012C], 0);
    EXPECT_EQ(Memory.Sram[0x012D], 0);
    EXPECT_EQ(Memory.Sram[0x012E], 0x77);
    Memory.Sram[0x012C] = 0x77;
    Write(0x600000, 0x01); // 128 parameter bytes follow
    for (int i = 0; i < 127; ++i)
        Write(0x600000, static_cast<uint8_t>(i));
    EXPECT_EQ(Memory.Sram[0x012C], 0x77);
    Write(0x600000, 0x7F);
    Write(0x600000, 0x05); // next command
    EXPECT_EQ(Memory.Sram[0x012C], 0);
    EXPECT_EQ(Memory.Sram[0x012E], 0);
}

} // namespace
