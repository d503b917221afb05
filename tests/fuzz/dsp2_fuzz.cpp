// Random command streams through the DSP-2 port, inside and outside its two windows.
#include "core/chips/dsp2.h"
#include "dsp_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kzvfuzz::DspWindow kWindow = {2, 3, 0x10000, {0x8000, 0x6000, 0xBFFF, 0x7000}};
    kzvfuzz::DriveDsp(kWindow, &kDsp2SnapshotBlock, &Dsp2State, sizeof Dsp2State, data, size);
    return 0;
}
