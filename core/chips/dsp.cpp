// The DSP window shared by the four DSP chips: handler selection, bus entry and reset.
#include "core/chips/dsp.h"

#include "core/chips/dsp1.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp3.h"
#include "core/chips/dsp4.h"
#include "core/cpu/cpu_state.h"

namespace {

struct DspHandlers {
    KzvDspReadFn read;
    KzvDspWriteFn write;
};

// By DSP chip number 0-4.
constexpr DspHandlers kHandlers[5] = {
    {nullptr, nullptr},
    {Dsp1ReadPort, Dsp1WritePort},
    {Dsp2ReadPort, Dsp2WritePort},
    {Dsp3ReadPort, Dsp3WritePort},
    {Dsp4ReadPort, Dsp4WritePort},
};

} // namespace

void KzvSelectDspHandlers(uint8_t chipNumber)
{
    // A number above 4 takes row 0, so both pointers become null and the window acts as if no DSP
    // were fitted.
    const DspHandlers &h = kHandlers[chipNumber < 5 ? chipNumber : 0];
    DspReadHandler = h.read;
    DspWriteHandler = h.write;
}

uint8_t KzvReadDspPort(uint32_t address)
{
    // The cast keeps the low 16 bits, so a handler sees an offset within the bank. Without a
    // handler the open-bus value answers.
    return DspReadHandler ? DspReadHandler(static_cast<uint16_t>(address)) : CpuOpenBus;
}

void KzvWriteDspPort(uint8_t value, uint32_t address)
{
    if (DspWriteHandler)
        DspWriteHandler(value, static_cast<uint16_t>(address));
}

void KzvClearDspChips()
{
    // All four records are reset whichever chip is selected, and the handler pointers stay as they
    // are.
    Dsp1Reset();
    Dsp2Reset();
    Dsp3Reset();
    Dsp4Reset();
}
