// S-DD1 decompressor and bank mapper.
#pragma once
#include <cstdint>

// Fills out with count bytes (0 = 65536) decompressed from source.
void KzvSdd1Decompress(uint8_t *out, const uint8_t *source, int count);
// Maps 1 MiB ROM bank 0-7 into quarter 0-3 of banks $C0-$FF.
void KzvSdd1MapBank(int reg, int bank);

// Both resets.
void KzvSdd1Reset();
