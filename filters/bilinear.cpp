#include "filters/bilinear.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KZV_BILINEAR_AVX2 1
#endif

// Every byte is trunc(a wa + b wb + c wc + d wd + 0.5) with the four weights products of the
// column's and the row's 1 - f and f, all in double precision and added in that order; the vector
// code does the same operations per byte lane, so it gives the same bytes as the portable code.
// (This file is compiled without floating-point contraction for that reason.)

namespace {

std::atomic<bool> gVectorAllowed{true};

// Source pixel of each target index: i0 = j * s / t, i1 the next one (the last repeats);
// f = j / (t / s) - i0.
void Taps(std::vector<BilinearTap> &taps, int s, int t, bool column)
{
    taps.resize(static_cast<size_t>(t));
    const double step = static_cast<double>(t) / s;
    for (int j = 0; j < t; ++j) {
        BilinearTap &tap = taps[static_cast<size_t>(j)];
        tap.i0 = static_cast<int>(static_cast<int64_t>(j) * s / t);
        tap.i1 = tap.i0 + 1 == s ? tap.i0 : tap.i0 + 1;
        const double f = j / step - tap.i0;
        const double g = 1 - f;
        if (column) {
            tap.w[0] = g, tap.w[1] = f, tap.w[2] = g, tap.w[3] = f;
        } else {
            tap.w[0] = g, tap.w[1] = g, tap.w[2] = f, tap.w[3] = f;
        }
    }
}

inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const double *wx, const double *wy)
{
    const double wa = wx[0] * wy[0], wb = wx[1] * wy[1], wc = wx[2] * wy[2], wd = wx[3] * wy[3];
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v = ((a >> shift) & 0xFF) * wa + ((b >> shift) & 0xFF) * wb + ((c >> shift) & 0xFF) * wc +
                         ((d >> shift) & 0xFF) * wd + 0.5;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// Four equal pixels give that pixel exactly: the weights sum to 1 within a few units in the last
// place, so every byte v comes out as v + 0.5 give or take far less than 0.5.
inline bool Flat(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a == b && a == c && a == d; }

void RowsPortable(const BilinearPlan &plan, const unsigned char *src, int spitch, unsigned char *dst, int dpitch,
                  int first, int end)
{
    for (int i = first; i < end; ++i) {
        const BilinearTap &r = plan.rows[static_cast<size_t>(i)];
        const auto *row0 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i0) * spitch);
        const auto *row1 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i1) * spitch);
        auto *out = reinterpret_cast<uint32_t *>(dst + static_cast<size_t>(i) * dpitch);
        for (int j = 0; j < plan.tw; ++j) {
            const BilinearTap &c = plan.columns[static_cast<size_t>(j)];
            const uint32_t a = row0[c.i0], b = row0[c.i1], cc = row1[c.i0], d = row1[c.i1];
            out[j] = Flat(a, b, cc, d) ? a : Mix(a, b, cc, d, c.w, r.w);
        }
    }
}

#ifdef KZV_BILINEAR_AVX2
// The vector code first works every byte out in single precision and separably: each source row
// once per target column, h = (1 - fx) a + fx b, then (1 - fy) h0 + fy h1 + 0.5. Against the
// double sum of the rules that value is off by less than 2e-4 (a few single-precision roundings
// of values up to 256, and the weights rounded to single precision); so wherever its fraction lies
// at least 1/1024 from an integer, its integer part is the rules' byte. The few pixels that come
// closer (a sum close to a half, as when a weight is exactly 1/2) are worked out by the double
// formula itself.
constexpr float kScreenMargin = 1.0f / 1024;

// Columns per vector step of the separable code.
constexpr int kGroup = 4;

