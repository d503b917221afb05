// Cx4 commands: vectors and projection, trapezoid edges, sprite tables, wireframes, bitmap scaling,
// disintegration and the bit-plane wave.
#include <cmath>
#include <cstring>

#include "core/chips/cx4.h"
#include "core/chips/cx4_internal.h"

namespace {

// Carries out the chip's geometry and drawing commands on vertices, tables and bitmaps in its RAM,
// with shapes and sprite lists read from ROM. The vector commands share Rotate and its two
// projections, and both line commands take their increments from Cx4LineStep. The bitmap commands
// write tiles whose plane pairs lie 16 bytes apart, while the wireframe bitmap has a single pair.
// Positions advance in fixed point: 12 fraction bits in Cx4ScaleRotate, 8 in lines and
// Cx4Disintegrate. Nothing but RAM carries over from one command to the next.
constexpr double kPi = 3.14159265;

// Longest lists the work areas hold.
constexpr uint32_t kMaxVertices = kCx4RamSize / 16;
// Line records take 8 bytes from 0x0600 to the end of RAM, which allows 832; vertices take 16
// bytes from offset 0, which allows 512.
constexpr uint32_t kMaxLines = (kCx4RamSize - 0x0600) / 8;

struct Rotated {
    double x, y, z;
};

// Turns about x, then y, then z, each step using the previous one's output, so the order affects
// the result. A full turn is 128 steps in the negative sense: r.z = 32 takes (1, 0) to (0, -1).
Rotated Rotate(const Cx4Rotation &r, double x, double y, double z)
{
    auto theta = [](uint8_t v) { return -static_cast<double>(v) * kPi * 2 / 128; };
    const double ax = theta(r.x), ay = theta(r.y), az = theta(r.z);
    const double y1 = y * std::cos(ax) - z * std::sin(ax);
    const double z1 = y * std::sin(ax) + z * std::cos(ax);
    const double x1 = x * std::cos(ay) + z1 * std::sin(ay);
    const double z2 = z1 * std::cos(ay) - x * std::sin(ay);
    const double x2 = x1 * std::cos(az) - y1 * std::sin(az);
    const double y2 = x1 * std::sin(az) + y1 * std::cos(az);
    return {x2, y2, z2};
}

// Sets pixel (px, py) of the 96 x 96 two-plane line bitmap.
void SetLinePixel(int px, int py, uint8_t colour)
{
    const uint32_t b = 0x0300 + static_cast<uint32_t>(py / 8) * 192 + static_cast<uint32_t>(px / 8) * 16 +
                       static_cast<uint32_t>(py % 8) * 2;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (px % 8));
    // Both planes are cleared first, so a new line replaces the colour beneath it and colour 0
    // erases.
    Cx4Ram(b) &= static_cast<uint8_t>(~mask);
    Cx4Ram(b + 1) &= static_cast<uint8_t>(~mask);
    if (colour & 1)
        Cx4Ram(b) |= mask;
    if (colour & 2)
        Cx4Ram(b + 1) |= mask;
}

struct Point3 {
    int16_t x, y, z;
};

// Projects both ends with the rotation and the one-byte scale in RAM, then plots step by step,
// dropping single pixels outside the bitmap instead of clipping the line.
void DrawLine(const Point3 &p1, const Point3 &p2, uint8_t colour)
{
    const Cx4Rotation rot{Cx4Ram(0x1F86), Cx4Ram(0x1F87), Cx4Ram(0x1F88), Cx4Ram(0x1F90)};
    const Cx4Point a = Cx4TransformFlat(rot, p1.x, p1.y, p1.z);
    const Cx4Point b = Cx4TransformFlat(rot, p2.x, p2.y, p2.z);
    // Adding 48 puts the shape's origin at the middle of the 96-pixel bitmap.
    const int16_t x1 = static_cast<int16_t>(a.x + 48), y1 = static_cast<int16_t>(a.y + 48);
    const int16_t x2 = static_cast<int16_t>(b.x + 48), y2 = static_cast<int16_t>(b.y + 48);
    const Cx4LineStepResult step = Cx4LineStep(x1, y1, x2, y2);
    // Coinciding ends report length 0 but still draw one dot.
    int32_t n = step.length == 0 ? 1 : step.length;
    int32_t x = x1 * 256, y = y1 * 256;
    for (; n > 0; --n) {
        // In 8-bit fixed point this admits pixels 1 to 95, so row 0 and column 0 are not drawn. It
        // also keeps negative positions out of SetLinePixel.
        if (x >= 256 && x < 0x6000 && y >= 256 && y < 0x6000)
            SetLinePixel(x >> 8, y >> 8, colour);
        x += step.stepX;
        y += step.stepY;
    }
}

