// CPUTest/Timing/op_timing_test_v2.sfc times 100 repetitions of an instruction per line and prints
// the time each took, one page per addressing group, first from SlowROM and then from FastROM.
// The values are loop times, not verdicts, so the stack page is read against its own lines: each
// unit there is the instruction followed by PLA, with 16-bit registers, D = 0 and the stack in
// work RAM (8 master cycles a byte), and the code costs c = 8 (SlowROM) or 6 (FastROM) a byte.
// From the 65C816's cycle table:
//   PEA + PLA: 3c + 2 writes, then c + 2 internal + 2 reads     = 4c + 44
//   PEI + PLA: 2c + 2 direct-page reads + 2 writes, then PLA     = 3c + 60
//   PER + PLA: 3c + 1 internal + 2 writes, then PLA              = 4c + 50
// so PER's time lies between PEA's and PEI's at 6 / (16 - c) of the way: 3/4 from SlowROM, 3/5
// from FastROM. A PER without its internal cycle would read as PEA's time.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "support/rom_session.h"
#include "support/testroms.h"

namespace {

constexpr uint32_t kTextMap = 0xC000; // BG1 map of the program, byte address in VRAM
constexpr int kPagesFrames = 8200;    // both passes of all pages

std::vector<std::string> ScreenRows()
{
    std::vector<std::string> rows;
    for (int row = 0; row < 28; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            const uint8_t c = Memory.Vram[kTextMap + (row * 32 + col) * 2];
            line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        rows.push_back(line);
    }
    return rows;
}

// "PEA --" -> value, from lines such as "  PHA/PLA XM $0525PEA -- $07C2  ".
std::map<std::string, int> PageValues(const std::vector<std::string> &rows)
{
    static const std::regex entry("([A-Z][A-Z/]*) +(XM|--|X-|-M)? *\\$([0-9A-F]{4})");
    std::map<std::string, int> values;
    for (const std::string &row : rows)
        for (std::sregex_iterator it(row.begin(), row.end(), entry), end; it != end; ++it) {
            const std::string width = (*it)[2].matched ? " " + (*it)[2].str() : "";
            values[(*it)[1].str() + width] = std::stoi((*it)[3].str(), nullptr, 16);
        }
    return values;
}

std::string Dump(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows)
        s += r + "\n";
    return s;
}

TEST(OpTimingRom, PerTakesItsInternalCycleFromSlowRomAndFastRom)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "CPUTest/Timing/op_timing_test_v2.sfc";
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    ASSERT_TRUE(kzvtest::LoadRomSession(rom));

    // Each page is shown whole for about 100 frames; read it 30 frames after its title appears.
    std::vector<std::vector<std::string>> stackPages;
    int shownAt = -1;
    for (int frame = 0; frame < kPagesFrames && stackPages.size() < 2; ++frame) {
        kzvtest::RunFrames(1);
        const bool stackTitle = ScreenRows()[1].find("STACK TIMING TEST") != std::string::npos;
        if (!stackTitle) {
            shownAt = -1;
            continue;
        }
        if (shownAt < 0)
            shownAt = frame;
        if (frame == shownAt + 30)
            stackPages.push_back(ScreenRows());
    }
    ASSERT_EQ(stackPages.size(), 2u) << "the stack page was not shown twice";

    struct Pass {
        const char *name;
        double perFraction; // where PER lies between PEA and PEI
    };
    const Pass passes[] = {{"SlowROM", 6.0 / 8.0}, {"FastROM", 6.0 / 10.0}};
    for (size_t i = 0; i < 2; ++i) {
        std::map<std::string, int> v = PageValues(stackPages[i]);
        SCOPED_TRACE(std::string(passes[i].name) + "\n" + Dump(stackPages[i]));
        ASSERT_TRUE(v.count("PEA --") && v.count("PEI XM") && v.count("PER XM"));
        const double pea = v["PEA --"], pei = v["PEI XM"], per = v["PER XM"];
        const double perMaster = (pei - pea) / (16.0 - (i == 0 ? 8 : 6)); // one master cycle
        ASSERT_GT(perMaster, 10.0);
        EXPECT_NEAR(per, pea + passes[i].perFraction * (pei - pea), 1.5 * perMaster);
    }
    // The second pass runs from FastROM: the same units take less time.
    EXPECT_LT(PageValues(stackPages[1])["PEA --"], PageValues(stackPages[0])["PEA --"]);
}

} // namespace
