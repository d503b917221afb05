// xBRZ: distances, mixing, and the scaler against a plain reference that evaluates every corner of
// every pixel from its own four squares (no scratch row, no carry) and blends from data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "filters/xbrz.h"
#include "filters_fixture.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

TEST(XbrzDistance, TableLookupRules)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const uint32_t p = rng();
        // All three channels then count as -1, which is a grey difference: luma is -1, both chroma
        // terms vanish and the distance is 1, not 0.
        EXPECT_DOUBLE_EQ(XbrzDistRgb(p, p), 1.0) << std::hex << p; // zero differences count as -1
    }
    // An odd difference is looked up unchanged, so 255 and -255 both give the full distance.
    EXPECT_DOUBLE_EQ(XbrzDistRgb(kBlack, kWhite), 255.0);
    EXPECT_DOUBLE_EQ(XbrzDistRgb(kWhite, kBlack), 255.0);
    // Blue 2 against black looks up -1, -1, 1; the other way round -1, -1, -3.
    const double forward = XbrzDistRgb(0x000002, kBlack);
    const double backward = XbrzDistRgb(kBlack, 0x000002);
    // The distance is not symmetric, so swapping the arguments of a call can change the scaler's
    // output.
    EXPECT_NE(forward, backward);
    auto expected = [](double r, double g, double b) {
        // The green weight is whatever remains to 1, so a grey difference d has luma d and no
        // chroma.
        const double kb = 0.0593, kr = 0.2627, kg = 1 - kb - kr;
        const double y = g * kg + r * kr + b * kb;
        const double cb = (b - y) * (0.5 / (1 - kb)), cr = (r - y) * (0.5 / (1 - kr));
        // The value goes through float because the looked-up distance has only float precision.
        // Compared with the unrounded double, it would miss the few units in the last place that
        // EXPECT_DOUBLE_EQ allows.
        return static_cast<double>(static_cast<float>(std::sqrt(cb * cb + y * y + cr * cr)));
    };
    EXPECT_DOUBLE_EQ(forward, expected(-1, -1, 1));
    EXPECT_DOUBLE_EQ(backward, expected(-1, -1, -3));
    // 255 is odd and stays, 128 is even and becomes 127, and 0 becomes -1.
    EXPECT_DOUBLE_EQ(XbrzDistRgb(0xFF8000, kBlack), expected(255, 127, -1));
    // Alpha is ignored by the Rgb distance.
    EXPECT_DOUBLE_EQ(XbrzDistRgb(0x12345678, 0xFF345678), 1.0);
}

TEST(XbrzDistance, AlphaWeighting)
{
    // Two fully transparent pixels are equal whatever their hidden colours, because the smaller
    // alpha weights the colour distance and the alphas do not differ.
    EXPECT_DOUBLE_EQ(XbrzDistArgb(0x00FF0000, 0x0000FF00), 0.0);
    EXPECT_DOUBLE_EQ(XbrzDistArgbDirect(0x00FF0000, 0x0000FF00, 1.0), 0.0);
    // With one pixel transparent and the other opaque, the colour term drops out and the alpha gap
    // alone gives 255.
    EXPECT_DOUBLE_EQ(XbrzDistArgb(0x00000000, 0xFF000000), 255.0);
    EXPECT_DOUBLE_EQ(XbrzDistArgbDirect(0xFF000000, 0x00FFFFFF, 1.0), 255.0);
    // Half alpha against full: 0.5 * d + 0.5 * 255.
    const double d = XbrzDistRgb(0x80101010, 0xFF202020);
    EXPECT_NEAR(XbrzDistArgb(0x80101010, 0xFF202020), d * (128 / 255.0) + (1 - 128 / 255.0) * 255, 1e-9);
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        const uint32_t p = rng();
        // The direct distance uses plain channel differences, so a pixel is at distance 0 from
        // itself under any luma weight, unlike the 1 of the table distance.
        for (double luma : {0.0, 1.0, 3.5})
            EXPECT_DOUBLE_EQ(XbrzDistArgbDirect(p, p, luma), 0.0);
    }
    // The direct distance of opaque black and white with the luma weight 1 is the full 255.
    EXPECT_NEAR(XbrzDistArgbDirect(0xFF000000, 0xFFFFFFFF, 1.0), 255.0, 1e-9);
    // Black against white has no chroma, so halving the luma weight halves the whole distance.
    EXPECT_NEAR(XbrzDistArgbDirect(0xFF000000, 0xFFFFFFFF, 0.5), 127.5, 1e-9);
}

