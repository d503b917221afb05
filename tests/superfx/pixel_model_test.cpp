// The GSU's character screen: where PLOT puts a pixel at each colour depth, screen height and in
// the OBJ layout, transparency and dither, RPIX, COLOR/GETC with the nibble options, CMODE, and
// the screen base clamp.
#include <string>
#include <vector>

#include "superfx/gsu_fixture.h"

namespace {

using kzvtest::GsuTest;
using kzvtest::kScmrRon;
using kzvtest::kSfrGo;

// The two height bits of SCMR are not adjacent: bit 2 is the low one and bit 5 the high one. Both
// set selects the OBJ layout, not a further height.
constexpr uint8_t kHt0 = 0x04, kHt1 = 0x20;
constexpr uint8_t kHeight128 = 0, kHeight160 = kHt0, kHeight192 = kHt1, kHeightObj = kHt0 | kHt1;
// Byte of bit planes 0-7 from the row's plane 0 byte.
constexpr uint32_t kPlaneOffset[8] = {0, 1, 16, 17, 32, 33, 48, 49};
// Indexed by the SCMR colour mode. Mode 2 is handled as 16 colours, like mode 1, so both have four
// planes.
constexpr int kPlanes[4] = {2, 4, 4, 8};
// The colour with every plane bit of the mode set, so that one plotted pixel leaves a trace in
// each plane byte.
constexpr uint8_t kAllPlanes[4] = {0x03, 0x0F, 0x0F, 0xFF};

// IBT R0,#v; CMODE
std::vector<uint8_t> Cmode(uint8_t v)
{
    // 0x3D is the ALT1 prefix, which turns 0x4E from COLOR into CMODE. R0 is overwritten, so any
    // value a test wants in R0 must be loaded after this.
    return {0xA0, v, 0x3D, 0x4E};
}
// IBT R0,#v; COLOR
std::vector<uint8_t> Color(uint8_t v)
{
    return {0xA0, v, 0x4E};
}
// IBT R1,#x; IBT R2,#y
std::vector<uint8_t> At(uint8_t x, uint8_t y)
{
    // IBT sign-extends its byte: x = 128 puts 0xFF80 in R1. The cases with coordinates of 128 and
    // above therefore also rely on PLOT and RPIX using the low byte only.
    return {0xA1, x, 0xA2, y};
}
// PLOT steps R1 to the next pixel, so DEC R1 has to follow before RPIX or a second PLOT can meet
// the same pixel.
constexpr uint8_t kPlot = 0x4C, kDecR1 = 0xE1;
const std::vector<uint8_t> kRpix = {0x3D, 0x4C};
// The byte after STOP is already in the pipe when STOP executes, so a NOP is placed there.
const std::vector<uint8_t> kStop = {0x00, 0x01};

// Joins the parts in the order given. A braced list of opcodes counts as one part, so raw bytes
// and the helpers above can be mixed.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class GsuPixelTest : public GsuTest {
protected:
    static constexpr uint16_t kProgramAt = 0x8000;

    // Outside the cache's reach (CBR 0), so that a test's next program is not met by cache lines
    // the previous one loaded.
    void RunProgram(const std::vector<uint8_t> &code, uint8_t scmr)
    {
        // The code is written into ROM bank 0, hence RON is added to every SCMR value below: the
        // GSU needs the ROM to fetch it.
        std::copy(code.begin(), code.end(), Bank(0) + kProgramAt);
        Start(kProgramAt, static_cast<uint8_t>(scmr | kScmrRon));
        // A failing ASSERT returns from this helper only; the calling test still goes on to its
        // own checks.
        ASSERT_EQ(Sfr() & kSfrGo, 0) << "the program did not reach STOP";
    }
};

struct AddressCase {
    uint8_t mode;
    uint8_t height; // SCMR height bits
    uint8_t option; // CMODE value
    uint8_t x, y;
    uint32_t offset; // plane 0 byte from the screen base
};

