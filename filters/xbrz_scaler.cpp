// xBRZ scaler: every source pixel becomes an N x N block filled with its colour; where an edge
// passes one of its corners, one of five blend routines mixes a neighbour's colour into the
// corner's cells. Corner types are decided once per 2 x 2 square and passed on through a
// one-row scratch kept in the band's own last target row, so the scaler allocates nothing.
#include <cstddef>
#include <cstring>

#include "filters/xbrz.h"
#include "filters/xbrz_internal.h"

namespace {

enum BlendType : uint8_t { BlendNone = 0, BlendNormal = 1, BlendDominant = 2 };

// Colour formats: the distance and the mixing of a class.
struct MixRgb {
    static uint32_t Mix(uint32_t cell, uint32_t px, uint32_t m, uint32_t n) { return XbrzMixRgb(cell, px, m, n); }
};
struct MixArgb {
    static uint32_t Mix(uint32_t cell, uint32_t px, uint32_t m, uint32_t n) { return XbrzMixArgb(cell, px, m, n); }
};

struct FormatRgb {
    using Mixer = MixRgb;
    const float *table;
    double Dist(uint32_t a, uint32_t b) const { return XbrzTableDistance(table, a, b); }
};

struct FormatArgb {
    using Mixer = MixArgb;
    const float *table;
    double Dist(uint32_t a, uint32_t b) const
    {
        const double d = XbrzTableDistance(table, a, b);
        const double a1 = (a >> 24) / 255.0;
        const double a2 = (b >> 24) / 255.0;
        return a1 < a2 ? d * a1 + (a2 - a1) * 255 : d * a2 + (a1 - a2) * 255;
    }
};

struct FormatArgbDirect {
    using Mixer = MixArgb;
    double lumaWeight;
    double Dist(uint32_t a, uint32_t b) const { return XbrzDistArgbDirect(a, b, lumaWeight); }
};

// Cell (i, j) of the frame of rotation R inside an N x N block.
template <int N, int R>
struct RotatedBlock {
    uint32_t *block;
    ptrdiff_t stride;
    uint32_t &At(int i, int j) const
    {
        if constexpr (R == 0)
            return block[i * stride + j];
        else if constexpr (R == 1)
            return block[(N - 1 - j) * stride + i];
        else if constexpr (R == 2)
            return block[(N - 1 - i) * stride + (N - 1 - j)];
        else
            return block[j * stride + (N - 1 - i)];
    }
};

// Blend routines of one factor, written for the bottom-right corner.
template <int N, class Mixer>
struct Blends;

template <class B>
struct Cells {
    const B &b;
    uint32_t px;
    void Mix(int i, int j, uint32_t m, uint32_t n) const
    {
        uint32_t &cell = b.At(i, j);
        cell = B::Mixer::Mix(cell, px, m, n);
    }
    void Set(int i, int j) const { b.At(i, j) = px; }
};

template <int N, int R, class M>
struct Block : RotatedBlock<N, R> {
    using Mixer = M;
};

template <class M>
struct Blends<2, M> {
    template <class C> static void Shallow(const C &c) { c.Mix(1, 0, 1, 4); c.Mix(1, 1, 3, 4); }
    template <class C> static void Steep(const C &c) { c.Mix(0, 1, 1, 4); c.Mix(1, 1, 3, 4); }
    template <class C> static void SteepShallow(const C &c)
    {
        c.Mix(1, 0, 1, 4);
        c.Mix(0, 1, 1, 4);
        c.Mix(1, 1, 5, 6);
    }
    template <class C> static void Diagonal(const C &c) { c.Mix(1, 1, 1, 2); }
    template <class C> static void Corner(const C &c) { c.Mix(1, 1, 21, 100); }
};

template <class M>
struct Blends<3, M> {
    template <class C> static void Shallow(const C &c)
    {
        c.Mix(2, 0, 1, 4);
        c.Mix(1, 2, 1, 4);
        c.Mix(2, 1, 3, 4);
        c.Set(2, 2);
    }
    template <class C> static void Steep(const C &c)
    {
        c.Mix(0, 2, 1, 4);
        c.Mix(2, 1, 1, 4);
        c.Mix(1, 2, 3, 4);
        c.Set(2, 2);
    }
    template <class C> static void SteepShallow(const C &c)
    {
        c.Mix(2, 0, 1, 4);
        c.Mix(0, 2, 1, 4);
        c.Mix(2, 1, 3, 4);
        c.Mix(1, 2, 3, 4);
        c.Set(2, 2);
    }
    template <class C> static void Diagonal(const C &c)
    {
        c.Mix(1, 2, 1, 8);
        c.Mix(2, 1, 1, 8);
        c.Mix(2, 2, 7, 8);
    }
    template <class C> static void Corner(const C &c) { c.Mix(2, 2, 45, 100); }
};

template <class M>
struct Blends<4, M> {
    template <class C> static void Shallow(const C &c)
    {
        c.Mix(3, 0, 1, 4);
        c.Mix(2, 2, 1, 4);
        c.Mix(3, 1, 3, 4);
        c.Mix(2, 3, 3, 4);
        c.Set(3, 2);
        c.Set(3, 3);
    }
    template <class C> static void Steep(const C &c)
    {
        c.Mix(0, 3, 1, 4);
        c.Mix(2, 2, 1, 4);
        c.Mix(1, 3, 3, 4);
        c.Mix(3, 2, 3, 4);
        c.Set(2, 3);
        c.Set(3, 3);
    }
    template <class C> static void SteepShallow(const C &c)
    {
        c.Mix(3, 0, 1, 4);
        c.Mix(0, 3, 1, 4);
        c.Mix(3, 1, 3, 4);
        c.Mix(1, 3, 3, 4);
        c.Mix(2, 2, 1, 3);
        c.Set(3, 2);
        c.Set(2, 3);
        c.Set(3, 3);
    }
    template <class C> static void Diagonal(const C &c)
    {
        c.Mix(3, 2, 1, 2);
        c.Mix(2, 3, 1, 2);
        c.Set(3, 3);
    }
    template <class C> static void Corner(const C &c)
    {
        c.Mix(3, 3, 68, 100);
        c.Mix(3, 2, 9, 100);
        c.Mix(2, 3, 9, 100);
    }
};

template <class M>
struct Blends<5, M> {
    template <class C> static void Shallow(const C &c)
    {
        c.Mix(4, 0, 1, 4);
        c.Mix(3, 2, 1, 4);
        c.Mix(2, 4, 1, 4);
        c.Mix(4, 1, 3, 4);
        c.Mix(3, 3, 3, 4);
        c.Set(4, 2);
        c.Set(4, 3);
        c.Set(4, 4);
        c.Set(3, 4);
    }
    template <class C> static void Steep(const C &c)
    {
        c.Mix(0, 4, 1, 4);
        c.Mix(2, 3, 1, 4);
        c.Mix(4, 2, 1, 4);
        c.Mix(1, 4, 3, 4);
        c.Mix(3, 3, 3, 4);
        c.Set(2, 4);
        c.Set(3, 4);
        c.Set(4, 4);
        c.Set(4, 3);
    }
    template <class C> static void SteepShallow(const C &c)
    {
        c.Mix(4, 0, 1, 4);
        c.Mix(3, 2, 1, 4);
        c.Mix(0, 4, 1, 4);
        c.Mix(2, 3, 1, 4);
        c.Mix(4, 1, 3, 4);
        c.Mix(1, 4, 3, 4);
        c.Mix(3, 3, 2, 3);
        c.Set(4, 2);
        c.Set(4, 3);
        c.Set(2, 4);
        c.Set(3, 4);
        c.Set(4, 4);
    }
    template <class C> static void Diagonal(const C &c)
    {
        c.Mix(4, 2, 1, 8);
        c.Mix(3, 3, 1, 8);
        c.Mix(2, 4, 1, 8);
        c.Mix(4, 3, 7, 8);
        c.Mix(3, 4, 7, 8);
        c.Set(4, 4);
    }
    template <class C> static void Corner(const C &c)
    {
        c.Mix(4, 4, 86, 100);
        c.Mix(4, 3, 23, 100);
        c.Mix(3, 4, 23, 100);
    }
};

template <class M>
struct Blends<6, M> {
    template <class C> static void Shallow(const C &c)
    {
        c.Mix(5, 0, 1, 4);
        c.Mix(4, 2, 1, 4);
        c.Mix(3, 4, 1, 4);
        c.Mix(5, 1, 3, 4);
        c.Mix(4, 3, 3, 4);
        c.Mix(3, 5, 3, 4);
        c.Set(5, 2);
        c.Set(5, 3);
        c.Set(5, 4);
        c.Set(5, 5);
        c.Set(4, 4);
        c.Set(4, 5);
    }
    template <class C> static void Steep(const C &c)
    {
        c.Mix(0, 5, 1, 4);
        c.Mix(2, 4, 1, 4);
        c.Mix(4, 3, 1, 4);
        c.Mix(1, 5, 3, 4);
        c.Mix(3, 4, 3, 4);
        c.Mix(5, 3, 3, 4);
        c.Set(2, 5);
        c.Set(3, 5);
        c.Set(4, 5);
        c.Set(5, 5);
        c.Set(4, 4);
        c.Set(5, 4);
    }
    template <class C> static void SteepShallow(const C &c)
    {
        c.Mix(5, 0, 1, 4);
        c.Mix(4, 2, 1, 4);
        c.Mix(0, 5, 1, 4);
        c.Mix(2, 4, 1, 4);
        c.Mix(5, 1, 3, 4);
        c.Mix(4, 3, 3, 4);
        c.Mix(1, 5, 3, 4);
        c.Mix(3, 4, 3, 4);
        c.Set(5, 2);
        c.Set(5, 3);
        c.Set(2, 5);
        c.Set(3, 5);
        c.Set(4, 5);
        c.Set(5, 5);
        c.Set(4, 4);
        c.Set(5, 4);
    }
    template <class C> static void Diagonal(const C &c)
    {
        c.Mix(5, 3, 1, 2);
        c.Mix(4, 4, 1, 2);
        c.Mix(3, 5, 1, 2);
        c.Set(4, 5);
        c.Set(5, 5);
        c.Set(5, 4);
    }
    template <class C> static void Corner(const C &c)
    {
        c.Mix(5, 5, 97, 100);
        c.Mix(4, 5, 42, 100);
        c.Mix(5, 4, 42, 100);
        c.Mix(5, 3, 6, 100);
        c.Mix(3, 5, 6, 100);
    }
};

// The 3 x 3 neighbourhood of a pixel: NW N NE / W C E / SW S SE.
enum Neighbour { NW, Nn, NE, Ww, Cc, Ee, SW, Ss, SE };

// One quarter turn: the new pixel at each position is the old one named here.
constexpr int kQuarterTurn[9] = {SW, Ww, NW, Ss, Cc, Nn, SE, Ee, NE};

struct Frame {
    uint32_t p[9];
    Frame Turned() const
    {
        Frame f;
        for (int i = 0; i < 9; ++i)
            f.p[i] = p[kQuarterTurn[i]];
        return f;
    }
};

struct SquareResult {
    uint8_t br; // bottom-right corner of (x, y)
    uint8_t bl; // bottom-left corner of (x + 1, y)
    uint8_t tr; // top-right corner of (x, y + 1)
    uint8_t tl; // top-left corner of (x + 1, y + 1)
};

template <class Format>
class Scaler {
public:
    Scaler(const Format &format, const XbrzConfig &cfg) : fmt_(format), cfg_(cfg) {}

