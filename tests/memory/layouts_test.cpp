/*
 * Builds memory maps for a range of cartridge layouts and checks where chosen CPU addresses land,
 * without loading a game. The main test walks the table from Cases(): it sets sizes and slots,
 * clears the maps, runs one builder and compares the text from Resolve with that from Expected.
 * Sizes and slots come first because a builder takes its input from the shared Memory and
 * MultiCart objects. Further tests cover the separate SA-1 maps, the doubled Super FX copy of the
 * ROM, and writes through a LoROM map.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/layouts.h"
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"
#include "memory_fixture.h"

namespace {

// What an address resolves to: R/S/W/I = an offset into the ROM buffer, save RAM, work RAM or
// the register image; C = a block code.
struct Probe {
    uint32_t address;
    char where;
    uint32_t value;
};

struct LayoutCase {
    const char *name;
    uint32_t size;
    uint8_t romSizeCode, sramSizeCode;
    // May be null, which makes an empty std::function that the test skips. It runs after MultiCart
    // is zeroed, so it sets only the fields its layout needs.
    std::function<void()> prepare; // extra state (multi-cartridge slots)
    std::function<void(KzvCartMemory &)> build;
    std::vector<Probe> probes;
};

class LayoutTest : public kzvtest::MemoryFixture {
protected:
    // Turns a map entry into short text, so a failed probe shows area and offset instead of a raw
    // pointer. In the LoROM map 0x7F1234 points 0x11234 bytes into work RAM, hence "W 11234".
    static std::string Resolve(const uint64_t *map, uint32_t address)
    {
        const uint64_t e = map[KzvMapIndex(address)];
        char text[48];
        // Codes and pointers share one 64-bit entry, so the code test comes first: only an entry
        // that is not a code can be turned into a byte address.
        if (KzvIsBlockCode(e)) {
            std::snprintf(text, sizeof text, "C %u", unsigned(e));
            return text;
        }
        const uint8_t *p = KzvMapEntryByte(e, address);
        struct Area {
            char tag;
            const uint8_t *start;
            size_t size;
        } areas[] = {{'R', Memory.Rom, kRomBufferSize},
                     {'S', Memory.Sram, kSramStoreSize},
                     {'W', Memory.Wram, kWramSize},
                     {'I', Memory.IoRegisters, kIoRegisterSize}};
        for (const Area &a : areas)
            if (p >= a.start && p < a.start + a.size) {
                std::snprintf(text, sizeof text, "%c %X", a.tag, unsigned(p - a.start));
                return text;
            }
        return "outside";
    }
    // Must keep the same formats as Resolve, because the two strings are compared as they stand:
    // codes in decimal, offsets in upper-case hex without leading zeros.
    static std::string Expected(const Probe &p)
    {
        char text[48];
        if (p.where == 'C')
            std::snprintf(text, sizeof text, "C %u", p.value);
        else
            std::snprintf(text, sizeof text, "%c %X", p.where, p.value);
        return text;
    }
};

std::vector<LayoutCase> Cases()
{
    // Fills slot A only, behind a 256 KiB BIOS. Slot B stays zero, so the Sufami case expects code
    // 2 at 0x608000 but code 18 at 0x708000.
    auto sufami = [] {
        MultiCart.SlotAOffset = 0x40000;
        MultiCart.SlotASize = 0x80000;
        MultiCart.SlotASramCode = 4;
    };
    auto bsSlots = [] {
        MultiCart.SlotAOffset = 0;
        MultiCart.SlotASize = 0x100000;
        MultiCart.SlotBOffset = 0x100000;
        MultiCart.SlotBSize = 0x100000;
    };
    // Sizes that are not a power of two show the mirroring. In the 1.5 MiB HiROM case, 0x188000
    // lies past the first 1 MiB by 0x88000, which wraps within the last 512 KiB to 0x8000, so the
    // result is 0x108000. In the SRAM 512K case, banks step by 0x8000 but span 64 KiB, so 0x73FFFF
    // gives 3 * 0x8000 + 0xFFFF = 0x27FFF.
    return {
        {"LoROM", 0x100000, 10, 3, nullptr, Map_LoROMMap,
         {{0x008000, 'R', 0}, {0x00FFFF, 'R', 0x7FFF}, {0x1F8000, 'R', 0xF8000}, {0x208000, 'R', 0},
          {0x400000, 'R', 0}, {0x408000, 'R', 0}, {0x418123, 'R', 0x8123}, {0x808000, 'R', 0},
          {0x700000, 'C', 2}, {0x708000, 'C', 2}, {0xF00000, 'C', 2}, {0x002100, 'C', 1},
          {0x004200, 'C', 0}, {0x001234, 'W', 0x1234}, {0x7E1234, 'W', 0x1234}, {0x7F1234, 'W', 0x11234},
          {0x006000, 'C', 18}}},
        {"LoROM 3 MiB size code 12", 0x300000, 12, 3, nullptr, Map_LoROMMap,
         {{0x700000, 'C', 2}, {0x708000, 'R', 0x280000}, {0x7F8000, 'W', 0x18000}, {0x3F8000, 'R', 0x1F8000}}},
        {"HiROM 1.5 MiB", 0x180000, 11, 3, nullptr, Map_HiROMMap,
         {{0x188000, 'R', 0x108000}, {0x580000, 'R', 0x100000}, {0xC00000, 'R', 0}, {0x008000, 'R', 0x8000},
          {0x206000, 'C', 4}, {0xA07FFF, 'C', 4}, {0x800000, 'W', 0}, {0x406000, 'R', 0x6000},
          {0x006000, 'C', 18}, {0x7E0000, 'W', 0}}},
        {"ExHiROM 6 MiB", 0x600000, 13, 3, nullptr, Map_ExtendedHiROMMap,
         {{0x008000, 'R', 0x408000}, {0x400000, 'R', 0x400000}, {0x5F0000, 'R', 0x5F0000},
          {0x600000, 'R', 0x400000}, {0xC00000, 'R', 0}, {0xFF0000, 'R', 0x3F0000}, {0x808000, 'R', 0x8000},
          {0xA06000, 'C', 4}}},
        {"Jumbo LoROM 6 MiB", 0x600000, 13, 3, nullptr, Map_JumboLoROMMap,
         {{0x008000, 'R', 0x400000}, {0x3F8000, 'R', 0x5F8000}, {0x400000, 'R', 0x600000},
          {0x6F8000, 'R', 0x600000}, {0x700000, 'C', 2}, {0x708000, 'R', 0x600000}, {0x808000, 'R', 0},
          {0xC00000, 'R', 0x200000}, {0xFF8000, 'R', 0x3F8000}}},
        {"SA-1", 0x100000, 10, 3, nullptr, Map_SA1LoROMMap,
         {{0x008000, 'R', 0}, {0xC10000, 'R', 0x10000}, {0x003000, 'I', 0x3000}, {0x803FFF, 'I', 0x3FFF},
          {0x006000, 'C', 7}, {0x400000, 'S', 0}, {0x410000, 'S', 0x10000}, {0x4E0000, 'S', 0x20000},
          {0x4F0000, 'C', 18}, {0x7E0000, 'W', 0}}},
        {"SuperFX", 0x100000, 10, 5, nullptr, Map_SuperFXLoROMMap,
         {{0x008000, 'R', 0}, {0x400000, 'R', 0}, {0x410000, 'R', 0x10000}, {0x006000, 'S', 0},
          {0xBF7FFF, 'S', 0x1FFF}, {0x700000, 'S', 0}, {0x710000, 'S', 0x10000}, {0xF00000, 'S', 0},
          {0xF10000, 'S', 0x10000}}},
        {"S-DD1", 0x200000, 11, 3, nullptr, Map_SDD1LoROMMap,
         {{0x008000, 'R', 0}, {0x600000, 'R', 0}, {0x700000, 'C', 2}, {0x708000, 'R', 0x108000},
          {0xC00000, 'R', 0}, {0xA06000, 'C', 2}, {0x400000, 'C', 18}}},
        {"Seta DSP", 0x100000, 10, 2, nullptr, Map_SetaDSPLoROMMap,
         {{0x680000, 'C', 15}, {0x600000, 'C', 15}, {0x604000, 'C', 18}, {0x408000, 'R', 0},
          {0xC08000, 'R', 0}}},
        {"NoMAD1", 0x100000, 10, 3, nullptr, Map_NoMAD1LoROMMap,
         {{0x700000, 'C', 2}, {0x7E0000, 'W', 0}, {0xF08000, 'C', 2}, {0x008000, 'R', 0}}},
        {"SRAM 512K", 0x100000, 10, 3, nullptr, Map_SRAM512KLoROMMap,
         {{0x700000, 'S', 0}, {0x710000, 'S', 0x8000}, {0x73FFFF, 'S', 0x27FFF}, {0x740000, 'R', 0xA0000}}},
        {"ROM 24 Mbit", 0x300000, 12, 3, nullptr, Map_ROM24MBSLoROMMap,
         {{0x008000, 'R', 0}, {0x808000, 'R', 0x200000}, {0xA08000, 'R', 0x100000}, {0x400000, 'C', 18}}},
        {"Sufami Turbo", 0x40000, 8, 4, sufami, Map_SufamiTurboLoROMMap,
         {{0x008000, 'R', 0}, {0x208000, 'R', 0x40000}, {0x408000, 'R', 0}, {0x608000, 'C', 2},
          {0x708000, 'C', 18}}},
        {"Sufami Turbo pseudo", 0x100000, 10, 5, nullptr, Map_SufamiTurboPseudoLoROMMap,
         {{0x208000, 'R', 0x100000}, {0x408000, 'R', 0x200000}, {0x608000, 'S', 0}, {0x708000, 'S', 0x4000}}},
        {"SPC7110 size code 12", 0x200000, 12, 3, nullptr, Map_SPC7110HiROMMap,
         {{0x006000, 'C', 4}, {0x008000, 'R', 0x8000}, {0x400000, 'C', 18}, {0x500000, 'C', 11},
          {0xD00000, 'C', 10}, {0xC00000, 'R', 0}, {0x306000, 'C', 4}}},
        {"BS cartridge HiROM", 0x100000, 10, 3, bsSlots, Map_BSCartHiROMMap,
         {{0x008000, 'R', 0x8000}, {0x208000, 'R', 0x108000}, {0x400000, 'R', 0}, {0x600000, 'R', 0x100000},
          {0xE00000, 'C', 17}}},
        {"BS cartridge LoROM", 0x100000, 10, 3, nullptr, [](KzvCartMemory &m) { Map_BSCartLoROMMap(m, false); },
         {{0x008000, 'R', 0}, {0x400000, 'R', 0}, {0x408000, 'C', 18}, {0xC00000, 'C', 17},
          {0xF00000, 'C', 2}}},
    };
}

TEST_F(LayoutTest, AddressesResolvePerBuilder)
{
    for (const LayoutCase &c : Cases()) {
        // Slot state from an earlier case would otherwise carry over into layouts that have no
        // prepare step.
        std::memset(&MultiCart, 0, sizeof MultiCart);
        Memory.CalculatedSize = c.size;
        Memory.RomSizeCode = c.romSizeCode;
        Memory.SramSizeCode = c.sramSizeCode;
        if (c.prepare)
            c.prepare();
        KzvClearMaps(Memory);
        c.build(Memory);
        for (const Probe &p : c.probes)
            EXPECT_EQ(Resolve(Memory.ReadMap, p.address), Expected(p))
                << c.name << " at " << std::hex << p.address;
        // ROM is never writable, and no write-map pointer reaches into the ROM buffer.
        for (uint32_t i = 0; i < kMapEntries; ++i) {
            // Blocks not flagged as ROM must read and write through the same entry. ASSERT ends
            // the test at the first bad block, so one wrong range does not flood the output.
            if (Memory.BlockRomFlags[i])
                ASSERT_EQ(Memory.WriteMap[i], BlockNone) << c.name << " block " << std::hex << i;
            else
                ASSERT_EQ(Memory.WriteMap[i], Memory.ReadMap[i]) << c.name << " block " << std::hex << i;
            // Shifting by 12 turns a 4 KiB block index back into its first address: block 0x7E0
            // becomes 0x7E0000.
            ASSERT_EQ(Resolve(Memory.WriteMap, i << 12)[0] == 'R', false) << c.name << " block " << std::hex << i;
        }
    }
}

// The SA-1 has its own pair of maps, filled by the same builder call. An address can differ from
// the main map: 0x400000 is a direct save RAM pointer there but block code 4 here.
TEST_F(LayoutTest, Sa1MapsCarryIramAndBwRamCodes)
{
    Memory.CalculatedSize = 0x100000;
    KzvClearMaps(Memory);
    Map_SA1LoROMMap(Memory);
    struct Case {
        uint32_t address;
        const char *read, *write;
    } cases[] = {
        {0x000000, "I 3000", "I 3000"}, {0x800FFF, "I 3FFF", "I 3FFF"}, {0x001000, "C 18", "C 18"},
        {0x400000, "C 4", "C 4"},       {0x4F0000, "C 4", "C 4"},       {0x600000, "C 8", "C 8"},
        {0x7E0000, "C 18", "C 18"},     {0x008000, "R 0", "C 18"},      {0x003000, "I 3000", "I 3000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Resolve(Sa1ReadMap, c.address), c.read) << std::hex << c.address;
        EXPECT_EQ(Resolve(Sa1WriteMap, c.address), c.write) << std::hex << c.address;
    }
    EXPECT_EQ(Memory.BwRamWindow, Memory.Sram);
}

TEST_F(LayoutTest, SuperFxViewHoldsEachChunkTwice)
{
    Memory.CalculatedSize = 0x100000;
    // Stamps each 32 KiB chunk with its own number, 0 to 31 for 1 MiB, before the builder makes
    // the doubled copy.
    for (uint32_t i = 0; i < 0x100000; ++i)
        Memory.Rom[i] = static_cast<uint8_t>(i >> 15);
    KzvClearMaps(Memory);
    Map_SuperFXLoROMMap(Memory);
    // A chunk takes 64 KiB in the view: chunk 17, from ROM offset 0x88000, sits at 0x110000 and
    // again at 0x118000. The reads check the start of both copies and the last byte of the second.
    for (uint32_t k : {0u, 1u, 17u, 31u}) {
        EXPECT_EQ(Memory.Rom[kSuperFxViewOffset + k * 0x10000], k);
        EXPECT_EQ(Memory.Rom[kSuperFxViewOffset + k * 0x10000 + 0x8000], k);
        EXPECT_EQ(Memory.Rom[kSuperFxViewOffset + k * 0x10000 + 0xFFFF], k);
    }
}

TEST_F(LayoutTest, WriteToRomIsDroppedAndRamIsWritten)
{
    Memory.CalculatedSize = 0x100000;
    Memory.RomSizeCode = 10;
    Memory.SramSizeCode = 3;
    KzvClearMaps(Memory);
    Map_LoROMMap(Memory);
    // The helper gives null where no direct memory takes the write, so there is no byte to change.
    EXPECT_EQ(WriteByte(0x008000), nullptr);
    EXPECT_EQ(Memory.WriteMap[KzvMapIndex(0x008000)], BlockNone);
    ASSERT_NE(WriteByte(0x7E0010), nullptr);
    *WriteByte(0x7E0010) = 0x77;
    // Bank 0 mirrors the start of work RAM, so the byte written at 0x7E0010 must be visible at
    // 0x000010.
    EXPECT_EQ(*ReadByte(0x000010), 0x77);
}

} // namespace
