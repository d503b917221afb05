// Sprite line lists: limits, tile budget, rows, interlace and priority rotation.
#include "draw_fixture.h"

#include "core/ppu/sprites.h"

namespace {

class SpritesTest : public kzvtest::DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        for (auto &obj : Ppu.OBJ) {
            obj.HPos = -200; // off screen on the left for every size
            obj.VPos = 240;
        }
    }

    static void Place(int s, int x, int y, bool large = false)
    {
        Ppu.OBJ[s].HPos = static_cast<int16_t>(x);
        Ppu.OBJ[s].VPos = static_cast<uint16_t>(y);
        Ppu.OBJ[s].Size = large;
    }

    static int Listed(int line)
    {
        int n = 0;
        while (n < 128 && Gfx.SpriteLineLists[line].Entries[n].Sprite >= 0 &&
               n < static_cast<int>(KzvSpriteLineLimit()))
            ++n;
        return n;
    }
};

TEST_F(SpritesTest, ThirtyThirdSpriteOnALineSetsRangeOverForTheRestOfTheFrame)
{
    for (int s = 0; s < 33; ++s)
        Place(s, s * 4, 50 - (s % 8)); // 8 x 8 sprites all covering line 50
    PrepareSpriteLines();
    EXPECT_EQ(PpuInternals.SpriteLinesDirty, 0);
    EXPECT_EQ(Listed(50), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(Gfx.SpriteLineLists[50].Entries[i].Sprite, i);
    EXPECT_EQ(Gfx.SpriteLineLists[49].RangeTimeFlags & 0x40, 0);
    for (int y = 50; y < kSpriteLineCount; ++y)
        ASSERT_EQ(Gfx.SpriteLineLists[y].RangeTimeFlags & 0x40, 0x40) << y;

    Settings.SpriteTileBudget = 128; // the option lifts the sprite limit too
    PrepareSpriteLines();
    EXPECT_EQ(Listed(50), 33);
    EXPECT_EQ(Gfx.SpriteLineLists[50].RangeTimeFlags, 0);

    // A shorter list after a longer one ends after its own sprites, under either limit.
    for (int s = 2; s < 33; ++s)
        Place(s, 0, 240);
    for (int budget : {128, 34}) {
        Settings.SpriteTileBudget = budget;
        PrepareSpriteLines();
        EXPECT_EQ(Listed(50), 2) << budget;
    }
}

TEST_F(SpritesTest, TileBudgetCountsVisibleTiles)
{
    Ppu.OBJSizeSelect = 2; // 8 x 8 and 64 x 64
    for (int s = 0; s < 5; ++s)
        Place(s, s * 40, 100, true);
    PrepareSpriteLines();
    // Five 64-wide sprites, each wholly on screen: 40 tiles against a budget of 34.
    EXPECT_EQ(Gfx.SpriteVisibleTiles[0], 8);
    EXPECT_EQ(Gfx.SpriteVisibleTiles[4], 8); // 160 + 64 < 256
    EXPECT_EQ(Gfx.SpriteLineLists[100].TilesLeft, 34 - 40);
    EXPECT_EQ(Gfx.SpriteLineLists[100].RangeTimeFlags, 0x80);
    EXPECT_EQ(Gfx.SpriteLineLists[99].RangeTimeFlags, 0);

    Place(5, 224, 180, true);
    Place(6, -20, 180, true);
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteVisibleTiles[5], (263 - 224) >> 3);  // 4: cut at the right edge
    EXPECT_EQ(Gfx.SpriteVisibleTiles[6], (64 - 20 + 7) >> 3); // 6: cut at the left edge
    EXPECT_EQ(Gfx.SpriteWidths[5], 64);
}

TEST_F(SpritesTest, RowsWrapAndFlipByWidth)
{
    Ppu.OBJSizeSelect = 6; // 16 x 32 small
    Place(0, 0, 100);
    Ppu.OBJ[0].VFlip = 1;
    Place(1, 40, 250); // height 32 from line 250: lines 0-25 carry rows 6-31
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteLineLists[100].Entries[0].Row, 15); // row 0 shown as 15
    EXPECT_EQ(Gfx.SpriteLineLists[116].Entries[0].Row, 31); // row 16 shown as 31
    EXPECT_EQ(Gfx.SpriteLineLists[0].Entries[0].Sprite, 1);
    EXPECT_EQ(Gfx.SpriteLineLists[0].Entries[0].Row, 6);
    EXPECT_EQ(Gfx.SpriteLineLists[25].Entries[0].Row, 31);
    EXPECT_EQ(Listed(26), 0);

    Ppu.OBJSizeSelect = 0;
    Place(1, 40, 250, true); // 16 x 16 from line 250: lines 0-9 carry rows 6-15
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteLineLists[0].Entries[0].Row, 6);
    EXPECT_EQ(Gfx.SpriteLineLists[9].Entries[0].Row, 15);
    EXPECT_EQ(Listed(10), 0);
}

TEST_F(SpritesTest, ObjectInterlaceListsEveryOtherRowByField)
{
    Ppu.OBJSizeSelect = 0;
    Place(0, 0, 10, true); // 16 x 16
    PpuInternals.ObjInterlace = 2;
    PrepareSpriteLines();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Gfx.SpriteLineLists[10 + k].Entries[0].Row, 2 * k);
    EXPECT_EQ(Listed(18), 0);
    Io(0x213F) = 0x80; // odd field
    PrepareSpriteLines();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Gfx.SpriteLineLists[10 + k].Entries[0].Row, 2 * k + 1);
}

TEST_F(SpritesTest, FirstSpriteLeadsAndRotationStartsPerLine)
{
    for (int s = 0; s < 128; ++s)
        Place(s, 0, 0); // every sprite on lines 0-7
    Ppu.FirstSprite = 10;
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteLineLists[5].Entries[0].Sprite, 10);
    EXPECT_EQ(Gfx.SpriteLineLists[5].Entries[31].Sprite, 41);

    Ppu.OAMPriorityRotation = 1;
    Ppu.OAMFlip = 1;
    Ppu.OAMAddr = 1;
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteLineLists[5].Entries[0].Sprite, 15); // FirstSprite + line
    EXPECT_EQ(Gfx.SpriteLineLists[0].Entries[0].Sprite, 10);
    EXPECT_EQ(Gfx.SpriteLineLists[7].Entries[31].Sprite, 48);
    EXPECT_EQ(Gfx.SpriteLineLists[7].RangeTimeFlags & 0x40, 0x40);
    EXPECT_EQ(Gfx.SpriteLineLists[8].Entries[0].Sprite, -1);
    EXPECT_EQ(Gfx.SpriteLineLists[8].RangeTimeFlags & 0x40, 0x40); // carried from line 7

    // Without bit 0 of the OAM address the normal order holds.
    Ppu.OAMAddr = 2;
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteLineLists[5].Entries[0].Sprite, 10);
}

TEST_F(SpritesTest, RotationCountsTheRightEdgeOneTileWider)
{
    Ppu.OBJSizeSelect = 2;
    Place(0, 224, 0, true);
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteVisibleTiles[0], 4);
    Ppu.OAMPriorityRotation = 1;
    Ppu.OAMFlip = 1;
    Ppu.OAMAddr = 1;
    PrepareSpriteLines();
    EXPECT_EQ(Gfx.SpriteVisibleTiles[0], 5);
}

} // namespace
