// What the main processor's bus sees of the Cx4.
#pragma once
#include <cstdint>

// Cx4 RAM and registers behind block code 13.
uint8_t KzvCx4GetByte(uint32_t address);
void KzvCx4SetByte(uint8_t value, uint16_t address);
// Biased base (as a map entry) of the Cx4 RAM window for fetches and DMA; 0 for the registers.
uint64_t KzvCx4GetBasePointer(uint32_t address);
// Host pointer to a Cx4 RAM byte; null for the registers.
uint8_t *KzvCx4GetMemPointer(uint16_t address);
// Both resets.
void KzvCx4Reset();
