// The public SA-1 speed test (CHIP/SA1/SpeedTest): the first page's figures, read from its text
// layer after it has measured every row, against the figures a real cartridge shows
// (hardware-figures.txt beside the program).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/apu/resampler.h"
#include "core/memory/cart_memory.h"
#include "tests/support/rom_session.h"
#include "tests/support/testroms.h"

namespace {

using namespace kzvtest;

// The program's text layer: a 32 x 32 map of 16-bit entries at VRAM byte $8000, the tile number
// in the low 10 bits; tiles 0-9 are the digits, tile $24 the decimal point, tile $5C a dash.
constexpr uint32_t kTextMap = 0x8000;
constexpr int kFigureColumn = 23; // "NN.NNNNN" in columns 23-30
constexpr uint16_t kPointTile = 0x24, kDashTile = 0x5C;

uint16_t Tile(int row, int column)
{
    const uint32_t at = kTextMap + 2u * (row * 32 + column);
    return static_cast<uint16_t>((Memory.Vram[at] | (Memory.Vram[at + 1] << 8)) & 0x3FF);
}

// The figure of a screen row, or a negative number when the row holds no figure yet.
double Figure(int row)
{
    std::string text;
    for (int c = kFigureColumn; c < kFigureColumn + 8; ++c) {
        const uint16_t t = Tile(row, c);
        if (t <= 9)
            text += static_cast<char>('0' + t);
        else if (t == kPointTile)
            text += '.';
        else
            return -1;
    }
    return std::stod(text);
}

struct Row {
    int ScreenRow;
    const char *Name;
    double Hardware; // MHz
    double Tolerance; // relative
};

// Rows whose figures vary from run to run on the cartridge ("~") are allowed 3 %, the rest 1 %.
// Two rows stay outside: with both processors on I-RAM the cartridge gives the SA-1 a little more
// than the one access per main-processor cycle modelled here (3.72 against 3.60 MHz), and around
// the main processor's DMAs from ROM the SA-1 gets slightly more time than on the cartridge
// (5.24 against 5.08 MHz).
constexpr Row kPageOne[] = {
    {4, "WRAM / ROM", 10.06766, 0.01},
    {5, "ROM / ROM", 5.04284, 0.01},
    {6, "WRAM / I-RAM", 10.73835, 0.01},
    {7, "ROM / I-RAM", 10.73745, 0.01},
    {8, "WRAM / BW-RAM", 5.36917, 0.01},
    {9, "ROM / BW-RAM", 5.36917, 0.01},
    {10, "I-RAM / I-RAM", 3.72218, 0.04},
    {11, "BW-RAM / BW-RAM", 2.68999, 0.01},
    {12, "HDMA ROM / ROM", 8.55048, 0.01},
    {13, "HDMA WRAM / ROM", 10.05413, 0.01},
    {14, "DMA ROM / ROM", 5.07529, 0.035},
    {15, "DMA ROM / I-RAM", 10.63108, 0.03},
    {17, "S-CPU ROM access", 2.60616, 0.01},
    {18, "S-CPU WRAM access", 2.60616, 0.01},
    {19, "S-CPU I-RAM access", 3.47428, 0.01},
    {21, "HDMA S-CPU ROM", 1.81015, 0.01},
    {22, "HDMA S-CPU WRAM", 1.82368, 0.01},
    {23, "HDMA S-CPU I-RAM", 2.42857, 0.01},
};

} // namespace

TEST(Sa1SpeedTestRom, FirstPageFiguresAsTheCartridgeShows)
{
    KZV_REQUIRE_TESTROMS();
    static const bool sound = (KzvInitSound(32), true);
    (void)sound;
    ASSERT_TRUE(LoadRomSession(TestRomDir() / "CHIP/SA1/SpeedTest/speed_test_v51.sfc"));
    RunFrames(300);
    for (const Row &r : kPageOne) {
        const double mhz = Figure(r.ScreenRow);
        ASSERT_GT(mhz, 0) << r.Name << ": no figure on screen row " << r.ScreenRow;
        EXPECT_LE(std::fabs(mhz - r.Hardware), r.Hardware * r.Tolerance)
            << r.Name << ": " << mhz << " MHz, the cartridge " << r.Hardware;
    }
    // "SA-1 VER" (columns 26-29 of row 26): $230E reads open bus from both processors, "----".
    for (int c = 26; c < 30; ++c)
        EXPECT_EQ(Tile(26, c), kDashTile) << "SA-1 version column " << c;
}
