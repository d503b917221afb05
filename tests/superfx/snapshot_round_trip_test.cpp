// SuperFX snapshots through the whole writer and loader: a snapshot taken while a GSU program is
// running loads and continues exactly as the uninterrupted run, and a damaged SFX block is
// refused with nothing changed.
#include <iterator>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/superfx/gsu_state.h"
#include "services/snapshot_fixture.h"

namespace {

constexpr uint32_t kSfrGoBit = 0x20;
// Offsets in the SFX block: pvDreg (field 11), nRomBanks (26), vMode (27).
constexpr size_t kDregAt = 100;
constexpr size_t kRomBanksAt = 151;
constexpr size_t kModeAt = 155;

bool GsuRunning()
{
    return (Memory.IoRegisters[0x3030] & kSfrGoBit) != 0;
}

void PutBig32(std::vector<uint8_t> &data, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

uint32_t Big32(const std::vector<uint8_t> &data, size_t at)
{
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
}

class GsuSnapshotRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        KZV_REQUIRE_TESTROMS();
        // The test program finishes within its first second; then a plotting loop that never
        // stops runs from RAM bank $71 (the screen, 16-colour at base 0, stays in bank $70).
        ASSERT_TRUE(kzvtest::StartRom("CHIP/GSU/GSUTest/MULT/GSUMULT.sfc", 60));
        ASSERT_FALSE(GsuRunning());
        const uint8_t plotLoop[] = {0xA0, 0x05, 0x4E, 0x4C, 0xD2, 0x05, 0xFC, 0x01};
        std::copy(std::begin(plotLoop), std::end(plotLoop), Memory.Sram + 0x18000);
        KzvWriteSuperFXPort(0x00, 0x3038);
        KzvWriteSuperFXPort(0x18 | 1, 0x303A);
        KzvWriteSuperFXPort(0x71, 0x3034);
        KzvWriteSuperFXPort(0x00, 0x301E);
        KzvWriteSuperFXPort(0x80, 0x301F);
        kzvtest::RunFrames(2);
        ASSERT_TRUE(GsuRunning());
    }
};

TEST_F(GsuSnapshotRoundTrip, MidProgramSnapshotContinuesAsTheUninterruptedRun)
{
    const std::vector<uint8_t> saved = kzvtest::TakeSnapshot();
    const std::vector<uint8_t> sfx = kzvtest::BlockData(saved, "SFX");
    EXPECT_EQ(Big32(sfx, kDregAt), 0u) << "Dreg R0 is saved as offset 0 from the register file";
    kzvtest::RunFrames(30);
    const std::vector<uint8_t> uninterrupted = kzvtest::TakeSnapshot();

    ASSERT_EQ(kzvtest::LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(kzvtest::FirstDifference(saved, kzvtest::TakeSnapshot()), "");
    kzvtest::RunFrames(30);
    EXPECT_EQ(kzvtest::FirstDifference(uninterrupted, kzvtest::TakeSnapshot()), "");
}

TEST_F(GsuSnapshotRoundTrip, DamagedBlockIsRefusedWithNothingChanged)
{
    const std::vector<uint8_t> saved = kzvtest::TakeSnapshot();
    kzvtest::RunFrames(3);
    const std::vector<uint8_t> now = kzvtest::TakeSnapshot();
    const std::vector<uint8_t> sfx = kzvtest::BlockData(saved, "SFX");
    struct Damage {
        const char *what;
        size_t at;
        uint32_t value;
    };
    const Damage damages[] = {
        {"Dreg past the register file", kDregAt, 64},
        {"Dreg inside a register cell", kDregAt, 2},
        {"Dreg far before the record", kDregAt, 0x80000000u},
        {"colour mode 4", kModeAt, 4},
        {"colour mode -1", kModeAt, 0xFFFFFFFFu},
    };
    for (const Damage &d : damages) {
        std::vector<uint8_t> bad = sfx;
        PutBig32(bad, d.at, d.value);
        EXPECT_EQ(kzvtest::LoadSnapshot(kzvtest::ReplaceBlock(saved, "SFX", bad)), kSnapshotDamaged) << d.what;
        EXPECT_EQ(kzvtest::FirstDifference(now, kzvtest::TakeSnapshot()), "") << d.what;
    }
    // A short block reads as zeros past its end: screen heights of 0 are refused.
    std::vector<uint8_t> cut(sfx.begin(), sfx.begin() + 200);
    EXPECT_EQ(kzvtest::LoadSnapshot(kzvtest::ReplaceBlock(saved, "SFX", cut)), kSnapshotDamaged);
    EXPECT_EQ(kzvtest::FirstDifference(now, kzvtest::TakeSnapshot()), "");
}

TEST_F(GsuSnapshotRoundTrip, StoredBankCountIsNotUsed)
{
    const uint32_t banks = GsuState.nRomBanks;
    uint8_t *const tables[] = {GsuState.apvRomBank[0x00], GsuState.apvRomBank[0x45], GsuState.apvRomBank[0x3F]};
    const std::vector<uint8_t> saved = kzvtest::TakeSnapshot();
    std::vector<uint8_t> sfx = kzvtest::BlockData(saved, "SFX");
    PutBig32(sfx, kRomBanksAt, 0xFFFFFFFFu);
    ASSERT_EQ(kzvtest::LoadSnapshot(kzvtest::ReplaceBlock(saved, "SFX", sfx)), kSnapshotLoaded);
    EXPECT_EQ(GsuState.nRomBanks, banks);
    EXPECT_EQ(GsuState.apvRomBank[0x00], tables[0]);
    EXPECT_EQ(GsuState.apvRomBank[0x45], tables[1]);
    EXPECT_EQ(GsuState.apvRomBank[0x3F], tables[2]);
}

} // namespace
