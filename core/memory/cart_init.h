// Cartridge initialisation: header, chips, memory map, checksums, region, per-title settings.
#pragma once
#include <string>

#include "core/memory/cart_memory.h"

void KzvInitCartridge(KzvCartMemory &memory);
void KzvApplyGameSpecificSettings(KzvCartMemory &memory);
// Line and frame timing of the region in Settings.RegionPal, the sound ratio without a speed-up.
void KzvSetRegionTimings();
std::string KzvFormatChipList();
std::string KzvFormatRomInfo();
// Copy of a text with every byte outside $20-$7E replaced by '_'.
std::string KzvPrintableTitle(const std::string &text);

// What follows a successful detection or multi-cartridge classification: cartridge
// initialisation, power-on reset and the game's cheat file.
void KzvFinishLoad(KzvCartMemory &memory);
