// S-DSP: voices (BRR, pitch, noise, interpolation, envelopes), the 32-step sample clock, mixing,
// echo, the register window and the state copier.
#include "core/apu/sound_dsp.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/apu/resampler.h"
#include "core/apu/spc700.h"
#include "core/chips/msu1.h"
#include "core/memory/settings.h"

// The S-DSP's Gaussian interpolation table.
const int16_t GaussTable[512] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
    2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10,
    11, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 15, 16, 16, 17, 17,
    18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 26, 27, 27,
    28, 29, 29, 30, 31, 32, 32, 33, 34, 35, 36, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    58, 59, 60, 61, 62, 64, 65, 66, 67, 69, 70, 71, 73, 74, 76, 77,
    78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 94, 95, 97, 99, 100, 102,
    104, 106, 107, 109, 111, 113, 115, 117, 118, 120, 122, 124, 126, 128, 130, 132,
    134, 137, 139, 141, 143, 145, 147, 150, 152, 154, 156, 159, 161, 163, 166, 168,
    171, 173, 175, 178, 180, 183, 186, 188, 191, 193, 196, 199, 201, 204, 207, 210,
    212, 215, 218, 221, 224, 227, 230, 233, 236, 239, 242, 245, 248, 251, 254, 257,
    260, 263, 267, 270, 273, 276, 280, 283, 286, 290, 293, 297, 300, 304, 307, 311,
    314, 318, 321, 325, 328, 332, 336, 339, 343, 347, 351, 354, 358, 362, 366, 370,
    374, 378, 381, 385, 389, 393, 397, 401, 405, 410, 414, 418, 422, 426, 430, 434,
    439, 443, 447, 451, 456, 460, 464, 469, 473, 477, 482, 486, 491, 495, 499, 504,
    508, 513, 517, 522, 527, 531, 536, 540, 545, 550, 554, 559, 563, 568, 573, 577,
    582, 587, 592, 596, 601, 606, 611, 615, 620, 625, 630, 635, 640, 644, 649, 654,
    659, 664, 669, 674, 678, 683, 688, 693, 698, 703, 708, 713, 718, 723, 728, 732,
    737, 742, 747, 752, 757, 762, 767, 772, 777, 782, 787, 792, 797, 802, 806, 811,
    816, 821, 826, 831, 836, 841, 846, 851, 855, 860, 865, 870, 875, 880, 884, 889,
    894, 899, 904, 908, 913, 918, 923, 927, 932, 937, 941, 946, 951, 955, 960, 965,
    969, 974, 978, 983, 988, 992, 997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// The Gaussian table as rows of the four weights one interpolation position takes, oldest sample
// first: row i holds entries 255 - i, 511 - i, 256 + i and i.
struct GaussRowTable {
    alignas(8) int16_t Row[256][4];
};

static GaussRowTable MakeGaussRows() {
    GaussRowTable t{};
    for (int i = 0; i < 256; i++) {
        t.Row[i][0] = GaussTable[255 - i];
        t.Row[i][1] = GaussTable[511 - i];
        t.Row[i][2] = GaussTable[256 + i];
        t.Row[i][3] = GaussTable[i];
    }
    return t;
}

static const GaussRowTable kGaussRows = MakeGaussRows();

const uint16_t DspCounterPeriod[32] = {
    30721, 2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64, 48, 40, 32, 24, 20, 16, 12, 10, 8, 6, 5, 4, 3, 2, 1,
};
const uint16_t DspCounterOffset[32] = {
    1, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536,
    0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 0, 0,
};

// For each value of the rate counter, the rates (bit r for rate r) whose period divides
// offset + counter: the envelope and noise steps test a bit instead of dividing. The counter
// runs from 30719 down to 0 (a loaded state is checked for that); the table covers 15 bits so
// that its index is the counter's low 15 bits. Rate 0 never fires.
struct RateFiringTable {
    uint32_t Mask[32768];
};

static RateFiringTable MakeRateFiringTable() {
    RateFiringTable t{};
    for (int rate = 0; rate < 32; rate++) {
        const uint32_t period = DspCounterPeriod[rate], offset = DspCounterOffset[rate];
        for (uint32_t c = (period - offset % period) % period; c < 32768; c += period) t.Mask[c] |= 1u << rate;
    }
    return t;
}

static const RateFiringTable kRateFiring = MakeRateFiringTable();

// The rates that fire at this value of the rate counter.
static inline uint32_t FiringRates(int32_t counter) { return kRateFiring.Mask[counter & 0x7FFF]; }

// The register read image at initialisation.
static const uint8_t kInitialReadImage[128] = {
    0x45, 0x8B, 0x5A, 0x9A, 0xE4, 0x82, 0x1B, 0x78, 0x00, 0x00, 0xAA, 0x96, 0x89, 0x0E, 0xE0, 0x80,
    0x2A, 0x49, 0x3D, 0xBA, 0x14, 0xA0, 0xAC, 0xC5, 0x00, 0x00, 0x51, 0xBB, 0x9C, 0x4E, 0x7B, 0xFF,
    0xF4, 0xFD, 0x57, 0x32, 0x37, 0xD9, 0x42, 0x22, 0x00, 0x00, 0x5B, 0x3C, 0x9F, 0x1B, 0x87, 0x9A,
    0x6F, 0x27, 0xAF, 0x7B, 0xE5, 0x68, 0x0A, 0xD9, 0x00, 0x00, 0x9A, 0xC5, 0x9C, 0x4E, 0x7B, 0xFF,
    0xEA, 0x21, 0x78, 0x4F, 0xDD, 0xED, 0x24, 0x14, 0x00, 0x00, 0x77, 0xB1, 0xD1, 0x36, 0xC1, 0x67,
    0x52, 0x57, 0x46, 0x3D, 0x59, 0xF4, 0x87, 0xA4, 0x00, 0x00, 0x7E, 0x44, 0x00, 0x4E, 0x7B, 0xFF,
    0x75, 0xF5, 0x06, 0x97, 0x10, 0xC3, 0x24, 0xBB, 0x00, 0x00, 0x7B, 0x7A, 0xE0, 0x60, 0x12, 0x0F,
    0xF7, 0x74, 0x1C, 0xE5, 0x39, 0x3D, 0x73, 0xC1, 0x00, 0x00, 0x7A, 0xB3, 0xFF, 0x4E, 0x7B, 0xFF,
};

namespace {
// Register indices.
enum : uint8_t {
    kVolL = 0x0, kVolR = 0x1, kPitchL = 0x2, kPitchH = 0x3, kSrcn = 0x4, kAdsr1 = 0x5, kAdsr2 = 0x6,
    kGain = 0x7, kEnvx = 0x8, kOutx = 0x9,
    kMvolL = 0x0C, kMvolR = 0x1C, kEvolL = 0x2C, kEvolR = 0x3C, kKon = 0x4C, kKof = 0x5C,
    kFlg = 0x6C, kEndx = 0x7C, kEfb = 0x0D, kPmon = 0x2D, kNon = 0x3D, kEon = 0x4D, kDir = 0x5D,
    kEsa = 0x6D, kEdl = 0x7D, kFir = 0x0F,
};

// Interpolation modes as Settings.SoundInterpolation numbers them; any other number is Gaussian.
// The step machine's variants are these modes and two more: the steps of voices at rest, and
// (for the single voice actions the tests drive) the mode the settings hold.
enum : int { kNoInterpolation = 0, kLinear = 1, kGaussian = 2, kCubic = 3, kSinc = 4 };
enum : int { kQuietSteps = -1, kAnyInterpolation = -2 };

inline int32_t Clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
inline int32_t Wrap16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
inline int32_t S8(uint8_t v) { return int8_t(v); }

// Interpolation tables generated from their defining curves: the Catmull-Rom cubic weights in
// 11-bit fixed point, and a Hann-windowed sinc low-pass (cut-off 0.95 of the input rate, reach
// 3.5 samples) in 14-bit fixed point, each row scaled to unity gain.
struct TellingSincRow {
    int Index;
    int16_t Weights[8];
};
constexpr TellingSincRow kTellingSincRows[] = {
    {0, {39, -315, 666, 15642, 666, -315, 39, -38}},
    {1, {38, -302, 613, 15642, 718, -328, 41, -38}},
    {16, {18, -117, -115, 15538, 1569, -540, 68, -37}},
    {64, {-5, 276, -1667, 14027, 4881, -1304, 195, -17}},
    {128, {0, 363, -2070, 9898, 9898, -2070, 363, 0}},
};

struct InterpolationTables {
    int16_t X[257];
    int16_t Y[257];
    int16_t S[256][8];
};

InterpolationTables MakeInterpolationTables() {
    InterpolationTables t{};
    for (int k = 0; k <= 256; k++) {
        const double x = k / 256.0;
        t.X[k] = int16_t(std::lround(1024.0 * (-x * x * x + 2 * x * x - x)));
        t.Y[k] = int16_t(std::lround(1024.0 * (3 * x * x * x - 5 * x * x + 2)));
    }
    const double pi = 3.14159265358979323846, cutoff = 0.95, reach = 3.5;
    for (int i = 0; i < 256; i++) {
        double w[8], sum = 0;
        for (int k = 0; k < 8; k++) {
            const double d = (k - 3) - i / 256.0;
            const double s = d == 0 ? cutoff : std::sin(pi * cutoff * d) / (pi * d);
            const double win = std::fabs(d) < reach ? 0.5 + 0.5 * std::cos(pi * d / reach) : 0.0;
            w[k] = s * win;
            sum += w[k];
        }
        for (int k = 0; k < 8; k++) t.S[i][k] = int16_t(std::lround(w[k] * 16384.0 / sum));
    }
    // The rows that tell the console's kernel are taken as it has them; row 256 - i is row i
    // reversed, for these and for the generated rows alike.
    for (const TellingSincRow &row : kTellingSincRows)
        for (int k = 0; k < 8; k++) t.S[row.Index][k] = row.Weights[k];
    for (int i = 129; i < 256; i++)
        for (int k = 0; k < 8; k++) t.S[i][k] = t.S[256 - i][7 - k];
    return t;
}

const InterpolationTables kInterpolation = MakeInterpolationTables();
} // namespace

const int16_t (&CubicTableX)[257] = kInterpolation.X;
const int16_t (&CubicTableY)[257] = kInterpolation.Y;
const int16_t (&SincTable)[256][8] = kInterpolation.S;

SoundDsp Dsp;

// ---------------------------------------------------------------------------------------------
// Register window

void SoundDsp::WriteRegister(uint8_t index, uint8_t value) {
    if (index >= 0x80) return;
    Regs[index] = value;
    ReadImage[index] = value;
    if ((index & 15) == kEnvx) EnvxLatch = value;
    else if ((index & 15) == kOutx) OutxLatch = value;
    else if (index == kKon) NewKeyOn = value;
    else if (index == kEndx) {
        Regs[kEndx] = ReadImage[kEndx] = 0;
        EndxLatch = 0;
    } else if (index == kEsa || index == kEdl || index == kFlg || index == kDir) UpdateLiveGuard();
}

// ---------------------------------------------------------------------------------------------
// Voice actions

// The voice actions take the voice number, so that inside the step machine, where it is a
// constant, a voice's register, bit and fields are fixed places in this object: no pointer to
// load, and no byte store through a pointer that could alias every field read after it.

void SoundDsp::DirectoryAddress(int nextSrcnVoice) {
    DirAddress = ((DirLatch * 64 + SrcnLatch) * 4) & 0xFFFF;
    SrcnLatch = Regs[(nextSrcnVoice & 7) * 16 + kSrcn];
}

void SoundDsp::DirectoryFetch(int v) {
    v &= 7;
    const uint32_t a = uint32_t(DirAddress + (Voices[v].KeyOnDelay ? 0 : 2));
    BrrNextAddress = Ram[a & 0xFFFF] | Ram[(a + 1) & 0xFFFF] << 8;
    Adsr1Latch = Regs[v * 16 + kAdsr1];
    Pitch = Regs[v * 16 + kPitchL];
}

void SoundDsp::PitchHighAndBrrFetch(int v) {
    v &= 7;
    const DspVoice& voice = Voices[v];
    Pitch += (Regs[v * 16 + kPitchH] & 0x3F) << 8;
    BrrDataLatch = Ram[(voice.BrrAddress + voice.BrrOffset) & 0xFFFF];
    BrrHeaderLatch = Ram[voice.BrrAddress & 0xFFFF];
}

void SoundDsp::EndxLatchUpdate(int v) {
    v &= 7;
    EndxLatch = Regs[kEndx] | LoopedVoices;
    if (Voices[v].KeyOnDelay == 5) EndxLatch &= ~(1 << v);
}

void SoundDsp::EndxPublish(int v) {
    Regs[kEndx] = ReadImage[kEndx] = uint8_t(EndxLatch);
    EnvxLatch = Voices[v & 7].LastEnvx;
}

void SoundDsp::WriteOutxReg(int v) {
    Regs[v * 16 + kOutx] = ReadImage[v * 16 + kOutx] = uint8_t(OutxLatch);
}

void SoundDsp::WriteEnvxReg(int v) {
    Regs[v * 16 + kEnvx] = ReadImage[v * 16 + kEnvx] = uint8_t(EnvxLatch);
}

void SoundDsp::VoiceWriteOutx(int v) {
    WriteOutxReg(v);
    MixVoice(v + 1, 1);
    EndxLatchUpdate(v + 1);
    DirectoryFetch(v + 2);
}

void SoundDsp::VoiceWriteEnvx(int v) {
    WriteEnvxReg(v);
    OutxLatch = (VoiceOutput >> 8) & 0xFF;
    PitchHighAndBrrFetch(v + 2);
    RenderVoice<kAnyInterpolation>(v + 2);
}

void SoundDsp::VoiceMixOutput(const DspVoice& voice, int channel) { MixVoice(voice.Index, channel); }

inline void SoundDsp::MixVoice(int v, int channel) {
    // A silent voice adds nothing: both sums are always within 16 bits already.
    if (VoiceOutput == 0) return;
    v &= 7;
    int32_t amp = (S8(Regs[v * 16 + channel]) * VoiceOutput) >> 7;
    if (!((VoiceMask >> (v + 8 * channel)) & 1)) amp = 0;
    MainSum[channel] = Clamp16(MainSum[channel] + amp);
    if (EonLatch & (1 << v)) EchoSum[channel] = Clamp16(EchoSum[channel] + amp);
}

