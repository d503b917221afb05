/*
 * Fills the memory maps that tell the emulated CPU what each bank range reaches, with one Map_
 * function per kind of board. Each calls Begin for the system area, adds rows for ROM, save RAM
 * and chips, and calls Finish for work RAM and the write map. Rows often cover the same banks, so
 * their order is part of the layout. The SA-1 boards go on after Finish, copying the completed
 * maps for the second processor and changing the copies. Sizes and slot offsets come from the
 * cartridge state and MultiCart, which must be set before a layout is chosen.
 */
#include "core/memory/layouts.h"

#include <cstdio>
#include <cstring>

#include "core/chips/bsx.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/sa1/sa1.h"

namespace {

constexpr uint32_t kNoFold = 0xFFFFFFFFu; // a size that never folds an offset

// Holds the pointer and not a copy, so a name given to KzvSetLayoutName must outlive its use; the
// layouts here pass string literals.
const char *g_layoutName = "";

void Begin(KzvCartMemory &m, const char *name)
{
    g_layoutName = name;
    std::printf("%s\n", name);
    KzvMapSystemArea(m);
}

// Work RAM follows the board's rows because many of these run through banks 0x7E and 0x7F. The
// write map is built last so that it sees the finished layout.
void Finish(KzvCartMemory &m)
{
    KzvMapWram(m);
    KzvBuildWriteMap(m);
}

// Lo(size, 0) and Hi(size, base) over the usual pair of bank ranges.
void LoBoth(KzvCartMemory &m, uint32_t first, uint32_t last, uint32_t a0, uint32_t a1, uint32_t size)
{
    // The second range repeats the first 0x80 banks higher, so 0x00-0x3F also appears at
    // 0x80-0xBF. `last` must not exceed 0x7F.
    KzvMapLoRomRange(m, first, last, a0, a1, size);
    KzvMapLoRomRange(m, first + 0x80, last + 0x80, a0, a1, size);
}

// Banks 0x00-0x3F take ROM in their upper half alone, leaving the lower half to the system area;
// banks 0x40-0x7F are covered whole.
void LoRomRows(KzvCartMemory &m, uint32_t size)
{
    LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, size);
    LoBoth(m, 0x40, 0x7F, 0x0000, 0xFFFF, size);
}

// A LoROM bank shows 32 KiB, so the first row covers 2 MiB and the other two 1 MiB each. The third
// MiB of the image appears at 0x80-0x9F, and the second one appears again at 0xA0-0xBF.
void Rom24MbitRows(KzvCartMemory &m)
{
    KzvMapLoRomRangeAt(m, 0x00, 0x3F, 0x8000, 0xFFFF, kNoFold, 0);
    KzvMapLoRomRangeAt(m, 0x80, 0x9F, 0x8000, 0xFFFF, kNoFold, 0x200000);
    KzvMapLoRomRangeAt(m, 0xA0, 0xBF, 0x8000, 0xFFFF, kNoFold, 0x100000);
}

// SA-1 maps: copies of the main maps with the SA-1's I-RAM at $0000-$07FF.
void BuildSa1Maps(KzvCartMemory &m)
{
    // Needs the finished main maps, so it must run after Finish; rows added to the main maps later
    // would not reach these copies.
    std::memcpy(Sa1ReadMap, m.ReadMap, sizeof Sa1ReadMap);
    std::memcpy(Sa1WriteMap, m.WriteMap, sizeof Sa1WriteMap);
    // The same bytes that Sa1CommonRows shows at $3000, so both processors share one I-RAM.
    const uint64_t iram = KzvMapEntryFor(m.IoRegisters + 0x3000, 0);
    for (uint64_t *map : {Sa1ReadMap, Sa1WriteMap}) {
        for (uint32_t first : {0x00u, 0x80u}) {
            KzvFillMapRange(map, first, first + 0x3F, 0x0000, 0x0FFF, iram);
            KzvFillMapRange(map, first, first + 0x3F, 0x1000, 0x1FFF, BlockNone);
        }
    }
    KzvSa1SetIramGap(true); // I-RAM is 2 KiB: the rest of $0000-$0FFF answers nothing
}

