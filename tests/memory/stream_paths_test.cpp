/*
 * Checks byte streams over a file, a caller's buffer and a byte counter, then the splitting and
 * joining of paths. RoundTrip takes the base stream type, so the file and memory tests put the
 * same text through it and must see the same results; limits particular to one kind of stream are
 * tested separately. The path tests are mostly tables of inputs and expected parts. The last one
 * works through global variables, which it sets before each lookup.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/paths.h"
#include "core/memory/stream.h"
#include "libretro/core_services.h"
#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;

// The same round trip through any stream: write, seek back, read the bytes and lines again.
void RoundTrip(Stream &s, const std::string &text)
{
    // A failed ASSERT here leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(s.Write(text.data(), text.size()), text.size());
    EXPECT_EQ(s.Tell(), text.size());
    ASSERT_EQ(s.Seek(0, 0), 0);
    // Starts with the opposite of the expected value, so the check proves that ReadLine sets the
    // flag on success too.
    bool ended = true;
    EXPECT_EQ(s.ReadLine(ended), "first line\n");
    EXPECT_FALSE(ended);
    char buffer[8];
    // Eight bytes hold seven characters and the terminator, so the read stops inside the line and
    // the next ReadLine gets the remaining "line\n".
    ASSERT_NE(s.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "second ");
    EXPECT_EQ(s.ReadLine(ended), "line\n");
    EXPECT_EQ(s.ReadChar(), 'x');
    char rest[4] = {};
    // Only "yz" is left, so a request for four bytes returns the short count 2.
    EXPECT_EQ(s.Read(rest, sizeof rest), 2u);
    EXPECT_EQ(std::string(rest, 2), "yz");
    EXPECT_EQ(s.ReadChar(), -1);
    EXPECT_EQ(s.ReadLine(ended), "");
    EXPECT_TRUE(ended);
    EXPECT_EQ(s.Size(), text.size());
}

// 11 + 12 + 3 = 26 bytes; the last line has no newline, so the end of the data is met in mid-line.
const std::string kText = "first line\nsecond line\nxyz";

TEST(Streams, FileRoundTrip)
{
    const fs::path dir = kzvtest::MakeTempDir("stream");
    fStream *s = OpenFileStream((dir / "f.bin").string(), "w+b");
    ASSERT_NE(s, nullptr);
    RoundTrip(*s, kText);
    s->Close();
    EXPECT_EQ(OpenFileStream((dir / "missing.bin").string(), "rb"), nullptr);
    // Size moves to the start, not back to the old position.
    {
        // The inner scope closes the writer, so all 300 bytes are in the file before it is opened
        // for reading.
        std::ofstream out(dir / "300.bin", std::ios::binary);
        out << std::string(300, 'a');
    }
    fStream *f = OpenFileStream((dir / "300.bin").string(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Seek(0, 100), 0);
    EXPECT_EQ(f->Size(), 300u);
    EXPECT_EQ(f->Tell(), 0u);
    f->Close();
    fs::remove_all(dir);
}

TEST(Streams, MemoryRoundTripAndLimits)
{
    // Exactly as long as the text: the write fills the last byte, and reading ends where the
    // buffer ends.
    std::vector<uint8_t> buffer(kText.size());
    memStream m(buffer.data(), buffer.size());
    RoundTrip(m, kText);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), kText);

    const uint8_t three[3] = {1, 2, 3};
    memStream r(three, 3);
    EXPECT_EQ(r.ReadChar(), 1);
    EXPECT_EQ(r.ReadChar(), 2);
    EXPECT_EQ(r.ReadChar(), 3);
    EXPECT_EQ(r.ReadChar(), -1);
    EXPECT_EQ(r.Tell(), 3u);
    // The first argument picks the base: 0 the start, 1 the current position, 2 the end. Here 3 -
    // 1 = 2, the last byte.
    EXPECT_EQ(r.Seek(2, -1), 0);
    EXPECT_EQ(r.ReadChar(), 3);
    EXPECT_EQ(r.Seek(0, 4), -1);
    // From position 3 this would be -2, before the start; the seek above to 4 is past the end of 3
    // bytes.
    EXPECT_EQ(r.Seek(1, -5), -1);
    EXPECT_EQ(r.Tell(), 3u) << "a failed seek keeps the position";
    EXPECT_EQ(r.Seek(0, 0), 0);
    EXPECT_EQ(r.Write(three, 1), 0u) << "read-only";

    uint8_t small[4] = {0, 0, 0, 0};
    memStream w(small, 4);
    ASSERT_EQ(w.Seek(0, 2), 0);
    // From position 2 of 4 only two bytes fit; the write is cut short and reports 2 rather than
    // failing.
    EXPECT_EQ(w.Write("abcde", 5), 2u);
    EXPECT_EQ(small[2], 'a');
    EXPECT_EQ(small[3], 'b');

    // ReadString with room for one byte gives an empty string; ReadLineCopy at the end null.
    memStream e(three, 3);
    char one[1];
    EXPECT_EQ(e.ReadString(one, 1), one);
    EXPECT_EQ(one[0], 0);
    const uint8_t lines[5] = {'a', 'b', '\n', 'c', 'd'};
    memStream l(lines, 5);
    bool ended = true;
    EXPECT_EQ(l.ReadLine(ended), "ab\n");
    EXPECT_FALSE(ended);
    char *copy = l.ReadLineCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "cd");
    // The copy belongs to the caller, who releases it with free, not delete.
    std::free(copy);
    EXPECT_EQ(l.ReadLineCopy(), nullptr);
}

TEST(Streams, CountingStream)
{
    nulStream n;
    EXPECT_EQ(n.Write("0123456789", 10), 10u);
    EXPECT_EQ(n.Write("012345", 6), 6u);
    EXPECT_EQ(n.Size(), 16u);
    EXPECT_EQ(n.Tell(), 0u);
    // With no data behind it, a seek changes the count itself: 0 sets it to 4, then 2 adds 3 to
    // make 7.
    EXPECT_EQ(n.Seek(0, 4), 0);
    EXPECT_EQ(n.Size(), 4u);
    EXPECT_EQ(n.Seek(2, 3), 0);
    EXPECT_EQ(n.Size(), 7u);
    // Filled beforehand so that the zero below shows ReadString ends the string even when it
    // returns null.
    char buffer[4] = {'x'};
    EXPECT_EQ(n.ReadString(buffer, 4), nullptr);
    EXPECT_EQ(buffer[0], 0);
}

TEST(Streams, ReadWholeStream)
{
    // Empty, a single byte, one below, at and above 4096, and a length that is no multiple of it.
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(10000)}) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 7);
        memStream m(static_cast<const uint8_t *>(data.data()), data.size());
        EXPECT_EQ(KzvReadWholeStream(m), data) << size;
    }
}

TEST(Paths, SplitTable)
{
    struct Case {
        const char *path, *drive, *directory, *name, *extension;
    } cases[] = {
        {"C:\\games\\snes\\Foo.Bar.sfc", "C:", "\\games\\snes\\", "Foo.Bar", ".sfc"},
        {"roms/test", "", "roms/", "test", ""},
        {"old.dir\\readme", "", "old.dir\\", "readme", ""},
        {"C:", "", "", "C:", ""},
        {"game.sfc", "", "", "game", ".sfc"},
        {"/home/user/My.Games/mario", "", "/home/user/My.Games/", "mario", ""},
        {"/home/user/x.y/z.smc", "", "/home/user/x.y/", "z", ".smc"},
        {"mixed\\dir/file.ips", "", "mixed\\dir/", "file", ".ips"},
        {"D:name.txt", "D:", "", "name", ".txt"},
        {".hidden", "", "", "", ".hidden"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        const PathParts p = KzvBreakPath(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.directory, c.directory) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
        // Splitting loses nothing: the parts put together give the path back, separators and dot
        // included. "C:" alone counts as a name, and a dot in a directory starts no extension.
        EXPECT_EQ(p.drive + p.directory + p.name + p.extension, c.path);
    }
    EXPECT_EQ(KzvFileNameOf("C:\\games\\Foo.sfc"), "Foo.sfc");
    EXPECT_EQ(KzvFileNameOf("/a/b/c"), "c");
}

TEST(Paths, JoinTable)
{
    const std::string s(1, kPathSeparator);
    struct Case {
        const char *drive, *directory, *name, *extension;
        std::string expected;
    } cases[] = {
        {"C:", "games", "Foo", "bps", "C:" + s + "games" + s + "Foo.bps"},
        {"C:", "D:\\x", "Foo", "bps", "D:\\x" + s + "Foo.bps"},
        {"C:", "", "Foo", "bps", "C:Foo.bps"},
        {"", "", "QuillrockRU", ".msu", "QuillrockRU.msu"},
        {"", "/tmp/dir/", "game", ".000.ips", "/tmp/dir/game.000.ips"},
        {"", "dir\\", "game", "", "dir\\game"},
        {"", "/tmp", "a", ".b.c", "/tmp" + s + "a.b.c"},
    };
    // A directory with its own drive replaces the given one. A separator is added only after a
    // non-empty directory that lacks one, and a dot only where the extension has none.
    for (const Case &c : cases)
        EXPECT_EQ(KzvAssemblePath(c.drive, c.directory, c.name, c.extension), c.expected)
            << c.drive << "|" << c.directory << "|" << c.name << "|" << c.extension;
}

TEST(Paths, ExtensionTestIgnoresCase)
{
    const PathParts p = KzvBreakPath("dir/Game.SFC");
    for (const char *yes : {".sfc", ".SFC", "sfc", "SfC"})
        EXPECT_TRUE(p.HasExtension(yes)) << yes;
    // The whole extension must match, not its beginning or end; an empty one matches only a name
    // without extension.
    for (const char *no : {".smc", "", "fc", ".sf"})
        EXPECT_FALSE(p.HasExtension(no)) << no;
    const PathParts none = KzvBreakPath("dir/Game");
    EXPECT_TRUE(none.HasExtension(""));
    EXPECT_FALSE(none.HasExtension("sfc"));
}

TEST(Paths, GameFileInDirectoryOfKind)
{
    Memory.RomFileName = "QuillrockRU.sfc";
    KzvGameDirectory.clear();
    // With no game directory set, the result is the ROM's name with the new extension.
    EXPECT_EQ(KzvPathInDirectory(".msu", 2), "QuillrockRU.msu");
    KzvGameDirectory = "/games/snes";
    KzvSystemDirectory = "/system";
    Memory.RomFileName = "/elsewhere/Foo.Bar.sfc";
    const std::string s(1, kPathSeparator);
    // The configured directory replaces the ROM's own, and only the last extension is exchanged:
    // "Foo.Bar" stays whole. Kind 10 below takes the system directory instead.
    EXPECT_EQ(KzvPathInDirectory(".cht", 8), "/games/snes" + s + "Foo.Bar.cht");
    EXPECT_EQ(KzvPathInDirectory(".bin", 10), "/system" + s + "Foo.Bar.bin");
    // These globals outlive the test, so the directories set above must not reach later tests in
    // the same process.
    KzvGameDirectory.clear();
    KzvSystemDirectory = ".";
}

} // namespace