namespace {
// Each BRR nibble (a two's complement -8..7) under each shift of the block header, before the
// filter: shifted left and halved, or, for shifts 13-15, -2048 when negative and 0 otherwise.
struct BrrNibbleTable {
    int32_t Value[16][16]; // [shift][nibble]
};

constexpr BrrNibbleTable MakeBrrNibbleTable() {
    BrrNibbleTable t{};
    for (int shift = 0; shift < 16; shift++)
        for (int n = 0; n < 16; n++) {
            const int32_t s = (n ^ 8) - 8;
            t.Value[shift][n] = shift <= 12 ? (s * (1 << shift)) >> 1 : s < 0 ? -2048 : 0;
        }
    return t;
}

constexpr BrrNibbleTable kBrrNibbles = MakeBrrNibbleTable();

// Four samples of one BRR data word under one filter into the ring at `ring`; the two previous
// samples ride along in registers instead of being read back from the ring.
template <int Filter> inline void DecodeNibbles(int32_t* ring, uint32_t data, const int32_t* scaled) {
    int32_t p1 = ring[11], p2 = ring[10];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        int32_t s = scaled[(data >> (12 - 4 * i)) & 15];
        if constexpr (Filter == 0) {
            // The scaled nibble is within -16384..14336: the clamp and the wrap change nothing.
            s *= 2;
        } else {
            if constexpr (Filter == 1) s += (p1 >> 1) + ((-p1) >> 5);
            else if constexpr (Filter == 2) s += p1 - (p2 >> 1) + ((p2 >> 1) >> 4) + ((p1 * -3) >> 6);
            else s += p1 - (p2 >> 1) + (((p2 >> 1) * 3) >> 4) + ((p1 * -13) >> 7);
            s = Wrap16(Clamp16(s) * 2);
        }
        ring[i] = ring[i + 12] = s;
        p2 = p1;
        p1 = s;
    }
}

// The next data word of a voice under the BRR header and first data byte latched for it.
[[gnu::noinline]] void DecodeBrrWord(DspVoice& voice, const uint8_t* ram, int32_t header, int32_t dataLatch) {
    const uint32_t data =
        uint32_t(dataLatch & 0xFF) << 8 | ram[(voice.BrrAddress + voice.BrrOffset + 1) & 0xFFFF];
    const int c = voice.RingIndex;
    voice.RingIndex = c >= 8 ? 0 : c + 4;
    const int32_t* const scaled = kBrrNibbles.Value[(header >> 4) & 15];
    // The upper copy of the ring holds the two samples before position c just below c + 12.
    int32_t* const ring = voice.Samples + c;
    switch ((header >> 2) & 3) {
    case 0: DecodeNibbles<0>(ring, data, scaled); break;
    case 1: DecodeNibbles<1>(ring, data, scaled); break;
    case 2: DecodeNibbles<2>(ring, data, scaled); break;
    default: DecodeNibbles<3>(ring, data, scaled); break;
    }
}


int InterpolationMode() {
    const uint32_t m = Settings.SoundInterpolation;
    return m <= kSinc ? int(m) : kGaussian;
}

// The sample of a voice's ring at interpolation position `position` (the voice's own, or one kept
// apart from it). Interp is a mode, or kAnyInterpolation for the one in the settings.
template <int Interp> inline int32_t InterpolateAt(const DspVoice& voice, int32_t position) {
    if constexpr (Interp == kAnyInterpolation) {
        switch (InterpolationMode()) {
        case kNoInterpolation: return InterpolateAt<kNoInterpolation>(voice, position);
        case kLinear: return InterpolateAt<kLinear>(voice, position);
        case kCubic: return InterpolateAt<kCubic>(voice, position);
        case kSinc: return InterpolateAt<kSinc>(voice, position);
        default: return InterpolateAt<kGaussian>(voice, position);
        }
    }
    const int32_t* p = voice.Samples + voice.RingIndex + (position >> 12);
    const int i = (position >> 4) & 0xFF;
    if constexpr (Interp == kNoInterpolation) {
        return p[0] & ~1;
    } else if constexpr (Interp == kLinear) {
        const int32_t f = position & 0xFFF;
        return Clamp16((f * p[1] + (4096 - f) * p[0]) >> 12);
    } else if constexpr (Interp == kCubic) {
        return Clamp16((CubicTableY[256 - i] * p[2] + CubicTableY[i] * p[1] +
                        CubicTableX[256 - i] * p[3] + CubicTableX[i] * p[0]) >> 11);
    } else if constexpr (Interp == kSinc) {
        int32_t sum = 0;
        for (int k = 0; k < 8; k++) sum += SincTable[i][k] * p[k];
        return Clamp16(sum >> 14);
    } else {
        int32_t out = (GaussTable[255 - i] * p[0]) >> 11;
        out += (GaussTable[511 - i] * p[1]) >> 11;
        out += (GaussTable[256 + i] * p[2]) >> 11;
        out = Wrap16(out);
        out += (GaussTable[i] * p[3]) >> 11;
        return Clamp16(out) & ~1;
    }
}

template <int Interp> inline int32_t InterpolateSample(const DspVoice& voice) {
    return InterpolateAt<Interp>(voice, voice.Position);
}

// One envelope step of a voice whose registers are `regs`, under the latched ADSR1 and the rate
// counter of the sample.
inline void StepEnvelope(DspVoice& voice, const uint8_t* regs, int32_t adsr1, uint32_t firing) {
    int32_t level = voice.EnvLevel;
    if (voice.EnvMode == EnvRelease) {
        level -= 8;
        voice.EnvLevel = level < 0 ? 0 : level;
        return;
    }
    int rate;
    int32_t next;
    uint8_t reg;
    if (adsr1 & 0x80) {
        reg = regs[kAdsr2];
        if (voice.EnvMode == EnvSustain) {
            // The exponential fall from a level in 0..$7FF stays in 0..$7FE: no clamp, and the
            // mode is left as it is.
            next = level - 1 - ((level - 1) >> 8);
            voice.HiddenEnv = next;
            if ((firing >> (reg & 31)) & 1) voice.EnvLevel = next;
            return;
        }
        if (voice.EnvMode >= EnvDecay) {
            next = level - 1 - ((level - 1) >> 8);
            rate = voice.EnvMode == EnvDecay ? 16 + ((adsr1 >> 4) & 7) * 2 : reg & 31;
        } else {
            rate = (adsr1 & 15) * 2 + 1;
            next = level + (rate == 31 ? 1024 : 32);
        }
    } else {
        reg = regs[kGain];
        if (!(reg & 0x80)) {
            next = reg * 16;
            rate = 31;
        } else {
            rate = reg & 31;
            switch (reg >> 5) {
            case 4: next = level - 32; break;
            case 5: next = level - 1 - ((level - 1) >> 8); break;
            case 6: next = level + 32; break;
            default: next = level + (uint32_t(voice.HiddenEnv) >= 0x600 ? 8 : 32); break;
            }
        }
    }
    if (voice.EnvMode == EnvDecay && (next >> 8) == (reg >> 5)) voice.EnvMode = EnvSustain;
    voice.HiddenEnv = next;
    if (uint32_t(next) > 0x7FF) {
        next = next < 0 ? 0 : 0x7FF;
        if (voice.EnvMode == EnvAttack) voice.EnvMode = EnvDecay;
    }
    if ((firing >> rate) & 1) voice.EnvLevel = next;
}

// The latches a voice's render and decode step read and write. The step machine uses the DSP's
// own fields (StepLatches); a whole sample keeps them in locals (WholeLatches, below). The render
// and decode code is the same for both.
struct StepLatches {
    int32_t &Pitch, &Output, &Header, &Data, &Looped;
    const int32_t &Pmon, &Non, &Noise, &Toggle, &Kof, &Kip, &Adsr1, &Counter, &Next;
    const uint8_t& Flg;
    const bool& Short;
    int32_t NextAddress(const uint8_t*) const { return Next; }
    int32_t DataByte(const uint8_t*, const DspVoice&) const { return Data; }
    uint32_t Firing() const { return FiringRates(Counter); }
    bool Resetting() const { return Flg & 0x80; }
    bool Plain(int32_t bit) const;
};

// The voices whose render may meet a key-on, key-off, noise, pitch modulation or the reset (all
// of them with the sustain shortcut off).
template <class Latches> int32_t UnusualVoices(const Latches& l, bool shortcut) {
    return l.Pmon | l.Non | (l.Toggle ? l.Kof | l.Kip : 0) | (l.Resetting() || !shortcut ? 0xFF : 0);
}

inline bool StepLatches::Plain(int32_t bit) const { return !(UnusualVoices(*this, Short) & bit); }

StepLatches LatchesOf(SoundDsp& d) {
    return {d.Pitch,     d.VoiceOutput, d.BrrHeaderLatch, d.BrrDataLatch,  d.LoopedVoices,
            d.PmonLatch, d.NonLatch,    d.Noise,          d.KonToggle,     d.KofLatch,
            d.KonInProgress, d.Adsr1Latch, d.RateCounter, d.BrrNextAddress, d.Regs[kFlg],
            d.SustainShortcut};
}

// The render of a voice in its ADSR sustain with no key-on, key-off, noise, pitch modulation or
// end of sample: its output, ENVX and the exponential fall, taken when the voice's rate fires.
template <int Interp> [[gnu::always_inline]] inline int32_t SustainRender(DspVoice& voice, bool fires) {
    const int32_t level = voice.EnvLevel;
    const int32_t output = ((InterpolateSample<Interp>(voice) * level) >> 11) & ~1;
    voice.LastEnvx = level >> 4;
    const int32_t next = level - 1 - ((level - 1) >> 8);
    voice.HiddenEnv = next;
    if (fires) voice.EnvLevel = next;
    return output;
}

template <int Interp, class Latches>
[[gnu::always_inline]] inline void RenderWith(SoundDsp& d, int v, Latches& l) {
    DspVoice& voice = d.Voices[v];
    const int32_t bit = 1 << v;
    if (l.Plain(bit) && voice.KeyOnDelay == 0 && voice.EnvMode == EnvSustain && (l.Adsr1 & 0x80) &&
        (l.Header & 3) != 1) [[likely]] {
        // A voice in its ADSR sustain with no key-on, key-off, noise, pitch modulation or end of
        // sample: the steps below without the tests that cannot pass (an envelope of 0 gives
        // output 0 whatever the sample).
        l.Output = SustainRender<Interp>(voice, (l.Firing() >> (d.Regs[v * 16 + kAdsr2] & 31)) & 1);
        return;
    }
    if (l.Pmon & bit) l.Pitch += ((l.Output >> 5) * l.Pitch) >> 10;
    if (voice.KeyOnDelay) {
        if (voice.KeyOnDelay == 5) {
            voice.BrrAddress = l.NextAddress(d.Ram);
            voice.BrrOffset = 1;
            voice.RingIndex = 0;
            l.Header = 0;
            if (d.KeyOnHookArmed) {
                d.KeyOnHookArmed = false;
                if (d.KeyOnHook) d.KeyOnHookDue = true;
            }
        }
        voice.KeyOnDelay--;
        voice.EnvLevel = voice.HiddenEnv = 0;
        voice.Position = (voice.KeyOnDelay & 3) ? 0x4000 : 0;
        l.Pitch = 0;
    }
    // A zero envelope silences the sample whatever it is, so it is not computed then.
    if (voice.EnvLevel == 0) {
        l.Output = 0;
    } else {
        int32_t sample;
        if (l.Non & bit) [[unlikely]] sample = Wrap16(l.Noise * 2);
        else sample = InterpolateSample<Interp>(voice);
        l.Output = ((sample * voice.EnvLevel) >> 11) & ~1;
    }
    voice.LastEnvx = voice.EnvLevel >> 4;
    if (l.Resetting() || (l.Header & 3) == 1) {
        voice.EnvMode = EnvRelease;
        voice.EnvLevel = 0;
    }
    if (l.Toggle) {
        if (l.Kof & bit) voice.EnvMode = EnvRelease;
        if (l.Kip & bit) {
            voice.KeyOnDelay = 5;
            voice.EnvMode = EnvAttack;
        }
    }
    if (!voice.KeyOnDelay) StepEnvelope(voice, d.Regs + v * 16, l.Adsr1, l.Firing());
}

// The decode of a voice's next BRR word, with the move to the next block or the loop.
template <class Latches> [[gnu::always_inline]] inline void DecodeWordWith(SoundDsp& d, int v, Latches& l) {
    DspVoice& voice = d.Voices[v];
    DecodeBrrWord(voice, d.Ram, l.Header, l.DataByte(d.Ram, voice));
    voice.BrrOffset += 2;
    if (voice.BrrOffset >= 9) {
        voice.BrrAddress = (voice.BrrAddress + 9) & 0xFFFF;
        if (l.Header & 1) {
            voice.BrrAddress = l.NextAddress(d.Ram);
            l.Looped = 1 << v;
        }
        voice.BrrOffset = 1;
    }
}

// The decode step without its mixing call.
template <class Latches> [[gnu::always_inline]] inline void DecodeWith(SoundDsp& d, int v, Latches& l) {
    DspVoice& voice = d.Voices[v];
    l.Looped = 0;
    if (voice.Position >= 0x4000) DecodeWordWith(d, v, l);
    const int32_t pos = (voice.Position & 0x3FFF) + l.Pitch;
    voice.Position = pos > 0x7FFF ? 0x7FFF : pos;
}
} // namespace

void SoundDsp::DecodeBrr(DspVoice& voice) { DecodeBrrWord(voice, Ram, BrrHeaderLatch, BrrDataLatch); }

int32_t SoundDsp::Interpolate(const DspVoice& voice) const { return InterpolateSample<kAnyInterpolation>(voice); }

void SoundDsp::RunEnvelope(DspVoice& voice) { EnvelopeStep(voice.Index); }

