#include "services/cheat_fixture.h"

#include <string>

#include "core/cpu/math_unit.h"
#include "core/ppu/ppu_state.h"

namespace kzvtest {
namespace {

using CheatApplication = CheatConsole;

TEST_F(CheatApplication, NothingIsWrittenUntilCheatsAreSwitchedOn)
{
    Wram(kWramAddress) = 0x11;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05"), 0);
    KzvEnableCheatGroup(0);
    KzvApplyCheats();
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x11);
    EXPECT_TRUE(CheatList.Groups[0].Codes[0].Active);

    KzvCheatsEnable();
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    EXPECT_EQ(CheatList.Groups[0].Codes[0].SavedByte, 0x11);
}

TEST_F(CheatApplication, UnconditionalCodesHoldTheirByteAndGiveTheGamesLatestValueBack)
{
    KzvCheatsEnable();
    Wram(kWramAddress) = 0x11;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05"), 0);
    KzvEnableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    Wram(kWramAddress) = 0x22; // the game writes during a frame
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    Wram(kWramAddress) = 0x33;
    KzvDisableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x33);
    EXPECT_FALSE(CheatList.Groups[0].Enabled);
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x33);

    KzvEnableCheatGroup(0);
    KzvDisableCheatGroup(0); // no change by the game: the byte found at take-over comes back
    EXPECT_EQ(Wram(kWramAddress), 0x33);
}

TEST_F(CheatApplication, ConditionalCodeFollowsItsConditionValue)
{
    KzvCheatsEnable();
    Wram(kWramAddress) = 0x03;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05?0A"), 0);
    KzvEnableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x03);
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x03);

    Wram(kWramAddress) = 0x05;
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x0A);
    Wram(kWramAddress) = 0x05; // stored straight over the cheat's byte: stays
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    Wram(kWramAddress) = 0x07; // a third value seen at a frame end...
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x07);
    Wram(kWramAddress) = 0x05; // ...so the next condition value is replaced again
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x0A);

    KzvDisableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x05);
}

TEST_F(CheatApplication, ConditionalCodeWhoseByteIsItsConditionWritesAtEveryRefreshThatFindsIt)
{
    // On save RAM every write shows as the SRAM-changed flag. An unconditional code that finds its
    // byte writes nothing; a conditional code whose byte and condition are one value writes it
    // whenever a refresh finds it, and a third value clears its condition.
    Memory.Sram[0] = 0x03;
    Memory.Sram[1] = 0x05;
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("same", "700000=05?05"), 0);
    ASSERT_EQ(KzvAddCheatGroup("plain", "700001=05"), 1);
    const CheatCode &code = CheatList.Groups[0].Codes[0];
    KzvEnableCheatGroup(0);
    EXPECT_FALSE(code.ConditionMet);
    EXPECT_EQ(Cpu.SramChanged, 0) << "$03 is not the condition: no take-over";
    KzvEnableCheatGroup(1);
    Cpu.SramChanged = 0;
    KzvApplyCheats();
    EXPECT_EQ(Cpu.SramChanged, 0) << "neither code writes";
    EXPECT_EQ(code.SavedByte, 0x03);

    Memory.Sram[0] = 0x05; // the game stores the value
    for (int refresh = 0; refresh < 2; ++refresh) {
        Cpu.SramChanged = 0;
        KzvApplyCheats();
        EXPECT_EQ(Cpu.SramChanged, 1) << "refresh " << refresh;
        EXPECT_TRUE(code.ConditionMet);
        EXPECT_EQ(code.SavedByte, 0x05);
        EXPECT_EQ(Memory.Sram[0], 0x05);
    }
    Memory.Sram[0] = 0x07;
    Cpu.SramChanged = 0;
    KzvApplyCheats();
    EXPECT_FALSE(code.ConditionMet);
    EXPECT_EQ(code.SavedByte, 0x07);
    EXPECT_EQ(Memory.Sram[0], 0x07);
    EXPECT_EQ(Cpu.SramChanged, 0);

    Memory.Sram[0] = 0x05;
    KzvApplyCheats();
    ASSERT_TRUE(code.ConditionMet);
    KzvDisableCheatGroup(0); // refreshed, then the $05 it found is given back
    EXPECT_EQ(Memory.Sram[0], 0x05);
    EXPECT_FALSE(code.ConditionMet);
    EXPECT_FALSE(code.Active);
}

