// Random command streams through the DSP-3 data register: board sizes, cell positions, table
// counts and code streams all come from the input, and no table may be indexed outside itself.
// Whatever state the stream leaves, the chip sent idle must then transpose one 8 x 8 bit block
// (command $18) exactly and go idle after it.
#include <cstdlib>

#include "core/chips/dsp3.h"
#include "dsp_fuzz_common.h"

namespace {

constexpr uint32_t kDataPort = 0x308000;

void CheckTranspose(const uint8_t (&in)[8])
{
    Dsp3GoIdle();
    KzvWriteDspPort(0x18, kDataPort);
    KzvWriteDspPort(1, kDataPort); // one block
    KzvWriteDspPort(0, kDataPort);
    for (uint8_t b : in)
        KzvWriteDspPort(b, kDataPort);
    for (int k = 0; k < 8; ++k) {
        uint8_t want = 0; // bit k of input byte i goes to bit 7 - i
        for (int i = 0; i < 8; ++i)
            want |= static_cast<uint8_t>(((in[i] >> k) & 1) << (7 - i));
        if (KzvReadDspPort(kDataPort) != want)
            std::abort();
    }
    if (KzvReadDspPort(kDataPort) != 0x80)
        std::abort(); // not idle after the last block
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const kzvfuzz::DspWindow kWindow = {3, 4, 0xC000, {0x8000, 0xC000, 0xBFFF, 0x8123}};
    static const uint8_t kCommands[] = {0x02, 0x03, 0x06, 0x07, 0x0C, 0x0F, 0x10, 0x18,
                                        0x1C, 0x1E, 0x1F, 0x38, 0x3E, 0x06, 0x1E, 0x38};
    if (size == 0)
        return 0;
    kzvfuzz::DriveDsp(kWindow, nullptr, &Dsp3State, sizeof Dsp3State, data + 1, size - 1,
                      {kCommands[data[0] & 15]});
    uint8_t block[8] = {};
    for (size_t i = 0; i < 8 && i < size; ++i)
        block[i] = data[size - 1 - i];
    CheckTranspose(block);
    return 0;
}
