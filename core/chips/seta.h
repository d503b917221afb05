// Seta ST010 (racing maths on save RAM), ST011 and ST018 (board-game command exchange).
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

using KzvSetaReadFn = uint8_t (*)(uint32_t address);
using KzvSetaWriteFn = void (*)(uint8_t value, uint32_t address);
extern KzvSetaReadFn SetaReadHandler;
extern KzvSetaWriteFn SetaWriteHandler;

struct St010State {
    uint8_t input_params[16];
    uint8_t output_params[16];
    uint8_t op_reg;         // command number
    uint8_t execute;        // control register; bit 7 runs the command
    uint8_t control_enable; // set by the first write to banks $60-$67
};
extern St010State St010;

// Sets the Seta handlers for chip kind 1 (ST010) or 2 (ST011); any other kind gives none.
void KzvSelectSetaHandlers(uint8_t kind);

// The ST010/ST011 window behind block code 15 (through the fitted chip's handlers).
uint8_t KzvSetaDspRead(uint32_t address);
void KzvSetaDspWrite(uint8_t value, uint32_t address);
uint8_t KzvSt010Read(uint32_t address);
void KzvSt010Write(uint8_t value, uint32_t address);
uint8_t KzvSt011Read(uint32_t address);
void KzvSt011Write(uint8_t value, uint32_t address);
// The ST018 window behind block code 16.
uint8_t KzvSt018Read(uint16_t address);
void KzvSt018Write(uint8_t value, uint16_t address);
// Reply bytes the ST018 still holds for $3804.
uint32_t KzvSt018ReplyCount();
// Forgets the state of all three chips (a new cartridge).
void KzvResetSetaExchanges();

// Tables of the ST010, for tests: sine by the angle's high byte, arctangent by (x, y) in 0-31.
int16_t St010Sine(uint8_t index);
uint8_t St010ArcTan(int x, int y);

extern const SnapshotChipBlock kSt010SnapshotBlock;