    bool Same(uint32_t a, uint32_t b) const { return fmt_.Dist(a, b) < cfg_.SameColourTolerance; }

    // k(dx, dy) for dx, dy in -1..2 is k[(dy + 1) * 4 + dx + 1].
    SquareResult EvaluateSquare(const uint32_t *k) const
    {
        auto K = [k](int dx, int dy) { return k[(dy + 1) * 4 + dx + 1]; };
        SquareResult r{};
        if ((K(0, 0) == K(1, 0) && K(0, 1) == K(1, 1)) || (K(0, 0) == K(0, 1) && K(1, 0) == K(1, 1)))
            return r;
        auto d = [this](uint32_t a, uint32_t b) { return fmt_.Dist(a, b); };
        const double w1 = d(K(-1, 1), K(0, 0)) + d(K(0, 0), K(1, -1)) + d(K(0, 2), K(1, 1)) +
                          d(K(1, 1), K(2, 0)) + 4 * d(K(0, 1), K(1, 0));
        const double w2 = d(K(-1, 0), K(0, 1)) + d(K(0, 1), K(1, 2)) + d(K(0, -1), K(1, 0)) +
                          d(K(1, 0), K(2, 1)) + 4 * d(K(0, 0), K(1, 1));
        if (w1 < w2) {
            const uint8_t type = w2 > w1 * cfg_.DominantRatio ? BlendDominant : BlendNormal;
            if (K(0, 0) != K(1, 0) && K(0, 0) != K(0, 1))
                r.br = type;
            if (K(1, 1) != K(0, 1) && K(1, 1) != K(1, 0))
                r.tl = type;
        } else if (w2 < w1) {
            const uint8_t type = w1 > w2 * cfg_.DominantRatio ? BlendDominant : BlendNormal;
            if (K(0, 1) != K(0, 0) && K(0, 1) != K(1, 1))
                r.tr = type;
            if (K(1, 0) != K(0, 0) && K(1, 0) != K(1, 1))
                r.bl = type;
        }
        return r;
    }