TEST(XbrzMix, Examples)
{
    // The second colour gets the share m/n and the result is truncated: 255 / 4 = 63.75 becomes
    // 63, or 0x3F.
    EXPECT_EQ(XbrzMixRgb(kBlack, kWhite, 1, 4), 0x3F3F3Fu);
    EXPECT_EQ(XbrzMixRgb(kBlack, kWhite, 21, 100), 0x353535u);
    EXPECT_EQ(XbrzMixRgb(kWhite, kBlack, 1, 4), 0xBFBFBFu);
    EXPECT_EQ(XbrzMixRgb(0xFF000000, 0xFF000000, 1, 2) >> 24, 0u); // mixed cells lose alpha
    EXPECT_EQ(XbrzMixArgb(0x00123456, 0x00654321, 1, 4), 0u);
    // The transparent second colour has no weight, so the first keeps its colour. The alpha is 255
    // * 3 / 4 = 191, or 0xBF.
    EXPECT_EQ(XbrzMixArgb(0xFF102030, 0x00FFFFFF, 1, 4), 0xBF102030u); // colour kept, alpha 191
    // A reduced fraction must give the same truncated result as the unreduced one: both are 173.
    EXPECT_EQ(XbrzMixRgb(kBlack, kWhite, 17, 25), XbrzMixRgb(kBlack, kWhite, 68, 100));
}

// ---- Reference scaler -----------------------------------------------------------------------

struct Cell {
    // Row i and column j lie within the n x n block of one source pixel, written as if its
    // bottom-right corner were being blended. The blend colour gets the share m/n in that cell.
    int i, j, m, n; // m == n: replace
};
using Routine = std::vector<Cell>;
// One list of cells for each shape a blended corner can take: a line that is shallow, steep, both
// at once or diagonal, or just a rounded corner. The initialisers in MakeRoutines rely on this
// field order.
struct FactorRoutines {
    Routine shallow, steep, steepShallow, diagonal, corner;
};

