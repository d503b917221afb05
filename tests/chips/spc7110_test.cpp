#include <algorithm>
#include <cstring>

#include "chip_cart.h"
#include "core/chips/rtc.h"
#include "core/chips/spc7110.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"

namespace {

using kzvtest::ChipCartFixture;
using kzvtest::gTestClock;

constexpr uint32_t kDataRom = 0x100000;

class Spc7110Test : public ChipCartFixture {
protected:
    void LoadSpc7110(uint32_t size = 0x200000, bool clock = true)
    {
        LoadCart(kzvtest::ChipSpec(0x3A, clock ? 0xF9 : 0xF5, size, true));
        ASSERT_TRUE(Settings.HasSpc7110);
    }
    static void Reg(uint16_t address, uint8_t value) { Write(address, value); }
    static uint8_t Reg(uint16_t address) { return Read(address); }
    // Puts a compressed stream at data-ROM offset `at` with its directory entry 0 at offset 0.
    static void PlaceStream(uint8_t mode, uint32_t at, const std::vector<uint8_t> &stream)
    {
        uint8_t *d = Memory.Rom + kDataRom;
        d[0] = mode;
        d[1] = static_cast<uint8_t>(at >> 16);
        d[2] = static_cast<uint8_t>(at >> 8);
        d[3] = static_cast<uint8_t>(at);
        if (!stream.empty())
            std::memcpy(d + at, stream.data(), stream.size());
    }
    static void StartStream(uint16_t skip = 0)
    {
        Reg(0x4801, 0);
        Reg(0x4802, 0);
        Reg(0x4803, 0);
        Reg(0x4804, 0);
        Reg(0x4805, static_cast<uint8_t>(skip));
        Reg(0x4806, static_cast<uint8_t>(skip >> 8));
    }
    static void SetAddress(uint32_t adr)
    {
        Reg(0x4811, static_cast<uint8_t>(adr));
        Reg(0x4812, static_cast<uint8_t>(adr >> 8));
        Reg(0x4813, static_cast<uint8_t>(adr >> 16));
    }
};

TEST_F(Spc7110Test, DataRomLengthAndBanks)
{
    LoadSpc7110(0x400000);
    EXPECT_EQ(Spc7110DataRomLength(), 0x300000u);
    Memory.Rom[kDataRom + 0x012345] = 0xA5;
    Reg(0x4833, 3); // unit 3 of a 3 MiB data ROM wraps to its start
    EXPECT_EQ(Spc7110.fx_offset, kDataRom);
    EXPECT_EQ(Read(0xF12345), 0xA5);
    EXPECT_EQ(Spc7110BankPointer(0xF12345) + 0x2345, reinterpret_cast<uintptr_t>(Memory.Rom + kDataRom + 0x012345));
    Memory.Rom[kDataRom + 0x100000 + 7] = 0x5A;
    EXPECT_EQ(Read(0xE00007), 0x5A); // $E0 shows unit 1 after power-on
}

TEST_F(Spc7110Test, SmallImagesDoNotHang)
{
    LoadSpc7110(0x100000);
    EXPECT_EQ(Spc7110DataRomLength(), 0u);
    Reg(0x4831, 5);
    EXPECT_EQ(Spc7110.dx_offset, kDataRom);
    EXPECT_EQ(Spc7110DataRomByte(0x123456), Memory.Rom[kDataRom]);
}

TEST_F(Spc7110Test, DataPortSteps)
{
    LoadSpc7110();
    for (uint32_t i = 0; i < 16; ++i)
        Memory.Rom[kDataRom + 0x100 + i] = static_cast<uint8_t>(0x40 + i);
    SetAddress(0x100);
    Reg(0x4814, 0);
    Reg(0x4815, 0);
    Reg(0x4818, 0x00);
    EXPECT_EQ(Reg(0x4810), 0x40);
    EXPECT_EQ(Reg(0x4810), 0x41); // the address steps by 1
    EXPECT_EQ(Reg(0x4811), 0x02);
    Reg(0x4818, 0x10); // step the offset instead
    EXPECT_EQ(Reg(0x4810), 0x42);
    EXPECT_EQ(Reg(0x4810), 0x42);
    EXPECT_EQ(Reg(0x4814), 0x02);
    EXPECT_EQ(Reg(0x4811), 0x02);
    EXPECT_EQ(Reg(0x481A), 0x44); // address + offset, nothing stepped
}

TEST_F(Spc7110Test, ModeRegisterIgnoredUntilTheAddressIsWritten)
{
    LoadSpc7110();
    Reg(0x4811, 0);
    Reg(0x4812, 0);
    Reg(0x4818, 0x10);
    EXPECT_EQ(Reg(0x4818), 0x00);
    EXPECT_EQ(Reg(0x4810), 0x00); // port closed until all three address bytes were written
    Reg(0x4813, 0);
    Reg(0x4818, 0x10);
    EXPECT_EQ(Reg(0x4818), 0x10);
}

TEST_F(Spc7110Test, MultiplierAndDivider)
{
    LoadSpc7110();
    auto product = [] {
        return static_cast<uint32_t>(Reg(0x4828) | Reg(0x4829) << 8 | Reg(0x482A) << 16 | Reg(0x482B) << 24);
    };
    auto remainder = [] { return static_cast<uint16_t>(Reg(0x482C) | Reg(0x482D) << 8); };
    struct Mul {
        bool sign;
        uint16_t a, b;
        uint32_t p;
    } muls[] = {{true, 0xFFFF, 0x0002, 0xFFFFFFFE}, {false, 0xFFFF, 0x0002, 0x0001FFFE}, {true, 0x8000, 0x8000, 0x40000000}};
    for (const Mul &m : muls) {
        Reg(0x482E, m.sign ? 1 : 0);
        Reg(0x4820, static_cast<uint8_t>(m.a));
        Reg(0x4821, static_cast<uint8_t>(m.a >> 8));
        Reg(0x4824, static_cast<uint8_t>(m.b));
        Reg(0x4825, static_cast<uint8_t>(m.b >> 8));
        EXPECT_EQ(product(), m.p);
        EXPECT_EQ(Reg(0x482F), 0x80);
        EXPECT_EQ(Reg(0x482F), 0x00);
    }
    struct Div {
        bool sign;
        uint32_t n;
        uint16_t d;
        uint32_t q;
        uint16_t r;
    } divs[] = {{true, 0xFFFFFFF9, 2, 0xFFFFFFFD, 0xFFFF}, // -7 / 2 = -3 r -1
                {false, 100, 7, 14, 2},
                {true, 0x80000000, 0xFFFF, 0x80000000, 0}, // wraps, no trap
                {false, 0x12345678, 0, 0, 0x5678}};
    for (const Div &v : divs) {
        Reg(0x482E, v.sign ? 1 : 0);
        for (int i = 0; i < 4; ++i)
            Reg(static_cast<uint16_t>(0x4820 + i), static_cast<uint8_t>(v.n >> (8 * i)));
        Reg(0x4826, static_cast<uint8_t>(v.d));
        Reg(0x4827, static_cast<uint8_t>(v.d >> 8));
        EXPECT_EQ(product(), v.q) << v.n << " / " << v.d;
        EXPECT_EQ(remainder(), v.r) << v.n << " / " << v.d;
    }
}

TEST_F(Spc7110Test, DecompressorModesAndSkip)
{
    LoadSpc7110();
    // All-zero code bits decode as the more probable symbol everywhere: zero bytes in every mode.
    for (uint8_t mode : {0, 1, 2}) {
        PlaceStream(mode, 0x1000, std::vector<uint8_t>(256, 0));
        StartStream();
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(Reg(0x4800), 0) << "mode " << int(mode) << " byte " << i;
    }
    PlaceStream(3, 0x1000, {});
    StartStream();
    EXPECT_EQ(Reg(0x4800), 0);
    EXPECT_EQ(Reg(0x480C), 0x80);
    EXPECT_EQ(Reg(0x480C), 0x00);

    // Skip: the first byte read after a skip of 5 is the sixth of the stream.
    std::vector<uint8_t> stream(512);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint8_t mode : {0, 1, 2}) {
        PlaceStream(mode, 0x2000, stream);
        StartStream();
        std::vector<uint8_t> whole;
        for (int i = 0; i < 80; ++i)
            whole.push_back(Reg(0x4800));
        StartStream(5);
        EXPECT_EQ(Reg(0x4800), whole[static_cast<size_t>(5) << mode]) << "mode " << int(mode);
    }
}

