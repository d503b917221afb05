#include "core/memory/cart_memory.h"

#include <cstring>
#include <new>

#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/ppu/tile_cache.h"
#include "core/superfx/superfx.h"

KzvCartMemory Memory;
KzvMultiCartState MultiCart;

namespace {

// Each tile cache starts one entry into its block: a run's reference to a row of a vertically
// flipped tile, read upwards from the entry's last row, may point up to seven rows before the
// cache's first entry.
void FreeTileCaches()
{
    for (int i = 0; i < kTileCacheCount; ++i) {
        if (TileCacheBuffers[i])
            delete[] (TileCacheBuffers[i] - kTileEntryBytes);
        TileCacheBuffers[i] = nullptr;
        delete[] TileValidityBuffers[i];
        TileValidityBuffers[i] = nullptr;
    }
}

} // namespace

bool KzvAllocateCartMemory(KzvCartMemory &memory)
{
    for (int i = 0; i < kTileCacheCount; ++i) {
        if (!TileCacheBuffers[i]) {
            uint8_t *const block = new (std::nothrow) uint8_t[kTileEntryBytes + kTileCacheBytes[i]];
            TileCacheBuffers[i] = block ? block + kTileEntryBytes : nullptr;
        }
        if (!TileValidityBuffers[i])
            TileValidityBuffers[i] = new (std::nothrow) uint8_t[kTileValidityBytes[i]];
        if (!TileCacheBuffers[i] || !TileValidityBuffers[i]) {
            memory.Rom = nullptr;
            FreeTileCaches();
            return false;
        }
    }
    // The stores are sized once and never reallocated: map entries and chip pointers into them
    // stay valid for the life of the process.
    if (memory.MemoryStore.size() != kMemoryStoreSize) {
        try {
            memory.MemoryStore.assign(kMemoryStoreSize, 0);
            memory.SramStore.assign(kSramStoreSize, 0);
        } catch (const std::bad_alloc &) {
            memory.Rom = nullptr;
            FreeTileCaches();
            return false;
        }
    } else {
        std::memset(memory.MemoryStore.data(), 0, memory.MemoryStore.size());
        std::memset(memory.SramStore.data(), 0, memory.SramStore.size());
    }
    memory.SramStoreSize = static_cast<int32_t>(kSramStoreSize);
    memory.Sram = memory.SramStore.data();
    std::memset(memory.Wram, 0, sizeof memory.Wram);
    std::memset(memory.Vram, 0, sizeof memory.Vram);
    for (int i = 0; i < kTileCacheCount; ++i) {
        std::memset(TileCacheBuffers[i], 0, kTileCacheBytes[i]);
        std::memset(TileValidityBuffers[i], 0, kTileValidityBytes[i]);
    }

    memory.RomZeroFrom = 0;
    memory.IoRegisters = memory.MemoryStore.data();
    memory.Rom = memory.IoRegisters + kIoRegisterSize;
    memory.Cx4Ram = memory.Rom + kCx4RamOffset;
    memory.Obc1Ram = memory.Rom + kObc1RamOffset;
    memory.BsxRam = memory.Rom + kObc1RamOffset;
    memory.BsxBios = memory.Rom + kBsxBiosOffset;
    memory.BwRamWindow = memory.Sram;

    GsuHostLink.pvRegisters = memory.IoRegisters + 0x3000;
    GsuHostLink.nRamBanks = 2;
    GsuHostLink.pvRam = memory.Sram;
    GsuHostLink.nRomBanks = 64;
    GsuHostLink.pvRom = memory.Rom;
    return true;
}

void KzvFreeCartMemory(KzvCartMemory &memory)
{
    memory.Rom = nullptr;
    FreeTileCaches();
}

uint32_t KzvSramMaskFor(uint32_t sizeCode)
{
    if (sizeCode == 0)
        return 0;
    // A header code of 10 or more would name more save RAM than the store holds.
    if (sizeCode >= 9)
        return kSramStoreSize - 1;
    return (1024u << sizeCode) - 1;
}

namespace {

// A cartridge whose chips or slots are still set up (a load that failed after the clear leaves
// the last game's): its emulation may write the buffer outside the maps.
bool ChipsOrSlotsSetUp()
{
    return Settings.HasSuperFX || Settings.DspChipNumber || Settings.HasSa1 || Settings.HasCx4 || Settings.HasSdd1 ||
           Settings.HasSpc7110 || Settings.HasSpc7110Rtc || Settings.HasObc1 || Settings.SetaChipKind ||
           Settings.HasSrtc || Settings.HasBsx || Settings.HasMsu1 || MultiCart.MultiCartType != 0;
}

// After a clear that left [0, kept) to be written: what may be non-zero from now on.
uint32_t ZeroFromAfterClear(uint32_t kept) { return ChipsOrSlotsSetUp() ? kRomBufferSize : kept; }

} // namespace

void KzvClearRomBuffer(KzvCartMemory &memory)
{
    if (memory.Rom) {
        std::memset(memory.Rom, 0, memory.RomZeroFrom);
        memory.RomZeroFrom = ZeroFromAfterClear(0);
    }
    std::memset(&MultiCart, 0, sizeof MultiCart);
}

void KzvPlaceRomImage(KzvCartMemory &memory, const uint8_t *image, size_t size)
{
    if (memory.Rom) {
        const uint32_t n = static_cast<uint32_t>(size < kRomBufferSize ? size : kRomBufferSize);
        std::memcpy(memory.Rom, image, n);
        if (memory.RomZeroFrom > n)
            std::memset(memory.Rom + n, 0, memory.RomZeroFrom - n);
        memory.RomZeroFrom = ZeroFromAfterClear(n);
    }
    std::memset(&MultiCart, 0, sizeof MultiCart);
}

void KzvNoteRomBufferWrite(KzvCartMemory &memory, uint64_t end)
{
    const uint32_t e = static_cast<uint32_t>(end < kRomBufferSize ? end : kRomBufferSize);
    if (e > memory.RomZeroFrom)
        memory.RomZeroFrom = e;
}

void KzvSettleRomBufferExtent(KzvCartMemory &memory)
{
    if (!memory.Rom)
        return;
    if (ChipsOrSlotsSetUp()) {
        memory.RomZeroFrom = kRomBufferSize;
        return;
    }
    KzvNoteRomBufferWrite(memory, memory.CalculatedSize);
    const uint8_t *rom = memory.Rom;
    for (const uint64_t *map : {memory.ReadMap, memory.WriteMap}) {
        for (uint32_t i = 0; i < kMapEntries; ++i) {
            if (KzvIsBlockCode(map[i]))
                continue;
            // A map block shows 4 KiB from where it points.
            const uint8_t *p = KzvMapEntryByte(map[i], i << 12);
            if (p >= rom && p < rom + kRomBufferSize)
                KzvNoteRomBufferWrite(memory, uint64_t(p - rom) + 0x1000);
        }
    }
}
