// DSP chips in whole save states: a state taken in the middle of a command continues as the
// running chip would; a block whose indexes reach outside the chip's buffers is refused with
// nothing live changed.
#include <gtest/gtest.h>

#include <vector>

#include "chips/dsp_cart.h"
#include "core/chips/dsp1.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp4.h"
#include "services/snapshot_fixture.h"

namespace {

using kzvtest::DspCartFixture;
using kzvtest::LoadSnapshot;
using kzvtest::TakeSnapshot;
using Bytes = std::vector<uint8_t>;

class DspSnapshotTest : public DspCartFixture {
protected:
    static Bytes Words(std::initializer_list<int> words)
    {
        Bytes b;
        for (int w : words) {
            b.push_back(static_cast<uint8_t>(w));
            b.push_back(static_cast<uint8_t>(static_cast<unsigned>(w) >> 8));
        }
        return b;
    }

    // Writes a 32-bit big-endian value into a snapshot block's data.
    static void Poke32(Bytes &snapshot, const char *tag, size_t offset, uint32_t v)
    {
        const kzvtest::BlockRef b = kzvtest::FindBlock(snapshot, tag);
        for (int k = 0; k < 4; ++k)
            snapshot[b.data + offset + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    }
};

TEST_F(DspSnapshotTest, Dsp1ResumesMidCommandAndMidRaster)
{
    LoadCart(kzvtest::kDsp1LoRomSmall);
    constexpr uint32_t port = 0x208000;
    // Projection set up, then a raster sequence two lines in.
    WriteBytes(port, Bytes{0x02});
    WriteBytes(port, Words({0, 0, 0x1000, 0x0800, 0x0100, 0, -0x2000}));
    ReadBytes(port, 8);
    WriteBytes(port, Bytes{0x0A});
    WriteBytes(port, Words({41}));
    ReadBytes(port, 16);
    const Bytes saved = TakeSnapshot();
    EXPECT_EQ(kzvtest::BlockData(saved, "DP1").size(), 1024u + 19 + 24 * 2 + 9 * 6 + 152 * 2);
    const Bytes running = ReadBytes(port, 24);

    WriteBytes(port, Bytes(8, 0)); // leave the raster, change the chip
    WriteBytes(port, Bytes{0x00, 0x00, 0x40});
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(ReadBytes(port, 24), running);

    // Half a multiply's parameters saved; the rest after the load.
    WriteBytes(port, Bytes(8, 0));
    WriteBytes(port, Bytes{0x00, 0x00, 0x40, 0x00});
    const Bytes half = TakeSnapshot();
    WriteBytes(port, Bytes{0x20});
    const Bytes result = ReadBytes(port, 2);
    EXPECT_EQ(result, (Bytes{0x00, 0x10}));
    WriteBytes(port, Bytes{0x10, 0x00, 0x40, 0x00, 0x40}); // something else in between
    ASSERT_EQ(LoadSnapshot(half), kSnapshotLoaded);
    WriteBytes(port, Bytes{0x20});
    EXPECT_EQ(ReadBytes(port, 2), result);
}

TEST_F(DspSnapshotTest, Dsp2ResumesBetweenThePhases)
{
    LoadCart(kzvtest::kDsp2Cart);
    constexpr uint32_t port = 0x208000;
    WriteBytes(port, Bytes{0x03, 0x00, 0x05, 0x02, 0x12, 0x34, 0x50}); // overlay: one byte of row B left
    const Bytes saved = TakeSnapshot();
    WriteBytes(port, Bytes{0x06});
    const Bytes result = ReadBytes(port, 2);
    EXPECT_EQ(result, (Bytes{0x52, 0x36}));
    WriteBytes(port, Bytes{0x09, 1, 2, 3, 4});
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(Dsp2State.Op05HasLen, 1);
    WriteBytes(port, Bytes{0x06});
    EXPECT_EQ(ReadBytes(port, 2), result);
}

TEST_F(DspSnapshotTest, Dsp4ResumesALongCommand)
{
    LoadCart(kzvtest::kDsp4Cart);
    constexpr uint32_t port = 0x308000;
    // $0009: sprites along the road, stopped inside a continuation block.
    WriteBytes(port, Words({0x0005, 0x0003, 0x0009, 128, 112, 0, 0, 255, 0, 223}));
    WriteBytes(port, Words({100, 0x4000, 10, 5, 40, 20, 0x0300, 0x2000}));
    WriteBytes(port, Bytes{0xEC}); // first byte of the placement block
    const Bytes saved = TakeSnapshot();
    WriteBytes(port, Bytes{0xFF, 0x02, 0x00});
    const Bytes result = ReadBytes(port, 14);
    EXPECT_EQ(result[0], 0x01);
    EXPECT_EQ(result[12], 0x00);
    WriteBytes(port, Words({0, -32768, 0x0000, 5, 6}));
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(Dsp4State.Logic, 6);
    WriteBytes(port, Bytes{0xFF, 0x02, 0x00});
    EXPECT_EQ(ReadBytes(port, 14), result);
}

TEST_F(DspSnapshotTest, DamagedBlocksAreRefused)
{
    struct Damage {
        const kzvtest::DspCartSpec *cart;
        const char *tag;
        size_t offset; // of a 32-bit field in the block
        uint32_t value;
        const char *what;
    } damages[] = {
        {&kzvtest::kDsp1LoRomSmall, "DP1", 7, 0x7FFFFFF0, "DP1 in_index"},
        {&kzvtest::kDsp1LoRomSmall, "DP1", 11, 2000, "DP1 out_count of a multiply"},
        {&kzvtest::kDsp1LoRomSmall, "DP1", 15, 0x80000000, "DP1 out_index"},
        {&kzvtest::kDsp2Cart, "DP2", 2, 1000, "DP2 in_count"},
        {&kzvtest::kDsp2Cart, "DP2", 1043, 300, "DP2 overlay length"},
        {&kzvtest::kDsp4Cart, "DP4", 4, 513, "DP4 in_count"},
        {&kzvtest::kDsp4Cart, "DP4", 12, 0xFFFFFFFF, "DP4 out_count"},
    };
    for (const Damage &d : damages) {
        LoadCart(*d.cart);
        const uint32_t port = d.cart == &kzvtest::kDsp4Cart ? 0x308000 : 0x208000;
        WriteBytes(port, Bytes{0x00, 0x00, 0x09, 0x00, 0x02, 0x00}); // some state of each chip
        Bytes snapshot = TakeSnapshot();
        ASSERT_EQ(LoadSnapshot(snapshot), kSnapshotLoaded) << d.what;
        Poke32(snapshot, d.tag, d.offset, d.value);
        const Bytes before = TakeSnapshot();
        EXPECT_EQ(LoadSnapshot(snapshot), kSnapshotDamaged) << d.what;
        EXPECT_EQ(kzvtest::FirstDifference(TakeSnapshot(), before), "") << d.what << ": the live machine changed";
    }
    // The DSP-1 dispatch: collecting parameters for a dropped code.
    LoadCart(kzvtest::kDsp1LoRomSmall);
    WriteBytes(0x208000, Bytes{0x00, 0x01});
    Bytes snapshot = TakeSnapshot();
    snapshot[kzvtest::FindBlock(snapshot, "DP1").data + 2] = 0x55;
    EXPECT_EQ(LoadSnapshot(snapshot), kSnapshotDamaged);
    EXPECT_EQ(Dsp1State.command, 0x00);
}

TEST_F(DspSnapshotTest, BlocksFollowTheFittedChip)
{
    struct Fitted {
        const kzvtest::DspCartSpec *cart;
        const char *tag;
    } fitted[] = {{&kzvtest::kDsp1HiRom, "DP1"}, {&kzvtest::kDsp2Cart, "DP2"}, {&kzvtest::kDsp3Cart, nullptr},
                  {&kzvtest::kDsp4Cart, "DP4"}};
    for (const Fitted &f : fitted) {
        LoadCart(*f.cart);
        const Bytes snapshot = TakeSnapshot();
        int dspBlocks = 0;
        for (const kzvtest::BlockRef &b : kzvtest::ListBlocks(snapshot))
            if (b.tag.rfind("DP", 0) == 0) {
                ++dspBlocks;
                EXPECT_EQ(b.tag, f.tag ? f.tag : "none");
            }
        EXPECT_EQ(dspBlocks, f.tag ? 1 : 0) << f.cart->title;
        EXPECT_EQ(LoadSnapshot(snapshot), kSnapshotLoaded) << f.cart->title;
    }
}

} // namespace
