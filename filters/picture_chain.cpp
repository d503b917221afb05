/*
 * Turns one stored frame into a window-sized picture, or hands back a view of the frame itself.
 * RunPictureChain picks the path: NTSC rows, widened, resampled and shaded, or xBRZ enlargement
 * followed by resampling. The stages pass pixels through the vectors of PictureChainBuffers, so a
 * returned view may point into them and holds only until the next call with the same buffers.
 */
#include "filters/picture_chain.h"

#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/bands.h"
#include "filters/bilinear.h"
#include "filters/xbrz.h"

namespace {

constexpr int kXbrzMinFactor = 2;
constexpr int kXbrzMaxFactor = 6;
constexpr int kXbrzMaxSourceWidth = 256; // hi-res frames are only resampled

uint32_t Widen565(uint16_t p)
{
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    // The top bits are repeated below, so full intensity reaches 255: 31 gives 248 | 7, and a
    // green of 63 gives 252 | 3.
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

} // namespace

int NtscFrameWidth(int frameWidth)
{
    return frameWidth <= kXbrzMaxSourceWidth ? NtscOutputWidth(frameWidth) : NtscHiresOutputWidth(frameWidth);
}

bool FilterNtscFrame(PictureChainBuffers &buffers, const uint16_t *source, int w, int h, uint32_t *out)
{
    if (!buffers.HostNtscTable) {
        // A failed allocation leaves the pointer null, so the next frame tries again. Later frames
        // skip the set-up and reuse the table.
        buffers.HostNtscTable.reset(new (std::nothrow) NtscTable);
        if (!buffers.HostNtscTable)
            return false;
        const NtscOptions composite = NtscPresetOptions(NtscPreset::HostPicture);
        NtscInit(buffers.HostNtscTable.get(), &composite);
    }
    // Rows are sized from the blitter's own output width, so no frame width overruns them.
    const int ow = NtscFrameWidth(w);
    // The size must be exact, not merely large enough: the widening loop runs over the whole
    // vector and writes as many pixels to out.
    buffers.HostNtscRows.resize(static_cast<size_t>(ow) * h);
    const long pitch = static_cast<long>(ow) * 2;
    if (w <= kXbrzMaxSourceWidth)
        NtscBlit(buffers.HostNtscTable.get(), source, w, 0, w, h, buffers.HostNtscRows.data(), pitch);
    else
        NtscBlitHires(buffers.HostNtscTable.get(), source, w, 0, w, h, buffers.HostNtscRows.data(), pitch);
    for (size_t i = 0; i < buffers.HostNtscRows.size(); ++i)
        out[i] = Widen565(buffers.HostNtscRows[i]);
    return true;
}

int XbrzFactorForHeight(int dh)
{
    // Rounds up: 672 gives 3, 673 gives 4. Small windows still get 2, and heights above 1344 stay
    // at 6.
    const int f = (dh + 223) / 224;
    return f < kXbrzMinFactor ? kXbrzMinFactor : (f > kXbrzMaxFactor ? kXbrzMaxFactor : f);
}

bool ScaleXbrzThreaded(int factor, const uint32_t *source, int width, int height, uint32_t *target)
{
    // Building the table before the split lets a failure be reported here; inside the bands,
    // XbrzScale would return without writing and nobody would know.
    if (!XbrzDistanceTableReady())
        return false;
    SplitXbrzAcrossThreads(height, [=](int first, int end) {
        const XbrzConfig cfg; // each band its own copy
        XbrzScale(static_cast<uint64_t>(factor), source, target, width, height, Rgb, cfg, first, end);
    });
    return true;
}

void ScaleBilinearThreaded(BilinearPlan &plan, const uint32_t *source, int sw, int sh, uint32_t *target, int tw,
                           int th)
{
    // The plan is changed only here, before the split; the bands share it through a const
    // reference. When Prepare returns false, target is not written.
    if (!plan.Prepare(sw, sh, tw, th))
        return;
    const BilinearPlan &taps = plan;
    SplitBilinearAcrossThreads(th, [&taps, source, sw, target, tw](int first, int end) {
        ResampleBilinearRows(taps, source, sw * 4, target, tw * 4, first, end);
    });
}

void ApplyScanlineShading(uint32_t *picture, int dw, int dh, int scanlines)
{
    for (int i = 0; i < dh; ++i) {
        const double t = (i + 0.5) * scanlines / dh;
        const double frac = t - std::floor(t);
        // The weight runs from 158 at the edges of a frame line to 256, unchanged, at its middle.
        // With 672 rows for 224 lines, each line's three rows get about 207, 256 and 207.
        const uint32_t k = static_cast<uint32_t>((std::sin(frac * 3.14159265) * 0.38 + 0.62) * 256);
        uint32_t *row = picture + static_cast<size_t>(i) * dw;
        int j = 0;
#if defined(__SSE2__)
        // Four pixels at a time: each byte times k (at most 255 * 256, within 16 bits), then >> 8.
        const __m128i factor = _mm_set1_epi16(static_cast<short>(k));
        const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
        for (; j + 4 <= dw; j += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + j));
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), factor), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), factor), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + j), _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
        }
