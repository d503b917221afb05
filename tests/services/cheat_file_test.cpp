/*
 * Checks that cheat files on disk become groups in the global CheatList and that the loaded bytes
 * reach work RAM. KzvLoadCheatFile reads a file as markup when it finds a lower-case cheat node
 * and otherwise as 28-byte records, the form KzvLoadOldCheatFile reads directly. The fixture
 * writes small files into a directory of its own, and Texts turns the resulting list into strings
 * to compare. Loading switches groups on or off, but memory changes only once KzvCheatsEnable has
 * been called. The last test takes the whole path, from a game load to frames of a running
 * program.
 */
#include <filesystem>
#include <fstream>

#include "core/cpu/run_loop.h"
#include "core/memory/loader.h"
#include "core/ppu/render_buffers.h"
#include "libretro/core_services.h"
#include "memory/memory_fixture.h"
#include "services/cheat_fixture.h"

namespace kzvtest {
namespace {

class CheatFiles : public CheatConsole {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        CheatConsole::SetUp();
        // The test's name is part of the path, so tests of this fixture running at the same time
        // do not remove each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("kzv_cheats_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        CheatConsole::TearDown();
    }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const auto path = dir / name;
        // Binary mode keeps "\r\n" and zero bytes as given. The temporary stream closes at the end
        // of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // One 28-byte record.
    static std::string Record(uint8_t flags, uint8_t byte, uint32_t address, const std::string &name)
    {
        // Flags at 0, the byte at 1, the address low byte first at 2 to 4, zeros at 5 to 7 and the
        // name from 8. $7E0DBE is stored as BE 0D 7E. A name may have at most 20 characters; a
        // longer one would make the record longer than 28 bytes and shift those after it.
        std::string r(28, '\0');
        r[0] = static_cast<char>(flags);
        r[1] = static_cast<char>(byte);
        r[2] = static_cast<char>(address);
        r[3] = static_cast<char>(address >> 8);
        r[4] = static_cast<char>(address >> 16);
        r.replace(8, name.size(), name);
        return r;
    }
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const CheatGroup &g : CheatList.Groups)
            out.push_back(g.Name + ":" + KzvCheatGroupToText(g) + (g.Enabled ? " on" : ""));
        return out;
    }
};

TEST_F(CheatFiles, MarkupCheatsLoadWithTheirNamesAndEnableFlags)
{
    // The presence of enable switches a group on, whatever its value: enable=0 and enable=false
    // both do. Nodes with another name and cheats without a code give no group. CHEAT is accepted
    // here because the lower-case nodes have already made the file markup.
    const std::string path = Write("a.cht", "// cheats\r\n"
                                            "cheat\r\n"
                                            "  name: Lives\r\n"
                                            "  code: 7E0010=05 + 7e0011=01?02\r\n"
                                            "cheat name=Power code=DF47-0915 enable=0\r\n"
                                            "other code=7E0020=01\r\n"
                                            "CHEAT code=7E0030=01 enable=false\r\n"
                                            "cheat name=nocode\r\n");
    ASSERT_TRUE(KzvLoadCheatFile(path));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Lives:7e0010=05+7e0011=01?02", "Power:192d35=01 on",
                                                 ":7e0030=01 on"}));
    Wram(0x7E0010) = 0x11;
    Wram(0x7E0030) = 0x11;
    KzvApplyCheats();
    EXPECT_EQ(Wram(0x7E0030), 0x11); // switched on, but cheats are still off
    KzvCheatsEnable();
    // The Lives group has no enable, so its byte stays untouched even with cheats on.
    EXPECT_EQ(Wram(0x7E0010), 0x11);
    EXPECT_EQ(Wram(0x7E0030), 0x01);
}

TEST_F(CheatFiles, AttributesAndIndentedLinesLoadAlikeAndDuplicatesAreSkipped)
{
    // The second node has the same name and the same canonical code as the first, so it is
    // skipped; Y has the same code under another name and is kept.
    ASSERT_TRUE(KzvLoadCheatFile(Write("a.cht", "cheat name=X code=7E0010=05 enable\n"
                                                "cheat\n name: X\n code: 7E0010 = 05\n enable\n"
                                                "cheat\n\tname: Y\n\tcode: 7E001005\n")));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"X:7e0010=05 on", "Y:7e0010=05"}));
}

TEST_F(CheatFiles, OnlyALowerCaseCheatNodeMakesTheFileMarkup)
{
    // "Cheat" is no markup cheat file; its bytes are read as records (none whole here).
    ASSERT_TRUE(KzvLoadCheatFile(Write("a.cht", "Cheat code=7E0010=05\n")));
    // The text is 21 bytes, short of one record; loading still succeeds, with nothing added.
    EXPECT_TRUE(CheatList.Groups.empty());
    // Its 28 bytes are one record: flags 'C', byte 'h', address "eat" read little-endian.
    ASSERT_TRUE(KzvLoadCheatFile(Write("b.cht", "Cheat code=7E0010=05 enable\n")));
    ASSERT_EQ(CheatList.Groups.size(), 1u);
    EXPECT_EQ(CheatList.Groups[0].Codes[0].Address, 0x746165u);
    EXPECT_EQ(CheatList.Groups[0].Codes[0].Byte, 'h');
    EXPECT_TRUE(CheatList.Groups[0].Enabled); // flags 'C' (0x43): bit 2 clear
}

