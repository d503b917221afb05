// Random command streams through the DSP-4 port: the first byte picks a command word to start
// with, so the long road commands run on whatever blocks follow, and no segment count may carry
// their results past the output.
#include "core/chips/dsp4.h"
#include "dsp_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kzvfuzz::DspWindow kWindow = {4, 5, 0xC000, {0x8000, 0xC000, 0xBFFF, 0x8001}};
    static const uint8_t kCodes[] = {0x00, 0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09,
                                     0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12};
    if (size == 0)
        return 0;
    const std::vector<uint8_t> start = {kCodes[data[0] & 15], 0x00};
    kzvfuzz::DriveDsp(kWindow, &kDsp4SnapshotBlock, &Dsp4State, sizeof Dsp4State, data + 1, size - 1, start);
    return 0;
}