    template <int N, int R>
    void BlendRotation(const Frame &f, uint8_t info, uint32_t *block, ptrdiff_t stride) const
    {
        // Rotated left by 2R bits: bits 4-5 now hold this rotation's corner.
        uint8_t b_rot = info;
        if constexpr (R != 0)
            b_rot = static_cast<uint8_t>(info << (2 * R) | info >> (8 - 2 * R));
        const int corner = (b_rot >> 4) & 3;
        if (corner == BlendNone)
            return;
        const uint32_t nw = f.p[NW], n = f.p[Nn], ne = f.p[NE], w = f.p[Ww], c = f.p[Cc],
                       e = f.p[Ee], sw = f.p[SW], s = f.p[Ss], se = f.p[SE];
        (void)nw;
        bool line;
        if (corner == BlendDominant)
            line = true;
        else if (((b_rot >> 2) & 3) != BlendNone && !Same(c, sw))
            line = false;
        else if ((b_rot >> 6) != BlendNone && !Same(c, ne))
            line = false;
        else if (!Same(c, se) && Same(sw, s) && Same(s, se) && Same(se, e) && Same(e, ne))
            line = false;
        else
            line = true;

        const uint32_t px = fmt_.Dist(c, e) <= fmt_.Dist(c, s) ? e : s;
        using B = Block<N, R, typename Format::Mixer>;
        const B blk{{block, stride}};
        const Cells<B> cells{blk, px};
        using Routines = Blends<N, typename Format::Mixer>;
        if (!line) {
            Routines::Corner(cells);
            return;
        }
        const double fg = fmt_.Dist(e, sw);
        const double hc = fmt_.Dist(s, ne);
        const bool shallow = hc >= fg * cfg_.SteepRatio && c != sw && w != sw;
        const bool steep = fg >= hc * cfg_.SteepRatio && c != ne && n != ne;
        if (shallow && steep)
            Routines::SteepShallow(cells);
        else if (shallow)
            Routines::Shallow(cells);
        else if (steep)
            Routines::Steep(cells);
        else
            Routines::Diagonal(cells);
    }

