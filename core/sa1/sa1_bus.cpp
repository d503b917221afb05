// The SA-1's bus: byte and word accesses through its own maps, BW-RAM linear and bitmap views,
// the fetch base, the Super MMC bank mapping and the SA-1's BW-RAM window.
#include <algorithm>

#include "core/cpu/bus.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"
#include "core/sa1/sa1_cpu.h"

namespace {

constexpr int32_t kBwRamTime = 12;
constexpr int32_t kRegisterTime = 6;
constexpr uint32_t kBwRamMask = 0x3FFFF; // 256 KiB addressable; the store is 512 KiB
constexpr uint32_t kUnit = 0x100000;     // Super MMC unit: 1 MiB
constexpr uint32_t kLoRomBankSize = 0x8000;
constexpr uint32_t kHiRomBankSize = 0x10000;
constexpr uint32_t kLoRomGroups[4] = {0x00, 0x20, 0x80, 0xA0}; // first banks of $2220-$2223's windows

// Byte offset and bit shift of pixel n of a bitmap view (pixel 0 in the lowest bits).
struct PixelPlace {
    uint32_t Byte;
    uint32_t Shift;
    uint8_t Mask;
};

PixelPlace PlacePixel(uint32_t n)
{
    if (Sa1State.VirtualBitmapFormat == 2)
        return {(n >> 2) & kBwRamMask, (n & 3) * 2, 0x03};
    return {(n >> 1) & kBwRamMask, (n & 1) * 4, 0x0F};
}

uint8_t ReadPixel(uint8_t *base, uint32_t n)
{
    const PixelPlace p = PlacePixel(n);
    return static_cast<uint8_t>((base[p.Byte] >> p.Shift) & p.Mask);
}

void WritePixel(uint8_t *base, uint32_t n, uint8_t value)
{
    const PixelPlace p = PlacePixel(n);
    uint8_t &b = base[p.Byte];
    b = static_cast<uint8_t>((b & ~(p.Mask << p.Shift)) | ((value & p.Mask) << p.Shift));
}

uint32_t WindowPixel(uint32_t address)
{
    return ((address & 0xFFFF) - 0x6000) & 0x1FFF;
}

uint32_t SecondAddress(uint32_t address, int wrap)
{
    if (wrap == 2)
        return (address & 0xFFFF00) | ((address + 1) & 0xFF);
    if (wrap == 1)
        return (address & 0xFF0000) | ((address + 1) & 0xFFFF);
    return (address + 1) & 0xFFFFFF;
}

// The ROM area a Super MMC unit reaches: the image (or, for a memory-pack load, one of the two
// images) folded by its size, so that a small image mirrors as its chips would.
struct RomArea {
    uint32_t Base;
    uint32_t Size;
};

RomArea MmcArea(uint8_t unitSelect)
{
    if (MultiCart.MultiCartType == 5) {
        if (unitSelect < 4)
            return {MultiCart.SlotAOffset, MultiCart.SlotASize};
        return {MultiCart.SlotBOffset, MultiCart.SlotBSize};
    }
    return {0, Memory.CalculatedSize};
}

// Map entry for ROM offset `offset` of an area shown at address `window`; blocks that would
// reach past the ROM buffer read as open bus.
uint64_t RomEntry(const RomArea &area, uint32_t offset, uint32_t length, uint32_t window)
{
    const uint32_t folded = area.Size ? KzvMirrorOffset(area.Size, offset) : offset;
    const uint64_t start = static_cast<uint64_t>(area.Base) + folded;
    if (start + length > kRomBufferSize)
        return BlockNone;
    return KzvMapEntryFor(Memory.Rom + start, window);
}

void SetReadEntries(uint32_t bank, uint32_t firstAddress, uint64_t entry)
{
    for (uint32_t a = firstAddress; a <= 0xFFFF; a += 0x1000) {
        const uint32_t i = KzvMapIndex((bank << 16) | a);
        Memory.ReadMap[i] = entry;
        Sa1ReadMap[i] = entry;
    }
}

// After a map change the two fetch bases may point at the old ROM.
void RefreshFetchBases()
{
    Cpu.FetchBase = KzvFetchBasePointer(FlagCache.ShiftedPB | Registers.PC);
    KzvSa1SetFetchBase(Sa1State.Decode.ShiftedPB | Sa1State.Registers.PC);
}

} // namespace

KzvSa1Contention Sa1Contention = {Sa1RegionUnshared, kSa1Unanswered, ~0u, 0, Sa1RegionNone, 0, false, 0};

void KzvSa1NoteMainTransfer(uint32_t source, int32_t masterCycles)
{
    const int32_t refresh = Sa1Contention.RefreshInTransfer;
    Sa1Contention.RefreshInTransfer = 0;
    const KzvSa1Region region = KzvSa1MainRegionOf(source);
    if (region == Sa1RegionNone || masterCycles <= 0)
        return;
    Sa1Contention.TransferRegion = region;
    Sa1Contention.TransferUnits += 3 * (masterCycles + refresh);
}

