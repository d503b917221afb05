// Satellaview memory controller and flash memory: the map built from the MMC registers, the MMC
// register window and the flash command interface.
#include <algorithm>
#include <cstring>

#include "core/chips/bsx.h"
#include "core/chips/bsx_internal.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace {

// Works as a mask because the flash size is a power of two.
constexpr uint32_t kFlashMask = kBsxFlashSize - 1;
constexpr uint32_t kEraseBlockSize = 0x10000;

// Identification bytes read at the even offsets $FF00-$FF12.
constexpr uint8_t kBsxFlashVendorInfo[20] = {0x4D, 0x00, 0x50, 0x00, 0x00, 0x00, 0x1A, 0x00};

// MMC registers that place memory.
constexpr uint8_t kMmcHiRomFlash = 0x02;
constexpr uint8_t kMmcPsramLow = 0x03;
constexpr uint8_t kMmcPsramHigh = 0x04;
constexpr uint8_t kMmcPsramBase0 = 0x05;
constexpr uint8_t kMmcPsramBase1 = 0x06;
constexpr uint8_t kMmcBiosLow = 0x07;
constexpr uint8_t kMmcBiosHigh = 0x08;
constexpr uint8_t kMmcFlashCommands = 0x0C;
constexpr uint8_t kMmcCommit = 0x0E;

// True from the end of a map build until BsxForgetMap; while it is false, KzvBsxGetBasePointer
// gives out no pointers.
bool g_mapBuilt = false;

bool IsSet(uint8_t reg) { return (reg & 0x80) != 0; }

// Worked out on each call because the base depends on the settings and on where the slot image
// lies.
uint8_t *Flash() { return Memory.Rom + BsxFlashBase(); }

// Flash offset of a bus address in the layout the current map was built with.
uint32_t FlashOffset(uint32_t address, bool hiRom)
{
    // LoROM drops address bit 15 and closes the gap: $028123 halves to $014091, whose bank part is
    // $10000, and the low 15 bits make it $10123. Addresses below $8000 therefore mirror the upper
    // half of their bank. HiROM just wraps at 1 MiB, so $C12345 gives $12345.
    return hiRom ? (address & kFlashMask) : (((address >> 1) & 0xF8000) | (address & 0x7FFF));
}

bool IsMmcRegister(uint32_t address)
{
    // The bank number is the register number, and each register answers at all of $5000-$5FFF.
    const uint32_t bank = (address >> 16) & 0xFF;
    return bank >= 0x01 && bank <= 0x0E && (address & 0xF000) == 0x5000;
}

// Every 4 KiB block of the range shows target at window, with the given ROM flag.
void MapBlocks(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
               const uint8_t *target, uint32_t window, uint8_t romFlag)
{
    // The blocks all get the same entry, so target belongs to the address window and not to the
    // start of each block. Several banks in one call show the same memory.
    for (uint32_t bank = firstBank; bank <= lastBank; ++bank)
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000) {
            const uint32_t i = KzvMapIndex((bank << 16) | a);
            Memory.ReadMap[i] = KzvMapEntryFor(target, window);
            Memory.BlockRomFlags[i] = romFlag;
        }
}

// The flash blocks: $8000-$FFFF of banks $00-$3F and $80-$BF, all of $40-$7F and $C0-$FF.
template <typename Fn> void ForEachFlashBank(Fn &&fn)
{
    // Bit 6 of the bank number picks out $40-$7F and $C0-$FF.
    for (uint32_t bank = 0; bank <= 0xFF; ++bank)
        fn(bank, (bank & 0x40) != 0);
}

// Must place bytes just as FlashOffset does, since reads through the bus and direct reads have to
// agree. HiROM repeats every 16 banks ($15 and $C5 both show $50000), LoROM every 32 ($25 shows
// $28000).
void MapFlash(bool hiRom, uint8_t romFlag)
{
    const uint8_t *flash = Flash();
    ForEachFlashBank([&](uint32_t bank, bool wholeBank) {
        if (hiRom) {
            const uint8_t *page = flash + (((bank & 0x3F) << 16) & kFlashMask);
            MapBlocks(bank, bank, wholeBank ? 0x0000 : 0x8000, 0xFFFF, page, 0, romFlag);
            return;
        }
        const uint8_t *page = flash + (((bank & 0x3F) << 15) & kFlashMask);
        MapBlocks(bank, bank, 0x8000, 0xFFFF, page, 0x8000, romFlag);
        // In LoROM the lower half of a whole bank shows the same 32 KiB as the upper half.
        if (wholeBank)
            MapBlocks(bank, bank, 0x0000, 0x7FFF, page, 0x0000, romFlag);
    });
}

// Replaces the direct flash entries, so that accesses reach KzvBsxGetByte and KzvBsxSetByte, where
// status values and commands are handled.
void MapFlashCommands()
{
    ForEachFlashBank([](uint32_t bank, bool wholeBank) {
        KzvMapCodeRange(Memory, bank, bank, wholeBank ? 0x0000 : 0x8000, 0xFFFF, BlockBsx);
    });
}

