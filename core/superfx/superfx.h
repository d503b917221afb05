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

// GSU register window $3000-$32FF.
void KzvWriteSuperFXPort(uint8_t value, uint16_t address);
uint8_t KzvReadSuperFXPort(uint16_t address);

// Runs the GSU for one line's instruction budget (line end, unless it ran in this line).
void KzvRunSuperFXLine();
// GSU reset at power-on and warm reset.
void KzvRestartSuperFX();
