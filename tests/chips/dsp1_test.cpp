/*
 * Feeds command bytes to the DSP-1 emulation through its data port and compares the result bytes
 * with fixed numbers, closed formulas or the outcome of a second command. Most tests go through
 * Command, which sends the code and its parameter words and then takes a chosen number of result
 * words. What is not taken stays in Dsp1State, so each step inherits the output, matrices and
 * projection left by the one before, and the order of calls within a test matters. Some tests also
 * look into Dsp1State directly to see counters and flags that the ports do not show. The last two
 * tests bypass the bus and call the arithmetic helpers and the snapshot check themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chips/dsp_cart.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp1.h"
#include "core/chips/dsp1_math.h"
#include "core/cpu/run_loop.h"

namespace {

using kzvtest::DspCartFixture;

constexpr uint32_t kData = 0x208000;   // layout 0 data port
constexpr uint32_t kStatus = 0x20C000; // layout 0 status port

// One exchange with the chip. Results are compared as plain ints holding signed 16-bit words, so a
// word with its top bit set must be listed as negative: -1, not 0xFFFF.
struct CommandCase {
    uint8_t code;
    std::vector<int> params;
    std::vector<int> results;
};

class Dsp1Test : public DspCartFixture {
protected:
    void SetUp() override { LoadCart(kzvtest::kDsp1LoRomSmall); }

    // Sends a command and its parameter words, then reads n result words.
    static std::vector<int> Command(uint8_t code, const std::vector<int> &params, size_t results)
    {
        Write(kData, code);
        for (int w : params) {
            // Low byte first. The conversion to unsigned before the shift gives negative
            // parameters their two's complement bytes: -32768 goes out as 0x00, 0x80.
            Write(kData, static_cast<uint8_t>(w));
            Write(kData, static_cast<uint8_t>(static_cast<unsigned>(w) >> 8));
        }
        // A count of 0 reads nothing, which suits commands without results and also lets a test
        // leave results pending on purpose.
        return ReadWords(kData, results);
    }

    // Runs the cases in order on one chip state, without a reset between them, so an earlier case
    // can affect a later one.
    static void RunTable(const std::vector<CommandCase> &cases)
    {
        for (const CommandCase &c : cases) {
            EXPECT_EQ(Command(c.code, c.params, c.results.size()), c.results)
                << "command $" << std::hex << int(c.code) << " first parameter " << std::dec
                << (c.params.empty() ? 0 : c.params[0]);
            // With no output pending the data port reads 0x80. This extra read shows that the
            // command produced no more words than the case lists.
            EXPECT_EQ(Read(kData), 0x80) << "results left over";
        }
    }
};

TEST_F(Dsp1Test, MultiplyPendingBytesThenNoResult)
{
    // Code 0x00, then 0x4000 twice with the low byte first. The product 0x10000000 shifted right
    // by 15 is 0x2000, which is read back as 0x00, 0x20.
    WriteBytes(kData, {0x00, 0x00, 0x40, 0x00, 0x40});
    EXPECT_EQ(Read(kData), 0x00);
    EXPECT_EQ(Read(kData), 0x20);
    EXPECT_EQ(Read(kData), 0x80);
    EXPECT_EQ(Read(kStatus), 0x80);
}

TEST_F(Dsp1Test, ArithmeticCommands)
{
    // Some edges worked out: 3 * 0x7FFF = 98301, and >> 15 leaves 2. For code 0x20, -32768 squared
    // gives 32768, plus one is 32769, which reads as -32767 in 16 bits. The inverse of 0x5555 with
    // exponent 3 is 1 / 5.333 = 0.1875, returned as 24576 / 32768 = 0.75 with exponent -2. Three
    // squares of -32768 doubled make 0x180000000, whose low 32 bits give the words 0 and -32768.
    RunTable({
        // multiply, multiply plus one
        {0x00, {0x4000, 0x4000}, {0x2000}},
        {0x00, {-32768, -32768}, {-32768}}, // 32768 kept in 16 bits
        {0x00, {-1, 1}, {-1}},              // the shift floors
        {0x00, {3, 0x7FFF}, {2}},
        {0x20, {0x4000, 0x4000}, {0x2001}},
        {0x20, {-32768, -32768}, {-32767}},
        // inverse: (mantissa, exponent) of the reciprocal
        {0x10, {0, 5}, {0x7FFF, 0x002F}},
        {0x10, {0x4000, 0}, {0x7FFF, 1}},
        {0x10, {-16384, 0}, {-16384, 2}},
        {0x10, {0x2000, 0}, {0x7FFF, 2}},
        {0x10, {0x7FFF, 0}, {16384, 1}},
        {0x30, {-32768, 0}, {-16384, 1}},
        {0x10, {0x6000, 0}, {21846, 1}},
        {0x10, {0x5555, 3}, {24576, -2}},
        {0x30, {-0x3000, -2}, {-21846, 4}},
        {0x10, {100, 0}, {20972, 9}},
        // radius: 2 (x^2 + y^2 + z^2) as low and high word
        {0x08, {0, 0, 1}, {2, 0}},
        {0x08, {0x4000, 0x4000, 0}, {0, 0x4000}},
        {0x08, {-32768, -32768, -32768}, {0, -32768}}, // wraps in 32 bits
        // range: (x^2 - r^2 + y^2 + z^2) >> 15, plus one for $38
        {0x18, {0x4000, 0, 0, 0}, {0x2000}},
        {0x18, {0x4000, 0, 0, 0x4000}, {0}},
        {0x18, {0, 0x2000, 0x2000, 0}, {0x1000}},
        {0x38, {0x4000, 0, 0, 0}, {0x2001}},
        // distance: the root, truncated as the chip does
        {0x28, {0, 0, 0}, {0}},
        {0x28, {3, 4, 0}, {4}},
        {0x28, {0x4000, 0, 0}, {0x3FFF}},
        // memory test and memory size
        {0x07, {0x1234}, {0}},
        {0x0F, {0}, {0}},
        {0x27, {0}, {0x0100}},
        {0x2F, {0x5555}, {0x0100}},
    });
}

TEST_F(Dsp1Test, TrigonometryCommands)
{
    // A full turn is 65536 units, so 0x4000 is 90 degrees and 0x2000 is 45. The expected values
    // include the chip's rounding losses: rotating (100, 200) by 90 degrees gives (199, -99), not
    // (200, -100).
    RunTable({
        // triangle: radius x sine, radius x cosine
        {0x04, {0, 0x7FFF}, {0, 32766}},
        {0x04, {0x4000, 0x7FFF}, {32766, 0}},
        {0x24, {0x2000, 0x7FFF}, {23169, 23169}},
        {0x04, {-32768, 0x7FFF}, {0, -32767}},
        // rotate (angle, x, y)
        {0x0C, {0, 100, 200}, {99, 199}},
        {0x2C, {0x4000, 100, 200}, {199, -99}},
        // polar (three angles, vector)
        {0x1C, {0, 0, 0, 1000, 2000, 3000}, {998, 1998, 2998}},
        {0x3C, {0x4000, 0, 0, 1000, 0, 0}, {0, -999, 0}},
        // gyrate: a yaw rate of $1000 at zero attitude turns the heading by it (less a unit)
        {0x14, {0x100, 0x200, 0x300, 0, 0, 0x10}, {0x100, 0x200, 0x310}},
        {0x34, {0, 0, 0, 0x1000, 0, 0}, {4095, 0, 0}},
    });
}

// A radius of -32768 makes the triangle command return the chip's sine and cosine negated.
TEST_F(Dsp1Test, SineAndCosineFollowTheCircle)
{
    struct Exact {
        int angle, sine, cosine;
    } exact[] = {{0, 0, 32767}, {0x4000, 32767, 0}, {-32768, 0, -32768}, {-0x4000, -32767, 0}, {0x2000, 23170, 23170}};
    // Multiplying by -32768 and shifting right by 15 is an exact negation, so these points can be
    // compared without a tolerance.
    for (const Exact &e : exact) {
        const std::vector<int> r = Command(0x04, {e.angle, -32768}, 2);
        EXPECT_EQ(static_cast<int16_t>(-r[0]), e.sine) << e.angle;
        // The cast matters at half a turn: the cosine -32768 negates to 32768, which wraps to
        // -32768 in the result word. Negating that again gives 32768 as an int, and the cast
        // brings it back to -32768.
        EXPECT_EQ(static_cast<int16_t>(-r[1]), e.cosine) << e.angle;
    }
    // The odd step of 97 shares no factor with the 65536 units of a turn, so the sweep meets many
    // different low bits of the angle. The tolerance of 12 covers the chip's approximation.
    for (int angle = -32767; angle < 32768; angle += 97) {
        const std::vector<int> r = Command(0x04, {angle, 0x7FFF}, 2);
        const double a = angle * M_PI / 32768.0;
        EXPECT_NEAR(r[0], 32767 * std::sin(a), 12.0) << angle;
        EXPECT_NEAR(r[1], 32767 * std::cos(a), 12.0) << angle;
    }
}

TEST_F(Dsp1Test, AttitudeObjectiveSubjectiveAndScalar)
{
    // Zero angles and m = $7FFF: the matrix is the identity at half scale less the losses.
    Command(0x01, {0x7FFF, 0, 0, 0}, 0);
    // The half scale falls just short of 0.5 and products are floored, so 1000 becomes 499 while
    // -2000 becomes -1000. Code 0x0B returns a single word, here equal to the first component from
    // code 0x0D.
    RunTable({
        {0x0D, {1000, -2000, 3000}, {499, -1000, 1499}},
        {0x19, {1000, -2000, 3000}, {0, 0, 0}}, // matrix B was never set
        {0x0B, {1000, 2000, 3000}, {499}},
        {0x03, {1000, 0, 0}, {499, 0, 0}},
    });
    // Each matrix keeps its own attitude; an objective then a subjective turns the vector back.
    const int vec[3] = {3000, -7000, 5000};
    // One row per matrix: the codes for attitude, objective and subjective.
    const uint8_t codes[3][3] = {{0x01, 0x0D, 0x03}, {0x11, 0x1D, 0x13}, {0x21, 0x2D, 0x23}};
    const int angles[3][3] = {{0x1234, 0x0800, -0x3000}, {-0x2222, 0x1111, 0x0400}, {0x7000, -0x0F00, 0x2345}};
    // All three matrices are set before any is used, so a later attitude command that overwrote
    // another matrix would spoil the round trip below.
    for (int k = 0; k < 3; ++k)
        Command(codes[k][0], {0x7FFF, angles[k][0], angles[k][1], angles[k][2]}, 0);
    for (int k = 0; k < 3; ++k) {
        const std::vector<int> rotated = Command(codes[k][1], {vec[0], vec[1], vec[2]}, 3);
        const std::vector<int> back = Command(codes[k][2], {rotated[0], rotated[1], rotated[2]}, 3);
        // Each pass halves the vector, so the way there and back leaves a quarter: 3000 returns as
        // about 750. The factor 4 also multiplies the rounding error, so 40 allows 10 units in the
        // result itself.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i] * 4, vec[i], 40) << "matrix " << k << " axis " << i; // two half-scale passes
    }
}

// Projection set-up for the raster, project and target commands: eye 4096 above the ground
// looking along the ground plane tilted by the horizon angle.
void SetUpProjection(int azs)
{
    // Leaves the four result words of the parameter command pending. Callers read them before
    // issuing a command whose results they want to check.
    Dsp1Test::Write(kData, 0x02);
    for (int w : {0, 0, 0x1000, 0x0800, 0x0100, 0, azs}) {
        Dsp1Test::Write(kData, static_cast<uint8_t>(w));
        Dsp1Test::Write(kData, static_cast<uint8_t>(static_cast<unsigned>(w) >> 8));
    }
}

TEST_F(Dsp1Test, ParameterClampsTheHorizonAngle)
{
    SetUpProjection(-0x2000);
    const std::vector<int> inside = ReadWords(kData, 4);
    EXPECT_EQ(inside[0], 0) << "no vertical offset below the limit";
    SetUpProjection(-0x4000);
    const std::vector<int> beyond = ReadWords(kData, 4);
    EXPECT_NE(beyond[0], 0);
    EXPECT_LT(Dsp1State.SinAZS, 0);
    // The sine falls towards -0x4000, so a stored sine above the one at that angle means a less
    // steep angle was used.
    EXPECT_GT(Dsp1State.SinAZS, Dsp1Sin(-0x4000)) << "the angle was limited";
}

TEST_F(Dsp1Test, RasterRepeatsLineAfterLine)
{
    SetUpProjection(-0x2000);
    ReadWords(kData, 4);
    // line40 holds the group for parameter 41, line41 the one for 42 and line42 the one for 43.
    // Only the first needs a command; after each group of four words is read, the chip supplies
    // the next line by itself.
    const std::vector<int> line40 = Command(0x0A, {41}, 4); // lines 41-43
    const std::vector<int> line41 = ReadWords(kData, 4);
    const std::vector<int> line42 = ReadWords(kData, 4);
    EXPECT_NE(line40, line41);
    EXPECT_NE(line41, line42);
    // Eight writes drop the pending group of line 43; the ninth starts a new command.
    WriteBytes(kData, {1, 2, 3, 4, 5, 6, 7, 8});
    // The eight bytes match the four pending words. While a raster group is pending, writes use it
    // up byte by byte and are not taken as commands.
    EXPECT_EQ(Dsp1State.out_count, 0);
    EXPECT_EQ(Command(0x1A, {42}, 4), line41);
    EXPECT_EQ(ReadWords(kData, 4), line42);
    WriteBytes(kData, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Command(0x3A, {41}, 4), line40);
    WriteBytes(kData, {1, 2, 3, 4, 5, 6, 7, 8});
    // The multiply works only if the dropped group really ended the raster command and left the
    // chip waiting for a command byte.
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), std::vector<int>{0x2000});
}

TEST_F(Dsp1Test, ProjectAndTargetAreInverse)
{
    SetUpProjection(-0x2000);
    ReadWords(kData, 4);
    struct Point {
        int x, y;
    } points[] = {{0x0100, 0x0400}, {-0x0200, 0x0600}, {0x0080, 0x0300}};
    // Screen positions are whole numbers, so the way back is inexact. The first point (256, 1024)
    // projects to (11, -99), and that position maps back to (241, 1003), which is 15 and 21 off
    // and within the limit of 24.
    for (const Point &p : points) {
        const std::vector<int> screen = Command(0x06, {p.x, p.y, 0}, 3);
        const std::vector<int> ground = Command(0x0E, {screen[0], screen[1]}, 2);
        EXPECT_NEAR(ground[0], p.x, 24) << p.x << "," << p.y;
        EXPECT_NEAR(ground[1], p.y, 24) << p.x << "," << p.y;
    }
}

// Values worked out separately from the rules of the parameter, raster, project, target and
// gyrate computations, for three views.
TEST_F(Dsp1Test, ProjectionCommandsBitExact)
{
    // parameter is the input of the set-up command; the other members are expected results of the
    // commands run under that view.
    struct View {
        std::vector<int> parameter, setUp, raster41, rasterMinus20, projectA, projectB, targetA, targetB;
    } views[] = {
        {{0, 0, 0x1000, 0x0800, 0x0100, 0, -0x2000}, {0, 255, 0, 4095}, {9336, 0, 0, 13203}, {7277, 0, 0, 10292},
         {11, -99, 11}, {-22, -76, 10}, {241, 1003}, {-746, 1986}},
        {{0x0300, -0x0200, 0x0800, 0x0400, 0x0200, 0x1800, -0x1000}, {0, 1236, 296, 193}, {1394, -1009, 931, 1509},
         {1326, -960, 886, 1436}, {62, 96, 37}, {9, 199, 34}, {698, -365}, {362, -32}},
        {{100, 200, 0x2000, 0x1000, 0x0080, -0x3000, -0x3800}, {0, 24, 26078, 10960},
         {-12539, -30273, 30272, -12539}, {12538, 30272, -30273, 12538}, {-15, -166, 5}, {-34, -182, 5},
         {2975, 2016}, {10628, 2044}},
    };
    for (const View &v : views) {
        const std::string name = "view " + std::to_string(v.parameter[0]);
        // Must come first, because the raster, project and target commands below compute from the
        // projection it stores.
        EXPECT_EQ(Command(0x02, v.parameter, 4), v.setUp) << name;
        EXPECT_EQ(Command(0x0A, {41}, 4), v.raster41) << name;
        // Drops the raster group that became pending after the last read. Without these eight
        // bytes the next command code would be swallowed as one of the drops.
        WriteBytes(kData, std::vector<uint8_t>(8, 0));
        EXPECT_EQ(Command(0x0A, {-20}, 4), v.rasterMinus20) << name;
        WriteBytes(kData, std::vector<uint8_t>(8, 0));
        EXPECT_EQ(Command(0x06, {0x0100, 0x0400, 0}, 3), v.projectA) << name;
        EXPECT_EQ(Command(0x16, {-0x0200, 0x0600, 0x0040}, 3), v.projectB) << name;
        EXPECT_EQ(Command(0x0E, {11, -99}, 2), v.targetA) << name;
        EXPECT_EQ(Command(0x3E, {-30, -60}, 2), v.targetB) << name;
    }
    EXPECT_EQ(Command(0x14, {0x0123, 0x0456, -0x0789, 0x0200, -0x0300, 0x0010}, 3), (std::vector<int>{655, 260, -1982}));
    EXPECT_EQ(Command(0x34, {0x1000, -0x2000, 0x3000, -0x1000, 0x2000, 0}, 3), (std::vector<int>{-8824, -8843, 18289}));
    // The value equals mantissa * 2^(15 - exponent), so the mantissa is -305419896 / 2^14 =
    // -18641.35, floored to -18642.
    const Dsp1Float n = Dsp1NormalizeDouble(-0x12345678);
    EXPECT_EQ(n.mantissa, -18642);
    EXPECT_EQ(n.exponent, 1);
}

// Several codes select the same command, and the state stores one representative code for them.
TEST_F(Dsp1Test, CommandCodesFold)
{
    struct Fold {
        uint8_t code, stored;
    } folds[] = {{0x1A, 0x1A}, {0x2A, 0x1A}, {0x3A, 0x1A}, {0x0A, 0x0A}, {0x17, 0x1F}, {0x37, 0x1F}, {0x3F, 0x1F},
                 {0x1F, 0x1F}};
    for (const Fold &f : folds) {
        Write(kData, f.code);
        EXPECT_EQ(Dsp1State.command, f.stored) << int(f.code);
        // Both commands listed take one parameter word, hence two bytes. The reset that follows is
        // needed because the chip would otherwise take the next code as a parameter byte.
        EXPECT_EQ(Dsp1State.in_count, 2) << int(f.code);
        Dsp1Reset();
    }
    // Codes $40-$FF are dropped: the next byte is a command again.
    Write(kData, 0x45);
    // Had 0x45 started a command, these bytes would have been taken as its parameters and the
    // product would not appear.
    EXPECT_EQ(Command(0x00, {0x4000, 0x4000}, 1), std::vector<int>{0x2000});
}

TEST_F(Dsp1Test, ResultsStayPendingAcrossCommandsWithoutResults)
{
    // Leaves the product 0x2000 unread. The attitude command adds no output and must not clear
    // what is there.
    Command(0x00, {0x4000, 0x4000}, 0);
    Command(0x01, {0x7FFF, 0, 0, 0}, 0); // attitude: no results
    EXPECT_EQ(ReadWords(kData, 1), std::vector<int>{0x2000});
    EXPECT_EQ(Read(kData), 0x80);
}

TEST_F(Dsp1Test, ReadDuringCollectionAbandonsIt)
{
    Command(0x00, {0x4000, 0x4000}, 0);
    WriteBytes(kData, {0x00, 0x00}); // new multiply, first parameter byte
    // The read takes the low byte of the old product 0x2000 and ends the half-sent multiply, so
    // the next write is a command code again. The high byte 0x20 stays pending.
    EXPECT_EQ(Read(kData), 0x00);    // a pending result byte
    EXPECT_EQ(Dsp1State.waiting4command, 1);
    // Pending bytes at the raster command byte: the following writes drop them.
    Write(kData, 0x0A);
    // The first byte only uses up the pending 0x20, and the second is the first parameter byte to
    // count. The raster command therefore still waits for another byte, which is why
    // waiting4command is 0 and there is no output.
    WriteBytes(kData, {0x05, 0x00});
    EXPECT_EQ(Dsp1State.out_count, 0);
    EXPECT_EQ(Dsp1State.waiting4command, 0);
}

TEST_F(Dsp1Test, DumpHandsOutTheDataRom)
{
    Command(0x1F, {0}, 0);
    // 1024 words, low byte first. The loops below check the tables by word index.
    const std::vector<uint8_t> dump = ReadBytes(kData, 2048);
    EXPECT_EQ(Read(kData), 0x80);
    auto word = [&](int i) { return dump[2 * i] | (dump[2 * i + 1] << 8); };
    for (int i = 0; i <= 0x21; ++i)
        EXPECT_EQ(word(i), 0) << i;
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(word(0x22 + k), 1 << k) << k;
    EXPECT_EQ(word(0x31), 0x7FFF);
    // The values halve from 0x4000 except the eleventh, 0x0001 at word 0x3C, so they are listed
    // and not computed.
    const int shifts[15] = {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                            0x0040, 0x0020, 0x0001, 0x0008, 0x0004, 0x0002, 0x0001};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(word(0x32 + k), shifts[k]) << k;
    for (int i = 0x41; i <= 0x61; ++i)
        EXPECT_EQ(word(i), 0) << i;
    // Reciprocals of 128 to 255 scaled by 2^22. The first would be 32768, which does not fit a
    // signed word, so it is capped at 0x7FFF; the last is 16448.
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(word(0x65 + k), std::min(0x7FFF, static_cast<int>(std::lround(4194304.0 / (128 + k))))) << k;
    for (int j = 0; j < 49; ++j) {
        // Square roots of 16/64 to 64/64, truncated. At j = 47 the formula gives 32509.99995 and
        // would truncate to 32509, while the ROM holds 0x7EFE, which is 32510.
        const int expected = j == 47 ? 0x7EFE : static_cast<int>(32767 * std::sqrt((16 + j) / 64.0));
        EXPECT_EQ(word(0xE5 + j), expected) << j;
    }
}

TEST_F(Dsp1Test, PartlyReadDumpEndsAtTheNextCommand)
{
    Command(0x17, {0}, 0);
    ReadBytes(kData, 10);
    // Unlike a pending multiply result, the remaining 2038 bytes of the dump do not survive a
    // following command, even one without output.
    Command(0x01, {0x7FFF, 0, 0, 0}, 0); // no results of its own
    EXPECT_EQ(Read(kData), 0x80);
    EXPECT_EQ(Dsp1State.out_count, 0);
}

TEST_F(Dsp1Test, OtherLayoutsPortsAndStatus)
{
    // boundary is the split within the low 16 address bits: below it lies the data port, from it
    // upwards the status port. Each status address sits exactly on the boundary, and the LoROM
    // data addresses are the last byte below it.
    struct Layout {
        const kzvtest::DspCartSpec *cart;
        uint32_t data, status;
        uint32_t boundary;
    } layouts[] = {
        {&kzvtest::kDsp1LoRomSmall, 0xA0BFFF, 0xBFC000, 0xC000},
        {&kzvtest::kDsp1LoRomLarge, 0x603FFF, 0xEF4000, 0x4000},
        {&kzvtest::kDsp1HiRom, 0x806000, 0x1F7000, 0x7000},
    };
    for (const Layout &l : layouts) {
        LoadCart(*l.cart);
        EXPECT_EQ(Settings.DspChipNumber, 1);
        EXPECT_EQ(DspBusConfig.Boundary, l.boundary);
        EXPECT_EQ(Read(l.status), 0x80);
        WriteBytes(l.data, {0x00, 0x00, 0x40, 0x00, 0x40});
        WriteBytes(l.status, {0x00, 0x12}); // ignored
        EXPECT_EQ(Read(l.status), 0x80) << "status reads $80 whatever the state";
        // The product is still complete, so neither the status reads nor the status writes
        // consumed or replaced output.
        EXPECT_EQ(Read(l.data), 0x00);
        EXPECT_EQ(Read(l.data), 0x20);
        EXPECT_EQ(Read(l.data), 0x80);
    }
}

// A game's own code drives the chip: multiply, then store the two result bytes and a third read.
TEST_F(Dsp1Test, ProgramTalksToTheChip)
{
    const std::vector<uint8_t> program = {
        0x78,                         // SEI
        0xA9, 0x00, 0x8F, 0x00, 0x80, 0x20, // LDA #$00, STA $208000: multiply
        0xA9, 0x00, 0x8F, 0x00, 0x80, 0x20, // $4000
        0xA9, 0x40, 0x8F, 0x00, 0x80, 0x20,
        0xA9, 0x00, 0x8F, 0x00, 0x80, 0x20, // $4000
        0xA9, 0x40, 0x8F, 0x00, 0x80, 0x20,
        0xAF, 0x00, 0x80, 0x20, 0x8D, 0x00, 0x01, // LDA $208000, STA $0100
        0xAF, 0x00, 0x80, 0x20, 0x8D, 0x01, 0x01,
        0xAF, 0x00, 0x80, 0x20, 0x8D, 0x02, 0x01,
        0x80, 0xFE, // BRA *
    };
    LoadCart(kzvtest::kDsp1LoRomSmall, program);
    // 0x55 differs from all three expected bytes, so a store that did not run would show.
    Memory.Wram[0x100] = Memory.Wram[0x101] = Memory.Wram[0x102] = 0x55;
    // The program ends in a branch to itself, which keeps the CPU busy until the frame is over.
    KzvRunCpuToFrameEnd();
    EXPECT_EQ(Memory.Wram[0x100], 0x00);
    EXPECT_EQ(Memory.Wram[0x101], 0x20);
    EXPECT_EQ(Memory.Wram[0x102], 0x80);
}

TEST(Dsp1Arithmetic, NormaliseAndTruncateEdges)
{
    // For doubles the value is mantissa * 2^(15 - exponent): 0x00010000 is 0x4000 * 2^2, so the
    // exponent is 13. 0x40000000 has no room to shift, and its mantissa 32768 wraps to -32768.
    // Zero gets the largest exponent, 30.
    struct Norm {
        int32_t value;
        int mantissa, exponent;
    } doubles[] = {{0, 0, 30}, {1, 0x4000, 29}, {-1, -32768, 30}, {0x20000000, 0x4000, 0}, {0x40000000, -32768, 0}, {0x00010000, 0x4000, 13},
                   {0x00004000, 0x4000, 15}, {-0x00008000, -32768, 15}};
    for (const Norm &n : doubles) {
        const Dsp1Float f = Dsp1NormalizeDouble(n.value);
        EXPECT_EQ(f.mantissa, n.mantissa) << n.value;
        EXPECT_EQ(f.exponent, n.exponent) << n.value;
    }
    // Here the value is mantissa * 2^-exponent: 1 is 0x4000 * 2^-14, and zero gets exponent 15.
    struct Single {
        int16_t value;
        int mantissa, exponent;
    } singles[] = {{0, 0, 15}, {-1, -32768, 15}, {1, 0x4000, 14}, {0x4000, 0x4000, 0}, {-0x4000, -32768, 1}};
    for (const Single &n : singles) {
        const Dsp1Float f = Dsp1Normalize(n.value);
        EXPECT_EQ(f.mantissa, n.mantissa) << n.value;
        EXPECT_EQ(f.exponent, n.exponent) << n.value;
    }
    // A positive exponent saturates to 32767 or -32767 by sign and does not scale, so 1000 with
    // exponent 1 is not 2000; zero stays zero. A negative exponent scales down and floors, so
    // -1000 gives -1 at -15, but 0 at -16.
    EXPECT_EQ(Dsp1Truncate(-1000, -16), 0);
    EXPECT_EQ(Dsp1Truncate(-1000, 3), -32767);
    EXPECT_EQ(Dsp1Truncate(1000, 1), 32767);
    EXPECT_EQ(Dsp1Truncate(0, 5), 0);
    EXPECT_EQ(Dsp1Truncate(1000, 0), 1000);
    EXPECT_EQ(Dsp1Truncate(1000, -1), 500);
    EXPECT_EQ(Dsp1Truncate(-1000, -15), -1);
}

TEST(Dsp1Snapshot, DamagedIndexesAreRefused)
{
    // This test has no fixture to load a cart, so it resets the chip itself to start from a valid
    // state.
    Dsp1Reset();
    const SnapshotChipBlock &b = kDsp1SnapshotBlock;
    EXPECT_STREQ(b.tag, "DP1");
    EXPECT_EQ(b.field_count, 194);
    KzvDsp1State s = Dsp1State;
    EXPECT_TRUE(b.check(&s, 12));
    // Each damage is applied to a fresh copy of the valid state, so a refusal comes from that one
    // change. Some depend on sums: index 510 with 4 bytes to come reaches 514, and index 508 with
    // 8 bytes left reaches 516.
    struct Damage {
        const char *what;
        void (*apply)(KzvDsp1State &);
    } damages[] = {
        {"in_index past the buffer", [](KzvDsp1State &x) { x.in_index = 513; }},
        {"negative in_count", [](KzvDsp1State &x) { x.in_count = -1; }},
        {"collection running past the buffer", [](KzvDsp1State &x) { x.waiting4command = 0; x.in_index = 510; x.in_count = 4; }},
        {"collecting with nothing expected", [](KzvDsp1State &x) { x.waiting4command = 0; x.in_count = 0; }},
        {"collecting a dropped code", [](KzvDsp1State &x) { x.waiting4command = 0; x.in_count = 2; x.command = 0x80; }},
        {"results past the output", [](KzvDsp1State &x) { x.out_count = 8; x.out_index = 508; }},
        {"dump-sized results of another command", [](KzvDsp1State &x) { x.command = 0x00; x.out_count = 2000; }},
        {"dump past its end", [](KzvDsp1State &x) { x.command = 0x1F; x.out_count = 2; x.out_index = 2047; }},
        {"negative out_index", [](KzvDsp1State &x) { x.out_index = -1; }},
        {"flag out of range", [](KzvDsp1State &x) { x.waiting4command = 2; }},
    };
    for (const Damage &d : damages) {
        KzvDsp1State bad = Dsp1State;
        d.apply(bad);
        EXPECT_FALSE(b.check(&bad, 12)) << d.what;
    }
    // The dump may hold far more output than other commands, so the count of 2000 refused above
    // for code 0x00 is valid here. 48 + 2000 = 2048 ends exactly at the end of the dump, whereas
    // 2047 + 2 went past it.
    KzvDsp1State dump = Dsp1State;
    dump.command = 0x1F;
    dump.out_count = 2000;
    dump.out_index = 48;
    EXPECT_TRUE(b.check(&dump, 12));
}

} // namespace
