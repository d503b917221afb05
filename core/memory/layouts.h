// Memory-map layout builders: each fills the main read map for one kind of cartridge board,
// ends with work RAM and the write map, and records its name.
#pragma once
#include "core/memory/cart_memory.h"

void Map_LoROMMap(KzvCartMemory &memory);
void Map_JumboLoROMMap(KzvCartMemory &memory);
void Map_ROM24MBSLoROMMap(KzvCartMemory &memory);
void Map_SRAM512KLoROMMap(KzvCartMemory &memory);
void Map_NoMAD1LoROMMap(KzvCartMemory &memory);
void Map_SetaDSPLoROMMap(KzvCartMemory &memory);
void Map_SDD1LoROMMap(KzvCartMemory &memory);
void Map_SuperFXLoROMMap(KzvCartMemory &memory);
void Map_SA1LoROMMap(KzvCartMemory &memory);
void Map_BSSA1LoROMMap(KzvCartMemory &memory);
void Map_BSCartLoROMMap(KzvCartMemory &memory, bool rom24Mbit);
void Map_SufamiTurboLoROMMap(KzvCartMemory &memory);
void Map_SufamiTurboPseudoLoROMMap(KzvCartMemory &memory);
void Map_HiROMMap(KzvCartMemory &memory);
void Map_ExtendedHiROMMap(KzvCartMemory &memory);
void Map_SPC7110HiROMMap(KzvCartMemory &memory);
void Map_BSCartHiROMMap(KzvCartMemory &memory);

// Name of the builder that made the current map ("" when none ran, as for a Satellaview image
// that maps itself).
const char *KzvLayoutName();
void KzvSetLayoutName(const char *name);
