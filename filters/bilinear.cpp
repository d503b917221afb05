#include "filters/bilinear.h"

#include <cstring>
#include <vector>

namespace {

struct Column {
    int x0, x1;
    double fx;
};

inline uint32_t Lerp4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, double wa, double wb,
                      double wc, double wd)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v = ((a >> shift) & 0xFF) * wa + ((b >> shift) & 0xFF) * wb +
                         ((c >> shift) & 0xFF) * wc + ((d >> shift) & 0xFF) * wd + 0.5;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

} // namespace

void ResampleBilinearRows(const uint32_t *src, int sw, int sh, int spitch, uint32_t *dst, int tw,
                          int th, int dpitch, int first, int end)
{
    if (spitch < sw * 4 || dpitch < tw * 4)
        return;
    first = first < 0 ? 0 : first;
    end = end > th ? th : end;
    if (first >= end || sh <= 0 || sw <= 0)
        return;
    const auto *src_bytes = reinterpret_cast<const unsigned char *>(src);
    auto *dst_bytes = reinterpret_cast<unsigned char *>(dst);

    if (sw == tw && sh == th) { // every weight but the first is 0: an exact copy
        for (int i = first; i < end; ++i)
            std::memcpy(dst_bytes + static_cast<size_t>(i) * dpitch,
                        src_bytes + static_cast<size_t>(i) * spitch, static_cast<size_t>(tw) * 4);
        return;
    }

    std::vector<Column> columns(static_cast<size_t>(tw));
    const double x_step = static_cast<double>(tw) / sw;
    for (int j = 0; j < tw; ++j) {
        Column &c = columns[static_cast<size_t>(j)];
        c.x0 = static_cast<int>(static_cast<int64_t>(j) * sw / tw);
        c.x1 = c.x0 + 1 == sw ? c.x0 : c.x0 + 1;
        c.fx = j / x_step - c.x0;
    }
    const double y_step = static_cast<double>(th) / sh;
    for (int i = first; i < end; ++i) {
        const int y0 = static_cast<int>(static_cast<int64_t>(i) * sh / th);
        const int y1 = y0 + 1 == sh ? y0 : y0 + 1;
        const double fy = i / y_step - y0;
        const auto *row0 = reinterpret_cast<const uint32_t *>(src_bytes + static_cast<size_t>(y0) * spitch);
        const auto *row1 = reinterpret_cast<const uint32_t *>(src_bytes + static_cast<size_t>(y1) * spitch);
        auto *out = reinterpret_cast<uint32_t *>(dst_bytes + static_cast<size_t>(i) * dpitch);
        for (int j = 0; j < tw; ++j) {
            const Column &c = columns[static_cast<size_t>(j)];
            const double wa = (1 - c.fx) * (1 - fy), wb = c.fx * (1 - fy);
            const double wc = (1 - c.fx) * fy, wd = c.fx * fy;
            out[j] = Lerp4(row0[c.x0], row0[c.x1], row1[c.x0], row1[c.x1], wa, wb, wc, wd);
        }
    }
}
