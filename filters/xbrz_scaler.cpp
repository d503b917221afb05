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
    // m and n are constants of the blend routines (n at most 100). The weighted sums of red and
    // blue are formed together, each below 2^16 and so within its own 16 bits; for n a power of two
    // the divisions are one shift.
    [[gnu::always_inline]] static uint32_t Mix(uint32_t cell, uint32_t px, uint32_t m, uint32_t n)
    {
        const uint32_t rb = (px & 0xFF00FF) * m + (cell & 0xFF00FF) * (n - m);
        const uint32_t g = (px & 0xFF00) * m + (cell & 0xFF00) * (n - m);
        if ((n & (n - 1)) == 0) {
            const int k = __builtin_ctz(n);
            return (rb >> k & 0xFF00FF) | (g >> k & 0xFF00);
        }
        return ((rb >> 16) / n) << 16 | ((g >> 8) / n) << 8 | (rb & 0xFFFF) / n;
    }
};
struct MixArgb {
    [[gnu::always_inline]] static uint32_t Mix(uint32_t cell, uint32_t px, uint32_t m, uint32_t n) { return XbrzMixArgb(cell, px, m, n); }
};

// Dist gives the format's distance.
struct FormatRgb {
    using Mixer = MixRgb;
    const float *table;
    [[gnu::always_inline]] float Dist(uint32_t a, uint32_t b) const { return XbrzTableDistance(table, a, b); }
};

struct FormatArgb {
    using Mixer = MixArgb;
    const float *table;
    [[gnu::always_inline]] double Dist(uint32_t a, uint32_t b) const
    {
        return xbrz_detail::AlphaWeighted(XbrzTableDistance(table, a, b), a, b);
    }
};

struct FormatArgbDirect {
    using Mixer = MixArgb;
    double lumaWeight;
    [[gnu::always_inline]] double Dist(uint32_t a, uint32_t b) const { return xbrz_detail::DirectDistance(a, b, lumaWeight); }
};

// Cell (i, j) of the frame of rotation R inside an N x N block.
template <int N, int R>
struct RotatedBlock {
    uint32_t *block;
    ptrdiff_t stride;
    [[gnu::always_inline]] uint32_t &At(int i, int j) const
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
    [[gnu::always_inline]] void Mix(int i, int j, uint32_t m, uint32_t n) const
    {
        uint32_t &cell = b.At(i, j);
        cell = B::Mixer::Mix(cell, px, m, n);
    }
    [[gnu::always_inline]] void Set(int i, int j) const { b.At(i, j) = px; }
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

// Position of the unrotated frame that position `pos` of the frame of rotation R names.
constexpr int Turned(int pos, int R) { return R == 0 ? pos : Turned(kQuarterTurn[pos], R - 1); }

struct Frame {
    uint32_t p[9];
    // Pixel `pos` of the frame of rotation R.
    template <int R> [[gnu::always_inline]] uint32_t At(int pos) const { return p[Turned(pos, R)]; }
};

struct SquareResult {
    uint8_t br; // bottom-right corner of (x, y)
    uint8_t bl; // bottom-left corner of (x + 1, y)
    uint8_t tr; // top-right corner of (x, y + 1)
    uint8_t tl; // top-left corner of (x + 1, y + 1)
};

// Widest source whose diagonal distances are kept in rows on the stack; wider ones gather every
// kernel anew.
constexpr int kMaxRowCachedWidth = 1024;

// Pixel (x, y) of the source with both coordinates clamped to the picture.
struct Picture {
    const uint32_t *pixels;
    int width, height;
    const uint32_t *Row(int y) const
    {
        return pixels + static_cast<ptrdiff_t>(y < 0 ? 0 : (y >= height ? height - 1 : y)) * width;
    }
    int Col(int x) const { return x < 0 ? 0 : (x >= width ? width - 1 : x); }
};

template <class Format>
class Scaler {
public:
    Scaler(const Format &format, const XbrzConfig &cfg) : fmt_(format), cfg_(cfg) {}

    [[gnu::always_inline]] bool Same(uint32_t a, uint32_t b) const { return fmt_.Dist(a, b) < cfg_.SameColourTolerance; }

