// S-DD1: four switchable 1 MiB ROM units in banks $C0-$FF, and the decompressor that a DMA reads
// through while $4801 is armed.
#pragma once
#include <cstddef>
#include <cstdint>

// Fills out with count bytes (0 = 65536) decompressed from source. The code stream is read only
// inside the emulated memory area that holds source; past its end the decoder reads zero bits.
void KzvSdd1Decompress(uint8_t *out, const uint8_t *source, int count);
// The same over an explicit source of `available` bytes.
void KzvSdd1DecompressFrom(uint8_t *out, const uint8_t *source, size_t available, int count);
// Maps 1 MiB ROM unit 0-7 into quarter 0-3 of banks $C0-$FF.
void KzvSdd1MapBank(int quarter, int unit);

// Both resets: registers $4800-$4807 and the default units 0-3.
void KzvSdd1Reset();
// After a snapshot load: each quarter from the low three bits of its register.
void KzvSdd1RestoreBanks();
