#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chips/dsp_cart.h"
#include "core/chips/dsp4.h"

namespace {

using kzvtest::DspCartFixture;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPort = 0x308000;
constexpr uint32_t kStatus = 0x30C000;

// Little-endian words and double words of a parameter block.
struct Block {
    Bytes bytes;
    Block &W(int v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
        return *this;
    }
    Block &L(int32_t v) { return W(v & 0xFFFF).W(static_cast<int>(static_cast<uint32_t>(v) >> 16)); }
};

Bytes Words(std::initializer_list<int> words)
{
    Block b;
    for (int w : words)
        b.W(w);
    return b.bytes;
}

class Dsp4Test : public DspCartFixture {
protected:
    void SetUp() override { LoadCart(kzvtest::kDsp4Cart); }

    static Bytes Send(const Bytes &bytes, size_t results)
    {
        WriteBytes(kPort, bytes);
        return ReadBytes(kPort, results);
    }
    static Bytes Command(int code, const Bytes &params, size_t results)
    {
        Bytes all = Words({code});
        all.insert(all.end(), params.begin(), params.end());
        return Send(all, results);
    }
    // Sprite tables cleared and 33 sprites allowed per band.
    static void FreshSprites()
    {
        Command(0x0005, {}, 0);
        Command(0x0003, {}, 0);
    }
};

TEST_F(Dsp4Test, ShortCommands)
{
    struct Case {
        const char *what;
        int code;
        Bytes params;
        Bytes results;
    } cases[] = {
        {"multiply 3 x -2", 0x0000, Words({3, -2}), {0xFA, 0xFF, 0xFF, 0xFF}},
        {"multiply -32768 x -32768", 0x0000, Words({-32768, -32768}), {0x00, 0x00, 0x00, 0xC0}},
        {"multiply 0x4000 x 2", 0x0000, Words({0x4000, 2}), {0x00, 0x80, 0x00, 0x00}},
        {"offset table", 0x000A, Words({0x7777, 0x1F08, 0x7777}), Words({-48, 48, -384, 0})},
        {"offset table, other nibbles", 0x000A, Words({0, 0x7F80, 0}), Words({-48, 336, 0, -384})},
        {"pack four", 0x0011, Words({50, 100, 150, 200}), Words({0x4321})},
        {"pack four, 48 x 341 below 16384", 0x0011, Words({48, 100, 150, 200}), Words({0x4320})},
        {"pack four, negatives", 0x0011, Words({-1, -1, -1, -1}), Words({-1})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Command(c.code, c.params, c.results.size()), c.results) << c.what;
        EXPECT_EQ(Read(kPort), 0xFF) << c.what;
    }
    EXPECT_EQ(Read(kStatus), 0x80);
}

TEST_F(Dsp4Test, WritesSkipPendingResultsAndUnknownCommandsDrop)
{
    Command(0x0000, Words({0x0123, 0x4000}), 0); // $0048_C000 pending
    Write(kPort, 0x55);                           // skips the first result byte
    EXPECT_EQ(Read(kPort), 0xC0);
    EXPECT_EQ(ReadBytes(kPort, 2), (Bytes{0x48, 0x00}));
    EXPECT_EQ(Read(kPort), 0xFF) << "nothing pending";
    Send(Words({0x0002}), 0); // not a command
    EXPECT_EQ(Dsp4State.waiting4command, 1);
    EXPECT_EQ(Command(0x0000, Words({2, 2}), 4), (Bytes{4, 0, 0, 0}));
    Write(kStatus, 0x00); // ignored
    EXPECT_EQ(Dsp4State.half_command, 0);
}

TEST_F(Dsp4Test, PlaceOneSprite)
{
    FreshSprites();
    EXPECT_EQ(Command(0x000B, Words({10, 20, 0x1234}), 6), (Bytes{0x01, 0x00, 0x0A, 0x14, 0x34, 0x12}));
    EXPECT_EQ(Command(0x000B, Words({10, 240, 0x1234}), 2), (Bytes{0x00, 0x00})) << "below the screen";
    EXPECT_EQ(Command(0x000B, Words({-1, 30, 7}), 6), (Bytes{0x01, 0x00, 0xFF, 0x1E, 0x07, 0x00}));
    // Extra attributes: the third placed sprite had x = -1, taken as above 255: bit 2 of word 0.
    Bytes attributes(32, 0);
    attributes[0] = 0x04;
    EXPECT_EQ(Command(0x0006, {}, 32), attributes);
    EXPECT_EQ(Dsp4State.sprite_count, 2);
}

TEST_F(Dsp4Test, SpriteLimitsPerBandAndInAll)
{
    Command(0x0005, {}, 0);
    Command(0x000E, {}, 0); // 16 per band
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(Command(0x000B, Words({i, 50, 0}), 6)[0], 0x01) << i;
    EXPECT_EQ(Command(0x000B, Words({0, 50, 0}), 2), (Bytes{0, 0})) << "band 6 is full";
    EXPECT_EQ(Command(0x000B, Words({0, 60, 0}), 6)[0], 0x01) << "band 7 is not";
    FreshSprites();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(Command(0x000B, Words({300, (i % 29) * 8, 0}), 6)[0], 0x01) << i;
    EXPECT_EQ(Command(0x000B, Words({0, 100, 0}), 2), (Bytes{0, 0})) << "128 placed";
    Bytes attributes(32, 0x55); // bit 0 of every pair: x above 255
    EXPECT_EQ(Command(0x0006, {}, 32), attributes);
}

// First block of the road projection: eye stretch at (32, 16) in 16.16, half distance.
Block RoadBlock(int bottom)
{
    Block b;
    b.L(0x00100000)  // world_y
        .W(bottom)   // poly_bottom
        .W(0)        // poly_top
        .W(100)      // poly_cx[1][0]
        .W(224)      // viewport_bottom
        .L(0x00200000) // world_x
        .W(128)      // poly_cx[0][0]
        .W(0x1000)   // poly_ptr
        .W(10)       // world_yofs
        .L(0x00010000) // world_dy
        .L(0x00020000) // world_dx
        .W(0x4000)   // distance
        .W(0x7777)   // (not read)
        .L(0)        // world_xenv
        .W(0)        // world_ddy
        .W(0)        // world_ddx
        .W(0);       // view_yofsenv
    return b;
}

TEST_F(Dsp4Test, RoadProjectionStretchByStretch)
{
    const Block first = RoadBlock(10);
    ASSERT_EQ(first.bytes.size(), 44u);
    // xs, view_x2, ys, view_y2, S = 2, then two segments: pointer, y, x.
    EXPECT_EQ(Command(0x0001, first.bytes, 22), Words({32, 16, 16, 8, 2, 0x1000, -124, 160, 0x0FFC, -125, 152}));
    EXPECT_EQ(Read(kPort), 0xFF);
    // Next stretch: the horizon stays at the raster row, so S = 0 and no list.
    Send(Words({0x4000}), 0);
    EXPECT_EQ(Send(Words({0, 0, 0}), 10), Words({34, 17, 17, 8, 0}));
    // $8001: a turn-off block without results.
    Send(Words({-32767}), 0);
    Send(Words({0x4000, 0x2000, 0x0100}), 0);
    EXPECT_EQ(Read(kPort), 0xFF);
    EXPECT_EQ(Dsp4State.view_xofs1, 17 + 0x1000);
    Send(Words({0x4000}), 0);
    EXPECT_EQ(Send(Words({0, 0, 0}), 10), Words({36, 0x1080 + 18, 18, 9, 0}));
    EXPECT_EQ(Dsp4State.view_turnoff_x, 0x2200);
    // $8000 ends the command: the next word is a command again.
    Send(Words({-32768}), 0);
    EXPECT_EQ(Dsp4State.waiting4command, 1);
    EXPECT_EQ(Command(0x0000, Words({2, 3}), 4), (Bytes{6, 0, 0, 0}));
}

TEST_F(Dsp4Test, SingleSegmentAndTheOutputLimit)
{
    EXPECT_EQ(Command(0x0001, RoadBlock(9).bytes, 16), Words({32, 16, 16, 8, 1, 0x1000, -124, 160}));
    EXPECT_EQ(Read(kPort), 0xFF);
    Send(Words({-32768}), 0);
    // A horizon 192 rows up asks for more segments than the results hold: the list stops at 83.
    Command(0x0001, RoadBlock(200).bytes, 0);
    EXPECT_EQ(Dsp4State.segments, 192);
    EXPECT_EQ(Dsp4State.out_count, 10 + 6 * 83);
    const Bytes out = ReadBytes(kPort, 10 + 6 * 83);
    EXPECT_EQ(out[10], 0x00);
    EXPECT_EQ(out[11], 0x10);
    EXPECT_EQ(Read(kPort), 0xFF);
}

Block PolygonBlock()
{
    Block b;
    for (int i = 0; i < 4; ++i)
        b.W(200); // clip right
    for (int i = 0; i < 4; ++i)
        b.W(20); // clip left
    for (int i = 0; i < 8; ++i)
        b.W(0x7777); // (not read)
    b.W(100).W(150).W(100).W(150);           // poly_cx
    b.W(0x2000).W(0x2000).W(0x3000).W(0x3000); // poly_ptr
    for (int i = 0; i < 4; ++i)
        b.W(200); // poly_bottom
    for (int i = 0; i < 4; ++i)
        b.W(0); // poly_top
    for (int i = 0; i < 4; ++i)
        b.W(0x7777); // (not read)
    b.W(0x4000).W(10).W(100).W(20).W(100); // distance, start 0, raster 0, start 1, raster 1
    b.W(50).W(40).W(0x7777).W(0x7777);     // first edges
    return b;
}

TEST_F(Dsp4Test, TwoRoadPolygons)
{
    const Block first = PolygonBlock();
    ASSERT_EQ(first.bytes.size(), 90u);
    EXPECT_EQ(Command(0x0008, first.bytes, 2), (Bytes{140, 180})); // 50 - 10 + 100, 40 - 10 + 150
    Send(Words({0x4000}), 0);
    // Polygon 0 drops two rows with its edges moving left by 1 per row; polygon 1 none.
    EXPECT_EQ(Send(Words({12, 98, 20, 100, 0, 0, 0, 0}), 12),
              (Bytes{2, 0, 0x00, 0x20, 89, 139, 0xFC, 0x1F, 88, 138, 0, 0}));
    // One row: the reciprocal of 1 is negative, so the step is turned round.
    Send(Words({0x4000}), 0);
    EXPECT_EQ(Send(Words({14, 97, 20, 100, 0, 0, 0, 0}), 8), (Bytes{1, 0, 0xF8, 0x1F, 86, 136, 0, 0}));
    // $8000 ends with one word $0000.
    EXPECT_EQ(Send(Words({-32768}), 2), (Bytes{0, 0}));
    EXPECT_EQ(Dsp4State.waiting4command, 1);
}

Bytes SpriteFirstBlock() { return Words({128, 112, 0x7777, 0, 255, 0, 223}); }

TEST_F(Dsp4Test, SpritesAlongTheRoad)
{
    FreshSprites();
    Command(0x0009, SpriteFirstBlock(), 0);
    Send(Words({100, 0x4000}), 0);            // raster row 100: clip row 212
    Send(Words({10, 5, 40, 20, 0x0300}), 0);  // on the road: sprite at (138, 222)
    Send(Words({0x2000}), 0);                 // a sprite code
    // Both placements visible (at the clip row with attribute 238, then at its own row), then
    // the closing empty entry.
    EXPECT_EQ(Send(Words({-20, 2}), 14),
              (Bytes{0x01, 0x00, 140, 212, 238, 0x00, 0x01, 0x00, 140, 202, 0x00, 0x23, 0x00, 0x00}));
    Send(Words({0}), 0); // clears the size flag, asks for another code
    EXPECT_EQ(Dsp4State.sprite_size, 0);
    Send(Words({-32768}), 0);
    EXPECT_EQ(Dsp4State.waiting4command, 1);
    Bytes attributes(32, 0);
    attributes[0] = 0x0A; // two large sprites
    EXPECT_EQ(Command(0x0006, {}, 32), attributes);
}

TEST_F(Dsp4Test, HiddenFirstSpriteHidesTheSecond)
{
    FreshSprites();
    for (int i = 0; i < 33; ++i)
        Command(0x000B, Words({0, 216, 0}), 6); // band 27 full
    Command(0x0009, SpriteFirstBlock(), 0);
    Send(Words({100, 0x4000}), 0);
    Send(Words({10, 5, 40, 20, 0x0300}), 0);
    Send(Words({0x2000}), 0);
    // The clip-row sprite (bands 26-27) is refused; the one at row 197 (bands 24-25) would fit
    // but shares the run's visibility.
    EXPECT_EQ(Send(Words({-25, 2}), 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Read(kPort), 0xFF);
}

// Road block of the projection commands from world_y on: the layout shared by $0001, $000D and
// $000F (the latter two read the tail differently).
Block RoadLayout(int32_t worldY, int bottom, int32_t worldX, int ptr, int yofs, int32_t dy, int32_t dx)
{
    Block b;
    b.L(worldY).W(bottom).W(0).W(100).W(224).L(worldX).W(128).W(ptr).W(yofs).L(dy).L(dx).W(0x4000);
    return b;
}

struct Exchange {
    Bytes block;
    std::vector<int> results; // words
};

void RunSession(const std::vector<Exchange> &session)
{
    for (size_t i = 0; i < session.size(); ++i) {
        const Exchange &e = session[i];
        Block expected;
        for (int w : e.results)
            expected.W(w);
        DspCartFixture::WriteBytes(kPort, e.block);
        EXPECT_EQ(DspCartFixture::ReadBytes(kPort, expected.bytes.size()), expected.bytes) << "block " << i;
        EXPECT_EQ(DspCartFixture::Read(kPort), 0xFF) << "nothing more after block " << i;
    }
    EXPECT_EQ(Dsp4State.waiting4command, 1);
}

TEST_F(Dsp4Test, RoadEdgesThirdFormKeepsTheTurnOffOfTheCommandBefore)
{
    // $0001 with a turn-off block leaves view_turnoff_x at $2200.
    Command(0x0001, RoadBlock(10).bytes, 22);
    Send(Words({-32767}), 0);
    Send(Words({0x4000, 0x2000, 0x0100}), 0);
    Send(Words({0x4000}), 0);
    Send(Words({0, 0, 0}), 10);
    Send(Words({-32768}), 0);
    ASSERT_EQ(Dsp4State.view_turnoff_x, 0x2200);
    // world_y 6, world_x 40, envelope word $0180 (x 256: 1.5 columns), distance 0.5. Stretch 1:
    // xs = 41, view_x2 = 0.5 * $2200 + 0.5 * 41, ys = 6, view_y2 = 3, S = 6 - 3 = 3 segments
    // from (168, -119) stepping by R(3) * (4372 - 40) * 2 in x.
    Block first = RoadLayout(0x00060000, 10, 0x00280000, 0x2000, 12, 0x00010000, 0x00008000);
    first.W(0x7777).W(0x0180).W(2).W(-3).W(5);
    ASSERT_EQ(first.bytes.size(), 42u);
    Bytes start = Words({0x000D});
    start.insert(start.end(), first.bytes.begin(), first.bytes.end());
    RunSession({
        {start, {41, 4372, 6, 3, 3, 0x2000, -119, 168, 0x1FFC, -119, 1612, 0x1FF8, -118, 3056}},
        {Words({0x6000}), {}},
        // State 2 takes the 6-byte block at once (no turn-off state): the horizon is lower, S = 0.
        {Words({1, 4, -2}), {41, 6558, 7, 5, 0}},
        {Words({-32768}), {}},
    });
    EXPECT_EQ(Dsp4State.view_turnoff_x, 0x2200) << "neither cleared nor advanced";
}

TEST_F(Dsp4Test, RoadEdgesWithSpritesHandOutTheListAfterFourColourBlocks)
{
    // $000F: W(0) ignored, then the road layout of $0001; world_xenv $00008000 (half a column).
    Block first;
    first.W(0x000F).W(0x7777);
    const Block road = RoadLayout(0x00100000, 10, 0x00200000, 0x1000, 10, 0x00010000, 0x00020000);
    first.bytes.insert(first.bytes.end(), road.bytes.begin(), road.bytes.end());
    first.W(0x7777).L(0x00008000).W(0).W(0).W(0);
    ASSERT_EQ(first.bytes.size(), 2u + 46u);
    RunSession({
        // xs = 32, view_x2 = 16 (no turn-off term), ys = 16, view_y2 = 8, S = 10 - 8 = 2: only the
        // ten bytes now.
        {first.bytes, {32, 16, 16, 8, 2}},
        // Colour words: each 5-bit component of c scaled by b (1.15).
        {Words({0x4000, 0x7FFF}), {15 * 1024 + 15 * 32 + 15}},
        {Words({0x2000, 0x1234}), {1 * 1024 + 4 * 32 + 5}},
        {Words({0x7FFF, 0x0421}), {0}},
        // The fourth: its colour word, then the two segments.
        {Words({0x6000, 0x03E0}), {23 * 32, 0x1000, -124, 160, 0x0FFC, -125, 152}},
        {Words({-32767}), {}},
        {Words({0x4000, 0x0100, 0x0010}), {}},
        {Words({0x4000}), {}},
        // S = 0: no colour blocks, the next distance at once.
        {Words({0, 0, 0}), {34, 17, 17, 8, 0}},
        {Words({-32768}), {}},
    });
}

TEST_F(Dsp4Test, RoadEdgesWithSpritesSecondForm)
{
    // $0010: W(0) ignored, then the $0007 layout: world_y 40, bottom 100, world_x 32, distance
    // 0.5, view row 40 moving by 0.5 * -6, column 20 by 0.5 * 4; W(34) view_yofsenv 3.
    const Bytes first =
        Words({0x0010, 0x7777, 0x0000, 0x0028, 100, 0, 100, 224, 0x0000, 0x0020, 128, 0x1000, 10, 0x4000, 40, -6, 20, 4, 3});
    const Bytes dim = Words({0x5000, 0x7C00}); // red 31 scaled by 0.625: 19
    RunSession({
        {first, {22, 37, 3}},
        {Words({0x4000, 0x7FFF}), {15855}},
        {Words({0x2000, 0x1234}), {1157}},
        {Words({0x7FFF, 0x0421}), {0}},
        {Words({0x6000, 0x03E0}), {736, 0x1000, -121, 160, 0x0FFC, -102, 157, 0x0FF8, -82, 153}},
        {Words({0x4000}), {}},
        // View block: row 35 moving by -2, column 22 by 1; its W(8) is not read.
        {Words({35, -4, 22, 2, 0x7777}), {23, 33, 4}},
        {dim, {19 * 1024}},
        {dim, {19 * 1024}},
        {dim, {19 * 1024}},
        {dim, {19 * 1024, 0x0FF4, -63, 150, 0x0FF0, -62, 150, 0x0FEC, -61, 151, 0x0FE8, -60, 151}},
        {Words({0x4000}), {}},
        // The horizon moves down past the raster row: S = 0, no colour blocks.
        {Words({50, 8, 22, 2, 0x7777}), {23, 54, 0}},
        {Words({-32768}), {}},
    });
}

// Calls fn(record offset, width) for every integer of the DP4 table in block order.
template <typename Fn> void ForEachStoredValue(Fn fn)
{
    const SnapshotChipBlock &b = kDsp4SnapshotBlock;
    for (int i = 0; i < b.field_count; ++i) {
        const FieldDescriptor &f = b.fields[i];
        const int width = f.kind == FieldInt ? f.size : f.kind == FieldWords ? 2 : 1;
        const int count = f.kind == FieldInt ? 1 : f.size;
        for (int e = 0; e < count; ++e)
            fn(f.offset + e * width, width);
    }
}

// The chip record through its descriptor table: big-endian fields in table order.
Bytes Pack(const KzvDsp4State &live)
{
    Bytes packed;
    const auto *src = reinterpret_cast<const uint8_t *>(&live);
    ForEachStoredValue([&](int offset, int width) {
        uint64_t v = 0;
        std::memcpy(&v, src + offset, width);
        for (int k = width - 1; k >= 0; --k)
            packed.push_back(static_cast<uint8_t>(v >> (8 * k)));
    });
    return packed;
}

// Unpacked into a record that starts out as garbage, then checked as the loader would.
KzvDsp4State Unpack(const Bytes &packed)
{
    KzvDsp4State staged;
    std::memset(&staged, 0xA5, sizeof staged);
    auto *dst = reinterpret_cast<uint8_t *>(&staged);
    size_t at = 0;
    ForEachStoredValue([&](int offset, int width) {
        uint64_t v = 0;
        for (int k = 0; k < width; ++k)
            v = v << 8 | packed[at++];
        std::memcpy(dst + offset, &v, width);
    });
    EXPECT_TRUE(kDsp4SnapshotBlock.check(&staged, 12));
    return staged;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// $0007 layout: world_y 60, bottom 100, distance 0.5, view row 40 moving by -3, column 20 by 2.
Bytes ViewBlock()
{
    return Words({0x0000, 0x003C, 100, 0, 100, 224, 0x0000, 0x0020, 128, 0x1000, 10, 0x4000, 40, -6, 20, 4, 3});
}

// A session of every long command: first blocks and continuation blocks in order, results read
// after each block.
std::vector<Bytes> LongCommandSession()
{
    const Bytes road = RoadBlock(10).bytes;
    const Bytes colour = Words({0x4000, 0x7FFF});
    const Bytes end = Words({-32768});
    std::vector<Bytes> s = {
        Words({0x0005}), Words({0x0003}),
        // $0001: stretch, plain distance, turn-off, stretch, end
        Join({Words({0x0001}), road}), Words({0x4000}), Words({0, 0, 0}), Words({-32767}),
        Words({0x4000, 0x2000, 0x0100}), Words({0x3000}), Words({5, 7, 3}), end,
        // $000D: the same block cut at the 16-bit envelope
        Join({Words({0x000D}), Bytes(road.begin(), road.begin() + 42)}), Words({0x4000}), Words({2, 1, 0}), end,
        // $000F: two segments wait for four colour blocks
        Join({Words({0x000F, 0x7777}), road}), colour, colour, colour, Words({0x2000, 0x1234}), Words({-32767}),
        Words({0x4000, 0x0100, 0x0010}), Words({0x4000}), Words({0, 0, 0}), end,
        // $0007 and $0010
        Join({Words({0x0007}), ViewBlock()}), Words({0x4000}), Words({30, -4, 22, 2, 1}), end,
        Join({Words({0x0010, 0x7777}), ViewBlock()}), colour, colour, colour, colour, Words({0x4000}),
        Words({30, -4, 22, 2, 0x7777}), colour, colour, colour, colour, end,
        // $0008
        Join({Words({0x0008}), PolygonBlock().bytes}), Words({0x4000}), Words({12, 98, 20, 90, -16383, 0, 4, 8}), end,
        // $0009
        Join({Words({0x0009}), SpriteFirstBlock()}), Words({100, -28672}),
        Words({-32768, 10, 20, 30, 40, 0x4000, 50}), Words({3, 0x0100}), Words({0x2E00}), Words({-10, 4}),
        Words({0}), Words({0}), Words({100, -32768}),
    };
    return s;
}

Bytes ReadPending()
{
    Bytes out;
    while (Dsp4State.out_count != 0)
        out.push_back(DspCartFixture::Read(kPort));
    return out;
}

TEST_F(Dsp4Test, ResumableCommandsByteByByteMatchWholeBlocks)
{
    const std::vector<Bytes> session = LongCommandSession();
    std::vector<Bytes> whole;
    for (const Bytes &b : session) {
        WriteBytes(kPort, b);
        whole.push_back(ReadPending());
    }
    EXPECT_EQ(Dsp4State.waiting4command, 1) << "every command ended";
    const Bytes endWhole = Pack(Dsp4State);

    LoadCart(kzvtest::kDsp4Cart);
    std::vector<Bytes> bytewise;
    for (const Bytes &b : session) {
        for (uint8_t v : b) {
            Write(kPort, v);
            EXPECT_EQ(Read(kStatus), 0x80);
            Dsp4State = Unpack(Pack(Dsp4State)); // saved and loaded between any two bytes
        }
        Bytes got;
        while (Dsp4State.out_count != 0) {
            got.push_back(Read(kPort));
            Dsp4State = Unpack(Pack(Dsp4State));
        }
        bytewise.push_back(got);
    }
    EXPECT_EQ(bytewise, whole);
    EXPECT_EQ(Pack(Dsp4State), endWhole);
    size_t produced = 0;
    for (const Bytes &b : whole)
        produced += b.size();
    EXPECT_GT(produced, 300u) << "the session hands out results";
}

TEST(Dsp4Snapshot, DamagedIndexesAreRefused)
{
    Dsp4Reset();
    const SnapshotChipBlock &b = kDsp4SnapshotBlock;
    EXPECT_STREQ(b.tag, "DP4");
    EXPECT_EQ(b.field_count, 70);
    KzvDsp4State good = Dsp4State;
    EXPECT_TRUE(b.check(&good, 12));
    good.waiting4command = 0;
    good.command = 0x0009;
    good.Logic = 6;
    good.in_count = 4;
    EXPECT_TRUE(b.check(&good, 12));
    struct Damage {
        const char *what;
        void (*apply)(KzvDsp4State &);
    } damages[] = {
        {"collection past the buffer", [](KzvDsp4State &x) { x.in_count = 513; }},
        {"collected beyond the count", [](KzvDsp4State &x) { x.in_index = 4; }},
        {"results past the output", [](KzvDsp4State &x) { x.out_count = 600; }},
        {"unknown resume point", [](KzvDsp4State &x) { x.Logic = 7; }},
        {"collecting for an unknown command", [](KzvDsp4State &x) { x.command = 0x0002; }},
        {"attribute word past the table", [](KzvDsp4State &x) { x.OAM_index = 17; }},
        {"attribute bit out of range", [](KzvDsp4State &x) { x.OAM_bits = 16; }},
        {"flag out of range", [](KzvDsp4State &x) { x.half_command = 3; }},
    };
    for (const Damage &d : damages) {
        KzvDsp4State bad = good;
        d.apply(bad);
        EXPECT_FALSE(b.check(&bad, 12)) << d.what;
    }
}

} // namespace