    template <int N>
    void ScaleRows(const uint32_t *src, uint32_t *trg, int width, int height, int yFirst, int yLast) const
    {
        const ptrdiff_t trgWidth = static_cast<ptrdiff_t>(width) * N;
        // Scratch: the last `width` bytes of the band's last target row.
        unsigned char *const info_row = reinterpret_cast<unsigned char *>(trg) +
                                        static_cast<ptrdiff_t>(N) * yLast * trgWidth * 4 - width;
        std::memset(info_row, 0, static_cast<size_t>(width));

        auto row = [&](int y) { return src + static_cast<ptrdiff_t>(y < 0 ? 0 : (y >= height ? height - 1 : y)) * width; };
        auto col = [&](int x) { return x < 0 ? 0 : (x >= width ? width - 1 : x); };
        auto kernel = [&](int x, int y, uint32_t *k) {
            const uint32_t *rows[4] = {row(y - 1), row(y), row(y + 1), row(y + 2)};
            const int cols[4] = {col(x - 1), col(x), col(x + 1), col(x + 2)};
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    k[dy * 4 + dx] = rows[dy][cols[dx]];
        };

        uint32_t k[16];
        if (yFirst > 0) {
            const int y = yFirst - 1;
            for (int x = 0; x < width; ++x) {
                kernel(x, y, k);
                const SquareResult sq = EvaluateSquare(k);
                info_row[x] |= static_cast<unsigned char>(sq.tr << 2);
                if (x + 1 < width)
                    info_row[x + 1] |= sq.tl;
            }
        }

        for (int y = yFirst; y < yLast; ++y) {
            uint32_t *out_row = trg + static_cast<ptrdiff_t>(y) * N * trgWidth;
            unsigned char carry = 0;
            for (int x = 0; x < width; ++x) {
                kernel(x, y, k);
                const SquareResult sq = EvaluateSquare(k);
                const unsigned char info = static_cast<unsigned char>(info_row[x] | sq.br << 4);
                carry = static_cast<unsigned char>(carry | sq.tr << 2);
                info_row[x] = carry;
                carry = sq.tl;
                if (x + 1 < width)
                    info_row[x + 1] |= static_cast<unsigned char>(sq.bl << 6);

                const uint32_t c = k[5];
                uint32_t *block = out_row + static_cast<ptrdiff_t>(x) * N;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j)
                        block[i * trgWidth + j] = c;
                if (info == 0)
                    continue;
                Frame f{{k[0], k[1], k[2], k[4], k[5], k[6], k[8], k[9], k[10]}};
                BlendRotation<N, 0>(f, info, block, trgWidth);
                f = f.Turned();
                BlendRotation<N, 1>(f, info, block, trgWidth);
                f = f.Turned();
                BlendRotation<N, 2>(f, info, block, trgWidth);
                f = f.Turned();
                BlendRotation<N, 3>(f, info, block, trgWidth);
            }
        }
    }

private:
    Format fmt_;
    const XbrzConfig &cfg_;
};