// Points in ROM are three signed words with the high byte first, the reverse of the order Cx4Word
// uses in RAM.
Point3 RomPoint(uint8_t bank, uint16_t address)
{
    const uint32_t o = Cx4RomOffset(static_cast<uint32_t>(bank) << 16 | address);
    auto word = [o](uint32_t i) {
        return static_cast<int16_t>(Cx4RomByte(o + i) << 8 | Cx4RomByte(o + i + 1));
    };
    return {word(0), word(2), word(4)};
}

} // namespace

// The longer axis moves one pixel (256) per step and the other a fraction of that; the length
// counts both end points. From (0, 0) to (4, 2) gives length 5 and steps 256 and 128.
Cx4LineStepResult Cx4LineStep(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    const int16_t dx = static_cast<int16_t>(x2 - x1), dy = static_cast<int16_t>(y2 - y1);
    const int32_t adx = std::abs(static_cast<int32_t>(dx)), ady = std::abs(static_cast<int32_t>(dy));
    if (adx > ady)
        return {adx + 1, dx < 0 ? -256 : 256, Cx4Trunc(dy * 256.0 / adx)};
    // Here ady is at least adx, so a zero dy means the points coincide. Returning now avoids
    // dividing by zero; both callers turn the length 0 into 1.
    if (dy == 0)
        return {0, 0, 0};
    return {ady + 1, Cx4Trunc(dx * 256.0 / ady), dy < 0 ? -256 : 256};
}

// Projects by dropping z. A scale of 256 keeps the size, and fractions are cut towards zero.
Cx4Point Cx4TransformFlat(const Cx4Rotation &r, double x, double y, double z)
{
    const Rotated p = Rotate(r, x, y, z);
    return {Cx4Trunc(p.x * r.scale / 256), Cx4Trunc(p.y * r.scale / 256)};
}

// Rotates about the point z = 149, then divides by depth. A point at that centre depth with no
// rotation comes out as x * scale / 144. Zero depth gives an infinite or undefined quotient, which
// Cx4Trunc turns into 0.
Cx4Point Cx4TransformPerspective(const Cx4Rotation &r, double x, double y, double z)
{
    const Rotated p = Rotate(r, x, y, z - 149);
    const double d = (p.z + 149) * 144;
    return {Cx4Trunc(p.x * r.scale / d * 149), Cx4Trunc(p.y * r.scale / d * 149)};
}

// Rescales the vector at 0x1F80 and 0x1F83 to the length at 0x1F86, slightly shortened on each
// axis. For (3, 4) and length 10, t is 2 and the results are 5.88 and 7.92, stored as 5 and 7.
void Cx4ScaleVector()
{
    const double x = Cx4SWord(0x1F80), y = Cx4SWord(0x1F83), d = Cx4SWord(0x1F86);
    const double t = d / std::sqrt(x * x + y * y); // 0 / 0 and d / 0 give 0 through Cx4Trunc
    Cx4SetWord(0x1F89, static_cast<uint32_t>(Cx4Trunc(t * x * 0.98)));
    Cx4SetWord(0x1F8C, static_cast<uint32_t>(Cx4Trunc(t * y * 0.99)));
}

