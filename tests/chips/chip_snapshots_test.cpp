// Chip state through whole snapshots: saved, changed, loaded back; damaged chip blocks refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_cart.h"
#include "core/chips/cx4.h"
#include "core/chips/obc1.h"
#include "core/chips/rtc.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/memory/cart_memory.h"
#include "core/services/snapshot.h"

namespace {

using kzvtest::ChipCartFixture;

std::vector<uint8_t> Save()
{
    std::vector<uint8_t> snap(KzvSerializedSize());
    EXPECT_TRUE(KzvSerializeState(snap.data(), snap.size()));
    return snap;
}

// Offset of a block's data in a snapshot (the block header is "TAG:nnnnnn:").
size_t BlockData(const std::vector<uint8_t> &snap, const char *tag)
{
    for (size_t i = 14; i + 11 <= snap.size(); ++i)
        if (std::memcmp(&snap[i], tag, 3) == 0 && snap[i + 3] == ':' && snap[i + 10] == ':')
            return i + 11;
    return 0;
}

class ChipSnapshotTest : public ChipCartFixture {};

TEST_F(ChipSnapshotTest, Obc1RegistersAndRamRoundTrip)
{
    LoadCart(kzvtest::ChipSpec(0x30, 0x25));
    Write(0x007FF6, 0x09);
    Write(0x007FF0, 0x5C);
    const auto snap = Save();
    ASSERT_NE(BlockData(snap, "OBC"), 0u);
    ASSERT_NE(BlockData(snap, "OBM"), 0u);
    Write(0x007FF6, 0x02);
    Write(0x007FF0, 0x11);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Obc1.address, 9);
    EXPECT_EQ(Read(0x007FF0), 0x5C);
    EXPECT_EQ(Memory.Obc1Ram[0x1808], 0xFF); // entry 2 as it was when saved

    auto bad = snap;
    const size_t obc = BlockData(bad, "OBC");
    bad[obc] = 0x01; // address $0109: out of range
    Write(0x007FF6, 0x03);
    EXPECT_EQ(KzvUnserializeState(bad.data(), bad.size()), kSnapshotDamaged);
    EXPECT_EQ(Obc1.address, 3); // nothing changed
}

TEST_F(ChipSnapshotTest, Spc7110AndClockRoundTrip)
{
    LoadCart(kzvtest::ChipSpec(0x3A, 0xF9, 0x400000, true));
    Write(0x004831, 1);
    Write(0x004820, 0x34);
    RtcData[3] = 4;
    KzvRtcSetTimeBase(kzvtest::gTestClock); // the host clock stands still: no catch-up on load
    const auto snap = Save();
    ASSERT_NE(BlockData(snap, "S71"), 0u);
    ASSERT_NE(BlockData(snap, "CLK"), 0u);
    EXPECT_EQ(BlockData(snap, "SRT"), 0u);
    Write(0x004831, 0);
    Write(0x004820, 0);
    RtcData[3] = 0;
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Spc7110.dx_offset, 0x200000u); // unit 1 of the 3 MiB data ROM
    EXPECT_EQ(Read(0x004820), 0x34);
    EXPECT_EQ(RtcData[3], 4);
    // A plain cartridge's snapshot lacks S71: refused on this cartridge.
    auto cut = snap;
    const size_t s71 = BlockData(cut, "S71");
    cut[s71 - 11] = 'X';
    EXPECT_NE(KzvUnserializeState(cut.data(), cut.size()), kSnapshotLoaded);
}

// The S71 block as a core wrote it before it carried the save-RAM protection: one byte shorter.
std::vector<uint8_t> WithoutProtectionByte(const std::vector<uint8_t> &snap)
{
    std::vector<uint8_t> old = snap;
    const size_t s71 = BlockData(old, "S71");
    char digits[16];
    std::memcpy(digits, &old[s71 - 7], 6);
    digits[6] = 0;
    const int length = std::atoi(digits);
    std::snprintf(digits, sizeof digits, "%06d", length - 1);
    std::memcpy(&old[s71 - 7], digits, 6);
    old.erase(old.begin() + static_cast<std::ptrdiff_t>(s71) + length - 1);
    return old;
}

