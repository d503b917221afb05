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
// The four bytes of a pixel as four doubles, lane k holding byte k.
__attribute__((target("avx2"))) inline __m256d Bytes(uint32_t p)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(p))));
}

__attribute__((target("avx2"))) void RowsAvx2(const BilinearPlan &plan, const unsigned char *src, int spitch,
                                              unsigned char *dst, int dpitch, int first, int end)
{
    const __m256d half = _mm256_set1_pd(0.5);
    for (int i = first; i < end; ++i) {
        const BilinearTap &r = plan.rows[static_cast<size_t>(i)];
        const auto *row0 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i0) * spitch);
        const auto *row1 = reinterpret_cast<const uint32_t *>(src + static_cast<size_t>(r.i1) * spitch);
        auto *out = reinterpret_cast<uint32_t *>(dst + static_cast<size_t>(i) * dpitch);
        const __m256d wy = _mm256_loadu_pd(r.w);
        for (int j = 0; j < plan.tw; ++j) {
            const BilinearTap &c = plan.columns[static_cast<size_t>(j)];
            const uint32_t a = row0[c.i0], b = row0[c.i1], cc = row1[c.i0], d = row1[c.i1];
            if (Flat(a, b, cc, d)) {
                out[j] = a;
                continue;
            }
            const __m256d w = _mm256_mul_pd(_mm256_loadu_pd(c.w), wy); // wa, wb, wc, wd
            __m256d v = _mm256_mul_pd(Bytes(a), _mm256_permute4x64_pd(w, 0x00));
            v = _mm256_add_pd(v, _mm256_mul_pd(Bytes(b), _mm256_permute4x64_pd(w, 0x55)));
            v = _mm256_add_pd(v, _mm256_mul_pd(Bytes(cc), _mm256_permute4x64_pd(w, 0xAA)));
            v = _mm256_add_pd(v, _mm256_mul_pd(Bytes(d), _mm256_permute4x64_pd(w, 0xFF)));
            __m128i q = _mm256_cvttpd_epi32(_mm256_add_pd(v, half));
            q = _mm_packus_epi32(q, q);
            q = _mm_packus_epi16(q, q);
            out[j] = static_cast<uint32_t>(_mm_cvtsi128_si32(q));
        }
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
