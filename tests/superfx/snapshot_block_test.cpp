// The SuperFX snapshot block: its place and layout in the chip block table, the check that
// refuses a staged record whose pointers, bank registers, mode or heights are out of range, and
// the load step that rebuilds every host pointer from the cartridge.
#include <cstring>
#include <string>

#include "core/services/snapshot_chips.h"
#include "superfx/gsu_fixture.h"

namespace {

using kzvtest::GsuTest;

TEST(GsuSnapshotBlock, FirstChipBlockWithItsLayout)
{
    // Guards the access to entry 0 below; the test can't go on without a first block.
    ASSERT_GE(kSnapshotChipBlockCount, 1);
    const SnapshotChipBlock &b = *kSnapshotChipBlocks[0];
    EXPECT_EQ(&b, &kGsuSnapshotBlock);
    EXPECT_STREQ(b.tag, "SFX");
    EXPECT_EQ(b.record, &GsuState);
    EXPECT_EQ(b.record_size, sizeof(KzvGsuState));
    // Stops the test on a different count, since the checks below index fields up to 78 directly.
    ASSERT_EQ(b.field_count, 79);
    int pointers = 0;
    for (int i = 0; i < b.field_count; ++i) {
        pointers += b.fields[i].kind == FieldPointer;
        EXPECT_EQ(b.fields[i].debuted_in, 6) << b.fields[i].name;
        EXPECT_EQ(b.fields[i].dropped_in, kFieldNotDropped) << b.fields[i].name;
    }
    EXPECT_EQ(pointers, 43);
    EXPECT_STREQ(b.fields[0].name, "avReg");
    EXPECT_EQ(b.fields[0].size, 16);
    EXPECT_STREQ(b.fields[10].name, "pvDreg");
    // A pointer field is described together with the member holding its base, which lets it be
    // stored as a distance instead of a host address. pvDreg is measured from the register file,
    // pvCache from pvRegisters.
    EXPECT_EQ(b.fields[10].base_offset, static_cast<int32_t>(offsetof(KzvGsuState, pvRegBase)));
    EXPECT_STREQ(b.fields[29].name, "apvScreen[0]");
    EXPECT_STREQ(b.fields[60].name, "apvScreen[31]");
    // The 32 screen pointers are separate consecutive fields, 29 to 60, so the last one lies 31
    // pointers after the start of the array.
    EXPECT_EQ(b.fields[60].offset, static_cast<int32_t>(offsetof(KzvGsuState, apvScreen) + 31 * sizeof(void *)));
    EXPECT_STREQ(b.fields[61].name, "x");
    EXPECT_STREQ(b.fields[72].name, "apvRamBank[3]");
    EXPECT_STREQ(b.fields[74].name, "pvCache");
    EXPECT_EQ(b.fields[74].base_offset, static_cast<int32_t>(offsetof(KzvGsuState, pvRegisters)));
    EXPECT_STREQ(b.fields[78].name, "vSCBRDirty");
    // Presence follows the setting at the time of the call, so the same block is asked twice.
    Settings.HasSuperFX = 1;
    EXPECT_TRUE(b.present());
    Settings.HasSuperFX = 0;
    EXPECT_FALSE(b.present());
}

// A run stopped by its budget right after TO R5, in 16-colour mode with the OBJ option and RAM
// bank 1.
class GsuSnapshotState : public GsuTest {
protected:
    void SetUp() override
    {
        GsuTest::SetUp();
        // 0xD1 is INC R1. With the whole bank filled there is no STOP to meet, and the run can end
        // only on its budget.
        std::fill(Bank(0), Bank(0) + 0x10000, 0xD1);
        // IBT R0,#0x11 and CMODE set the OBJ and opaque options; ALT2 with 0xDF is RAMB, which
        // takes RAM bank 1 from the same R0.
        Load({0xA0, 0x11, 0x3D, 0x4E, 0x3E, 0xDF});
        // IBT takes two bytes, which evens out the NOP counted first: from offset 2 on, the byte
        // at n is instruction n + 1. TO R5 must be the last one run, because a following INC R1
        // would set the destination back to R0.
        Bank(0)[369] = 0x15; // the 370th instruction (the first is the NOP in the pipe)
        Window(0x38) = 0x20;
        Start(0, kzvtest::kScmrRon | 1);
        // GO still set shows that the budget ended the run; the next check shows that it ended
        // exactly after TO R5.
        ASSERT_NE(Sfr() & kzvtest::kSfrGo, 0);
        ASSERT_EQ(GsuState.pvDreg, &GsuState.avReg[5]);
    }
};

struct Damage {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(KzvGsuState &);
};

class GsuSnapshotCheck : public GsuSnapshotState, public ::testing::WithParamInterface<Damage> {};

TEST_P(GsuSnapshotCheck, RefusesAnOutOfRangeRecord)
{
    // The copy is shallow: its register pointers still point into the live GsuState, and only the
    // copy is damaged.
    KzvGsuState staged = GsuState;
    // The undamaged record must pass first, so that the refusal below can come only from the one
    // change applied.
    EXPECT_TRUE(kGsuSnapshotBlock.check(&staged, kSnapshotVersion));
    GetParam().apply(staged);
    EXPECT_FALSE(kGsuSnapshotBlock.check(&staged, kSnapshotVersion));
}

// Most values sit just past a limit: register 16 of 16, mode 4 after 0-3, RAM bank 4 after 0-3.
// Six bytes into the register file is inside it but halfway through the second 4-byte cell, so a
// range test alone would let it pass.
const Damage kDamages[] = {
    {"DregPastTheRegisters", [](KzvGsuState &g) { g.pvDreg = g.pvRegBase + 16; }},
    {"DregBeforeTheRegisters", [](KzvGsuState &g) { g.pvDreg = g.pvRegBase - 1; }},
    {"SregInsideACell",
     [](KzvGsuState &g) { g.pvSreg = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(g.pvRegBase) + 6); }},
    {"SregFarAway", [](KzvGsuState &g) { g.pvSreg = g.pvRegBase + 0x100000; }},
    {"ModeFour", [](KzvGsuState &g) { g.vMode = 4; }},
    {"PreviousModeSeven", [](KzvGsuState &g) { g.vPrevMode = 7; }},
    {"ProgramBankAbove7F", [](KzvGsuState &g) { g.vPrgBankReg = 0x80; }},
    {"RomBankAbove7F", [](KzvGsuState &g) { g.vRomBankReg = 0x1234; }},
    {"RamBankFour", [](KzvGsuState &g) { g.vRamBankReg = 4; }},
    {"CacheBaseAbove16Bits", [](KzvGsuState &g) { g.vCacheBaseReg = 0x10000; }},
    {"ScreenHeight100", [](KzvGsuState &g) { g.vScreenHeight = 100; }},
    {"RealHeightZero", [](KzvGsuState &g) { g.vScreenRealHeight = 0; }},
};