std::array<FactorRoutines, 7> MakeRoutines()
{
    // Seven entries let the factor be the index; 0 and 1 stay empty. No list names a cell twice,
    // so the order of cells within a list does not affect the result.
    std::array<FactorRoutines, 7> r{};
    r[2] = {{{1, 0, 1, 4}, {1, 1, 3, 4}},
            {{0, 1, 1, 4}, {1, 1, 3, 4}},
            {{1, 0, 1, 4}, {0, 1, 1, 4}, {1, 1, 5, 6}},
            {{1, 1, 1, 2}},
            {{1, 1, 21, 100}}};
    // The steep list is the shallow one with i and j swapped, here and for the other factors. In
    // the shallow list the bottom row takes 1/4, 3/4 and 1 of the colour from left to right, and
    // the line then climbs into row 1 with 1/4.
    r[3] = {{{2, 0, 1, 4}, {1, 2, 1, 4}, {2, 1, 3, 4}, {2, 2, 1, 1}},
            {{0, 2, 1, 4}, {2, 1, 1, 4}, {1, 2, 3, 4}, {2, 2, 1, 1}},
            {{2, 0, 1, 4}, {0, 2, 1, 4}, {2, 1, 3, 4}, {1, 2, 3, 4}, {2, 2, 1, 1}},
            {{1, 2, 1, 8}, {2, 1, 1, 8}, {2, 2, 7, 8}},
            {{2, 2, 45, 100}}};
    // The combined list is not simply both lines drawn in turn: cell (2, 2), which takes 1/4 in
    // the shallow list and in the steep one, takes 1/3 here.
    r[4] = {{{3, 0, 1, 4}, {2, 2, 1, 4}, {3, 1, 3, 4}, {2, 3, 3, 4}, {3, 2, 1, 1}, {3, 3, 1, 1}},
            {{0, 3, 1, 4}, {2, 2, 1, 4}, {1, 3, 3, 4}, {3, 2, 3, 4}, {2, 3, 1, 1}, {3, 3, 1, 1}},
            {{3, 0, 1, 4}, {0, 3, 1, 4}, {3, 1, 3, 4}, {1, 3, 3, 4}, {2, 2, 1, 3}, {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}},
            {{3, 2, 1, 2}, {2, 3, 1, 2}, {3, 3, 1, 1}},
            {{3, 3, 68, 100}, {3, 2, 9, 100}, {2, 3, 9, 100}}};
    // The diagonal of an odd factor uses 1/8 on one antidiagonal and 7/8 on the next, while an
    // even factor uses 1/2 on a single one.
    r[5] = {{{4, 0, 1, 4}, {3, 2, 1, 4}, {2, 4, 1, 4}, {4, 1, 3, 4}, {3, 3, 3, 4}, {4, 2, 1, 1}, {4, 3, 1, 1}, {4, 4, 1, 1}, {3, 4, 1, 1}},
            {{0, 4, 1, 4}, {2, 3, 1, 4}, {4, 2, 1, 4}, {1, 4, 3, 4}, {3, 3, 3, 4}, {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}, {4, 3, 1, 1}},
            {{4, 0, 1, 4}, {3, 2, 1, 4}, {0, 4, 1, 4}, {2, 3, 1, 4}, {4, 1, 3, 4}, {1, 4, 3, 4}, {3, 3, 2, 3},
             {4, 2, 1, 1}, {4, 3, 1, 1}, {2, 4, 1, 1}, {3, 4, 1, 1}, {4, 4, 1, 1}},
            {{4, 2, 1, 8}, {3, 3, 1, 8}, {2, 4, 1, 8}, {4, 3, 7, 8}, {3, 4, 7, 8}, {4, 4, 1, 1}},
            {{4, 4, 86, 100}, {4, 3, 23, 100}, {3, 4, 23, 100}}};
    // Corner lists are symmetric in i and j. At this factor rounding reaches two cells away from
    // the corner along both edges, with weights 97, 42 and 6 out of 100.
    r[6] = {{{5, 0, 1, 4}, {4, 2, 1, 4}, {3, 4, 1, 4}, {5, 1, 3, 4}, {4, 3, 3, 4}, {3, 5, 3, 4},
             {5, 2, 1, 1}, {5, 3, 1, 1}, {5, 4, 1, 1}, {5, 5, 1, 1}, {4, 4, 1, 1}, {4, 5, 1, 1}},
            {{0, 5, 1, 4}, {2, 4, 1, 4}, {4, 3, 1, 4}, {1, 5, 3, 4}, {3, 4, 3, 4}, {5, 3, 3, 4},
             {2, 5, 1, 1}, {3, 5, 1, 1}, {4, 5, 1, 1}, {5, 5, 1, 1}, {4, 4, 1, 1}, {5, 4, 1, 1}},
            {{5, 0, 1, 4}, {4, 2, 1, 4}, {0, 5, 1, 4}, {2, 4, 1, 4}, {5, 1, 3, 4}, {4, 3, 3, 4}, {1, 5, 3, 4}, {3, 4, 3, 4},
             {5, 2, 1, 1}, {5, 3, 1, 1}, {2, 5, 1, 1}, {3, 5, 1, 1}, {4, 5, 1, 1}, {5, 5, 1, 1}, {4, 4, 1, 1}, {5, 4, 1, 1}},
            {{5, 3, 1, 2}, {4, 4, 1, 2}, {3, 5, 1, 2}, {4, 5, 1, 1}, {5, 5, 1, 1}, {5, 4, 1, 1}},
            {{5, 5, 97, 100}, {4, 5, 42, 100}, {5, 4, 42, 100}, {5, 3, 6, 100}, {3, 5, 6, 100}}};
    return r;
}

// Distances and mixing of the three formats, worked from their definitions.
double RefTableDistance(uint32_t p1, uint32_t p2)
{
    auto looked_up = [&](int shift) { // d as d when odd, as d - 1 when even
        const int d = static_cast<int>((p1 >> shift) & 0xFF) - static_cast<int>((p2 >> shift) & 0xFF);
        // Adding 255 keeps the dividend from going negative, so the integer division rounds down
        // for negative differences too: -2 gives 253 / 2 = 126, then 252 - 255 = -3. Dividing d
        // directly would round towards zero.
        return (d + 255) / 2 * 2 - 255.0;
    };
    const double r = looked_up(16), g = looked_up(8), b = looked_up(0);
    const double kb = 0.0593, kr = 0.2627, kg = 1 - kb - kr;
    const double y = g * kg + r * kr + b * kb;
    const double cb = (b - y) * (0.5 / (1 - kb)), cr = (r - y) * (0.5 / (1 - kr));
    return static_cast<float>(std::sqrt(cb * cb + y * y + cr * cr));
}

