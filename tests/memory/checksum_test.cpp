#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/checksum.h"
#include "memory_fixture.h"

namespace {

using kzvtest::BitwiseCrc32;

TEST(Crc32, StandardVectors)
{
    struct Case {
        const char *text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"abc", 0x352441C2},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KzvCrc32(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc32, AgreesWithBitwiseAndChains)
{
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    EXPECT_EQ(KzvCrc32(data.data(), data.size()), BitwiseCrc32(data));
    const uint32_t first = KzvCrc32(data.data(), 1000);
    EXPECT_EQ(KzvCrc32(data.data() + 1000, data.size() - 1000, first), BitwiseCrc32(data));
}

// Every start alignment and every length around the eight-byte steps, and runs of 0xFF long
// enough to overflow any 16-bit partial sum, against plain byte-at-a-time references.
TEST(Crc32AndSum, AgreeWithByteReferencesAtEveryAlignmentAndLength)
{
    std::vector<uint8_t> data(4200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 197 + (i >> 5) + 7);
    std::fill(data.begin() + 1500, data.begin() + 3700, 0xFF);
    for (size_t start = 0; start < 9; ++start) {
        for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                              size_t{17}, size_t{63}, size_t{1029}, size_t{1030}, size_t{4000}}) {
            const std::vector<uint8_t> part(data.begin() + long(start), data.begin() + long(start + length));
            EXPECT_EQ(KzvCrc32(data.data() + start, length), BitwiseCrc32(part)) << start << " " << length;
            uint32_t sum = 0;
            for (uint8_t b : part)
                sum += b;
            EXPECT_EQ(KzvSumBytes(data.data() + start, uint32_t(length)), uint16_t(sum)) << start << " " << length;
        }
    }
}

TEST(SumBytes, WrapsAt16Bits)
{
    std::vector<uint8_t> ff(0x102, 0xFF);
    EXPECT_EQ(KzvSumBytes(ff.data(), 0x100), 0xFF00);
    EXPECT_EQ(KzvSumBytes(ff.data(), 0x102), 0x00FE);
    EXPECT_EQ(KzvSumBytes(ff.data(), 0), 0);
}

// A buffer whose first `head` bytes sum to headSum and the rest to tailSum (single bytes set).
std::vector<uint8_t> TwoPartImage(uint32_t size, uint32_t head, uint16_t headSum, uint16_t tailSum)
{
    std::vector<uint8_t> v(size, 0);
    for (uint32_t i = 0; headSum; ++i) {
        const uint8_t b = headSum > 0xFF ? 0xFF : static_cast<uint8_t>(headSum);
        v[i] = b;
        headSum = static_cast<uint16_t>(headSum - b);
    }
    for (uint32_t i = head; tailSum; ++i) {
        const uint8_t b = tailSum > 0xFF ? 0xFF : static_cast<uint8_t>(tailSum);
        v[i] = b;
        tailSum = static_cast<uint16_t>(tailSum - b);
    }
    return v;
}

TEST(MirroredChecksum, CountsTheRemainderAsItsMirrors)
{
    {
        auto v = TwoPartImage(0x180000, 0x100000, 0x1234, 0x0100);
        uint32_t length = 0x180000;
        EXPECT_EQ(KzvMirroredChecksum(v.data(), length, 0x800000), 0x1434);
        EXPECT_EQ(length, 0x200000u);
    }
    {
        auto v = TwoPartImage(0x300000, 0x200000, 0x0010, 0x0003);
        uint32_t length = 0x300000;
        EXPECT_EQ(KzvMirroredChecksum(v.data(), length, 0x800000), 0x0016);
        EXPECT_EQ(length, 0x400000u);
    }
    {
        auto v = TwoPartImage(0x100000, 0x80000, 0x0011, 0x0022);
        uint32_t length = 0x100000;
        EXPECT_EQ(KzvMirroredChecksum(v.data(), length, 0x800000), 0x0033);
        EXPECT_EQ(length, 0x100000u);
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZV_TEST_ADDRESS_CHECKS 1
#endif
#endif

// Under the address checker the image loops are not checked access by access; a read past the
// end of a buffer, however short, must still stop the program with the checker's report.
TEST(Crc32AndSumDeathTest, ReadPastTheBufferIsReportedUnderTheAddressChecker)
{
#if defined(KZV_TEST_ADDRESS_CHECKS)
    const auto data = std::make_unique<uint8_t[]>(100);
    std::memset(data.get(), 0x5A, 100);
    EXPECT_DEATH(KzvCrc32(data.get(), 101), "heap-buffer-overflow");
    EXPECT_DEATH(KzvCrc32(data.get() + 40, 61), "heap-buffer-overflow");
    EXPECT_DEATH(KzvSumBytes(data.get() + 3, 98), "heap-buffer-overflow");
    uint32_t length = 128;
    EXPECT_DEATH(KzvMirroredChecksum(data.get(), length, 0x80), "heap-buffer-overflow");
    // The whole buffer and no more is fine.
    EXPECT_EQ(KzvSumBytes(data.get(), 100), uint16_t(100 * 0x5A));
#else
    GTEST_SKIP() << "built without the address checker";
#endif
}

class ImageChecksumTest : public kzvtest::MemoryFixture {};

TEST_F(ImageChecksumTest, RulesByCartridgeKind)
{
    // Not a multiple of 32 KiB: plain sum over the whole size.
    Memory.CalculatedSize = 0x6000;
    Memory.Rom[0x5FFF] = 0x40;
    Memory.Rom[0x0000] = 0x02;
    EXPECT_EQ(KzvImageChecksum(Memory), 0x42);
    // 1.5 MiB: first MiB plus twice the last 512 KiB.
    Memory.CalculatedSize = 0x180000;
    Memory.Rom[0x5FFF] = 0;
    Memory.Rom[0x100000] = 0x10;
    EXPECT_EQ(KzvImageChecksum(Memory), 0x02 + 2 * 0x10);
    // SPC7110 of exactly 3 MiB: the plain sum doubled.
    Settings.HasSpc7110 = 1;
    Memory.CalculatedSize = 0x300000;
    EXPECT_EQ(KzvImageChecksum(Memory), 2 * (0x02 + 0x10));
    Settings.HasSpc7110 = 0;
}

TEST_F(ImageChecksumTest, HeaderWordsMustAgree)
{
    Memory.CalculatedChecksum = 0x1234;
    Memory.HeaderChecksum = 0x1234;
    Memory.HeaderComplement = 0xEDCB;
    EXPECT_TRUE(KzvChecksumIsGood(Memory));
    Memory.HeaderComplement = 0xEDCC;
    EXPECT_FALSE(KzvChecksumIsGood(Memory));
    Memory.HeaderComplement = 0xEDCB;
    Memory.CalculatedChecksum = 0x1235;
    EXPECT_FALSE(KzvChecksumIsGood(Memory));
}

} // namespace
