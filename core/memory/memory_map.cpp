/*
 * Builds the 4 KiB block tables that turn a 24-bit address into a host byte or a block code, and
 * serves the save-RAM codes at access time. The range functions store entries in ReadMap with a
 * ROM flag beside them; a later range overwrites an earlier one, so the order of calls decides who
 * owns a block. KzvClearMaps belongs at the start and KzvBuildWriteMap at the end, because the
 * write map is derived from the finished read map and flags. ROM ranges first fold their offsets
 * with KzvMirrorOffset.
 */
#include "core/memory/memory_map.h"

#include <cstring>

#include "core/chips/dsp.h"

namespace {

// DSP windows by DSP layout number: two bank ranges share the address ranges.
struct DspWindow {
    // Both ends are inclusive. A lastAddress of 0 marks an unused window, and banks stay below
    // 0x80 because the mapping adds 0x80 for the upper copy.
    uint8_t firstBank, lastBank;
    uint16_t firstAddress, lastAddress;
};
constexpr DspWindow kDspWindows[6][2] = {
    {{0x20, 0x3F, 0x8000, 0xFFFF}, {0, 0, 0, 0}}, // DSP-1 LoROM up to 1 MiB
    {{0x60, 0x6F, 0x0000, 0x7FFF}, {0, 0, 0, 0}}, // DSP-1 LoROM larger
    {{0x00, 0x1F, 0x6000, 0x7FFF}, {0, 0, 0, 0}}, // DSP-1 HiROM
    {{0x20, 0x3F, 0x6000, 0x6FFF}, {0x20, 0x3F, 0x8000, 0xBFFF}}, // DSP-2
    {{0x20, 0x3F, 0x8000, 0xFFFF}, {0, 0, 0, 0}}, // DSP-3
    {{0x30, 0x3F, 0x8000, 0xFFFF}, {0, 0, 0, 0}}, // DSP-4
};

// Walks the 4 KiB blocks of an inclusive bank and address range.
template <typename Fn> void ForEachBlock(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                                         uint32_t lastAddress, Fn fn)
{
    // The bank limit keeps the index below 4096. The address counter has 32 bits, so a range
    // ending at 0xFFFF stops at 0x10000 instead of wrapping. Bank 0x20, address 0x6000 gives index
    // 0x206.
    for (uint32_t bank = firstBank; bank <= lastBank && bank < 0x100; ++bank)
        for (uint32_t a = firstAddress & 0xF000; a <= (lastAddress & 0xFFFF); a += 0x1000)
            fn(bank, a, bank * 16 + (a >> 12));
}

// A ROM entry whose 4 KiB block would reach outside the ROM buffer stays open bus instead.
void SetRomEntry(KzvCartMemory &m, uint32_t index, uint32_t blockAddress, uint64_t romOffset, uint32_t halfBias)
{
    // Finds where the block starts in the buffer. LoROM bank 1, address 0x9000 has romOffset
    // 0x8000 and halfBias 0x8000, so it starts at 0x9000. halfBias is 0 or the block's own top
    // address bit, so the subtraction cannot go below zero.
    const uint64_t first = romOffset + (blockAddress & 0xFFFF) - halfBias;
    if (first + 0x1000 > kRomBufferSize) {
        m.ReadMap[index] = BlockNone;
        m.BlockRomFlags[index] = 0;
        return;
    }
    m.ReadMap[index] = KzvMapEntryFor(m.Rom + romOffset, halfBias);
    m.BlockRomFlags[index] = 1;
}

uint8_t *SlotBSramByte(uint32_t address)
{
    if (!MultiCart.SlotBSram)
        return nullptr;
    // The bank number counts 32 KiB steps and the mask folds the result into the RAM. Address
    // 0x711234 with mask 0x3FFF gives 0x1234.
    return MultiCart.SlotBSram + ((((address >> 16) << 15) | (address & 0x7FFF)) & MultiCart.SlotBSramMask);
}

uint8_t *LoRomSramByte(uint32_t address)
{
    return Memory.Sram + ((((address >> 16) << 15) | (address & 0x7FFF)) & Memory.SramMask);
}

uint8_t *HiRomSramByte(uint32_t address)
{
    // Each bank adds 8 KiB, counted from address 0x6000: 0x216123 gives 0x2123 before the mask is
    // applied.
    return Memory.Sram + (((((address >> 16) & 0x1F) << 13) + (address & 0x7FFF) - 0x6000) & Memory.SramMask);
}

uint8_t *BwRamByte(uint32_t address)
{
    // The bank plays no part, so each bank shows the same 8 KiB window.
    return Memory.BwRamWindow + (((address & 0x7FFF) - 0x6000) & 0x1FFF);
}

} // namespace