namespace {

// Time of an SA-1 access to `address` whose own time is `units`, while the main processor holds
// the region named by Sa1Contention.
void ChargeShared(uint32_t address, int32_t units)
{
    const KzvSa1Region region = KzvSa1RegionOf(address);
    if (region == Sa1Contention.Region) {
        if (region == Sa1RegionRom) {
            KzvSa1ChargeRomBytes(address, 1);
            return;
        }
        if (region == Sa1RegionBwRam)
            KzvSa1WaitForWindow<kSa1SlowWindow, kBwRamTime>();
        else if (Sa1Contention.SlowIram)
            KzvSa1WaitForWindow<kSa1SlowWindow, kSa1Clock>();
        else
            KzvSa1WaitForWindow<kSa1IramWindow, kSa1Clock>();
    }
    Sa1State.Cycles += units;
}

int32_t PointerTime(uint32_t address)
{
    return ((address >> 22) == 1) ? kBwRamTime : kSa1Clock;
}

} // namespace

uint8_t KzvSa1ReadByteCode(uint32_t address, uint64_t entry)
{
    if (!KzvIsBlockCode(entry)) {
        if (KzvSa1Unanswered(address)) {
            Sa1State.Cycles += kSa1Clock;
            return Sa1OpenBus;
        }
        ChargeShared(address, PointerTime(address));
        return *KzvMapEntryByte(entry, address);
    }
    switch (static_cast<uint8_t>(entry)) {
    case BlockPpuIo:
        Sa1State.Cycles += kRegisterTime;
        return KzvSa1ReadRegister(static_cast<uint16_t>(address), Sa1OpenBus);
    case BlockLoRomSram:
    case BlockHiRomSram:
    case BlockSramFlat:
        ChargeShared(address, kBwRamTime);
        return Memory.Sram[address & kBwRamMask];
    case BlockBwRamWindow:
        ChargeShared(address, kBwRamTime);
        return Sa1State.BwRamWindow[address & 0x1FFF];
    case BlockBwRamBitmap2:
        ChargeShared(address, kBwRamTime);
        return ReadPixel(Memory.Sram, address & 0xFFFFFF);
    case BlockBwRamBitmap4:
        ChargeShared(address, kBwRamTime);
        return ReadPixel(Sa1State.BwRamWindow, WindowPixel(address));
    default:
        Sa1State.Cycles += kRegisterTime;
        return Sa1OpenBus;
    }
}

uint8_t KzvSa1ReadByte(uint32_t address)
{
    return KzvSa1ReadByteInline(address);
}

void KzvSa1WriteByte(uint8_t value, uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Sa1WriteMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry)) {
        if (KzvSa1Unanswered(address)) {
            Sa1State.Cycles += kSa1Clock;
            return;
        }
        if (KzvSa1RegionOf(address) != Sa1Contention.Region) [[likely]]
            Sa1State.Cycles += PointerTime(address);
        else
            ChargeShared(address, PointerTime(address));
        *KzvMapEntryByte(entry, address) = value;
        return;
    }
    switch (static_cast<uint8_t>(entry)) {
    case BlockPpuIo: {
        Sa1State.Cycles += kRegisterTime;
        const uint16_t a = static_cast<uint16_t>(address);
        if (a >= 0x2200 && a <= 0x22FF)
            KzvSa1WriteRegister(value, a);
        break;
    }
    case BlockLoRomSram:
    case BlockHiRomSram:
    case BlockSramFlat:
        ChargeShared(address, kBwRamTime);
        Memory.Sram[address & kBwRamMask] = value;
        break;
    case BlockBwRamWindow:
        ChargeShared(address, kBwRamTime);
        Sa1State.BwRamWindow[address & 0x1FFF] = value;
        break;
    case BlockBwRamBitmap2:
        ChargeShared(address, kBwRamTime);
        WritePixel(Memory.Sram, address & 0xFFFFFF, value);
        break;
    case BlockBwRamBitmap4:
        ChargeShared(address, kBwRamTime);
        WritePixel(Sa1State.BwRamWindow, WindowPixel(address), value);
        break;
    default:
        Sa1State.Cycles += kRegisterTime;
        break;
    }
}

uint16_t KzvSa1ReadWord(uint32_t address, int wrap)
{
    address &= 0xFFFFFF;
    const uint8_t lo = KzvSa1ReadByteInline(address);
    Sa1OpenBus = lo;
    const uint8_t hi = KzvSa1ReadByteInline(SecondAddress(address, wrap));
    return static_cast<uint16_t>(lo | (hi << 8));
}

