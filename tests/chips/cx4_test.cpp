#include <cstring>

#include "chip_cart.h"
#include "core/chips/cx4.h"
#include "core/memory/cart_memory.h"

namespace {

using kzvtest::ChipCartFixture;

class Cx4Test : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x20, 0xF3));
        ASSERT_TRUE(Settings.HasCx4);
    }
    static uint8_t &Ram(uint32_t offset) { return Memory.Cx4Ram[offset]; }
    static void SetWord(uint16_t address, uint16_t v)
    {
        Write(address, static_cast<uint8_t>(v));
        Write(address + 1u, static_cast<uint8_t>(v >> 8));
    }
    static uint16_t Word(uint16_t address) { return static_cast<uint16_t>(Read(address) | Read(address + 1u) << 8); }
    static uint32_t Get24(uint16_t address) { return Word(address) | static_cast<uint32_t>(Read(address + 2u)) << 16; }
    static void Set24(uint16_t address, uint32_t v)
    {
        SetWord(address, static_cast<uint16_t>(v));
        Write(address + 2u, static_cast<uint8_t>(v >> 16));
    }
    static void Command(uint8_t c) { Write(0x7F4F, c); }
};

TEST(Cx4Maths, SineTableAndVectorHelpers)
{
    const int16_t sines[] = {0, 402, 804, 1206, 1607, 2009};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Cx4Sine(i), sines[i]);
    EXPECT_EQ(Cx4Sine(128), 32767);
    EXPECT_EQ(Cx4Sine(384), -32767);
    const int16_t cosines[] = {32767, 32765, 32758, 32745};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Cx4Cosine(i), cosines[i]);
    EXPECT_EQ(Cx4Sine(512 + 3), Cx4Sine(3));
    EXPECT_EQ(Cx4VectorAngle(0, 0), 0x0180);
    EXPECT_EQ(Cx4VectorAngle(0, 5), 0x0080);
    EXPECT_EQ(Cx4VectorAngle(10, 10), 64);         // 45 degrees = 512 / 8
    EXPECT_EQ(Cx4VectorAngle(-10, 10), 0x100 - 64); // x < 0 adds half a turn
    struct Step {
        int16_t x1, y1, x2, y2;
        Cx4LineStepResult r;
    } steps[] = {{0, 0, 10, 3, {11, 256, 76}}, {0, 0, 3, -10, {11, 76, -256}}, {4, 4, 4, 4, {0, 0, 0}},
                 {10, 0, 0, 0, {11, -256, 0}}};
    for (const Step &s : steps) {
        const Cx4LineStepResult r = Cx4LineStep(s.x1, s.y1, s.x2, s.y2);
        EXPECT_EQ(r.length, s.r.length);
        EXPECT_EQ(r.stepX, s.r.stepX);
        EXPECT_EQ(r.stepY, s.r.stepY);
    }
}

TEST_F(Cx4Test, WindowRegistersAndPointers)
{
    Write(0x7F5E, 0x42);
    EXPECT_EQ(Read(0x7F5E), 0); // status always ready
    Write(0x7F5F, 0x42);
    EXPECT_EQ(Read(0x7F5F), 0x42);
    EXPECT_EQ(Ram(0x1F5F), 0x42);
    EXPECT_EQ(KzvCx4GetBasePointer(0x7F40), 0u);
    EXPECT_EQ(KzvCx4GetBasePointer(0x7F5E), 0u);
    EXPECT_EQ(KzvCx4GetBasePointer(0x7F5F), KzvMapEntryFor(Memory.Cx4Ram, 0x6000));
    EXPECT_EQ(KzvCx4GetMemPointer(0x6001), Memory.Cx4Ram + 1);
    EXPECT_EQ(KzvCx4GetMemPointer(0x7F47), nullptr);
}

TEST_F(Cx4Test, CommandRegisterSelection)
{
    Write(0x7F4D, 0x0E);
    Command(0x1C);
    EXPECT_EQ(Read(0x7F80), 7);
    SetWord(0x7F80, 3);
    SetWord(0x7F83, 4);
    Command(0x15); // runs: length 5
    EXPECT_EQ(Word(0x7F80), 5);
    Write(0x7F80, 0x99);
    Command(0x41); // nothing
    Command(0x8A);
    Command(0xFF);
    EXPECT_EQ(Read(0x7F80), 0x99);
    EXPECT_EQ(Read(0x7F4F), 0xFF);
}

