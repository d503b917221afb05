// Fuzzes the memory loader: header scoring, copier-header and interleave repair, cartridge
// initialisation and every layout builder. The first byte picks loading switches, the second
// (bits 0-1) one of four image sizes that the rest of the input is tiled up to. Small and large
// images are two targets: every load sums and hashes the whole image, so a large one costs a
// hundred small ones.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"

namespace kzvfuzz {

inline int FuzzMemoryLoader(const uint8_t *data, size_t size, const uint32_t (&sizes)[4])
{
    static bool ready = [] {
        KzvResetCoreSettings();
        return KzvAllocateCartMemory(Memory);
    }();
    if (!ready)
        std::abort();
    if (size < 3)
        return 0;
    const uint8_t switches = data[0];
    const uint32_t target = sizes[data[1] & 3];
    data += 2;
    size -= 2;
    // Kept from input to input and never cleared: every byte of the image is written below.
    static std::unique_ptr<uint8_t[]> buffer;
    static size_t capacity = 0;
    const size_t length = std::max<size_t>(size, target);
    if (length > capacity) {
        buffer = std::make_unique_for_overwrite<uint8_t[]>(length);
        capacity = length;
    }
    std::memcpy(buffer.get(), data, size);
    for (size_t filled = size; filled < length; filled *= 2)
        std::memcpy(buffer.get() + filled, buffer.get(), std::min(filled, length - filled));
    const std::span<const uint8_t> image(buffer.get(), length);
    Settings.LoadForceLoRom = switches & 0x01;
    Settings.LoadForceHiRom = switches & 0x02;
    Settings.LoadForceNoCopierHeader = switches & 0x04;
    Settings.LoadForceInterleaved = switches & 0x08;
    Settings.LoadForceInterleave2 = switches & 0x10;
    Settings.LoadForceInterleaveGd24 = switches & 0x20;
    Settings.RegionForcePal = switches & 0x40;
    Settings.PatchKind = switches >> 7;
    // The memory road refuses only a missing or oversized image, or one of 512 bytes, which the
    // copier-header rule leaves empty.
    constexpr size_t kCopierHeaderBytes = 512;
    if (!KzvLoadRomFromMemory(Memory, image.data(), image.size(), nullptr) && image.size() <= kRomBufferSize &&
        image.size() != kCopierHeaderBytes)
        std::abort();
    if (Memory.CalculatedSize > kRomBufferSize)
        std::abort();
    return 0;
}

} // namespace kzvfuzz
