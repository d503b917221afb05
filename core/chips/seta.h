// Seta ST010/ST011 port handlers.
#pragma once
#include <cstdint>

using KzvSetaReadFn = uint8_t (*)(uint32_t address);
using KzvSetaWriteFn = void (*)(uint8_t value, uint32_t address);
extern KzvSetaReadFn SetaReadHandler;
extern KzvSetaWriteFn SetaWriteHandler;

// Sets the Seta handlers for chip kind 1 (ST010) or 2 (ST011); any other kind gives none.
void KzvSelectSetaHandlers(uint8_t kind);