INSTANTIATE_TEST_SUITE_P(All, GsuSnapshotCheck, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GsuSnapshotState, LoadRebuildsEveryHostPointerFromTheCartridge)
{
    // Taken by value before anything is overwritten; the rebuilt tables are compared with it at
    // the end.
    const KzvGsuState reference = GsuState;
    KzvGsuState &g = GsuState;
    // What a file could carry: bank counts, bank windows and screen pointers anywhere.
    g.nRomBanks = 0x7FFFFFFF;
    g.nRamBanks = 1000;
    // These made-up addresses must be replaced without ever being read through.
    g.pvRamBank = g.pvRomBank = g.pvPrgBank = g.pvScreenBase = reinterpret_cast<uint8_t *>(0x1000);
    for (auto &p : g.apvRamBank)
        p = reinterpret_cast<uint8_t *>(0x2000);
    for (auto &p : g.apvRomBank)
        p = reinterpret_cast<uint8_t *>(0x3000);
    for (auto &p : g.apvScreen)
        p = reinterpret_cast<uint8_t *>(0x4000);
    for (auto &v : g.x)
        v = 0x7FFFFFFF;
    g.pvCache = nullptr;
    g.pfPlot = g.pfRpix = nullptr;
    // The opcode table lies outside the record. 0x04C is PLOT and 0x14C the same opcode on the
    // ALT1 page, RPIX; clearing both shows that the load step installs the handlers for the
    // restored mode.
    GsuOpcodeTable[0x04C] = GsuOpcodeTable[0x14C] = nullptr;
    kGsuSnapshotBlock.post_load(kSnapshotVersion);

    EXPECT_EQ(g.nRomBanks, 32u);
    EXPECT_EQ(g.nRamBanks, 2u);
    // The two register pointers were left intact above, and the load step must not reset a pending
    // TO R5 to R0.
    EXPECT_EQ(g.pvDreg, &g.avReg[5]);
    EXPECT_EQ(g.pvSreg, &g.avReg[0]);
    EXPECT_EQ(g.pvRamBank, Memory.Sram + 0x10000) << "RAMBR 1";
    EXPECT_EQ(g.pvPrgBank, Bank(0));
    EXPECT_EQ(g.pvCache, Memory.IoRegisters + 0x3100);
    EXPECT_EQ(g.pvScreenBase, Memory.Sram + 0x20 * 1024);
    EXPECT_EQ(0, std::memcmp(g.apvRomBank, reference.apvRomBank, sizeof g.apvRomBank));
    EXPECT_EQ(0, std::memcmp(g.apvRamBank, reference.apvRamBank, sizeof g.apvRamBank));
    EXPECT_EQ(0, std::memcmp(g.apvScreen, reference.apvScreen, sizeof g.apvScreen));
    EXPECT_EQ(0, std::memcmp(g.x, reference.x, sizeof g.x));
    // SCMR has no height bits here and alone would give 128, so the height must be derived from
    // the plot option as well.
    EXPECT_EQ(g.vScreenHeight, 256u) << "the OBJ option stays in force";
    EXPECT_EQ(g.pfPlot, &GsuPlot4bpp);
    EXPECT_EQ(g.pfRpix, &GsuRpix4bpp);
    EXPECT_EQ(GsuOpcodeTable[0x04C], &GsuPlot4bpp);
    EXPECT_EQ(GsuOpcodeTable[0x14C], &GsuRpix4bpp);
}

} // namespace