void Sa1CommonRows(KzvCartMemory &m)
{
    for (uint32_t first : {0x00u, 0x80u}) {
        KzvMapWindowRange(m, first, first + 0x3F, 0x3000, 0x3FFF, m.IoRegisters, 0);
        // Goes through a block code instead of a fixed pointer, so the window can move. Both SA-1
        // layouts start it at the beginning of save RAM through m.BwRamWindow.
        KzvMapCodeRange(m, first, first + 0x3F, 0x6000, 0x7FFF, BlockBwRamWindow);
    }
}

// Changes the SA-1's maps and leaves the main CPU's alone. It must follow BuildSa1Maps, whose
// copies would overwrite these entries.
void FillBoth(uint32_t first, uint32_t last, uint64_t entry)
{
    KzvFillMapRange(Sa1ReadMap, first, last, 0x0000, 0xFFFF, entry);
    KzvFillMapRange(Sa1WriteMap, first, last, 0x0000, 0xFFFF, entry);
}

} // namespace

const char *KzvLayoutName() { return g_layoutName; }
void KzvSetLayoutName(const char *name) { g_layoutName = name; }

void Map_LoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_LoROMMap");
    LoRomRows(m, m.CalculatedSize);
    // At most one chip is mapped, and the first match in this chain wins.
    if (Settings.DspChipNumber)
        KzvMapDspChip(m);
    else if (Settings.HasCx4) {
        KzvMapCodeRange(m, 0x00, 0x3F, 0x6000, 0x7FFF, BlockCx4);
        KzvMapCodeRange(m, 0x80, 0xBF, 0x6000, 0x7FFF, BlockCx4);
    } else if (Settings.HasObc1) {
        KzvMapCodeRange(m, 0x00, 0x3F, 0x6000, 0x7FFF, BlockObc1);
        KzvMapCodeRange(m, 0x80, 0xBF, 0x6000, 0x7FFF, BlockObc1);
    } else if (Settings.SetaChipKind == 3) {
        KzvMapCodeRange(m, 0x00, 0x3F, 0x3000, 0x3FFF, BlockSt018);
        KzvMapCodeRange(m, 0x80, 0xBF, 0x3000, 0x3FFF, BlockSt018);
    }
    KzvMapLoRomSram(m);
    Finish(m);
}

// The first 4 MiB of the image go to banks 0x80-0xFF and the rest to 0x00-0x7F. For 8 MiB, the
// rows at 0x00 and 0x40 get fold sizes of 4 MiB and 2 MiB.
void Map_JumboLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_JumboLoROMMap");
    const uint32_t s = m.CalculatedSize;
    // Sizes below the base wrap as unsigned values and then fold nothing.
    KzvMapLoRomRangeAt(m, 0x00, 0x3F, 0x8000, 0xFFFF, s - 0x400000, 0x400000);
    KzvMapLoRomRangeAt(m, 0x40, 0x7F, 0x0000, 0xFFFF, s - 0x600000, 0x600000);
    KzvMapLoRomRangeAt(m, 0x80, 0xBF, 0x8000, 0xFFFF, kNoFold, 0);
    KzvMapLoRomRangeAt(m, 0xC0, 0xFF, 0x0000, 0xFFFF, kNoFold, 0x200000);
    KzvMapLoRomSram(m);
    Finish(m);
}

// The rows have fixed offsets and don't fold, so CalculatedSize plays no part in where ROM
// appears.
void Map_ROM24MBSLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_ROM24MBSLoROMMap");
    Rom24MbitRows(m);
    KzvMapLoRomSram(m);
    Finish(m);
}

void Map_SRAM512KLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SRAM512KLoROMMap");
    LoRomRows(m, m.CalculatedSize);
    // Banks start 32 KiB apart but each window spans 64 KiB, so the upper half of bank 0x70 shows
    // the same bytes as the lower half of bank 0x71.
    for (uint32_t bank = 0x70; bank <= 0x73; ++bank)
        KzvMapWindowRange(m, bank, bank, 0x0000, 0xFFFF, m.Sram + (bank - 0x70) * 0x8000, 0);
    Finish(m);
}

