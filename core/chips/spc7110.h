// SPC7110 decompressor and its clock.
#pragma once
#include <cstdint>

// Puts the SPC7110 in its power-on state and clears its clock data.
void Spc7110Init();

// Registers $4800-$484F.
uint8_t Spc7110ReadRegister(uint16_t address);
void Spc7110WriteRegister(uint8_t value, uint16_t address);
// The next decompressed byte (one call per byte of a DMA from the decompressor).
uint8_t Spc7110DecompReadByte();
// Lowers the remaining-count register pair $4809/$480A by a DMA's count.
void Spc7110ReduceRemainingCount(uint32_t count);

// Data-ROM byte through the bank registers (block code 10).
uint8_t Spc7110ReadDataRom(uint32_t address);
// Biased base (as a map entry) of the data-ROM bank that serves the address; 0 for none.
uint64_t Spc7110BankPointer(uint32_t address);
// Both resets.
void Spc7110Reset();
