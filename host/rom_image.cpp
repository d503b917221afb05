/*
 * Reads a cartridge image, checks it by CRC-32 once a copier header is gone, and formats checksums
 * for messages. IsExpectedImage edits the caller's image, even when it then rejects it.
 */
#include "host/rom_image.h"

#include "core/memory/checksum.h"

void ReadRomStream(std::FILE *file, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    std::vector<uint8_t> chunk(kRomReadChunk);
    // With full chunks, 256 reads give 16777216 bytes, one over the limit, and the loop ends.
    while (bytes.size() <= kRomReadLimit) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

void DropCopierHeader(std::vector<uint8_t> &image)
{
    if (image.size() % 1024 == kCopierHeaderSize)
        image.erase(image.begin(), image.begin() + kCopierHeaderSize);
}

uint32_t RomCrc32(const std::vector<uint8_t> &image) { return KzvCrc32(image.data(), image.size()); }

bool IsExpectedImage(std::vector<uint8_t> &image, uint32_t expected)
{
    DropCopierHeader(image);
    return !image.empty() && RomCrc32(image) == expected;
}

std::u16string CrcText(uint32_t crc)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(8, u'0');
    // Fills from the last digit backwards, so 0x1A becomes 0000001A.
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[i] = kDigits[crc & 15];
    return text;
}
