/*
 * Checks the processor's derived state: the status byte split into separate flag fields and packed
 * again, the opcode length tables for the four M/X width modes, and what KzvCompleteCpuStateLoad
 * rebuilds once a saved state is in place. Both load tests call Prepare first, then overwrite the
 * global Cpu and Registers fields as a load would, run the completion and compare the results.
 */
#include <gtest/gtest.h>

#include "core/cpu/cpu_state.h"

TEST(CpuState, StatusPackAndUnpack)
{
    KzvCpuFlagCache cache{};
    // 0x34 has bit 1 clear, yet Z reads 1: the cache holds Z inverted, with 0 meaning the zero
    // flag is set.
    KzvUnpackStatus(cache, 0x34);
    EXPECT_EQ(cache.C, 0);
    EXPECT_EQ(cache.Z, 1);
    EXPECT_EQ(cache.N, 0);
    EXPECT_EQ(cache.V, 0);

    cache.C = 1;
    cache.Z = 0;
    cache.N = 0x80;
    cache.V = 1;
    // The flags give N 0x80, V 0x40, Z 0x02 (from a cached 0) and C 0x01; with the 0x24 passed in,
    // that makes 0xE7.
    EXPECT_EQ(KzvPackStatus(cache, 0x24), 0xE7);

    // Every status byte survives an unpack followed by a pack.
    for (int p = 0; p < 256; ++p) {
        KzvUnpackStatus(cache, static_cast<uint16_t>(p));
        EXPECT_EQ(KzvPackStatus(cache, static_cast<uint16_t>(p)), p);
    }
}

TEST(CpuState, LengthTables)
{
    struct Case {
        int op;
        int lengths[4]; // M1X1, M1X0, M0X1, M0X0
    };
    const Case cases[] = {
        {0xA9, {2, 2, 3, 3}}, {0xA2, {2, 3, 2, 3}}, {0xE0, {2, 3, 2, 3}}, {0x89, {2, 2, 3, 3}},
        {0x00, {2, 2, 2, 2}}, {0x22, {4, 4, 4, 4}}, {0x5C, {4, 4, 4, 4}}, {0xDC, {3, 3, 3, 3}},
        {0x54, {3, 3, 3, 3}}, {0x62, {3, 3, 3, 3}}, {0xD4, {2, 2, 2, 2}}, {0xF4, {3, 3, 3, 3}},
        {0xEA, {1, 1, 1, 1}}, {0x42, {2, 2, 2, 2}}, {0xC2, {2, 2, 2, 2}}, {0xFF, {4, 4, 4, 4}},
        {0x82, {3, 3, 3, 3}}, {0xFC, {3, 3, 3, 3}}, {0x40, {1, 1, 1, 1}}, {0x14, {2, 2, 2, 2}},
    };
    for (const Case &c : cases)
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(OpcodeLengthTables[m][c.op], c.lengths[m]) << std::hex << c.op << " mode " << m;
}

#include "cpu_fixture.h"
#include "core/services/snapshot_fields.h"

TEST(CpuState, CompletionAfterLoad)
{
    using namespace cputest;
    struct Row {
        int Version;
        uint8_t Event, EventOut;
        uint32_t Flags;
        uint8_t IrqActive;
        int Nmi, Line, External;
    };
    // For version 6 the event number is translated and the pending NMI and interrupt lines come
    // from Flags and IrqActive; the version 12 row keeps its event 4.
    const Row rows[] = {
        {6, 12, 1, 0x0080, 0x00, 1, 0, 0}, {6, 5, 3, 0x0800, 0x02, 0, 1, 0}, {6, 9, 5, 0, 0x04, 0, 0, 1},
        {12, 4, 4, 0x0080, 0x04, 0, 0, 0},
    };
    for (const Row &r : rows) {
        Prepare({"load", {kM0X1}, {0xEA}, {}, {}});
        Cpu.WhichEvent = r.Event;
        Cpu.Flags = r.Flags;
        // Set beforehand so that the final check proves the completion clears it.
        Cpu.InDMAorHDMA = 1;
        Registers.PB = 0x7E;
        Registers.PC = 0x1234;
        Registers.DB = 0x12;
        // 0x81 sets N and C, which the flag cache must show as 0x80 and 1.
        Registers.P = kM0X1 | 0x81;
        KzvCompleteCpuStateLoad(r.Version, r.IrqActive);
        SCOPED_TRACE(r.Version);
        EXPECT_EQ(Cpu.WhichEvent, r.EventOut);
        EXPECT_EQ(Cpu.Flags, r.Flags); // as loaded
        if (r.Version <= 6) {
            EXPECT_EQ(Cpu.NMIPending, r.Nmi);
            EXPECT_EQ(Cpu.IRQLine, r.Line);
            EXPECT_EQ(Cpu.IRQExternal, r.External);
        }
        EXPECT_EQ(FlagCache.ShiftedPB, 0x7E0000u);
        EXPECT_EQ(FlagCache.ShiftedDB, 0x120000u);
        EXPECT_EQ(Cpu.FetchBase, KzvFetchBasePointer(0x7E1234));
        EXPECT_EQ(FlagCache.C, 1);
        EXPECT_EQ(FlagCache.N, 0x80);
        EXPECT_EQ(FlagCache.CurrentOpcodeTable, CpuOpcodeTables[kzvop::TableM0X1].data());
        EXPECT_EQ(Cpu.InDMAorHDMA, 0);
    }
}

TEST(CpuState, LoadedStatesKeepTheSamplePointOfTheLastBusCycle)
{
    // The saved lead places the last bus cycle's start behind Cycles again (a processor stopped
    // for many lines leaves a long one); states that hold 0 (every earlier one) sample the
    // interrupt lines at Cycles, as their boundaries did; a negative lead counts as 0.
    using namespace cputest;
    for (const auto &[lead, start] :
         {std::pair{0, 500}, std::pair{6, 494}, std::pair{-3, 500}, std::pair{90000, 500 - 90000}}) {
        Prepare({"load", {kM1X1}, {0xEA}, {}, {}});
        Cpu.Cycles = 500;
        Cpu.LastCycleLead = lead;
        KzvCompleteCpuStateLoad(kSnapshotVersion, 0);
        EXPECT_EQ(Cpu.LastCycleStart, start) << lead;
        EXPECT_EQ(Cpu.LastCycleLead, lead) << "kept for the next save";
    }
}
