// The SA-1's snapshot blocks: a mid-program round trip that continues exactly as the original run,
// the Super MMC banks and windows rebuilt from the loaded registers, out-of-range values refused,
// and the version-6 layout of block SA1 converted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory/memory_map.h"
#include "core/services/snapshot.h"
#include "core/services/snapshot_container.h"
#include "sa1_cart.h"

using namespace sa1test;

namespace {

std::vector<uint8_t> TakeSnapshot()
{
    std::vector<uint8_t> bytes(KzvSerializedSize());
    EXPECT_TRUE(KzvSerializeState(bytes.data(), bytes.size()));
    return bytes;
}

int LoadSnapshot(const std::vector<uint8_t> &bytes)
{
    return KzvUnserializeState(bytes.data(), bytes.size());
}

// Offset of a block's data (after its 11-byte header) in a snapshot.
size_t BlockData(const std::vector<uint8_t> &bytes, const char *tag)
{
    for (size_t at = 14; at + 11 <= bytes.size();) {
        const size_t length = std::stoul(std::string(reinterpret_cast<const char *>(&bytes[at + 4]), 6));
        if (std::memcmp(&bytes[at], tag, 3) == 0)
            return at + 11;
        at += 11 + length;
    }
    ADD_FAILURE() << "no block " << tag;
    return 0;
}

// An SA-1 that keeps its arithmetic unit, I-RAM and timer interrupts busy while the main
// processor counts in work RAM.
void LoadBusyCart()
{
    Sa1Cart cart(0x200000);
    // SA-1: timer IRQ every linear line; the loop multiplies the running counter by itself.
    const Bytes loop = {0xEE, 0x00, 0x00,             // INC $0000
                        0xAD, 0x00, 0x00, 0x8D, 0x51, 0x22, 0x8D, 0x53, 0x22, // op1 = op2 = counter
                        0x9C, 0x54, 0x22,             // STZ $2254: multiply
                        0xAD, 0x06, 0x23, 0x8D, 0x02, 0x00, // LDA $2306; STA $0002
                        0x80, 0xE9};                  // BRA loop
    cart.Put(kSa1Code, kNative + Poke(0x2212, 40) + Poke(0x2210, 0x81) + Poke(0x220A, 0x40) + Bytes{0x58} + loop);
    cart.Put(kSa1Irq, Bytes{0xEE, 0x01, 0x00} + Poke(0x220B, 0x40) + Bytes{0x40});
    cart.Put(kMainCode, MainStartsSa1() + Bytes{0xEE, 0x00, 0x01, 0x80, 0xFB}); // INC $0100 forever
    ASSERT_TRUE(cart.Load());
}

} // namespace

TEST(Sa1Snapshot, MidProgramRoundTripContinuesAsTheOriginalRun)
{
    LoadBusyCart();
    RunFrames(3);
    for (int i = 0; i < 777; ++i)
        KzvRunCpuPass(); // mid-frame, mid-line
    const auto saved = TakeSnapshot();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&saved[BlockData(saved, "SAR") - 11]), 10), "SAR:000016");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&saved[BlockData(saved, "SA1") - 11]), 10), "SA1:000065");
    RunFrames(4);
    const auto original = TakeSnapshot();
    const uint8_t sa1Counter = Iram(0);

    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(TakeSnapshot(), saved); // nothing lost, and packing P twice changes nothing
    RunFrames(4);
    EXPECT_EQ(Iram(0), sa1Counter);
    EXPECT_EQ(TakeSnapshot(), original);
}

// Run-state bits the SA-1 had before a load (STP's, and any a loaded snapshot carried) do not
// outlive the load: a save right after it gives the loaded bytes back.
TEST(Sa1Snapshot, SaveRightAfterALoadGivesTheLoadedSnapshotBack)
{
    LoadBusyCart();
    RunFrames(1);
    const auto saved = TakeSnapshot();
    for (uint32_t before : {0x0002u, 0x1001u, 0x1003u}) {
        Sa1State.Flags |= before;
        ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
        EXPECT_EQ(TakeSnapshot(), saved) << std::hex << before;
    }
}

TEST(Sa1Snapshot, LoadRebuildsBanksAndWindowsFromTheRegisters)
{
    LoadBusyCart();
    RunFrames(1);
    KzvSa1WriteRegister(0x81, 0x2222); // $80-$9F and $E0-$EF on unit 1
    KzvSa1WriteRegister(0x83, 0x2225); // SA-1 bitmap window
    KzvSa1WriteRegister(0x03, 0x2224); // main window
    const uint64_t lorom = Memory.ReadMap[0x808], hirom = Memory.ReadMap[0xE00];
    const auto saved = TakeSnapshot();
    KzvSa1WriteRegister(0x02, 0x2222);
    KzvSa1WriteRegister(0x00, 0x2225);
    KzvSa1WriteRegister(0x00, 0x2224);
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(Memory.ReadMap[0x808], lorom);
    EXPECT_EQ(Sa1ReadMap[0x808], lorom);
    EXPECT_EQ(Memory.ReadMap[0xE00], hirom);
    EXPECT_EQ(Sa1ReadMap[0x006], uint64_t{BlockBwRamBitmap4});
    EXPECT_EQ(Sa1State.BwRamWindow, Memory.Sram + 3 * 0x800);
    EXPECT_EQ(Memory.BwRamWindow, Memory.Sram + 3 * 0x2000);
}

