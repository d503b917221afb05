// Fuzzes the memory loader: header scoring, copier-header and interleave repair, cartridge
// initialisation and every layout builder. The first byte picks loading switches, the second an
// image size that the rest of the input is tiled up to, so the large-image roads run too.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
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
    // Large images cost time: one input in eight asks for one of them.
    static const uint32_t kSizes[] = {0, 0x8000, 0x10000, 0x20000, 0x180000, 0x300000, 0x408000, 0x600000};
    const uint32_t index = (data[1] & 0x38) == 0x38 ? (data[1] & 7) : (data[1] & 3);
    const uint32_t target = kSizes[index];
    data += 2;
    size -= 2;
    std::vector<uint8_t> image(data, data + size);
    if (target > image.size()) {
        image.resize(target);
        for (size_t filled = size; filled < target; filled *= 2)
            std::memcpy(image.data() + filled, image.data(), std::min<size_t>(filled, target - filled));
    }
    Settings.LoadForceLoRom = switches & 0x01;
    Settings.LoadForceHiRom = switches & 0x02;
    Settings.LoadForceNoCopierHeader = switches & 0x04;
    Settings.LoadForceInterleaved = switches & 0x08;
    Settings.LoadForceInterleave2 = switches & 0x10;
    Settings.LoadForceInterleaveGd24 = switches & 0x20;
    Settings.RegionForcePal = switches & 0x40;
    Settings.PatchKind = switches >> 7;
    if (!KzvLoadRomFromMemory(Memory, image.data(), image.size(), nullptr) && image.size() <= kRomBufferSize)
        std::abort(); // the memory road refuses only a missing or oversized image
    if (Memory.CalculatedSize > kRomBufferSize)
        std::abort();
    return 0;
}
