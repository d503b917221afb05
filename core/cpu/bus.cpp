// Register window, chip and save-RAM paths of the timed bus, word accesses and the host pointers
// of the fast paths.
#include "core/cpu/bus.h"

#include <cstring>

#include "core/chips/bsx.h"
#include "core/chips/cx4.h"
#include "core/chips/dsp.h"
#include "core/chips/obc1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/registers.h"

namespace {

// Wrap modes of a word's second byte (0, none, is the plain next address).
constexpr int kWrapBank = 1;
constexpr int kWrapPage = 2;

// B-bus registers are cut off from the main bus while a transfer drives them.
bool CutOffByTransfer(uint32_t address)
{
    return Cpu.InDMAorHDMA && (address & 0xFF00) == 0x2100;
}

bool IsSramCode(uint8_t code)
{
    return code == BlockLoRomSram || code == BlockSlotBSram || code == BlockHiRomSram ||
           code == BlockSramFlat || code == BlockBwRamWindow || code == BlockHiRomSramReadOnly;
}

bool IsOpenBusCode(uint8_t code)
{
    return code == BlockBwRamBitmap2 || code == BlockBwRamBitmap4 || code == BlockNone;
}

// Register windows and chips may raise an interrupt, place one or start a transfer, so after an
// access the next instruction boundary runs its tests; these accesses cannot: the PPU, APU and
// work-RAM ports at $2100-$21FF, reads of the CPU registers below $4300 (the one with an effect
// on interrupts, $4211, drops the IRQ line and asks for the boundary test itself when it does),
// and the multiplier and divider.
bool LeavesInterruptsAlone(uint32_t address, uint8_t code, bool write)
{
    const uint32_t offset = address & 0xFFFF;
    if (code == BlockPpuIo)
        return (offset & 0xFF00) == 0x2100;
    if (code == BlockCpuIo)
        return write ? offset - 0x4202 <= 0x4206 - 0x4202 : offset < 0x4300;
    return false;
}

void MarkInterruptsMayMove(uint32_t address, uint8_t code, bool write)
{
    if (!LeavesInterruptsAlone(address, code, write))
        Cpu.QuietUntil = kCheckNow;
}

// The answer of a register window or chip; no time charged.
uint8_t ReadHandler(uint32_t address, uint8_t code)
{
    MarkInterruptsMayMove(address, code, false);
    switch (code) {
    case BlockCpuIo:
        return KzvReadCpuRegister(address);
    case BlockPpuIo:
        return KzvReadPpuRegister(static_cast<uint16_t>(address));
    case BlockDsp:
        return KzvReadDspPort(address);
    case BlockSpc7110Rom:
        return Spc7110ReadDataRom(address);
    case BlockSpc7110Port:
        return Spc7110ReadRegister(0x4800);
    case BlockCx4:
        return KzvCx4GetByte(address);
    case BlockObc1:
        return KzvObc1Read(static_cast<uint16_t>(address));
    case BlockSetaDsp:
        return KzvSetaDspRead(address);
    case BlockSt018:
        return KzvSt018Read(static_cast<uint16_t>(address));
    case BlockBsx:
        return KzvBsxGetByte(address);
    default: {
        const int v = IsSramCode(code) ? KzvSramBlockRead(code, address) : -1;
        return v < 0 ? CpuOpenBus : static_cast<uint8_t>(v);
    }
    }
}

void WriteHandler(uint8_t value, uint32_t address, uint8_t code)
{
    MarkInterruptsMayMove(address, code, true);
    const uint16_t offset = static_cast<uint16_t>(address);
    switch (code) {
    case BlockCpuIo:
        KzvWriteCpuRegister(value, offset);
        break;
    case BlockPpuIo:
        KzvWritePpuRegister(value, offset);
        break;
    case BlockDsp:
        KzvWriteDspPort(value, address);
        break;
    case BlockCx4:
        KzvCx4SetByte(value, offset);
        break;
    case BlockObc1:
        KzvObc1Write(value, offset);
        break;
    case BlockSetaDsp:
        KzvSetaDspWrite(value, address);
        break;
    case BlockSt018:
        KzvSt018Write(value, offset);
        break;
    case BlockBsx:
        KzvBsxSetByte(value, address);
        break;
    default:
        if (IsSramCode(code) && KzvSramBlockWrite(code, address, value) == 1)
            Cpu.SramChanged = 1;
        break;
    }
}

uint32_t SecondAddress(uint32_t address, int wrap)
{
    if (wrap == kWrapPage)
        return (address & 0xFFFF00) | ((address + 1) & 0xFF);
    if (wrap == kWrapBank)
        return (address & 0xFF0000) | ((address + 1) & 0xFFFF);
    return (address + 1) & 0xFFFFFF;
}

// A word whose first byte ends its block (or, under page wrap, its page) is two byte accesses.
bool IsSplit(uint32_t address, int wrap)
{
    return KzvWordIsSplit(address, wrap);
}

// Save-RAM index rules.
uint32_t LoRomIndex(uint32_t address)
{
    return ((address >> 1) & 0x7F8000) | (address & 0x7FFF);
}

uint32_t HiRomIndex(uint32_t address)
{
    return (address & 0x7FFF) - 0x6000 + ((address >> 3) & 0x3E000);
}

// A save RAM maps a whole block to consecutive bytes when the low 12 bits of its mask are set.
bool MapsWholeBlock(uint32_t mask)
{
    return (mask & 0xFFF) == 0xFFF;
}

uintptr_t HostAddress(const uint8_t *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The byte pointer of a save-RAM code, or null.
const uint8_t *SramBytePointer(uint32_t address, uint8_t code)
{
    switch (code) {
    case BlockLoRomSram:
        return MapsWholeBlock(Memory.SramMask) ? Memory.Sram + (LoRomIndex(address) & Memory.SramMask) : nullptr;
    case BlockSlotBSram:
        return MultiCart.SlotBSram && MapsWholeBlock(MultiCart.SlotBSramMask)
                   ? MultiCart.SlotBSram + (LoRomIndex(address) & MultiCart.SlotBSramMask)
                   : nullptr;
    case BlockHiRomSram:
        return MapsWholeBlock(Memory.SramMask) ? Memory.Sram + (HiRomIndex(address) & Memory.SramMask) : nullptr;
    case BlockSramFlat:
        return Memory.Sram + (address & 0xFFFF);
    case BlockBwRamWindow:
        if (!Memory.BwRamWindow || (address & 0x7FFF) < 0x6000)
            return nullptr;
        return Memory.BwRamWindow + (address & 0x7FFF) - 0x6000;
    default:
        return nullptr;
    }
}

uintptr_t BasePointer(uint32_t address, bool forFetch)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry))
        return static_cast<uintptr_t>(entry);
    const uint8_t code = static_cast<uint8_t>(entry);
    switch (code) {
    case BlockSpc7110Rom:
        return static_cast<uintptr_t>(Spc7110BankPointer(address));
    case BlockCx4:
        return static_cast<uintptr_t>(KzvCx4GetBasePointer(address));
    case BlockObc1:
        return static_cast<uintptr_t>(KzvObc1BlockPointer(address));
    case BlockBsx:
        return forFetch ? static_cast<uintptr_t>(KzvBsxGetBasePointer(address)) : 0;
    default: {
        const uint8_t *p = SramBytePointer(address, code);
        return p ? HostAddress(p) - (address & 0xFFFF) : 0;
    }
    }
}

} // namespace

