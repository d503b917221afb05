// What cartridge loading sees of the Satellaview (BS-X) unit.
#pragma once
#include <cstdint>

struct KzvBsxState {
    uint8_t MMC[16]; // memory-controller registers
};
extern KzvBsxState BsxState;

// Recognises the Satellaview BIOS image or a memory-pack image at the start of cartridge
// initialisation; sets HasBsx, BsxBiosIsCartridge and, for a pack, the layout flags.
void KzvInitBsx();

// Satellite registers $2188-$219F.
uint8_t KzvBsxGetPpuRegister(uint16_t address);
void KzvBsxSetPpuRegister(uint8_t value, uint16_t address);
