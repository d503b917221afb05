/*
 * Checks the block format of snapshots on two levels. The first tests write tagged blocks to a
 * memory stream and read them back, looking at the header, at lengths that do not match, and at
 * where the stream stands afterwards. The others pack a sample structure through a table of field
 * descriptors and unpack it for different versions. A refused read must leave the stream at the
 * block's header, so that a caller can try again from there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/stream.h"
#include "core/services/snapshot_container.h"

namespace {

std::vector<uint8_t> WriteBlock(const char *tag, const std::vector<uint8_t> &data)
{
    // 64 spare bytes leave room for the header, which takes 11; the result is then cut to what was
    // written.
    std::vector<uint8_t> out(data.size() + 64);
    memStream s(out.data(), out.size());
    EXPECT_TRUE(WriteSnapshotBlock(s, tag, data.data(), uint32_t(data.size())));
    out.resize(size_t(s.Tell()));
    return out;
}

TEST(SnapshotContainer, BlockHeaderShortAndLongForm)
{
    // 999999 is the largest length that fits six decimal digits. From 1000000 on, two dashes and
    // four big-endian bytes take their place (0x000F4240), so the header is 11 bytes long either
    // way.
    const auto shortForm = WriteBlock("VRA", std::vector<uint8_t>(999999, 7));
    EXPECT_EQ(std::string(shortForm.begin(), shortForm.begin() + 11), "VRA:999999:");
    const auto longForm = WriteBlock("VRA", std::vector<uint8_t>(1000000, 7));
    const uint8_t expected[11] = {'V', 'R', 'A', ':', '-', '-', 0x00, 0x0F, 0x42, 0x40, ':'};
    EXPECT_EQ(std::memcmp(longForm.data(), expected, 11), 0);
    EXPECT_EQ(longForm.size(), 1000011u);

    memStream in(static_cast<const uint8_t *>(longForm.data()), longForm.size());
    int32_t length = 0;
    EXPECT_TRUE(PeekSnapshotBlock(in, "VRA", length));
    EXPECT_EQ(length, 1000000);
    EXPECT_EQ(in.Tell(), 0u);
}

TEST(SnapshotContainer, ZeroLengthAndWrongTagAreRefused)
{
    const std::string zero = "CPU:000000:";
    memStream in(reinterpret_cast<const uint8_t *>(zero.data()), zero.size());
    // Starts at 5 to show that the refused peek still stores the length it found.
    int32_t length = 5;
    EXPECT_FALSE(PeekSnapshotBlock(in, "CPU", length));
    EXPECT_EQ(length, 0);
    uint8_t buffer[4];
    EXPECT_EQ(ReadSnapshotBlock(in, "CPU", buffer, 4), -1);
    EXPECT_EQ(in.Tell(), 0u);

    const auto block = WriteBlock("REG", {1, 2, 3});
    memStream other(static_cast<const uint8_t *>(block.data()), block.size());
    EXPECT_FALSE(PeekSnapshotBlock(other, "CPU", length));
    EXPECT_EQ(length, 3); // the stored length whatever the tag
    EXPECT_EQ(ReadSnapshotBlock(other, "CPU", buffer, 4), -1);
    EXPECT_EQ(other.Tell(), 0u);
}

TEST(SnapshotContainer, ShortBlockZeroFillsLongBlockDropsExcess)
{
    auto bytes = WriteBlock("AAA", {1, 2});
    const auto longer = WriteBlock("BBB", {9, 8, 7, 6, 5});
    const auto next = WriteBlock("CCC", {42});
    bytes.insert(bytes.end(), longer.begin(), longer.end());
    bytes.insert(bytes.end(), next.begin(), next.end());
    memStream in(static_cast<const uint8_t *>(bytes.data()), bytes.size());

    // Filled with 0xEE, so zeros in the last two bytes must have been written by the read.
    uint8_t a[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ReadSnapshotBlock(in, "AAA", a, 4), 1);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{1, 2, 0, 0}));
    // The block has five bytes for a buffer of two. The other three must be skipped, or the search
    // for "CCC" would start inside this block's data.
    uint8_t b[2];
    EXPECT_EQ(ReadSnapshotBlock(in, "BBB", b, 2), 1);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 2), (std::vector<uint8_t>{9, 8}));
    uint8_t c = 0;
    EXPECT_EQ(ReadSnapshotBlock(in, "CCC", &c, 1), 1);
    EXPECT_EQ(c, 42);
}

TEST(SnapshotContainer, CutShortBlockLeavesStreamBeforeHeader)
{
    auto bytes = WriteBlock("AAA", {1, 2, 3, 4});
    // The header still promises four bytes, but three are left.
    bytes.resize(bytes.size() - 1);
    memStream in(static_cast<const uint8_t *>(bytes.data()), bytes.size());
    uint8_t buffer[4];
    EXPECT_EQ(ReadSnapshotBlock(in, "AAA", buffer, 4), -1);
    EXPECT_EQ(in.Tell(), 0u);
}

struct Sample {
    uint8_t byte;
    uint16_t word;
    uint32_t dwords[2];
    uint16_t words[2];
    uint8_t bytes[3];
    int64_t wide;
    // Has no entry of its own in the table; it serves as the origin from which pointer is
    // measured.
    uint8_t *base;
    uint8_t *pointer;
    uint16_t later;    // from version 11
    uint8_t gone;      // dropped in version 8
};

// The order of entries is the order of bytes in the block, so moving one changes the format. The
// first number is a width in bytes for FieldInt and a number of elements for the array kinds; the
// next two are the versions in which a field appears and is dropped. "discarded" has no place in
// the structure (offset -1): its two bytes count in version 8 and are gone in version 10.
const FieldDescriptor kSampleFields[] = {
    KZV_FIELD(Sample, byte, FieldInt, 1, 6, kFieldNotDropped),
    KZV_FIELD(Sample, word, FieldInt, 2, 6, kFieldNotDropped),
    KZV_FIELD(Sample, dwords, FieldDwords, 2, 6, kFieldNotDropped),
    KZV_FIELD(Sample, words, FieldWords, 2, 6, kFieldNotDropped),
    KZV_FIELD(Sample, bytes, FieldBytes, 3, 6, kFieldNotDropped),
    KZV_FIELD(Sample, wide, FieldInt, 8, 6, kFieldNotDropped),
    FieldDescriptor{int32_t(offsetof(Sample, pointer)), int32_t(offsetof(Sample, base)), 4, FieldPointer, 6,
                    kFieldNotDropped, "pointer"},
    FieldDescriptor{-1, 0, 2, FieldInt, 6, 9, "discarded"},
    KZV_FIELD(Sample, later, FieldInt, 2, 11, kFieldNotDropped),
};

TEST(SnapshotContainer, PacksBigEndianByKind)
{
    uint8_t area[64];
    Sample s{};
    s.byte = 0xAB;
    s.word = 0x1234;
    s.dwords[0] = 1;
    s.dwords[1] = 2;
    s.words[0] = 0xBEEF;
    s.words[1] = 0x0102;
    s.bytes[0] = 'x';
    s.bytes[1] = 'y';
    s.bytes[2] = 'z';
    s.wide = -2;
    s.base = area;
    s.pointer = area + 0x20;
    s.later = 0x5678;
    const int count = int(sizeof kSampleFields / sizeof kSampleFields[0]);
    // Versions 12 and 8 both come to 32 bytes, but for different reasons: the last two belong to
    // "later" in one and to "discarded" in the other. Version 10 has neither and comes to 30.
    ASSERT_EQ(DescribedBlockLength(kSampleFields, count, 12), 1 + 2 + 8 + 4 + 3 + 8 + 4 + 2);
    EXPECT_EQ(DescribedBlockLength(kSampleFields, count, 8), 1 + 2 + 8 + 4 + 3 + 8 + 4 + 2);
    EXPECT_EQ(DescribedBlockLength(kSampleFields, count, 10), 1 + 2 + 8 + 4 + 3 + 8 + 4);

    std::vector<uint8_t> out(32);
    PackDescribedBlock(&s, kSampleFields, count, out.data());
    // -2 is written in two's complement over eight bytes, and the pointer as its distance from
    // base, 0x20, in four.
    const std::vector<uint8_t> expected = {0xAB, 0x12, 0x34, 0, 0, 0, 1, 0, 0, 0, 2, 0xBE, 0xEF, 0x01, 0x02,
                                           'x',  'y',  'z',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                                           0,    0,    0,    0x20, 0x56, 0x78};
    EXPECT_EQ(out, expected);

    // The pointer is restored relative to wherever the base now lies.
    uint8_t elsewhere[64];
    Sample back{};
    // The base must be set before unpacking, because the stored distance is added to it.
    back.base = elsewhere;
    UnpackDescribedBlock(&back, kSampleFields, count, out.data(), 12);
    EXPECT_EQ(back.byte, 0xAB);
    EXPECT_EQ(back.word, 0x1234);
    EXPECT_EQ(back.dwords[1], 2u);
    EXPECT_EQ(back.words[0], 0xBEEF);
    EXPECT_EQ(std::memcmp(back.bytes, "xyz", 3), 0);
    EXPECT_EQ(back.wide, -2);
    EXPECT_EQ(back.pointer, elsewhere + 0x20);
    EXPECT_EQ(back.later, 0x5678);
}

TEST(SnapshotContainer, OlderVersionSkipsDiscardedFieldAndKeepsMissingOnes)
{
    // Version 8: the discarded field's two bytes are present and consumed; "later" is absent.
    const std::vector<uint8_t> data = {1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6, 'a', 'b', 'c',
                                       0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0xDE, 0xAD};
    Sample s{};
    // Set beforehand, since a field absent from the data must keep its value. If the trailing
    // 0xDE, 0xAD were taken for it, this would become 0xDEAD.
    s.later = 0x7777;
    const int count = int(sizeof kSampleFields / sizeof kSampleFields[0]);
    ASSERT_EQ(DescribedBlockLength(kSampleFields, count, 8), int32_t(data.size()));
    UnpackDescribedBlock(&s, kSampleFields, count, data.data(), 8);
    EXPECT_EQ(s.byte, 1);
    EXPECT_EQ(s.wide, 9);
    EXPECT_EQ(s.later, 0x7777);
}

} // namespace