inline void SoundDsp::EnvelopeStep(int v) {
    StepEnvelope(Voices[v], Regs + v * 16, Adsr1Latch, FiringRates(RateCounter));
}


void SoundDsp::VoiceRender(DspVoice& voice) { RenderVoice<kAnyInterpolation>(voice.Index); }

template <int Interp> inline void SoundDsp::RenderVoice(int v) {
    StepLatches l = LatchesOf(*this);
    RenderWith<Interp>(*this, v & 7, l);
}

void SoundDsp::VoiceDecodeStep(DspVoice& voice) { DecodeVoice(voice.Index); }

inline void SoundDsp::DecodeVoice(int v) {
    StepLatches l = LatchesOf(*this);
    DecodeWith(*this, v & 7, l);
    MixVoice(v, 0);
}

// ---------------------------------------------------------------------------------------------
// Echo, mixing and output

uint8_t* SoundDsp::EchoMemory() { return Settings.EchoBufferSeparate ? EchoArea : Ram; }

namespace {
// An echo sample's two bytes at `at` (below $10000) of 64 KiB echo memory, little-endian, the
// second wrapping past $FFFF; on a little-endian host one 16-bit access where they do not wrap.
inline int32_t EchoWord(const uint8_t* m, uint32_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        if (at < 0xFFFF) {
            uint16_t w;
            std::memcpy(&w, m + at, 2);
            return int16_t(w);
        }
    }
    return int16_t(uint16_t(m[at] | m[(at + 1) & 0xFFFF] << 8));
}

inline void PutEchoWord(uint8_t* m, uint32_t at, int32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        if (at < 0xFFFF) {
            const uint16_t w = uint16_t(value);
            std::memcpy(m + at, &w, 2);
            return;
        }
    }
    m[at] = uint8_t(value);
    m[(at + 1) & 0xFFFF] = uint8_t(uint32_t(value) >> 8);
}
} // namespace

int32_t SoundDsp::EchoRead16(uint32_t address) { return EchoWord(EchoMemory(), address & 0xFFFF); }

void SoundDsp::EchoWrite16(uint32_t address, int32_t value) { PutEchoWord(EchoMemory(), address & 0xFFFF, value); }

void SoundDsp::EchoStep1() {
    EchoHistoryPos = (EchoHistoryPos + 1) & 7;
    EchoAddress = (EsaLatch * 256 + EchoOffset) & 0xFFFF;
    EchoHistory[EchoHistoryPos][0] = EchoHistory[EchoHistoryPos + 8][0] = EchoRead16(uint32_t(EchoAddress)) >> 1;
    const int16_t* e1 = EchoHistory[EchoHistoryPos + 1];
    const int32_t c0 = S8(Regs[kFir]);
    EchoInput[0] = (c0 * e1[0]) >> 6;
    EchoInput[1] = (c0 * e1[1]) >> 6;
}

void SoundDsp::EchoStep2() {
    const int32_t c1 = S8(Regs[kFir + 0x10]), c2 = S8(Regs[kFir + 0x20]);
    for (int ch = 0; ch < 2; ch++)
        EchoInput[ch] += ((c1 * EchoHistory[EchoHistoryPos + 2][ch]) >> 6) +
                         ((c2 * EchoHistory[EchoHistoryPos + 3][ch]) >> 6);
    EchoHistory[EchoHistoryPos][1] = EchoHistory[EchoHistoryPos + 8][1] =
        EchoRead16(uint32_t(EchoAddress) + 2) >> 1;
}

void SoundDsp::EchoStep3() {
    const int32_t c3 = S8(Regs[kFir + 0x30]), c4 = S8(Regs[kFir + 0x40]), c5 = S8(Regs[kFir + 0x50]);
    for (int ch = 0; ch < 2; ch++)
        EchoInput[ch] += ((c3 * EchoHistory[EchoHistoryPos + 4][ch]) >> 6) +
                         ((c4 * EchoHistory[EchoHistoryPos + 5][ch]) >> 6) +
                         ((c5 * EchoHistory[EchoHistoryPos + 6][ch]) >> 6);
}

void SoundDsp::EchoStep4() {
    const int32_t c6 = S8(Regs[kFir + 0x60]), c7 = S8(Regs[kFir + 0x70]);
    for (int ch = 0; ch < 2; ch++) {
        const int32_t t = Wrap16(EchoInput[ch] + ((c6 * EchoHistory[EchoHistoryPos + 7][ch]) >> 6));
        EchoInput[ch] = Clamp16(t + Wrap16((c7 * EchoHistory[EchoHistoryPos + 8][ch]) >> 6)) & ~1;
    }
}

void SoundDsp::MixStep() {
    MainSum[0] = Clamp16(Wrap16((S8(Regs[kMvolL]) * MainSum[0]) >> 7) +
                         Wrap16((S8(Regs[kEvolL]) * EchoInput[0]) >> 7));
    const int32_t efb = S8(Regs[kEfb]);
    for (int ch = 0; ch < 2; ch++)
        EchoSum[ch] = Clamp16(EchoSum[ch] + Wrap16((efb * EchoInput[ch]) >> 7)) & ~1;
}

void SoundDsp::OutputStep() {
    int32_t right = Clamp16(Wrap16((S8(Regs[kMvolR]) * MainSum[1]) >> 7) +
                            Wrap16((S8(Regs[kEvolR]) * EchoInput[1]) >> 7));
    int32_t left = MainSum[0];
    if (Regs[kFlg] & 0x40) left = right = 0;
    MainSum[0] = MainSum[1] = 0;
    if (Output) Output->Push(int16_t(left), int16_t(right));
    if (Settings.HasMsu1) KzvMsu1MixSamples(2);
}

void SoundDsp::EchoOffsetStep() {
    if (EchoOffset == 0) EchoLength = (Regs[kEdl] & 15) * 2048;
    EchoOffset += 4;
    // With EDL 0 the length is 0: the buffer is the one entry at ESA.
    if (EchoOffset >= EchoLength) EchoOffset = 0;
}

void SoundDsp::EchoWrite(int channel) {
    if (!(FlgLatch & 0x20)) EchoWrite16(uint32_t(EchoAddress) + 2 * channel, EchoSum[channel]);
    EchoSum[channel] = 0;
}

void SoundDsp::KeyOnSampling() {
    KonToggle ^= 1;
    if (KonToggle) NewKeyOn &= ~KonInProgress;
}

void SoundDsp::KeyOnTaking() {
    if (KonToggle) {
        KonInProgress = NewKeyOn;
        KofLatch = Regs[kKof];
    }
}

// Step 28: the noise, echo and directory selections and FLG for the next sample.
inline void SoundDsp::Step28Latches() {
    NonLatch = Regs[kNon];
    EonLatch = Regs[kEon];
    DirLatch = Regs[kDir];
    FlgLatch = Regs[kFlg];
}

// Step 29 before the left echo write: key-on sampling, ESA, and the echo offset.
inline void SoundDsp::Step29Latches() {
    KeyOnSampling();
    EsaLatch = Regs[kEsa];
    EchoOffsetStep();
}

void SoundDsp::NoiseStep() {
    if (--RateCounter < 0) RateCounter = 30719;
    const int rate = Regs[kFlg] & 31;
    if ((FiringRates(RateCounter) >> rate) & 1)
        Noise = (Noise >> 1) ^ (((Noise ^ (Noise >> 1)) & 1) << 14);
}

// ---------------------------------------------------------------------------------------------
// Samples with every voice at rest
//
// A voice at rest has envelope 0 in release, no key-on delay, ENVX 0 latched from its last
// render, pitch 0 and an interpolation position below $4000. With no key-on pending or in
// progress (none can start inside one Run(): only a KON write starts one), no voice output
// (0 since the last render), and pitch 0 (so pitch modulation adds 0 x pitch), every voice
// action of a whole sample, taken at phase 0, leaves the voice as it was:
// - the render computes output 0 (envelope 0), ENVX 0; the release checks and KOF set the
//   release mode the voice is in; the release envelope stays at 0; the key-on branch is not met;
// - the decode step decodes nothing (position below $4000) and adds pitch 0 to the position;
// - both mixing calls add nothing (output 0).
// What the sample does change is the shared latches and the register image, each left with the
// value of its last writer in the step order:
// - ENDX: steps 0/2 publish ENDX | LoopedVoices (the loop flag of the previous sample's last
//   decode); every later update ORs in 0 and publishes the same; LoopedVoices ends 0;
// - ENVX and OUTX of every voice are written 0 (each from a latch set to 0 just before);
// - steps 17-21 (SRCN of voice 0, the DIR latched before step 28): BrrNextAddress, ADSR1, and
//   step 21-22 the pitch of voice 0; step 25 voice 0's BRR data and header bytes, read before
//   this sample's echo writes at steps 29-30;
// - step 31: the directory address of voice 1's SRCN under the new DIR latch, SRCN of voice 2;
// - the echo, mixing, output, key-on sampling and noise steps run as themselves, in order.
// Within one Run() no register but ENDX/ENVX/OUTX changes and no key-on starts, so once the
// voices are at rest every further whole sample of the same run is quiet too.

bool SoundDsp::VoicesAtRest() const {
    if (!SkipQuietSamples || VoiceOutput != 0 || NewKeyOn != 0 || KonInProgress != 0) return false;
    for (int i = 0; i < 8; i++) {
        const DspVoice& v = Voices[i];
        if (v.EnvLevel != 0 || v.EnvMode != EnvRelease || v.KeyOnDelay != 0 || v.LastEnvx != 0 ||
            v.Position >= 0x4000 || Regs[i * 16 + kPitchL] != 0 || (Regs[i * 16 + kPitchH] & 0x3F) != 0)
            return false;
    }
    return true;
}

void SoundDsp::QuietSample() {
    EndxLatch = Regs[kEndx] | LoopedVoices;
    Regs[kEndx] = ReadImage[kEndx] = uint8_t(EndxLatch);
    LoopedVoices = 0;
    for (int v = 0; v < 8; v++) {
        Regs[v * 16 + kOutx] = ReadImage[v * 16 + kOutx] = 0;
        Regs[v * 16 + kEnvx] = ReadImage[v * 16 + kEnvx] = 0;
    }
    EnvxLatch = OutxLatch = 0;
    const DspVoice& v0 = Voices[0];
    const uint32_t dir0 = uint32_t(((DirLatch * 64 + Regs[kSrcn]) * 4) & 0xFFFF) + 2;
    BrrNextAddress = Ram[dir0 & 0xFFFF] | Ram[(dir0 + 1) & 0xFFFF] << 8;
    Adsr1Latch = Regs[kAdsr1];
    Pitch = Regs[kPitchL] + ((Regs[kPitchH] & 0x3F) << 8);
    EchoStep1();
    EchoStep2();
    EchoStep3();
    BrrDataLatch = Ram[(v0.BrrAddress + v0.BrrOffset) & 0xFFFF];
    BrrHeaderLatch = Ram[v0.BrrAddress & 0xFFFF];
    EchoStep4();
    MixStep();
    PmonLatch = Regs[kPmon] & 0xFE;
    OutputStep();
    Step28Latches();
    Step29Latches();
    EchoWrite(0);
    FlgLatch = Regs[kFlg];
    KeyOnTaking();
    NoiseStep();
    EchoWrite(1);
    DirAddress = ((DirLatch * 64 + Regs[16 + kSrcn]) * 4) & 0xFFFF;
    SrcnLatch = Regs[32 + kSrcn];
    QuietSamples++;
}

// ---------------------------------------------------------------------------------------------
// Whole samples
//
// A run at phase 0 with 22 steps or more to go takes steps 0-21 of the sample in one pass over
// the voices, each voice from its directory fetch to its ENVX write, and goes on with the steps
// at step 22 (or ends there). Nothing outside the DSP sees the inside of a run, and the voices' actions meet only
// in shared latches, which the pass visits in the order of the steps:
// - voice v's render takes the output of voice v-1's render (pitch modulation), and the KON/KOF,
//   noise, rate counter and PMON/NON latches set at steps 27-30 of the sample before, which no
//   step from 0 to 21 changes;
// - the main and echo sums take voices 0 to 7 in order in both channels (voice 0's left channel
//   at step 31 of the sample before, its right at step 0), each voice's two channels with no
//   other voice between;
// - ENDX takes each voice's loop flag and key-on in voice order, each publish the latch of the
//   voice before;
// - a voice's directory entry, pitch, ADSR1 and BRR bytes are read between its fetch and its
//   decode, with no RAM write between (echo writes are at steps 29-30); the registers do not
//   change inside a run but for ENDX/ENVX/OUTX, which no voice reads.
// The latches that carry a value from one step of a voice to the next (pitch, BRR bytes,
// directory entry, ADSR1, OUTX/ENVX) are locals, and the pass leaves every field as the steps
// leave it at phase 22.

