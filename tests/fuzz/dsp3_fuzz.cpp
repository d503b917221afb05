// Random command streams through the DSP-3 data register: board sizes, cell positions, table
// counts and code streams all come from the input, and no table may be indexed outside itself.
#include "core/chips/dsp3.h"
#include "dsp_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kzvfuzz::DspWindow kWindow = {3, 4, 0xC000, {0x8000, 0xC000, 0xBFFF, 0x8123}};
    static const uint8_t kCommands[] = {0x02, 0x03, 0x06, 0x07, 0x0C, 0x0F, 0x10, 0x18,
                                        0x1C, 0x1E, 0x1F, 0x38, 0x3E, 0x06, 0x1E, 0x38};
    if (size == 0)
        return 0;
    kzvfuzz::DriveDsp(kWindow, nullptr, &Dsp3State, sizeof Dsp3State, data + 1, size - 1,
                      {kCommands[data[0] & 15]});
    return 0;
}
