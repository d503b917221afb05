// Fuzzes the BPS patch applier (first byte: checksum repair, checksum switch, copier header).
#include "patch_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return size ? FuzzPatch(data, size, KzvApplyBpsPatch, true) : 0;
}