namespace {
struct WholeLatches {
    int32_t Pitch, Output, Header, Data, Looped;
    int32_t Pmon, Non, Noise, Toggle, Kof, Kip, Adsr1;
    uint32_t Rates; // the rates firing at this sample's rate counter
    // The directory entry the voice takes, found only when a key-on or a loop reads it: the voice,
    // and its key-on delay when its entry was fetched. DIR, the SRCN latch, the first voice's
    // directory address and the SRCN registers stay as they are until the pass ends.
    const SoundDsp* Dsp;
    int Voice, First;
    int32_t DelayAtFetch;
    int32_t NextAddress(const uint8_t* ram) const {
        uint32_t dir;
        // The first voice's address and the next voice's SRCN were latched before the pass.
        if (Voice == First) dir = uint32_t(Dsp->DirAddress);
        else if (Voice == First + 1) dir = uint32_t((Dsp->DirLatch * 64 + Dsp->SrcnLatch) * 4) & 0xFFFF;
        else dir = uint32_t((Dsp->DirLatch * 64 + Dsp->Regs[Voice * 16 + kSrcn]) * 4) & 0xFFFF;
        const uint32_t entry = dir + (DelayAtFetch ? 0 : 2);
        return ram[entry & 0xFFFF] | ram[(entry + 1) & 0xFFFF] << 8;
    }
    uint32_t Firing() const { return Rates; }
    // The BRR data byte as fetched before the render: read at the decode, which comes only when
    // the render has not moved the voice (a key-on leaves the position at 0), unless the pass
    // leaves it in the latch and has read it already.
    bool DataRead;
    int32_t DataByte(const uint8_t* ram, const DspVoice& voice) const {
        return DataRead ? Data : ram[(voice.BrrAddress + voice.BrrOffset) & 0xFFFF];
    }
    bool Reset; // FLG's reset bit (FLG is not written inside a run)
    bool Resetting() const { return Reset; }
    int32_t Unusual;
    bool Plain(int32_t bit) const { return !(Unusual & bit); }
};

// The amplitudes of voices First to Last - 1 (volume times output, shifted by 7) added into the
// four mixing sums, main left and right and echo left and right, in voice order; without the
// right channel of the last voice when Cut. An amplitude is within 16 bits, as the output is at
// most 32752 in size, and the sums are, so a saturating 16-bit add is the clamped add of the
// steps. The outputs of the voices outside the pass are 0.
#if defined(__SSE2__)
struct VoiceOutputs {
    __m128i Lanes = _mm_setzero_si128();
    template <int v> void Set(int32_t output) { Lanes = _mm_insert_epi16(Lanes, output, v); }
    template <int v> int32_t Get() const { return int16_t(_mm_extract_epi16(Lanes, v)); }
};
#else
struct VoiceOutputs {
    int16_t Lanes[8] = {};
    template <int v> void Set(int32_t output) { Lanes[v] = int16_t(output); }
    template <int v> int32_t Get() const { return Lanes[v]; }
};
#endif

#if defined(__SSE2__)
// Lane v: voice v's left and right volumes (0 in a muted channel and in the cut right channel),
// and all ones when its echo is on.
struct VoiceVolumes {
    __m128i L, R, EchoOn;
};
#else
struct VoiceVolumes {
    int32_t L[8], R[8];
    uint32_t EchoOn;
};
#endif

// Without the mute selects when not Masked; cut: the voices whose right channel is left out.
template <bool Masked> inline VoiceVolumes VolumesOf(const uint8_t* regs, uint32_t eon, uint32_t mask, uint32_t cut) {
#if defined(__SSE2__)
    // Lane v: voice v's VOL(L) and VOL(R), the first two bytes of its row of registers.
    auto row = [regs](int v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(regs + 16 * v)); };
    const __m128i w0123 = _mm_unpacklo_epi32(_mm_unpacklo_epi16(row(0), row(1)), _mm_unpacklo_epi16(row(2), row(3)));
    const __m128i w4567 = _mm_unpacklo_epi32(_mm_unpacklo_epi16(row(4), row(5)), _mm_unpacklo_epi16(row(6), row(7)));
    const __m128i vols = _mm_unpacklo_epi64(w0123, w4567);
    __m128i volL = _mm_srai_epi16(_mm_slli_epi16(vols, 8), 8), volR = _mm_srai_epi16(vols, 8);
    const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    auto lanesOf = [bits](uint32_t m) { return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(int16_t(m & 0xFF)), bits), bits); };
    if constexpr (Masked) {
        volL = _mm_and_si128(volL, lanesOf(mask));
        volR = _mm_and_si128(volR, lanesOf(mask >> 8));
    }
    if (cut) volR = _mm_andnot_si128(lanesOf(cut), volR);
    return {volL, volR, lanesOf(eon)};
#else
    VoiceVolumes vol;
    for (int v = 0; v < 8; v++) {
        const int32_t bit = 1 << v;
        vol.L[v] = S8(regs[16 * v + kVolL]);
        vol.R[v] = (cut & bit) ? 0 : S8(regs[16 * v + kVolR]);
        if (Masked) {
            if (!(mask & bit)) vol.L[v] = 0;
            if (!(mask & (bit << 8))) vol.R[v] = 0;
        }
    }
    vol.EchoOn = eon;
    return vol;
#endif
}

#if defined(__SSE2__)
// The sums as 16-bit lanes 0-3 (main left and right, echo left and right).
template <int First, int Last> inline __m128i MixVoiceLanes(const VoiceVolumes& vol, const VoiceOutputs& outs, __m128i sums) {
    const __m128i o = outs.Lanes;
    auto amplitude = [o](__m128i v) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(v, o), 9), _mm_srli_epi16(_mm_mullo_epi16(v, o), 7));
    };
    const __m128i ampL = amplitude(vol.L), ampR = amplitude(vol.R);
    const __m128i echoOn = vol.EchoOn;
    const __m128i lr03 = _mm_unpacklo_epi16(ampL, ampR), lr47 = _mm_unpackhi_epi16(ampL, ampR);
    const __m128i e03 = _mm_and_si128(lr03, _mm_unpacklo_epi16(echoOn, echoOn));
    const __m128i e47 = _mm_and_si128(lr47, _mm_unpackhi_epi16(echoOn, echoOn));
    // Voice v's four amplitudes in the 64-bit half v & 1 of quads[v / 2].
    const __m128i quads[4] = {_mm_unpacklo_epi32(lr03, e03), _mm_unpackhi_epi32(lr03, e03),
                              _mm_unpacklo_epi32(lr47, e47), _mm_unpackhi_epi32(lr47, e47)};
    [&]<int... V>(std::integer_sequence<int, V...>) {
        ((sums = _mm_adds_epi16(sums, ((First + V) & 1) ? _mm_srli_si128(quads[(First + V) / 2], 8) : quads[(First + V) / 2])), ...);
    }(std::make_integer_sequence<int, Last - First>{});
    return sums;
}
#endif

template <int First, int Last>
inline void MixVoices(const VoiceVolumes& vol, const VoiceOutputs& outs, int32_t* main, int32_t* echo) {
#if defined(__SSE2__)
    __m128i sums = _mm_setr_epi16(int16_t(main[0]), int16_t(main[1]), int16_t(echo[0]), int16_t(echo[1]), 0, 0, 0, 0);
    sums = MixVoiceLanes<First, Last>(vol, outs, sums);
    main[0] = int16_t(_mm_extract_epi16(sums, 0));
    main[1] = int16_t(_mm_extract_epi16(sums, 1));
    echo[0] = int16_t(_mm_extract_epi16(sums, 2));
    echo[1] = int16_t(_mm_extract_epi16(sums, 3));
#else
    for (int v = First; v < Last; v++) {
        const int32_t l = (vol.L[v] * outs.Lanes[v]) >> 7, r = (vol.R[v] * outs.Lanes[v]) >> 7;
        main[0] = Clamp16(main[0] + l);
        main[1] = Clamp16(main[1] + r);
        if (vol.EchoOn & (1 << v)) {
            echo[0] = Clamp16(echo[0] + l);
            echo[1] = Clamp16(echo[1] + r);
        }
    }
#endif
}
} // namespace

namespace {
// The kinds of pass over the voices: from voice 1 to 8, the common one; from voice 1 to one before
// 8 (a run that ends inside the sample); from a voice after 1 to 8 (a run that starts inside it).
// Each has its own copy, the bound that varies given at run time.
enum : int { kFullPass, kHeadPass, kTailPass };
} // namespace

template <int Interp, int First, int Last> inline void SoundDsp::WholeSampleVoices() {
    static_assert(First >= 1 && First < Last && Last <= 8);
    constexpr int Pass = First > 1 ? kTailPass : Last < 8 ? kHeadPass : kFullPass;
    WholeSampleVoicesWith<Interp, Pass>(First, Last);
}

// Voices first to last - 1 in one pass: steps 3 * first - 3 to 3 * last - 4, each voice v the
// three steps from its directory fetch (3v - 3) to its decode (3v - 1). Last 8 takes step 21 as
// well (voice 7's right channel and ENDX, voice 0's fetch), and the run goes on at step 22; a
// smaller last stops where voice last's fetch would be, the latches as those steps leave them.
// The voices' code is one copy for every first voice (and in a pass that stops inside the sample,
// one for a voice as the last and one for it before the last); what comes before and after them,
// short, is taken with the bound as a constant.
template <int Interp, int Pass> [[gnu::noinline, gnu::flatten]] void SoundDsp::WholeSampleVoicesWith(int first, int last) {
    if constexpr (Pass != kTailPass) first = 1;
    if constexpr (Pass != kHeadPass) last = 8;
    constexpr bool Whole = Pass != kHeadPass;
    WholeLatches l;
    // Set by the pass's voices, which the compiler cannot tell from bounds it does not know.
    if constexpr (Pass == kHeadPass) l.Data = 0;
    l.Output = VoiceOutput;
    l.Pmon = PmonLatch;
    l.Non = NonLatch;
    l.Noise = Noise;
    l.Toggle = KonToggle;
    l.Kof = KofLatch;
    l.Kip = KonInProgress;
    l.Rates = FiringRates(RateCounter);
    l.Reset = Regs[kFlg] & 0x80;
    l.Unusual = UnusualVoices(l, SustainShortcut);
    VoiceOutputs outs;
    l.Dsp = this;
    l.First = first;
    int32_t lastOutput = 0;
    int32_t endx;
    // Step 3 * first - 3: the voice before's right channel and ENDX; the two steps after, its
    // OUTX and ENVX latches; the OUTX and ENVX writes of the voice two before from the latches as
    // they stand (a register write between runs sets them).
    auto before = [&]<int P>() {
        MixVoice(P, 1);
        endx = Regs[kEndx] | LoopedVoices;
        if (Voices[P].KeyOnDelay == 5) endx &= ~(1 << P);
        if constexpr (P >= 1) {
            WriteOutxReg(P - 1);
            WriteEnvxReg(P - 1);
        }
        if constexpr (Whole) {
            Regs[P * 16 + kOutx] = ReadImage[P * 16 + kOutx] = uint8_t(VoiceOutput >> 8);
            if constexpr (P <= 5) Regs[P * 16 + kEnvx] = ReadImage[P * 16 + kEnvx] = uint8_t(Voices[P].LastEnvx);
        }
    };
    // Each voice with its number as a constant, and whether it is the pass's last.
    auto voicePass = [&]<int v, bool LastVoice>() {
        DspVoice& voice = Voices[v];
        const uint8_t* vr = Regs + v * 16;
        // The last voice of a pass that stops inside the sample: only its left channel is mixed
        // (at its decode), its ENDX bit not yet taken.
        constexpr bool cut = !Whole && LastVoice;
        l.Voice = v;
        l.DelayAtFetch = voice.KeyOnDelay;
        l.Adsr1 = vr[kAdsr1];
        l.Pitch = vr[kPitchL] + ((vr[kPitchH] & 0x3F) << 8);
        l.DataRead = LastVoice;
        if (l.DataRead) l.Data = Ram[(voice.BrrAddress + voice.BrrOffset) & 0xFFFF];
        l.Header = Ram[voice.BrrAddress & 0xFFFF];
        // ENDX as voice 6 publishes it (the publishes before are written over unread).
        if constexpr (v == 7) Regs[kEndx] = ReadImage[kEndx] = uint8_t(endx);
        lastOutput = l.Output;
        const int32_t bit = 1 << v;
        RenderWith<Interp>(*this, v, l);
        DecodeWith(*this, v, l);
        outs.template Set<v>(l.Output);
        if constexpr (!cut) {
            endx |= l.Looped;
            if (voice.KeyOnDelay == 5) endx &= ~bit;
        }
        // A voice's OUTX and ENVX are written three steps after their latches, at 3v + 3 and
        // 3v + 4: in a pass to voice 8 those of voices up to 5 and the OUTX of voice 6 (steps 22,
        // 24 and 25 write voice 6's ENVX and voice 7's OUTX and ENVX from the latches).
        if constexpr (Whole && v <= 6) Regs[v * 16 + kOutx] = ReadImage[v * 16 + kOutx] = uint8_t(l.Output >> 8);
        if constexpr (Whole && v <= 5) Regs[v * 16 + kEnvx] = ReadImage[v * 16 + kEnvx] = uint8_t(voice.LastEnvx);
    };
    // The voices after the pass, Last as a constant.
    auto after = [&]<int Last>() {
        // In a pass that stops inside the sample, the OUTX and ENVX writes of voices up to
        // Last - 3 (voice 0's output as it was before the pass).
        if constexpr (!Whole && Last >= 3)
            [&]<int... V>(std::integer_sequence<int, V...>) {
                ((Regs[V * 16 + kOutx] = ReadImage[V * 16 + kOutx] = uint8_t((V == 0 ? VoiceOutput : outs.template Get<V>()) >> 8),
                  Regs[V * 16 + kEnvx] = ReadImage[V * 16 + kEnvx] = uint8_t(Voices[V].LastEnvx)),
                 ...);
            }(std::make_integer_sequence<int, Last - 2>{});
        // The outputs of the voices outside the pass are 0 and add nothing (voice 0 is never in
        // one).
        constexpr uint32_t Cut = Whole ? 0 : 1u << (Last - 1);
        const VoiceVolumes volumes = VoiceMask == 0xFFFF ? VolumesOf<false>(Regs, uint32_t(EonLatch), VoiceMask, Cut)
                                                         : VolumesOf<true>(Regs, uint32_t(EonLatch), VoiceMask, Cut);
        MixVoices<1, Last>(volumes, outs, MainSum, EchoSum);
        VoiceOutput = l.Output;
        LoopedVoices = l.Looped;
        BrrHeaderLatch = l.Header;
        BrrDataLatch = l.Data;
        EndxLatch = endx;
        if constexpr (Whole) {
            // Voice 6's OUTX latch (step 19) and ENVX latch (step 20).
            OutxLatch = (lastOutput >> 8) & 0xFF;
            EnvxLatch = Voices[6].LastEnvx;
            // Steps 17 and 20: voice 0's directory address (from its SRCN as step 17 latched it,
            // before a pass from voice 7), voice 1's SRCN; step 21: voice 0's fetch.
            DirAddress = ((DirLatch * 64 + (first == 7 ? SrcnLatch : Regs[kSrcn])) * 4) & 0xFFFF;
            SrcnLatch = Regs[16 + kSrcn];
            DirectoryFetch(0);
        } else {
            // The last voice's fetch, pitch and BRR bytes stay in the latches; the voice before's
            // ENDX is published, its OUTX and ENVX latched.
            constexpr int L = Last - 1;
            Regs[kEndx] = ReadImage[kEndx] = uint8_t(endx);
            OutxLatch = (lastOutput >> 8) & 0xFF;
            EnvxLatch = Voices[L - 1].LastEnvx;
            Pitch = l.Pitch;
            Adsr1Latch = l.Adsr1;
            BrrNextAddress = l.NextAddress(Ram);
            // Step 3L - 1: voice Last's directory address (its SRCN latched before the pass when
            // it is the voice after the first), the SRCN of the voice after it.
            DirAddress = ((DirLatch * 64 + (Last == 2 ? SrcnLatch : Regs[Last * 16 + kSrcn])) * 4) & 0xFFFF;
            SrcnLatch = Regs[((Last + 1) & 7) * 16 + kSrcn];
        }
    };
    if constexpr (Whole) {
        // Into the voices at the first.
#define KZV_VOICE_FROM(V) \
    case V: before.template operator()<V - 1>(); goto voice##V;
        switch (first) {
            KZV_VOICE_FROM(1)
            KZV_VOICE_FROM(2)
            KZV_VOICE_FROM(3)
            KZV_VOICE_FROM(4)
            KZV_VOICE_FROM(5)
            KZV_VOICE_FROM(6)
        default: before.template operator()<6>(); goto voice7;
        }
#undef KZV_VOICE_FROM
    voice1:
        voicePass.template operator()<1, false>();
    voice2:
        voicePass.template operator()<2, false>();
    voice3:
        voicePass.template operator()<3, false>();
    voice4:
        voicePass.template operator()<4, false>();
    voice5:
        voicePass.template operator()<5, false>();
    voice6:
        voicePass.template operator()<6, false>();
    voice7:
        voicePass.template operator()<7, true>();
        after.template operator()<8>();
    } else {
        // Voices 1 to 5 as they come, until the last one, which voice 6 is when none before is.
        before.template operator()<0>();
        [&]<int... V>(std::integer_sequence<int, V...>) {
            if (((last == V + 2 ? (voicePass.template operator()<V + 1, true>(), after.template operator()<V + 2>(), false)
                                : (voicePass.template operator()<V + 1, false>(), true)) &&
                 ...)) {
                voicePass.template operator()<6, true>();
                after.template operator()<7>();
            }
        }(std::make_integer_sequence<int, 5>{});
    }
}

