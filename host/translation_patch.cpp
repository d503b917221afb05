/*
 * Applies an IPS patch record by record, so a later record overwrites an earlier one where they
 * overlap. Each record has a 3-byte offset and a 2-byte length, then that many bytes or, for
 * length 0, a 2-byte run count and one fill value.
 */
#include "host/translation_patch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 5;
constexpr size_t kMinPatchSize = 8;
constexpr size_t kRecordHeaderSize = 5;
constexpr size_t kRunBodySize = 3;

uint32_t Be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

void GrowTo(std::vector<uint8_t> &image, size_t size)
{
    // Without this test, resize would cut off the end of a larger image.
    if (size > image.size())
        image.resize(size, 0);
}

} // namespace

bool ApplyTranslationPatch(const std::vector<uint8_t> &patch, std::vector<uint8_t> &image)
{
    const size_t end = patch.size();
    if (end < kMinPatchSize || std::memcmp(patch.data(), "PATCH", kHeaderSize) != 0)
        return false;
    const uint8_t *bytes = patch.data();
    size_t p = kHeaderSize;
    // The checks inside keep p from passing end, so the unsigned subtraction cannot wrap.
    while (end - p >= 3) {
        if (std::memcmp(bytes + p, "EOF", 3) == 0)
            return true;
        if (end - p < kRecordHeaderSize)
            return false;
        const uint32_t offset = Be24(bytes + p);
        const uint32_t length = Be16(bytes + p + 3);
        if (length != 0) {
            if (end - p - kRecordHeaderSize < length)
                return false;
            // Growing comes before data() is taken, because resize may move the buffer.
            GrowTo(image, size_t(offset) + length);
            std::memcpy(image.data() + offset, bytes + p + kRecordHeaderSize, length);
            p += kRecordHeaderSize + length;
        } else {
            if (end - p - kRecordHeaderSize < kRunBodySize)
                return false;
            // The record 00 00 10 00 00 00 04 FF writes FF to offsets 0x10 to 0x13 and advances p
            // by 8.
            const uint32_t count = Be16(bytes + p + 5);
            GrowTo(image, size_t(offset) + count);
            std::fill_n(image.begin() + offset, count, bytes[p + 7]);
            p += kRecordHeaderSize + kRunBodySize;
        }
    }
    return true;
}
