/*
 * Builds the kernel table from a set-up record and sums its words into output pixels. NtscInit
 * derives filter taps, gamma levels and decoder matrices in a temporary NtscSetupState, then turns
 * each colour into 126 packed words, corrected so that matching sixes add up to that colour. The
 * blitters only slide entry pointers along a row, add words and clamp the sum. The index formulas
 * of NtscGenKernel, NtscCorrectErrors and both blitters describe one layout and must change
 * together.
 */
#include "filters/ntsc.h"

#include <cmath>
#include <cstring>

namespace {

// Three channels packed as r << 21 | g << 11 | b << 1; each table word is stored minus the bias.
constexpr uint32_t kBias = 0x20080200;
constexpr uint32_t kBuilder = 0x200802;

constexpr float kBuiltInDecoder[6] = {0.956f, 0.621f, -0.272f, -0.647f, -1.105f, 1.702f};

constexpr int kKernelTaps = 66; // 33 chroma then 33 luma
constexpr int kRescalePhases = 7;

// How one of the three input pixels behind seven outputs meets the filters: start indexes the
// rescaled kernel (353 is phase 5, tap 23), sign flips the luma-chroma cross-terms, weights spread
// the pixel over four neighbouring taps.
struct PixelAlignment {
    int start;
    float sign;
    float weights[4];
};
constexpr PixelAlignment kPixelAlignments[3] = {
    {353, 1.0f, {1.0f, 1.0f, 0.6667f, 0.0f}},
    {22, -1.0f, {0.3333f, 1.0f, 1.0f, 0.3333f}},
    {154, 1.0f, {0.0f, 0.6667f, 1.0f, 1.0f}},
};

struct NtscSetupState {
    float decode[18];
    float levels[32];
    float contrast, brightness, artifacts, fringing;
    float kernel[kKernelTaps * kRescalePhases];
};

void NtscInitFilters(NtscSetupState &s, const NtscOptions &o)
{
    float w[kKernelTaps] = {};
    // Luma low-pass with a roll-off; the centre tap is 0/0 when the roll-off is close to 1.
    const float rolloff = 1.0f + static_cast<float>(o.sharpness) * 0.032f;
    const float p = std::pow(rolloff, 32.0f);
    const float lr = static_cast<float>(o.lumaResolution) + 1.0f;
    const float a = (lr * lr + 1.0f) * 0.019634955f;
    w[49] = 32.0f;
    for (int x = -16; x <= 16; ++x) {
        // At sharpness 0 both rolloff and p are 1, so the centre keeps the 32 set above; sharpness
        // 0.2 gives p near 1.23 and uses the formula.
        if (x == 0 && p >= 0.981f && p <= 1.056f)
            continue;
        const float t = static_cast<float>(x) * a;
        const float rc = rolloff * std::cos(t);
        w[49 + x] = (1.0f - rc - p * std::cos(32.0f * t) + p * rolloff * std::cos(31.0f * t)) /
                        (1.0f - 2.0f * rc + rolloff * rolloff) -
                    0.5f;
    }
    // Blackman window, then unit gain.
    float sum = 0.0f;
    for (int i = 0; i <= 32; ++i) {
        const float u = static_cast<float>(i) * 0.19634955f;
        w[33 + i] *= 0.42f - 0.5f * std::cos(u) + 0.08f * std::cos(2.0f * u);
        sum += w[33 + i];
    }
    for (int i = 0; i <= 32; ++i)
        w[33 + i] *= 1.0f / sum;

    // Chroma: a Gaussian whose width follows the colour bleed.
    float cutoff = static_cast<float>(o.colourBleed);
    // The eighth power makes negative bleed bite only near -1: -0.5 becomes about -0.18, but -1
    // becomes -46.15.
    if (cutoff < 0.0f) {
        const float c2 = cutoff * cutoff, c4 = c2 * c2;
        cutoff = c4 * c4 * -46.153847f;
    }
    cutoff = -0.03125f + 0.0203125f * cutoff;
    for (int i = -16; i <= 16; ++i)
        w[16 + i] = std::exp(static_cast<float>(i * i) * cutoff);
    for (int parity = 0; parity < 2; ++parity) {
        float total = 0.0f;
        for (int i = parity; i <= 32; i += 2)
            total += w[i];
        for (int i = parity; i <= 32; i += 2)
            w[i] *= 1.0f / total;
    }

    // Seven rescale phases, each carrying the remainder of the previous tap.
    for (int n = 0; n < kRescalePhases; ++n) {
        // Phase 0 keeps 0.875 of a tap and hands 0.125 to the next; phase 6 does the reverse.
        // These fractional shifts let seven outputs cover eight taps.
        const float weight = 1.0f - 0.125f * static_cast<float>(n + 1);
        float remain = 0.0f;
        for (int i = 0; i < kKernelTaps; ++i) {
            const float m = w[i] * weight;
            s.kernel[kKernelTaps * n + i] = m + remain;
            remain = w[i] - m;
        }
    }
}

void NtscSetup(NtscSetupState &s, const NtscOptions &o)
{
    // The 0.5 makes Pack's truncation round, and the 256 keeps undershoot positive. With all
    // options 0, levels run from 256.5 to 384.5.
    s.brightness = static_cast<float>(o.brightness) * 64.0f + 256.5f;
    s.contrast = static_cast<float>(o.contrast) * 64.0f + 128.0f;
    const float artifacts = static_cast<float>(o.artifacts);
    s.artifacts = (artifacts > 0.0f ? artifacts * 0.5f : artifacts) + 1.0f;
    s.fringing = static_cast<float>(o.fringing) + 1.0f;
    NtscInitFilters(s, o);

    const float e = 1.1333f - static_cast<float>(o.gamma) * 0.5f;
    for (int i = 0; i < 32; ++i)
        s.levels[i] = std::pow(static_cast<float>(i) / 31.0f, e) * s.contrast + s.brightness;

    float h = static_cast<float>(o.hue) * 3.1415927f + 0.2617994f;
    if (!o.decoderMatrix)
        h -= 0.2617994f;
    const float sat = static_cast<float>(o.saturation) + 1.0f;
    float sn = std::sin(h) * sat;
    float cs = std::cos(h) * sat;
    const float *m = o.decoderMatrix ? o.decoderMatrix : kBuiltInDecoder;
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < 3; ++k) {
            const float mi = m[2 * k], mq = m[2 * k + 1];
            s.decode[6 * b + 2 * k] = mi * cs - mq * sn;
            s.decode[6 * b + 2 * k + 1] = mq * cs + mi * sn;
        }
        const float ns = -0.5f * sn - 0.866025f * cs;
        const float nc = 0.866025f * sn - 0.5f * cs;
        sn = ns;
        cs = nc;
    }
}

