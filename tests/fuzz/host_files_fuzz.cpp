// Fuzzes the host's readers of outside files: the first byte picks the translation patch applier
// (an IPS file over a small image) or the remembered-path decoder (rom-path.txt).
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/host_paths.h"
#include "host/translation_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> body(data + 1, data + size);
    if (data[0] & 1) {
        const std::u16string path = DecodeRomPath(body);
        if (path.size() > body.size() / 2 || path.find(u'\0') != std::u16string::npos)
            std::abort();
        return 0;
    }
    // A patch can only name offsets below 16 MiB plus one record's length.
    constexpr size_t kMostGrowth = 0xFFFFFF + 0xFFFF;
    // Both kept from input to input, so that an image grown to 16 MiB needs no fresh memory.
    static std::vector<uint8_t> image, patch;
    image.assign(300, 0xA5);
    patch = body;
    if (patch.size() >= 5 && (data[0] & 2))
        std::copy_n("PATCH", 5, patch.begin()); // let the records get explored
    ApplyTranslationPatch(patch, image);
    if (image.size() < 300 || image.size() > kMostGrowth)
        std::abort();
    return 0;
}