template <class Format>
void ScaleFormat(uint64_t factor, const Format &fmt, const XbrzConfig &cfg, const uint32_t *src,
                 uint32_t *trg, int width, int height, int yFirst, int yLast)
{
    const Scaler<Format> scaler(fmt, cfg);
    switch (factor) {
    case 2: scaler.template ScaleRows<2>(src, trg, width, height, yFirst, yLast); break;
    case 3: scaler.template ScaleRows<3>(src, trg, width, height, yFirst, yLast); break;
    case 4: scaler.template ScaleRows<4>(src, trg, width, height, yFirst, yLast); break;
    case 5: scaler.template ScaleRows<5>(src, trg, width, height, yFirst, yLast); break;
    case 6: scaler.template ScaleRows<6>(src, trg, width, height, yFirst, yLast); break;
    default: break;
    }
}

} // namespace

void XbrzScale(uint64_t factor, const uint32_t *src, uint32_t *trg, int32_t srcWidth,
               int32_t srcHeight, XbrzPixelFormat format, const XbrzConfig &cfg, int32_t yFirst,
               int32_t yLast)
{
    if (factor < 2 || factor > 6 || format < Rgb || format > ArgbDirect)
        return;
    yFirst = yFirst < 0 ? 0 : yFirst;
    yLast = yLast > srcHeight ? srcHeight : yLast;
    if (yFirst >= yLast || srcWidth <= 0)
        return;
    if (format == ArgbDirect) {
        ScaleFormat(factor, FormatArgbDirect{cfg.LumaWeight}, cfg, src, trg, srcWidth, srcHeight, yFirst, yLast);
        return;
    }
    const float *table = XbrzDistanceTable();
    if (!table)
        return;
    if (format == Rgb)
        ScaleFormat(factor, FormatRgb{table}, cfg, src, trg, srcWidth, srcHeight, yFirst, yLast);
    else
        ScaleFormat(factor, FormatArgb{table}, cfg, src, trg, srcWidth, srcHeight, yFirst, yLast);
}