TEST(Sa1Snapshot, OutOfRangeValuesRefuseTheWholeSnapshot)
{
    LoadBusyCart();
    RunFrames(1);
    const auto saved = TakeSnapshot();
    RunFrames(1);
    const auto before = TakeSnapshot();
    struct Corruption {
        const char *Block;
        size_t Offset;
        uint8_t Value;
    };
    // SA1: arithmetic_op (bytes 19-22), variable_bit_pos (byte 32), VirtualBitmapFormat (31),
    // in_char_dma (14), MemSpeed (52-55); SAR: P's high byte (2).
    for (const Corruption &c : {Corruption{"SA1", 22, 9}, Corruption{"SA1", 32, 16}, Corruption{"SA1", 31, 3},
                                Corruption{"SA1", 14, 8}, Corruption{"SA1", 55, 7}, Corruption{"SAR", 2, 0x02}}) {
        auto bad = saved;
        bad[BlockData(bad, c.Block) + c.Offset] = c.Value;
        EXPECT_EQ(LoadSnapshot(bad), kSnapshotDamaged) << c.Block << "+" << c.Offset;
        EXPECT_EQ(TakeSnapshot(), before) << c.Block << "+" << c.Offset;
    }
}

TEST(Sa1Snapshot, Version6RunStateConverts)
{
    LoadBusyCart();
    Memory.IoRegisters[0x2212] = 0x34;
    Memory.IoRegisters[0x2213] = 0x01;
    Memory.IoRegisters[0x2214] = 0x05;
    Memory.IoRegisters[0x2215] = 0x00;
    Sa1State.Cycles = 999;
    Sa1State.HCounter = 77;
    Sa1State.MemSpeed = 12;
    // The 49-byte version-6 block, each field big-endian, discarded ones filled with $EE.
    const Bytes v6 = {0xEE,                                     // CPUExecuting
                      0x00, 0x12, 0x00, 0x00,                   // ShiftedPB
                      0x00, 0x34, 0x00, 0x00,                   // ShiftedDB
                      0x00, 0x00, 0x10, 0x01,                   // Flags
                      0xEE, 0xEE,                               // IRQActive, Waiting
                      0x01,                                     // WaitingForInterrupt
                      0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, // Wait*, PBPC
                      0xEE,                                     // Executing
                      0x01,                                     // overflow
                      0x00,                                     // in_char_dma
                      0xFF, 0xFE,                               // op1 = -2
                      0x00, 0x03,                               // op2
                      0x00, 0x00, 0x00, 0x02,                   // arithmetic_op
                      0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, // sum
                      0x02,                                     // VirtualBitmapFormat
                      0x07};                                    // variable_bit_pos
    ASSERT_EQ(v6.size(), 49u);
    const SnapshotChipBlock &b = KzvSa1SnapshotBlock;
    ASSERT_EQ(DescribedBlockLength(b.fields, b.field_count, 6), 49);
    KzvSa1State staged = Sa1State;
    UnpackDescribedBlock(&staged, b.fields, b.field_count, v6.data(), 6);
    ASSERT_TRUE(b.check(&staged, 6));
    UnpackDescribedBlock(b.record, b.fields, b.field_count, v6.data(), 6);
    b.post_load(6);
    EXPECT_EQ(Sa1State.Decode.ShiftedPB, 0x120000u);
    EXPECT_EQ(Sa1State.Flags & 0x1001, 0x1001u);
    EXPECT_EQ(Sa1State.WaitingForInterrupt, 1);
    EXPECT_EQ(Sa1State.overflow, 1);
    EXPECT_EQ(Sa1State.op1, -2);
    EXPECT_EQ(Sa1State.op2, 3);
    EXPECT_EQ(Sa1State.arithmetic_op, 2);
    EXPECT_EQ(Sa1State.sum, 0x0123456789ull);
    EXPECT_EQ(Sa1State.variable_bit_pos, 7);
    // Fields the version lacks: counters cleared, positions from the loaded registers.
    EXPECT_EQ(Sa1State.Cycles, 0);
    EXPECT_EQ(Sa1State.HCounter, 0);
    EXPECT_EQ(Sa1State.HTimerIRQPos, 0x0134);
    EXPECT_EQ(Sa1State.VTimerIRQPos, 0x0005);
    EXPECT_EQ(Sa1State.MemSpeed, 6);
    EXPECT_EQ(Sa1State.MemSpeedx2, 12);
}

// A normal DMA between the RAMs in flight is saved with its end; a state saved before the end was
// kept (block SA1 five bytes shorter) loads with no DMA in flight.
TEST(Sa1Snapshot, DmaInFlightKeepsItsEnd)
{
    LoadBusyCart();
    RunFrames(1);
    KzvSa1WriteRegister(0x86, 0x2230); // I-RAM to BW-RAM, 1 KiB
    KzvSa1WriteRegister(0x00, 0x2238);
    KzvSa1WriteRegister(0x04, 0x2239);
    KzvSa1WriteRegister(0x00, 0x2237);
    ASSERT_EQ(Sa1State.DmaInFlight, 1);
    const int32_t left = Sa1State.DmaEnd - Sa1State.Cycles;
    const auto saved = TakeSnapshot();
    KzvSa1FinishDma();
    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(Sa1State.DmaInFlight, 1);
    EXPECT_EQ(Sa1State.DmaEnd - Sa1State.Cycles, left);

    auto shorter = saved;
    const size_t data = BlockData(shorter, "SA1");
    const std::string length = "000060";
    std::copy(length.begin(), length.end(), shorter.begin() + static_cast<std::ptrdiff_t>(data - 11 + 4));
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(data + 60), shorter.begin() + static_cast<std::ptrdiff_t>(data + 65));
    ASSERT_EQ(LoadSnapshot(shorter), kSnapshotLoaded);
    EXPECT_EQ(Sa1State.DmaInFlight, 0);
}