class GsuPixelAddress : public GsuPixelTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(GsuPixelAddress, PlotSetsEveryPlaneOfOnePixelAndRpixReadsIt)
{
    const AddressCase &c = GetParam();
    const uint8_t colour = kAllPlanes[c.mode];
    RunProgram(Join({Cmode(c.option), At(c.x, c.y), Color(colour), {kPlot, kDecR1}, kRpix, kStop}),
               static_cast<uint8_t>(c.mode | c.height));
    // The leftmost pixel of a character row is bit 7: x = 9 gives 9 & 7 = 1 and the mask 0x40.
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (c.x & 7));
    for (int k = 0; k < kPlanes[c.mode]; ++k)
        EXPECT_EQ(Memory.Sram[c.offset + kPlaneOffset[k]], mask) << "plane " << k;
    int written = 0;
    // The scan covers 192 KB, well past the largest screen, so a stray write outside the character
    // is counted too.
    for (uint32_t i = 0; i < 0x30000; ++i)
        written += Memory.Sram[i] != 0;
    EXPECT_EQ(written, kPlanes[c.mode]) << "only the pixel's plane bytes change";
    EXPECT_EQ(Reg(0), colour);
}

// Characters are numbered down the columns: x = 9, y = 3 at height 128 is character 1 * 16 + 0, so
// with 16 bytes each 256 + 3 * 2 = 262. The OBJ layout numbers along rows of 16 within 128x128
// quadrants: x = 0, y = 200 is 512 + 9 * 16 = 656, at 10496. The last two rows get that layout
// from CMODE 0x10 while SCMR says 128.
const AddressCase kAddresses[] = {
    {0, kHeight128, 0, 8, 0, 256},      {0, kHeight128, 0, 0, 8, 16},       {0, kHeight128, 0, 9, 3, 262},
    {0, kHeight128, 0, 255, 127, 8190}, {0, kHeight160, 0, 8, 0, 320},      {0, kHeight192, 0, 8, 0, 384},
    {0, kHeight192, 0, 0, 191, 382},    {1, kHeight128, 0, 8, 0, 512},      {1, kHeight128, 0, 0, 8, 32},
    {1, kHeight160, 0, 8, 0, 640},      {2, kHeight128, 0, 8, 0, 1024},     {2, kHeight128, 0, 0, 8, 64},
    {3, kHeight128, 0, 8, 0, 1024},     {3, kHeight128, 0, 0, 8, 64},       {3, kHeight160, 0, 8, 0, 1280},
    {3, kHeight192, 0, 8, 0, 1536},     {0, kHeightObj, 0, 128, 0, 4096},   {0, kHeightObj, 0, 0, 128, 8192},
    {0, kHeightObj, 0, 8, 0, 16},       {0, kHeightObj, 0, 0, 8, 256},      {1, kHeightObj, 0, 8, 8, 544},
    {3, kHeightObj, 0, 8, 0, 64},       {3, kHeightObj, 0, 0, 8, 1024},     {3, kHeightObj, 0, 128, 0, 16384},
    {3, kHeightObj, 0, 0, 128, 32768},  {0, kHeight128, 0x10, 128, 0, 4096}, {0, kHeight128, 0x10, 0, 200, 10496},
};

INSTANTIATE_TEST_SUITE_P(All, GsuPixelAddress, ::testing::ValuesIn(kAddresses), [](const auto &info) {
    const AddressCase &c = info.param;
    // Test names must be unique within the suite, so every field that tells two cases apart goes
    // into the name.
    return "Mode" + std::to_string(c.mode) + "Height" + std::to_string(c.height) + "Option" +
           std::to_string(c.option) + "X" + std::to_string(c.x) + "Y" + std::to_string(c.y);
});

struct PlotCase {
    const char *name;
    uint8_t mode;
    uint8_t before; // colour plotted first, opaque
    uint8_t option;
    uint8_t colour;
    uint8_t x;
    uint8_t expected; // RPIX afterwards
};

class GsuPlotColours : public GsuPixelTest, public ::testing::WithParamInterface<PlotCase> {};