void KzvSa1WriteWord(uint16_t value, uint32_t address, int wrap, int highFirst)
{
    address &= 0xFFFFFF;
    const uint32_t second = SecondAddress(address, wrap);
    if (highFirst) {
        KzvSa1WriteByte(static_cast<uint8_t>(value >> 8), second);
        KzvSa1WriteByte(static_cast<uint8_t>(value), address);
    } else {
        KzvSa1WriteByte(static_cast<uint8_t>(value), address);
        KzvSa1WriteByte(static_cast<uint8_t>(value >> 8), second);
    }
}

void KzvSa1SetFetchBase(uint32_t address)
{
    address &= 0xFFFFFF;
    KzvSa1State &s = Sa1State;
    s.Registers.PB = static_cast<uint8_t>(address >> 16);
    s.Registers.PC = static_cast<uint16_t>(address);
    s.Decode.ShiftedPB = address & 0xFF0000;
    const uint32_t bank = address >> 16;
    const uint32_t offset = address & 0xFFFF;
    const bool slow = (bank >= 0x40 && bank <= 0x7F) || (!(bank & 0x40) && offset >= 0x6000 && offset <= 0x7FFF);
    s.MemSpeed = slow ? kBwRamTime : 6;
    s.MemSpeedx2 = s.MemSpeed * 2;
    s.FetchBlock = offset >> 12;
    s.FetchRegion = KzvSa1RegionOf(address);
    s.FetchEnd = 0x1000;
    const uint64_t entry = Sa1ReadMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry)) {
        // Code where nothing answers (the upper half of $0000-$0FFF or $3000-$3FFF of a low bank)
        // fetches open bus and ends every instruction's fast path; code below such a half stops
        // before it.
        s.PCBase = static_cast<uintptr_t>(entry);
        if (KzvSa1Unanswered(address)) [[unlikely]] {
            s.PCBase = 0;
            s.FetchEnd = 0;
        } else if (KzvSa1Unanswered(address | 0x0800)) [[unlikely]] {
            s.FetchEnd = 0x0800;
        }
        return;
    }
    switch (static_cast<uint8_t>(entry)) {
    case BlockBwRamWindow:
        s.PCBase = reinterpret_cast<uintptr_t>(s.BwRamWindow) - 0x6000;
        break;
    case BlockLoRomSram:
    case BlockHiRomSram:
    case BlockSramFlat:
        s.PCBase = reinterpret_cast<uintptr_t>(Memory.Sram + (address & 0x30000));
        break;
    default:
        s.PCBase = 0;
        break;
    }
}

void KzvSa1MapMmcBank(int index, uint8_t value)
{
    index &= 3;
    const uint8_t unit = value & 7;
    const bool pack = MultiCart.MultiCartType == 5;
    const RomArea area = MmcArea(unit);
    const uint32_t hiUnit = pack && unit >= 4 ? unit - 4u : unit;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t bank = 0xC0 + 16 * static_cast<uint32_t>(index) + k;
        SetReadEntries(bank, 0x0000, RomEntry(area, hiUnit * kUnit + k * kHiRomBankSize, kHiRomBankSize, 0));
    }

    // Bit 7 clear: the LoROM group shows its own unit (0-3) of the image the value picks.
    const uint32_t sel = (value & 0x80) ? hiUnit : static_cast<uint32_t>(index);
    for (uint32_t k = 0; k < 32; ++k)
        SetReadEntries(kLoRomGroups[index] + k, 0x8000,
                       RomEntry(area, sel * kUnit + k * kLoRomBankSize, kLoRomBankSize, 0x8000));
    RefreshFetchBases();
}

void KzvSa1SetMainBwRamWindow(uint8_t value)
{
    Memory.BwRamWindow = Memory.Sram + (value & 0x1F) * 0x2000u;
    // Code running in the window fetches its next instruction from the new one.
    Cpu.FetchBase = KzvFetchBasePointer(FlagCache.ShiftedPB | Registers.PC);
}

void KzvSa1SetBwRamBitmapWindow(uint8_t value)
{
    uint8_t code;
    if (value & 0x80) {
        code = BlockBwRamBitmap4;
        Sa1State.BwRamWindow = Memory.Sram + (value & 0x7F) * 0x800u;
    } else {
        code = BlockBwRamWindow;
        Sa1State.BwRamWindow = Memory.Sram + (value & 0x1F) * 0x2000u;
    }
    for (uint32_t first : {0x00u, 0x80u}) {
        KzvFillMapRange(Sa1ReadMap, first, first + 0x3F, 0x6000, 0x7FFF, code);
        KzvFillMapRange(Sa1WriteMap, first, first + 0x3F, 0x6000, 0x7FFF, code);
    }
    // Code running in the window fetches its next instruction from the new one.
    KzvSa1SetFetchBase(Sa1State.Decode.ShiftedPB | Sa1State.Registers.PC);
}