    // The square with top-left pixel a = K(0,0), b = K(1,0), c = K(0,1), d = K(1,1). w1 and w2
    // are called only when a distance is needed: w1 weighs the diagonal c-b, w2 the diagonal a-d.
    template <class W1, class W2>
    [[gnu::always_inline]] SquareResult Decide(uint32_t a, uint32_t b, uint32_t c, uint32_t d, W1 w1f, W2 w2f) const
    {
        SquareResult r{};
        if ((a == b && c == d) || (a == c && b == d))
            return r;
        const double w1 = w1f(), w2 = w2f();
        if (w1 < w2) {
            const uint8_t type = w2 > w1 * cfg_.DominantRatio ? BlendDominant : BlendNormal;
            if (a != b && a != c)
                r.br = type;
            if (d != c && d != b)
                r.tl = type;
        } else if (w2 < w1) {
            const uint8_t type = w1 > w2 * cfg_.DominantRatio ? BlendDominant : BlendNormal;
            if (c != a && c != d)
                r.tr = type;
            if (b != a && b != d)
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
        const int corner = (b_rot >> 4) & 3; // not none: the caller tested it
        const uint32_t n = f.At<R>(Nn), ne = f.At<R>(NE), w = f.At<R>(Ww), c = f.At<R>(Cc), e = f.At<R>(Ee),
                       sw = f.At<R>(SW), s = f.At<R>(Ss), se = f.At<R>(SE);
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

    // The band loop over one of the neighbourhood sources below.
    template <int N, class Source>
    void ScaleRows(Source &source, uint32_t *trg, int width, int yFirst, int yLast) const
    {
        const ptrdiff_t trgWidth = static_cast<ptrdiff_t>(width) * N;
        // Scratch: the last `width` bytes of the band's last target row.
        unsigned char *const info_row = reinterpret_cast<unsigned char *>(trg) +
                                        static_cast<ptrdiff_t>(N) * yLast * trgWidth * 4 - width;
        std::memset(info_row, 0, static_cast<size_t>(width));

        if (yFirst > 0) {
            source.StartRow(yFirst - 1);
            for (int x = 0; x < width; ++x) {
                const SquareResult sq = source.Square(*this, x);
                info_row[x] |= static_cast<unsigned char>(sq.tr << 2);
                if (x + 1 < width)
                    info_row[x + 1] |= sq.tl;
            }
        }

        for (int y = yFirst; y < yLast; ++y) {
            source.StartRow(y);
            uint32_t *out_row = trg + static_cast<ptrdiff_t>(y) * N * trgWidth;
            unsigned char carry = 0;
            for (int x = 0; x < width; ++x) {
                const SquareResult sq = source.Square(*this, x);
                const unsigned char info = static_cast<unsigned char>(info_row[x] | sq.br << 4);
                carry = static_cast<unsigned char>(carry | sq.tr << 2);
                info_row[x] = carry;
                carry = sq.tl;
                if (x + 1 < width)
                    info_row[x + 1] |= static_cast<unsigned char>(sq.bl << 6);

                const uint32_t c = source.Centre(x);
                uint32_t *block = out_row + static_cast<ptrdiff_t>(x) * N;
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < N; ++j)
                        block[i * trgWidth + j] = c;
                if (info == 0)
                    continue;
                // Rotation r handles the corner in bits 4-5 of info rotated left by 2r bits.
                const Frame f = source.Neighbourhood(x);
                if (info & 0x30)
                    BlendRotation<N, 0>(f, info, block, trgWidth);
                if (info & 0x0C)
                    BlendRotation<N, 1>(f, info, block, trgWidth);
                if (info & 0x03)
                    BlendRotation<N, 2>(f, info, block, trgWidth);
                if (info & 0xC0)
                    BlendRotation<N, 3>(f, info, block, trgWidth);
            }
        }
    }

private:
    Format fmt_;
    const XbrzConfig &cfg_;
};

// Rows y - 1 .. y + 1 around the square row y, clamped at the picture's edges.
struct RowWindow {
    Picture pic;
    const uint32_t *above = nullptr, *row = nullptr, *below = nullptr;
    void Start(int y)
    {
        above = pic.Row(y - 1);
        row = pic.Row(y);
        below = pic.Row(y + 1);
    }
    uint32_t Centre(int x) const { return row[x]; }
    Frame Neighbourhood(int x) const
    {
        const int l = pic.Col(x - 1), r = pic.Col(x + 1);
        return Frame{{above[l], above[x], above[r], row[l], row[x], row[r], below[l], below[x], below[r]}};
    }
};

// The two diagonal distances of every square of the square rows y - 1, y and y + 1, each
// computed once and kept while the rows move down: for the square at (x, r), up = d(P(x, r+1),
// P(x+1, r)) (lower left to upper right) and down = d(P(x, r), P(x+1, r+1)). The weights of the
// square (x, y) are sums of these over the squares beside it, so a square costs two distances
// instead of ten.
template <class Format>
class DiagonalRows : public RowWindow {
public:
    DiagonalRows(const Picture &p, const Format &f) : RowWindow{p}, fmt_(f) {}

    void StartRow(int y)
    {
        if (y != next_) { // the band's first square row
            Fill(y - 1);
            Fill(y);
        }
        Fill(y + 1);
        next_ = y + 1;
        m_ = Slot(y - 1);
        z_ = Slot(y);
        p_ = Slot(y + 1);
        Start(y);
    }