// The fields are joined with OR, so values must include the 256.5 offset and lie within 0 to 1023,
// or they could spill into neighbouring channels.
uint32_t Pack(float r, float g, float b)
{
    return (static_cast<uint32_t>(static_cast<int32_t>(r)) << 21) |
           (static_cast<uint32_t>(static_cast<int32_t>(g)) << 11) |
           (static_cast<uint32_t>(static_cast<int32_t>(b)) << 1);
}

void NtscGenKernel(const NtscSetupState &s, float Y, float I, float Q, uint32_t *out)
{
    const float y = Y - 256.5f;
    for (int b = 0; b < 3; ++b) {
        const float *d = &s.decode[6 * b];
        for (const PixelAlignment &al : kPixelAlignments) {
            const float *k = al.weights;
            const float yy = y * s.fringing * al.sign;
            const float ic0 = (I + yy) * k[0], qc1 = (Q + yy) * k[1];
            const float ic2 = (I - yy) * k[2], qc3 = (Q - yy) * k[3];
            const float f = s.artifacts * al.sign;
            const float yc0 = (y + I * f) * k[0], yc1 = (y + Q * f) * k[1];
            const float yc2 = (y - I * f) * k[2], yc3 = (y - Q * f) * k[3];
            int j = al.start;
            for (int n = 0; n < 14; ++n) {
                const float *kn = &s.kernel[j];
                const float i2 = kn[0] * ic0 + kn[2] * ic2;
                const float q2 = kn[1] * qc1 + kn[3] * qc3;
                const float y2 = kn[33] * yc0 + kn[34] * yc1 + kn[35] * yc2 + kn[36] * yc3 + 256.5f;
                // Go to the next phase one tap back, or from phase 6 to phase 0 two taps back: 22,
                // 87, ... 412, 14.
                j = j < 396 ? j + 65 : j - 398;
                *out++ = Pack(y2 + i2 * d[0] + q2 * d[1], y2 + i2 * d[2] + q2 * d[3], y2 + i2 * d[4] + q2 * d[5]) -
                         kBias;
            }
        }
        const float ni = -0.5f * I + 0.866025f * Q;
        const float nq = -0.866025f * I - 0.5f * Q;
        I = ni;
        Q = nq;
    }
}

uint32_t Average(uint32_t u, uint32_t v)
{
    // Taking one unit from each channel with an odd sum stops the shift from dropping a half into
    // the channel below: 3 and 6 give (9 - 1) / 2 = 4.
    return ((u + v - ((u ^ v) & kBuilder)) >> 1) - kBias;
}