TEST_F(CheatApplication, ConditionalCodeTakesOverOnlyWhenItsConditionHolds)
{
    Wram(kWramAddress) = 0x05;
    Wram(kWramAddress + 1) = 0x06;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05?0A+7E0011=05?0B"), 0);
    KzvEnableCheatGroup(0);
    KzvCheatsEnable();
    EXPECT_EQ(Wram(kWramAddress), 0x0A);
    EXPECT_EQ(Wram(kWramAddress + 1), 0x06);
    KzvDisableCheatGroup(0); // only the code whose condition was met gives a byte back
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    EXPECT_EQ(Wram(kWramAddress + 1), 0x06);
}

TEST_F(CheatApplication, LaterCodeOnTheSameAddressWins)
{
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("a", "7E0010=01"), 0);
    ASSERT_EQ(KzvAddCheatGroup("b", "7E0010=02"), 1);
    KzvEnableCheatGroup(0);
    KzvEnableCheatGroup(1);
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x02);
}

TEST_F(CheatApplication, CodesSharingAnAddressGiveTheGamesByteBackInEveryOrder)
{
    // Codes $01, $02, $03 on one byte that holds $11: while any is on the byte shows the last one
    // still on in list order, frame ends between the steps included, and once all are off the
    // game's byte is back, whichever order they went off in.
    struct Case {
        int codes;
        int order[3];
    };
    const Case cases[] = {
        {2, {0, 1}}, {2, {1, 0}},
        {3, {0, 1, 2}}, {3, {0, 2, 1}}, {3, {1, 0, 2}}, {3, {1, 2, 0}}, {3, {2, 0, 1}}, {3, {2, 1, 0}},
    };
    for (const Case &c : cases) {
        for (const bool frameEnds : {false, true}) {
            std::string order;
            for (int k = 0; k < c.codes; ++k)
                order += std::to_string(c.order[k]);
            SCOPED_TRACE("off in order " + order + (frameEnds ? ", frame ends between" : ""));
            CheatList = {};
            KzvCheatsEnable();
            Wram(kWramAddress) = 0x11;
            for (int k = 0; k < c.codes; ++k) {
                const std::string code = "7E0010=0" + std::to_string(k + 1);
                ASSERT_EQ(KzvAddCheatGroup(code, code), k);
                KzvEnableCheatGroup(static_cast<uint32_t>(k));
                EXPECT_EQ(Wram(kWramAddress), k + 1);
                if (frameEnds)
                    KzvApplyCheats();
            }
            bool on[3] = {true, true, true};
            for (int k = 0; k < c.codes; ++k) {
                if (frameEnds)
                    KzvApplyCheats();
                KzvDisableCheatGroup(static_cast<uint32_t>(c.order[k]));
                on[c.order[k]] = false;
                int expected = 0x11;
                for (int g = 0; g < c.codes; ++g)
                    if (on[g])
                        expected = g + 1;
                EXPECT_EQ(Wram(kWramAddress), expected) << "after code " << c.order[k] + 1 << " went off";
                if (frameEnds) {
                    KzvApplyCheats();
                    EXPECT_EQ(Wram(kWramAddress), expected) << "a frame end later";
                }
            }
        }
    }
}

TEST_F(CheatApplication, CodesSharingAnAddressGiveBackTheGamesLatestByte)
{
    // The game stores $44 during a frame under two codes: that is the byte to give back, also
    // when the first code goes off first; deleting the groups gives it back as well.
    for (const bool deleteAll : {false, true}) {
        SCOPED_TRACE(deleteAll ? "deleted" : "disabled first to last");
        CheatList = {};
        KzvCheatsEnable();
        Wram(kWramAddress) = 0x11;
        ASSERT_EQ(KzvAddCheatGroup("a", "7E0010=01"), 0);
        ASSERT_EQ(KzvAddCheatGroup("b", "7E0010=02"), 1);
        KzvEnableCheatGroup(0);
        KzvEnableCheatGroup(1);
        KzvApplyCheats();
        Wram(kWramAddress) = 0x44;
        KzvApplyCheats();
        EXPECT_EQ(Wram(kWramAddress), 0x02);
        if (deleteAll) {
            KzvDeleteCheatGroups();
        } else {
            KzvDisableCheatGroup(0);
            EXPECT_EQ(Wram(kWramAddress), 0x02);
            KzvDisableCheatGroup(1);
        }
        EXPECT_EQ(Wram(kWramAddress), 0x44);
    }
}