double RefAlphaWeighted(double d, uint32_t p1, uint32_t p2)
{
    const double a1 = (p1 >> 24) / 255.0, a2 = (p2 >> 24) / 255.0;
    // The colour distance counts only as far as both pixels are visible, by the smaller alpha, and
    // the alpha gap adds up to 255. Swapping the pixels' alphas changes nothing here.
    return a1 < a2 ? d * a1 + (a2 - a1) * 255 : d * a2 + (a1 - a2) * 255;
}

// The luma weight affects ArgbDirect only. Argb is the table distance with alpha weighting on top,
// so it inherits that distance's asymmetry.
double RefDistance(XbrzPixelFormat format, uint32_t p1, uint32_t p2, double luma)
{
    if (format == Rgb)
        return RefTableDistance(p1, p2);
    if (format == Argb)
        return RefAlphaWeighted(RefTableDistance(p1, p2), p1, p2);
    // These are true differences, without the rounding to odd values, and the result is not
    // narrowed to float.
    auto diff = [&](int shift) {
        return static_cast<double>(static_cast<int>((p1 >> shift) & 0xFF) - static_cast<int>((p2 >> shift) & 0xFF));
    };
    const double r = diff(16), g = diff(8), b = diff(0);
    const double kb = 0.0593, kr = 0.2627, kg = 1 - kb - kr;
    const double y = g * kg + r * kr + b * kb;
    const double cb = (b - y) * (0.5 / (1 - kb)), cr = (r - y) * (0.5 / (1 - kr));
    return RefAlphaWeighted(std::sqrt((y * luma) * (y * luma) + cb * cb + cr * cr), p1, p2);
}

// Mixes the share m/n of px into the present cell value. m must not exceed n, since n - m is
// unsigned.
uint32_t RefMix(XbrzPixelFormat format, uint32_t cell, uint32_t px, uint32_t m, uint32_t n)
{
    auto ch = [](uint32_t p, int shift) { return (p >> shift) & 0xFF; };
    uint32_t out = 0;
    if (format == Rgb) {
        // Only the three colour bytes are built, so the top byte of a mixed Rgb cell is always 0,
        // whatever the inputs held there.
        for (int s = 0; s < 24; s += 8)
            out |= (ch(px, s) * m + ch(cell, s) * (n - m)) / n << s;
        return out;
    }
    // Alpha is part of the weight, so a nearly transparent pixel contributes little colour. With
    // m/n = 1/2, px alpha 128 and cell alpha 255 the weights are 128 and 255, and the resulting
    // alpha is 383 / 2 = 191. The largest sum, 255 * 100 * 255, fits easily in 32 bits.
    const uint32_t wf = (px >> 24) * m, wb = (cell >> 24) * (n - m), ws = wf + wb;
    // When neither side has any weight there is no colour to average, and the division below would
    // be by zero.
    if (ws == 0)
        return 0;
    for (int s = 0; s < 24; s += 8)
        out |= (ch(px, s) * wf + ch(cell, s) * wb) / ws << s;
    return out | (ws / n) << 24;
}

TEST(XbrzDistance, EveryFormatMatchesItsDefinitionOnRandomPairs)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // A near pair differs only in the low four bits of a byte, so small differences, where the
        // odd rounding matters most, are tested as well as large ones.
        const uint32_t p = rng(), q = i % 3 == 0 ? p ^ (rng() & 0x0F0F0F0F) : rng(); // near and far pairs
        // The doubles must match exactly, without a tolerance. Reordering the sums in the
        // reference functions can change the last bits and make this fail.
        ASSERT_EQ(XbrzDistRgb(p, q), RefTableDistance(p, q)) << std::hex << p << " " << q;
        ASSERT_EQ(XbrzDistArgb(p, q), RefDistance(Argb, p, q, 1.0)) << std::hex << p << " " << q;
        ASSERT_EQ(XbrzDistArgbDirect(p, q, 0.7), RefDistance(ArgbDirect, p, q, 0.7)) << std::hex << p << " " << q;
    }
}