uint8_t KzvCpuReadByteCode(uint32_t address, uint8_t code)
{
    // The CPU registers take the shortest way, and the multiplier's and divider's results, read
    // most often, a shorter one still.
    if (code == BlockCpuIo) {
        KzvMarkAccessStart();
        MarkInterruptsMayMove(address, code, false);
        const uint16_t offset = static_cast<uint16_t>(address);
        uint8_t v;
        if (offset - 0x4214u < 4u) {
            if (MathUnit.Kind != MathIdle)
                KzvMathUnitCatchUp();
            v = Memory.IoRegisters[offset];
        } else {
            v = KzvReadCpuRegister(address);
        }
        KzvChargeMarkedAccess(KzvAccessTime(address));
        return v;
    }
    if (code == BlockPpuIo && CutOffByTransfer(address))
        return CpuOpenBus;
    KzvMarkAccessStart();
    const uint8_t v = IsOpenBusCode(code) ? CpuOpenBus : ReadHandler(address, code);
    KzvChargeMarkedAccess(KzvAccessTime(address));
    return v;
}

void KzvCpuWriteByteCode(uint8_t value, uint32_t address, uint8_t code)
{
    if (code == BlockCpuIo) {
        KzvMarkAccessStart();
        MarkInterruptsMayMove(address, code, true);
        const uint16_t offset = static_cast<uint16_t>(address);
        if (offset == 0x4202) // the multiplicand only waits for the multiplier
            Memory.IoRegisters[0x4202] = value;
        else
            KzvWriteCpuRegister(value, offset);
        KzvChargeMarkedAccess(KzvAccessTime(address));
        return;
    }
    if (code == BlockPpuIo && CutOffByTransfer(address))
        return;
    KzvMarkAccessStart();
    WriteHandler(value, address, code);
    KzvChargeMarkedAccess(KzvAccessTime(address));
}

uint8_t KzvPeekByte(uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry))
        return *KzvMapEntryByte(entry, address);
    const uint8_t code = static_cast<uint8_t>(entry);
    if (IsOpenBusCode(code) || (code == BlockPpuIo && CutOffByTransfer(address)))
        return CpuOpenBus;
    return ReadHandler(address, code);
}