// The second PLOT runs under the case's option; RPIX reads the pixel back. DEC R1 just before
// RPIX leaves Z set exactly when x is 0: only the 256-colour RPIX replaces it.
TEST_P(GsuPlotColours, TransparencyAndDither)
{
    const PlotCase &c = GetParam();
    // The first PLOT runs opaque so that even a zero is really written. The second colour is
    // loaded before the case's CMODE, because the nibble options also act on COLOR: under 0x08,
    // 0xF0 over 0x11 would load as 0x10.
    RunProgram(Join({Cmode(1), At(c.x, 0), Color(c.before), {kPlot, kDecR1}, Color(c.colour), Cmode(c.option),
                     {kPlot, kDecR1}, kRpix, kStop}),
               c.mode);
    EXPECT_EQ(Reg(0), c.expected);
    const bool z = (Sfr() & 0x02) != 0;
    EXPECT_EQ(z, c.mode == 3 ? c.expected == 0 : c.x == 0);
}

// Dither picks the nibble by pixel parity; with y fixed at 0, an odd x takes the high one, so 0xA5
// plots 0x0A at x = 1. In 256 colours dither has no effect, and the zero test looks at the whole
// byte unless option 0x08 narrows it to the low nibble: 0xF0 then leaves the old 0x11, while 0x18
// plots it.
const PlotCase kPlots[] = {
    {"ColourZeroIsTransparent", 1, 0x0F, 0x00, 0x00, 0, 0x0F},
    {"OpaqueOptionPlotsZero", 1, 0x0F, 0x01, 0x00, 0, 0x00},
    {"FourColoursTestTheLowNibble", 0, 0x03, 0x00, 0x10, 0, 0x03},
    {"FourColours", 0, 0x00, 0x00, 0x02, 1, 0x02},
    {"DitherEvenPixelLowNibble", 1, 0x00, 0x02, 0xA5, 0, 0x05},
    {"DitherOddPixelHighNibble", 1, 0x00, 0x02, 0xA5, 1, 0x0A},
    {"NoDitherOddPixel", 1, 0x00, 0x00, 0xA5, 1, 0x05},
    {"DitherFourColours", 0, 0x00, 0x02, 0x21, 1, 0x02},
    {"FreezeHighMakesLowNibbleZeroTransparent", 3, 0x11, 0x08, 0xF0, 0, 0x11},
    {"ObjBitLetsLowNibbleZeroPlot", 3, 0x11, 0x18, 0xF0, 0, 0xF0},
    {"WithoutFreezeOnlyZeroIsTransparent", 3, 0x11, 0x00, 0xF0, 0, 0xF0},
    {"ZeroIsTransparentIn256Colours", 3, 0x11, 0x00, 0x00, 0, 0x11},
    {"OpaqueZeroIn256Colours", 3, 0x11, 0x01, 0x00, 1, 0x00},
    {"NoDitherIn256Colours", 3, 0x00, 0x02, 0xA5, 1, 0xA5},
};

INSTANTIATE_TEST_SUITE_P(All, GsuPlotColours, ::testing::ValuesIn(kPlots),
                         [](const auto &info) { return std::string(info.param.name); });

struct ColourCase {
    const char *name;
    uint8_t option;
    uint8_t before;
    uint8_t source;
    bool fromRom; // GETC from the ROM buffer instead of COLOR
    uint8_t expected;
};

class GsuColourRegister : public GsuPixelTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(GsuColourRegister, ColorAndGetc)
{
    const ColourCase &c = GetParam();
    Bank(0)[0x2000] = c.source;
    // The bytes are IWT R14,#0x2000 and GETC. Loading R14 starts the ROM buffer fetch, so the
    // source byte must already be at 0x2000.
    const std::vector<uint8_t> load = c.fromRom ? std::vector<uint8_t>{0xFE, 0x00, 0x20, 0xDF} : Color(c.source);
    // The earlier colour is loaded before CMODE, so it arrives unmodified and its high nibble is
    // there for the freeze option to keep.
    RunProgram(Join({Color(c.before), Cmode(c.option), load, kStop}), 0);
    EXPECT_EQ(GsuState.vColorReg, c.expected);
    EXPECT_EQ(GsuState.vPlotOptionReg, 0u) << "STOP clears the plot option";
}