#endif
        // Finishes the last up to three pixels, or the whole row without SSE2, with the same
        // arithmetic and a zero top byte.
        for (; j < dw; ++j) {
            const uint32_t p = row[j];
            row[j] = (((p >> 16 & 0xFF) * k) >> 8) << 16 | (((p >> 8 & 0xFF) * k) >> 8) << 8 |
                     (((p & 0xFF) * k) >> 8);
        }
    }
}

PictureView RunPictureChain(PictureChainBuffers &buffers, int mode, const uint32_t *xrgb,
                            const uint16_t *rgb565, int w, int h, int dw, int dh)
{
    // The fallback for each early exit; it refers to the caller's pixels, which must outlive the
    // view.
    const PictureView sharp{xrgb, w, h};
    if ((mode != FilterXbrz && mode != FilterNtsc) || w <= 0 || h <= 0 || dw <= 0 || dh <= 0)
        return sharp;
    try {
        const size_t window = static_cast<size_t>(dw) * dh;
        if (buffers.HostWindowPicture.size() < window)
            buffers.HostWindowPicture.resize(window);
        // Taken after the resize, which may move the storage; the later stages resize other
        // vectors only.
        uint32_t *out = buffers.HostWindowPicture.data();
        if (mode == FilterNtsc) {
            if (!rgb565)
                return sharp;
            const int ow = NtscFrameWidth(w);
            buffers.HostScaledPicture.resize(static_cast<size_t>(ow) * h);
            if (!FilterNtscFrame(buffers, rgb565, w, h, buffers.HostScaledPicture.data()))
                return sharp;
            ScaleBilinearThreaded(buffers.HostBilinearPlan, buffers.HostScaledPicture.data(), ow, h, out, dw, dh);
            ApplyScanlineShading(out, dw, dh, h);
            return {out, dw, dh};
        }
        if (w > kXbrzMaxSourceWidth) {
            ScaleBilinearThreaded(buffers.HostBilinearPlan, xrgb, w, h, out, dw, dh);
            return {out, dw, dh};
        }
        const int f = XbrzFactorForHeight(dh);
        // Both sides grow by f: a 256 x 224 frame at factor 3 needs 768 x 672 pixels.
        const size_t scaled = static_cast<size_t>(w) * h * f * f;
        if (buffers.HostScaledPicture.size() < scaled)
            buffers.HostScaledPicture.resize(scaled);
        if (!ScaleXbrzThreaded(f, xrgb, w, h, buffers.HostScaledPicture.data()))
            return sharp;
        ScaleBilinearThreaded(buffers.HostBilinearPlan, buffers.HostScaledPicture.data(), w * f, h * f, out, dw, dh);
        return {out, dw, dh};
    } catch (const std::bad_alloc &) {
        return sharp;
    }
}
