/*
 * Checks how 24-bit CPU addresses turn into ROM, work RAM, save RAM, register and DSP blocks. The
 * mapping tests clear the maps of the shared Memory, call one or more mapping functions and then
 * look at single blocks through ReadByte, WriteByte or the raw entries. No cartridge is loaded:
 * size codes and the DSP layout are set straight into the globals. The write map is built last,
 * since it has to reflect the mapping calls before it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/chips/dsp.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "memory_fixture.h"

namespace {

using kzvtest::MemoryFixture;

class MemoryMapTest : public MemoryFixture {};

TEST(MirrorOffset, FoldsLikeCartridgeChips)
{
    // An offset past the size folds onto the parts the size is made of. 0x180000 is 1 MiB plus 512
    // KiB, so for 0x1C0000 the 1 MiB is taken off, 0x0C0000 wraps within 512 KiB to 0x040000, and
    // the result is 0x140000. A size of 0 gives 0.
    struct Case {
        uint32_t size, offset, expected;
    } cases[] = {
        {0x180000, 0x1C0000, 0x140000}, {0x180000, 0x180000, 0x100000}, {0x100000, 0x200000, 0},
        {0, 0x123456, 0},               {0x300000, 0x300000, 0x200000}, {0x300000, 0x3F8000, 0x2F8000},
        {0x100000, 0x0F8000, 0x0F8000}, {0x8000, 0x3F8000, 0},          {0x280000, 0x3C0000, 0x240000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KzvMirrorOffset(c.size, c.offset), c.expected) << std::hex << c.size << " " << c.offset;
}

TEST_F(MemoryMapTest, SystemAreaAndWram)
{
    KzvClearMaps(Memory);
    KzvMapSystemArea(Memory);
    KzvMapWram(Memory);
    KzvBuildWriteMap(Memory);
    // The two bytes lie 64 KiB apart and differ, so bank $7F cannot pass by showing bank $7E, and
    // the low mirrors must show the first one.
    Memory.Wram[0x1234] = 0x5A;
    Memory.Wram[0x11234] = 0xA5;
    EXPECT_EQ(*ReadByte(0x7E1234), 0x5A);
    EXPECT_EQ(*ReadByte(0x001234), 0x5A);
    EXPECT_EQ(*ReadByte(0xBF1234), 0x5A);
    EXPECT_EQ(*ReadByte(0x7F1234), 0xA5);
    EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x002100)], BlockPpuIo);
    EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x804200)], BlockCpuIo);
    EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x406000)], BlockNone);
    // Writable through the write map as well.
    *WriteByte(0x7F1234) = 0x11;
    EXPECT_EQ(Memory.Wram[0x11234], 0x11);
}

TEST_F(MemoryMapTest, RomRangesAreShutInTheWriteMap)
{
    KzvClearMaps(Memory);
    KzvMapLoRomRange(Memory, 0x00, 0x3F, 0x8000, 0xFFFF, 0x100000);
    KzvMapHiRomRange(Memory, 0xC0, 0xFF, 0x0000, 0xFFFF, 0x180000, 0);
    KzvBuildWriteMap(Memory);
    Memory.Rom[0x0FFFFF] = 1;
    Memory.Rom[0x108000] = 2;
    Memory.Rom[0x100000] = 3;
    EXPECT_EQ(*ReadByte(0x1FFFFF), 1);   // bank $1F upper half -> offset $F8000 + $7FFF
    EXPECT_EQ(*ReadByte(0x3FFFFF), 1);   // mirrored 1 MiB
    EXPECT_EQ(*ReadByte(0xD88000), 2);   // 1.5 MiB HiROM: bank $18 -> $108000
    EXPECT_EQ(*ReadByte(0xD80000), 3);
    Memory.Rom[0x080000] = 4;
    EXPECT_EQ(*ReadByte(0xE80000), 4);   // $28 * 64 KiB = $280000 wraps past 2 MiB to $080000
    EXPECT_EQ(*ReadByte(0xF80000), 3);   // $380000 -> 1 MiB + the 512 KiB remainder folded
    // One block from each end of both ranges: it must be flagged as ROM and hold BlockNone in the
    // write map, so a store finds no ROM byte to change.
    for (uint32_t a : {0x008000u, 0x3FF000u, 0xC00000u, 0xFFF000u}) {
        EXPECT_EQ(Memory.BlockRomFlags[KzvMapIndex(a)], 1) << std::hex << a;
        EXPECT_EQ(Memory.WriteMap[KzvMapIndex(a)], BlockNone) << std::hex << a;
    }
}

TEST_F(MemoryMapTest, LoRomSaveRamLimitsAndMask)
{
    struct Case {
        uint8_t romCode, sramCode;
        uint64_t at7000_0000, at7000_8000, atF000_0000;
    } cases[] = {
        {10, 3, BlockLoRomSram, BlockLoRomSram, BlockLoRomSram},
        {12, 3, BlockLoRomSram, BlockNone, BlockLoRomSram},
        {10, 6, BlockLoRomSram, BlockNone, BlockLoRomSram},
        {10, 0, BlockLoRomSram, BlockLoRomSram, BlockNone},
    };
    // The first row maps all three probes. ROM code 12 or save RAM code 6 leaves out the upper
    // half of bank $70, and save RAM code 0 leaves out bank $F0 but keeps $70.
    for (const Case &c : cases) {
        KzvClearMaps(Memory);
        Memory.RomSizeCode = c.romCode;
        Memory.SramSizeCode = c.sramCode;
        KzvMapLoRomSram(Memory);
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x700000)], c.at7000_0000);
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x708000)], c.at7000_8000);
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0xF00000)], c.atF000_0000);
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(0x7E0000)], BlockNone);
    }
}

TEST_F(MemoryMapTest, SaveRamCodes)
{
    Memory.SramSizeCode = 3;
    Memory.SramMask = KzvSramMaskFor(3);
    ASSERT_EQ(Memory.SramMask, 0x1FFFu);
    // Code 2: bank bits above the 32 KiB half, masked.
    EXPECT_EQ(KzvSramBlockWrite(BlockLoRomSram, 0x710123, 0x42), 1);
    // 0x71 << 15 is 0x388000; with 0x0123 added and the 8 KiB mask applied, offset 0x0123 is left.
    EXPECT_EQ(Memory.Sram[((0x71u << 15) | 0x0123) & 0x1FFF], 0x42);
    EXPECT_EQ(KzvSramBlockRead(BlockLoRomSram, 0x710123), 0x42);
    // Code 4: HiROM $20-$3F:$6000-$7FFF, 8 KiB per bank.
    EXPECT_EQ(KzvSramBlockWrite(BlockHiRomSram, 0x306001, 0x77), 1);
    // Bank $30 is the 0x10th from $20, so the offset is 0x20001, which the mask brings down to 1.
    EXPECT_EQ(Memory.Sram[((0x10u << 13) + 1) & 0x1FFF], 0x77);
    EXPECT_EQ(KzvSramBlockRead(BlockHiRomSramReadOnly, 0x306001), 0x77);
    EXPECT_EQ(KzvSramBlockWrite(BlockHiRomSramReadOnly, 0x306001, 0x00), 0);
    EXPECT_EQ(KzvSramBlockRead(BlockHiRomSram, 0x306001), 0x77);
    // No save RAM: writes dropped, reads see Sram[0].
    Memory.SramSizeCode = 0;
    Memory.SramMask = 0;
    Memory.Sram[0] = 0x99;
    // A write returns 1 when stored, 0 when dropped and -1 when the code is not save RAM.
    EXPECT_EQ(KzvSramBlockWrite(BlockLoRomSram, 0x700005, 0x13), 0);
    EXPECT_EQ(Memory.Sram[5], 0);
    EXPECT_EQ(KzvSramBlockRead(BlockLoRomSram, 0x700005), 0x99);
    // Not save-RAM codes.
    EXPECT_EQ(KzvSramBlockRead(BlockNone, 0), -1);
    EXPECT_EQ(KzvSramBlockWrite(BlockCpuIo, 0, 0), -1);
}

TEST(SramMask, ClampedToTheStore)
{
    // The mask is (0x400 << code) - 1, so code 5 gives 0x7FFF; from code 9 on it stays at 0x7FFFF.
    EXPECT_EQ(KzvSramMaskFor(0), 0u);
    EXPECT_EQ(KzvSramMaskFor(1), 0x7FFu);
    EXPECT_EQ(KzvSramMaskFor(5), 0x7FFFu);
    EXPECT_EQ(KzvSramMaskFor(9), 0x7FFFFu);
    for (uint32_t code : {10u, 16u, 31u, 32u, 200u, 255u})
        EXPECT_EQ(KzvSramMaskFor(code), 0x7FFFFu) << code;
}

TEST_F(MemoryMapTest, DspWindows)
{
    struct Case {
        uint32_t layout;
        uint32_t inside, outside;
    } cases[] = {
        {0, 0xA08000, 0x608000}, {1, 0xE00000, 0xE08000}, {2, 0x806000, 0x206000},
        {3, 0xBF6000, 0x207000}, {4, 0x3F8000, 0x1F8000}, {5, 0xB08000, 0x2F8000},
    };
    for (const Case &c : cases) {
        KzvClearMaps(Memory);
        DspBusConfig.Layout = c.layout;
        KzvMapDspChip(Memory);
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(c.inside)], BlockDsp) << c.layout;
        EXPECT_EQ(Memory.ReadMap[KzvMapIndex(c.outside)], BlockNone) << c.layout;
    }
    // The layout is global, so it is put back for the tests that follow.
    DspBusConfig.Layout = 0;
}

} // namespace