// The scaler over the whole picture, in any format.
std::vector<uint32_t> ReferenceScale(int n, const std::vector<uint32_t> &src, int w, int h, XbrzPixelFormat format = Rgb,
                                     const XbrzConfig &cfg = XbrzConfig{})
{
    // The tables are built on the first call and shared by later ones; nothing modifies them.
    static const auto routines = MakeRoutines();
    auto px = [&](int x, int y) {
        // Positions outside the picture repeat the nearest edge pixel, so the neighbourhood
        // lookups below need no bounds checks of their own.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return src[static_cast<size_t>(y) * w + x];
    };
    auto d = [&](uint32_t a, uint32_t b) { return RefDistance(format, a, b, cfg.LumaWeight); };
    // Corner types of the square with top-left (x, y): [0] br of (x,y), [1] bl of (x+1,y),
    // [2] tr of (x,y+1), [3] tl of (x+1,y+1).
    auto square = [&](int x, int y) {
        std::array<int, 4> r{};
        auto K = [&](int dx, int dy) { return px(x + dx, y + dy); };
        // Two equal rows or two equal columns mean a straight edge or a flat area, so no corner is
        // blended. Because px repeats edge pixels, this also ends squares that hang over the right
        // or bottom border.
        if ((K(0, 0) == K(1, 0) && K(0, 1) == K(1, 1)) || (K(0, 0) == K(0, 1) && K(1, 0) == K(1, 1)))
            return r;
        // w1 adds up differences along the rising diagonals and w2 along the falling ones, with
        // the centre pair counting four times. The smaller sum gives the direction in which an
        // edge runs. The argument order matters for the table distance, and eight equal pairs
        // there sum to 8, not 0.
        const double w1 = d(K(-1, 1), K(0, 0)) + d(K(0, 0), K(1, -1)) + d(K(0, 2), K(1, 1)) + d(K(1, 1), K(2, 0)) + 4 * d(K(0, 1), K(1, 0));
        const double w2 = d(K(-1, 0), K(0, 1)) + d(K(0, 1), K(1, 2)) + d(K(0, -1), K(1, 0)) + d(K(1, 0), K(2, 1)) + 4 * d(K(0, 0), K(1, 1));
        if (w1 < w2) {
            // Type 2 marks a dominant edge, whose direction wins by more than the configured
            // ratio, and type 1 an ordinary one. Equal sums leave all four corners at 0.
            const int t = w2 > w1 * cfg.DominantRatio ? 2 : 1;
            // An edge along the rising diagonal cuts off the corners at (0,0) and (1,1). A corner
            // is blended only when its pixel differs from both of its direct neighbours in the
            // square.
            if (K(0, 0) != K(1, 0) && K(0, 0) != K(0, 1)) r[0] = t;
            if (K(1, 1) != K(0, 1) && K(1, 1) != K(1, 0)) r[3] = t;
        } else if (w2 < w1) {
            const int t = w1 > w2 * cfg.DominantRatio ? 2 : 1;
            if (K(0, 1) != K(0, 0) && K(0, 1) != K(1, 1)) r[2] = t;
            if (K(1, 0) != K(0, 0) && K(1, 0) != K(1, 1)) r[1] = t;
        }
        return r;
    };
    // The test is strict, and in Rgb even identical pixels are at distance 1, so the tolerance
    // must be above 1 for them to count as the same.
    auto same = [&](uint32_t a, uint32_t b) { return d(a, b) < cfg.SameColourTolerance; };
    std::vector<uint32_t> out(static_cast<size_t>(w) * n * h * n);
    const int tw = w * n;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Corner types: [0] top-left, [1] top-right, [2] bottom-right, [3] bottom-left. Squares
            // above the first row or left of the first column are never evaluated.
            int type[4] = {0, 0, 0, 0};
            // The pixel takes each corner type from the square in which it sits on the opposite
            // side; here it is the bottom-right pixel. Skipping the squares at -1 loses nothing,
            // as edge repetition would give them two equal rows or columns and so type 0.
            if (x > 0 && y > 0) type[0] = square(x - 1, y - 1)[3];
            if (y > 0) type[1] = square(x, y - 1)[2];
            type[2] = square(x, y)[0];
            if (x > 0) type[3] = square(x - 1, y)[1];
            // The block starts as plain copies of the source pixel, because the blends below mix
            // into whatever the cell holds. Cells that no blend reaches keep all four source
            // bytes.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    out[static_cast<size_t>(y * n + i) * tw + x * n + j] = px(x, y);
            // Rotation r handles corner: 0 bottom-right, 1 top-right, 2 top-left, 3 bottom-left.
            const int cornerOf[4] = {2, 1, 0, 3};
            // The order of rotations is part of the result, since a later corner mixes over cells
            // an earlier one changed. At factor 2 a shallow line in rotation 0 writes (1, 0) and
            // (1, 1), and one in rotation 1 writes (1, 1) again.
            for (int r = 0; r < 4; ++r) {
                // Neighbour at frame offset (fx, fy) for rotation r: rotate the offset r quarter
                // turns (frame E is the former N, so a turn maps (fx, fy) to (fy, -fx)).
                auto nb = [&](int fx, int fy) {
                    // For r = 1 the frame's E at (1, 0) becomes (0, -1), the pixel above in the
                    // picture, and SE becomes the one at the top right.
                    for (int t = 0; t < r; ++t) {
                        const int nx = fy, ny = -fx;
                        fx = nx;
                        fy = ny;
                    }
                    return px(x + fx, y + fy);
                };
                const int own = type[cornerOf[r]];
                if (own == 0)
                    continue;
                // These are the two corners next to the one being blended: for rotation 0,
                // top-right and bottom-left.
                const int before = type[cornerOf[(r + 1) % 4]]; // bits 2-3 after rotation
                const int after = type[cornerOf[(r + 3) % 4]];  // bits 6-7 after rotation
                const uint32_t N = nb(0, -1), NE = nb(1, -1), W = nb(-1, 0), C = nb(0, 0), E = nb(1, 0),
                               SW = nb(-1, 1), S = nb(0, 1), SE = nb(1, 1);
                bool line = true;
                // A dominant corner always gets a line. An ordinary one is only rounded when an
                // adjacent corner blends too and the pixel does not continue diagonally past it,
                // or when the five pixels from SW round to NE look alike but the centre differs
                // from SE.
                if (own == 2) line = true;
                else if (before != 0 && !same(C, SW)) line = false;
                else if (after != 0 && !same(C, NE)) line = false;
                else if (!same(C, SE) && same(SW, S) && same(S, SE) && same(SE, E) && same(E, NE)) line = false;
                // The blend colour is the side neighbour closer to the centre pixel, and a tie
                // goes to E.
                const uint32_t colour = d(C, E) <= d(C, S) ? E : S;
                const FactorRoutines &fr = routines[static_cast<size_t>(n)];
                const Routine *routine = &fr.corner;
                if (line) {
                    // A small distance between E and SW suggests a shallow line through them, and
                    // one between S and NE a steep line. With a SteepRatio above 1 both can hold
                    // only if both distances are 0. The table distance never reaches 0, so this
                    // needs an alpha format, for example with transparent pixels.
                    const double fg = d(E, SW), hc = d(S, NE);
                    const bool shallow = hc >= fg * cfg.SteepRatio && C != SW && W != SW;
                    const bool steep = fg >= hc * cfg.SteepRatio && C != NE && N != NE;
                    routine = shallow && steep ? &fr.steepShallow : shallow ? &fr.shallow : steep ? &fr.steep : &fr.diagonal;
                }
                for (const Cell &c : *routine) {
                    int bi, bj; // frame cell to block cell
                    switch (r) {
                    // This must be the same turn that nb applies to the neighbours. At factor 3,
                    // cell (2, 2) lands on (0, 2), (0, 0) and (2, 0) for rotations 1, 2 and 3, and
                    // so in the corner being handled.
                    case 0: bi = c.i; bj = c.j; break;
                    case 1: bi = n - 1 - c.j; bj = c.i; break;
                    case 2: bi = n - 1 - c.i; bj = n - 1 - c.j; break;
                    default: bi = c.j; bj = n - 1 - c.i; break;
                    }
                    uint32_t &cell = out[static_cast<size_t>(y * n + bi) * tw + x * n + bj];
                    // A full replacement keeps the top byte of the blend colour. Sending it
                    // through RefMix would clear that byte in Rgb.
                    cell = c.m == c.n ? colour
                                      : RefMix(format, cell, colour, static_cast<uint32_t>(c.m), static_cast<uint32_t>(c.n));
                }
            }
        }
    }
    return out;
}