// Fills two lists of 225 bytes, the left edge of each row at 0x0800 and the right edge at 0x0900.
// A row with nothing to show gets a left edge beyond its right one.
void Cx4Trapezoid()
{
    auto slope = [](int a) -> int32_t {
        const int32_t c = Cx4Cosine(a);
        // The tangent has no value at a quarter turn, so the lowest 32-bit number stands in and
        // the division is avoided.
        if (c == 0)
            return static_cast<int32_t>(0x80000000u);
        // The slope has 16 fraction bits: at angle 64 sine and cosine are both 23170, giving
        // 65536, one pixel per row.
        return Cx4Mul(Cx4Sine(a), 65536) / c;
    };
    const int32_t s1 = slope(static_cast<int>(Cx4Word(0x1F8C) & 0x1FF));
    const int32_t s2 = slope(static_cast<int>(Cx4Word(0x1F8F) & 0x1FF));
    int16_t y = static_cast<int16_t>(Cx4Word(0x1F83) - Cx4Word(0x1F89));
    const int16_t x0 = Cx4SWord(0x1F80), x1 = Cx4SWord(0x1F86), w = Cx4SWord(0x1F93);
    for (uint32_t j = 0; j < 225; ++j, y = static_cast<int16_t>(y + 1)) {
        // Rows above the start of the shape, where y is negative, keep this empty pair.
        int16_t left = 1, right = 0;
        if (y >= 0) {
            left = static_cast<int16_t>((Cx4Mul(s1, y) >> 16) - x0 + x1);
            right = static_cast<int16_t>((Cx4Mul(s2, y) >> 16) + w - x0 + x1);
            if (left < 0 && right < 0) {
                left = 1;
                right = 0;
            } else if (left < 0) {
                left = 0;
                if (right > 255)
                    right = 255;
            } else {
                if (right < 0)
                    right = 0;
                if (left > 255) {
                    // An edge pair wholly beyond the right side becomes 255 and 254, which is
                    // again empty.
                    left = 255;
                    if (right > 255)
                        right = 254;
                } else if (right > 255) {
                    right = 255;
                }
            }
        }
        Cx4Ram(0x0800 + j) = static_cast<uint8_t>(left);
        Cx4Ram(0x0900 + j) = static_cast<uint8_t>(right);
    }
}

// Turns object records at 0x0220 into a sprite table at offset 0 with 4 bytes per sprite, plus 2
// extra bits each from 0x0200. Entries below the index at 0x0626 are left alone.
void Cx4BuildOam()
{
    const uint32_t first = Cx4Ram(0x0626);
    for (int i = 127; i >= static_cast<int>(first); --i)
        Cx4Ram(4u * static_cast<uint32_t>(i) + 1) = 0xE0;
    const uint32_t records = Cx4Ram(0x0620);
    if (records == 0)
        return;
    uint8_t capacity = static_cast<uint8_t>(128 - first);
    // Four sprites share a byte of extra bits: starting at entry 5 means byte 0x0201 and shift 2.
    uint32_t entry = first, highByte = 0x0200 + first / 4, shift = (first % 4) * 2;
    const uint16_t gx = static_cast<uint16_t>(Cx4Word(0x0621)), gy = static_cast<uint16_t>(Cx4Word(0x0623));

    auto emit = [&](int32_t x, int32_t y, uint8_t name, uint8_t attr, uint8_t high) {
        const uint32_t o = 4 * entry;
        Cx4Ram(o) = static_cast<uint8_t>(x);
        Cx4Ram(o + 1) = static_cast<uint8_t>(y);
        Cx4Ram(o + 2) = name;
        Cx4Ram(o + 3) = attr;
        uint8_t &hb = Cx4Ram(highByte);
        // Replaces only this sprite's two bits; its neighbours in the same byte keep theirs.
        hb = static_cast<uint8_t>((hb & ~(3u << shift)) | (high & 3u) << shift);
        ++entry;
        --capacity;
        shift = (shift + 2) % 8;
        if (shift == 0)
            ++highByte;
    };

    for (uint32_t r = 0; r < records && capacity > 0; ++r) {
        const uint32_t rec = 0x0220 + 16 * r;
        const int16_t sx = static_cast<int16_t>(Cx4Word(rec) - gx);
        const int16_t sy = static_cast<int16_t>(Cx4Word(rec + 2) - gy);
        const uint8_t name = Cx4Ram(rec + 5);
        const uint8_t attr = static_cast<uint8_t>(Cx4Ram(rec + 4) | Cx4Ram(rec + 6));
        const uint32_t list = Cx4RomOffset(Cx4Get24(rec + 7));
        const uint32_t pieces = Cx4RomByte(list);
        // An empty piece list stands for one sprite at the object's own position, with the size
        // bit set. It skips the range checks made for pieces.
        if (pieces == 0) {
            emit(sx, sy, name, attr, (sx & 0x100) ? 3 : 2);
            continue;
        }
        for (uint32_t p = 0; p < pieces && capacity > 0; ++p) {
            const uint32_t o = list + 1 + 4 * p;
            const uint8_t flags = Cx4RomByte(o), tile = Cx4RomByte(o + 3);
            int32_t x = static_cast<int8_t>(Cx4RomByte(o + 1));
            int32_t y = static_cast<int8_t>(Cx4RomByte(o + 2));
            // Flipping moves the piece's far edge to the near side, so its width must come off
            // too: an 8-pixel piece at 4 covers 4 to 11 and moves to -12.
            if (attr & 0x40)
                x = -x - ((flags & 0x20) ? 16 : 8);
            x += sx;
            if (x < -16 || x > 272)
                continue;
            if (attr & 0x80)
                y = -y - ((flags & 0x20) ? 16 : 8);
            y += sy;
            if (y < -16 || y > 224)
                continue;
            // Bit 0 is the ninth bit of x: -5 is stored as low byte 251 with this bit set. Bit 1
            // marks a 16-pixel piece.
            const uint8_t high = static_cast<uint8_t>(((x >> 8) & 1) | ((flags & 0x20) ? 2 : 0));
            // The exclusive or lets a flipped piece inside a flipped object come out unflipped.
            emit(x, y, static_cast<uint8_t>(name + tile), static_cast<uint8_t>(attr ^ (flags & 0xC0)), high);
        }
    }
}