int KzvSramBlockRead(uint8_t code, uint32_t address)
{
    // Reads do not test the mask: with a mask of 0 the LoROM and HiROM codes return the first
    // save-RAM byte.
    switch (code) {
    case BlockLoRomSram:
    case BlockSramFlat:
        return *LoRomSramByte(address);
    case BlockSlotBSram: {
        const uint8_t *p = SlotBSramByte(address);
        return p ? *p : -1;
    }
    case BlockHiRomSram:
    case BlockHiRomSramReadOnly:
        return *HiRomSramByte(address);
    case BlockBwRamWindow:
        return *BwRamByte(address);
    default:
        return -1;
    }
}

int KzvSramBlockWrite(uint8_t code, uint32_t address, uint8_t value)
{
    switch (code) {
    case BlockLoRomSram:
        // With mask 0 every address would fold onto byte 0, so the write is dropped.
        if (!Memory.SramMask)
            return 0;
        *LoRomSramByte(address) = value;
        return 1;
    case BlockSlotBSram: {
        uint8_t *p = SlotBSramByte(address);
        if (!p || !MultiCart.SlotBSramMask)
            return 0;
        *p = value;
        return 1;
    }
    case BlockHiRomSram:
        if (!Memory.SramMask)
            return 0;
        *HiRomSramByte(address) = value;
        return 1;
    case BlockSramFlat:
        // Uses the low 16 address bits without the mask, and the 0 keeps this store from marking
        // the save RAM as changed.
        Memory.Sram[address & 0xFFFF] = value;
        return 0;
    case BlockBwRamWindow:
        *BwRamByte(address) = value;
        return 1;
    case BlockHiRomSramReadOnly:
        return 0;
    default:
        return -1;
    }
}

uint32_t KzvMirrorOffset(uint32_t size, uint32_t offset)
{
    // Iterative form of: fold by the highest power of two not above the offset; when that power
    // is below the size, keep it and fold the rest into the remainder of the image.
    uint32_t result = 0;
    // Each round removes the top bit of the offset, so the loop ends. Size 0x180000 with offset
    // 0x180000 keeps 0x100000, leaves a remainder of 0x80000 bytes and folds the rest to 0: the
    // result is 0x100000, so the last 512 KiB repeat.
    while (size != 0 && offset >= size) {
        uint32_t m = 1u << (31 - __builtin_clz(offset));
        if (m < size) {
            result += m;
            size -= m;
        }
        offset -= m;
    }
    return size == 0 ? result : result + offset;
}

void KzvClearMaps(KzvCartMemory &m)
{
    for (uint32_t i = 0; i < kMapEntries; ++i) {
        m.ReadMap[i] = BlockNone;
        m.WriteMap[i] = BlockNone;
    }
    std::memset(m.BlockRomFlags, 0, sizeof m.BlockRomFlags);
}

void KzvMapCodeRange(KzvCartMemory &m, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                     uint32_t lastAddress, uint8_t code, uint8_t romFlag)
{
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress, [&](uint32_t, uint32_t, uint32_t i) {
        // A code stored with a ROM flag stays readable but is shut in the write map.
        m.ReadMap[i] = code;
        m.BlockRomFlags[i] = romFlag;
    });
}

void KzvMapWindowRange(KzvCartMemory &m, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                       uint32_t lastAddress, const uint8_t *target, uint32_t window)
{
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress, [&](uint32_t, uint32_t, uint32_t i) {
        m.ReadMap[i] = KzvMapEntryFor(target, window);
        m.BlockRomFlags[i] = 0;
    });
}

void KzvFillMapRange(uint64_t *map, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                     uint32_t lastAddress, uint64_t entry)
{
    // Leaves the ROM flags alone, since those belong to the main map.
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress,
                 [&](uint32_t, uint32_t, uint32_t i) { map[i] = entry; });
}

void KzvMapSystemArea(KzvCartMemory &m)
{
    // Banks 0x00-0x3F and 0x80-0xBF all show the same first 8 KiB of work RAM. Addresses from
    // 0x6000 up are not touched.
    for (uint32_t first : {0x00u, 0x80u}) {
        KzvMapWindowRange(m, first, first + 0x3F, 0x0000, 0x1FFF, m.Wram, 0);
        KzvMapCodeRange(m, first, first + 0x3F, 0x2000, 0x3FFF, BlockPpuIo);
        KzvMapCodeRange(m, first, first + 0x3F, 0x4000, 0x5FFF, BlockCpuIo);
    }
}