// Save RAM takes whole banks here, not just their lower halves, so the block code is mapped
// directly instead of through KzvMapLoRomSram.
void Map_NoMAD1LoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_NoMAD1LoROMMap");
    LoRomRows(m, m.CalculatedSize);
    KzvMapCodeRange(m, 0x70, 0x7F, 0x0000, 0xFFFF, BlockLoRomSram);
    KzvMapCodeRange(m, 0xF0, 0xFF, 0x0000, 0xFFFF, BlockLoRomSram);
    Finish(m);
}

void Map_SetaDSPLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SetaDSPLoROMMap");
    LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, m.CalculatedSize);
    // Covers upper halves alone, unlike LoRomRows, because the chip answers in the lower halves of
    // banks 0x60-0x6F.
    LoBoth(m, 0x40, 0x7F, 0x8000, 0xFFFF, m.CalculatedSize);
    KzvMapCodeRange(m, 0x68, 0x6F, 0x0000, 0x7FFF, BlockSetaDsp);
    KzvMapCodeRange(m, 0x60, 0x67, 0x0000, 0x3FFF, BlockSetaDsp);
    KzvMapLoRomSram(m);
    Finish(m);
}

void Map_SDD1LoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SDD1LoROMMap");
    LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, m.CalculatedSize);
    KzvMapHiRomRange(m, 0x60, 0x7F, 0x0000, 0xFFFF, m.CalculatedSize, 0);
    KzvMapHiRomRange(m, 0xC0, 0xFF, 0x0000, 0xFFFF, m.CalculatedSize, 0);
    // Comes after the ROM row for 0x60-0x7F, whose lower halves it takes over from bank 0x70 on.
    KzvMapCodeRange(m, 0x70, 0x7F, 0x0000, 0x7FFF, BlockLoRomSram);
    KzvMapCodeRange(m, 0xA0, 0xBF, 0x6000, 0x7FFF, BlockLoRomSram);
    Finish(m);
}

void Map_SuperFXLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SuperFXLoROMMap");
    // The GSU's view: 64 banks of 64 KiB, each showing one 32 KiB chunk of the image twice.
    for (uint32_t k = 0; k < 64; ++k) {
        // Chunk 1, at 0x8000 in the image, is copied to 0x10000 and 0x18000 in the view. The 64
        // chunks read 2 MiB and fill 4 MiB. These are real copies, so the image must be in its
        // final order before this runs.
        std::memcpy(m.Rom + kSuperFxViewOffset + k * 0x10000, m.Rom + k * 0x8000, 0x8000);
        std::memcpy(m.Rom + kSuperFxViewOffset + 0x8000 + k * 0x10000, m.Rom + k * 0x8000, 0x8000);
    }
    const uint32_t s = m.CalculatedSize;
    // Above 2 MiB, the lower banks still show the first 2 MiB, while 0xC0-0xFF show the whole
    // image.
    if (s <= 0x200000) {
        LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, s);
        KzvMapHiRomRange(m, 0x40, 0x5F, 0x0000, 0xFFFF, s, 0);
        KzvMapHiRomRange(m, 0xC0, 0xDF, 0x0000, 0xFFFF, s, 0);
    } else {
        LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, 0x200000);
        KzvMapHiRomRange(m, 0x40, 0x5F, 0x0000, 0xFFFF, 0x200000, 0);
        KzvMapHiRomRange(m, 0xC0, 0xFF, 0x0000, 0xFFFF, s, 0);
    }
    // The last argument is the address at which the window starts, so $6000 reaches the first byte
    // of save RAM and $7FFF the byte at 0x1FFF.
    KzvMapWindowRange(m, 0x00, 0x3F, 0x6000, 0x7FFF, m.Sram, 0x6000);
    KzvMapWindowRange(m, 0x80, 0xBF, 0x6000, 0x7FFF, m.Sram, 0x6000);
    KzvMapWindowRange(m, 0x70, 0x70, 0x0000, 0xFFFF, m.Sram, 0);
    KzvMapWindowRange(m, 0x71, 0x71, 0x0000, 0xFFFF, m.Sram + 0x10000, 0);
    // Banks 0xF0 and 0xF1 can repeat the save RAM of 0x70 and 0x71 only for small images; for
    // larger ones the ROM row above already uses them.
    if (s <= 0x200000) {
        KzvMapWindowRange(m, 0xF0, 0xF0, 0x0000, 0xFFFF, m.Sram, 0);
        KzvMapWindowRange(m, 0xF1, 0xF1, 0x0000, 0xFFFF, m.Sram + 0x10000, 0);
    }
    Finish(m);
}