std::vector<uint32_t> Scale(int n, const std::vector<uint32_t> &src, int w, int h)
{
    // The vector is filled with a marker value, so cells the scaler leaves unwritten differ from
    // the reference.
    std::vector<uint32_t> out(static_cast<size_t>(w) * n * h * n, 0xDEADBEEF);
    XbrzScale(static_cast<uint64_t>(n), src.data(), out.data(), w, h, Rgb, XbrzConfig{}, 0, h);
    return out;
}

TEST(XbrzScaler, MatchesReferenceOnPixelArtForEveryFactor)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        const int w = 23, h = 19;
        const auto src = kzvfilters::PixelArt(w, h, seed);
        for (int n = 2; n <= 6; ++n) {
            const auto got = Scale(n, src, w, h);
            const auto want = ReferenceScale(n, src, w, h);
            // Differences are counted instead of comparing the vectors directly, so a failure
            // prints one number rather than two pictures.
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); ++i)
                differing += got[i] != want[i];
            EXPECT_EQ(differing, 0u) << "factor " << n << " seed " << seed;
        }
    }
}

TEST(XbrzScaler, AlphaFormatsMatchTheReference)
{
    const int w = 23, h = 19;
    XbrzConfig luma;
    luma.LumaWeight = 0.4; // read by ArgbDirect only
    for (uint32_t seed : {5u, 6u}) {
        auto src = kzvfilters::PixelArtWithAlpha(w, h, seed);
        // The step of 7 does not divide the width of 23, so the transparent pixels shift from row
        // to row instead of forming columns.
        for (size_t i = 0; i < src.size(); i += 7)
            src[i] &= 0x00FFFFFF; // fully transparent pixels, where steep-and-shallow blends occur
        for (XbrzPixelFormat format : {Argb, ArgbDirect}) {
            for (const XbrzConfig &cfg : {XbrzConfig{}, luma}) {
                for (int n = 2; n <= 6; ++n) {
                    std::vector<uint32_t> got(static_cast<size_t>(w) * n * h * n, 0xDEADBEEF);
                    XbrzScale(static_cast<uint64_t>(n), src.data(), got.data(), w, h, format, cfg, 0, h);
                    const auto want = ReferenceScale(n, src, w, h, format, cfg);
                    size_t differing = 0;
                    for (size_t i = 0; i < got.size(); ++i)
                        differing += got[i] != want[i];
                    EXPECT_EQ(differing, 0u) << "format " << format << " factor " << n << " seed " << seed
                                             << " luma " << cfg.LumaWeight;
                }
            }
        }
    }
}

