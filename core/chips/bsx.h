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

// Satellaview registers, streams and map (resets).
void KzvBsxReset();
// Memory pack and registers behind block code 17.
uint8_t KzvBsxGetByte(uint32_t address);
void KzvBsxSetByte(uint8_t value, uint32_t address);
// Biased base (as a map entry) for opcode fetches from Satellaview memory; 0 for none.
uint64_t KzvBsxGetBasePointer(uint32_t address);

// Satellaview flash-cartridge header at image offset $7FC0 or $FFC0: 1 when present, 2 for an
// empty header, 0 when absent. The header must hold at least $20 bytes.
int KzvBsxCheckHeader(const uint8_t *header);