// Walks the target pixels and looks up the source pixel for each, so enlarging leaves no holes.
// rowGap is the number of bytes skipped after each row of tiles.
void Cx4ScaleRotate(int rowGap)
{
    int32_t xs = static_cast<int32_t>(Cx4Word(0x1F8F)), ys = static_cast<int32_t>(Cx4Word(0x1F92));
    // Scales with bit 15 set are capped, since the matrix entries must fit in int16_t.
    if (xs & 0x8000)
        xs = 0x7FFF;
    if (ys & 0x8000)
        ys = 0x7FFF;
    const uint32_t angle = Cx4Word(0x1F80);
    int16_t a, b, c, d;
    // Quarter turns bypass the sine table, whose peak of 32767 would lose a step: a scale of 4096
    // would become 4095 and no longer copy pixels one to one.
    switch (angle) {
    case 0: a = static_cast<int16_t>(xs), b = 0, c = 0, d = static_cast<int16_t>(ys); break;
    case 128: a = 0, b = static_cast<int16_t>(-ys), c = static_cast<int16_t>(xs), d = 0; break;
    case 256: a = static_cast<int16_t>(-xs), b = 0, c = 0, d = static_cast<int16_t>(-ys); break;
    case 384: a = 0, b = static_cast<int16_t>(ys), c = static_cast<int16_t>(-xs), d = 0; break;
    default: {
        const int s = Cx4Sine(static_cast<int>(angle & 0x1FF)), co = Cx4Cosine(static_cast<int>(angle & 0x1FF));
        a = static_cast<int16_t>(Cx4Mul(co, xs) >> 15);
        b = static_cast<int16_t>(-(Cx4Mul(s, ys) >> 15));
        c = static_cast<int16_t>(Cx4Mul(s, xs) >> 15);
        d = static_cast<int16_t>(Cx4Mul(co, ys) >> 15);
        break;
    }
    }
    // Sizes round down to whole tiles, which also brings mask back to 0x80 at the end of each row.
    const uint32_t w = Cx4Ram(0x1F89) & 0xF8, h = Cx4Ram(0x1F8C) & 0xF8;
    // Half a byte per pixel plus the gaps: 32 x 32 with a gap of 64 needs (32 + 16) * 32 / 2 = 768
    // bytes.
    const uint32_t clear = (w + static_cast<uint32_t>(rowGap) / 4) * h / 2;
    std::memset(&Cx4Ram(0), 0, clear < kCx4RamSize ? clear : kCx4RamSize);

    const int32_t cx = Cx4SWord(0x1F83), cy = Cx4SWord(0x1F86);
    int32_t lineX = Cx4Mul(cx, 4096) - Cx4Mul(cx, a) - Cx4Mul(cx, b);
    int32_t lineY = Cx4Mul(cy, 4096) - Cx4Mul(cy, c) - Cx4Mul(cy, d);
    uint32_t o = 0;
    uint8_t mask = 0x80;
    for (uint32_t row = 0; row < h; ++row) {
        int32_t x = lineX, y = lineY;
        for (uint32_t col = 0; col < w; ++col) {
            // A negative position becomes a huge unsigned number, so one comparison rejects both
            // sides. Target pixels without a source stay 0.
            const uint32_t px = static_cast<uint32_t>(x >> 12), py = static_cast<uint32_t>(y >> 12);
            if (px < w && py < h) {
                const uint32_t q = py * w + px;
                const uint8_t byte = Cx4Ram(0x0600 + q / 2);
                const uint8_t v = (q & 1) ? byte >> 4 : byte & 0x0F;
                if (v & 1) Cx4Ram(o) |= mask;
                if (v & 2) Cx4Ram(o + 1) |= mask;
                if (v & 4) Cx4Ram(o + 16) |= mask;
                if (v & 8) Cx4Ram(o + 17) |= mask;
            }
            mask = static_cast<uint8_t>(mask >> 1);
            if (mask == 0) {
                mask = 0x80;
                o += 32;
            }
            x += a;
            y += c;
        }
        o += 2 + static_cast<uint32_t>(rowGap);
        if (o & 0x10)
            o &= ~0x10u;
        else
            o -= w * 4 + static_cast<uint32_t>(rowGap);
        lineX += b;
        lineY += d;
    }
}