TEST_F(Spc7110Test, DecompressorKnownStreams)
{
    LoadSpc7110();
    // One code stream, eight bytes then zeros, decoded in each mode (worked from the coder's
    // arithmetic: first bit of mode 0 an MPS of context 0 with top 165, then LPS after LPS of
    // contexts 1, 4, 10, 15 while val runs 80, 70, 50, 11 ... giving 0x79 as the first byte).
    // 40 bytes each, so the second block of 32 is decoded too.
    const std::vector<uint8_t> code = {0x9C, 0x31, 0xE4, 0x07, 0x5A, 0xC3, 0x18, 0x6F};
    const struct {
        uint8_t mode;
        std::vector<uint8_t> out;
    } cases[] = {
        {0, {0x79, 0x79, 0x0A, 0x0D, 0x7E, 0x79, 0x0A, 0x08, 0x71, 0x73, 0x04, 0x06, 0x7C, 0x6E,
             0x0F, 0x1B, 0x68, 0x6F, 0x1B, 0x04, 0x7C, 0x77, 0x0A, 0x02, 0x69, 0x79, 0x0C, 0x0C,
             0x79, 0x79, 0x0C, 0x0C, 0x79, 0x79, 0x0C, 0x0C, 0x79, 0x79, 0x0C, 0x0C}},
        // Two bits per pixel: per row of 8 pixels the byte of bit 1, then the byte of bit 0.
        {1, {0x6C, 0xDA, 0x49, 0x26, 0x18, 0x24, 0x43, 0x89, 0x68, 0xB1, 0x42, 0x31, 0x6C, 0x20,
             0xF2, 0xC1, 0xE6, 0x82, 0x46, 0x9A, 0x49, 0x93, 0x61, 0x19, 0xDB, 0x92, 0xE7, 0x61,
             0xCD, 0x8C, 0xF3, 0x63, 0x7C, 0x18, 0xDF, 0xC6, 0x37, 0x31, 0xCD, 0x8C}},
        // Four bits per pixel: the (bit 3, bit 2) pairs of 8 rows, then their (bit 1, bit 0) pairs.
        {2, {0x61, 0x9C, 0x48, 0x27, 0x98, 0x04, 0x95, 0x62, 0x24, 0x19, 0xA8, 0x43, 0x2A, 0x14,
             0x89, 0x26, 0x93, 0xCB, 0xE4, 0x22, 0x7D, 0xCD, 0x4D, 0x31, 0x5A, 0x4D, 0xA7, 0x26,
             0x82, 0x0E, 0xFD, 0x4C, 0x8A, 0x54, 0xA2, 0x55, 0xA8, 0x15, 0xAA, 0x45}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> stream(256, 0);
        std::copy(code.begin(), code.end(), stream.begin());
        PlaceStream(c.mode, 0x1000, stream);
        StartStream();
        std::vector<uint8_t> got;
        for (size_t i = 0; i < c.out.size(); ++i)
            got.push_back(Reg(0x4800));
        EXPECT_EQ(got, c.out) << "mode " << int(c.mode);
    }
}

TEST_F(Spc7110Test, DmaFromThePortGivesTheBytesReadOneByOne)
{
    LoadSpc7110();
    std::vector<uint8_t> stream(512);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 91 + 3);
    PlaceStream(2, 0x3000, stream);
    StartStream();
    std::vector<uint8_t> one;
    for (int i = 0; i < 64; ++i)
        one.push_back(Reg(0x4800));
    StartStream();
    Reg(0x4809, 64);
    Reg(0x480A, 0);
    // DMA channel 0: bank $50 to WRAM port $2180.
    Write(0x002181, 0x00);
    Write(0x002182, 0x10);
    Write(0x002183, 0x00);
    Write(0x004300, 0x00);
    Write(0x004301, 0x80);
    Write(0x004302, 0x00);
    Write(0x004303, 0x00);
    Write(0x004304, 0x50);
    Write(0x004305, 64);
    Write(0x004306, 0);
    Write(0x00420B, 0x01);
    EXPECT_EQ(std::vector<uint8_t>(Memory.Wram + 0x1000, Memory.Wram + 0x1040), one);
    EXPECT_EQ(Reg(0x4809), 0);
}