// ---------------------------------------------------------------------------------------------
// The sample clock

// The voice actions of the step machine under Mode: an interpolation mode, or kQuietSteps for
// the variant that does only what a voice at rest changes.
template <int Mode> inline void SoundDsp::Mix(int v, int channel) {
    if constexpr (Mode != kQuietSteps) MixVoice(v, channel);
}

template <int Mode> inline void SoundDsp::Render(int v) {
    if constexpr (Mode != kQuietSteps) RenderVoice<Mode>(v);
}

template <int Mode> inline void SoundDsp::Decode(int v) {
    if constexpr (Mode == kQuietSteps) LoopedVoices = 0;
    else DecodeVoice(v);
}

template <int Mode> inline void SoundDsp::WriteOutx(int v) {
    WriteOutxReg(v);
    Mix<Mode>(v + 1, 1);
    EndxLatchUpdate(v + 1);
    DirectoryFetch(v + 2);
}

template <int Mode> inline void SoundDsp::WriteEnvx(int v) {
    WriteEnvxReg(v);
    OutxLatch = (VoiceOutput >> 8) & 0xFF;
    PitchHighAndBrrFetch(v + 2);
    Render<Mode>(v + 2);
}

namespace {
struct EchoPair {
    int32_t L, R;
};

// The FIR coefficients, as 16-bit lanes each twice (left, right): 0-3 in C03, 4-7 in C47.
#if defined(__SSE2__)
struct FirTaps {
    __m128i C03, C47;
};
#else
struct FirTaps {
    int32_t C[8];
};
#endif

inline FirTaps FirTapsOf(const uint8_t* regs) {
#if defined(__SSE2__)
    const uint32_t lo = regs[kFir] | regs[kFir + 0x10] << 8 | regs[kFir + 0x20] << 16 | uint32_t(regs[kFir + 0x30]) << 24;
    const uint32_t hi = regs[kFir + 0x40] | regs[kFir + 0x50] << 8 | regs[kFir + 0x60] << 16 | uint32_t(regs[kFir + 0x70]) << 24;
    const __m128i bytes = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(lo)), _mm_cvtsi32_si128(int(hi)));
    const __m128i twice = _mm_unpacklo_epi8(bytes, bytes);
    return {_mm_srai_epi16(_mm_unpacklo_epi8(twice, twice), 8), _mm_srai_epi16(_mm_unpackhi_epi8(twice, twice), 8)};
#else
    FirTaps taps;
    for (int k = 0; k < 8; k++) taps.C[k] = S8(regs[kFir + 0x10 * k]);
    return taps;
#endif
}

// The FIR over the eight history entries from e[0] (the oldest, tap 0) to e[7] (the newest, tap
// 7): each product floored by 64, taps 0-6 summed and wrapped to 16 bits, tap 7 wrapped apart,
// the two added with saturation and bit 0 cleared.
#if defined(__SSE2__)
// The FIR's left and right results in 16-bit lanes 0 and 1.
inline __m128i EchoFirLanes(const FirTaps& taps, const int16_t (*e)[2]) {
    const __m128i c03 = taps.C03, c47 = taps.C47;
    const __m128i e03 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e[0]));
    const __m128i e47 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e[4]));
    // The 32-bit products from their low and high halves, taps in pairs (left, right).
    const __m128i lo03 = _mm_mullo_epi16(e03, c03), hi03 = _mm_mulhi_epi16(e03, c03);
    const __m128i lo47 = _mm_mullo_epi16(e47, c47), hi47 = _mm_mulhi_epi16(e47, c47);
    const __m128i t01 = _mm_srai_epi32(_mm_unpacklo_epi16(lo03, hi03), 6);
    const __m128i t23 = _mm_srai_epi32(_mm_unpackhi_epi16(lo03, hi03), 6);
    const __m128i t45 = _mm_srai_epi32(_mm_unpacklo_epi16(lo47, hi47), 6);
    const __m128i t67 = _mm_srai_epi32(_mm_unpackhi_epi16(lo47, hi47), 6);
    const __m128i s = _mm_add_epi32(_mm_add_epi32(t01, t23), t45);
    // Lanes 0-1: taps 0-6 (left, right); tap 7 alone.
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(s, _mm_unpackhi_epi64(s, s)), t67);
    const __m128i last = _mm_unpackhi_epi64(t67, t67);
    const __m128i wrapped = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(sum, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(last, 16), 16));
    return _mm_and_si128(_mm_packs_epi32(wrapped, wrapped), _mm_set1_epi16(-2));
}
#endif

inline EchoPair EchoFir(const FirTaps& taps, const int16_t (*e)[2]) {
#if defined(__SSE2__)
    const __m128i out = EchoFirLanes(taps, e);
    return {int16_t(_mm_extract_epi16(out, 0)), int16_t(_mm_extract_epi16(out, 1))};
#else
    int32_t sumL = 0, sumR = 0;
    for (int k = 0; k < 7; k++) {
        sumL += (taps.C[k] * e[k][0]) >> 6;
        sumR += (taps.C[k] * e[k][1]) >> 6;
    }
    return {Clamp16(Wrap16(sumL) + Wrap16((taps.C[7] * e[7][0]) >> 6)) & ~1,
            Clamp16(Wrap16(sumR) + Wrap16((taps.C[7] * e[7][1]) >> 6)) & ~1};
#endif
}
} // namespace

// Steps 22-31 in one go: voice 0's pitch and BRR bytes, the ENVX/OUTX writes of voices 6 and 7,
// the echo read, FIR, mixing and output, the latches, key-on, echo writes and noise, voice 0's
// render and decode, in the order of the steps, the echo input and buffer address kept in
// locals.
template <int Mode> inline void SoundDsp::SampleTail() {
    // Step 22.
    Pitch += (Regs[kPitchH] & 0x3F) << 8;
    WriteEnvxReg(6);
    OutxLatch = (VoiceOutput >> 8) & 0xFF;
    uint8_t* const echo = EchoMemory();
    const int32_t pos = (EchoHistoryPos + 1) & 7;
    EchoHistoryPos = pos;
    const uint32_t address = uint32_t(EsaLatch * 256 + EchoOffset) & 0xFFFF;
    EchoAddress = int32_t(address);
    int16_t (*const h)[2] = EchoHistory + pos;
    h[0][0] = h[8][0] = int16_t(EchoWord(echo, address) >> 1);
    // Step 23 (the right channel's read).
    EndxPublish(7);
    h[0][1] = h[8][1] = int16_t(EchoWord(echo, (address + 2) & 0xFFFF) >> 1);
    // Step 24.
    WriteOutxReg(7);
    // Step 25.
    BrrDataLatch = Ram[(Voices[0].BrrAddress + Voices[0].BrrOffset) & 0xFFFF];
    BrrHeaderLatch = Ram[Voices[0].BrrAddress & 0xFFFF];
    WriteEnvxReg(7);
    // Steps 22-25: the FIR over the eight entries from the oldest, the last two wrapped apart.
    const EchoPair in = EchoFir(FirTapsOf(Regs), h + 1);
    EchoInput[0] = in.L;
    EchoInput[1] = in.R;
    // Step 26.
    const int32_t left = Clamp16(Wrap16((S8(Regs[kMvolL]) * MainSum[0]) >> 7) + Wrap16((S8(Regs[kEvolL]) * in.L) >> 7));
    const int32_t efb = S8(Regs[kEfb]);
    const int32_t echoLeft = Clamp16(EchoSum[0] + Wrap16((efb * in.L) >> 7)) & ~1;
    const int32_t echoRight = Clamp16(EchoSum[1] + Wrap16((efb * in.R) >> 7)) & ~1;
    // Step 27.
    PmonLatch = Regs[kPmon] & 0xFE;
    MainSum[0] = left;
    EchoSum[0] = echoLeft;
    EchoSum[1] = echoRight;
    OutputStep();
    // Steps 28 and 29.
    Step28Latches();
    Step29Latches();
    const bool write = !(FlgLatch & 0x20);
    if (write) PutEchoWord(echo, address, echoLeft);
    EchoSum[0] = 0;
    // Step 30.
    KeyOnTaking();
    NoiseStep();
    Render<Mode>(0);
    if (write) PutEchoWord(echo, (address + 2) & 0xFFFF, echoRight);
    EchoSum[1] = 0;
    // Step 31.
    Decode<Mode>(0);
    DirectoryAddress(2);
    SampleTailsTaken++;
}

// ---------------------------------------------------------------------------------------------
// Steady samples
//
// Once a run has taken steps 20-31 of a sample itself, every latch the next sample reads is as the
// registers make it (they do not change inside a run). With voices 1-7 in their ADSR sustain, no
// key-on pending or in progress, KOF, PMON and NON 0 in the registers and the latches, and no
// reset, the render of voice 1-7 takes the sustain shortcut as long as its block does not end
// without a loop, and it stays in its sustain; voice 0 (in any envelope mode but a key-on) takes
// the full render and decode of the steps. The samples can run in a loop that keeps what they share
// in locals (pitches, rates, directory entries, volumes, FIR and echo settings) and leaves out
// what only their last writer leaves behind: the OUTX, ENVX and ENDX writes, the latches of the
// fetches and the latches set from the registers. The loop regroups the voices: voice 0's render
// and decode (steps 30-31) and voices 1-7 of the next sample (steps 0-21) see the same rate
// counter, and their amplitudes go into the sums of that next sample in voice order, so one mix
// takes all eight. A sample in which the block of voice 1-7 ends goes back to the steps. The RAM
// is read and written in the order of the steps: voices 1-7 read after the echo writes of the
// sample before, voice 0's header and first data byte before the echo writes of its sample, its
// second data byte after them.

bool SoundDsp::SteadyVoices() const {
    if (!SustainShortcut || PmonLatch || NonLatch || KofLatch || KonInProgress || NewKeyOn || (Regs[kPmon] & 0xFE) ||
        Regs[kNon] || Regs[kKof] || (Regs[kFlg] & 0x80))
        return false;
    if (Voices[0].KeyOnDelay) return false;
    for (int v = 1; v < 8; v++)
        if (Voices[v].KeyOnDelay || Voices[v].EnvMode != EnvSustain || !(Regs[v * 16 + kAdsr1] & 0x80)) return false;
    return true;
}

