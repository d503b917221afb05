/*
 * Checks the conversion of a ROM path between UTF-16 text and little-endian bytes, and the cutting
 * of a module path down to its folder. Decoding stops at a zero unit or the last whole byte pair,
 * and input over the length limit gives an empty path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/host_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RomPathFile, DecodesUtf16LeWithoutTerminator)
{
    struct Case {
        Bytes bytes;
        std::u16string path;
    };
    // The low byte comes first, so 0x1F, 0x04 is the unit 0x041F.
    const Case cases[] = {
        {{}, u""},
        {{'C'}, u""},                                      // one byte: no code unit
        {{'C', 0, ':', 0}, u"C:"},
        {{'C', 0, ':', 0, 'x'}, u"C:"},                    // trailing odd byte ignored
        {{'a', 0, 0, 0, 'b', 0}, u"a"},                    // ends at a NUL unit
        {{0x1F, 0x04, 0x30, 0x04, '\\', 0}, u"Па\\"},      // Cyrillic code units
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeRomPath(c.bytes), c.path);
}

TEST(RomPathFile, RoundTripsAndRefusesOverlongFiles)
{
    const std::u16string path = u"D:\\Игры\\Quillrock (USA).sfc";
    const Bytes bytes = EncodeRomPath(path);
    EXPECT_EQ(bytes.size(), path.size() * 2); // no terminator, no byte-order mark
    EXPECT_EQ(bytes[0], 'D');
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(DecodeRomPath(bytes), path);

    // Each unit is 0x6161, never zero, so only the length limit can shorten the result.
    EXPECT_EQ(DecodeRomPath(Bytes(kMaxHostPathChars * 2, 'a')).size(), kMaxHostPathChars);
    EXPECT_EQ(DecodeRomPath(Bytes((kMaxHostPathChars + 1) * 2, 'a')), u"");
}

TEST(ExeDirectory, CutsBeforeTheLastSeparator)
{
    EXPECT_EQ(DirectoryOfModulePath(u"C:\\Games\\Quill\\QuillrockRU.exe"), u"C:\\Games\\Quill");
    EXPECT_EQ(DirectoryOfModulePath(u"C:\\Games/x/QuillrockRU.exe"), u"C:\\Games/x");
    EXPECT_EQ(DirectoryOfModulePath(u"Z:/a\\b.exe"), u"Z:/a");
    EXPECT_EQ(DirectoryOfModulePath(u"QuillrockRU.exe"), u".");
}

} // namespace
