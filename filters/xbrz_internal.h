// Internals of the xBRZ scaler shared by its distance and scaler files. The distances are inline:
// the scaler evaluates several per pixel.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

// The distance table, built on first use; null when it could not be allocated.
const float *XbrzDistanceTable();

namespace xbrz_detail {

// ITU-R BT.2020 luma coefficients.
constexpr double kB = 0.0593;
constexpr double kR = 0.2627;
constexpr double kG = 1 - kB - kR;
constexpr double kScaleB = 0.5 / (1 - kB);
constexpr double kScaleR = 0.5 / (1 - kR);

[[gnu::always_inline]] inline int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// Three halved channel differences: each index byte is (c1 - c2 + 255) / 2, the floor of the
// average of c1 and 255 - c2, taken for all bytes at once without carries between them. So a
// difference d is looked up as d when odd, as d - 1 when even.
[[gnu::always_inline]] inline size_t TableIndex(uint32_t p1, uint32_t p2)
{
    const uint32_t q2 = ~p2;
    return ((p1 & q2) + (((p1 ^ q2) >> 1) & 0x7F7F7F)) & 0xFFFFFF;
}

[[gnu::always_inline]] inline double AlphaWeighted(double d, uint32_t p1, uint32_t p2)
{
    const double a1 = (p1 >> 24) / 255.0;
    const double a2 = (p2 >> 24) / 255.0;
    return a1 < a2 ? d * a1 + (a2 - a1) * 255 : d * a2 + (a1 - a2) * 255;
}

inline double DirectDistance(uint32_t p1, uint32_t p2, double lumaWeight)
{
    const double dr = Channel(p1, 16) - Channel(p2, 16);
    const double dg = Channel(p1, 8) - Channel(p2, 8);
    const double db = Channel(p1, 0) - Channel(p2, 0);
    const double y = dg * kG + dr * kR + db * kB;
    const double cb = (db - y) * kScaleB;
    const double cr = (dr - y) * kScaleR;
    const double yw = y * lumaWeight;
    return AlphaWeighted(std::sqrt(yw * yw + cb * cb + cr * cr), p1, p2);
}

} // namespace xbrz_detail

[[gnu::always_inline]] inline float XbrzTableDistance(const float *table, uint32_t p1, uint32_t p2)
{
    return table[xbrz_detail::TableIndex(p1, p2)];
}
