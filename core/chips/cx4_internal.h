// Internals shared by the Cx4's command files: bounded RAM and ROM access and the maths.
#pragma once
#include <cstdint>

constexpr uint32_t kCx4RamSize = 0x2000;

// RAM byte at an offset; outside the 8 KiB a read gives 0 and a write is dropped.
uint8_t &Cx4Ram(uint32_t offset);
uint32_t Cx4Word(uint32_t offset);
int16_t Cx4SWord(uint32_t offset);
void Cx4SetWord(uint32_t offset, uint32_t value);
uint32_t Cx4Get24(uint32_t offset);
void Cx4Set24(uint32_t offset, uint32_t value);

// ROM-buffer offset of a 24-bit cartridge address (banks of 32 KiB, not folded).
uint32_t Cx4RomOffset(uint32_t address);
// ROM-buffer byte; 0 past the buffer.
uint8_t Cx4RomByte(uint32_t offset);

// 32-bit wrapping product.
int32_t Cx4Mul(int32_t a, int32_t b);
// A double truncated toward zero; 0 for infinities, NaN and values outside 32 bits.
int32_t Cx4Trunc(double v);

struct Cx4Rotation {
    uint8_t x, y, z; // 128 steps a turn
    int32_t scale;
};
struct Cx4Point {
    int32_t x, y;
};
Cx4Point Cx4TransformFlat(const Cx4Rotation &r, double x, double y, double z);
Cx4Point Cx4TransformPerspective(const Cx4Rotation &r, double x, double y, double z);

void Cx4ScaleVector();
void Cx4Trapezoid();
void Cx4BuildOam();
void Cx4ScaleRotate(int rowGap);
void Cx4TransformLines();
void Cx4DrawWireframe();
void Cx4Disintegrate();
void Cx4BitplaneWave();
