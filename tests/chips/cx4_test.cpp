#include <cstring>
#include <vector>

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
    EXPECT_EQ(KzvCx4GetBasePointer(0x6123), KzvMapEntryFor(Memory.Cx4Ram, 0x6000));
    EXPECT_EQ(KzvCx4GetBasePointer(0x7123), 0u); // mirrors and registers: no pointer for the block
    EXPECT_EQ(KzvCx4GetMemPointer(0x6001), Memory.Cx4Ram + 1);
    EXPECT_EQ(KzvCx4GetMemPointer(0x7001), Memory.Cx4Ram + 1);
    EXPECT_EQ(KzvCx4GetMemPointer(0x7F47), nullptr);
    EXPECT_EQ(KzvCx4GetMemPointer(0x6C00), nullptr);
}

// The bits each register keeps (the chip's test program writes $FF and reads the width back,
// then writes the complement and reads 0); the other registers keep all eight.
TEST_F(Cx4Test, RegisterWidths)
{
    const struct {
        uint16_t address;
        uint8_t bits;
    } cases[] = {{0x7F48, 0x01}, {0x7F4C, 0x03}, {0x7F4E, 0x7F}, {0x7F50, 0x77},
                 {0x7F51, 0x01}, {0x7F52, 0x01}, {0x7F53, 0xFF}, {0x7F60, 0xFF}, {0x7F7F, 0xFF}};
    for (const auto &c : cases) {
        Write(c.address, 0xFF);
        EXPECT_EQ(Read(c.address), c.bits) << std::hex << c.address;
        Write(c.address, static_cast<uint8_t>(~c.bits));
        EXPECT_EQ(Read(c.address), 0x00) << std::hex << c.address;
    }
}

