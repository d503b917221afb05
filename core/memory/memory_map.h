// The main processor's memory map: 4096 entries of 4 KiB blocks per map (read and write).
// An entry below kMapCodeLimit is a KzvMapBlockType code; any other value is the integer value of
// a host address P such that the byte of 24-bit address A lies at P + (A & 0xFFFF). Entries are
// kept as integers so that a bias below the target object is never a pointer.
#pragma once
#include <cstdint>

#include "core/memory/cart_memory.h"

enum KzvMapBlockType : uint8_t {
    BlockCpuIo = 0,
    BlockPpuIo = 1,
    BlockLoRomSram = 2,
    BlockSlotBSram = 3,
    BlockHiRomSram = 4,
    BlockDsp = 5,
    BlockSramFlat = 6,
    BlockBwRamWindow = 7,
    BlockBwRamBitmap2 = 8,
    BlockBwRamBitmap4 = 9,
    BlockSpc7110Rom = 10,
    BlockSpc7110Port = 11,
    BlockHiRomSramReadOnly = 12,
    BlockCx4 = 13,
    BlockObc1 = 14,
    BlockSetaDsp = 15,
    BlockSt018 = 16,
    BlockBsx = 17,
    BlockNone = 18,
};

constexpr uint64_t kMapCodeLimit = 19;

inline uint32_t KzvMapIndex(uint32_t address) { return (address >> 12) & 0xFFF; }
inline bool KzvIsBlockCode(uint64_t entry) { return entry < kMapCodeLimit; }

// Entry whose block shows `target` at address offset `window` (the entry's bias is target - window).
inline uint64_t KzvMapEntryFor(const uint8_t *target, uint32_t window)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(target)) - window;
}

// The byte of `address` through a pointer entry.
inline uint8_t *KzvMapEntryByte(uint64_t entry, uint32_t address)
{
    return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(entry + (address & 0xFFFF)));
}

// Save-RAM block codes (2, 3, 4, 6, 7, 12): the byte a read of `address` returns, or -1 when the
// code is not a save-RAM code (or names no byte: 8, 9 read open bus).
int KzvSramBlockRead(uint8_t code, uint32_t address);

// Save-RAM block codes on write: -1 when the code is not a save-RAM code, 0 when the write was
// dropped or must not mark the save RAM changed, 1 when it stored the byte and the save RAM
// counts as changed.
int KzvSramBlockWrite(uint8_t code, uint32_t address, uint8_t value);

// Folds an offset into an image of the given size, the way a cartridge mirrors its ROM chips.
uint32_t KzvMirrorOffset(uint32_t size, uint32_t offset);

// Every entry of both maps 18 and every ROM flag 0.
void KzvClearMaps(KzvCartMemory &memory);

// Primitives of the layout builders; they write ReadMap and BlockRomFlags. Bank and address
// ranges are inclusive and walked in 4 KiB blocks.
void KzvMapSystemArea(KzvCartMemory &memory);
void KzvMapWram(KzvCartMemory &memory);
void KzvMapLoRomSram(KzvCartMemory &memory);
void KzvMapHiRomSram(KzvCartMemory &memory);
void KzvMapDspChip(KzvCartMemory &memory);
void KzvMapLoRomRange(KzvCartMemory &memory, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                      uint32_t lastAddress, uint32_t size);
void KzvMapLoRomRangeAt(KzvCartMemory &memory, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                        uint32_t lastAddress, uint32_t size, uint32_t base);
void KzvMapHiRomRange(KzvCartMemory &memory, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                      uint32_t lastAddress, uint32_t size, uint32_t base);
// A code in every block of the range, with the given ROM flag.
void KzvMapCodeRange(KzvCartMemory &memory, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                     uint32_t lastAddress, uint8_t code, uint8_t romFlag = 0);
// A memory window: address `window` of every bank in the range shows target[0]; ROM flag 0.
void KzvMapWindowRange(KzvCartMemory &memory, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                       uint32_t lastAddress, const uint8_t *target, uint32_t window);
// WriteMap := ReadMap with every ROM block shut (code 18).
void KzvBuildWriteMap(KzvCartMemory &memory);

// The same map kinds for a map other than the main read map (the SA-1's maps).
void KzvFillMapRange(uint64_t *map, uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress,
                     uint32_t lastAddress, uint64_t entry);
