// What the memory map and cartridge set-up see of the DSP-1..DSP-4 chips.
#pragma once
#include <cstdint>

// The fitted DSP's bus window (layout 0-5) and the boundary between its data and status ports.
struct KzvDspBusConfig {
    uint32_t Layout;
    uint32_t Boundary;
};
extern KzvDspBusConfig DspBusConfig;

using KzvDspReadFn = uint8_t (*)(uint16_t address);
using KzvDspWriteFn = void (*)(uint8_t value, uint16_t address);
extern KzvDspReadFn DspReadHandler;
extern KzvDspWriteFn DspWriteHandler;

// Sets the DSP handlers for chip 1-4 (DSP-1..DSP-4); 0 gives none.
void KzvSelectDspHandlers(uint8_t chipNumber);

// The DSP window behind block code 5 (24-bit address).
uint8_t KzvReadDspPort(uint32_t address);
void KzvWriteDspPort(uint8_t value, uint32_t address);
// Resets the fitted DSP chip.
void KzvClearDspChips();
