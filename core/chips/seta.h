// Seta ST010/ST011 port handlers.
#pragma once
#include <cstdint>

using KzvSetaReadFn = uint8_t (*)(uint32_t address);
using KzvSetaWriteFn = void (*)(uint8_t value, uint32_t address);
extern KzvSetaReadFn SetaReadHandler;
extern KzvSetaWriteFn SetaWriteHandler;

// Sets the Seta handlers for chip kind 1 (ST010) or 2 (ST011); any other kind gives none.
void KzvSelectSetaHandlers(uint8_t kind);

// The ST010/ST011 window behind block code 15 (through the fitted chip's handlers).
uint8_t KzvSetaDspRead(uint32_t address);
void KzvSetaDspWrite(uint8_t value, uint32_t address);
// The ST018 window behind block code 16.
uint8_t KzvSt018Read(uint16_t address);
void KzvSt018Write(uint8_t value, uint16_t address);