void Map_SA1LoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SA1LoROMMap");
    LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, m.CalculatedSize);
    KzvMapHiRomRange(m, 0xC0, 0xFF, 0x0000, 0xFFFF, m.CalculatedSize, 0);
    Sa1CommonRows(m);
    // Four banks make up 256 KiB and then repeat, so bank 0x44 shows the same bytes as bank 0x40.
    for (uint32_t bank = 0x40; bank <= 0x4E; ++bank)
        KzvMapWindowRange(m, bank, bank, 0x0000, 0xFFFF, m.Sram + (bank & 3) * 0x10000, 0);
    m.BwRamWindow = m.Sram;
    Finish(m);
    // The order matters: Finish completes the main maps, this copies them, and the fills below
    // then give the SA-1 its own view, without the work RAM at 0x7E-0x7F.
    BuildSa1Maps(m);
    FillBoth(0x40, 0x4F, BlockHiRomSram);
    FillBoth(0x60, 0x6F, BlockBwRamBitmap2);
    FillBoth(0x7E, 0x7F, BlockNone);
}

// ROM comes from the slot A part of the image, so every ROM row uses that slot's size and offset
// instead of CalculatedSize.
void Map_BSSA1LoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_BSSA1LoROMMap");
    const uint32_t sa = MultiCart.SlotASize, oa = MultiCart.SlotAOffset;
    KzvMapLoRomRangeAt(m, 0x00, 0x3F, 0x8000, 0xFFFF, sa, oa);
    KzvMapLoRomRangeAt(m, 0x80, 0xBF, 0x8000, 0xFFFF, sa, oa);
    KzvMapHiRomRange(m, 0xC0, 0xFF, 0x0000, 0xFFFF, sa, oa);
    Sa1CommonRows(m);
    // Even banks show the first 64 KiB of save RAM and odd banks the second. The row runs through
    // 0x7F, and the work RAM mapped by Finish follows it. The SA-1 keeps its copy of banks
    // 0x40-0x4F, as no fill replaces it here.
    for (uint32_t bank = 0x40; bank <= 0x7F; ++bank)
        KzvMapWindowRange(m, bank, bank, 0x0000, 0xFFFF, m.Sram + (bank & 1) * 0x10000, 0);
    m.BwRamWindow = m.Sram;
    Finish(m);
    BuildSa1Maps(m);
    FillBoth(0x60, 0x6F, BlockBwRamBitmap2);
    FillBoth(0x7E, 0x7F, BlockNone);
}

void Map_BSCartLoROMMap(KzvCartMemory &m, bool rom24Mbit)
{
    Begin(m, "Map_BSCartLoROMMap");
    // Register 0x02 is what differs from Map_BSCartHiROMMap, which sets it to 0x80; register 0x0C
    // starts at 0x80 in both.
    BsxState.MMC[0x02] = 0x00;
    BsxState.MMC[0x0C] = 0x80;
    if (rom24Mbit)
        Rom24MbitRows(m);
    else {
        LoBoth(m, 0x00, 0x3F, 0x8000, 0xFFFF, m.CalculatedSize);
        LoBoth(m, 0x40, 0x7F, 0x0000, 0x7FFF, m.CalculatedSize);
    }
    KzvMapLoRomSram(m);
    // Follows the ROM rows because, without `rom24Mbit`, these also reach the lower halves of
    // banks 0xC0-0xFF.
    KzvMapCodeRange(m, 0xC0, 0xEF, 0x0000, 0xFFFF, BlockBsx);
    Finish(m);
}