    template <class S>
    [[gnu::always_inline]] SquareResult Square(const S &scaler, int x) const
    {
        const int x1 = x + 1 < pic.width ? x + 1 : x;
        // Entry i of a row belongs to square column i - 1; the sums run in the order of the
        // terms of the two weights.
        auto w1 = [&] {
            return z_->up[x] + m_->up[x + 1] + p_->up[x + 1] + z_->up[x + 2] + 4 * z_->up[x + 1];
        };
        auto w2 = [&] {
            return z_->down[x] + p_->down[x + 1] + m_->down[x + 1] + z_->down[x + 2] + 4 * z_->down[x + 1];
        };
        return scaler.Decide(row[x], row[x1], below[x], below[x1], w1, w2);
    }

private:
    struct Diagonals {
        double up[kMaxRowCachedWidth + 2];
        double down[kMaxRowCachedWidth + 2];
    };
    Diagonals *Slot(int r) { return &rows_[(r + 3) % 3]; }

    // Square row r, square columns -1 .. width.
    void Fill(int r)
    {
        Diagonals &d = *Slot(r);
        const uint32_t *top = pic.Row(r), *bottom = pic.Row(r + 1);
        const int w = pic.width;
        d.up[0] = fmt_.Dist(bottom[0], top[0]);
        d.down[0] = fmt_.Dist(top[0], bottom[0]);
        for (int x = 0; x + 1 < w; ++x) {
            d.up[x + 1] = fmt_.Dist(bottom[x], top[x + 1]);
            d.down[x + 1] = fmt_.Dist(top[x], bottom[x + 1]);
        }
        d.up[w] = d.up[w + 1] = fmt_.Dist(bottom[w - 1], top[w - 1]);
        d.down[w] = d.down[w + 1] = fmt_.Dist(top[w - 1], bottom[w - 1]);
    }

    const Format &fmt_;
    Diagonals rows_[3];
    const Diagonals *m_ = nullptr, *z_ = nullptr, *p_ = nullptr;
    int next_ = -2;
};

// Wider pictures: the 4 x 4 kernel of every square gathered and its ten distances evaluated.
template <class Format>
class KernelRows : public RowWindow {
public:
    KernelRows(const Picture &p, const Format &f) : RowWindow{p}, fmt_(f) {}

    void StartRow(int y)
    {
        Start(y);
        below2_ = pic.Row(y + 2);
    }

    template <class S>
    [[gnu::always_inline]] SquareResult Square(const S &scaler, int x) const
    {
        const int c0 = pic.Col(x - 1), c1 = x, c2 = pic.Col(x + 1), c3 = pic.Col(x + 2);
        auto d = [this](uint32_t a, uint32_t b) -> double { return fmt_.Dist(a, b); };
        auto w1 = [&] {
            return d(below[c0], row[c1]) + d(row[c1], above[c2]) + d(below2_[c1], below[c2]) + d(below[c2], row[c3]) +
                   4 * d(below[c1], row[c2]);
        };
        auto w2 = [&] {
            return d(row[c0], below[c1]) + d(below[c1], below2_[c2]) + d(above[c1], row[c2]) + d(row[c2], below[c3]) +
                   4 * d(row[c1], below[c2]);
        };
        return scaler.Decide(row[c1], row[c2], below[c1], below[c2], w1, w2);
    }

private:
    const Format &fmt_;
    const uint32_t *below2_ = nullptr;
};

template <int N, class Format>
void ScaleBand(const Format &fmt, const XbrzConfig &cfg, const uint32_t *src, uint32_t *trg, int width, int height,
               int yFirst, int yLast)
{
    const Scaler<Format> scaler(fmt, cfg);
    const Picture pic{src, width, height};
    if (width <= kMaxRowCachedWidth) {
        DiagonalRows<Format> rows(pic, fmt);
        scaler.template ScaleRows<N>(rows, trg, width, yFirst, yLast);
    } else {
        KernelRows<Format> rows(pic, fmt);
        scaler.template ScaleRows<N>(rows, trg, width, yFirst, yLast);
    }
}

template <class Format>
void ScaleFormat(uint64_t factor, const Format &fmt, const XbrzConfig &cfg, const uint32_t *src,
                 uint32_t *trg, int width, int height, int yFirst, int yLast)
{
    switch (factor) {
    case 2: ScaleBand<2>(fmt, cfg, src, trg, width, height, yFirst, yLast); break;
    case 3: ScaleBand<3>(fmt, cfg, src, trg, width, height, yFirst, yLast); break;
    case 4: ScaleBand<4>(fmt, cfg, src, trg, width, height, yFirst, yLast); break;
    case 5: ScaleBand<5>(fmt, cfg, src, trg, width, height, yFirst, yLast); break;
    case 6: ScaleBand<6>(fmt, cfg, src, trg, width, height, yFirst, yLast); break;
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