void MapPsramBanks(uint32_t base, bool hiRom)
{
    const uint8_t *psram = Memory.BsxRam;
    // Either count covers the whole 512 KiB: 8 banks of 64 KiB or 16 banks of 32 KiB.
    const uint32_t count = hiRom ? 8 : 16;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t bank = base + k;
        const bool wholeBank = (bank & 0x40) != 0;
        if (hiRom) {
            MapBlocks(bank, bank, wholeBank ? 0x0000 : 0x8000, 0xFFFF, psram + (k << 16), 0, 0);
            continue;
        }
        MapBlocks(bank, bank, 0x8000, 0xFFFF, psram + (k << 15), 0x8000, 0);
        if (wholeBank)
            MapBlocks(bank, bank, 0x0000, 0x7FFF, psram + (k << 15), 0x0000, 0);
    }
}

void MapPsram(const uint8_t *mmc, bool hiRom)
{
    // Two register bits form a choice from 0 to 3 that moves the PSRAM; both copies share it.
    const uint32_t choice = (IsSet(mmc[kMmcPsramBase0]) ? 1u : 0u) | (IsSet(mmc[kMmcPsramBase1]) ? 2u : 0u);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        if (!IsSet(mmc[copy == 0 ? kMmcPsramLow : kMmcPsramHigh]))
            continue;
        const uint32_t high = copy * 0x80;
        if (hiRom) {
            // With choice 2, the low copy shows the upper halves of banks $20-$27 and all of
            // $60-$67.
            MapPsramBanks(high + choice * 0x10, true);
            MapPsramBanks(high + choice * 0x10 + 0x40, true);
        } else {
            // With choice 2, the low copy fills $40-$4F, and $70-$7F are used whatever the choice.
            // The latter range includes the work RAM banks $7E-$7F, which MapSystemArea has to
            // take back afterwards.
            MapPsramBanks(high + choice * 0x20, false);
            MapPsramBanks(high + 0x70, false);
        }
    }
}

void MapSystemArea()
{
    KzvMapSystemArea(Memory);
    for (uint32_t first : {0x00u, 0x80u})
        KzvMapCodeRange(Memory, first, first + 0x3F, 0x6000, 0x7FFF, BlockNone);
    // Eight banks show 4 KiB of save RAM each, 32 KiB in all; bank $13 starts at $3000.
    for (uint32_t bank = 0x10; bank <= 0x17; ++bank)
        MapBlocks(bank, bank, 0x5000, 0x5FFF, Memory.Sram + (bank & 7) * 0x1000, 0x5000, 0);
    KzvMapWram(Memory);
}

void MapBios(const uint8_t *mmc)
{
    for (uint32_t copy = 0; copy < 2; ++copy) {
        if (!IsSet(mmc[copy == 0 ? kMmcBiosLow : kMmcBiosHigh]))
            continue;
        // 32 banks of 32 KiB hold the full 1 MiB BIOS.
        for (uint32_t k = 0; k < 0x20; ++k)
            MapBlocks(copy * 0x80 + k, copy * 0x80 + k, 0x8000, 0xFFFF, Memory.BsxBios + (k << 15), 0x8000, 1);
    }
}

// Status and identification values stand in for the flash byte, and the first matching test wins.
// The layout comes from prevMMC, so an uncommitted register change does not move the data.
uint8_t ReadFlash(uint32_t address)
{
    KzvBsxState &s = BsxState;
    uint8_t value = Flash()[FlashOffset(address, IsSet(s.prevMMC[kMmcHiRomFlash]))];
    const uint32_t offset = address & 0xFFFF;
    if ((offset == 0x0002 || offset == 0x8002) && s.page_status)
        value = 0xC0;
    else if ((offset == 0x0004 || offset == 0x8004) && s.global_status)
        value = 0x82;
    else if (offset == 0x5555 && s.flash_enable)
        value = 0x80;
    else if (s.read_enable && offset >= 0xFF00 && offset <= 0xFF12 && !(offset & 1))
        value = kBsxFlashVendorInfo[offset - 0xFF00];
    // Overrides whatever was chosen above, for one read at any flash address.
    if (s.compatible_status) {
        value = 0x80;
        s.compatible_status = 0;
    }
    return value;
}

// Erased flash is all ones, because programming a byte can only clear bits.
void Erase(uint32_t offset, uint32_t length) { std::memset(Flash() + offset, 0xFF, length); }

