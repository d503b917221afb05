// DSP-1 arithmetic shared by the command interpreter (dsp1.cpp) and its computations
// (dsp1_math.cpp). 16-bit fixed point: a product of two words is formed in 32 bits and shifted
// right arithmetically by 15.
#pragma once
#include <cstdint>

#include "core/chips/dsp1.h"

// A floating value: mantissa (a fraction of 32768) times 2^exponent.
struct Dsp1Float {
    int16_t mantissa;
    int16_t exponent;
};

int16_t Dsp1Sin(int16_t angle);
int16_t Dsp1Cos(int16_t angle);
Dsp1Float Dsp1Inverse(int16_t mantissa, int16_t exponent);
// Mantissa shifted up until bit 14 differs from the sign; exponent = the shift count (0-15).
Dsp1Float Dsp1Normalize(int16_t value);
// The same for a 32-bit value; shift count 0-30.
Dsp1Float Dsp1NormalizeDouble(int32_t value);
// mantissa × 2^exponent back to a word, saturating for positive exponents.
int16_t Dsp1Truncate(int16_t mantissa, int32_t exponent);

// One computation per command kind: reads the parameter words, keeps its fields and writes its
// result words into the output buffer.
using Dsp1Computation = void (*)(KzvDsp1State &s);
void Dsp1Multiply(KzvDsp1State &s);
void Dsp1MultiplyPlusOne(KzvDsp1State &s);
void Dsp1InverseCommand(KzvDsp1State &s);
void Dsp1Triangle(KzvDsp1State &s);
void Dsp1Radius(KzvDsp1State &s);
void Dsp1Range(KzvDsp1State &s);
void Dsp1RangePlusOne(KzvDsp1State &s);
void Dsp1Distance(KzvDsp1State &s);
void Dsp1Rotate(KzvDsp1State &s);
void Dsp1Polar(KzvDsp1State &s);
void Dsp1AttitudeA(KzvDsp1State &s);
void Dsp1AttitudeB(KzvDsp1State &s);
void Dsp1AttitudeC(KzvDsp1State &s);
void Dsp1ObjectiveA(KzvDsp1State &s);
void Dsp1ObjectiveB(KzvDsp1State &s);
void Dsp1ObjectiveC(KzvDsp1State &s);
void Dsp1SubjectiveA(KzvDsp1State &s);
void Dsp1SubjectiveB(KzvDsp1State &s);
void Dsp1SubjectiveC(KzvDsp1State &s);
void Dsp1ScalarA(KzvDsp1State &s);
void Dsp1ScalarB(KzvDsp1State &s);
void Dsp1ScalarC(KzvDsp1State &s);
void Dsp1Gyrate(KzvDsp1State &s);
void Dsp1Parameter(KzvDsp1State &s);
// Raster command: the line number from the parameter, then the first line.
void Dsp1RasterStart(KzvDsp1State &s);
// The line Op0AVS into the first 8 output bytes; the line number then rises by one.
void Dsp1RasterStep(KzvDsp1State &s);
void Dsp1Project(KzvDsp1State &s);
void Dsp1Target(KzvDsp1State &s);
void Dsp1MemoryTest(KzvDsp1State &s);
void Dsp1MemorySize(KzvDsp1State &s);
