/*
 * Drives the DSP-2 through its cartridge port: a command byte and its parameters go in, the
 * results are read back and compared, and a further read of 0xFF shows that nothing is left over.
 * Commands leave traces in a shared Dsp2State (lengths, phase flags, buffer bytes), and several
 * tests depend on these, so the order of writes within a test matters. The last test skips the
 * port and checks which states the snapshot block accepts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "chips/dsp_cart.h"
#include "core/chips/dsp2.h"

namespace {

using kzvtest::DspCartFixture;

constexpr uint32_t kPort = 0x208000;
constexpr uint32_t kLowPort = 0xBF6FFF; // the $6000-$6FFF window of a mirror bank

class Dsp2Test : public DspCartFixture {
protected:
    void SetUp() override { LoadCart(kzvtest::kDsp2Cart); }

    // Reads exactly the requested number of bytes, so surplus results stay pending; callers that
    // care follow up with a read expecting 0xFF.
    static std::vector<uint8_t> Run(std::vector<uint8_t> bytes, size_t results)
    {
        WriteBytes(kPort, bytes);
        return ReadBytes(kPort, results);
    }
};

TEST_F(Dsp2Test, TileConversionToBitPlanes)
{
    std::vector<uint8_t> tile(32, 0);
    tile[0] = 0x10; // pixel 0 of row 0 has colour 1
    std::vector<uint8_t> cmd = {0x01};
    cmd.insert(cmd.end(), tile.begin(), tile.end());
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 0x80;
    EXPECT_EQ(Run(cmd, 32), expected);

    // Byte 0 of cmd is the command code, so tile byte n sits at cmd[1 + n].
    cmd[1] = 0x01; // pixel 1 of row 0
    expected[0] = 0x40;
    EXPECT_EQ(Run(cmd, 32), expected);

    // Row 2, pixel 3 (low nibble of byte 9) colour %1010: planes 1 and 3 at bit 4.
    cmd[1] = 0x00;
    cmd[1 + 9] = 0x0A;
    expected.assign(32, 0);
    // Planes 0 and 1 alternate in the first 16 bytes, planes 2 and 3 in the last 16. Row 2
    // therefore puts plane 1 at 2 x 2 + 1 = 5 and plane 3 at 16 + 5 = 21.
    expected[5] = 0x10;
    expected[21] = 0x10;
    EXPECT_EQ(Run(cmd, 32), expected);

    // Row 7 all colour 15: every plane byte of row 7 full.
    std::vector<uint8_t> full = {0x01};
    full.resize(33, 0);
    for (int i = 28; i < 32; ++i)
        full[1 + i] = 0xFF;
    expected.assign(32, 0);
    expected[14] = expected[15] = expected[30] = expected[31] = 0xFF;
    EXPECT_EQ(Run(full, 32), expected);
    EXPECT_EQ(Read(kPort), 0xFF) << "nothing pending";
}

TEST_F(Dsp2Test, RowCommands)
{
    // Multi-byte values are low byte first. Mirroring reverses the bytes and swaps their nibbles.
    // Overlay takes all base bytes, then all overlay bytes, and keeps the base nibble where the
    // overlay has the clear colour: $AB under $0C gives $AC. Only the low nibble of the colour
    // byte counts, so $EF selects 15.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> results;
    } cases[] = {
        {"multiply $FFFF x $FFFF", {0x09, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0xFE, 0xFF}},
        {"multiply 3 x 5", {0x09, 0x03, 0x00, 0x05, 0x00}, {0x0F, 0x00, 0x00, 0x00}},
        {"mirror", {0x06, 0x02, 0x12, 0x34}, {0x43, 0x21}},
        {"mirror one byte", {0x06, 0x01, 0xA5}, {0x5A}},
        {"overlay, colour 0 clear", {0x03, 0x00, 0x05, 0x01, 0xAB, 0x0C}, {0xAC}},
        {"overlay two bytes", {0x03, 0x00, 0x05, 0x02, 0x12, 0x34, 0x50, 0x06}, {0x52, 0x36}},
        {"overlay, colour 15 clear", {0x03, 0xEF, 0x05, 0x01, 0x12, 0xFF}, {0x12}},
        {"scale 4 pixels to 2 bytes", {0x0D, 0x04, 0x02, 0x12, 0x34}, {0x12, 0x34}},
        {"scale 2 pixels to 2 bytes: the rest is the length byte left in the buffer", {0x0D, 0x02, 0x02, 0x9C}, {0x9C, 0x02}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.bytes, c.results.size()), c.results) << c.what;
        EXPECT_EQ(Read(kPort), 0xFF) << c.what;
    }
}

TEST_F(Dsp2Test, ScaleDownReadsPastTheCollectedBytes)
{
    // A tile command leaves byte 4 of the parameters at $AB.
    std::vector<uint8_t> tile = {0x01, 0, 0, 0, 0, 0xAB};
    tile.resize(33, 0);
    Run(tile, 32);
    // 8 pixels to 2 bytes: step (8 x $20000) / 5, pixels 0, 3, 6 and 9 (byte 4, low nibble).
    EXPECT_EQ(Run({0x0D, 0x08, 0x02, 0x01, 0x23, 0x45, 0x67}, 2), (std::vector<uint8_t>{0x03, 0x6B}));
}

TEST_F(Dsp2Test, ZeroLengthFirstPhaseLeavesTheSecondPending)
{
    WriteBytes(kPort, {0x05, 0x00});
    EXPECT_EQ(Dsp2State.Op05HasLen, 1);
    WriteBytes(kPort, {0x05, 0x77}); // taken as an empty second phase
    // Had $77 been stored as a new length, the flag would be 1 again and the multiply below would
    // be swallowed as overlay data.
    EXPECT_EQ(Dsp2State.Op05HasLen, 0);
    EXPECT_EQ(Read(kPort), 0xFF);
    EXPECT_EQ(Run({0x09, 0x02, 0x00, 0x03, 0x00}, 1), std::vector<uint8_t>{0x06}) << "the next byte is a command";
    // A scale with an empty input ends at once; its second phase then has the stored lengths.
    WriteBytes(kPort, {0x0D, 0x00, 0x01});
    EXPECT_EQ(Dsp2State.waiting4command, 1);
    // The stored lengths are 0 pixels in and 1 byte out, so $5A and $00 count as data here, not as
    // lengths.
    EXPECT_EQ(Run({0x0D, 0x5A, 0x00}, 1), std::vector<uint8_t>{0x5A});
}

TEST_F(Dsp2Test, PendingResultsAndOtherCodes)
{
    WriteBytes(kPort, {0x09, 0x02, 0x00, 0x03, 0x00});
    EXPECT_EQ(Read(kPort), 0x06);
    WriteBytes(kPort, {0x03, 0x0F}); // no results: the pending ones are read again from the start
    EXPECT_EQ(ReadBytes(kPort, 4), (std::vector<uint8_t>{0x06, 0x00, 0x00, 0x00}));
    Write(kPort, 0x02); // unknown: runs at once
    EXPECT_EQ(Dsp2State.waiting4command, 1);
    WriteBytes(kLowPort, {0x06, 0x01, 0x12});
    EXPECT_EQ(Read(kLowPort), 0x21);
    EXPECT_EQ(Dsp2ReadPort(0x7000), 0x80) << "outside the windows";
    // The value comes first and the address second. An accepted $09 would start collecting
    // parameters and clear waiting4command, so the 1 below shows the write was ignored.
    Dsp2WritePort(0x09, 0xC000);
    EXPECT_EQ(Dsp2State.waiting4command, 1);
}

TEST(Dsp2Snapshot, DamagedIndexesAreRefused)
{
    Dsp2Reset();
    const SnapshotChipBlock &b = kDsp2SnapshotBlock;
    EXPECT_STREQ(b.tag, "DP2");
    EXPECT_EQ(b.field_count, 18);
    KzvDsp2State good = Dsp2State;
    EXPECT_TRUE(b.check(&good, 12));
    // A leftover read index is accepted when no results are pending; with results pending it must
    // stay below out_count, as the damage with both at 4 shows.
    good.out_index = 32; // everything read
    EXPECT_TRUE(b.check(&good, 12));
    struct Damage {
        const char *what;
        void (*apply)(KzvDsp2State &);
    } damages[] = {
        {"overlay length beyond a byte", [](KzvDsp2State &x) { x.Op05Len = 300; }},
        {"mirror length negative", [](KzvDsp2State &x) { x.Op06Len = -1; }},
        {"scale lengths", [](KzvDsp2State &x) { x.Op0DOutLen = 256; }},
        {"collection past the buffer", [](KzvDsp2State &x) { x.in_count = 600; }},
        {"collecting at its end", [](KzvDsp2State &x) { x.waiting4command = 0; x.in_count = 4; x.in_index = 4; }},
        {"results past the output", [](KzvDsp2State &x) { x.out_count = 513; }},
        {"reading beyond the results", [](KzvDsp2State &x) { x.out_count = 4; x.out_index = 4; }},
        {"flag out of range", [](KzvDsp2State &x) { x.Op0DHasLen = 7; }},
    };
    for (const Damage &d : damages) {
        // Each damage starts from a new copy of the reset state, so a refusal can only come from
        // that one change.
        KzvDsp2State bad = Dsp2State;
        d.apply(bad);
        EXPECT_FALSE(b.check(&bad, 12)) << d.what;
    }
}

} // namespace