// 3 KiB of RAM at $6000 with a mirror at $7000; the gaps after each are open bus; the parameter
// bytes $7F80-$7FAF show again at $7FC0-$7FEF, and the 16 bytes after each range read 0.
TEST_F(Cx4Test, RamMirrorsAndOpenBus)
{
    const struct {
        uint16_t written, read;
    } mirrors[] = {{0x6000, 0x7000}, {0x7BFF, 0x6BFF}, {0x6456, 0x7456}, {0x7F80, 0x7FC0}, {0x7FEF, 0x7FAF}};
    uint8_t v = 0x11;
    for (const auto &m : mirrors) {
        Write(m.written, v);
        EXPECT_EQ(Read(m.read), v) << std::hex << m.written << " seen at " << m.read;
        v = static_cast<uint8_t>(v + 0x22);
    }
    for (const uint16_t a : {0x6C00, 0x6FFF, 0x7C00, 0x7F3F}) {
        Write(a, 0x00);
        for (const uint8_t bus : {0x5A, 0xA5}) {
            CpuOpenBus = bus;
            EXPECT_EQ(KzvCx4GetByte(a), bus) << std::hex << a;
        }
    }
    for (const uint16_t a : {0x7FB0, 0x7FBF, 0x7FF0, 0x7FFF}) {
        Write(a, 0xFF);
        EXPECT_EQ(Read(a), 0x00) << std::hex << a;
    }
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


struct Pixel {
    int row, col, value;
};
struct RamByte {
    uint32_t offset;
    uint8_t value;
};

// The 4-bit source image at $0600 for a w-pixel-wide picture: pixel q in the low nibble of byte
// q / 2 when q is even, in the high nibble when odd.
void PutPixels(const std::vector<Pixel> &pixels, int w)
{
    for (const Pixel &p : pixels) {
        const int q = p.row * w + p.col;
        Memory.Cx4Ram[0x0600 + q / 2] |= static_cast<uint8_t>((q & 1) ? p.value << 4 : p.value);
    }
}

// Output bytes 0 .. cleared-1: zero except those listed; from `cleared` on the $AA filler stands.
void ExpectOutput(uint32_t cleared, const std::vector<RamByte> &set)
{
    std::vector<uint8_t> expected(cleared, 0);
    for (const RamByte &b : set)
        expected[b.offset] = b.value;
    EXPECT_EQ(std::vector<uint8_t>(Memory.Cx4Ram, Memory.Cx4Ram + cleared), expected);
    for (uint32_t i = cleared; i < cleared + 16; ++i)
        EXPECT_EQ(Memory.Cx4Ram[i], 0xAA) << i;
}

TEST_F(Cx4Test, ScaleAndRotateIntoPlanarTiles)
{
    struct Case {
        const char *what;
        uint8_t sub;
        uint16_t angle;
        int16_t cx, cy;
        uint8_t w, h;
        std::vector<Pixel> pixels;
        uint32_t cleared;
        std::vector<RamByte> set;
    } cases[] = {
        // Angle 0, scale 1.0 ($1000): pixel (row, col) lands in tile row band row / 8, byte pair
        // 2 * (row % 8), mask $80 >> col; value bits 0-3 in bytes +0, +1, +16, +17.
        {"row gap 0", 0x03, 0, 0, 0, 8, 16, {{0, 0, 1}, {1, 3, 15}, {9, 7, 6}}, (8 + 0) * 16 / 2,
         {{0x00, 0x80}, {0x02, 0x10}, {0x03, 0x10}, {0x12, 0x10}, {0x13, 0x10}, {0x22 + 1, 0x01}, {0x32, 0x01}}},
        // Row gap 64: the second band starts 64 bytes further on, and more is cleared.
        {"row gap 64", 0x07, 0, 0, 0, 8, 16, {{0, 0, 1}, {1, 3, 15}, {9, 7, 6}}, (8 + 16) * 16 / 2,
         {{0x00, 0x80}, {0x02, 0x10}, {0x03, 0x10}, {0x12, 0x10}, {0x13, 0x10}, {0x63, 0x01}, {0x72, 0x01}}},
        // Angle $40 (an eighth of a turn, sine = cosine = 23170) about (4, 4): the source's row 4
        // (value 3) becomes a diagonal.
        {"eighth turn", 0x03, 0x40, 4, 4, 8, 8,
         {{4, 0, 3}, {4, 1, 3}, {4, 2, 3}, {4, 3, 3}, {4, 4, 3}, {4, 5, 3}, {4, 6, 3}, {4, 7, 3}}, 8 * 8 / 2,
         {{0x04, 0x03}, {0x05, 0x03}, {0x06, 0x06}, {0x07, 0x06}, {0x08, 0x0C}, {0x09, 0x0C}, {0x0A, 0x18}, {0x0B, 0x18},
          {0x0C, 0x30}, {0x0D, 0x30}, {0x0E, 0x20}, {0x0F, 0x20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Memory.Cx4Ram, 0xAA, 0x0600);
        std::memset(Memory.Cx4Ram + 0x0600, 0, 0x100);
        PutPixels(c.pixels, c.w);
        SetWord(0x7F80, c.angle);
        SetWord(0x7F8F, 0x1000);
        SetWord(0x7F92, 0x1000);
        Write(0x7F89, c.w);
        Write(0x7F8C, c.h);
        SetWord(0x7F83, static_cast<uint16_t>(c.cx));
        SetWord(0x7F86, static_cast<uint16_t>(c.cy));
        Write(0x7F4D, c.sub);
        Command(0x00);
        ExpectOutput(c.cleared, c.set);
    }
}

TEST_F(Cx4Test, DisintegrateSpreadsTheSourceInReadingOrder)
{
    struct Case {
        const char *what;
        uint8_t w, h;
        int16_t cx, cy, scaleX, scaleY;
        std::vector<uint8_t> source;
        uint32_t cleared;
        std::vector<RamByte> set; // within the cleared bytes
        std::vector<RamByte> ored; // beyond them, ORed into the $AA filler
    } cases[] = {
        // Scale x 2.0 about column 4: source columns 2-5 land on columns 0, 2, 4, 6, the others
        // fall outside. Pixel (1, 3) = 5 goes to column 2 of row 1; (7, 5) = 8 to column 6 of
        // row 7; (6, 0) = 7 is dropped.
        {"double width", 8, 8, 4, 4, 0x200, 0x100,
         {0, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0x80, 0},
         8 * 8 / 2, {{0x02, 0x20}, {0x12, 0x20}, {0x1F, 0x02}}, {}},
        // Width 5: the source advances after odd columns only, so each row after the first starts on
        // the nibble where the row before ended. Rows read 1 2 3 4 5 / 5 6 7 8 9 / 9 A B C D.
        {"odd width", 5, 3, 0, 0, 0x100, 0x100, {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F}, 5 * 3 / 2,
         {{0x00, 0xA8}, {0x01, 0x60}, {0x02, 0xA8}, {0x03, 0x60}, {0x04, 0xA8}, {0x05, 0x60}},
         {{0x10, 0xBA}, {0x12, 0xEA}, {0x13, 0xBA}, {0x14, 0xBA}, {0x15, 0xFA}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Memory.Cx4Ram, 0xAA, 0x0600);
        std::memset(Memory.Cx4Ram + 0x0600, 0, 0x100);
        std::memcpy(Memory.Cx4Ram + 0x0600, c.source.data(), c.source.size());
        Write(0x7F89, c.w);
        Write(0x7F8C, c.h);
        SetWord(0x7F80, static_cast<uint16_t>(c.cx));
        SetWord(0x7F83, static_cast<uint16_t>(c.cy));
        SetWord(0x7F86, static_cast<uint16_t>(c.scaleX));
        SetWord(0x7F8F, static_cast<uint16_t>(c.scaleY));
        Write(0x7F4D, 0x0B);
        Command(0x00);
        std::vector<uint8_t> expected(c.cleared, 0);
        for (const RamByte &b : c.set)
            expected[b.offset] = b.value;
        EXPECT_EQ(std::vector<uint8_t>(Memory.Cx4Ram, Memory.Cx4Ram + c.cleared), expected);
        std::vector<uint8_t> beyond(32 - c.cleared, 0xAA);
        for (const RamByte &b : c.ored)
            beyond[b.offset - c.cleared] = b.value;
        EXPECT_EQ(std::vector<uint8_t>(Memory.Cx4Ram + c.cleared, Memory.Cx4Ram + 32), beyond);
    }
}

TEST_F(Cx4Test, BitplaneWaveMasksInRowPatternsByHeight)
{
    std::memset(Memory.Cx4Ram, 0xFF, 0x0A00);
    for (int k = 0; k < 8; ++k) { // row patterns $0101, $0202, ... $8080
        Ram(0x0A00 + 2 * k) = static_cast<uint8_t>(1 << k);
        Ram(0x0A01 + 2 * k) = static_cast<uint8_t>(1 << k);
    }
    // Heights -s - 16 from the signed table: -17 everywhere (height 1) except these.
    std::memset(&Ram(0x0B00), static_cast<uint8_t>(-17), 0x100);
    const struct {
        uint32_t at;
        int s;
    } table[] = {{0x0BFE, -22}, {0x0B7E, 0}, {0x0B7F, -16}, {0x0B00, -20}, {0x0B01, 0}, {0x0B02, -40}, {0x0B03, -18},
                 {0x0B04, -16}};
    for (const auto &t : table)
        Ram(t.at) = static_cast<uint8_t>(t.s);
    // The wave index $FE reads $0BFE first, then wraps within the 128 entries: $7F, $00, $01, ...
    Write(0x7F83, 0xFE);
    Write(0x7F4D, 0x0C);
    Command(0x00);
    // Word i of a step lies at d + (i / 8) * $200 + (i % 8) * 2; each of the four steps of a pass
    // rewrites one bit pair of every byte ($C0C0, $3030, $0C0C, $0303), with the row pattern of
    // its height (below 0: nothing, 8 or more: $FF00).
    const struct {
        uint32_t at;
        uint16_t value;
    } words[] = {
        // Word 0: heights 6 (pattern $4040 within $C0C0), 0 and 4 (patterns outside their bit
        // pairs: cleared), -16 (cleared): $4040 is left.
        {0x000, 0x4040}, {0x002, 0x8080}, {0x00E, 0xCC00}, {0x200, 0xFC00}, {0x202, 0xFC00}, {0x400, 0xFD01},
        {0x80E, 0xFF00}, {0x010, 0xC202}, {0x020, 0x0202}, {0x9FE, 0xFF00},
    };
    for (const auto &w : words)
        EXPECT_EQ(Ram(w.at) | Ram(w.at + 1) << 8, w.value) << std::hex << w.at;
}

} // namespace