TEST_F(ChipSnapshotTest, Spc7110SaveRamProtectionComesBackAsSaved)
{
    kzvtest::ImageSpec spec = kzvtest::ChipSpec(0x3A, 0xF9, 0x400000, true);
    spec.sramCode = 3; // 8 KiB
    LoadCart(spec);
    KzvRtcSetTimeBase(kzvtest::gTestClock);
    // The game never wrote $4830 (it holds 0): the save RAM is writable and stays so after a load.
    Write(0x006000, 0x5A);
    ASSERT_EQ(Read(0x006000), 0x5A);
    const auto writable = Save();
    Write(0x004830, 0x00); // protected after the save
    ASSERT_EQ(KzvUnserializeState(writable.data(), writable.size()), kSnapshotLoaded);
    Write(0x006001, 0x77);
    EXPECT_EQ(Read(0x006001), 0x77);
    Write(0x306002, 0x66); // the second window too
    EXPECT_EQ(Read(0x306002), 0x66);

    // Protected at the save, writable before the load: protected after it.
    Write(0x004830, 0x00);
    const auto locked = Save();
    Write(0x004830, 0x80);
    ASSERT_EQ(KzvUnserializeState(locked.data(), locked.size()), kSnapshotLoaded);
    const uint8_t before = Read(0x006003);
    Write(0x006003, static_cast<uint8_t>(before ^ 0xFF));
    EXPECT_EQ(Read(0x006003), before);

    // A block without the protection byte (older snapshots) takes it from $4830 bit 7.
    Write(0x004830, 0x80);
    const auto old = WithoutProtectionByte(Save());
    Write(0x004830, 0x00);
    ASSERT_EQ(KzvUnserializeState(old.data(), old.size()), kSnapshotLoaded);
    Write(0x006004, 0x44);
    EXPECT_EQ(Read(0x006004), 0x44);
    const auto oldLocked = [&] {
        Write(0x004830, 0x00);
        return WithoutProtectionByte(Save());
    }();
    Write(0x004830, 0x80);
    ASSERT_EQ(KzvUnserializeState(oldLocked.data(), oldLocked.size()), kSnapshotLoaded);
    Write(0x006005, 0x33);
    EXPECT_EQ(Read(0x006005), 0x00);

    // A protection value that means nothing refuses the snapshot.
    auto bad = writable;
    const size_t s71 = BlockData(bad, "S71");
    bad[s71 + 219] = 3;
    EXPECT_EQ(KzvUnserializeState(bad.data(), bad.size()), kSnapshotDamaged);
}

TEST_F(ChipSnapshotTest, Cx4RamAndSt010StateRoundTrip)
{
    LoadCart(kzvtest::ChipSpec(0x20, 0xF3));
    Write(0x6123, 0xAB);
    auto snap = Save();
    Write(0x6123, 0x00);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Read(0x6123), 0xAB);

    LoadCart(kzvtest::ChipSpec(0x30, 0xF6));
    Write(0x600000, 0);
    Write(0x680020, 0x07);
    snap = Save();
    ASSERT_NE(BlockData(snap, "ST0"), 0u);
    Write(0x680020, 0x00);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(St010.op_reg, 7);
    EXPECT_EQ(St010.control_enable, 1);
}

TEST_F(ChipSnapshotTest, SrtcRoundTripAndSdd1BanksFromTheRegisterFile)
{
    LoadCart(kzvtest::ChipSpec(0x35, 0x55, 0x100000, true));
    Write(0x002801, 0x0E);
    Write(0x002801, 0x00); // write mode, index 0
    Write(0x002801, 0x07);
    const auto snap = Save();
    ASSERT_NE(BlockData(snap, "SRT"), 0u);
    Write(0x002801, 0x0D);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Srtc.rtc_mode, 3);
    EXPECT_EQ(Srtc.rtc_index, 1);
    EXPECT_EQ(RtcData[0], 7);

    LoadCart(kzvtest::ChipSpec(0x32, 0x43, 0x400000));
    Write(0x004807, 0x05);
    const auto sdd1 = Save();
    Write(0x004807, 0x03);
    Memory.Rom[0x500000 + 0x10] = 0x3C;
    ASSERT_EQ(KzvUnserializeState(sdd1.data(), sdd1.size()), kSnapshotLoaded);
    EXPECT_EQ(Read(0xF00010), 0x3C); // quarter 3 mapped to unit 5 again
}

} // namespace

// The size a front end is given before a save is the length the writer then writes, whatever
// chip blocks the cartridge adds.
TEST_F(ChipSnapshotTest, SizeIsWhatTheWriterWritesForEveryChip)
{
    const kzvtest::ImageSpec carts[] = {
        kzvtest::ChipSpec(0x20, 0x00),       kzvtest::ChipSpec(0x30, 0x25),
        kzvtest::ChipSpec(0x20, 0xF3),       kzvtest::ChipSpec(0x30, 0xF5),
        kzvtest::ChipSpec(0x30, 0xF6),       kzvtest::ChipSpec(0x32, 0x43, 0x400000),
        kzvtest::ChipSpec(0x35, 0x55, 0x100000, true), kzvtest::ChipSpec(0x3A, 0xF5, 0x400000, true),
        kzvtest::ChipSpec(0x3A, 0xF9, 0x400000, true), kzvtest::ChipSpec(0x20, 0x03),
        kzvtest::ChipSpec(0x20, 0x13),       kzvtest::ChipSpec(0x23, 0x34),
    };
    std::vector<uint8_t> room(8u << 20);
    for (const kzvtest::ImageSpec &cart : carts) {
        LoadCart(cart);
        memStream stream(room.data(), room.size());
        ASSERT_TRUE(KzvWriteSnapshot(stream));
        EXPECT_EQ(KzvSerializedSize(), stream.Tell()) << int(cart.map) << " " << int(cart.type);
    }
}