TEST(XbrzScaler, PicturesWiderThanTheKeptRowsMatchTheReference)
{
    // The reference keeps no state between pixels, so its result does not depend on how wide the
    // picture is.
    const int w = 1030, h = 6;
    for (XbrzPixelFormat format : {Rgb, Argb}) {
        const auto src = format == Rgb ? kzvfilters::PixelArt(w, h, 8) : kzvfilters::PixelArtWithAlpha(w, h, 8);
        for (int n : {2, 5}) {
            std::vector<uint32_t> got(static_cast<size_t>(w) * n * h * n, 0xDEADBEEF);
            XbrzScale(static_cast<uint64_t>(n), src.data(), got.data(), w, h, format, XbrzConfig{}, 0, h);
            EXPECT_EQ(got, ReferenceScale(n, src, w, h, format)) << "format " << format << " factor " << n;
        }
    }
}

TEST(XbrzScaler, BlendsAStaircaseEdge)
{
    // A white diagonal staircase on black: the scaler must change some block cells away from
    // their source colour, and the reference agrees on which.
    const int w = 8, h = 8;
    std::vector<uint32_t> src(static_cast<size_t>(w) * h, kBlack);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= y; ++x)
            src[static_cast<size_t>(y) * w + x] = kWhite;
    const auto got = Scale(3, src, w, h);
    int mixed = 0;
    for (uint32_t p : got)
        mixed += p != kBlack && p != kWhite;
    // Without this check the comparison below would also pass if the scaler and the reference both
    // merely copied the picture.
    EXPECT_GT(mixed, 0);
    EXPECT_EQ(got, ReferenceScale(3, src, w, h));
}

TEST(XbrzScaler, UniformPictureIsCopiedExactly)
{
    for (int n = 2; n <= 6; ++n) {
        // The non-zero top byte is the point: a blended Rgb cell would come out with 0 there, even
        // though its colour would be right.
        const std::vector<uint32_t> src(17 * 9, 0xAB123456);
        const auto out = Scale(n, src, 17, 9);
        for (uint32_t p : out)
            ASSERT_EQ(p, 0xAB123456u) << "factor " << n;
    }
}