namespace {
// The latches of a decode in a steady sample: the voice's pitch, header and directory entry as the
// registers give them, the data bytes read at the decode (no RAM write comes between the fetch
// and the decode of voices 1-7).
struct SteadyLatches {
    int32_t Pitch, Header, Looped;
    uint32_t Entry;
    int32_t NextAddress(const uint8_t* ram) const { return ram[Entry & 0xFFFF] | ram[(Entry + 1) & 0xFFFF] << 8; }
    int32_t DataByte(const uint8_t* ram, const DspVoice& voice) const {
        return ram[(voice.BrrAddress + voice.BrrOffset) & 0xFFFF];
    }
};

#if defined(__SSE2__)
// Voices 1-7 of steady samples, voice v in 16-bit lane v (lane 0 unused): what their renders and
// decodes change (positions, levels, ENVX, the fallen levels, outputs), kept here through the
// loop and stored back after it, and the addresses of their block headers.
struct SteadyLanes {
    __m128i Position, Level, Envx, Hidden, Output, Pitch, RatesLo, RatesHi, HeaderAt;
    SteadyLanes(const DspVoice* voices, const int32_t* pitch, const uint32_t* rateBit) {
        auto lanes = [voices](int32_t DspVoice::*field) {
            return _mm_setr_epi16(0, int16_t(voices[1].*field), int16_t(voices[2].*field), int16_t(voices[3].*field),
                                  int16_t(voices[4].*field), int16_t(voices[5].*field), int16_t(voices[6].*field),
                                  int16_t(voices[7].*field));
        };
        Position = lanes(&DspVoice::Position);
        Level = lanes(&DspVoice::EnvLevel);
        Envx = Hidden = Output = HeaderAt = _mm_setzero_si128();
        Pitch = _mm_setr_epi16(0, int16_t(pitch[1]), int16_t(pitch[2]), int16_t(pitch[3]), int16_t(pitch[4]),
                               int16_t(pitch[5]), int16_t(pitch[6]), int16_t(pitch[7]));
        RatesLo = _mm_setr_epi32(0, int(rateBit[1]), int(rateBit[2]), int(rateBit[3]));
        RatesHi = _mm_setr_epi32(int(rateBit[4]), int(rateBit[5]), int(rateBit[6]), int(rateBit[7]));
    }
    template <int v> int32_t PositionOf() const { return _mm_extract_epi16(Position, v); }
    // The sustain render of every voice: the output of its interpolated sample under its level,
    // ENVX, and the exponential fall, taken where the voice's rate fires. An output fits 16 bits,
    // so it is the product's bits 11-26.
    void Render(const VoiceOutputs& samples, uint32_t rates) {
        const __m128i r = _mm_set1_epi32(int(rates));
        const __m128i fires = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(r, RatesLo), RatesLo),
                                              _mm_cmpeq_epi32(_mm_and_si128(r, RatesHi), RatesHi));
        const __m128i level = Level, sample = samples.Lanes;
        Output = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(sample, level), 5),
                                            _mm_srli_epi16(_mm_mullo_epi16(sample, level), 11)),
                               _mm_set1_epi16(-2));
        Envx = _mm_srli_epi16(level, 4);
        const __m128i less = _mm_sub_epi16(level, _mm_set1_epi16(1));
        Hidden = _mm_sub_epi16(less, _mm_srai_epi16(less, 8));
        Level = _mm_or_si128(_mm_and_si128(fires, Hidden), _mm_andnot_si128(fires, level));
    }
    // The voices whose position has reached the next BRR word: bit v for voice v.
    uint32_t Decoding() const {
        const __m128i at = _mm_cmpgt_epi16(Position, _mm_set1_epi16(0x3FFF));
        return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(at, at))) & 0xFE;
    }
    // The position step: the pitch is below $4000, so the sum stays below $8000.
    void Advance() { Position = _mm_add_epi16(_mm_and_si128(Position, _mm_set1_epi16(0x3FFF)), Pitch); }
    void HeadersAt(const uint16_t* at) { HeaderAt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    // Whether the four bytes from `address` (wrapping) hold the header of voice 1-7.
    bool MeetsHeader(uint32_t address) const {
        const __m128i d = _mm_sub_epi16(HeaderAt, _mm_set1_epi16(int16_t(address)));
        const __m128i near = _mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(3)), _mm_setzero_si128());
        return (_mm_movemask_epi8(near) & 0xFFFC) != 0;
    }
    VoiceOutputs Outputs(int32_t voice0) const {
        VoiceOutputs o;
        o.Lanes = _mm_insert_epi16(Output, voice0, 0);
        return o;
    }
    // Stores the voices' fields back; the outputs of voices 1-7 into outputs[1..7].
    void Store(DspVoice* voices, int32_t* outputs) const {
        alignas(16) int16_t pos[8], level[8], envx[8], hidden[8], out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(pos), Position);
        _mm_store_si128(reinterpret_cast<__m128i*>(level), Level);
        _mm_store_si128(reinterpret_cast<__m128i*>(envx), Envx);
        _mm_store_si128(reinterpret_cast<__m128i*>(hidden), Hidden);
        _mm_store_si128(reinterpret_cast<__m128i*>(out), Output);
        for (int v = 1; v < 8; v++) {
            voices[v].Position = pos[v];
            voices[v].EnvLevel = level[v];
            voices[v].LastEnvx = envx[v];
            voices[v].HiddenEnv = hidden[v];
            outputs[v] = out[v];
        }
    }
};
// The Gaussian interpolation of voices 1-7 at the positions of `lanes`, voice v in lane v (lane
// 0 is 0). Each voice's four products, floored by 2048, are 32-bit lanes; four voices' products
// transposed give each tap of theirs in a lane, so that the sum of the first three is wrapped to
// 16 bits and the fourth added as the steps do, and the pack to 16 bits saturates as the clamp.
inline VoiceOutputs GaussianLanes(const DspVoice* voices, const SteadyLanes& lanes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i samples[8], weights[8], products[8];
    samples[0] = weights[0] = zero;
    [&]<int... V>(std::integer_sequence<int, V...>) {
        ((samples[V + 1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
              voices[V + 1].Samples + voices[V + 1].RingIndex + (lanes.template PositionOf<V + 1>() >> 12))),
          weights[V + 1] = _mm_loadl_epi64(
              reinterpret_cast<const __m128i*>(kGaussRows.Row[(lanes.template PositionOf<V + 1>() >> 4) & 0xFF]))),
         ...);
    }(std::make_integer_sequence<int, 7>{});
    for (int v = 0; v < 8; v += 2) {
        // The samples are within 16 bits: the pack keeps them.
        const __m128i s = _mm_packs_epi32(samples[v], samples[v + 1]);
        const __m128i w = _mm_unpacklo_epi64(weights[v], weights[v + 1]);
        const __m128i lo = _mm_mullo_epi16(s, w), hi = _mm_mulhi_epi16(s, w);
        products[v] = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 11);
        products[v + 1] = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 11);
    }
    const auto sum = [](const __m128i* x) {
        const __m128i a = _mm_unpacklo_epi32(x[0], x[1]), b = _mm_unpacklo_epi32(x[2], x[3]);
        const __m128i c = _mm_unpackhi_epi32(x[0], x[1]), d = _mm_unpackhi_epi32(x[2], x[3]);
        const __m128i first3 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)),
                                             _mm_unpacklo_epi64(c, d));
        return _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(first3, 16), 16), _mm_unpackhi_epi64(c, d));
    };
    VoiceOutputs o;
    o.Lanes = _mm_and_si128(_mm_packs_epi32(sum(products), sum(products + 4)), _mm_set1_epi16(-2));
    return o;
}
// Steps 26 and 27 of a steady sample on the mixed sums (lanes 0-3: main left and right, echo
// left and right) and the FIR's results (lanes 0-1): each volume's product shifted by 7 and
// wrapped to 16 bits is its bits 7-22, and the clamped adds are saturating ones. Lanes 0-1 of
// the result: the output pair before the mute; lanes 2-3: the echo pair to write.
struct SteadyMixer {
    __m128i Volumes, EchoVolumes;
    explicit SteadyMixer(const uint8_t* regs)
        : Volumes(_mm_setr_epi16(S8(regs[kMvolL]), S8(regs[kMvolR]), S8(regs[kEfb]), S8(regs[kEfb]), 0, 0, 0, 0)),
          EchoVolumes(_mm_setr_epi16(S8(regs[kEvolL]), S8(regs[kEvolR]), 0, 0, 0, 0, 0, 0)) {}
    static __m128i Scaled(__m128i a, __m128i b) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 9), _mm_srli_epi16(_mm_mullo_epi16(a, b), 7));
    }
    __m128i Mix(__m128i sums, __m128i fir) const {
        const __m128i in = _mm_shuffle_epi32(fir, 0);
        // Main left and right, then the FIR's left and right; the echo sums in lanes 4-5.
        const __m128i t = _mm_unpacklo_epi32(sums, in);
        const __m128i echo = _mm_and_si128(_mm_srli_si128(t, 4), _mm_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0));
        const __m128i r = _mm_adds_epi16(Scaled(t, Volumes), _mm_or_si128(Scaled(in, EchoVolumes), echo));
        return _mm_and_si128(r, _mm_setr_epi16(-1, -1, -2, -2, 0, 0, 0, 0));
    }
};
#else
struct SteadyLanes {
    int32_t Position[8], Level[8], Envx[8] = {}, Hidden[8] = {}, Output[8] = {}, Pitch[8];
    uint32_t Rate[8];
    uint16_t HeaderAt[8] = {};
    SteadyLanes(const DspVoice* voices, const int32_t* pitch, const uint32_t* rateBit) {
        for (int v = 0; v < 8; v++) {
            Position[v] = voices[v].Position;
            Level[v] = voices[v].EnvLevel;
            Pitch[v] = pitch[v];
            Rate[v] = rateBit[v];
        }
    }
    template <int v> int32_t PositionOf() const { return Position[v]; }
    void Render(const VoiceOutputs& samples, uint32_t rates) {
        for (int v = 1; v < 8; v++) {
            const int32_t level = Level[v];
            Output[v] = ((samples.Lanes[v] * level) >> 11) & ~1;
            Envx[v] = level >> 4;
            Hidden[v] = level - 1 - ((level - 1) >> 8);
            if (rates & Rate[v]) Level[v] = Hidden[v];
        }
    }
    uint32_t Decoding() const {
        uint32_t bits = 0;
        for (int v = 1; v < 8; v++) bits |= uint32_t(Position[v] >= 0x4000) << v;
        return bits;
    }
    void Advance() {
        for (int v = 1; v < 8; v++) Position[v] = (Position[v] & 0x3FFF) + Pitch[v];
    }
    void HeadersAt(const uint16_t* at) { std::memcpy(HeaderAt, at, sizeof HeaderAt); }
    bool MeetsHeader(uint32_t address) const {
        for (int v = 1; v < 8; v++)
            if (((HeaderAt[v] - address) & 0xFFFF) < 4) return true;
        return false;
    }
    VoiceOutputs Outputs(int32_t voice0) const {
        VoiceOutputs o;
        o.Lanes[0] = int16_t(voice0);
        for (int v = 1; v < 8; v++) o.Lanes[v] = int16_t(Output[v]);
        return o;
    }
    void Store(DspVoice* voices, int32_t* outputs) const {
        for (int v = 1; v < 8; v++) {
            voices[v].Position = Position[v];
            voices[v].EnvLevel = Level[v];
            voices[v].LastEnvx = Envx[v];
            voices[v].HiddenEnv = Hidden[v];
            outputs[v] = Output[v];
        }
    }
};
#endif

// Voice 0's latches in steady samples: no key, noise, pitch modulation or reset is met there
// (SteadyVoices), so its render never leaves the shortcut for them.
struct SteadyStepLatches : StepLatches {
    bool Plain(int32_t) const { return true; }
};
} // namespace

