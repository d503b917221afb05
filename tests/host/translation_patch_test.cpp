/*
 * Checks ApplyTranslationPatch against a table of small patches, each built from the magic, raw
 * record bytes and usually an end mark. A record is a 3-byte offset and a 2-byte length, both high
 * byte first, followed by its data; length 0 marks a run, with a 2-byte count and one fill byte.
 * Every row goes through the one TEST_P body, which compares the return value and, on success, the
 * patched image.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/translation_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Letters and numbers can be mixed in one list; each value is cut to its low byte.
Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kMagic = B({'P', 'A', 'T', 'C', 'H'});
const Bytes kEof = B({'E', 'O', 'F'});

struct PatchCase {
    const char *name;
    Bytes patch;
    Bytes image;
    bool ok;
    Bytes expected; // the image afterwards (checked only when ok)
};

class TranslationPatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(TranslationPatch, AppliesOrRefuses)
{
    const PatchCase &c = GetParam();
    // The patch is applied in place, so it works on a copy of the constant parameter. After a
    // refusal the contents are left unchecked, and callers should not count on an unchanged image.
    Bytes image = c.image;
    EXPECT_EQ(ApplyTranslationPatch(c.patch, image), c.ok) << c.name;
    if (c.ok) {
        EXPECT_EQ(image, c.expected) << c.name;
    }
}

// Four different values, so a byte written to the wrong place shows up in the comparison.
const Bytes kFour = B({1, 2, 3, 4});

// Without an end mark, up to two bytes left after the last record are tolerated, while three or
// more count as a broken record. Magic and end mark together make 8 bytes, the shortest patch that
// is accepted.
INSTANTIATE_TEST_SUITE_P(
    Records, TranslationPatch,
    ::testing::Values(
        PatchCase{"plain record then EOF", Cat({kMagic, B({0, 0, 1, 0, 2, 0xAA, 0xBB}), kEof}), kFour, true,
                  B({1, 0xAA, 0xBB, 4})},
        PatchCase{"EOF alone leaves the image", Cat({kMagic, kEof}), kFour, true, kFour},
        PatchCase{"bytes after EOF are ignored", Cat({kMagic, kEof, B({9, 9, 9, 9, 9, 9})}), kFour, true, kFour},
        PatchCase{"no EOF, records end at the end", Cat({kMagic, B({0, 0, 3, 0, 1, 0x77})}), kFour, true,
                  B({1, 2, 3, 0x77})},
        PatchCase{"no EOF, two stray bytes after", Cat({kMagic, B({0, 0, 0, 0, 1, 0x55, 0xEE, 0xEE})}), kFour,
                  true, B({0x55, 2, 3, 4})},
        PatchCase{"no EOF, three stray bytes after", Cat({kMagic, B({0, 0, 0, 0, 1, 0x55, 1, 2, 3})}), kFour,
                  false, {}},
        PatchCase{"no EOF, four stray bytes after", Cat({kMagic, B({0, 0, 0, 0, 1, 0x55, 1, 2, 3, 4})}), kFour,
                  false, {}},
        PatchCase{"record past the end grows with zeros", Cat({kMagic, B({0, 0, 6, 0, 2, 8, 9}), kEof}), kFour,
                  true, B({1, 2, 3, 4, 0, 0, 8, 9})},
        PatchCase{"run record fills", Cat({kMagic, B({0, 0, 1, 0, 0, 0, 2, 0xCC}), kEof}), kFour, true,
                  B({1, 0xCC, 0xCC, 4})},
        PatchCase{"run record grows the image", Cat({kMagic, B({0, 0, 3, 0, 0, 0, 3, 0xDD}), kEof}), kFour, true,
                  B({1, 2, 3, 0xDD, 0xDD, 0xDD})},
        PatchCase{"empty run still grows to its offset", Cat({kMagic, B({0, 0, 6, 0, 0, 0, 0, 0xDD}), kEof}),
                  kFour, true, B({1, 2, 3, 4, 0, 0})},
        PatchCase{"24-bit offset", Cat({kMagic, B({0x01, 0x00, 0x00, 0, 1, 0x42}), kEof}), Bytes(0x10001, 0), true,
                  [] {
                      Bytes b(0x10001, 0);
                      // Offset bytes 01 00 00 give 0x10000, the last index of an image of 0x10001
                      // bytes, so the image must not grow.
                      b[0x10000] = 0x42;
                      return b;
                  }()},
        PatchCase{"shorter than 8 bytes", B({'P', 'A', 'T', 'C', 'H', 'E', 'O'}), kFour, false, {}},
        PatchCase{"wrong magic", Cat({B({'P', 'A', 'T', 'C', 'X'}), kEof}), kFour, false, {}},
        PatchCase{"record header cut short", Cat({kMagic, B({0, 0, 1, 0})}), kFour, false, {}},
        PatchCase{"record data cut short", Cat({kMagic, B({0, 0, 1, 0, 4, 1, 2, 3})}), kFour, false, {}},
        PatchCase{"run record cut short", Cat({kMagic, B({0, 0, 1, 0, 0, 0, 4})}), kFour, false, {}}),
    [](const auto &info) {
        // googletest takes only letters, digits and underscores in these names, so "24-bit offset"
        // becomes 24_bit_offset. Names must stay unique after this replacement.
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    });

} // namespace
