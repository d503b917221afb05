/*
 * Drives the OBC1 through bus writes and checks where the bytes land in its RAM. Writes to $7FF6
 * and $7FF5 select an entry and a table, and later register writes depend on that choice, so
 * selection comes first.
 */
#include "chip_cart.h"
#include "core/chips/obc1.h"
#include "core/memory/cart_memory.h"

namespace {

using kzvtest::ChipCartFixture;

class Obc1Test : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x30, 0x25));
        ASSERT_TRUE(Settings.HasObc1);
    }
    static uint8_t RamByte(uint32_t offset) { return Memory.Obc1Ram[offset]; }
};

TEST_F(Obc1Test, ResetFillsRamAndSelectsFromIt)
{
    for (uint32_t i = 0; i < 0x2000; i += 0x333)
        EXPECT_EQ(RamByte(i), 0xFF);
    // The $FF fill decides all three: $FF & $7F gives entry $7F, and ($FF & 3) * 2 gives shift 6.
    EXPECT_EQ(Obc1.basePtr, 0x1800);
    EXPECT_EQ(Obc1.address, 0x7F);
    EXPECT_EQ(Obc1.shift, 6);
}

TEST_F(Obc1Test, EntryRegistersWriteTheSelectedEntryAndTheirOwnOffset)
{
    Write(0x007FF6, 0x05); // entry 5, shift 2
    EXPECT_EQ(Obc1.address, 5);
    EXPECT_EQ(Obc1.shift, 2);
    Write(0x007FF0, 0x12);
    // Entries are four bytes apart: $1800 + 5 * 4 = $1814.
    EXPECT_EQ(RamByte(0x1814), 0x12);
    EXPECT_EQ(RamByte(0x1FF0), 0x12);
    EXPECT_EQ(Read(0x807814), 0x12); // the same RAM through the mirror banks
    Write(0x007FF5, 0x00);           // table at $1C00
    EXPECT_EQ(Obc1.basePtr, 0x1C00);
    Write(0x007FF1, 0x34);
    EXPECT_EQ(RamByte(0x1C15), 0x34);
    EXPECT_EQ(Read(0x007FF1), 0x34);
    EXPECT_EQ(Read(0x007FF5), 0x00); // stored byte
}

TEST_F(Obc1Test, PackedAttributesReplaceOnlyTheEntrysBits)
{
    Write(0x007FF6, 0x05);
    Memory.Obc1Ram[0x1A01] = 0x00;
    Write(0x007FF4, 0x03);
    EXPECT_EQ(RamByte(0x1A01), 0x0C);
    // With shift 2 only bits 2-3 may change: $F3 keeps its other bits and gains 2 << 2, giving
    // $FB.
    Memory.Obc1Ram[0x1A01] = 0xF3;
    Write(0x007FF4, 0x02);
    EXPECT_EQ(RamByte(0x1A01), 0xFB);
    EXPECT_EQ(Read(0x007FF4), 0xFB); // the whole packed byte
}

TEST_F(Obc1Test, HostPointersSkipTheRegisters)
{
    EXPECT_EQ(KzvObc1BlockPointer(0x7FF3), 0u);
    // $7FEF is the last address below the registers, so it still gets a direct pointer.
    EXPECT_EQ(KzvObc1BlockPointer(0x7FEF), KzvMapEntryFor(Memory.Obc1Ram, 0x6000));
    EXPECT_EQ(KzvObc1AddressPointer(0x7FF6), nullptr);
    EXPECT_EQ(KzvObc1AddressPointer(0x6010), Memory.Obc1Ram + 0x10);
}

TEST_F(Obc1Test, SnapshotCheckRefusesImpossibleRegisters)
{
    const Obc1State good{5, 0x1C00, 2};
    EXPECT_TRUE(kObc1SnapshotBlock.check(&good, 12));
    // In turn: entry above $7F, base neither $1800 nor $1C00, odd shift, shift above 6.
    for (const Obc1State bad : {Obc1State{0x80, 0x1800, 0}, Obc1State{0, 0x1900, 0}, Obc1State{0, 0x1800, 3},
                                Obc1State{0, 0x1800, 8}})
        EXPECT_FALSE(kObc1SnapshotBlock.check(&bad, 12));
}

} // namespace
