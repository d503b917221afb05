// The memory loader with images of up to 128 KiB (0 keeps the input's own size).
#include "memory_loader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint32_t kSizes[4] = {0, 0x8000, 0x10000, 0x20000};
    return kzvfuzz::FuzzMemoryLoader(data, size, kSizes);
}
