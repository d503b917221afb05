// The cartridge and memory record: work RAM, video RAM, the I/O register image followed by the
// 12 MiB ROM buffer, save RAM, the main processor's read and write maps and the parsed header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/core_linkage.h"

constexpr uint32_t kWramSize = 0x20000;
constexpr uint32_t kVramSize = 0x10000;
constexpr uint32_t kIoRegisterSize = 0x8000;
constexpr uint32_t kRomBufferSize = 0xC00000; // largest image
constexpr uint32_t kRomBufferSpare = 512;      // room for a copier header's overrun
constexpr uint32_t kMemoryStoreSize = kIoRegisterSize + kRomBufferSize + kRomBufferSpare;
constexpr uint32_t kSramStoreSize = 0x80000;
constexpr uint32_t kMapEntries = 4096;

// Fixed places inside the ROM buffer.
constexpr uint32_t kBsxBiosOffset = 0x300000;
constexpr uint32_t kObc1RamOffset = 0x400000;
constexpr uint32_t kCx4RamOffset = 0x410000;
constexpr uint32_t kSuperFxViewOffset = 0x800000;
constexpr uint32_t kSa1ScratchOffset = 0xBF0000;

struct KzvCartMemory {
    int32_t CopierHeaderCount;
    uint8_t Wram[kWramSize];
    std::vector<uint8_t> MemoryStore; // register image, then the ROM buffer
    uint8_t *Rom;                     // null while not allocated
    std::vector<uint8_t> SramStore;
    uint8_t *Sram;
    int32_t SramStoreSize;
    uint8_t Vram[kVramSize];
    uint8_t *IoRegisters;
    uint8_t *BwRamWindow;
    uint8_t *Cx4Ram;
    uint8_t *Obc1Ram;
    uint8_t *BsxRam;
    uint8_t *BsxBios;
    uint64_t ReadMap[kMapEntries];
    uint64_t WriteMap[kMapEntries];
    uint8_t BlockRomFlags[kMapEntries];
    uint8_t LayoutKind; // 0 ordinary, 1 large unclassified, 2 header in upper part, 3 halves exchanged
    std::string RomFileName;
    char RomTitle[23];
    char RomId[5];
    uint8_t RomRegion;
    uint8_t RomMapByte;
    uint8_t RomType;
    uint8_t RomSizeCode;
    int32_t HeaderChecksum;
    int32_t HeaderComplement;
    uint32_t RomCrc32;
    int32_t FrameRate;
    uint8_t LayoutHiRom;
    uint8_t LayoutLoRom;
    uint8_t SramSizeCode;
    uint32_t SramMask;
    uint32_t CalculatedSize;
    uint32_t CalculatedChecksum;
    // Every byte of the ROM buffer from this offset on is zero (see KzvNoteRomBufferWrite).
    uint32_t RomZeroFrom;
};

extern KzvCartMemory Memory KZV_CORE_LOCAL;

// A load that combines a base image with slot images (Sufami Turbo, Satellaview slot).
struct KzvMultiCartState {
    int32_t MultiCartType; // 0 none, 3 BS slot, 4 Sufami Turbo, 5 BS slot ZBPJ/ZX3J
    uint32_t SlotASize;
    uint32_t SlotBSize;
    uint32_t SlotASramCode;
    uint32_t SlotBSramCode;
    uint32_t SlotBSramMask;
    uint32_t SlotAOffset;
    uint32_t SlotBOffset;
    uint8_t *SlotBSram;
    char SlotAName[261];
    char SlotBName[261];
};

extern KzvMultiCartState MultiCart;

// Allocates and clears all memory (core start-up). False when a buffer cannot be obtained; then
// nothing allocated is kept and Rom is null.
bool KzvAllocateCartMemory(KzvCartMemory &memory);
void KzvFreeCartMemory(KzvCartMemory &memory);

// Save-RAM mask for a size code, clamped to the save-RAM store.
uint32_t KzvSramMaskFor(uint32_t sizeCode);

// Clears the image area of the ROM buffer and the multi-cartridge state (before each load).
void KzvClearRomBuffer(KzvCartMemory &memory);
// The same as a clear followed by a copy of the image (at most kRomBufferSize bytes) to the start
// of the buffer, without writing the copied part twice.
void KzvPlaceRomImage(KzvCartMemory &memory, const uint8_t *image, size_t size);

// A clear writes only below RomZeroFrom, the end of what may be non-zero. So that the buffer is
// then as after a whole clear, everything that writes the ROM buffer other than through the
// memory maps of a cartridge without chips (loads, patches, layout repairs, chips, slot images)
// reports the end of what it wrote here, or the whole buffer.
void KzvNoteRomBufferWrite(KzvCartMemory &memory, uint64_t end);
// At the end of a load, once the maps are built: a cartridge with a chip or slots may write
// anywhere in the buffer, one without them only where its read and write maps point (the game's
// stores, cheats); RomZeroFrom takes that in.
void KzvSettleRomBufferExtent(KzvCartMemory &memory);
