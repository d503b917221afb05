/*
 * Paints text and crosshairs straight into the RGB565 main screen. KzvDrawStatusOverlays picks the
 * enabled items and formats them; PrintLine passes each string to OverlayTextHook if one is set,
 * otherwise to KzvPrintOverlayText, which places it and paints it glyph by glyph. Text columns are
 * in a 256-column space that is widened for 512-pixel frames, and text rows count up from the
 * bottom edge. The font and the crosshair images are built on first use from the art and shapes
 * here and stay constant afterwards, so pointers into them remain valid.
 */
#include "core/ppu/osd.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/render/renderers.h"
#include "core/services/cheats.h"
#include "core/services/controls_frame.h"
#include "core/services/movie.h"

// The overlay walks this table from the front and stops at the first entry that is not in use, so
// entries behind a gap are not shown.
RamWatch RamWatchTable[kRamWatchCount];
// When set, it receives the raw row and column of the callers here; the adjustments in
// KzvPrintOverlayText do not run for it.
OverlayTextFunction OverlayTextHook = nullptr;

// Indexed by colour number. The names with a leading t sit 16 places after their solid
// counterparts: 6 is Red and 22 is tRed, the same colour with bit 0x10 set, which
// KzvPaintCrosshair takes as the request to blend.
const char *const CrosshairColourNames[32] = {
    "Trans",   "Black",    "25Grey",  "50Grey",  "75Grey",     "White",  "Red",    "Orange",
    "Yellow",  "Green",    "Cyan",    "Sky",     "Blue",       "Violet", "MagicPink", "Purple",
    "",        "tBlack",   "t25Grey", "t50Grey", "t75Grey",    "tWhite", "tRed",   "tOrange",
    "tYellow", "tGreen",   "tCyan",   "tSky",    "tBlue",      "tViolet", "tMagicPink", "tPurple",
};

