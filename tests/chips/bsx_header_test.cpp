// Satellaview flash-cartridge header check: each rule on its own, over a table of headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/chips/bsx.h"

namespace {

// Each table row becomes a 32-byte header, zero outside the five listed bytes, and the exact
// return value of KzvBsxCheckHeader is compared, so 1 and 2 are not interchangeable.
struct HeaderCase {
    uint8_t flags;  // +$1A
    uint8_t kind;   // +$15
    uint8_t map;    // +$18
    uint8_t blocks; // +$16
    uint8_t count;  // +$17
    int result;
};

TEST(BsxHeader, EachRuleDecides)
{
    // Against the first row, which gives 1, changing only flags to $32 or only map to $22 gives 0,
    // while clearing only count gives 2.
    const HeaderCase cases[] = {
        {0x33, 0x00, 0x20, 0x00, 0x01, 1}, {0x33, 0x00, 0x20, 0x00, 0x00, 2}, {0xFF, 0x80, 0x31, 0xFF, 0xFF, 1},
        {0x33, 0x00, 0x20, 0xFF, 0xFE, 0}, {0x33, 0x00, 0x20, 0xC0, 0x00, 1}, {0x33, 0x00, 0x20, 0xD0, 0x00, 0},
        {0x33, 0x00, 0x20, 0x11, 0x05, 0}, {0x33, 0x81, 0x20, 0x00, 0x01, 0}, {0x33, 0x84, 0x21, 0x10, 0x01, 1},
        {0x32, 0x00, 0x20, 0x00, 0x01, 0}, {0x33, 0x00, 0x22, 0x00, 0x01, 0}, {0x33, 0x00, 0x30, 0x00, 0x01, 1},
    };
    for (const HeaderCase &c : cases) {
        uint8_t header[0x20];
        std::memset(header, 0, sizeof header);
        header[0x1A] = c.flags;
        header[0x15] = c.kind;
        header[0x18] = c.map;
        header[0x16] = c.blocks;
        header[0x17] = c.count;
        // The int casts print the bytes as hex numbers; a streamed uint8_t would appear as a
        // character.
        EXPECT_EQ(KzvBsxCheckHeader(header), c.result)
            << std::hex << int(c.flags) << " " << int(c.kind) << " " << int(c.map) << " " << int(c.blocks) << " "
            << int(c.count);
    }
}

} // namespace
