// The memory loader with large images: the interleave repairs, the layouts above 4 MiB and the
// image-size limits.
#include "memory_loader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint32_t kSizes[4] = {0x180000, 0x300000, 0x408000, 0x600000};
    return kzvfuzz::FuzzMemoryLoader(data, size, kSizes);
}