TEST_F(CheatApplication, OneGroupWithTwoCodesOnOneByteGivesItBack)
{
    Wram(kWramAddress) = 0x11;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=01+7E0010=02"), 0);
    KzvEnableCheatGroup(0);
    KzvCheatsEnable();
    EXPECT_EQ(Wram(kWramAddress), 0x02);
    KzvApplyCheats();
    KzvApplyCheats();
    KzvDisableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x11);
}

TEST_F(CheatApplication, RomCodeChangesWhatTheGameReadsAndIsUndone)
{
    Memory.Rom[0] = 0x9C;
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("g", "008000=EA"), 0);
    KzvEnableCheatGroup(0);
    EXPECT_EQ(KzvCpuReadByte(kRomAddress), 0xEA);
    KzvDisableCheatGroup(0);
    EXPECT_EQ(Memory.Rom[0], 0x9C);
}

TEST_F(CheatApplication, SaveRamCodeMarksTheSaveRamChangedAndWritesNothingWithoutSaveRam)
{
    Memory.Sram[0] = 0x00;
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("g", "700000=63"), 0);
    KzvEnableCheatGroup(0);
    EXPECT_EQ(Memory.Sram[0], 0x63);
    EXPECT_EQ(Cpu.SramChanged, 1);

    KzvDisableCheatGroup(0);
    EXPECT_EQ(Memory.Sram[0], 0x00);
    Cpu.SramChanged = 0;
    Memory.SramMask = 0;
    Memory.Sram[0] = 0x00;
    KzvEnableCheatGroup(0);
    KzvApplyCheats();
    EXPECT_EQ(Memory.Sram[0], 0x00);
    EXPECT_EQ(Cpu.SramChanged, 0);
}

TEST_F(CheatApplication, DeletingGivesEveryByteBackOnlyWhileCheatsAreOn)
{
    Wram(kWramAddress) = 0x11;
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05"), 0);
    KzvEnableCheatGroup(0);
    KzvDeleteCheatGroups();
    EXPECT_TRUE(CheatList.Groups.empty());
    EXPECT_EQ(Wram(kWramAddress), 0x11);

    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05+7E0011=06"), 0);
    KzvEnableCheatGroup(0);
    EXPECT_EQ(Wram(kWramAddress), 0x05);
    KzvDeleteCheatGroups();
    EXPECT_TRUE(CheatList.Groups.empty());
    EXPECT_TRUE(CheatList.CheatsOn);
    EXPECT_EQ(Wram(kWramAddress), 0x11);
}

TEST_F(CheatApplication, IndicesOutsideTheListAreIgnored)
{
    KzvCheatsEnable();
    KzvEnableCheatGroup(0);
    KzvDisableCheatGroup(7);
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05"), 0);
    KzvEnableCheatGroup(1);
    EXPECT_FALSE(CheatList.Groups[0].Enabled);
}

TEST_F(CheatApplication, CheatsSurviveAResetHook)
{
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("g", "7E0010=05"), 0);
    KzvEnableCheatGroup(0);
    KzvInitCheatData();
    Wram(kWramAddress) = 0x00; // memory cleared by the reset
    KzvApplyCheats();
    EXPECT_EQ(Wram(kWramAddress), 0x05);
}

// Untimed access through every kind of block: no cycles, open bus untouched.
using UntimedAccess = CheatConsole;

