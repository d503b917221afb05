// Image checksum (16-bit sums with power-of-two mirroring) and CRC-32 (ISO-HDLC / zlib / PNG).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory/cart_memory.h"

uint16_t KzvSumBytes(const uint8_t *data, uint32_t length);
// Checksum of `length` bytes as if mirrored up to the next power of two; raises `length` to that
// power of two when it was not one already. `block` is the largest power of two to try.
uint16_t KzvMirroredChecksum(const uint8_t *data, uint32_t &length, uint32_t block);

uint32_t KzvCrc32(const uint8_t *data, size_t length, uint32_t crc = 0);

// The image checksum of the loaded image by the rules for its kind of cartridge.
uint16_t KzvImageChecksum(const KzvCartMemory &memory);
// CRC-32 of the loaded image (Satellaview packs with their header type bytes normalised).
uint32_t KzvImageCrc32(KzvCartMemory &memory);
// Header checksum and complement agree with each other and with the computed checksum.
bool KzvChecksumIsGood(const KzvCartMemory &memory);