void Map_SufamiTurboLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SufamiTurboLoROMMap");
    // The first 256 KiB of the image fill 8 banks of 32 KiB, so they appear four times across
    // these 32 banks.
    LoBoth(m, 0x00, 0x1F, 0x8000, 0xFFFF, 0x40000);
    for (uint32_t first : {0x20u, 0xA0u})
        KzvMapLoRomRangeAt(m, first, first + 0x1F, 0x8000, 0xFFFF, MultiCart.SlotASize, MultiCart.SlotAOffset);
    for (uint32_t first : {0x40u, 0xC0u})
        KzvMapLoRomRangeAt(m, first, first + 0x1F, 0x8000, 0xFFFF, MultiCart.SlotBSize, MultiCart.SlotBOffset);
    // A slot without save RAM has a zero code and gets no row. Slot B uses a block code of its
    // own, which keeps its data apart from slot A's.
    if (MultiCart.SlotASramCode) {
        KzvMapCodeRange(m, 0x60, 0x63, 0x8000, 0xFFFF, BlockLoRomSram);
        KzvMapCodeRange(m, 0xE0, 0xE3, 0x8000, 0xFFFF, BlockLoRomSram);
    }
    if (MultiCart.SlotBSramCode) {
        KzvMapCodeRange(m, 0x70, 0x73, 0x8000, 0xFFFF, BlockSlotBSram);
        KzvMapCodeRange(m, 0xF0, 0xF3, 0x8000, 0xFFFF, BlockSlotBSram);
    }
    Finish(m);
}

// Serves one combined image with its parts at fixed offsets of 0, 1 MiB and 2 MiB, so the slot
// fields of MultiCart aren't read.
void Map_SufamiTurboPseudoLoROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SufamiTurboPseudoLoROMMap");
    LoBoth(m, 0x00, 0x1F, 0x8000, 0xFFFF, 0x40000);
    for (uint32_t first : {0x20u, 0xA0u})
        KzvMapLoRomRangeAt(m, first, first + 0x1F, 0x8000, 0xFFFF, kNoFold, 0x100000);
    for (uint32_t first : {0x40u, 0xC0u})
        KzvMapLoRomRangeAt(m, first, first + 0x1F, 0x8000, 0xFFFF, kNoFold, 0x200000);
    for (uint32_t first : {0x60u, 0xE0u})
        KzvMapWindowRange(m, first, first + 3, 0x8000, 0xFFFF, m.Sram, 0x8000);
    // Starts 16 KiB into save RAM, while the window at 0x60 spans 32 KiB: $C000 in bank 0x60 and
    // $8000 in bank 0x70 reach the same byte.
    for (uint32_t first : {0x70u, 0xF0u})
        KzvMapWindowRange(m, first, first + 3, 0x8000, 0xFFFF, m.Sram + 0x4000, 0x8000);
    Finish(m);
}

void Map_HiROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_HiROMMap");
    // Each pass maps 0x80 banks: 64 with ROM in the upper half, then 64 filled with ROM.
    for (uint32_t first : {0x00u, 0x80u}) {
        KzvMapHiRomRange(m, first, first + 0x3F, 0x8000, 0xFFFF, m.CalculatedSize, 0);
        KzvMapHiRomRange(m, first + 0x40, first + 0x7F, 0x0000, 0xFFFF, m.CalculatedSize, 0);
    }
    if (Settings.DspChipNumber)
        KzvMapDspChip(m);
    KzvMapHiRomSram(m);
    Finish(m);
}