TEST_F(Spc7110Test, ClockTransactions)
{
    LoadSpc7110();
    EXPECT_EQ(Reg(0x4841), 0); // outside a transaction
    // Write 45 seconds, then set register D bit 3: seconds cleared, a minute added on update.
    KzvRtcSetTimeBase(gTestClock);
    Reg(0x4840, 1);
    Reg(0x4841, 0x03);
    Reg(0x4841, 0x00); // index 0
    const uint8_t digits[13] = {5, 4, 0, 1, 0, 1, 5, 1, 6, 0, 4, 2, 6}; // 10:10:45, 15 June 2024
    for (uint8_t d : digits)
        Reg(0x4841, d);
    Reg(0x4840, 0);
    Reg(0x4840, 1);
    Reg(0x4841, 0x03);
    Reg(0x4841, 13);
    Reg(0x4841, 0x08);
    EXPECT_EQ(RtcData[0], 0);
    EXPECT_EQ(RtcData[1], 0);
    Reg(0x4840, 0); // ends the transaction: update
    EXPECT_EQ(RtcData[2], 1); // 10:11:00
    EXPECT_EQ(RtcData[3], 1);
    // Read back through the port.
    Reg(0x4841 - 1, 1);
    Reg(0x4841, 0x0C);
    Reg(0x4841, 4);
    EXPECT_EQ(Reg(0x4841), 0); // hour units
    EXPECT_EQ(Reg(0x4841), 1); // hour tens
    // A day later the date has moved on.
    Reg(0x4840, 0);
    gTestClock += 86400;
    Reg(0x4840, 1);
    Reg(0x4840, 0);
    EXPECT_EQ(RtcData[6], 6); // 16 June
    EXPECT_EQ(RtcData[7], 1);
    EXPECT_EQ(RtcData[12], 0); // Sunday
}