// Projects the vertices in place, then computes a step record for each pair of vertex numbers at
// 0x0B02. The projected x and y overwrite the originals, so fresh vertices are needed before
// another run.
void Cx4TransformLines()
{
    const Cx4Rotation rot{Cx4Ram(0x1F83), Cx4Ram(0x1F86), Cx4Ram(0x1F89), Cx4Ram(0x1F8C)};
    uint32_t vertices = Cx4Word(0x1F80);
    if (vertices > kMaxVertices)
        vertices = kMaxVertices;
    for (uint32_t k = 0; k < vertices; ++k) {
        const uint32_t v = 16 * k;
        const Cx4Point p = Cx4TransformPerspective(rot, Cx4SWord(v + 1), Cx4SWord(v + 5), Cx4SWord(v + 9));
        Cx4SetWord(v + 1, static_cast<uint32_t>(p.x + 0x80));
        Cx4SetWord(v + 5, static_cast<uint32_t>(p.y + 0x50));
    }
    // Presets the first two records; the loop below replaces them when there are that many lines.
    Cx4SetWord(0x0600, 23);
    Cx4SetWord(0x0602, 0x60);
    Cx4SetWord(0x0605, 0x40);
    Cx4SetWord(0x0608, 23);
    Cx4SetWord(0x060A, 0x60);
    Cx4SetWord(0x060D, 0x40);
    uint32_t lines = Cx4Word(0x0B00);
    if (lines > kMaxLines)
        lines = kMaxLines;
    for (uint32_t i = 0; i < lines; ++i) {
        // A vertex number becomes a byte offset: vertex 3 starts at 48.
        const uint32_t a = 16u * Cx4Ram(0x0B02 + 2 * i), b = 16u * Cx4Ram(0x0B03 + 2 * i);
        const Cx4LineStepResult s =
            Cx4LineStep(Cx4SWord(a + 1), Cx4SWord(a + 5), Cx4SWord(b + 1), Cx4SWord(b + 5));
        Cx4SetWord(0x0600 + 8 * i, static_cast<uint32_t>(s.length == 0 ? 1 : s.length));
        Cx4SetWord(0x0602 + 8 * i, static_cast<uint32_t>(s.stepX));
        Cx4SetWord(0x0605 + 8 * i, static_cast<uint32_t>(s.stepY));
    }
}

// Draws from 5-byte ROM records: start address, end address, colour. A start of 0xFFFF continues
// from the last remembered end, so A-B, FFFF-C, FFFF-D draws A-B, B-C and C-D.
void Cx4DrawWireframe()
{
    const uint32_t list = Cx4RomOffset(Cx4Get24(0x1F80));
    const uint32_t lines = Cx4Ram(0x0295);
    // The top byte of the list's address also serves as the bank of the points.
    const uint8_t bank = Cx4Ram(0x1F82);
    bool havePrevious = false;
    uint16_t previousEnd = 0;
    for (uint32_t i = 0; i < lines; ++i) {
        const uint32_t r = list + 5 * i;
        const uint8_t b0 = Cx4RomByte(r), b1 = Cx4RomByte(r + 1), b2 = Cx4RomByte(r + 2), b3 = Cx4RomByte(r + 3);
        const uint8_t colour = Cx4RomByte(r + 4);
        const uint16_t end = static_cast<uint16_t>(b2 << 8 | b3);
        uint16_t start = static_cast<uint16_t>(b0 << 8 | b1);
        bool drawable = true;
        if (b0 == 0xFF && b1 == 0xFF) {
            drawable = havePrevious; // no earlier end point to continue from: nothing to draw
            start = previousEnd;
        }
        if (drawable)
            DrawLine(RomPoint(bank, start), RomPoint(bank, end), colour);
        // An end of 0xFFFF is not remembered, so a later continuation uses the end before it.
        if (!(b2 == 0xFF && b3 == 0xFF)) {
            havePrevious = true;
            previousEnd = end;
        }
    }
}

