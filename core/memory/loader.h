// Image loading: from memory, from a file (copier header, patch files beside it), and the
// multi-cartridge sets (Sufami Turbo, Satellaview slot).
#pragma once
#include <cstdint>
#include <string>

#include "core/memory/cart_memory.h"

bool KzvLoadRomFromMemory(KzvCartMemory &memory, const uint8_t *data, size_t size, const char *name);
bool KzvLoadRomFromFile(KzvCartMemory &memory, const std::string &path);
// Reads an image file into `buffer` (which holds maxSize + 512 bytes); returns its size after
// copier-header removal, 0 on failure.
uint32_t KzvReadRomFile(KzvCartMemory &memory, uint8_t *buffer, const std::string &path, uint32_t maxSize);
bool KzvLoadMultiCartFromMemory(KzvCartMemory &memory, const uint8_t *slotA, size_t slotASize, const uint8_t *slotB,
                                size_t slotBSize, const uint8_t *bios, size_t biosSize);
bool KzvInitMultiCart(KzvCartMemory &memory);
bool KzvIsSufamiTurboBios(const uint8_t *data, size_t size);
bool KzvIsSufamiTurboCart(const uint8_t *data, size_t size);
bool KzvHasBsSlotHeader(KzvCartMemory &memory, const uint8_t *image, size_t size);