TEST_F(Spc7110Test, FirstClockUpdateAfterSetUpCountsFromTheZeroDate)
{
    LoadSpc7110();
    // All digits 0 (year 00 is 2000, month 0 counted as a 31-day month), time base 0: ending a
    // transaction counts 10^9 seconds: 01:46:40 on 8 August 2031, weekday 3.
    Reg(0x4840, 1);
    Reg(0x4840, 0);
    const uint8_t expected[13] = {0, 4, 6, 4, 1, 0, 8, 0, 8, 0, 1, 3, 3};
    EXPECT_EQ(std::vector<uint8_t>(RtcData, RtcData + 13), std::vector<uint8_t>(expected, expected + 13));
    EXPECT_EQ(KzvRtcTimeBase(), static_cast<uint32_t>(gTestClock));
}

TEST_F(Spc7110Test, SnapshotCheckRefusesOffsetsOutsideTheRom)
{
    LoadSpc7110();
    Spc7110PreSave();
    std::vector<uint8_t> staged(kSpc7110SnapshotBlock.record_size);
    std::memcpy(staged.data(), kSpc7110SnapshotBlock.record, staged.size());
    EXPECT_TRUE(kSpc7110SnapshotBlock.check(staged.data(), 12));
    // 219 bytes of registers, clock and decompressor, then the save-RAM protection byte.
    ASSERT_EQ(kSpc7110SnapshotBlock.field_count, 124);
    int sum = 0;
    for (int i = 0; i < 123; ++i)
        sum += kSpc7110SnapshotBlock.fields[i].size; // bytes and 1- or 4-byte integers
    EXPECT_EQ(sum, 219);
    EXPECT_STREQ(kSpc7110SnapshotBlock.fields[123].name, "sram_protection");
    EXPECT_EQ(kSpc7110SnapshotBlock.fields[123].size, 1);
    uint32_t far = 0xFFFFFF00;
    const auto &dx = kSpc7110SnapshotBlock.fields[44]; // dx_offset
    ASSERT_STREQ(dx.name, "dx_offset");
    std::memcpy(staged.data() + dx.offset, &far, 4);
    EXPECT_FALSE(kSpc7110SnapshotBlock.check(staged.data(), 12));
}

} // namespace
