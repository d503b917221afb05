// Shared harness of the patch fuzzers: a fixed image in the ROM buffer, the patch's own trailing
// checksum repaired so that the body gets explored, and the check that a failed patch leaves
// the image exactly as it was.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/checksum.h"
#include "core/memory/patches.h"
#include "core/memory/settings.h"
#include "core/memory/stream.h"

inline int FuzzPatch(const uint8_t *data, size_t size, KzvPatchApplier applier, bool repairChecksum)
{
    constexpr uint32_t kImage = 0x10000, kWatched = 0x40000;
    static std::vector<uint8_t> original;
    static bool ready = [] {
        KzvResetCoreSettings();
        if (!KzvAllocateCartMemory(Memory))
            return false;
        original.resize(kWatched, 0);
        for (uint32_t i = 0; i < kImage; ++i)
            original[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
        std::memcpy(Memory.Rom, original.data(), kWatched);
        return true;
    }();
    if (!ready || size < 1)
        std::abort();
    const uint8_t mode = data[0];
    std::vector<uint8_t> patch(data + 1, data + size);
    if (repairChecksum && (mode & 1) && patch.size() >= 4) {
        const uint32_t crc = KzvCrc32(patch.data(), patch.size() - 4);
        for (int i = 0; i < 4; ++i)
            patch[patch.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    Settings.PatchChecksumIgnored = (mode >> 1) & 1;
    Settings.PatchKind = 0;
    const int32_t header = (mode & 4) ? 512 : 0;
    uint32_t imageSize = kImage;
    memStream stream(static_cast<const uint8_t *>(patch.data()), patch.size());
    const bool ok = applier(stream, header, imageSize);
    if (ok) {
        if (imageSize > kRomBufferSize)
            std::abort();
        std::memset(Memory.Rom, 0, kRomBufferSize);
        std::memcpy(Memory.Rom, original.data(), kWatched);
    } else if (imageSize != kImage || Settings.PatchKind != 0 ||
               std::memcmp(Memory.Rom, original.data(), kWatched) != 0) {
        std::abort(); // a failed patch changed the image
    }
    return 0;
}