TEST_F(UntimedAccess, ReachesEveryBlockWithoutTimeOrOpenBusChange)
{
    CpuOpenBus = 0x5A;
    Cpu.Cycles = 100;
    uint8_t bwram[0x2000] = {};
    Memory.BwRamWindow = bwram;
    uint8_t slotB[0x800] = {};
    MultiCart.SlotBSram = slotB;
    MultiCart.SlotBSramMask = 0x7FF;
    auto map = [](uint32_t address, uint8_t code) { Memory.ReadMap[KzvMapIndex(address)] = code; };

    // Save-RAM kinds: where a poke lands and whether it marks the save RAM changed.
    struct SramCase {
        uint8_t code;
        uint32_t address;
        uint8_t *byte;
        bool changes;
    } cases[] = {
        {BlockLoRomSram, 0x710123, &Memory.Sram[0x0123 & 0x1FFF], true}, // (bank << 15 | offset) & mask
        {BlockHiRomSram, 0x216123, &Memory.Sram[(1 << 13) + 0x123], true},
        {BlockSramFlat, 0x406123, &Memory.Sram[0x6123], false},
        {BlockBwRamWindow, 0x406456, &bwram[0x456], true},
        {BlockSlotBSram, 0x600045, &slotB[0x45], true},
    };
    for (const SramCase &c : cases) {
        Memory.SramMask = 0x3FFF;
        map(c.address, c.code);
        Cpu.SramChanged = 0;
        *c.byte = 0x00;
        KzvPokeByte(0x77, c.address);
        EXPECT_EQ(*c.byte, 0x77) << int(c.code);
        EXPECT_EQ(KzvPeekByte(c.address), 0x77) << int(c.code);
        EXPECT_EQ(Cpu.SramChanged, c.changes ? 1 : 0) << int(c.code);
    }

    map(0x306000, BlockHiRomSramReadOnly);
    Memory.Sram[(0x10 << 13) & 0x3FFF] = 0x42;
    KzvPokeByte(0x99, 0x306000);
    EXPECT_EQ(KzvPeekByte(0x306000), 0x42);

    for (uint8_t code : {BlockBwRamBitmap2, BlockBwRamBitmap4, BlockNone, BlockSpc7110Port}) {
        map(0x500000, code);
        KzvPokeByte(0x12, 0x500000);
        if (code != BlockSpc7110Port) {
            EXPECT_EQ(KzvPeekByte(0x500000), 0x5A) << int(code);
        }
    }

    // CPU registers: the multiplier starts as on the bus. No CPU cycle passes, so the unit shows
    // its start (RDMPY cleared, the operands copied to RDDIV); its steps come with the cycles.
    KzvPokeByte(0x12, 0x004202);
    KzvPokeByte(0x10, 0x004203);
    EXPECT_EQ(KzvPeekByte(0x004216), 0x00);
    EXPECT_EQ(KzvPeekByte(0x004217), 0x00);
    EXPECT_EQ(KzvPeekByte(0x004214), 0x12);
    EXPECT_EQ(KzvPeekByte(0x004215), 0x10);
    KzvMathUnitFinish(); // the unit's 8 cycles
    EXPECT_EQ(KzvPeekByte(0x004216), 0x20);
    EXPECT_EQ(KzvPeekByte(0x004217), 0x01);

    EXPECT_EQ(Cpu.Cycles, 100);
    EXPECT_EQ(CpuOpenBus, 0x5A);
    Memory.BwRamWindow = nullptr;
    MultiCart.SlotBSram = nullptr;
    MultiCart.SlotBSramMask = 0;
}

TEST_F(UntimedAccess, PpuRegistersAreCutOffDuringATransfer)
{
    CpuOpenBus = 0x5A;
    KzvPokeByte(0x0F, 0x002100);
    EXPECT_EQ(Ppu.Brightness, 15);
    Cpu.InDMAorHDMA = 1;
    KzvPokeByte(0x03, 0x002100);
    EXPECT_EQ(Ppu.Brightness, 15);
    EXPECT_EQ(KzvPeekByte(0x00213F), 0x5A);
    Cpu.InDMAorHDMA = 0;
    KzvPokeByte(0x03, 0x002100);
    EXPECT_EQ(Ppu.Brightness, 3);
}

TEST_F(UntimedAccess, CheatOnARegisterDuringATransferWritesNothing)
{
    KzvCheatsEnable();
    ASSERT_EQ(KzvAddCheatGroup("g", "002100=08"), 0);
    Cpu.InDMAorHDMA = 1;
    KzvEnableCheatGroup(0);
    EXPECT_NE(Ppu.Brightness, 8);
    Cpu.InDMAorHDMA = 0;
    KzvApplyCheats();
    EXPECT_EQ(Ppu.Brightness, 8);
}

} // namespace
} // namespace kzvtest