void Map_ExtendedHiROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_ExtendedHiROMMap");
    // Needs an image above 4 MiB. At 6 MiB this is 0x200000, so the part behind the first 4 MiB
    // repeats every 2 MiB through banks 0x00-0x7F, while banks 0x80-0xFF show the first 4 MiB.
    const uint32_t upper = m.CalculatedSize - 0x400000;
    KzvMapHiRomRange(m, 0x00, 0x3F, 0x8000, 0xFFFF, upper, 0x400000);
    KzvMapHiRomRange(m, 0x40, 0x7F, 0x0000, 0xFFFF, upper, 0x400000);
    KzvMapHiRomRange(m, 0x80, 0xBF, 0x8000, 0xFFFF, kNoFold, 0);
    KzvMapHiRomRange(m, 0xC0, 0xFF, 0x0000, 0xFFFF, kNoFold, 0);
    KzvMapHiRomSram(m);
    Finish(m);
}

void Map_SPC7110HiROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_SPC7110HiROMMap");
    const uint32_t s = m.CalculatedSize;
    KzvMapCodeRange(m, 0x00, 0x00, 0x6000, 0x7FFF, BlockHiRomSram);
    KzvMapHiRomRange(m, 0x00, 0x0F, 0x8000, 0xFFFF, s, 0);
    KzvMapHiRomRange(m, 0x80, 0x8F, 0x8000, 0xFFFF, s, 0);
    KzvMapCodeRange(m, 0x30, 0x30, 0x6000, 0x7FFF, BlockHiRomSram);
    // Code 12 stands for 4 MiB, so this row is for headers that claim more. KzvParseCartHeader
    // must have set the code by then.
    if (m.RomSizeCode > 12)
        KzvMapHiRomRange(m, 0x40, 0x4F, 0x0000, 0xFFFF, s, 0x600000);
    KzvMapCodeRange(m, 0x50, 0x50, 0x0000, 0xFFFF, BlockSpc7110Port, 1);
    KzvMapHiRomRange(m, 0xC0, 0xCF, 0x0000, 0xFFFF, s, 0);
    KzvMapCodeRange(m, 0xD0, 0xFF, 0x0000, 0xFFFF, BlockSpc7110Rom, 1);
    Finish(m);
}

void Map_BSCartHiROMMap(KzvCartMemory &m)
{
    Begin(m, "Map_BSCartHiROMMap");
    BsxState.MMC[0x02] = 0x80;
    BsxState.MMC[0x0C] = 0x80;
    const uint32_t sa = MultiCart.SlotASize, oa = MultiCart.SlotAOffset;
    const uint32_t sb = MultiCart.SlotBSize, ob = MultiCart.SlotBOffset;
    for (uint32_t first : {0x00u, 0x80u}) {
        KzvMapHiRomRange(m, first + 0x00, first + 0x1F, 0x8000, 0xFFFF, sa, oa);
        KzvMapHiRomRange(m, first + 0x20, first + 0x3F, 0x8000, 0xFFFF, sb, ob);
        KzvMapHiRomRange(m, first + 0x40, first + 0x5F, 0x0000, 0xFFFF, sa, oa);
    }
    // Banks 0xE0-0xFF are left out of this row because what they show depends on the test below.
    KzvMapHiRomRange(m, 0x60, 0x7F, 0x0000, 0xFFFF, sb, ob);
    const uint8_t *pack = m.Rom + ob;
    // The bound is one past the last byte read, 0xFF06, and is checked first so that a slot near
    // the end of the buffer is not read beyond it. The 64-bit sum can't wrap. A pack with these
    // marks is mapped directly as ROM; otherwise the BS-X code handles the banks.
    const bool packMapped = uint64_t(ob) + 0xFF07 <= kRomBufferSize && pack[0xFF00] == 'M' &&
                            pack[0xFF02] == 'P' && (pack[0xFF06] & 0xF0) == 0x70;
    if (packMapped)
        KzvMapHiRomRange(m, 0xE0, 0xFF, 0x0000, 0xFFFF, sb, ob);
    else
        KzvMapCodeRange(m, 0xE0, 0xFF, 0x0000, 0xFFFF, BlockBsx);
    KzvMapHiRomSram(m);
    Finish(m);
}