// Horizontal pass of one source row: four floats (the bytes of a pixel) per target column,
// columns in groups of four (the padded columns repeat the last one).
__attribute__((target("avx2"))) void HorizontalRow(const BilinearPlan &plan, const uint32_t *row, float *out)
{
    const int *i0 = plan.vec_i0.data(), *i1 = plan.vec_i1.data();
    const float *g0 = plan.vec_gx0.data(), *g1 = plan.vec_gx1.data();
    const int columns = static_cast<int>(plan.vec_i0.size());
    for (int j = 0; j < columns; j += 2) {
        const __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
            _mm_set_epi32(0, 0, static_cast<int>(row[i0[j + 1]]), static_cast<int>(row[i0[j]]))));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
            _mm_set_epi32(0, 0, static_cast<int>(row[i1[j + 1]]), static_cast<int>(row[i1[j]]))));
        const __m256 h = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(g0 + 4 * j), a),
                                       _mm256_mul_ps(_mm256_loadu_ps(g1 + 4 * j), b));
        _mm256_storeu_ps(out + 4 * j, h);
    }
}

// Eight bytes (two pixels) of the vertical pass, and a mask of the bytes that came too close to an
// integer to be trusted.
__attribute__((target("avx2"))) inline __m256 Vertical(const float *h0, const float *h1, __m256 gy0, __m256 gy1,
                                                        int &doubtful)
{
    const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(gy0, _mm256_loadu_ps(h0)),
                                                 _mm256_mul_ps(gy1, _mm256_loadu_ps(h1))),
                                   _mm256_set1_ps(0.5f));
    const __m256 frac = _mm256_sub_ps(v, _mm256_floor_ps(v));
    const __m256 near = _mm256_or_ps(_mm256_cmp_ps(frac, _mm256_set1_ps(kScreenMargin), _CMP_LT_OQ),
                                     _mm256_cmp_ps(frac, _mm256_set1_ps(1 - kScreenMargin), _CMP_GT_OQ));
    doubtful |= _mm256_movemask_ps(near);
    return v;
}

__attribute__((target("avx2"))) void RowsAvx2(const BilinearPlan &plan, const unsigned char *src, int spitch,
                                              unsigned char *dst, int dpitch, int first, int end)
{
    const int tw = plan.tw;
    const size_t stride = plan.vec_i0.size() * 4;
    thread_local std::vector<float> cache;
    if (cache.size() < 2 * stride)
        cache.resize(2 * stride);
    int held[2] = {-1, -1}; // source row in each half of the cache
    auto horizontal = [&](int r) {
        float *slot = cache.data() + static_cast<size_t>(r & 1) * stride;
        if (held[r & 1] != r) {
            HorizontalRow(plan, reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r) * spitch), slot);
            held[r & 1] = r;
        }
        return slot;
    };
    for (int i = first; i < end; ++i) {
        const BilinearTap &r = plan.rows[static_cast<size_t>(i)];
        const float *h0 = horizontal(r.i0);
        const float *h1 = horizontal(r.i1);
        const auto *row0 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i0) * spitch);
        const auto *row1 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i1) * spitch);
        auto *out = reinterpret_cast<uint32_t *>(dst + static_cast<size_t>(i) * dpitch);
        const __m256 gy0 = _mm256_set1_ps(static_cast<float>(r.w[0])), gy1 = _mm256_set1_ps(static_cast<float>(r.w[2]));
        auto exact = [&](int j) {
            const BilinearTap &c = plan.columns[static_cast<size_t>(j)];
            out[j] = Mix(row0[c.i0], row0[c.i1], row1[c.i0], row1[c.i1], c.w, r.w);
        };
        int j = 0;
        for (; j + kGroup <= tw; j += kGroup) {
            int doubtful = 0;
            const __m256 v01 = Vertical(h0 + 4 * j, h1 + 4 * j, gy0, gy1, doubtful);
            const __m256 v23 = Vertical(h0 + 4 * j + 8, h1 + 4 * j + 8, gy0, gy1, doubtful);
            if (doubtful) {
                for (int k = 0; k < kGroup; ++k)
                    exact(j + k);
                continue;
            }
            // The values are positive, so truncation is the integer part; bytes in pixel order.
            const __m256i q01 = _mm256_cvttps_epi32(v01), q23 = _mm256_cvttps_epi32(v23);
            const __m128i w01 = _mm_packus_epi32(_mm256_castsi256_si128(q01), _mm256_extracti128_si256(q01, 1));
            const __m128i w23 = _mm_packus_epi32(_mm256_castsi256_si128(q23), _mm256_extracti128_si256(q23, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm_packus_epi16(w01, w23));
        }
        for (; j < tw; ++j)
            exact(j);
    }
}

bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

bool BilinearPlan::Prepare(int sw_, int sh_, int tw_, int th_)
{
    if (sw_ <= 0 || sh_ <= 0 || tw_ <= 0 || th_ <= 0)
        return false;
    if (sw_ == sw && sh_ == sh && tw_ == tw && th_ == th)
        return true;
    sw = sh = tw = th = 0; // not valid while the taps change
    Taps(columns, sw_, tw_, true);
    Taps(rows, sh_, th_, false);
    // The vector code's columns, in groups of four, the last column repeated to fill the group.
    const size_t padded = (static_cast<size_t>(tw_) + 3) / 4 * 4;
    vec_i0.resize(padded);
    vec_i1.resize(padded);
    vec_gx0.resize(padded * 4);
    vec_gx1.resize(padded * 4);
    for (size_t j = 0; j < padded; ++j) {
        const BilinearTap &c = columns[j < static_cast<size_t>(tw_) ? j : static_cast<size_t>(tw_) - 1];
        vec_i0[j] = c.i0;
        vec_i1[j] = c.i1;
        for (size_t k = 0; k < 4; ++k) {
            vec_gx0[4 * j + k] = static_cast<float>(c.w[0]);
            vec_gx1[4 * j + k] = static_cast<float>(c.w[1]);
        }
    }
    sw = sw_, sh = sh_, tw = tw_, th = th_;
    return true;
}

void ResampleBilinearRows(const BilinearPlan &plan, const uint32_t *src, int spitch, uint32_t *dst, int dpitch,
                          int first, int end)
{
    if (plan.sw <= 0 || spitch < plan.sw * 4 || dpitch < plan.tw * 4)
        return;
    first = first < 0 ? 0 : first;
    end = end > plan.th ? plan.th : end;
    if (first >= end)
        return;
    const auto *src_bytes = reinterpret_cast<const unsigned char *>(src);
    auto *dst_bytes = reinterpret_cast<unsigned char *>(dst);

    if (plan.sw == plan.tw && plan.sh == plan.th) { // every weight but the first is 0: an exact copy
        for (int i = first; i < end; ++i)
            std::memcpy(dst_bytes + static_cast<size_t>(i) * dpitch, src_bytes + static_cast<size_t>(i) * spitch,
                        static_cast<size_t>(plan.tw) * 4);
        return;
    }
#ifdef KZV_BILINEAR_AVX2
    if (gVectorAllowed.load(std::memory_order_relaxed) && HaveAvx2()) {
        RowsAvx2(plan, src_bytes, spitch, dst_bytes, dpitch, first, end);
        return;
    }
#endif
    RowsPortable(plan, src_bytes, spitch, dst_bytes, dpitch, first, end);
}

void ResampleBilinearRows(const uint32_t *src, int sw, int sh, int spitch, uint32_t *dst, int tw, int th, int dpitch,
                          int first, int end)
{
    if (spitch < sw * 4 || dpitch < tw * 4)
        return;
    BilinearPlan plan;
    if (first >= end || !plan.Prepare(sw, sh, tw, th))
        return;
    ResampleBilinearRows(plan, src, spitch, dst, dpitch, first, end);
}

void SetBilinearVectorCodeForTest(bool allowed) { gVectorAllowed.store(allowed); }