void NtscMergeFields(uint32_t *w)
{
    for (int k = 0; k < kNtscPhaseWords; ++k) {
        // All three phases are read before any is overwritten, as the last one mixes with the
        // first. Restoring the bias keeps the channels non-negative for Average.
        const uint32_t p0 = w[k] + kBias, p1 = w[k + 42] + kBias, p2 = w[k + 84] + kBias;
        w[k] = Average(p0, p1);
        w[k + 42] = Average(p1, p2);
        w[k + 84] = Average(p2, p0);
    }
}

// Makes the six words that meet in one output pixel sum exactly to the colour.
void NtscCorrectErrors(uint32_t rgb, uint32_t *entry)
{
    for (int b = 0; b < 3; ++b) {
        uint32_t *o = entry + kNtscPhaseWords * b;
        for (int i = 0; i < 7; ++i) {
            // These are the words NtscBlit adds for output i in an area of one colour. rgb holds
            // the 256 offset and the words do not, so each error channel is 256 plus the true
            // difference.
            const uint32_t error = rgb - o[i] - o[(i + 12) % 14 + 14] - o[(i + 10) % 14 + 28] - o[i + 7] -
                                   o[i + 5 + 14] - o[i + 3 + 28];
            // A rounded quarter per channel: the mask drops bits from the channel above, the
            // constant removes a quarter of 256. A true error of 5 gives 263 / 4 = 65, less 64 =
            // 1.
            const uint32_t fourth = (((error + 2 * kBuilder) >> 2) & 0x0FE3F8FE) - 0x08020080;
            o[i + 3 + 28] += fourth;
            o[i + 5 + 14] += fourth;
            o[i + 7] += fourth;
            // The first word takes the rest, 261 - 3 = 258 in that example, and so brings the 256
            // offset into each blit sum.
            o[i] += error - 3 * fourth;
        }
    }
}

// Forces each channel of a summed word into range and packs it as RGB565; shift is 0 for one
// pixel's words, 1 for the sum of two (hi-res).
template <int shift> uint16_t ClampToRgb565(uint32_t raw)
{
    // These bits are the 128s and 256s of each channel. Sums of 256 to 383 pass as 0 to 127, 384
    // to 511 become all ones, and lower ones become 0. So 356 yields 25 in red or blue and 50 in
    // green.
    const uint32_t sub = (raw >> (8 + shift)) & 0x300C03;
    raw = (raw | (0x20280A02 - sub)) & (0x20280A02 - 2 * sub);
    return static_cast<uint16_t>(((raw >> (12 + shift)) & 0xF800) | ((raw >> (7 + shift)) & 0x07E0) |
                                 ((raw >> (3 + shift)) & 0x001F));
}

} // namespace

NtscOptions NtscPresetOptions(NtscPreset preset)
{
    NtscOptions o;
    std::memset(&o, 0, sizeof o);
    o.mergeFields = 1;
    switch (preset) {
    case NtscPreset::HostPicture:
    case NtscPreset::Composite:
        break;
    case NtscPreset::Rf:
        o.mergeFields = 0;
        break;
    case NtscPreset::SVideo:
        o.sharpness = 0.2;
        o.lumaResolution = 0.2;
        o.artifacts = -1;
        o.fringing = -1;
        break;
    case NtscPreset::Rgb:
        o.sharpness = 0.2;
        o.lumaResolution = 0.7;
        o.artifacts = -1;
        o.fringing = -1;
        o.colourBleed = -1;
        break;
    case NtscPreset::Monochrome:
        o.saturation = -1;
        o.sharpness = 0.2;
        o.lumaResolution = 0.2;
        o.artifacts = -0.2;
        o.fringing = -0.2;
        o.colourBleed = -1;
        break;
    }
    return o;
}

void NtscInit(NtscTable *table, const NtscOptions *options)
{
    NtscOptions defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.mergeFields = 1;
    const NtscOptions &o = options ? *options : defaults;
    NtscSetupState s{};
    NtscSetup(s, o);
    const bool merged = (o.artifacts <= -1 && o.fringing <= -1) || o.mergeFields != 0;
    for (int j = 0; j < kNtscEntries; ++j) {
        // Four-bit red and blue use even levels only, so they end at levels[30] while green
        // reaches levels[31].
        const float r = s.levels[((j >> 9) & 15) * 2];
        const float g = s.levels[(j >> 4) & 31];
        const float b = s.levels[(j & 15) * 2];
        const float Y = 0.299f * r + 0.587f * g + 0.114f * b;
        const float I = 0.596f * r - 0.275f * g - 0.321f * b;
        const float Q = 0.212f * r - 0.523f * g + 0.311f * b;
        const float *d = s.decode;
        const uint32_t rgb = Pack(Y + I * d[0] + Q * d[1], Y + I * d[2] + Q * d[3], Y + I * d[4] + Q * d[5]);
        uint32_t *entry = table->words[j];
        NtscGenKernel(s, Y, I, Q, entry);
        if (merged)
            NtscMergeFields(entry);
        // This must follow merging, because averaging changes the words whose sums are corrected
        // here.
        NtscCorrectErrors(rgb, entry);
        entry[126] = entry[127] = 0;
    }
}