TEST_F(CheatFiles, RecordFilesGiveOneGroupPerWholeRecord)
{
    // Exactly 20 characters, filling the name field with no zero at the end; the last is a control
    // character, which must survive.
    const std::string name20 = "Infinite lives12345\x01";
    // Bit 2 of the flags switches a record off: $04 is off, while $FB, with the other bits set, is
    // on. The record with address 0 is dropped, and the four bytes of "tail" are too few for
    // another.
    const std::string path = Write("r.cht", Record(0x04, 0x63, 0x7E0DBE, "off one") +
                                                Record(0x00, 0x09, 0x7E0DBF, name20) +
                                                Record(0x00, 0x01, 0x000000, "zero address") +
                                                Record(0xFB, 0x02, 0x7E0010, "on") + "tail");
    ASSERT_TRUE(KzvLoadCheatFile(path));
    ASSERT_EQ(CheatList.Groups.size(), 3u);
    EXPECT_EQ(CheatList.Groups[0].Name, std::string("off one") + std::string(13, '\0'));
    EXPECT_EQ(CheatList.Groups[1].Name, name20);
    // Skips the 20 characters of the name, zero padding included, and the colon.
    EXPECT_EQ(Texts()[0].substr(21), "7e0dbe=63");
    EXPECT_EQ(Texts()[1].substr(21), "7e0dbf=09 on");
    EXPECT_EQ(Texts()[2].substr(21), "7e0010=02 on");

    CheatList = {};
    ASSERT_TRUE(KzvLoadOldCheatFile(Write("s.cht", Record(0, 1, 0x7E0010, "x").substr(0, 27))));
    EXPECT_TRUE(CheatList.Groups.empty());
    ASSERT_TRUE(KzvLoadOldCheatFile(Write("t.cht", Record(0, 1, 0x7E0010, "x") + "xy")));
    EXPECT_EQ(CheatList.Groups.size(), 1u);
    ASSERT_TRUE(KzvLoadOldCheatFile(Write("u.cht", Record(0, 1, 0x7E0010, "x") + Record(0, 1, 0x7E0010, "x"))));
    // The one group from the load before plus two from this file: loading appends and does not
    // clear the list.
    EXPECT_EQ(CheatList.Groups.size(), 3u); // records have no duplicate test
}

TEST_F(CheatFiles, MissingOversizedAndTooDeepFilesLoadNothing)
{
    EXPECT_FALSE(KzvLoadCheatFile((dir / "none.cht").string()));
    EXPECT_FALSE(KzvLoadOldCheatFile((dir / "none.cht").string()));

    std::string big = "cheat code=7E0010=05 enable\n";
    big.resize(kMaxCheatFileSize + 1, '\n');
    EXPECT_FALSE(KzvLoadCheatFile(Write("big.cht", big)));
    EXPECT_FALSE(KzvLoadOldCheatFile(Write("big.cht", big)));
    // Exactly the limit is accepted. The padding is blank lines, which add no nodes, and the count
    // of one shows that the refused loads left nothing behind.
    big.resize(kMaxCheatFileSize);
    EXPECT_TRUE(KzvLoadCheatFile(Write("edge.cht", big)));
    EXPECT_EQ(CheatList.Groups.size(), 1u);

    CheatList = {};
    std::string deep = "cheat code=7E0010=05 enable\n";
    // Each line is one space deeper than the last, so the nodes nest one level past the limit. The
    // good cheat at the top is not kept either: a file that fails to parse adds no groups.
    for (std::size_t i = 0; i <= kMaxMarkupDepth; ++i)
        deep += std::string(i, ' ') + "n\n";
    EXPECT_FALSE(KzvLoadCheatFile(Write("deep.cht", deep)));
    EXPECT_TRUE(CheatList.Groups.empty());
}

// The loader's cheat reset and the file named after the game, then frames that hold the byte.
TEST_F(CheatFiles, GameLoadReadsTheCheatFileAndFramesHoldItsBytes)
{
    ImageSpec spec;
    spec.size = 0x20000;
    spec.romSizeCode = 0x07;
    std::vector<uint8_t> rom = MakeImage(spec);
    // $8000: SEI; LDA #$33; STA $7E0010; loop: BRA loop
    const uint8_t program[] = {0x78, 0xA9, 0x33, 0x8F, 0x10, 0x00, 0x7E, 0x80, 0xFE};
    std::copy(std::begin(program), std::end(program), rom.begin());
    Write("game.sfc", std::string(rom.begin(), rom.end()));
    Write("game.cht", "cheat name=hold code=7E0010=05 enable\n");

    // A group left from an earlier game, which the load below must remove.
    ASSERT_TRUE(KzvAddCheatGroup("from before", "7E0020=01") >= 0);
    KzvResetCoreSettings();
    ASSERT_TRUE(KzvSetUpGraphics());
    KzvGameDirectory = dir.string();
    ASSERT_TRUE(KzvLoadRomFromFile(Memory, (dir / "game.sfc").string()));
    // This is a global, so it is cleared before later tests can see a directory that TearDown
    // deletes.
    KzvGameDirectory.clear();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"hold:7e0010=05 on"}));

    KzvCheatsEnable();
    for (int frame = 0; frame < 2; ++frame) {
        KzvRunCpuToFrameEnd();
        EXPECT_EQ(Wram(0x7E0010), 0x05) << frame;
        // The program stores $33 once and then loops. The cheat puts $05 over it and keeps the
        // $33; in the second frame memory already holds $05, which must not replace the saved
        // byte.
        EXPECT_EQ(CheatList.Groups[0].Codes[0].SavedByte, 0x33) << frame;
    }
}

} // namespace
} // namespace kzvtest
