// Random command streams through the DSP-1 port of each of its three layouts.
#include "core/chips/dsp1.h"
#include "dsp_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kzvfuzz::DspWindow kLayouts[3] = {
        {1, 0, 0xC000, {0x8000, 0xC000, 0xBFFF, 0xFFFF}},
        {1, 1, 0x4000, {0x0000, 0x4000, 0x3FFF, 0x7FFF}},
        {1, 2, 0x7000, {0x6000, 0x7000, 0x6FFF, 0x7FFF}},
    };
    if (size == 0)
        return 0;
    kzvfuzz::DriveDsp(kLayouts[data[0] % 3], &kDsp1SnapshotBlock, &Dsp1State, sizeof Dsp1State, data + 1, size - 1);
    return 0;
}