void NtscBlit(const NtscTable *table, const uint16_t *input, long rowWidth, int phase, int width, int height,
              void *output, long outputPitch)
{
    // One pixel is loaded before the loop and a black chunk follows it: 256 pixels make 85 + 1
    // chunks, or 602 outputs. The width must be at least 1; pixels beyond the last whole chunk are
    // not read.
    const int chunks = (width - 1) / 3;
    auto *outRow = static_cast<uint8_t *>(output);
    for (int row = 0; row < height; ++row) {
        const uint32_t *base = &table->words[0][0] + kNtscPhaseWords * phase;
        auto E = [&](uint16_t p) { return base + kNtscEntryWords * NtscEntryIndex(p); };
        const uint32_t *black = E(0);
        const uint16_t *in = input;
        const uint32_t *k[3] = {black, black, E(*in++)};
        const uint32_t *kx[3] = {black, black, black};
        auto *out = reinterpret_cast<uint16_t *>(outRow);
        auto step = [&](int n, uint16_t p) {
            kx[n] = k[n];
            k[n] = E(p);
        };
        auto emit = [&](int x) {
            const uint32_t raw = k[0][x] + k[1][(x + 12) % 7 + 14] + k[2][(x + 10) % 7 + 28] + kx[0][(x + 7) % 14] +
                                 kx[1][(x + 5) % 7 + 21] + kx[2][(x + 3) % 7 + 35];
            *out++ = ClampToRgb565<0>(raw);
        };
        auto chunk = [&](uint16_t p0, uint16_t p1, uint16_t p2) {
            // The order is tied to the index formulas: slot 1 starts its response at output 2 and
            // slot 2 at output 4, so each must be loaded just before.
            step(0, p0);
            emit(0);
            emit(1);
            step(1, p1);
            emit(2);
            emit(3);
            step(2, p2);
            emit(4);
            emit(5);
            emit(6);
        };
        for (int c = 0; c < chunks; ++c, in += 3)
            chunk(in[0], in[1], in[2]);
        // Black input brings out the tails of the last pixels.
        chunk(0, 0, 0);
        phase = (phase + 1) % 3;
        input += rowWidth;
        outRow += outputPitch;
    }
}

void NtscBlitHires(const NtscTable *table, const uint16_t *input, long rowWidth, int phase, int width, int height,
                   void *output, long outputPitch)
{
    const int chunks = (width - 2) / 6;
    auto *outRow = static_cast<uint8_t *>(output);
    for (int row = 0; row < height; ++row) {
        const uint32_t *base = &table->words[0][0] + kNtscPhaseWords * phase;
        auto E = [&](uint16_t p) { return base + kNtscEntryWords * NtscEntryIndex(p); };
        const uint32_t *black = E(0);
        const uint16_t *in = input;
        const uint32_t *k[6] = {black, black, black, black, E(in[0]), E(in[1])};
        in += 2;
        const uint32_t *kx[6] = {black, black, black, black, black, black};
        auto *out = reinterpret_cast<uint16_t *>(outRow);
        // Slots 0, 2 and 4 read like the three slots of NtscBlit; 1, 3 and 5 run one output later.
        // Twelve words add up to two colours, so the clamp shifts by one more bit.
        auto emit = [&](int x) {
            const uint32_t raw = k[0][x] + k[2][(x + 5) % 7 + 14] + k[4][(x + 3) % 7 + 28] + kx[0][(x + 7) % 7 + 7] +
                                 kx[2][(x + 5) % 7 + 21] + kx[4][(x + 3) % 7 + 35] + k[1][(x + 6) % 7] +
                                 k[3][(x + 4) % 7 + 14] + k[5][(x + 2) % 7 + 28] + kx[1][(x + 6) % 7 + 7] +
                                 kx[3][(x + 4) % 7 + 21] + kx[5][(x + 2) % 7 + 35];
            *out++ = ClampToRgb565<1>(raw);
        };
        auto chunk = [&](const uint16_t *pixels) {
            for (int n = 0; n < 6; ++n) {
                kx[n] = k[n];
                k[n] = E(pixels ? pixels[n] : 0);
                emit(n);
            }
            emit(6);
        };
        for (int c = 0; c < chunks; ++c, in += 6)
            chunk(in);
        chunk(nullptr);
        phase = (phase + 1) % 3;
        input += rowWidth;
        outRow += outputPitch;
    }
}