void KzvPokeByte(uint8_t value, uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry)) {
        *KzvMapEntryByte(entry, address) = value;
        return;
    }
    const uint8_t code = static_cast<uint8_t>(entry);
    if (code == BlockPpuIo && CutOffByTransfer(address))
        return;
    WriteHandler(value, address, code);
}

uint16_t KzvCpuReadWordSplitOrCode(uint32_t address, int wrap)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    const uint8_t code = KzvIsBlockCode(entry) ? static_cast<uint8_t>(entry) : 0xFF;
    if (IsSplit(address, wrap) || (code == BlockPpuIo && Cpu.InDMAorHDMA)) {
        const uint8_t lo = KzvCpuReadByte(address);
        CpuOpenBus = lo;
        KzvMathUnitCountCycle();
        const uint8_t hi = KzvCpuReadByte(SecondAddress(address, wrap));
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    const int32_t time = KzvAccessTime(address);
    if (code == 0xFF) {
        uint8_t bytes[2];
        std::memcpy(bytes, KzvMapEntryByte(entry, address), 2);
        KzvChargeAccess(time, 2);
        KzvMathUnitCountCycle();
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    if (IsSramCode(code) || IsOpenBusCode(code)) {
        const uint8_t lo = ReadHandler(address, code);
        const uint8_t hi = ReadHandler(address + 1, code);
        KzvChargeAccess(time, 2);
        KzvMathUnitCountCycle();
        return static_cast<uint16_t>(lo | (hi << 8));
    }
    KzvMarkAccessStart();
    const uint8_t lo = ReadHandler(address, code);
    KzvChargeMarkedAccess(time);
    KzvMathUnitCountCycle(); // the second byte sees one more step
    KzvMarkAccessStart();
    const uint8_t hi = ReadHandler(address + 1, code);
    KzvChargeMarkedAccess(time);
    return static_cast<uint16_t>(lo | (hi << 8));
}

void KzvCpuWriteWordSplitOrCode(uint16_t value, uint32_t address, int wrap, int order)
{
    address &= 0xFFFFFF;
    const uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
    if (IsSplit(address, wrap)) {
        const uint32_t second = SecondAddress(address, wrap);
        if (order == 0) {
            KzvCpuWriteByte(lo, address);
            KzvMathUnitCountCycle();
            KzvCpuWriteByte(hi, second);
        } else {
            KzvCpuWriteByte(hi, second);
            KzvMathUnitCountCycle();
            KzvCpuWriteByte(lo, address);
        }
        return;
    }
    const uint64_t entry = Memory.WriteMap[KzvMapIndex(address)];
    const int32_t time = KzvAccessTime(address);
    if (!KzvIsBlockCode(entry)) {
        const uint8_t bytes[2] = {lo, hi};
        std::memcpy(KzvMapEntryByte(entry, address), bytes, 2);
        KzvChargeAccess(time, 2);
        KzvMathUnitCountCycle();
        return;
    }
    const uint8_t code = static_cast<uint8_t>(entry);
    if (IsSramCode(code) || IsOpenBusCode(code) || code == BlockSpc7110Rom || code == BlockSpc7110Port) {
        WriteHandler(lo, address, code);
        WriteHandler(hi, address + 1, code);
        KzvChargeAccess(time, 2);
        KzvMathUnitCountCycle();
        return;
    }
    // Register windows and chips: one call per byte in the chosen order, each followed by its time.
    // The second byte's cycle is already a step of an operation that the first one started.
    const uint32_t first = order == 0 ? address : address + 1;
    const uint32_t second = order == 0 ? address + 1 : address;
    KzvCpuWriteByteCode(order == 0 ? lo : hi, first, code);
    KzvMathUnitCountCycle();
    KzvCpuWriteByteCode(order == 0 ? hi : lo, second, code);
    (void)time;
}

uintptr_t KzvFetchBasePointer(uint32_t address)
{
    return BasePointer(address, true);
}

uintptr_t KzvBlockBasePointer(uint32_t address)
{
    return BasePointer(address, false);
}

uint8_t *KzvAddressHostPointer(uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (!KzvIsBlockCode(entry))
        return KzvMapEntryByte(entry, address);
    const uint8_t code = static_cast<uint8_t>(entry);
    switch (code) {
    case BlockSpc7110Rom: {
        const uint64_t base = Spc7110BankPointer(address);
        return base ? KzvMapEntryByte(base, address) : nullptr;
    }
    case BlockCx4:
        return KzvCx4GetMemPointer(static_cast<uint16_t>(address));
    case BlockObc1:
        return KzvObc1AddressPointer(static_cast<uint16_t>(address));
    default:
        return const_cast<uint8_t *>(SramBytePointer(address, code));
    }
}