TEST_F(Cx4Test, ArithmeticCommands)
{
    SetWord(0x7F83, 0);
    Command(0x05);
    EXPECT_EQ(Word(0x7F80), 0);
    SetWord(0x7F81, 0x0100);
    SetWord(0x7F83, 0x0004);
    Command(0x05); // (65536 / 4) * 256 >> 8
    EXPECT_EQ(Word(0x7F80), 16384);

    Set24(0x7F80, 0x001234);
    Set24(0x7F83, 0x000100);
    Command(0x25);
    EXPECT_EQ(Get24(0x7F80), 0x123400u);

    Set24(0x7F80, 0xFFFFFE); // -2 squared
    Command(0x54);
    EXPECT_EQ(Get24(0x7F83), 4u);
    EXPECT_EQ(Get24(0x7F86), 0u);
    Set24(0x7F80, 0x400000); // 2^22 squared = 2^44
    Command(0x54);
    EXPECT_EQ(Get24(0x7F83), 0u);
    EXPECT_EQ(Get24(0x7F86), 0x100000u);

    for (uint32_t i = 0; i < 0x800; ++i)
        Ram(i) = static_cast<uint8_t>(i);
    Command(0x40);
    EXPECT_EQ(Word(0x7F80), static_cast<uint16_t>(8 * (255 * 256 / 2)));

    Command(0x5C);
    EXPECT_EQ(Ram(0x14), 0x80);
    EXPECT_EQ(Ram(0x2F), 0x00);
    EXPECT_EQ(Ram(0x2E), 0xFE);
    Command(0x89);
    EXPECT_EQ(Get24(0x7F80), 0x054336u);
}

TEST_F(Cx4Test, ZeroVectorsAndDivisorsGiveZero)
{
    SetWord(0x7F80, 0);
    SetWord(0x7F83, 0);
    SetWord(0x7F86, 100);
    SetWord(0x7F89, 0x1111);
    Command(0x0D); // 100 / sqrt(0): no undefined conversion
    EXPECT_EQ(Word(0x7F89), 0);
    EXPECT_EQ(Word(0x7F8C), 0);
    SetWord(0x7F80, 30);
    SetWord(0x7F83, 40);
    SetWord(0x7F86, 100);
    Command(0x0D); // t = 2: trunc(60 * 0.98), trunc(80 * 0.99)
    EXPECT_EQ(Word(0x7F89), 58);
    EXPECT_EQ(Word(0x7F8C), 79);
}

TEST_F(Cx4Test, RomTransferIsClippedToTheRam)
{
    for (uint32_t i = 0; i < 0x100; ++i)
        Memory.Rom[0x8000 + i] = static_cast<uint8_t>(0xA0 ^ i);
    Set24(0x7F40, 0x018000); // bank 1 = ROM offset $8000
    SetWord(0x7F43, 0x0010);
    SetWord(0x7F45, 0x0100);
    Write(0x7F47, 0);
    for (uint32_t i = 0; i < 0x10; ++i)
        EXPECT_EQ(Ram(0x100 + i), static_cast<uint8_t>(0xA0 ^ i));
    SetWord(0x7F45, 0x1FF8);
    SetWord(0x7F43, 0xFFFF); // would run far past the RAM's end
    Write(0x7F47, 0);
    EXPECT_EQ(Ram(0x1FF8), 0xA0);
    EXPECT_EQ(Ram(0x1FFF), 0xA7);
}

TEST_F(Cx4Test, LineTransformWritesItsFixedWordsAndSteps)
{
    SetWord(0x7F80, 0);
    std::memset(&Ram(0x0B00), 0, 2);
    Write(0x7F4D, 0x05);
    Command(0x00);
    const std::pair<uint32_t, uint16_t> fixed[] = {{0x600, 23}, {0x602, 0x60}, {0x605, 0x40}, {0x608, 23}, {0x60A, 0x60}, {0x60D, 0x40}};
    for (auto [at, v] : fixed)
        EXPECT_EQ(Ram(at) | Ram(at + 1) << 8, v) << std::hex << at;

    // Two vertices already projected by a zero scale go to (0x80, 0x50); one line between them.
    SetWord(0x7F80, 2);
    Write(0x7F8C, 0);
    Ram(0x0B00) = 1;
    Ram(0x0B01) = 0;
    Ram(0x0B02) = 0;
    Ram(0x0B03) = 1;
    Command(0x00);
    EXPECT_EQ(Ram(0x0600) | Ram(0x0601) << 8, 1); // equal points: length 0 stored as 1
}