// Up to `samples` whole samples from phase 0, after a sample whose steps 20-31 this run took and
// with SteadyVoices(); returns how many it took. The renders and decodes of voices 1-7 work on
// SteadyLanes. Their block headers are read before the loop and again only where they can have
// changed: a decode that moved a voice to another block, or an echo write that met a header
// (nothing else writes RAM inside a run).
template <int Interp> [[gnu::noinline, gnu::flatten]] int32_t SoundDsp::SteadySamples(int32_t samples) {
    int32_t pitch[8];
    uint32_t rateBit[8], entry[8];
    for (int v = 0; v < 8; v++) {
        const uint8_t* vr = Regs + v * 16;
        pitch[v] = vr[kPitchL] + ((vr[kPitchH] & 0x3F) << 8);
        rateBit[v] = 1u << (vr[kAdsr2] & 31);
        entry[v] = (uint32_t((Regs[kDir] * 64 + vr[kSrcn]) * 4) & 0xFFFF) + 2;
    }
    const VoiceVolumes volumes = VolumesOf<true>(Regs, Regs[kEon], VoiceMask, 0);
    const FirTaps taps = FirTapsOf(Regs);
#if defined(__SSE2__)
    const SteadyMixer mixer(Regs);
    __m128i fir = _mm_setzero_si128();
    // FLG, the output ring and the MSU-1 do not change inside a run.
    const bool muted = Regs[kFlg] & 0x40, msu = Settings.HasMsu1;
    Resampler* const output = Output;
#else
    const int32_t mvolL = S8(Regs[kMvolL]), evolL = S8(Regs[kEvolL]), efb = S8(Regs[kEfb]);
#endif
    uint8_t* const echo = EchoMemory();
    const bool write = !(Regs[kFlg] & 0x20);
    const bool writesRam = write && echo == Ram;
    const int32_t esa = Regs[kEsa] * 256;
    SteadyStepLatches latches{LatchesOf(*this)};
    int32_t endx = Regs[kEndx];
    int32_t headers[8] = {};
    uint16_t headerAt[8] = {};
    uint32_t ending = 0; // bit v: voice v's block ends without a loop
    const auto readHeader = [&](int v) {
        headerAt[v] = uint16_t(Voices[v].BrrAddress);
        headers[v] = Ram[headerAt[v]];
        ending = (ending & ~(1u << v)) | uint32_t((headers[v] & 3) == 1) << v;
    };
    const auto readHeaders = [&] {
        for (int v = 1; v < 8; v++) readHeader(v);
    };
    readHeaders();
    SteadyLanes lanes(Voices, pitch, rateBit);
    lanes.HeadersAt(headerAt);
    int32_t v0Output = 0, v0Envx = 0;
    // The echo buffer address of the last sample (nothing in the loop reads it back).
    uint32_t echoAddress = 0;
    int32_t done = 0;
    for (; done < samples && !ending; done++) {
        // Voice 0's output and ENVX of the sample before, which steps 3 and 4 write.
        v0Output = VoiceOutput;
        v0Envx = Voices[0].LastEnvx;
        endx |= LoopedVoices;
        VoiceOutputs interpolated;
#if defined(__SSE2__)
        if constexpr (Interp == kGaussian) interpolated = GaussianLanes(Voices, lanes);
        else
#endif
            [&]<int... V>(std::integer_sequence<int, V...>) {
                (interpolated.template Set<V + 1>(InterpolateAt<Interp>(Voices[V + 1], lanes.template PositionOf<V + 1>())), ...);
            }(std::make_integer_sequence<int, 7>{});
        lanes.Render(interpolated, FiringRates(RateCounter));
        if (uint32_t decoding = lanes.Decoding()) {
            bool moved = false;
            do {
                const int v = __builtin_ctz(decoding);
                decoding &= decoding - 1;
                SteadyLatches l{pitch[v], headers[v], 0, entry[v]};
                DecodeWordWith(*this, v, l);
                endx |= l.Looped;
                if (uint16_t(Voices[v].BrrAddress) != headerAt[v]) {
                    readHeader(v);
                    moved = true;
                }
            } while (decoding);
            if (moved) lanes.HeadersAt(headerAt);
        }
        lanes.Advance();
#if defined(__SSE2__)
        const __m128i mixed = MixVoiceLanes<0, 8>(volumes, lanes.Outputs(VoiceOutput), _mm_setzero_si128());
#else
        int32_t main[2] = {0, 0}, sums[2] = {0, 0};
        MixVoices<0, 8>(volumes, lanes.Outputs(VoiceOutput), main, sums);
#endif
        // Steps 22-25: the echo read, voice 0's BRR bytes and (step 21) its directory entry.
        const int32_t pos = (EchoHistoryPos + 1) & 7;
        EchoHistoryPos = pos;
        const uint32_t address = uint32_t(esa + EchoOffset) & 0xFFFF;
        int16_t (*const h)[2] = EchoHistory + pos;
        h[0][0] = h[8][0] = int16_t(EchoWord(echo, address) >> 1);
        h[0][1] = h[8][1] = int16_t(EchoWord(echo, (address + 2) & 0xFFFF) >> 1);
        const DspVoice& v0 = Voices[0];
        BrrNextAddress = Ram[entry[0]] | Ram[(entry[0] + 1) & 0xFFFF] << 8;
        BrrDataLatch = Ram[(v0.BrrAddress + v0.BrrOffset) & 0xFFFF];
        BrrHeaderLatch = Ram[v0.BrrAddress & 0xFFFF];
#if defined(__SSE2__)
        // Steps 22-27: the FIR, the mix and the output; the sums and the FIR's results are left
        // for the end.
        fir = EchoFirLanes(taps, h + 1);
        const __m128i r = mixer.Mix(mixed, fir);
        const uint32_t pair = uint32_t(_mm_cvtsi128_si32(r)), echoes = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
        const int32_t echoLeft = int16_t(echoes), echoRight = int16_t(echoes >> 16);
        if (output) output->Push(muted ? 0 : int16_t(pair), muted ? 0 : int16_t(pair >> 16));
        if (msu) KzvMsu1MixSamples(2);
#else
        const EchoPair in = EchoFir(taps, h + 1);
        EchoInput[0] = in.L;
        EchoInput[1] = in.R;
        // Steps 26 and 27.
        MainSum[0] = Clamp16(Wrap16((mvolL * main[0]) >> 7) + Wrap16((evolL * in.L) >> 7));
        MainSum[1] = main[1];
        const int32_t echoLeft = Clamp16(sums[0] + Wrap16((efb * in.L) >> 7)) & ~1;
        const int32_t echoRight = Clamp16(sums[1] + Wrap16((efb * in.R) >> 7)) & ~1;
        OutputStep();
#endif
        // Step 29 (no key-on to sample) and 30 (none to take, KOF 0), then 31.
        KonToggle ^= 1;
        EchoOffsetStep();
        if (write) PutEchoWord(echo, address, echoLeft);
        NoiseStep();
        RenderWith<Interp>(*this, 0, latches);
        if (write) PutEchoWord(echo, (address + 2) & 0xFFFF, echoRight);
        DecodeWith(*this, 0, latches);
        echoAddress = address;
        if (writesRam && lanes.MeetsHeader(address)) readHeaders();
    }
    if (done == 0) return 0;
    EchoAddress = int32_t(echoAddress);
    // What the last sample's writers leave: OUTX and ENVX, ENDX, the OUTX and ENVX latches (voice
    // 7's, steps 22-23), and voice 0's left channel in the sums (step 31).
    int32_t outputs[8];
    lanes.Store(Voices, outputs);
    outputs[0] = v0Output;
    for (int v = 0; v < 8; v++) {
        Regs[v * 16 + kOutx] = ReadImage[v * 16 + kOutx] = uint8_t(outputs[v] >> 8);
        Regs[v * 16 + kEnvx] = ReadImage[v * 16 + kEnvx] = uint8_t(v == 0 ? v0Envx : Voices[v].LastEnvx);
    }
    OutxLatch = (outputs[7] >> 8) & 0xFF;
    EnvxLatch = Voices[7].LastEnvx;
    Regs[kEndx] = ReadImage[kEndx] = uint8_t(endx);
    EndxLatch = endx;
#if defined(__SSE2__)
    // The last FIR results, and the sums as the output step leaves them.
    EchoInput[0] = int16_t(_mm_extract_epi16(fir, 0));
    EchoInput[1] = int16_t(_mm_extract_epi16(fir, 1));
    MainSum[0] = MainSum[1] = 0;
#endif
    EchoSum[0] = EchoSum[1] = 0;
    MixVoice(0, 0);
    WholeSamplesTaken += uint64_t(done);
    SampleTailsTaken += uint64_t(done);
    SteadySamplesTaken += uint64_t(done);
    return done;
}

// The steps from `phase` on. kQuietSteps: every voice at rest and the pitch latch 0 (or at phase
// 0, where step 0 sets it before any use), so the renders, decode steps and mixing calls of the
// voices change nothing but LoopedVoices (see VoicesAtRest) and are left out. Any other mode is
// the interpolation of the renders, fixed for the run.
template <int Mode> [[gnu::flatten]] void SoundDsp::Steps(int32_t n, uint32_t phase) {
    constexpr bool Quiet = Mode == kQuietSteps;
#define KZV_NEXT_STEP \
    if (--n == 0) return; \
    [[fallthrough]]
// At the step of voice V's directory fetch, with the run reaching step 22: the rest of the
// voices' steps in one pass.
#define KZV_VOICES_FROM(V) \
    if constexpr (!Quiet) { \
        if (n >= 25 - 3 * (V) && WholeSamples) { \
            WholeSampleVoices<Mode, V, 8>(); \
            PartSamplesTaken++; \
            settled = true; \
            n -= 25 - 3 * (V); \
            if (n == 0) return; \
            goto whole_sample_tail; \
        } \
    }
    // Whether this run has taken steps 20-31 of the sample before (see SteadySamples), and whether
    // it has looked for steady samples, once a run (and only with four samples to go, which pay
    // for the loop's set-up).
    bool settled = false, steadyTried = false;
    switch (phase) {
        for (;;) {
        case 0:
            if constexpr (Quiet) {
                while (n >= 32) {
                    QuietSample();
                    n -= 32;
                }
                if (n == 0) return;
            } else if (n >= 4 * 32 && settled && !steadyTried && WholeSamples && (steadyTried = true, SteadyVoices())) {
                n -= 32 * SteadySamples<Mode>(n / 32);
                if (n == 0) return;
                continue;
            } else if (VoicesAtRest()) {
                Steps<kQuietSteps>(n, 0);
                return;
            } else if (n >= 22 && WholeSamples) {
                WholeSampleVoices<Mode, 1, 8>();
                WholeSamplesTaken++;
                settled = true;
                n -= 22;
                if (n == 0) return;
                goto whole_sample_tail;
            } else if (n >= 3 && WholeSamples) {
                // The run ends inside steps 3-21: the voices up to the last whole one at once.
                const int voices = n >= 18 ? 6 : n / 3;
                switch (voices) {
                case 1: WholeSampleVoices<Mode, 1, 2>(); break;
                case 2: WholeSampleVoices<Mode, 1, 3>(); break;
                case 3: WholeSampleVoices<Mode, 1, 4>(); break;
                case 4: WholeSampleVoices<Mode, 1, 5>(); break;
                case 5: WholeSampleVoices<Mode, 1, 6>(); break;
                default: WholeSampleVoices<Mode, 1, 7>(); break;
                }
                PartSamplesTaken++;
                n -= 3 * voices;
                if (n != 0) Steps<Mode>(n, uint32_t(3 * voices));
                return;
            }
            Mix<Mode>(0, 1);
            EndxLatchUpdate(0);
            DirectoryFetch(1);
            KZV_NEXT_STEP;
        case 1:
            OutxLatch = (VoiceOutput >> 8) & 0xFF;
            PitchHighAndBrrFetch(1);
            Render<Mode>(1);
            KZV_NEXT_STEP;
        case 2: EndxPublish(0); DirectoryAddress(3); Decode<Mode>(1); KZV_NEXT_STEP;
        case 3: KZV_VOICES_FROM(2); WriteOutx<Mode>(0); KZV_NEXT_STEP;
        case 4: WriteEnvx<Mode>(0); KZV_NEXT_STEP;
        case 5: EndxPublish(1); DirectoryAddress(4); Decode<Mode>(2); KZV_NEXT_STEP;
        case 6: KZV_VOICES_FROM(3); WriteOutx<Mode>(1); KZV_NEXT_STEP;
        case 7: WriteEnvx<Mode>(1); KZV_NEXT_STEP;
        case 8: EndxPublish(2); DirectoryAddress(5); Decode<Mode>(3); KZV_NEXT_STEP;
        case 9: KZV_VOICES_FROM(4); WriteOutx<Mode>(2); KZV_NEXT_STEP;
        case 10: WriteEnvx<Mode>(2); KZV_NEXT_STEP;
        case 11: EndxPublish(3); DirectoryAddress(6); Decode<Mode>(4); KZV_NEXT_STEP;
        case 12: KZV_VOICES_FROM(5); WriteOutx<Mode>(3); KZV_NEXT_STEP;
        case 13: WriteEnvx<Mode>(3); KZV_NEXT_STEP;
        case 14: EndxPublish(4); DirectoryAddress(7); Decode<Mode>(5); KZV_NEXT_STEP;
        case 15: KZV_VOICES_FROM(6); WriteOutx<Mode>(4); KZV_NEXT_STEP;
        case 16: WriteEnvx<Mode>(4); KZV_NEXT_STEP;
        case 17: DirectoryAddress(0); EndxPublish(5); Decode<Mode>(6); KZV_NEXT_STEP;
        case 18: KZV_VOICES_FROM(7); WriteOutx<Mode>(5); KZV_NEXT_STEP;
        case 19: WriteEnvx<Mode>(5); KZV_NEXT_STEP;
        case 20:
            DirectoryAddress(1);
            EndxPublish(6);
            Decode<Mode>(7);
            settled = true;
            KZV_NEXT_STEP;
        case 21: WriteOutx<Mode>(6); KZV_NEXT_STEP;
        case 22:
        whole_sample_tail: __attribute__((unused));
            if constexpr (!Quiet) {
                if (n >= 10 && WholeSamples) {
                    SampleTail<Mode>();
                    n -= 10;
                    if (n == 0) return;
                    continue;
                }
            }
            Pitch += (Regs[kPitchH] & 0x3F) << 8;
            WriteEnvxReg(6);
            OutxLatch = (VoiceOutput >> 8) & 0xFF;
            EchoStep1();
            KZV_NEXT_STEP;
        case 23: EndxPublish(7); EchoStep2(); KZV_NEXT_STEP;
        case 24: WriteOutxReg(7); EchoStep3(); KZV_NEXT_STEP;
        case 25:
            BrrDataLatch = Ram[(Voices[0].BrrAddress + Voices[0].BrrOffset) & 0xFFFF];
            BrrHeaderLatch = Ram[Voices[0].BrrAddress & 0xFFFF];
            WriteEnvxReg(7);
            EchoStep4();
            KZV_NEXT_STEP;
        case 26: MixStep(); KZV_NEXT_STEP;
        case 27: PmonLatch = Regs[kPmon] & 0xFE; OutputStep(); KZV_NEXT_STEP;
        case 28: Step28Latches(); KZV_NEXT_STEP;
        case 29:
            Step29Latches();
            EchoWrite(0);
            FlgLatch = Regs[kFlg];
            KZV_NEXT_STEP;
        case 30: KeyOnTaking(); NoiseStep(); Render<Mode>(0); EchoWrite(1); KZV_NEXT_STEP;
        case 31:
            Decode<Mode>(0);
            DirectoryAddress(2);
            if (--n == 0) return;
        }
    }
#undef KZV_VOICES_FROM
#undef KZV_NEXT_STEP
}

void SoundDsp::Run(int32_t n) {
    if (n <= 0) return;
    const uint32_t phase = ClockPhase;
    ClockPhase = (phase + uint32_t(n)) & 31;
    if (phase > 31) return; // only a damaged loaded state; the phase is now valid again
    if ((phase == 0 || Pitch == 0) && VoicesAtRest()) {
        Steps<kQuietSteps>(n, phase);
    } else {
        switch (InterpolationMode()) {
        case kNoInterpolation: Steps<kNoInterpolation>(n, phase); break;
        case kLinear: Steps<kLinear>(n, phase); break;
        case kCubic: Steps<kCubic>(n, phase); break;
        case kSinc: Steps<kSinc>(n, phase); break;
        default: Steps<kGaussian>(n, phase); break;
        }
    }
    UpdateLiveGuard(); // the steps may have latched DIR, ESA and FLG or taken a new echo length
    MarkBrrPages();
}

void SoundDsp::MarkBrrPages() {
    if (++BrrMarkAge >= kBrrMarkRuns) {
        BrrMarkAge = 0;
        for (uint8_t& g : DeferGuard) g &= uint8_t(~kBrrPage);
    }
    for (const DspVoice& v : Voices) {
        DeferGuard[(v.BrrAddress >> 8) & 0xFF] |= kBrrPage;
        DeferGuard[((v.BrrAddress + 17) >> 8) & 0xFF] |= kBrrPage;
    }
    DeferGuard[(BrrNextAddress >> 8) & 0xFF] |= kBrrPage;
    DeferGuard[((BrrNextAddress + 8) >> 8) & 0xFF] |= kBrrPage;
}

