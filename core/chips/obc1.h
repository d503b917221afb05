// What the main processor's bus sees of the OBC1.
#pragma once
#include <cstdint>

// OBC1 registers and RAM behind block code 14.
uint8_t KzvObc1Read(uint16_t address);
void KzvObc1Write(uint8_t value, uint16_t address);
// Biased base (as a map entry) of the OBC1 RAM window for fetches and DMA; 0 for the registers.
uint64_t KzvObc1BlockPointer(uint32_t address);
// Host pointer to an OBC1 RAM byte; null for the registers.
uint8_t *KzvObc1AddressPointer(uint16_t address);
// Both resets.
void KzvObc1Reset();
