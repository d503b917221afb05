// Checking the player's cartridge image: reading it, dropping a copier header, its CRC-32.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reading stops once more than this many bytes are held (the rest of a longer file is not read).
constexpr size_t kRomReadLimit = 16 * 1024 * 1024 - 1;
constexpr size_t kRomReadChunk = 65536;
constexpr size_t kCopierHeaderSize = 512;

// Reads an open file into `bytes` in chunks, stopping after the chunk that passes kRomReadLimit.
void ReadRomStream(std::FILE *file, std::vector<uint8_t> &bytes);

// Removes a 512-byte copier header when the size modulo 1024 is 512.
void DropCopierHeader(std::vector<uint8_t> &image);

// The standard reflected CRC-32 (as zlib and PNG use).
uint32_t RomCrc32(const std::vector<uint8_t> &image);

// Drops a copier header, then accepts a non-empty image whose CRC-32 is `expected`.
bool IsExpectedImage(std::vector<uint8_t> &image, uint32_t expected);

// Eight upper-case hexadecimal digits, as the wrong-image message quotes the checksum.
std::u16string CrcText(uint32_t crc);