void KzvMapWram(KzvCartMemory &m)
{
    KzvMapWindowRange(m, 0x7E, 0x7E, 0x0000, 0xFFFF, m.Wram, 0);
    // An entry adds only the low 16 address bits, so the second bank needs its own base 64 KiB
    // further on.
    KzvMapWindowRange(m, 0x7F, 0x7F, 0x0000, 0xFFFF, m.Wram + 0x10000, 0);
}

void KzvMapLoRomSram(KzvCartMemory &m)
{
    // Large ROM or save-RAM codes confine save RAM to the lower half of the banks, so that what is
    // already mapped at 0x8000-0xFFFF survives. Banks 0x7E and 0x7F are left for work RAM.
    const uint32_t limit = (m.RomSizeCode > 11 || m.SramSizeCode > 5) ? 0x7FFF : 0xFFFF;
    KzvMapCodeRange(m, 0x70, 0x7D, 0x0000, limit, BlockLoRomSram);
    if (m.SramSizeCode != 0)
        KzvMapCodeRange(m, 0xF0, 0xFF, 0x0000, limit, BlockLoRomSram);
}

void KzvMapHiRomSram(KzvCartMemory &m)
{
    KzvMapCodeRange(m, 0x20, 0x3F, 0x6000, 0x7FFF, BlockHiRomSram);
    KzvMapCodeRange(m, 0xA0, 0xBF, 0x6000, 0x7FFF, BlockHiRomSram);
}

void KzvMapDspChip(KzvCartMemory &m)
{
    // The layout number indexes a table of six rows.
    if (DspBusConfig.Layout >= 6)
        return;
    for (const DspWindow &w : kDspWindows[DspBusConfig.Layout]) {
        if (w.lastAddress == 0)
            continue;
        KzvMapCodeRange(m, w.firstBank, w.lastBank, w.firstAddress, w.lastAddress, BlockDsp);
        KzvMapCodeRange(m, w.firstBank + 0x80, w.lastBank + 0x80, w.firstAddress, w.lastAddress, BlockDsp);
    }
}

void KzvMapLoRomRange(KzvCartMemory &m, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                      uint32_t lastAddress, uint32_t size)
{
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress, [&](uint32_t bank, uint32_t a, uint32_t i) {
        // A bank holds 32 KiB, and banks from 0x80 up repeat the lower ones. Both halves of a bank
        // show the same data: in bank 2, addresses 0x1000 and 0x9000 reach offset 0x11000.
        const uint32_t offset = KzvMirrorOffset(size, (bank & 0x7F) * 0x8000);
        SetRomEntry(m, i, a, offset, a & 0x8000);
    });
}

void KzvMapLoRomRangeAt(KzvCartMemory &m, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                        uint32_t lastAddress, uint32_t size, uint32_t base)
{
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress, [&](uint32_t bank, uint32_t a, uint32_t i) {
        // Banks count from the start of the range, and base is added after folding, so mirrors
        // stay within the part of the image that begins at base.
        const uint32_t offset = KzvMirrorOffset(size, ((bank - firstBank) & 0x7F) * 0x8000);
        SetRomEntry(m, i, a, uint64_t(offset) + base, a & 0x8000);
    });
}

void KzvMapHiRomRange(KzvCartMemory &m, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                      uint32_t lastAddress, uint32_t size, uint32_t base)
{
    ForEachBlock(firstBank, lastBank, firstAddress, lastAddress, [&](uint32_t bank, uint32_t a, uint32_t i) {
        // A bank holds a full 64 KiB, so no half bias is needed: address 0x8000 in the second bank
        // of the range is offset 0x18000 from base.
        const uint32_t offset = KzvMirrorOffset(size, (bank - firstBank) * 0x10000);
        SetRomEntry(m, i, a, uint64_t(offset) + base, 0);
    });
}

void KzvBuildWriteMap(KzvCartMemory &m)
{
    // Windows onto RAM and block codes carry over unchanged; a block mapped after this call would
    // be missing from the write map.
    for (uint32_t i = 0; i < kMapEntries; ++i)
        m.WriteMap[i] = m.BlockRomFlags[i] ? uint64_t(BlockNone) : m.ReadMap[i];
}