namespace {

// RGB565 values for the low four bits of a colour number. Entries 0 and 1 hold the same value;
// they differ in the painter, which skips number 0 and paints number 1 as black.
constexpr uint16_t kCrosshairColours[16] = {0x0000, 0x0000, 0x4208, 0x8430, 0xBDF7, 0xFFFF,
                                            0xF800, 0xFC20, 0xFFE0, 0x07E0, 0x07FF, 0x05FF,
                                            0x001F, 0xB81F, 0xF81F, 0xF810};

// Glyph art: the pixels of a glyph, its width and eight rows (seven above the base line, one
// below for descenders). In the font each glyph sits one column and one row in from its cell's
// top-left corner and gets a black outline.
struct GlyphArt {
    uint8_t Code;
    uint8_t Width;
    // Each string must hold at least Width characters, because the font builder reads that many
    // from every row.
    const char *Rows[8];
};

// Order does not matter, as each entry is placed by its Code. Codes from 32 up that have no entry,
// such as 127 to 160 and 228 to 255, become blank cells with the width of a space.
constexpr GlyphArt kGlyphArt[] = {
    {'!', 1, {"#", "#", "#", "#", "#", " ", "#", " "}},
    {'"', 3, {"# #", "# #", "   ", "   ", "   ", "   ", "   ", "   "}},
    {'#', 5, {" # # ", "#####", " # # ", " # # ", "#####", " # # ", "     ", "     "}},
    {'$', 4, {" ## ", "# # ", " #  ", "  # ", "# # ", " ## ", "  # ", "    "}},
    {'%', 5, {"##  #", "## # ", "  #  ", " #   ", "# ## ", "#  ##", "     ", "     "}},
    {'&', 5, {" ##  ", "#  # ", " ##  ", "# # #", "#  # ", " ## #", "     ", "     "}},
    {'\'', 1, {"#", "#", " ", " ", " ", " ", " ", " "}},
    {'(', 2, {" #", "# ", "# ", "# ", "# ", "# ", " #", "  "}},
    {')', 2, {"# ", " #", " #", " #", " #", " #", "# ", "  "}},
    {'*', 3, {"   ", "# #", " # ", "###", " # ", "# #", "   ", "   "}},
    {'+', 3, {"   ", "   ", " # ", "###", " # ", "   ", "   ", "   "}},
    {',', 2, {"  ", "  ", "  ", "  ", "  ", " #", " #", "# "}},
    {'-', 3, {"   ", "   ", "   ", "###", "   ", "   ", "   ", "   "}},
    {'.', 1, {" ", " ", " ", " ", " ", " ", "#", " "}},
    {'/', 3, {"  #", "  #", " # ", " # ", " # ", "#  ", "#  ", "   "}},
    {'0', 4, {" ## ", "#  #", "# ##", "## #", "#  #", "#  #", " ## ", "    "}},
    {'1', 3, {" # ", "## ", " # ", " # ", " # ", " # ", "###", "   "}},
    {'2', 4, {" ## ", "#  #", "   #", "  # ", " #  ", "#   ", "####", "    "}},
    {'3', 4, {" ## ", "#  #", "   #", " ## ", "   #", "#  #", " ## ", "    "}},
    {'4', 4, {"  # ", " ## ", "# # ", "####", "  # ", "  # ", "  # ", "    "}},
    {'5', 4, {"####", "#   ", "### ", "   #", "   #", "#  #", " ## ", "    "}},
    {'6', 4, {" ## ", "#   ", "### ", "#  #", "#  #", "#  #", " ## ", "    "}},
    {'7', 4, {"####", "   #", "  # ", "  # ", " #  ", " #  ", " #  ", "    "}},
    {'8', 4, {" ## ", "#  #", "#  #", " ## ", "#  #", "#  #", " ## ", "    "}},
    {'9', 4, {" ## ", "#  #", "#  #", " ###", "   #", "   #", " ## ", "    "}},
    {':', 1, {" ", " ", "#", " ", " ", "#", " ", " "}},
    {';', 2, {"  ", "  ", " #", "  ", "  ", " #", " #", "# "}},
    {'<', 3, {"   ", "  #", " # ", "#  ", " # ", "  #", "   ", "   "}},
    {'=', 3, {"   ", "   ", "###", "   ", "###", "   ", "   ", "   "}},
    {'>', 3, {"   ", "#  ", " # ", "  #", " # ", "#  ", "   ", "   "}},
    {'?', 4, {" ## ", "#  #", "   #", "  # ", " #  ", "    ", " #  ", "    "}},
    {'@', 5, {" ### ", "#   #", "# ###", "# # #", "# ###", "#    ", " ### ", "     "}},
    {'A', 4, {" ## ", "#  #", "#  #", "####", "#  #", "#  #", "#  #", "    "}},
    {'B', 4, {"### ", "#  #", "#  #", "### ", "#  #", "#  #", "### ", "    "}},
    {'C', 4, {" ## ", "#  #", "#   ", "#   ", "#   ", "#  #", " ## ", "    "}},
    {'D', 4, {"### ", "#  #", "#  #", "#  #", "#  #", "#  #", "### ", "    "}},
    {'E', 4, {"####", "#   ", "#   ", "### ", "#   ", "#   ", "####", "    "}},
    {'F', 4, {"####", "#   ", "#   ", "### ", "#   ", "#   ", "#   ", "    "}},
    {'G', 4, {" ## ", "#  #", "#   ", "# ##", "#  #", "#  #", " ###", "    "}},
    {'H', 4, {"#  #", "#  #", "#  #", "####", "#  #", "#  #", "#  #", "    "}},
    {'I', 3, {"###", " # ", " # ", " # ", " # ", " # ", "###", "   "}},
    {'J', 4, {"   #", "   #", "   #", "   #", "#  #", "#  #", " ## ", "    "}},
    {'K', 4, {"#  #", "# # ", "##  ", "#   ", "##  ", "# # ", "#  #", "    "}},
    {'L', 4, {"#   ", "#   ", "#   ", "#   ", "#   ", "#   ", "####", "    "}},
    {'M', 5, {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #", "     "}},
    {'N', 4, {"#  #", "## #", "## #", "# ##", "# ##", "#  #", "#  #", "    "}},
    {'O', 4, {" ## ", "#  #", "#  #", "#  #", "#  #", "#  #", " ## ", "    "}},
    {'P', 4, {"### ", "#  #", "#  #", "### ", "#   ", "#   ", "#   ", "    "}},
    {'Q', 4, {" ## ", "#  #", "#  #", "#  #", "#  #", "# # ", " # #", "    "}},
    {'R', 4, {"### ", "#  #", "#  #", "### ", "# # ", "#  #", "#  #", "    "}},
    {'S', 4, {" ## ", "#  #", "#   ", " ## ", "   #", "#  #", " ## ", "    "}},
    {'T', 5, {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     "}},
    {'U', 4, {"#  #", "#  #", "#  #", "#  #", "#  #", "#  #", " ## ", "    "}},
    {'V', 5, {"#   #", "#   #", "#   #", " # # ", " # # ", "  #  ", "  #  ", "     "}},
    {'W', 5, {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #", "     "}},
    {'X', 4, {"#  #", "#  #", " ## ", " ## ", " ## ", "#  #", "#  #", "    "}},
    {'Y', 5, {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  ", "     "}},
    {'Z', 4, {"####", "   #", "  # ", " #  ", "#   ", "#   ", "####", "    "}},
    {'[', 2, {"##", "# ", "# ", "# ", "# ", "# ", "##", "  "}},
    {'\\', 3, {"#  ", "#  ", " # ", " # ", " # ", "  #", "  #", "   "}},
    {']', 2, {"##", " #", " #", " #", " #", " #", "##", "  "}},
    {'^', 3, {" # ", "# #", "   ", "   ", "   ", "   ", "   ", "   "}},
    {'_', 4, {"    ", "    ", "    ", "    ", "    ", "    ", "    ", "####"}},
    {'`', 2, {"# ", " #", "  ", "  ", "  ", "  ", "  ", "  "}},
    {'a', 4, {"    ", "    ", " ###", "#  #", "#  #", "#  #", " ###", "    "}},
    {'b', 4, {"#   ", "#   ", "### ", "#  #", "#  #", "#  #", "### ", "    "}},
    {'c', 3, {"   ", "   ", " ##", "#  ", "#  ", "#  ", " ##", "   "}},
    {'d', 4, {"   #", "   #", " ###", "#  #", "#  #", "#  #", " ###", "    "}},
    {'e', 4, {"    ", "    ", " ## ", "#  #", "####", "#   ", " ###", "    "}},
    {'f', 3, {" ##", "#  ", "###", "#  ", "#  ", "#  ", "#  ", "   "}},
    {'g', 4, {"    ", "    ", " ###", "#  #", "#  #", " ###", "   #", "### "}},
    {'h', 4, {"#   ", "#   ", "### ", "#  #", "#  #", "#  #", "#  #", "    "}},
    {'i', 1, {"#", " ", "#", "#", "#", "#", "#", " "}},
    {'j', 2, {" #", "  ", " #", " #", " #", " #", " #", "# "}},
    {'k', 4, {"#   ", "#   ", "#  #", "# # ", "##  ", "# # ", "#  #", "    "}},
    {'l', 2, {"# ", "# ", "# ", "# ", "# ", "# ", " #", "  "}},
    {'m', 5, {"     ", "     ", "#### ", "# # #", "# # #", "# # #", "# # #", "     "}},
    {'n', 4, {"    ", "    ", "### ", "#  #", "#  #", "#  #", "#  #", "    "}},
    {'o', 4, {"    ", "    ", " ## ", "#  #", "#  #", "#  #", " ## ", "    "}},
    {'p', 4, {"    ", "    ", "### ", "#  #", "#  #", "### ", "#   ", "#   "}},
    {'q', 4, {"    ", "    ", " ###", "#  #", "#  #", " ###", "   #", "   #"}},
    {'r', 3, {"   ", "   ", "# #", "## ", "#  ", "#  ", "#  ", "   "}},
    {'s', 4, {"    ", "    ", " ###", "#   ", " ## ", "   #", "### ", "    "}},
    {'t', 3, {" # ", " # ", "###", " # ", " # ", " # ", "  #", "   "}},
    {'u', 4, {"    ", "    ", "#  #", "#  #", "#  #", "#  #", " ###", "    "}},
    {'v', 5, {"     ", "     ", "#   #", "#   #", " # # ", " # # ", "  #  ", "     "}},
    {'w', 5, {"     ", "     ", "#   #", "# # #", "# # #", "# # #", " # # ", "     "}},
    {'x', 4, {"    ", "    ", "#  #", " ## ", " ## ", " ## ", "#  #", "    "}},
    {'y', 4, {"    ", "    ", "#  #", "#  #", "#  #", " ###", "   #", " ## "}},
    {'z', 4, {"    ", "    ", "####", "  # ", " #  ", "#   ", "####", "    "}},
    {'{', 3, {"  #", " # ", " # ", "#  ", " # ", " # ", "  #", "   "}},
    {'|', 1, {"#", "#", "#", "#", "#", "#", "#", "#"}},
    {'}', 3, {"#  ", " # ", " # ", "  #", " # ", " # ", "#  ", "   "}},
    {'~', 4, {"    ", "    ", " # #", "# # ", "    ", "    ", "    ", "    "}},
    {161, 3, {"   ", "   ", "   ", "   ", " # ", "# #", " # ", "   "}},
    {162, 3, {"###", "#  ", "#  ", "#  ", "   ", "   ", "   ", "   "}},
    {163, 3, {"   ", "   ", "   ", "  #", "  #", "  #", "###", "   "}},
    {164, 2, {"  ", "  ", "  ", "  ", "  ", "# ", " #", "  "}},
    {165, 2, {"  ", "  ", "  ", "##", "##", "  ", "  ", "  "}},
    {166, 5, {"#####", "    #", " ####", "    #", "   # ", "  #  ", " #   ", "     "}},
    {167, 4, {"    ", "    ", "####", "   #", " ## ", " #  ", "#   ", "    "}},
    {168, 4, {"    ", "    ", "   #", "  # ", "### ", "  # ", "  # ", "    "}},
    {169, 4, {"    ", "    ", " #  ", "####", "#  #", "  # ", " #  ", "    "}},
    {170, 4, {"    ", "    ", "    ", "### ", " #  ", " #  ", "####", "    "}},
    {171, 4, {"    ", "    ", "  # ", "####", " ## ", "# # ", "  # ", "    "}},
    {172, 4, {"    ", "    ", " #  ", "####", " # #", " #  ", " #  ", "    "}},
    {173, 4, {"    ", "    ", "    ", "### ", "  # ", "  # ", "####", "    "}},
    {174, 4, {"    ", "    ", "####", "   #", "####", "   #", "####", "    "}},
    {175, 4, {"    ", "    ", "    ", "# ##", "#  #", "  # ", " #  ", "    "}},
    {176, 5, {"     ", "     ", "     ", "#####", "     ", "     ", "     ", "     "}},
    {177, 5, {"#####", "    #", "  ## ", "  #  ", "  #  ", " #   ", "#    ", "     "}},
    {178, 5, {"    #", "   # ", "  #  ", "### #", "  #  ", "  #  ", "  #  ", "     "}},
    {179, 5, {"  #  ", "#####", "#   #", "    #", "   # ", "  #  ", " #   ", "     "}},
    {180, 5, {"     ", "#####", "  #  ", "  #  ", "  #  ", "  #  ", "#####", "     "}},
    {181, 5, {"   # ", "#####", "  ## ", " # # ", "#  # ", "   # ", "  ## ", "     "}},
    {182, 5, {"  #  ", "#####", "  # #", "  # #", " #  #", " #  #", "#  # ", "     "}},
    {183, 5, {"  #  ", "#####", "  #  ", "#####", "  #  ", "  #  ", "  #  ", "     "}},
    {184, 5, {" ####", " #  #", "#   #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {185, 5, {" #   ", " ####", "#  # ", "   # ", "   # ", "  #  ", " #   ", "     "}},
    {186, 5, {"     ", "#####", "    #", "    #", "    #", "    #", "#####", "     "}},
    {187, 5, {" # # ", "#####", " # # ", " # # ", "   # ", "  #  ", " #   ", "     "}},
    {188, 5, {"##   ", "    #", "##  #", "    #", "   # ", "  #  ", "##   ", "     "}},
    {189, 5, {"     ", "#####", "    #", "   # ", "  #  ", " # # ", "#   #", "     "}},
    {190, 5, {" #   ", "#####", " #  #", " # # ", " #   ", " #   ", "  ###", "     "}},
    {191, 5, {"#   #", "#   #", " #  #", "    #", "   # ", "  #  ", "##   ", "     "}},
    {192, 5, {" ####", " #  #", "# # #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {193, 5, {"   # ", " ### ", "  #  ", "#####", "  #  ", "  #  ", " #   ", "     "}},
    {194, 5, {"     ", "# # #", "# # #", "    #", "   # ", "  #  ", "##   ", "     "}},
    {195, 5, {" ### ", "     ", "#####", "  #  ", "  #  ", "  #  ", " #   ", "     "}},
    {196, 5, {"#    ", "#    ", "##   ", "# #  ", "#    ", "#    ", "#    ", "     "}},
    {197, 5, {"  #  ", "  #  ", "#####", "  #  ", "  #  ", " #   ", "#    ", "     "}},
    {198, 5, {"     ", " ### ", "     ", "     ", "     ", "     ", "#####", "     "}},
    {199, 5, {"#####", "    #", " # # ", "  #  ", " # # ", "#    ", "     ", "     "}},
    {200, 5, {"  #  ", "#####", "   # ", "  #  ", " ### ", "# # #", "  #  ", "     "}},
    {201, 5, {"    #", "    #", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {202, 5, {"     ", " # # ", " # # ", "#   #", "#   #", "#   #", "     ", "     "}},
    {203, 5, {"#    ", "#    ", "#####", "#    ", "#    ", "#    ", " ####", "     "}},
    {204, 5, {"     ", "#####", "    #", "    #", "   # ", "  #  ", " #   ", "     "}},
    {205, 5, {"     ", "  #  ", " # # ", "#   #", "     ", "     ", "     ", "     "}},
    {206, 5, {"  #  ", "#####", "  #  ", "# # #", "# # #", "  #  ", "  #  ", "     "}},
    {207, 5, {"     ", "#####", "    #", " # # ", "  #  ", "   # ", "     ", "     "}},
    {208, 5, {" ### ", "     ", " ### ", "     ", "     ", " ### ", "    #", "     "}},
    {209, 5, {"  #  ", "  #  ", " #   ", " #   ", "#  # ", "#####", "    #", "     "}},
    {210, 5, {"    #", "    #", " # # ", "  #  ", " # # ", "#    ", "     ", "     "}},
    {211, 5, {"     ", "#####", " #   ", "#####", " #   ", " #   ", "  ###", "     "}},
    {212, 5, {" #   ", "#####", " #  #", " # # ", " #   ", " #   ", " #   ", "     "}},
    {213, 5, {"     ", " ### ", "    #", "    #", "    #", "#####", "     ", "     "}},
    {214, 5, {"     ", "#####", "    #", "#####", "    #", "    #", "#####", "     "}},
    {215, 5, {" ### ", "     ", "#####", "    #", "    #", "   # ", "  #  ", "     "}},
    {216, 5, {"#   #", "#   #", "#   #", "#   #", "    #", "   # ", "  #  ", "     "}},
    {217, 5, {"  #  ", "# #  ", "# #  ", "# #  ", "# #  ", "# # #", "#  # ", "     "}},
    {218, 5, {"#    ", "#    ", "#    ", "#    ", "#   #", "#  # ", "###  ", "     "}},
    {219, 5, {"     ", "#####", "#   #", "#   #", "#   #", "#   #", "#####", "     "}},
    {220, 5, {"     ", "#####", "#   #", "    #", "    #", "   # ", "  #  ", "     "}},
    {221, 5, {"     ", "##   ", "    #", "    #", "   # ", "  #  ", "##   ", "     "}},
    {222, 3, {"# #", "# #", "   ", "   ", "   ", "   ", "   ", "   "}},
    {223, 3, {" # ", "# #", " # ", "   ", "   ", "   ", "   ", "   "}},
    {224, 5, {"     ", "  #  ", " ##  ", "#####", " ##  ", "  #  ", "     ", "     "}},
    {225, 5, {"     ", "  #  ", "  ## ", "#####", "  ## ", "  #  ", "     ", "     "}},
    {226, 5, {"  #  ", " ### ", "#####", "  #  ", "  #  ", "  #  ", "     ", "     "}},
    {227, 5, {"  #  ", "  #  ", "  #  ", "#####", " ### ", "  #  ", "     ", "     "}},
};

// Glyphs whose trims are set apart from their art: they keep extra room beside the art (or,
// for '!', centre it), as the font is known to space them. Every other glyph is its art with the
// outline, from the cell's left edge; the space is 2 and 2.
struct GlyphTrims {
    uint8_t Code;
    int8_t Left;
    int8_t Right;
};
// Applied after the derived trims, so these win. The '!' is 3 columns wide with its outline and
// gets 2 + 3 + 3 = 8, which puts its art in column 3 of the cell.
constexpr GlyphTrims kTrimOverrides[] = {
    {' ', 2, 2}, {'!', 2, 3}, {'1', 0, 3}, {':', 1, 3}, {'M', 0, 1}, {'i', 1, 4}, {'|', 1, 0},
};

constexpr int kFirstCode = 32;
constexpr int kGlyphCount = 224;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 10;
// 224 glyphs at 16 to a band give 14 bands, so the sheet has 140 rows of 128 characters.
constexpr int kFontBands = kGlyphCount / 16;
constexpr int kFontRowLength = 16 * kCellWidth;
constexpr int kSpaceTrim = 2;
// The printer steps one column less than the advance, so monospaced text moves 6 columns per
// character.
constexpr int kMonospaceAdvance = 7;
constexpr int kLineHeight = 10;

// The font as a character sheet: '#' is foreground, '.' is outline and a space is transparent.
// RowPointers points into Rows of the same object, so a copied Font would still point at the
// original's rows; hand it out by reference as TheFont does.
struct Font {
    std::string Rows[kFontBands * kCellHeight];
    const char *RowPointers[kFontBands * kCellHeight];
    int8_t LeftTrim[kGlyphCount];
    int8_t RightTrim[kGlyphCount];

    Font()
    {
        for (auto &row : Rows)
            row.assign(kFontRowLength, ' ');
        for (int g = 0; g < kGlyphCount; ++g) {
            LeftTrim[g] = kSpaceTrim;
            RightTrim[g] = kSpaceTrim;
        }
        for (const GlyphArt &art : kGlyphArt) {
            const int g = art.Code - kFirstCode;
            LeftTrim[g] = 0;
            // Two columns are added for the outline, one on either side. A glyph 4 wide shows 6
            // columns and trims 8 - 6 = 2 on the right.
            RightTrim[g] = static_cast<int8_t>(kCellWidth - (art.Width + 2));
        }
        for (const GlyphTrims &t : kTrimOverrides) {
            LeftTrim[t.Code - kFirstCode] = t.Left;
            RightTrim[t.Code - kFirstCode] = t.Right;
        }
        // The art and its outline start at the left trim, so the visible columns hold them.
        for (const GlyphArt &art : kGlyphArt) {
            // For 'A', code 65, g is 33: column 1 of band 2, so cx is 8 and cy is 20. Its first
            // pixel, r 0 and c 1, lands in sheet row 21, column 10.
            const int g = art.Code - kFirstCode;
            const int cx = (g % 16) * kCellWidth;
            const int cy = (g / 16) * kCellHeight;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < art.Width; ++c)
                    if (art.Rows[r][c] == '#')
                        Put(cx, cy, r + 1, LeftTrim[g] + c + 1);
        }
        // Taken last, when the rows are no longer changed, since editing a string may invalidate
        // its c_str pointer.
        for (int i = 0; i < kFontBands * kCellHeight; ++i)
            RowPointers[i] = Rows[i].c_str();
    }

    // A foreground pixel with its outline in the eight neighbours that are still transparent.
    void Put(int cx, int cy, int r, int c)
    {
        Rows[cy + r][cx + c] = '#';
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int rr = r + dr, cc = c + dc;
                // The outline stops at the cell border; without this it would spill into the
                // neighbouring glyph or past the sheet's edge.
                if (rr < 0 || rr >= kCellHeight || cc < 0 || cc >= kCellWidth)
                    continue;
                char &p = Rows[cy + rr][cx + cc];
                // A '#' already placed stays, and a later '#' replaces an outline '.', so the
                // order of the pixels does not change the result.
                if (p == ' ')
                    p = '.';
            }
    }
};

const Font &TheFont()
{
    static const Font font;
    return font;
}

bool HasGlyph(uint8_t code)
{
    // No upper test is needed: a byte ends at 255, and 255 - 32 = 223 is the last table index.
    return code >= kFirstCode;
}

int Advance(uint8_t code, int monospace)
{
    if (monospace)
        return kMonospaceAdvance;
    return kCellWidth - KzvGlyphLeftTrim(code) - KzvGlyphRightTrim(code);
}

void PrintLine(const char *text, int32_t row, int32_t column, bool multiLine, int monospace)
{
    if (OverlayTextHook)
        OverlayTextHook(text, row, column, multiLine, monospace);
    else
        KzvPrintOverlayText(text, row, column, multiLine, monospace);
}

// Frames per second from the frame counter and the wall clock, in whole seconds.
uint32_t MeasuredFrameRate()
{
    // The state persists between calls, and the rate is recomputed once the clock shows a
    // different second; calls within the same second return the previous figure.
    static bool started = false;
    static std::time_t lastTime = 0;
    static uint32_t lastCount = 0;
    static uint32_t rate = 0;
    const std::time_t now = std::time(nullptr);
    if (!started) {
        started = true;
        lastTime = now;
        lastCount = 0;
        rate = 0;
    }
    if (now != lastTime) {
        const uint32_t count = PpuInternals.FrameCounter;
        // If the frame counter has not advanced, both marks stay where they are and the next
        // measurement spans the longer gap. With 100 more frames after 2 seconds the rate becomes
        // 50.
        if (count > lastCount) {
            const uint32_t seconds = static_cast<uint32_t>(now - lastTime);
            rate = seconds ? (count - lastCount) / seconds : rate;
            lastTime = now;
            lastCount = count;
        }
    }
    return rate;
}

// Crosshair images, built once from their shapes: 15 x 15 cells, '#' foreground, '.' background.
struct CrosshairSet {
    // 225 cells row by row plus a terminating zero, so the length test in KzvPaintCrosshair
    // accepts them.
    char Images[17][226];

    CrosshairSet()
    {
        for (int i = 0; i < 17; ++i)
            Build(i);
    }

    using Grid = char[15][15];

    // As a parameter a Grid is a pointer to its first row, so this and the helpers below change
    // the caller's array.
    static void Clear(Grid g)
    {
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 15; ++c)
                g[r][c] = ' ';
    }

    static void Fg(Grid g, int r, int c)
    {
        if (r >= 0 && r < 15 && c >= 0 && c < 15)
            g[r][c] = '#';
    }

    // Leaves foreground alone, so background may be laid before or after the foreground with the
    // same result.
    static void Bg(Grid g, int r, int c)
    {
        if (r >= 0 && r < 15 && c >= 0 && c < 15 && g[r][c] != '#')
            g[r][c] = '.';
    }

    // Background outline in the four orthogonal neighbours of every foreground pixel.
    static void Outline(Grid g)
    {
        char copy[15][15];
        // The size comes from the local array, because sizeof g would give the size of a pointer.
        // Reading the copy keeps the scan independent of the cells being written.
        std::memcpy(copy, g, sizeof copy);
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 15; ++c)
                if (copy[r][c] == '#') {
                    Bg(g, r - 1, c);
                    Bg(g, r + 1, c);
                    Bg(g, r, c - 1);
                    Bg(g, r, c + 1);
                }
    }

    // Plus of foreground from lo to hi on row 7 and column 7, background beside it.
    static void Plus(Grid g, int lo, int hi, bool outline)
    {
        // With lo 4 and hi 10 both arms run through the centre and are 7 cells long. The outline
        // runs beside the arms but not across their tips, so cell (7, 3) stays blank.
        for (int k = lo; k <= hi; ++k) {
            Fg(g, 7, k);
            Fg(g, k, 7);
        }
        if (outline)
            for (int k = lo; k <= hi; ++k) {
                if (k == 7)
                    continue;
                Bg(g, 6, k);
                Bg(g, 8, k);
                Bg(g, k, 6);
                Bg(g, k, 8);
            }
    }

    static void BgPlus(Grid g, int lo, int hi)
    {
        for (int k = lo; k <= hi; ++k) {
            Bg(g, 7, k);
            Bg(g, k, 7);
        }
    }

    static void Diagonal(Grid g, int reach)
    {
        // A reach of 3 covers (4, 4) to (10, 10) and the mirrored line; 7 reaches the corners of
        // the grid.
        for (int k = -reach; k <= reach; ++k) {
            Fg(g, 7 + k, 7 + k);
            Fg(g, 7 + k, 7 - k);
        }
    }

    // Blanks rows and columns 5 to 9 without regard to what they hold, so it has to come after the
    // drawing of the shape.
    static void ClearCentre(Grid g)
    {
        for (int r = 5; r <= 9; ++r)
            for (int c = 5; c <= 9; ++c)
                g[r][c] = ' ';
    }

    // Draws one shape on a blank grid and then flattens it. Index 0 has no case, so its image
    // holds no foreground or background and paints nothing.
    void Build(int index)
    {
        Grid g;
        Clear(g);
        switch (index) {
        case 1:
            Fg(g, 7, 7);
            Bg(g, 7, 8);
            break;
        case 2:
            Plus(g, 4, 10, true);
            break;
        // Shape 11 is shape 3 with a gap in the middle; 12 and 13 relate to 5 and 7 in the same
        // way.
        case 3:
        case 11:
            Plus(g, 0, 14, true);
            if (index == 11)
                ClearCentre(g);
            break;
        case 4:
            Diagonal(g, 3);
            Outline(g);
            break;
        case 5:
        case 12:
            Diagonal(g, 7);
            Outline(g);
            if (index == 12)
                ClearCentre(g);
            break;
        case 6:
            Diagonal(g, 3);
            BgPlus(g, 4, 10);
            break;
        case 7:
        case 13:
            Diagonal(g, 7);
            BgPlus(g, 0, 14);
            if (index == 13)
                ClearCentre(g);
            break;
        case 8:
            // Cells whose row and column distances from the centre add up to 7 form a diamond with
            // its tips at the middle of the edges, such as (0, 7).
            for (int r = 0; r < 15; ++r)
                for (int c = 0; c < 15; ++c)
                    if (std::abs(r - 7) + std::abs(c - 7) == 7)
                        Fg(g, r, c);
            BgPlus(g, 1, 13);
            break;
        case 9:
            // A ring of cells whose rounded distance from the centre is 7. Cell (2, 2) is at the
            // root of 50, about 7.07, and belongs; (0, 4) is at the root of 58, about 7.6, which
            // rounds to 8, and does not.
            for (int r = 0; r < 15; ++r)
                for (int c = 0; c < 15; ++c)
                    if (std::lround(std::sqrt(double((r - 7) * (r - 7) + (c - 7) * (c - 7)))) == 7)
                        Fg(g, r, c);
            BgPlus(g, 1, 13);
            break;
        case 10:
            for (int k = 4; k <= 10; ++k) {
                Fg(g, 4, k);
                Fg(g, 10, k);
                Fg(g, k, 4);
                Fg(g, k, 10);
            }
            for (int k = 0; k <= 3; ++k) {
                Fg(g, 7, k);
                Fg(g, 7, 14 - k);
                Fg(g, k, 7);
                Fg(g, 14 - k, 7);
            }
            Outline(g);
            break;
        case 14:
            for (int k = 0; k <= 3; ++k) {
                Fg(g, 0, k);
                Fg(g, k, 0);
                Fg(g, 0, 14 - k);
                Fg(g, k, 14);
                Fg(g, 14, k);
                Fg(g, 14 - k, 0);
                Fg(g, 14, 14 - k);
                Fg(g, 14 - k, 14);
            }
            Plus(g, 5, 9, false);
            break;
        case 15:
            // Eight strokes of 5 cells come in from the edges and meet in pairs at (4, 4), (4,
            // 10), (10, 4) and (10, 10), leaving the middle open.
            for (int k = 0; k <= 4; ++k) {
                Fg(g, k, 4);
                Fg(g, k, 10);
                Fg(g, 14 - k, 4);
                Fg(g, 14 - k, 10);
                Fg(g, 4, k);
                Fg(g, 10, k);
                Fg(g, 4, 14 - k);
                Fg(g, 10, 14 - k);
            }
            Outline(g);
            break;
        case 16:
            // The background ring goes down first and the plus crosses it, turning cells such as
            // (3, 7) into foreground.
            for (int k = 3; k <= 11; ++k) {
                Bg(g, 3, k);
                Bg(g, 11, k);
                Bg(g, k, 3);
                Bg(g, k, 11);
            }
            Plus(g, 0, 14, false);
            break;
        default:
            break;
        }
        char *out = Images[index];
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 15; ++c)
                out[r * 15 + c] = g[r][c];
        out[0] = '`';
        out[225] = '\0';
    }
};

const CrosshairSet &Crosshairs()
{
    static const CrosshairSet set;
    return set;
}

// The pitch counts pixels, not bytes, since the pointer is to 16-bit values. Callers must reject
// negative lines first, as the cast would turn them into huge offsets.
uint16_t *FrameRow(int32_t line)
{
    return Gfx.MainScreen + static_cast<uint32_t>(line) * Gfx.PixelPitch;
}

} // namespace

const char *const *OverlayFontRows()
{
    return TheFont().RowPointers;
}

// Codes without a cell return 0 instead of reading before the table.
int KzvGlyphLeftTrim(uint8_t code)
{
    return HasGlyph(code) ? TheFont().LeftTrim[code - kFirstCode] : 0;
}

int KzvGlyphRightTrim(uint8_t code)
{
    return HasGlyph(code) ? TheFont().RightTrim[code - kFirstCode] : 0;
}

// Position x is in the 256-column space and is doubled for wide frames, while y is a real frame
// line. Parts outside the frame are clipped, so callers may pass positions that hang over an edge.
void KzvPaintGlyph(int32_t x, int32_t y, uint8_t code, int monospace)
{
    if (!HasGlyph(code) || !Gfx.MainScreen || PpuInternals.FrameWidth == 0)
        return;
    const Font &font = TheFont();
    const int g = code - kFirstCode;
    const int cx = (g % 16) * kCellWidth;
    const int cy = (g / 16) * kCellHeight;
    // At 512 pixels each font column covers two pixels; x 10 starts at pixel 20. Lines are not
    // doubled.
    const int32_t s = PpuInternals.FrameWidth >= 512 ? 2 : 1;
    // Proportional text shows the columns between the trims; monospaced text paints the whole cell
    // from column 0.
    const int first = monospace ? 0 : font.LeftTrim[g];
    const int count = monospace ? kCellWidth : kCellWidth - font.LeftTrim[g] - font.RightTrim[g];
    const int32_t width = static_cast<int32_t>(PpuInternals.FrameWidth);
    const int32_t height = static_cast<int32_t>(PpuInternals.FrameHeight);
    for (int r = 0; r < kCellHeight; ++r) {
        const int32_t line = y + r;
        if (line < 0 || line >= height)
            continue;
        uint16_t *row = FrameRow(line);
        const std::string &art = font.Rows[cy + r];
        for (int i = 0; i < count; ++i) {
            const int32_t col = s * x + s * i;
            if (col < 0 || col + s - 1 >= width)
                continue;
            const char p = art[cx + first + i];
            if (p == '#')
                row[col] = Settings.OsdTextColour;
            else if (p == '.')
                row[col] = 0;
            if (s == 2)
                row[col + 1] = row[col];
        }
    }
}

// Row counts text lines up from the bottom edge: row 1 is the lowest. Without multiLine, output
// ends at the first line feed or at the first glyph that would pass column 256.
void KzvPrintOverlayText(const char *text, int32_t row, int32_t column, bool multiLine, int monospace)
{
    if (!text || Gfx.ScreenStore.empty() || !Gfx.MainScreen || PpuInternals.FrameWidth == 0)
        return;
    // Plain char may be signed, which would make codes such as 224 negative and miss their glyphs.
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    if (!monospace) {
        // Row 0, used by the clock, would lie below the frame, so it becomes row 1.
        if (row < 1)
            row = 1;
        // With the input display off, its rows are given to the text above: the info message moves
        // from row 5 to 2 and the first watch from 6 to 3.
        if (row >= 5 && !Settings.OverlayInput)
            row -= 3;
        // A start in the right half means align right, and the column is replaced. Each glyph
        // takes its visible width minus the shared outline column, plus 1 for the last: "60 fps"
        // gives w = 28, column 228, and its last glyph ends at 256.
        if (column > 128) {
            int32_t w = 1;
            for (const uint8_t *p = bytes; *p; ++p)
                if (HasGlyph(*p))
                    w += 7 - KzvGlyphLeftTrim(*p) - KzvGlyphRightTrim(*p);
            column = 256 - w;
        }
    }
    int32_t lines = 1;
    for (const uint8_t *p = bytes; *p; ++p)
        if (*p == '\n')
            ++lines;
    // A text with more lines than its row allows starts higher, so the last one still fits. Three
    // lines at row 1 start with left 3, which is 30 pixel lines above the bottom before any shift.
    // Line feeds are counted, but not lines that wrap.
    int32_t left = row > lines ? row : lines; // lines still to print, counted from this one
    const int32_t height = static_cast<int32_t>(PpuInternals.FrameHeight);
    int32_t y = height - kLineHeight * left;
    if (Settings.OsdTextShift)
        y += 8;
    else if (height % 224 != 0)
        y -= 8;

    int32_t x = column;
    for (const uint8_t *p = bytes; *p; ++p) {
        const uint8_t code = *p;
        const bool lineFeed = code == '\n';
        if (!lineFeed && !HasGlyph(code))
            continue; // no glyph: nothing to draw and no room taken
        const int advance = lineFeed ? 0 : Advance(code, monospace);
        // A glyph that would pass the right edge starts the next line and is painted there; a line
        // feed takes no room and moves on to the next character.
        if (lineFeed || x + advance > 256) {
            if (!multiLine)
                return;
            x = column;
            --left;
            y = height - kLineHeight * left;
            if (left <= 0 || y >= height)
                return;
            if (lineFeed)
                continue;
        }
        KzvPaintGlyph(x, y, code, monospace);
        // Adjacent glyphs share one outline column, hence one less than the visible width.
        x += advance - 1;
    }
}

void KzvDrawInputOverlay()
{
    // Position is the column in the text line, Character the code to show and Bit its place in the
    // button word. Codes 224 to 227 are the font's left, right, up and down arrows. A word of
    // 0x0180 shows the right arrow at 8 and A at 11.
    static const struct {
        int Position;
        uint8_t Character;
        int Bit;
    } kButtons[15] = {{6, 224, 9},  {7, 226, 11}, {8, 225, 8},  {9, 227, 10}, {10, '0', 1},
                      {11, 'A', 7}, {12, 'B', 15}, {13, 'Y', 14}, {14, 'X', 6},  {15, '1', 2},
                      {16, 'L', 5}, {17, 'R', 4},  {18, '2', 3},  {19, 'S', 12}, {20, 's', 13}};
    // Row 1 belongs to the movie frame text when that is shown, so the input lines start above it.
    int32_t row = (Settings.OverlayMovieFrame && KzvMovieActive()) ? 2 : 1;
    char line[80];
    // The row advances per printed line, so ports or pads that have nothing to show leave no gap.
    // Monospacing keeps each button in its column whether or not it is held, and it skips the row
    // and column adjustments of the printer.
    auto print = [&]() { PrintLine(line, row++, 1, false, 1); };
    for (int port = 0; port < 2; ++port) {
        int kind = 0;
        int ids[4] = {-1, -1, -1, -1};
        KzvGetControllerType(port, kind, ids[0], ids[1], ids[2], ids[3]);
        switch (kind) {
        case 1:
        case 5:
            // Kind 1 uses the first id, kind 5 up to four; a negative id is an empty slot and is
            // skipped.
            for (int k = 0; k < (kind == 1 ? 1 : 4); ++k) {
                if (ids[k] < 0)
                    continue;
                // The padding makes the string long enough for the button positions 6 to 20, which
                // are then overwritten in place ahead of the terminating zero.
                std::snprintf(line, sizeof line, "#%d %d:                  ", port + 1, ids[k] + 1);
                const uint16_t held = KzvGetJoypadButtons(ids[k]);
                for (const auto &b : kButtons)
                    line[b.Position] = static_cast<char>((held >> b.Bit) & 1 ? b.Character : ' ');
                print();
            }
            break;
        case 2: {
            MousePortState m{};
            // On failure the break leaves the switch, so the port gets no line and the loop goes
            // on to the next one.
            if (!KzvGetMouseState(port, m))
                break;
            std::snprintf(line, sizeof line, "#%d %d: (%03d,%03d) %c%c", port + 1, ids[0] + 1, m.X, m.Y,
                          m.Buttons & 0x40 ? 'L' : ' ', m.Buttons & 0x80 ? 'R' : ' ');
            print();
            break;
        }
        case 3: {
            SuperScopePortState s{};
            if (!KzvGetSuperScopeState(port, s))
                break;
            std::snprintf(line, sizeof line, "#%d %d: (%03d,%03d) %c%c%c%c", port + 1, ids[0] + 1, s.X, s.Y,
                          s.Held & 0x80 ? 'F' : ' ', s.Held & 0x40 ? 'C' : ' ',
                          s.Held & 0x20 ? 'T' : ' ', s.Held & 0x10 ? 'P' : ' ');
            print();
            break;
        }
        case 4: {
            // One line covers both guns: index 0 uses button bits 0x80 and 0x20, index 1 uses 0x40
            // and 0x10, and an O marks the one whose Offscreen entry is set.
            JustifierPortState j{};
            if (!KzvGetJustifierState(port, j))
                break;
            std::snprintf(line, sizeof line, "#%d %d: (%03d,%03d) %c%c%c / (%03d,%03d) %c%c%c", port + 1,
                          ids[0] + 1, j.X[0], j.Y[0], j.Buttons & 0x80 ? 'T' : ' ', j.Buttons & 0x20 ? 'S' : ' ',
                          j.Offscreen[0] ? 'O' : ' ', j.X[1], j.Y[1], j.Buttons & 0x40 ? 'T' : ' ',
                          j.Buttons & 0x10 ? 'S' : ' ', j.Offscreen[1] ? 'O' : ' ');
            print();
            break;
        }
        default:
            break;
        }
    }
}

void KzvDrawWatchOverlay()
{
    for (int i = 0; i < kRamWatchCount && RamWatchTable[i].InUse; ++i) {
        const RamWatch &w = RamWatchTable[i];
        // A watch reads only inside the watched memory; one outside it is not shown.
        if (w.Size < 1 || w.Size > 4 || w.Address < kWatchMemoryBase)
            continue;
        const uint32_t at = w.Address - kWatchMemoryBase;
        // The start is tested first so that the subtraction cannot wrap. Then Size bytes must
        // remain up to the end: a 4-byte watch that begins 3 bytes before the end is rejected.
        if (at >= kWatchMemorySize || kWatchMemorySize - at < static_cast<uint32_t>(w.Size))
            continue;
        // Bytes are joined with the lowest address as the lowest part: 0x34 followed by 0x12 gives
        // 0x1234.
        uint32_t value = 0;
        for (int k = 0; k < w.Size; ++k)
            value |= static_cast<uint32_t>(WatchMemory[at + k]) << (8 * k);
        char line[96];
        // Format 1 is unsigned, 3 is hexadecimal and other values are signed. The description is
        // cut at 32 characters so the number still fits in the line.
        if (w.Format == 1) {
            std::snprintf(line, sizeof line, "%.32s,%du = %u", w.Description, w.Size, value);
        } else if (w.Format == 3) {
            std::snprintf(line, sizeof line, "%.32s,%dx = %X", w.Description, w.Size, value);
        } else {
            int32_t v;
            // Four bytes are converted directly, as the subtraction below could overflow a 32-bit
            // integer.
            if (w.Size == 4)
                v = static_cast<int32_t>(value);
            else {
                // Sign extension for 1 to 3 bytes: the sign bit counts as negative. For 2 bytes,
                // 0xFFFE gives 0x7FFE - 0x8000 = 32766 - 32768 = -2.
                const uint32_t sign = 1u << (8 * w.Size - 1);
                v = static_cast<int32_t>(value & (sign - 1)) - static_cast<int32_t>(value & sign);
            }
            std::snprintf(line, sizeof line, "%.32s,%ds = %d", w.Description, w.Size, v);
        }
        // The row follows the table index, so an entry skipped above leaves its row empty. Higher
        // indexes appear further up the screen.
        PrintLine(line, i + 6, 1, false, 0);
    }
}

// Takes the target and the frame size from Gfx and PpuInternals rather than from its parameters,
// so these must describe the frame being finished. Items are drawn in order, so the info message,
// drawn last, covers what it overlaps.
void KzvDrawStatusOverlays(uint16_t *, uint32_t, uint32_t, uint32_t, int)
{
    char line[64];
    if (Settings.OverlayClock) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        // Both variants fill the caller's struct instead of a shared static one, but take their
        // arguments in opposite order.
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        std::snprintf(line, sizeof line, "%02u:%02u", static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min));
        PrintLine(line, 0, 0, false, 0);
    }
    if (Settings.OverlayFrameRate) {
        std::snprintf(line, sizeof line, "%u fps", MeasuredFrameRate());
        // With the built-in printer this column just has to be above 128, which selects right
        // alignment: 213 for "60 fps" at width 256, then moved to 228. The hook gets the value as
        // it is, in frame pixels.
        PrintLine(line, 2, static_cast<int32_t>(PpuInternals.FrameWidth) - 7 * static_cast<int32_t>(std::strlen(line)) - 1,
                  false, 0);
        std::snprintf(line, sizeof line, "%02d/%02d", static_cast<int>(PpuInternals.FramesDrawnLastSecond),
                      static_cast<int>(Memory.FrameRate));
        PrintLine(line, 1, static_cast<int32_t>(PpuInternals.FrameWidth) - 36, false, 0);
    }
    if (Settings.OverlayWatches)
        KzvDrawWatchOverlay();
    if (Settings.OverlayInput)
        KzvDrawInputOverlay();
    if (Settings.OverlayMovieFrame && KzvMovieActive())
        PrintLine(MovieFrameText, 1, 1, false, 0);
    // An empty string means no message; KzvBeginFrame empties it when the countdown ends.
    if (OverlayMessage.Text[0])
        PrintLine(OverlayMessage.Text, 5, 1, true, 0);
}

// Returns storage that lives as long as the program, so callers may keep the pointer.
// KzvPaintCrosshair accepts the null result and draws nothing.
const char *KzvCrosshairImage(uint32_t index)
{
    if (index > 16)
        return nullptr; // slots 17-31 are empty
    return Crosshairs().Images[index];
}

uint16_t KzvCrosshairRgb565(uint8_t index)
{
    // The mask drops the blend bit 0x10, so 22 and 6 both give red, 0xF800.
    return kCrosshairColours[index & 15];
}

void KzvPaintCrosshair(const char *image, uint8_t foreground, uint8_t background, int16_t x, int16_t y)
{
    // The loop reads up to character 224, so a shorter image is refused; text after the first 225
    // characters is ignored.
    if (!image || !Gfx.MainScreen || std::strlen(image) < 225)
        return;
    const uint16_t fg = KzvCrosshairRgb565(foreground);
    const uint16_t bg = KzvCrosshairRgb565(background);
    const int32_t sx = PpuInternals.WideFrame ? 2 : 1;
    const int32_t sy = PpuInternals.DoubleHeight ? 2 : 1;
    const int32_t limit = PpuInternals.WideFrame ? 511 : 255;
    const int32_t height = sy * Ppu.ScreenHeight;
    // Cell 7 is the centre, so it lands on (x, y). In a wide frame x 100 gives left 186, and cell
    // 7 covers pixels 200 and 201.
    const int32_t left = sx * (x - 7);
    const int32_t top = sy * (y - 7);
    for (int32_t r = 0; r < 15 * sy; ++r) {
        const int32_t line = top + r;
        if (line < 0)
            continue;
        if (line >= height)
            break;
        uint16_t *row = FrameRow(line);
        for (int32_t c = 0; c < 15 * sx; ++c) {
            const int32_t col = left + c;
            if (col < 0 || col > limit)
                continue;
            // Dividing by the scale repeats each cell: with sx 2, c 14 and 15 both read cell 7.
            const char p = image[(r / sy) * 15 + c / sx];
            uint8_t index;
            uint16_t colour;
            if (p == '#') {
                index = foreground;
                colour = fg;
            } else if (p == '.') {
                index = background;
                colour = bg;
            } else {
                continue;
            }
            // Colour 0 is transparent and is tested by number, since its table value equals black.
            if (!index)
                continue;
            // The blend reads the pixel it replaces, so each one must be visited once; a second
            // pass over it would mix the colour in again.
            row[col] = (index & 0x10) ? Rgb565Half(colour, row[col]) : colour;
        }
    }
}
