#include <cstring>
#include <vector>

#include "chip_cart.h"
#include "core/chips/sdd1.h"
#include "core/memory/cart_memory.h"

namespace {

using kzvtest::ChipCartFixture;

std::vector<uint8_t> Decompress(const std::vector<uint8_t> &stream, int count)
{
    std::vector<uint8_t> out(count == 0 ? 0x10000 : static_cast<size_t>(count), 0xEE);
    KzvSdd1DecompressFrom(out.data(), stream.data(), stream.size(), count);
    return out;
}

TEST(Sdd1Decoder, ZeroCodeBitsGiveZeros)
{
    for (uint8_t header : {0x00, 0x10, 0x20, 0x30, 0x40, 0x80, 0xC0, 0xF0}) {
        std::vector<uint8_t> stream(64, 0);
        stream[0] = header;
        for (uint8_t b : Decompress(stream, 100))
            ASSERT_EQ(b, 0) << std::hex << int(header);
    }
}

TEST(Sdd1Decoder, HandWorkedStream)
{
    // Type 3 (one byte per pixel). Code bits 1,0,0,0 | 0,0,0,1,0,0,0,0: the first decode of
    // context 0 (state 0) reads a 1 codeword of order 0, an LPS that flips its MPS to 1; the
    // following contexts alternate 0 and 16 with short MPS runs, giving bits 1,0,1,0,... in the
    // first byte; the second byte's first decode (context 1) reads the codeword 1 and flips too.
    const auto out = Decompress({0xC8, 0x10, 0x00, 0x00}, 2);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[1], 0x55);
    // Same stream, one byte more: an odd count ends on a whole byte, nothing past the buffer.
    const auto three = Decompress({0xC8, 0x10, 0x00, 0x00}, 3);
    EXPECT_EQ(three[0], 0x55);
    EXPECT_EQ(three[1], 0x55);
}

TEST(Sdd1Decoder, CountZeroMeansSixtyFourKiBAndTheSourceEndIsRespected)
{
    const std::vector<uint8_t> stream = {0x40, 0xA5, 0x5A, 0xFF}; // ends after four bytes
    const auto out = Decompress(stream, 0);
    EXPECT_EQ(out.size(), 0x10000u);
    // A pair type with an odd count ends after the first byte of its last pair.
    std::vector<uint8_t> odd(4, 0xEE);
    KzvSdd1DecompressFrom(odd.data(), stream.data(), stream.size(), 3);
    EXPECT_EQ(odd[3], 0xEE);
}

class Sdd1Cart : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x32, 0x43, 0x400000));
        ASSERT_TRUE(Settings.HasSdd1);
    }
};

TEST_F(Sdd1Cart, BankRegistersMapUnits)
{
    EXPECT_EQ(Memory.IoRegisters[0x4805], 1);
    Memory.Rom[0x300000 + 0x1234] = 0x77;
    Write(0x004805, 0x0B); // unit 3 into $D0-$DF
    EXPECT_EQ(Memory.IoRegisters[0x4805], 0x0B);
    EXPECT_EQ(Read(0xD01234), 0x77);
    Memory.IoRegisters[0x4805] = 0x01;
    KzvSdd1RestoreBanks();
    EXPECT_EQ(Read(0xD01234), Memory.Rom[0x100000 + 0x1234]);
}

TEST_F(Sdd1Cart, DecompressingDma)
{
    const uint8_t stream[] = {0xC8, 0x10, 0x00, 0x00};
    std::memcpy(Memory.Rom + 0x201000, stream, sizeof stream); // $E0:1000 after reset (unit 2)
    auto runDma = [](uint8_t params) {
        Write(0x002181, 0x00);
        Write(0x002182, 0x20);
        Write(0x002183, 0x00);
        Write(0x004300, params);
        Write(0x004301, 0x80);
        Write(0x004302, 0x00);
        Write(0x004303, 0x10);
        Write(0x004304, 0xE0);
        Write(0x004305, 2);
        Write(0x004306, 0);
        Write(0x00420B, 0x01);
    };
    Write(0x004801, 0x01);
    runDma(0x08); // fixed A address, armed: decompressed bytes
    EXPECT_EQ(Memory.Wram[0x2000], 0x55);
    EXPECT_EQ(Memory.Wram[0x2001], 0x55);
    EXPECT_EQ(Memory.IoRegisters[0x4801], 0);
    Write(0x004801, 0x01);
    runDma(0x00); // incrementing A address: plain bytes, and the chip is disarmed all the same
    EXPECT_EQ(Memory.Wram[0x2000], 0xC8);
    EXPECT_EQ(Memory.Wram[0x2001], 0x10);
    EXPECT_EQ(Memory.IoRegisters[0x4801], 0);
}

TEST_F(Sdd1Cart, WorkRamToWorkRamDmaDisarmsTooSoTheNextChannelCopiesPlainBytes)
{
    const uint8_t stream[] = {0xC8, 0x10, 0x00, 0x00}; // decompresses to $55 $55
    std::memcpy(Memory.Rom + 0x201000, stream, sizeof stream);
    auto channel = [](uint8_t params, uint8_t bank, uint16_t from, uint8_t count) {
        Write(0x004300, params);
        Write(0x004301, 0x80);
        Write(0x004302, static_cast<uint8_t>(from));
        Write(0x004303, static_cast<uint8_t>(from >> 8));
        Write(0x004304, bank);
        Write(0x004305, count);
        Write(0x004306, 0);
    };
    Write(0x002181, 0x00);
    Write(0x002182, 0x30);
    Write(0x002183, 0x00);
    Write(0x004801, 0x01);
    channel(0x08, 0x7E, 0x0100, 4); // work RAM to $2180: a channel like any other
    Write(0x00420B, 0x01);
    EXPECT_EQ(Memory.IoRegisters[0x4801], 0);
    // The next fixed-address channel is no longer armed: it repeats the one source byte.
    Write(0x002181, 0x00);
    Write(0x002182, 0x20);
    channel(0x08, 0xE0, 0x1000, 2);
    Write(0x00420B, 0x01);
    EXPECT_EQ(Memory.Wram[0x2000], 0xC8);
    EXPECT_EQ(Memory.Wram[0x2001], 0xC8);
}

} // namespace