void FlashCommand(uint8_t value, uint32_t address)
{
    KzvBsxState &s = BsxState;
    // The history lets a two-byte command be recognised at its second byte: $20 followed by $D0
    // leaves $20D0 in the low 16 bits.
    s.flash_command = (s.flash_command << 8) | value;
    switch (value) {
    case 0x00:
    case 0xFF:
        s.flash_enable = s.write_enable = s.read_enable = 0;
        s.compatible_status = s.global_status = s.page_status = 0;
        break;
    case 0x10:
    case 0x40:
        // Arms KzvBsxSetByte to take the next write as data instead of a command.
        s.write_enable = s.compatible_status = 1;
        s.flash_enable = s.read_enable = s.global_status = s.page_status = 0;
        break;
    case 0x50:
        s.flash_enable = s.compatible_status = s.global_status = s.page_status = 0;
        break;
    case 0x70:
        s.compatible_status = 1;
        s.flash_enable = s.write_enable = s.read_enable = s.global_status = s.page_status = 0;
        break;
    case 0x71:
        s.global_status = s.page_status = 1;
        s.flash_enable = s.write_enable = s.read_enable = s.compatible_status = 0;
        break;
    case 0x75:
        s.read_enable = 1;
        s.compatible_status = 0;
        break;
    case 0xD0:
        if ((s.flash_command & 0xFFFF) == 0x20D0) {
            // Picks the 64 KiB block holding the address. In LoROM, $048000 halves to $024000, so
            // the block at $20000 is erased.
            const uint32_t at = IsSet(s.MMC[kMmcHiRomFlash]) ? (address & 0xF0000) : ((address >> 1) & 0xF0000);
            Erase(at, kEraseBlockSize);
        } else if ((s.flash_command & 0xFFFF) == 0xA7D0)
            Erase(0, kBsxFlashSize);
        break;
    default:
        break;
    }
}

} // namespace

uint32_t BsxFlashBase()
{
    // A memory pack loaded as the image is the flash; with the BIOS as the image (or a cartridge
    // with a pack slot) the pack sits in slot B. A slot image placed near the end of the buffer
    // must not push the 1 MiB past it.
    const uint32_t offset = Settings.HasBsx && !Settings.BsxBiosIsCartridge ? 0 : MultiCart.SlotBOffset;
    return std::min(offset, kRomBufferSize - kBsxFlashSize);
}

void BsxForgetMap() { g_mapBuilt = false; }

// Builds in layers, each replacing what it overlaps: flash, PSRAM, system area, BIOS, and the
// register window on top so that no memory can hide it. Changing the order changes what the
// program sees.
void KzvBsxMapMemory()
{
    KzvBsxState &s = BsxState;
    // The copy is what later flash accesses use to find their offset, so it must match the map
    // being built.
    std::memcpy(s.prevMMC, s.MMC, sizeof s.MMC);
    const uint8_t *mmc = s.prevMMC;
    const bool hiRom = IsSet(mmc[kMmcHiRomFlash]);
    KzvClearMaps(Memory);
    MapFlash(hiRom, s.write_enable ? 0 : 1);
    if (IsSet(mmc[kMmcFlashCommands]))
        MapFlashCommands();
    MapPsram(mmc, hiRom);
    MapSystemArea();
    MapBios(mmc);
    KzvMapCodeRange(Memory, 0x01, 0x0E, 0x5000, 0x5FFF, BlockBsx);
    s.dirty = s.dirty2 = 0;
    // Follows the last change to the read map and the ROM flags.
    KzvBuildWriteMap(Memory);
    g_mapBuilt = true;
}

// A register reads back as last written, even before the change has been committed to the map.
uint8_t KzvBsxGetByte(uint32_t address)
{
    address &= 0xFFFFFF;
    if (IsMmcRegister(address))
        return BsxState.MMC[(address >> 16) & 0x0F];
    return ReadFlash(address);
}

void KzvBsxSetByte(uint8_t value, uint32_t address)
{
    KzvBsxState &s = BsxState;
    address &= 0xFFFFFF;
    if (IsMmcRegister(address)) {
        const uint8_t reg = (address >> 16) & 0x0F;
        // Writes to the other registers take effect only here. A write that repeats the held value
        // does not set dirty, so committing without a real change skips the rebuild.
        if (reg == kMmcCommit) {
            if (s.dirty && Settings.HasBsx)
                KzvBsxMapMemory();
            s.dirty = 0;
        } else if (s.MMC[reg] != value)
            s.dirty = 1;
        s.MMC[reg] = value;
    }
    if (s.write_enable) {
        // Programming clears bits and never sets them: $F0 in flash with $3C written gives $30.
        // The permission lasts for one byte, and that byte is not looked at as a command.
        Flash()[FlashOffset(address, IsSet(s.prevMMC[kMmcHiRomFlash]))] &= value;
        s.write_enable = 0;
        return;
    }
    FlashCommand(value, address);
}

uint64_t KzvBsxGetBasePointer(uint32_t address)
{
    address &= 0xFFFFFF;
    // A result of 0 sends the fetch through the bus, which registers need because they are not
    // memory.
    if (!g_mapBuilt || IsMmcRegister(address))
        return 0;
    const uint32_t offset = FlashOffset(address, IsSet(BsxState.prevMMC[kMmcHiRomFlash]));
    return KzvMapEntryFor(Flash() + offset, address & 0xFFFF);
}
