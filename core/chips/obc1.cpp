/*
 * Serves an 8 KiB RAM window in which seven addresses act as registers. Writes to $7FF5 and $7FF6
 * set the selection in Obc1, and $7FF0-$7FF4 reach a table entry through it. Writes also land in
 * RAM at their own offset, so the selection can be rebuilt from there, as reset does. Two snapshot
 * blocks describe the selection and the RAM separately.
 */
#include "core/chips/obc1.h"

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace {

constexpr uint16_t kWindowBase = 0x6000;
constexpr uint32_t kRamSize = 0x2000;
constexpr uint16_t kRegisterFirst = 0x7FF0;
constexpr uint16_t kRegisterLast = 0x7FF6;
constexpr uint16_t kTableLow = 0x1800;
constexpr uint16_t kTableHigh = 0x1C00;

// The mask wraps the offset, which works only while kRamSize is a power of two.
uint8_t &Ram(uint32_t offset) { return Memory.Obc1Ram[offset & (kRamSize - 1)]; }
uint8_t &WindowByte(uint16_t address) { return Ram(static_cast<uint32_t>(address - kWindowBase)); }

// Entries are four bytes long: table $1800, entry 5, byte 2 is offset $1816.
uint8_t &EntryByte(int j) { return Ram(Obc1.basePtr + Obc1.address * 4u + static_cast<uint32_t>(j)); }
// Four entries share a byte: entry 5 uses the byte at table + $201, with a shift of 2.
uint8_t &PackedByte() { return Ram(Obc1.basePtr + 0x200u + Obc1.address / 4u); }

bool IsRegister(uint16_t address) { return address >= kRegisterFirst && address <= kRegisterLast; }

void SelectFromRam()
{
    Obc1.basePtr = (Ram(0x1FF5) & 1) ? kTableLow : kTableHigh;
    Obc1.address = Ram(0x1FF6) & 0x7F;
    Obc1.shift = static_cast<uint16_t>((Ram(0x1FF6) & 3) * 2);
}

bool Present() { return Settings.HasObc1 != 0; }
uint8_t *RamArea() { return Memory.Obc1Ram; }

bool Check(const void *staged, int)
{
    const auto *s = static_cast<const Obc1State *>(staged);
    return s->address <= 0x7F && (s->basePtr == kTableLow || s->basePtr == kTableHigh) && s->shift <= 6 &&
           s->shift % 2 == 0;
}

const FieldDescriptor kObc1Fields[] = {
    KZV_INT_FIELD(Obc1State, address),
    KZV_INT_FIELD(Obc1State, basePtr),
    KZV_INT_FIELD(Obc1State, shift),
};

} // namespace

Obc1State Obc1;

uint8_t KzvObc1Read(uint16_t address)
{
    switch (address) {
    case 0x7FF0:
    case 0x7FF1:
    case 0x7FF2:
    case 0x7FF3:
        return EntryByte(address - 0x7FF0);
    case 0x7FF4:
        return PackedByte();
    default:
        return WindowByte(address);
    }
}

void KzvObc1Write(uint8_t value, uint16_t address)
{
    switch (address) {
    case 0x7FF0:
    case 0x7FF1:
    case 0x7FF2:
    case 0x7FF3:
        EntryByte(address - 0x7FF0) = value;
        break;
    case 0x7FF4: {
        uint8_t &packed = PackedByte();
        // Only the selected entry's two bits change: $FF with shift 2 and value 1 becomes $F7.
        packed = static_cast<uint8_t>((packed & ~(3u << Obc1.shift)) | (value & 3u) << Obc1.shift);
        break;
    }
    case 0x7FF5:
        Obc1.basePtr = (value & 1) ? kTableLow : kTableHigh;
        break;
    case 0x7FF6:
        Obc1.address = value & 0x7F;
        Obc1.shift = static_cast<uint16_t>((value & 3) * 2);
        break;
    default:
        break;
    }
    WindowByte(address) = value; // every write also lands in RAM at its own offset
}

uint64_t KzvObc1BlockPointer(uint32_t address)
{
    // Reads of $7FF0-$7FF4 depend on the current selection, so a plain pointer cannot serve them.
    if (IsRegister(static_cast<uint16_t>(address)))
        return 0;
    return KzvMapEntryFor(Memory.Obc1Ram, kWindowBase);
}

uint8_t *KzvObc1AddressPointer(uint16_t address)
{
    // An address below the window would give a negative offset that the mask wraps into RAM.
    if (IsRegister(address) || address < kWindowBase)
        return nullptr;
    return &WindowByte(address);
}

void KzvObc1Reset()
{
    // The fill must come first, since the selection is read from it: table $1800, entry 127, shift
    // 6.
    std::memset(Memory.Obc1Ram, 0xFF, kRamSize);
    SelectFromRam();
}

const SnapshotChipBlock kObc1SnapshotBlock = {
    "OBC", Present, &Obc1, sizeof(Obc1State), kObc1Fields,
    static_cast<int>(sizeof kObc1Fields / sizeof kObc1Fields[0]), nullptr, 0, nullptr, Check, nullptr};

const SnapshotChipBlock kObc1RamSnapshotBlock = {
    "OBM", Present, nullptr, 0, nullptr, 0, RamArea, static_cast<int32_t>(kRamSize), nullptr, nullptr, nullptr};