// Option 0x04 copies the source's high nibble into the low one, so 0x3C becomes 0x33. Option 0x08
// keeps the register's high nibble: 0xA0 with 0x3C gives 0xAC. With both, the source's high nibble
// lands in the low half, giving 0xA3.
const ColourCase kColours[] = {
    {"Plain", 0x00, 0xA0, 0x3C, false, 0x3C},      {"HighNibble", 0x04, 0x00, 0x3C, false, 0x33},
    {"FreezeHigh", 0x08, 0xA0, 0x3C, false, 0xAC}, {"HighNibbleThenFreeze", 0x0C, 0xA0, 0x3C, false, 0xA3},
    {"GetcPlain", 0x00, 0x00, 0x3C, true, 0x3C},   {"GetcHighNibble", 0x04, 0x00, 0x3C, true, 0x33},
    {"GetcFreezeHigh", 0x08, 0x50, 0x3C, true, 0x5C},
};

INSTANTIATE_TEST_SUITE_P(All, GsuColourRegister, ::testing::ValuesIn(kColours),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GsuPixelTest, RowsBelowTheScreenAreNotWrittenButXSteps)
{
    RunProgram(Join({At(5, 128), Color(3), {kPlot}, kStop}), 0);
    EXPECT_EQ(Reg(1), 6);
    for (uint32_t i = 0; i < 0x30000; ++i)
        ASSERT_EQ(Memory.Sram[i], 0) << i;
    RunProgram(Join({At(5, 159), Color(3), {kPlot}, kStop}), kHeight160);
    EXPECT_EQ(Memory.Sram[0 * 320 + 19 * 16 + 7 * 2], 0x80 >> 5);
}

TEST_F(GsuPixelTest, RpixBelowTheScreenKeepsR0)
{
    RunProgram(Join({At(0, 200), {0xA0, 0x42}, kRpix, kStop}), 0);
    EXPECT_EQ(Reg(0), 0x42);
}

TEST_F(GsuPixelTest, RpixAlwaysWritesR0)
{
    // 0xA5 0x77 is IBT R5,#0x77 and 0x15 is TO R5. The ALT1 in front of RPIX leaves that
    // destination in force, yet the pixel must go to R0 and R5 must keep 0x77.
    RunProgram(Join({At(3, 3), Color(2), {kPlot, kDecR1, 0xA5, 0x77, 0x15}, kRpix, kStop}), 0);
    EXPECT_EQ(Reg(0), 2);
    EXPECT_EQ(Reg(5), 0x77);
}

TEST_F(GsuPixelTest, CmodeObjBitUntilStopThenScmrHeight)
{
    RunProgram(Join({Cmode(0x10), kStop}), 0);
    EXPECT_EQ(GsuState.vScreenHeight, 256u) << "CMODE switches to the OBJ layout at once";
    EXPECT_EQ(GsuState.vPlotOptionReg, 0u);
    // STOP cleared the option but left the height at 256; it is the next start that takes the
    // height from SCMR again.
    RunProgram(kStop, 0);
    EXPECT_EQ(GsuState.vScreenHeight, 128u);
}

struct ClampCase {
    uint8_t scbr;
    uint8_t scmr;
    uint32_t base; // from the start of the RAM
};

class GsuScreenBase : public GsuPixelTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(GsuScreenBase, BaseFromScbrClampedIntoTheRam)
{
    // SCBR counts in units of 1 KB and is set before the start that derives the screen base from
    // it.
    KzvWriteSuperFXPort(GetParam().scbr, 0x3038);
    RunProgram(kStop, GetParam().scmr);
    EXPECT_EQ(GsuState.pvScreenBase - Memory.Sram, static_cast<ptrdiff_t>(GetParam().base));
}

// The base is lowered until the screen ends within 128 KB. SCBR 0xFF asks for 255 KB; an 8 KB
// screen (4 colours, height 128) brings it to 120 KB. The OBJ case reserves 32 KB even in 4
// colours, so 112 KB becomes 96 KB. The first and last cases fit and stay as asked.
const ClampCase kClamps[] = {
    {0x10, 0, 16 * 1024},          {0xFF, 0, 120 * 1024},  {0xFF, 3 | kHeight192, 128 * 1024 - 48 * 1024},
    {0x70, kHeightObj, 96 * 1024}, {0x78, 1, 112 * 1024}, {0x60, 2 | kHeight160, 96 * 1024},
};

INSTANTIATE_TEST_SUITE_P(All, GsuScreenBase, ::testing::ValuesIn(kClamps), [](const auto &info) {
    return "Scbr" + std::to_string(info.param.scbr) + "Scmr" + std::to_string(info.param.scmr);
});

} // namespace
