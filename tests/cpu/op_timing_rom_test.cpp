// CPUTest/Timing/op_timing_test_v2.sfc times 100 repetitions of an instruction per line and prints
// the time each took, one page per addressing group, first from SlowROM and then from FastROM.
// The values are loop times, not verdicts, so the stack page is read against the 65C816's cycle
// table: each of its units is a push and a pull (PEA, PEI and PER followed by a 16-bit PLA), with
// D = 0 and the stack in work RAM (8 master cycles a byte) and code costing c = 8 (SlowROM) or 6
// (FastROM) a byte. In master cycles:
//   push and pull of w bytes (PHA/PLA, PHX/PLX, PHY/PLY, PHB/PLB, PHP/PLP, PHD/PLD, PHK)
//                     c + 1 internal + w writes, then c + 2 internal + w reads = 2c + 18 + 16w
//   PEA + PLA:        3c + 2 writes, then PLA                                 = 4c + 44
//   PEI + PLA:        2c + 2 direct-page reads + 2 writes, then PLA           = 3c + 60
//   PER + PLA:        3c + 1 internal + 2 writes, then PLA                    = 4c + 50
// Every printed time must lie on one straight line over these counts (the loop's own cost and the
// work-RAM refresh add alike to each); a PER without its internal cycle would read as PEA's time.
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

TEST(OpTimingRom, StackPageMatchesTheCycleTableFromSlowRomAndFastRom)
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

    // The units of the page and their widths: XM both 8-bit, -- both 16-bit, X- 8-bit index
    // only, -M 8-bit accumulator only.
    struct Unit {
        const char *key;
        int c, constant; // master cycles = c * code cycles + constant
    };
    auto pushPull = [](const char *key, int bytes) { return Unit{key, 2, 18 + 16 * bytes}; };
    const Unit units[] = {
        pushPull("PHA/PLA XM", 1), pushPull("PHA/PLA --", 2), pushPull("PHA/PLA X-", 2), pushPull("PHA/PLA -M", 1),
        pushPull("PHB/PLB XM", 1), pushPull("PHB/PLB --", 1), pushPull("PHB/PLB X-", 1), pushPull("PHB/PLB -M", 1),
        pushPull("PHP/PLP XM", 1), pushPull("PHP/PLP --", 1), pushPull("PHP/PLP X-", 1), pushPull("PHP/PLP -M", 1),
        pushPull("PHD/PLD XM", 2), pushPull("PHD/PLD --", 2), pushPull("PHD/PLD X-", 2), pushPull("PHD/PLD -M", 2),
        pushPull("PHX/PLX XM", 1), pushPull("PHX/PLX --", 2), pushPull("PHX/PLX X-", 1), pushPull("PHX/PLX -M", 2),
        pushPull("PHY/PLY XM", 1), pushPull("PHY/PLY --", 2), pushPull("PHY/PLY X-", 1), pushPull("PHY/PLY -M", 2),
        pushPull("PHK", 1),        {"PEA --", 4, 44},      {"PEI XM", 3, 60},      {"PER XM", 4, 50},
    };
    const int codeCycles[] = {8, 6}; // SlowROM, then FastROM
    for (size_t i = 0; i < 2; ++i) {
        std::map<std::string, int> v = PageValues(stackPages[i]);
        SCOPED_TRACE((i == 0 ? std::string("SlowROM\n") : std::string("FastROM\n")) + Dump(stackPages[i]));
        // The straight line through every unit (least squares), then each unit's distance from it.
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Unit &u : units) {
            ASSERT_TRUE(v.count(u.key)) << u.key;
            const double x = u.c * codeCycles[i] + u.constant, y = v[u.key];
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double offset = (sy - slope * sx) / n;
        ASSERT_GT(slope, 10.0) << "a master cycle shows as this many units";
        for (const Unit &u : units) {
            const double cycles = u.c * codeCycles[i] + u.constant;
            EXPECT_NEAR(v[u.key], slope * cycles + offset, 0.75 * slope) << u.key << ": " << cycles << " master cycles";
        }
    }
    // The second pass runs from FastROM: the same units take less time.
    EXPECT_LT(PageValues(stackPages[1])["PEA --"], PageValues(stackPages[0])["PEA --"]);
}

} // namespace