// Works the opposite way to Cx4ScaleRotate: each source pixel is sent to a scaled position, so
// scales above 256 leave gaps and smaller ones merge pixels by OR.
void Cx4Disintegrate()
{
    const uint32_t w = Cx4Ram(0x1F89), h = Cx4Ram(0x1F8C);
    const int32_t cx = Cx4SWord(0x1F80), cy = Cx4SWord(0x1F83);
    const int32_t scaleX = Cx4SWord(0x1F86), scaleY = Cx4SWord(0x1F8F);
    const uint32_t clear = w * h / 2;
    std::memset(&Cx4Ram(0), 0, clear < kCx4RamSize ? clear : kCx4RamSize);
    // A scale of 256 makes the start 0 and keeps every pixel in place. Negative starts wrap to
    // large unsigned values, which the range test below rejects.
    const uint32_t startX = static_cast<uint32_t>(Cx4Mul(cx, 256) - Cx4Mul(cx, scaleX));
    uint32_t y = static_cast<uint32_t>(Cx4Mul(cy, 256) - Cx4Mul(cy, scaleY));
    uint32_t source = 0x0600;
    for (uint32_t row = 0; row < h; ++row, y += static_cast<uint32_t>(scaleY)) {
        uint32_t x = startX;
        for (uint32_t col = 0; col < w; ++col, x += static_cast<uint32_t>(scaleX)) {
            const uint8_t byte = Cx4Ram(source);
            const uint8_t nibble = (col & 1) ? byte >> 4 : byte & 0x0F;
            // A source byte holds two pixels, low half first, so the source advances after odd
            // columns.
            if (col & 1)
                ++source;
            const uint32_t px = x >> 8, py = y >> 8;
            if (px < w && py < h && py * w + px < kCx4RamSize) {
                // Shifting by 11 removes the 8 fraction bits and divides by 8 for the tile: with w
                // = 32, pixel (10, 9) lands at 128 + 32 + 2 = 162.
                const uint32_t o = (y >> 11) * w * 4 + (x >> 11) * 32 + (py % 8) * 2;
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (px % 8));
                if (nibble & 1) Cx4Ram(o) |= mask;
                if (nibble & 2) Cx4Ram(o + 1) |= mask;
                if (nibble & 4) Cx4Ram(o + 16) |= mask;
                if (nibble & 8) Cx4Ram(o + 17) |= mask;
            }
        }
    }
}

// Redraws 16 tile columns of 40 rows, two pixel columns at a time, to the heights in the table at
// 0x0B00. mask1 selects the columns being drawn and mask2 the ones to keep; both rotate together
// and must stay complementary.
void Cx4BitplaneWave()
{
    uint32_t w = Cx4Ram(0x1F83);
    uint16_t mask1 = 0xC0C0, mask2 = 0x3F3F;
    uint32_t d = 0;
    auto rotr2 = [](uint16_t m) { return static_cast<uint16_t>(m >> 2 | m << 14); };
    auto pass = [&](uint32_t base) {
        do {
            // The first step reads the index as the game wrote it ($0B00-$0BFF); later ones wrap
            // within the 128-entry table.
            int32_t height = -static_cast<int8_t>(Cx4Ram(0x0B00 + w)) - 16;
            for (uint32_t i = 0; i < 40; ++i, ++height) {
                const uint32_t at = base + (i / 8) * 0x200 + (i % 8) * 2;
                uint32_t word = Cx4Word(at) & mask2;
                // Past the pattern's eight rows, 0xFF00 fills the second plane of the pair and
                // leaves the first empty.
                if (height >= 0)
                    word |= mask1 & (height < 8 ? Cx4Word(0x0A00 + static_cast<uint32_t>(height) * 2) : 0xFF00u);
                Cx4SetWord(at, word);
            }
            w = (w + 1) & 0x7F;
            mask1 = rotr2(mask1);
            // Four rotations by 2 bring 0xC0C0 back and end the pass. Thirty-two passes of four
            // steps go through 128 table entries, and w carries on from one pass to the next.
            mask2 = rotr2(mask2);
        } while (mask1 != 0xC0C0);
    };
    for (int n = 0; n < 16; ++n) {
        // The first pass draws a tile's lower plane pair and the second the upper pair, 16 bytes
        // further on.
        pass(d);
        pass(d + 16);
        d += 32;
    }
}
