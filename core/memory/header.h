// Cartridge header detection and parsing: copier header, interleave repair, LoROM/HiROM and the
// extended layouts above 4 MiB.
#pragma once
#include <cstdint>
#include <string>

#include "core/memory/cart_memory.h"

// Decides the layout of the L-byte image in the ROM buffer, repairs it, initialises the
// cartridge and resets the console. False when the header lied and the load must be repeated.
bool KzvDetectRomLayout(KzvCartMemory &memory, uint32_t length);

// LoROM score of the header at base + $7FB0 (+ $200 with the flag) and HiROM score at
// base + $FFB0 (+ $200).
int KzvScoreLoRomHeader(const KzvCartMemory &memory, bool copierHeader, uint32_t base);
int KzvScoreRomHeader(const KzvCartMemory &memory, bool copierHeader, uint32_t base);

// Fills the header fields from the header at offset `header` of the ROM buffer.
void KzvParseCartHeader(KzvCartMemory &memory, uint32_t header);

// Reorders an interleaved area in place (32 KiB blocks: new 2i = old n + i, new 2i + 1 = old i).
void KzvDeinterleaveRom(uint32_t size, uint8_t *area);

// Whether an image of this many bytes begins with a 512-byte copier header (its size, or the
// load switches, say so).
bool KzvHasCopierHeader(uint64_t length);

// Drops a 512-byte copier header from a file image when its size says so; returns the new size.
uint32_t KzvStripCopierHeader(uint32_t length, uint8_t *buffer);

std::string KzvRomSizeText();