TEST(XbrzScaler, RefusedArgumentsLeaveTheTargetUntouched)
{
    const int w = 8, h = 8;
    const auto src = kzvfilters::PixelArt(w, h, 9);
    // The target has room for factor 7, so if that call did write, it would stay inside the vector
    // and be seen by the comparison.
    std::vector<uint32_t> out(static_cast<size_t>(w) * 7 * h * 7, 0x5A5A5A5A);
    const auto before = out;
    const XbrzConfig cfg;
    XbrzScale(1, src.data(), out.data(), w, h, Rgb, cfg, 0, h);
    XbrzScale(7, src.data(), out.data(), w, h, Rgb, cfg, 0, h);
    XbrzScale(2, src.data(), out.data(), w, h, static_cast<XbrzPixelFormat>(3), cfg, 0, h);
    XbrzScale(2, src.data(), out.data(), w, h, Rgb, cfg, 5, 5);  // empty band: not even the scratch
    XbrzScale(2, src.data(), out.data(), w, h, Rgb, cfg, 9, 12); // clamped to nothing
    XbrzScale(2, src.data(), out.data(), 0, h, Rgb, cfg, 0, h);
    EXPECT_EQ(out, before);
}

TEST(XbrzScaler, AnyBandSplitInAnyOrderGivesOneCallsPicture)
{
    const int w = 31, h = 29;
    const XbrzConfig cfg;
    for (XbrzPixelFormat format : {Rgb, Argb, ArgbDirect}) {
        const auto src = format == Rgb ? kzvfilters::PixelArt(w, h, 4) : kzvfilters::PixelArtWithAlpha(w, h, 4);
        for (int n = 2; n <= 6; ++n) {
            std::vector<uint32_t> whole(static_cast<size_t>(w) * n * h * n);
            // The band reaches past both ends of the picture and must be clamped to rows 0 to h.
            XbrzScale(static_cast<uint64_t>(n), src.data(), whole.data(), w, h, format, cfg, -3, h + 5);
            // The cuts include bands of a single row, at the top edge and in the middle, where a
            // band has to obtain all corner types from its neighbouring rows by itself.
            for (const auto &cuts : std::vector<std::vector<int>>{{0, 1, h}, {0, 13, 14, h}, {0, 7, 8, 20, h}}) {
                std::vector<uint32_t> banded(whole.size(), 0x11111111);
                // Working upwards means no band can rely on results left by the one above it. A
                // band that wrote below its own end would also damage finished rows and fail the
                // comparison.
                for (size_t b = cuts.size() - 1; b-- > 0;) // bottom band first
                    XbrzScale(static_cast<uint64_t>(n), src.data(), banded.data(), w, h, format, cfg, cuts[b], cuts[b + 1]);
                EXPECT_EQ(banded, whole) << "factor " << n << " format " << format;
            }
        }
    }
}

TEST(XbrzScaler, RomFramesAreBandInvariant)
{
    const auto frames = kzvfilters::ReferenceFrames(3);
    // The frames come from a folder that may be absent, and then the test is reported as skipped,
    // not passed.
    if (frames.empty())
        GTEST_SKIP() << "test ROM folder missing";
    const XbrzConfig cfg;
    for (const auto &f : frames) {
        for (int n : {2, 3, 6}) {
            std::vector<uint32_t> whole(static_cast<size_t>(f.width) * n * f.height * n);
            XbrzScale(static_cast<uint64_t>(n), f.pixels.data(), whole.data(), f.width, f.height, Rgb, cfg, 0, f.height);
            std::vector<uint32_t> banded(whole.size());
            // The three bands are 112 to the frame's end, 57 to 112 and 0 to 57, again from the
            // bottom up. Together they cover each row once, provided the frame is taller than 112
            // rows.
            for (int first : {112, 57, 0}) {
                const int end = first == 112 ? f.height : (first == 57 ? 112 : 57);
                XbrzScale(static_cast<uint64_t>(n), f.pixels.data(), banded.data(), f.width, f.height, Rgb, cfg, first, end);
            }
            EXPECT_EQ(banded, whole) << f.name << " factor " << n;
        }
    }
}

} // namespace