TEST_F(Cx4Test, OamBuilderHidesTheRestAndSkipsFarPieces)
{
    Ram(0x0626) = 0;
    Ram(0x0620) = 0;
    Write(0x7F4D, 0x00);
    Command(0x00);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(Ram(4 * i + 1), 0xE0) << i;

    // One record at (100, 50) with two pieces: one at dx 100 (x 200) and one at dx 127 + far.
    const uint32_t list = 0x9000;
    Memory.Rom[list] = 2;
    const uint8_t pieces[8] = {0x00, 20, 5, 3, 0x00, 0x7F, 0x7F, 4};
    std::memcpy(&Memory.Rom[list + 1], pieces, sizeof pieces);
    Ram(0x0620) = 1;
    Ram(0x0621) = Ram(0x0622) = Ram(0x0623) = Ram(0x0624) = 0;
    const uint32_t rec = 0x0220;
    Ram(rec + 0) = 0xF0; // x 240: the second piece lands at 367, off screen
    Ram(rec + 1) = 0;
    Ram(rec + 2) = 50;
    Ram(rec + 3) = 0;
    Ram(rec + 4) = 0x20;
    Ram(rec + 5) = 0x10; // name
    Ram(rec + 6) = 0x01;
    Ram(rec + 7) = static_cast<uint8_t>(list & 0xFF); // $01:9000 -> offset $9000
    Ram(rec + 8) = static_cast<uint8_t>(list >> 8 | 0x80);
    Ram(rec + 9) = 0x01;
    Command(0x00);
    EXPECT_EQ(Ram(0), static_cast<uint8_t>(240 + 20));
    EXPECT_EQ(Ram(1), 55);
    EXPECT_EQ(Ram(2), 0x13);
    EXPECT_EQ(Ram(3), 0x21);
    EXPECT_EQ(Ram(0x200) & 3, 1); // x 260: bit 8 in the entry's first high bit
    EXPECT_EQ(Ram(5), 0xE0);      // the far piece used no entry
}

TEST_F(Cx4Test, WireframeDrawsIntoTheLineBitmap)
{
    // Two points (-10, 0, 0) and (10, 0, 0) in bank $01 at $8000; rotation 0, scale 256: a
    // horizontal line from (38, 48) to (58, 48) in colour 1.
    const uint8_t points[12] = {0xFF, 0xF6, 0, 0, 0, 0, 0x00, 0x0A, 0, 0, 0, 0};
    std::memcpy(&Memory.Rom[0x8000], points, sizeof points);
    const uint8_t line[5] = {0x80, 0x00, 0x80, 0x06, 0x01};
    std::memcpy(&Memory.Rom[0x8100], line, sizeof line);
    Set24(0x7F80, 0x018100);
    Write(0x7F82, 0x01); // bank of the points (overwrites the list's bank byte: same bank)
    Ram(0x0295) = 1;
    Write(0x7F86, 0);
    Write(0x7F87, 0);
    Write(0x7F88, 0);
    Write(0x7F90, 0); // scale byte 0: every point projects onto (48, 48)
    Command(0x01);
    const uint32_t b = 0x0300 + (48 / 8) * 192 + (48 / 8) * 16 + (48 % 8) * 2;
    EXPECT_EQ(Ram(b), 0x80); // pixel (48, 48), plane 0 only
    EXPECT_EQ(Ram(b + 1), 0x00);
}

TEST_F(Cx4Test, TrapezoidEdgesAreClamped)
{
    SetWord(0x7F8C, 0); // slope 0
    SetWord(0x7F8F, 0);
    SetWord(0x7F83, 10);
    SetWord(0x7F89, 12); // y starts at -2
    SetWord(0x7F80, 0);
    SetWord(0x7F86, 20);
    SetWord(0x7F93, 300);
    Command(0x22);
    EXPECT_EQ(Ram(0x0800), 1); // negative y: left 1, right 0
    EXPECT_EQ(Ram(0x0900), 0);
    EXPECT_EQ(Ram(0x0802), 20);  // y = 0: left 20
    EXPECT_EQ(Ram(0x0902), 255); // right 320 clamped
}

} // namespace
