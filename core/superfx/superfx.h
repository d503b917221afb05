// What the rest of the core sees of the SuperFX (GSU).
#pragma once
#include <cstdint>

// Hand-over between the cartridge set-up and the GSU.
struct KzvGsuHostLink {
    uint8_t *pvRegisters; // I/O register image + $3000, 768 bytes
    uint32_t nRamBanks;
    uint8_t *pvRam;
    uint32_t nRomBanks;
    uint8_t *pvRom;
    uint32_t vLineBudget;
    uint8_t bRanThisLine;
};

extern KzvGsuHostLink GsuHostLink;

// Clears the whole GSU state record (a SuperFX cartridge was recognised).
void KzvZeroSuperFXState();
