// What the DSP-4 protocol (dsp4.cpp) and its long road routines (dsp4_road.cpp) share.
#pragma once
#include <cstdint>

#include "core/chips/dsp4.h"

// W(o), L(o): the little-endian word and double word at byte o of the collected block.
int16_t Dsp4Word(const KzvDsp4State &s, int32_t offset);
int32_t Dsp4Long(const KzvDsp4State &s, int32_t offset);
// Appends to the results; false (and nothing appended) when they would pass the 512-byte buffer.
bool Dsp4EmitWord(KzvDsp4State &s, int16_t value);
bool Dsp4EmitByte(KzvDsp4State &s, uint8_t value);
// Asks for the next block of a long command: `bytes` bytes, continued in `state`.
void Dsp4AskFor(KzvDsp4State &s, int32_t bytes, uint8_t state);
void Dsp4EndCommand(KzvDsp4State &s);
// Places one sprite into the results. `visible` is the flag the placements of one run share.
void Dsp4PlaceSprite(KzvDsp4State &s, int16_t x, int16_t y, int16_t attribute, bool large, bool &visible,
                     bool emptyEntry);

// Whether a command word is a long (resumable) road command, and its highest resume state.
bool Dsp4IsRoadCommand(uint16_t command);
int Dsp4LastRoadState(uint16_t command);
// One run of the long command in s.command from resume point s.Logic.
void Dsp4RunRoadCommand(KzvDsp4State &s);

constexpr int32_t kDsp4OutputSize = 512;