void SoundDsp::UpdateLiveGuard() {
    uint32_t length = uint32_t(Regs[kEdl] & 15) * 2048;
    if (uint32_t(EchoLength) > length) length = uint32_t(EchoLength);
    if (uint32_t(EchoOffset) > length) length = uint32_t(EchoOffset);
    const uint32_t esa0 = uint32_t(EsaLatch & 0xFF), esa1 = Regs[kEsa];
    const uint32_t dir0 = uint32_t(DirLatch & 0xFF), dir1 = Regs[kDir];
    const bool writes = !(FlgLatch & Regs[kFlg] & 0x20);
    // The echo buffer hack keeps the echo out of APU RAM: no echo bytes to guard then.
    const bool inRam = !Settings.EchoBufferSeparate;
    const uint64_t key = esa0 | esa1 << 8 | uint64_t(length) << 16 | uint64_t(writes) << 32 | uint64_t(inRam) << 33 |
                         uint64_t(dir0) << 34 | uint64_t(dir1) << 42;
    if (key == LiveGuardKey) return;
    LiveGuardKey = key;
    EchoStart[0] = esa0 * 256;
    EchoStart[1] = esa1 * 256;
    EchoSpan = inRam ? length + 4 : 0;
    DirStart[0] = dir0 * 256;
    DirStart[1] = dir1 * 256;
    for (uint8_t& g : DeferGuard) g &= kDeferPages | kBrrPage;
    const auto mark = [this](uint32_t start, uint32_t span, uint8_t what) {
        for (uint32_t p = start >> 8; p <= (start + span - 1) >> 8; p++) DeferGuard[p & 0xFF] |= what;
    };
    for (const uint32_t start : DirStart) mark(start, kDirectorySpan, kLiveReadPage);
    if (!inRam) return;
    for (const uint32_t start : EchoStart) mark(start, EchoSpan, kLiveReadPage | (writes ? kLiveWrittenPage : 0));
}

void SoundDsp::CatchUp() {
    if (DeferredSteps) DropDeferral(); // run below with the rest
    // A negative count (an old-layout state) waits until the SPC700's cycles make it positive.
    if (PendingSteps > 0) {
        const int32_t n = PendingSteps;
        PendingSteps = 0;
        Run(n);
    }
    if (KeyOnHookDue) {
        KeyOnHookDue = false;
        if (KeyOnHook) KeyOnHook();
    }
}

// ---------------------------------------------------------------------------------------------
// Deferred line-end catch-ups

void SoundDsp::DropDeferral() {
    DeferredSteps = 0;
    for (uint8_t& g : DeferGuard) g &= uint8_t(~kDeferPages);
    DeferReadLimit = 0x10000;
}

[[gnu::noinline]] void SoundDsp::RunDeferredSteps() {
    const int32_t n = DeferredSteps;
    DropDeferral();
    PendingSteps -= n;
    Run(n);
}

void SoundDsp::GuardRange(uint32_t address, uint32_t length, uint8_t what) {
    address &= 0xFFFF;
    const uint32_t first = address >> 8, last = (address + length - 1) >> 8;
    for (uint32_t p = first; p <= last; p++) DeferGuard[p & 0xFF] |= what;
    if (what & kDspWritesPage) {
        // A range that wraps past $FFFF reaches page 0.
        const uint32_t low = last > 0xFF ? 0 : first * 256;
        if (low < DeferReadLimit) DeferReadLimit = low;
    }
}

// Marks every RAM byte the DSP may read or write within kMaxDeferredSteps steps from now, with
// no register written meanwhile (a register access catches up first). A voice decodes at most
// one BRR word a sample, so it reads no more than kBrrSpan bytes from its block or from where
// a jump takes it: the address latched for it, or an entry of the directory under either DIR
// (the latch and the register) for the SRCN of some voice or the latch. The echo buffer lies at
// either ESA, as long as the longer of its length and EDL's.
bool SoundDsp::GuardDeferral() {
    constexpr uint32_t kSamples = kMaxDeferredSteps / 32 + 2;
    constexpr uint32_t kBrrSpan = (kSamples / 4 + 2) * 9;
    int32_t length = (Regs[kEdl] & 15) * 2048;
    if (EchoLength > length) length = EchoLength;
    if (EchoOffset > length) length = EchoOffset;
    const uint32_t echoSpan = uint32_t(length) + 4;
    const uint32_t esa[2] = {uint32_t(EsaLatch & 0xFF) * 256, uint32_t(Regs[kEsa]) * 256};
    const bool echoWrites = !(FlgLatch & Regs[kFlg] & 0x20);
    // The SPC700 fetches from plain RAM below the lowest page the DSP may write without a look at
    // the guard, and it needs pages 1 and 2 at least: an echo buffer there (or one wrapping past
    // $FFFF into page 0) rules the deferral out, found before any page is marked.
    if (echoWrites)
        for (const uint32_t start : esa)
            if (start < 0x300 || start + echoSpan - 1 > 0xFFFF) return false;
    const uint32_t dirs[2] = {uint32_t(DirLatch & 0xFF), Regs[kDir]};
    for (int d = 0; d < (dirs[0] == dirs[1] ? 1 : 2); d++) {
        uint32_t seen[8] = {}; // the SRCN values already marked, a bit each
        for (int s = 0; s < 9; s++) {
            const uint32_t srcn = s < 8 ? Regs[s * 16 + kSrcn] : uint32_t(SrcnLatch & 0xFF);
            if ((seen[srcn >> 5] >> (srcn & 31)) & 1) continue;
            seen[srcn >> 5] |= 1u << (srcn & 31);
            const uint32_t entry = (dirs[d] * 64 + srcn) * 4;
            GuardRange(entry, 4, kDspReadsPage);
            for (uint32_t k = 0; k < 4; k += 2)
                GuardRange(Ram[(entry + k) & 0xFFFF] | Ram[(entry + k + 1) & 0xFFFF] << 8, kBrrSpan, kDspReadsPage);
        }
    }
    GuardRange(uint32_t(DirAddress), 4, kDspReadsPage);
    GuardRange(uint32_t(BrrNextAddress), kBrrSpan, kDspReadsPage);
    for (const DspVoice& v : Voices) GuardRange(uint32_t(v.BrrAddress), kBrrSpan, kDspReadsPage);
    const uint8_t echo = kDspReadsPage | (echoWrites ? kDspWritesPage : 0);
    for (const uint32_t start : esa) GuardRange(start, echoSpan, echo);
    return true;
}

void SoundDsp::EndLine(bool mayDefer) {
    if (mayDefer && PendingSteps > 0 && PendingSteps <= kMaxDeferredSteps && !KeyOnHookArmed && !KeyOnHookDue &&
        (DeferredSteps || GuardDeferral())) {
        DeferredSteps = PendingSteps;
        return;
    }
    CatchUp();
}

// ---------------------------------------------------------------------------------------------
// Initialisation and resets

void SoundDsp::Init() {
    std::memcpy(ReadImage, kInitialReadImage, sizeof ReadImage);
    std::memset(Regs, 0, sizeof Regs);
    Regs[kFlg] = 0xE0;
    std::memset(EchoHistory, 0, sizeof EchoHistory);
    EchoHistoryPos = KonToggle = KonInProgress = Noise = RateCounter = EchoOffset = EchoLength = 0;
    ClockPhase = 0;
    NewKeyOn = EndxLatch = EnvxLatch = OutxLatch = 0;
    PmonLatch = NonLatch = EonLatch = DirLatch = KofLatch = 0;
    BrrNextAddress = Adsr1Latch = BrrHeaderLatch = BrrDataLatch = 0;
    SrcnLatch = EsaLatch = FlgLatch = DirAddress = Pitch = VoiceOutput = LoopedVoices = EchoAddress = 0;
    MainSum[0] = MainSum[1] = EchoSum[0] = EchoSum[1] = EchoInput[0] = EchoInput[1] = 0;
    for (int v = 0; v < 8; v++) {
        Voices[v] = DspVoice{};
        Voices[v].BrrOffset = 1;
        Voices[v].Bit = 1 << v;
        Voices[v].Regs = Regs + v * 16;
        Voices[v].Index = v;
    }
    NewKeyOn = Regs[kKon];
    DirLatch = Regs[kDir];
    EsaLatch = Regs[kEsa];
    Noise = 0x4000;
    KonToggle = 1;
    std::memset(EchoArea, 0, sizeof EchoArea);
    KeyOnHookDue = false;
    std::memset(DeferGuard, 0, sizeof DeferGuard);
    LiveGuardKey = ~uint64_t(0);
    UpdateLiveGuard();
    BrrMarkAge = 0;
    MarkBrrPages();
}

void SoundDsp::Reset() {
    Ram = ApuRam;
    Init();
    VoiceMask = 0xFFFF;
    KeyOnHookArmed = false;
    KeyOnHook = nullptr;
    PendingSteps = 0;
    DropDeferral();
}

void SoundDsp::SoftReset() {
    Regs[kFlg] = 0xE0;
    SoftResetCommon();
    PendingSteps = 0;
    DropDeferral();
}

void SoundDsp::SoftResetCommon() {
    Noise = 0x4000;
    EchoHistoryPos = 0;
    EchoOffset = 0;
    ClockPhase = 0;
    KonToggle = 1;
    std::memset(EchoArea, 0, sizeof EchoArea);
    RateCounter = 0;
    for (int v = 0; v < 8; v++) {
        Voices[v].Index = v;
        Voices[v].Bit = 1 << v;
        Voices[v].Regs = Regs + v * 16;
    }
    UpdateLiveGuard();
}

// ---------------------------------------------------------------------------------------------
// State copier

void CopyIntoBuffer(uint8_t*& cursor, void* buffer, size_t n) {
    std::memcpy(cursor, buffer, n);
    cursor += n;
}

void CopyFromBuffer(uint8_t*& cursor, void* buffer, size_t n) {
    std::memcpy(buffer, cursor, n);
    cursor += n;
}

void DspStateCopier::CopyBytes(void* buffer, size_t n) {
    if (Overrun || size_t(End - Cursor) < n) {
        Overrun = true;
        return;
    }
    Copy(Cursor, buffer, n);
}

uint32_t DspStateCopier::CopyInt(uint32_t value, size_t n) {
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    CopyBytes(bytes, n);
    return n == 1 ? bytes[0] : uint32_t(bytes[0] | bytes[1] << 8);
}

void DspStateCopier::SkipExtra() {
    uint32_t count = CopyInt(0, 1);
    uint8_t scratch[64];
    while (count && !Overrun) {
        const size_t piece = count > 64 ? 64 : count;
        CopyBytes(scratch, piece);
        count -= uint32_t(piece);
    }
}

void SoundDsp::CopyState(DspStateCopier& c) {
    auto u8 = [&c](int32_t& f) { f = int32_t(c.CopyInt(uint32_t(f), 1)); };
    auto u16 = [&c](int32_t& f) { f = int32_t(c.CopyInt(uint32_t(f), 2)); };
    auto s16 = [&c](int32_t& f) { f = int16_t(uint16_t(c.CopyInt(uint32_t(f), 2))); };

    c.CopyBytes(Regs, 128);
    for (DspVoice& v : Voices) {
        for (int i = 0; i < 12; i++) {
            s16(v.Samples[i]);
            v.Samples[i + 12] = v.Samples[i];
        }
        u16(v.Position);
        u16(v.BrrAddress);
        u16(v.EnvLevel);
        s16(v.HiddenEnv);
        u8(v.RingIndex);
        u8(v.BrrOffset);
        u8(v.KeyOnDelay);
        u8(v.EnvMode);
        u8(v.LastEnvx);
        c.SkipExtra();
    }
    // Echo history: newest first, then the rest from the oldest; stored back from the first entry.
    int32_t history[8][2];
    for (int i = 0; i < 8; i++) {
        history[i][0] = EchoHistory[EchoHistoryPos + i][0];
        history[i][1] = EchoHistory[EchoHistoryPos + i][1];
        s16(history[i][0]);
        s16(history[i][1]);
    }
    for (int i = 0; i < 8; i++) {
        EchoHistory[i][0] = EchoHistory[i + 8][0] = history[i][0];
        EchoHistory[i][1] = EchoHistory[i + 8][1] = history[i][1];
    }
    EchoHistoryPos = 0;
    u8(KonToggle);
    u8(KonInProgress);
    u16(Noise);
    u16(RateCounter);
    u16(EchoOffset);
    u16(EchoLength);
    int32_t phase = int32_t(ClockPhase);
    u8(phase);
    ClockPhase = uint32_t(phase);
    u8(NewKeyOn);
    u8(EndxLatch);
    u8(EnvxLatch);
    u8(OutxLatch);
    u8(PmonLatch);
    u8(NonLatch);
    u8(EonLatch);
    u8(DirLatch);
    u8(KofLatch);
    u16(BrrNextAddress);
    u8(Adsr1Latch);
    u8(BrrHeaderLatch);
    u8(BrrDataLatch);
    u8(SrcnLatch);
    u8(EsaLatch);
    u8(FlgLatch);
    s16(MainSum[0]);
    s16(MainSum[1]);
    s16(EchoSum[0]);
    s16(EchoSum[1]);
    s16(EchoInput[0]);
    s16(EchoInput[1]);
    u16(DirAddress);
    u16(Pitch);
    s16(VoiceOutput);
    u16(EchoAddress);
    u8(LoopedVoices);
    c.CopyBytes(ReadImage, 128);
    c.SkipExtra();
}

void SoundDsp::SaveState(uint8_t*& cursor, const uint8_t* end) {
    DspStateCopier c{CopyIntoBuffer, cursor, end};
    CopyState(c);
    cursor = c.Cursor;
}

bool SoundDsp::LoadState(uint8_t*& cursor, const uint8_t* end) {
    DspStateCopier c{CopyFromBuffer, cursor, end};
    CopyState(c);
    cursor = c.Cursor;
    if (c.Overrun || !StateIsValid()) return false;
    UpdateLiveGuard();
    MarkBrrPages();
    return true;
}

bool SoundDsp::StateIsValid() const {
    for (const DspVoice& v : Voices) {
        if (v.RingIndex % 4 != 0 || v.RingIndex > 8) return false;
        if (v.Position > 0x7FFF || v.EnvLevel > 0x7FF) return false;
        if (v.BrrOffset < 1 || v.BrrOffset > 7 || !(v.BrrOffset & 1)) return false;
        if (v.KeyOnDelay > 5 || v.EnvMode > EnvSustain) return false;
    }
    if (EchoLength > 15 * 2048 || EchoLength % 2048 != 0 || EchoOffset > 15 * 2048) return false;
    if (RateCounter > 30719 || Noise > 0x7FFF) return false;
    return true;
}
