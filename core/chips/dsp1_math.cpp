// DSP-1 computations, bit for bit as the chip truncates and saturates.
#include "core/chips/dsp1_math.h"

#include <array>

namespace {

// trunc(32768 sin(2 pi i / 256)), limited to +-32767.
constexpr int16_t kSinTable[256] = {
    0, 804, 1607, 2410, 3211, 4011, 4808, 5602, 6392, 7179, 7961, 8739, 9512, 10278, 11039, 11793,
    12539, 13278, 14010, 14732, 15446, 16151, 16846, 17530, 18204, 18868, 19519, 20159, 20787, 21403, 22005, 22594,
    23170, 23732, 24279, 24812, 25330, 25832, 26319, 26790, 27245, 27684, 28106, 28511, 28898, 29269, 29621, 29956,
    30273, 30572, 30852, 31114, 31357, 31581, 31785, 31971, 32138, 32285, 32413, 32521, 32610, 32679, 32728, 32758,
    32767, 32758, 32728, 32679, 32610, 32521, 32413, 32285, 32138, 31971, 31785, 31581, 31357, 31114, 30852, 30572,
    30273, 29956, 29621, 29269, 28898, 28511, 28106, 27684, 27245, 26790, 26319, 25832, 25330, 24812, 24279, 23732,
    23170, 22594, 22005, 21403, 20787, 20159, 19519, 18868, 18204, 17530, 16846, 16151, 15446, 14732, 14010, 13278,
    12539, 11793, 11039, 10278, 9512, 8739, 7961, 7179, 6392, 5602, 4808, 4011, 3211, 2410, 1607, 804,
    0, -804, -1607, -2410, -3211, -4011, -4808, -5602, -6392, -7179, -7961, -8739, -9512, -10278, -11039, -11793,
    -12539, -13278, -14010, -14732, -15446, -16151, -16846, -17530, -18204, -18868, -19519, -20159, -20787, -21403, -22005, -22594,
    -23170, -23732, -24279, -24812, -25330, -25832, -26319, -26790, -27245, -27684, -28106, -28511, -28898, -29269, -29621, -29956,
    -30273, -30572, -30852, -31114, -31357, -31581, -31785, -31971, -32138, -32285, -32413, -32521, -32610, -32679, -32728, -32758,
    -32767, -32758, -32728, -32679, -32610, -32521, -32413, -32285, -32138, -31971, -31785, -31581, -31357, -31114, -30852, -30572,
    -30273, -29956, -29621, -29269, -28898, -28511, -28106, -27684, -27245, -26790, -26319, -25832, -25330, -24812, -24279, -23732,
    -23170, -22594, -22005, -21403, -20787, -20159, -19519, -18868, -18204, -17530, -16846, -16151, -15446, -14732, -14010, -13278,
    -12539, -11793, -11039, -10278, -9512, -8739, -7961, -7179, -6392, -5602, -4808, -4011, -3211, -2410, -1607, -804,
};

// Interpolation weights: floor(i * 355 / 113), pi times the fraction of a table step.
constexpr std::array<int16_t, 256> MakeMulTable()
{
    // A table step is 2 pi / 256 and full scale is 32768, so 1/256 of a step weighs 2 pi * 32768 /
    // 65536 = pi. The last entry is 255 * 355 / 113 = 801.
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<int16_t>(i * 355 / 113);
    return t;
}
constexpr std::array<int16_t, 256> kMulTable = MakeMulTable();

// Largest horizon angle the parameter command allows, by the view plane's exponent.
constexpr int16_t kMaxAzsExp[16] = {0x38B4, 0x38B7, 0x38BA, 0x38BE, 0x38C0, 0x38C4, 0x38C7, 0x38CA,
                                    0x38CE, 0x38D0, 0x38D4, 0x38D7, 0x38DA, 0x38DD, 0x38E0, 0x38E4};

// Rows of the data ROM the computations read.
constexpr uint32_t kRomPowers = 0x22;   // 2^0 .. 2^14
constexpr uint32_t kRomShiftRow = 0x31; // R(E) = word kRomShiftRow + E
constexpr uint32_t kRomNormalRow = 0x40; // word kRomNormalRow - e for NormalizeDouble
constexpr uint32_t kRomReciprocal = 0x65; // 128 reciprocal seeds
constexpr uint32_t kRomSqrt = 0xE5;       // 49 square roots
// Sixteen words before the roots: for a positive sum the distance command's position runs from 16
// to 63, so position 16 lands on the first root.
constexpr uint32_t kRomDistance = 0xD5;   // square-root row as the distance command indexes it
constexpr uint16_t kShiftRow[15] = {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                                    0x0040, 0x0020, 0x0001, 0x0008, 0x0004, 0x0002, 0x0001};

// Builds the root bit by bit from 2^31 down, keeping a bit while the square still fits. The result
// is the floor, so 17 gives 4.
constexpr uint32_t ISqrt(uint64_t n)
{
    uint64_t r = 0;
    for (uint64_t bit = uint64_t(1) << 31; bit; bit >>= 1)
        if ((r + bit) * (r + bit) <= n)
            r += bit;
    return static_cast<uint32_t>(r);
}

// The data ROM. Words the computations never read (the dump shows them) are left 0.
constexpr std::array<uint16_t, 1024> MakeDataRom()
{
    std::array<uint16_t, 1024> rom{};
    for (uint32_t k = 0; k < 15; ++k)
        rom[kRomPowers + k] = static_cast<uint16_t>(1u << k);
    rom[kRomShiftRow] = 0x7FFF;
    for (uint32_t k = 0; k < 15; ++k)
        rom[kRomShiftRow + 1 + k] = kShiftRow[k];
    for (uint32_t k = 0; k < 128; ++k) {
        // 2^22 / (128 + k), rounded to nearest: k = 64 gives 4194304 / 192 = 21845. For k = 0 it
        // would be 32768, which reads as negative in a signed word, hence the limit of 0x7FFF.
        const uint32_t seed = ((1u << 22) + (128 + k) / 2) / (128 + k);
        rom[kRomReciprocal + k] = static_cast<uint16_t>(seed > 0x7FFF ? 0x7FFF : seed);
    }
    // trunc(32767 sqrt((16 + j) / 64)) = floor(isqrt(32767^2 (16 + j)) / 8)
    for (uint32_t j = 0; j < 49; ++j)
        rom[kRomSqrt + j] = static_cast<uint16_t>(ISqrt(uint64_t(32767) * 32767 * (16 + j)) / 8);
    // The formula gives 32509 for this word but the table holds 32510, so the assignment has to
    // come after the loop.
    rom[kRomSqrt + 47] = 0x7EFE;
    return rom;
}
constexpr std::array<uint16_t, 1024> kDataRom = MakeDataRom();

inline uint16_t Rom(int32_t index) { return kDataRom[static_cast<uint32_t>(index) & 0x3FF]; }

// a·b≫15, kept in 16 bits.
inline int16_t Mul(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 15); }
inline int16_t W16(int32_t v) { return static_cast<int16_t>(v); }
// Wrapping 32-bit sum of products.
inline int32_t W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Parameter word k, low byte first: bytes $34, $12 give $1234.
inline int16_t P(const KzvDsp1State &s, int k)
{
    return static_cast<int16_t>(s.parameters[2 * k] | (s.parameters[2 * k + 1] << 8));
}
inline void R(KzvDsp1State &s, int k, int16_t v)
{
    s.output[2 * k] = static_cast<uint8_t>(v);
    s.output[2 * k + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The down-shift row word R(E) (0 outside the ROM's rows).
inline uint16_t ShiftRow(int32_t e)
{
    // The row extends both ways: R(0) is 0x7FFF, while R(1) and R(-1) are both 0x4000, because a
    // negative E runs back into the powers of two. Below -15 the words are 0, so a far down-shift
    // gives 0.
    const int32_t index = static_cast<int32_t>(kRomShiftRow) + e;
    return index < 0 || index > 0x3FF ? 0 : Rom(index);
}

// Normalisation count: bits below the sign bit, from bit 14, equal to the sign bit.
int CountSignBits(int16_t v)
{
    // 1 gives 14, 0x4000 and -32768 give 0, and both 0 and -1 give the maximum of 15.
    const int sign = v < 0 ? 1 : 0;
    int e = 0;
    for (int bit = 14; bit >= 0 && ((v >> bit) & 1) == sign; --bit)
        ++e;
    return e;
}

void Matrix(int16_t (&m)[3][3], int16_t p0, int16_t zr, int16_t yr, int16_t xr, int16_t &mOut)
{
    // Halving the scale leaves room for the entries that add two products. With p0 = 0x4000 and
    // all angles 0 the diagonal comes to 8190, not 8192, because the cosine of 0 is 32767 and each
    // product truncates.
    const int16_t mm = static_cast<int16_t>(p0 >> 1);
    mOut = mm;
    const int16_t sZ = Dsp1Sin(zr), cZ = Dsp1Cos(zr);
    const int16_t sY = Dsp1Sin(yr), cY = Dsp1Cos(yr);
    const int16_t sX = Dsp1Sin(xr), cX = Dsp1Cos(xr);
    // Each product is truncated on the spot, so the nesting is part of the result: the same
    // factors in another order can change the last bit.
    m[0][0] = Mul(Mul(mm, cZ), cY);
    m[0][1] = W16(-Mul(Mul(mm, sZ), cY));
    m[0][2] = Mul(mm, sY);
    const int16_t mS = Mul(mm, sZ), mC = Mul(mm, cZ);
    const int16_t t1 = Mul(mS, sX), t2 = Mul(mS, cX), t3 = Mul(mC, sX), t4 = Mul(mC, cX);
    m[1][0] = W16(t2 + Mul(t3, sY));
    m[1][1] = W16(t4 - Mul(t1, sY));
    m[1][2] = W16(-Mul(Mul(mm, sX), cY));
    m[2][0] = W16(t1 - Mul(t4, sY));
    m[2][1] = W16(t3 + Mul(t2, sY));
    m[2][2] = Mul(Mul(mm, cX), cY);
}

struct Attitude {
    int16_t (KzvDsp1State::*matrix)[3][3];
    // Initialisers name the X angle before the Y angle, while the parameters arrive as scale, Z,
    // Y, X.
    int16_t KzvDsp1State::*m, KzvDsp1State::*zr, KzvDsp1State::*xr, KzvDsp1State::*yr;
};

// Writes no output. The matrix is the effect, and the objective, subjective and scalar commands of
// the same letter read it later.
void RunAttitude(KzvDsp1State &s, const Attitude &a)
{
    s.*a.zr = P(s, 1);
    s.*a.yr = P(s, 2);
    s.*a.xr = P(s, 3);
    Matrix(s.*a.matrix, P(s, 0), P(s, 1), P(s, 2), P(s, 3), s.*a.m);
}

struct Vector3 {
    int16_t KzvDsp1State::*in[3];
    int16_t KzvDsp1State::*out[3];
};

// Rows of the matrix times the vector.
void RunObjective(KzvDsp1State &s, const int16_t (&m)[3][3], const Vector3 &f)
{
    const int16_t x = P(s, 0), y = P(s, 1), z = P(s, 2);
    for (int k = 0; k < 3; ++k)
        s.*f.in[k] = P(s, k);
    for (int row = 0; row < 3; ++row) {
        // Each product is truncated before the sum, unlike in RunScalar: with x = y = z = 1 and a
        // row of 0x4000 this gives 0, while the single shift there gives 49152 >> 15 = 1.
        const int16_t v = W16(Mul(x, m[row][0]) + Mul(y, m[row][1]) + Mul(z, m[row][2]));
        s.*f.out[row] = v;
        R(s, row, v);
    }
}

// Columns of the matrix times the vector (the transposed rotation).
void RunSubjective(KzvDsp1State &s, const int16_t (&m)[3][3], const Vector3 &f)
{
    const int16_t fv = P(s, 0), lv = P(s, 1), uv = P(s, 2);
    for (int k = 0; k < 3; ++k)
        s.*f.in[k] = P(s, k);
    for (int col = 0; col < 3; ++col) {
        // Reading down the columns turns the vector back, but the matrix's scale is applied once
        // more, not removed.
        const int16_t v = W16(Mul(fv, m[0][col]) + Mul(lv, m[1][col]) + Mul(uv, m[2][col]));
        s.*f.out[col] = v;
        R(s, col, v);
    }
}

struct ScalarFields {
    int16_t KzvDsp1State::*x, KzvDsp1State::*y, KzvDsp1State::*z, KzvDsp1State::*result;
};

void RunScalar(KzvDsp1State &s, const int16_t (&m)[3][3], const ScalarFields &f)
{
    s.*f.x = P(s, 0);
    s.*f.y = P(s, 1);
    s.*f.z = P(s, 2);
    const int32_t sum = W32(int64_t(P(s, 0)) * m[0][0] + int64_t(P(s, 1)) * m[0][1] + int64_t(P(s, 2)) * m[0][2]);
    s.*f.result = W16(sum >> 15);
    R(s, 0, s.*f.result);
}

struct RangeFields {
    int16_t KzvDsp1State::*x, KzvDsp1State::*y, KzvDsp1State::*z, KzvDsp1State::*r, KzvDsp1State::*d;
};

void RunRange(KzvDsp1State &s, const RangeFields &f, int16_t plus)
{
    const int64_t x = P(s, 0), y = P(s, 1), z = P(s, 2), r = P(s, 3);
    s.*f.x = P(s, 0);
    s.*f.y = P(s, 1);
    s.*f.z = P(s, 2);
    s.*f.r = P(s, 3);
    // Squared distance less squared radius, wrapped to 32 bits, in units of 32768. With y = z = 0,
    // x = 300 and r = 200 give 50000 >> 15 = 1; swapped they give -50000 >> 15 = -2, as the shift
    // rounds down. The plus is added after the shift.
    s.*f.d = W16((W32(x * x - r * r + y * y + z * z) >> 15) + plus);
    R(s, 0, s.*f.d);
}

} // namespace

uint16_t Dsp1DataRomWord(uint32_t index) { return kDataRom[index & 0x3FF]; }

int16_t Dsp1Sin(int16_t angle)
{
    if (angle < 0) {
        // Half a turn has no positive counterpart in 16 bits. Without this case the negation below
        // would return the same angle and the call would repeat without end.
        if (angle == -32768)
            return 0;
        return W16(-Dsp1Sin(W16(-angle)));
    }
    const int hi = angle >> 8, lo = angle & 0xFF;
    // The entry 64 steps on is the cosine, so this is sin a + d cos a. Angle 0x0080 gives 0 +
    // (32767 * 402 >> 15) = 401.
    const int32_t v = kSinTable[hi] + ((kSinTable[hi + 64] * kMulTable[lo]) >> 15);
    // Just below a quarter turn the sum can pass full scale: 32758 + 19 = 32777 is held at 32767.
    return W16(v > 32767 ? 32767 : v);
}

int16_t Dsp1Cos(int16_t angle)
{
    // Negating this angle would leave it negative and index before the table.
    if (angle == -32768)
        return -32768;
    if (angle < 0)
        angle = W16(-angle);
    const int hi = angle >> 8, lo = angle & 0xFF;
    const int32_t v = kSinTable[hi + 64] - ((kSinTable[hi] * kMulTable[lo]) >> 15);
    return W16(v < -32768 ? -32767 : v);
}

// Reciprocal of mantissa / 32768 * 2^exponent, in the same form. Zero gives the largest mantissa
// with exponent 47, large enough that Dsp1Truncate usually saturates what is built from it.
Dsp1Float Dsp1Inverse(int16_t mantissa, int16_t exponent)
{
    if (mantissa == 0)
        return {0x7FFF, 0x002F};
    int32_t c = mantissa, e = exponent, sign = 1;
    if (c < 0) {
        sign = -1;
        c = c == -32768 ? 32767 : -c;
    }
    while (c < 0x4000) {
        c *= 2;
        --e;
    }
    int16_t result;
    // Here c is exactly one half and the reciprocal is 2. A positive input gets 0x7FFF, just under
    // 1, with one power of two; a negative one gets -16384 and a further power, -0.5 * 4 = -2.
    if (c == 0x4000) {
        if (sign == 1) {
            result = 0x7FFF;
        } else {
            result = -16384;
            --e;
        }
    } else {
        // Table seed, then two Newton steps towards 1 / c.
        const int32_t i = static_cast<int16_t>(Rom(static_cast<int32_t>(kRomReciprocal) + ((c - 0x4000) >> 7)));
        // This step doubles inside, while the second leaves its doubling to the line that applies
        // the sign. 0.75 (0x6000) starts from seed 21845, gives i1 = 21846 and s2 = 10923, and
        // ends as 21846 with exponent 1, about 1.3333.
        const int32_t i1 = W16(2 * (i + ((-(((i * c) >> 15) * i)) >> 15)));
        const int32_t s2 = W16(i1 + ((-(((i1 * c) >> 15) * i1)) >> 15));
        result = W16(2 * sign * s2);
    }
    return {result, W16(1 - e)};
}

// The exponent returned is the left shift applied, so callers subtract it. 3 gives 24576 with 13;
// 0 stays 0 with 15.
Dsp1Float Dsp1Normalize(int16_t value)
{
    const int e = CountSignBits(value);
    return {W16(int32_t(value) * (1 << e)), static_cast<int16_t>(e)};
}

// Shifts the high part up and refills it from the low 15 bits. 100000 splits into n = 3 and m =
// 1696; the count is 13, the ROM word 0x2000 turns m into 424, and 24576 + 424 = 25000 comes back
// with exponent 13.
Dsp1Float Dsp1NormalizeDouble(int32_t value)
{
    const int16_t n = W16(value >> 15);
    const int32_t m = value & 0x7FFF;
    int e = CountSignBits(n);
    if (e == 0)
        return {n, 0};
    if (e < 15) {
        const int32_t low = (m * Rom(static_cast<int32_t>(kRomNormalRow) - e)) >> 15;
        return {W16(int32_t(static_cast<uint16_t>(n << e)) + low), static_cast<int16_t>(e)};
    }
    // n is 0 or -1: keep counting through the low part when its top bit matches the sign.
    const int sign = n < 0 ? 1 : 0;
    if (((m >> 14) & 1) == sign)
        for (int bit = 14; bit >= 0 && ((m >> bit) & 1) == sign; --bit)
            ++e;
    if (e == 15)
        return {W16(m + n * 32768), 15};
    // 3 has n = 0 and 13 more clear bits in m, so it gives 3 << 13 = 24576 with exponent 28. For a
    // negative value the 16 bits kept here supply the sign.
    return {W16(m << (e - 15)), static_cast<int16_t>(e)};
}

int16_t Dsp1Truncate(int16_t mantissa, int32_t exponent)
{
    // A positive exponent saturates without a look at the size, so the mantissa has to be
    // normalised first, as the callers here do. Exponent 0 returns directly because multiplying by
    // R(0) = 0x7FFF would lose a unit; exponent -2 multiplies by 0x2000, a quarter.
    if (exponent > 0)
        return mantissa > 0 ? 32767 : mantissa < 0 ? -32767 : 0;
    if (exponent == 0)
        return mantissa;
    return W16((int32_t(mantissa) * ShiftRow(exponent)) >> 15);
}

void Dsp1Multiply(KzvDsp1State &s)
{
    s.Op00Multiplicand = P(s, 0);
    s.Op00Multiplier = P(s, 1);
    // 0x4000 * 0x4000 gives 0x2000. The one product out of range, -32768 * -32768, wraps to
    // -32768.
    s.Op00Result = Mul(P(s, 0), P(s, 1));
    R(s, 0, s.Op00Result);
}

void Dsp1MultiplyPlusOne(KzvDsp1State &s)
{
    s.Op20Multiplicand = P(s, 0);
    s.Op20Multiplier = P(s, 1);
    s.Op20Result = W16(Mul(P(s, 0), P(s, 1)) + 1);
    R(s, 0, s.Op20Result);
}

void Dsp1InverseCommand(KzvDsp1State &s)
{
    s.Op10Coefficient = P(s, 0);
    s.Op10Exponent = P(s, 1);
    const Dsp1Float r = Dsp1Inverse(P(s, 0), P(s, 1));
    s.Op10CoefficientR = r.mantissa;
    s.Op10ExponentR = r.exponent;
    R(s, 0, r.mantissa);
    R(s, 1, r.exponent);
}

void Dsp1Triangle(KzvDsp1State &s)
{
    s.Op04Angle = P(s, 0);
    s.Op04Radius = P(s, 1);
    s.Op04Sin = Mul(Dsp1Sin(P(s, 0)), P(s, 1));
    s.Op04Cos = Mul(Dsp1Cos(P(s, 0)), P(s, 1));
    R(s, 0, s.Op04Sin);
    R(s, 1, s.Op04Cos);
}

void Dsp1Radius(KzvDsp1State &s)
{
    const int64_t x = P(s, 0), y = P(s, 1), z = P(s, 2);
    s.Op08X = P(s, 0);
    s.Op08Y = P(s, 1);
    s.Op08Z = P(s, 2);
    // (3, 4, 0) gives 50, returned as low word 50 and high word 0. The doubled sum wraps once the
    // sum of squares reaches 2^31.
    const uint32_t sum = static_cast<uint32_t>(W32(2 * (x * x + y * y + z * z)));
    s.Op08Ll = W16(static_cast<int32_t>(sum & 0xFFFF));
    s.Op08Lh = W16(static_cast<int32_t>(sum >> 16));
    R(s, 0, s.Op08Ll);
    R(s, 1, s.Op08Lh);
}

void Dsp1Range(KzvDsp1State &s)
{
    RunRange(s, {&KzvDsp1State::Op18X, &KzvDsp1State::Op18Y, &KzvDsp1State::Op18Z, &KzvDsp1State::Op18R,
                 &KzvDsp1State::Op18D}, 0);
}

void Dsp1RangePlusOne(KzvDsp1State &s)
{
    RunRange(s, {&KzvDsp1State::Op38X, &KzvDsp1State::Op38Y, &KzvDsp1State::Op38Z, &KzvDsp1State::Op38R,
                 &KzvDsp1State::Op38D}, 1);
}

void Dsp1Distance(KzvDsp1State &s)
{
    const int64_t x = P(s, 0), y = P(s, 1), z = P(s, 2);
    s.Op28X = P(s, 0);
    s.Op28Y = P(s, 1);
    s.Op28Z = P(s, 2);
    const int32_t sum = W32(x * x + y * y + z * z);
    if (sum == 0) {
        s.Op28R = 0;
    } else {
        // Square root by interpolating the ROM's root row.
        Dsp1Float n = Dsp1NormalizeDouble(sum);
        int32_t c = n.mantissa;
        // An odd count halves the mantissa, leaving an even power of two whose root is a plain
        // shift. (3, 4, 0) has sum 25, which normalises to 25600 with 25, halves to 12800, takes
        // root 20479 at position 25 and shifts by 12. The result is 4, since 5 would need 20480.
        if (n.exponent & 1)
            c >>= 1;
        const int32_t pos = c >> 9;
        const int32_t n1 = static_cast<int16_t>(Rom(static_cast<int32_t>(kRomDistance) + pos));
        const int32_t n2 = static_cast<int16_t>(Rom(static_cast<int32_t>(kRomDistance) + 1 + pos));
        const int16_t root = W16((((n2 - n1) * (c & 0x1FF)) >> 9) + n1);
        s.Op28R = W16(root >> (n.exponent >> 1));
    }
    R(s, 0, s.Op28R);
}

void Dsp1Rotate(KzvDsp1State &s)
{
    s.Op0CA = P(s, 0);
    s.Op0CX1 = P(s, 1);
    s.Op0CY1 = P(s, 2);
    const int16_t sn = Dsp1Sin(s.Op0CA), cs = Dsp1Cos(s.Op0CA);
    // A quarter turn (0x4000) takes (1000, 0) to (0, -999); the missing unit comes from a sine of
    // 32767.
    s.Op0CX2 = W16(Mul(s.Op0CY1, sn) + Mul(s.Op0CX1, cs));
    s.Op0CY2 = W16(Mul(s.Op0CY1, cs) - Mul(s.Op0CX1, sn));
    R(s, 0, s.Op0CX2);
    R(s, 1, s.Op0CY2);
}

void Dsp1Polar(KzvDsp1State &s)
{
    s.Op1CZ = P(s, 0);
    s.Op1CY = P(s, 1);
    s.Op1CX = P(s, 2);
    const int16_t x = P(s, 3), y = P(s, 4), z = P(s, 5);
    const int16_t sZ = Dsp1Sin(s.Op1CZ), cZ = Dsp1Cos(s.Op1CZ);
    const int16_t sY = Dsp1Sin(s.Op1CY), cY = Dsp1Cos(s.Op1CY);
    const int16_t sX = Dsp1Sin(s.Op1CX), cX = Dsp1Cos(s.Op1CX);
    // Turns about Z, then Y, then X, the order in which the angles arrive. Each stage reads the
    // results of the one before, so the stages cannot change places.
    s.Op1CXBR = W16(Mul(y, sZ) + Mul(x, cZ));
    s.Op1CYBR = W16(Mul(y, cZ) - Mul(x, sZ));
    s.Op1CZBR = W16(Mul(s.Op1CXBR, sY) + Mul(z, cY));
    s.Op1CXAR = W16(Mul(s.Op1CXBR, cY) - Mul(z, sY));
    s.Op1CYAR = W16(Mul(s.Op1CZBR, sX) + Mul(s.Op1CYBR, cX));
    s.Op1CZAR = W16(Mul(s.Op1CZBR, cX) - Mul(s.Op1CYBR, sX));
    s.Op1CX1 = s.Op1CXAR;
    s.Op1CY1 = s.Op1CYAR;
    s.Op1CZ1 = s.Op1CZAR;
    R(s, 0, s.Op1CXAR);
    R(s, 1, s.Op1CYAR);
    R(s, 2, s.Op1CZAR);
}

void Dsp1AttitudeA(KzvDsp1State &s)
{
    RunAttitude(s, {&KzvDsp1State::matrixA, &KzvDsp1State::Op01m, &KzvDsp1State::Op01Zr, &KzvDsp1State::Op01Xr,
                    &KzvDsp1State::Op01Yr});
}
void Dsp1AttitudeB(KzvDsp1State &s)
{
    RunAttitude(s, {&KzvDsp1State::matrixB, &KzvDsp1State::Op11m, &KzvDsp1State::Op11Zr, &KzvDsp1State::Op11Xr,
                    &KzvDsp1State::Op11Yr});
}
void Dsp1AttitudeC(KzvDsp1State &s)
{
    RunAttitude(s, {&KzvDsp1State::matrixC, &KzvDsp1State::Op21m, &KzvDsp1State::Op21Zr, &KzvDsp1State::Op21Xr,
                    &KzvDsp1State::Op21Yr});
}

// Uses the matrix the last attitude command for A left; after a reset it is all zero, and so are
// the results.
void Dsp1ObjectiveA(KzvDsp1State &s)
{
    RunObjective(s, s.matrixA, {{&KzvDsp1State::Op0DX, &KzvDsp1State::Op0DY, &KzvDsp1State::Op0DZ},
                                {&KzvDsp1State::Op0DF, &KzvDsp1State::Op0DL, &KzvDsp1State::Op0DU}});
}
void Dsp1ObjectiveB(KzvDsp1State &s)
{
    RunObjective(s, s.matrixB, {{&KzvDsp1State::Op1DX, &KzvDsp1State::Op1DY, &KzvDsp1State::Op1DZ},
                                {&KzvDsp1State::Op1DF, &KzvDsp1State::Op1DL, &KzvDsp1State::Op1DU}});
}
void Dsp1ObjectiveC(KzvDsp1State &s)
{
    RunObjective(s, s.matrixC, {{&KzvDsp1State::Op2DX, &KzvDsp1State::Op2DY, &KzvDsp1State::Op2DZ},
                                {&KzvDsp1State::Op2DF, &KzvDsp1State::Op2DL, &KzvDsp1State::Op2DU}});
}

void Dsp1SubjectiveA(KzvDsp1State &s)
{
    RunSubjective(s, s.matrixA, {{&KzvDsp1State::Op03F, &KzvDsp1State::Op03L, &KzvDsp1State::Op03U},
                                 {&KzvDsp1State::Op03X, &KzvDsp1State::Op03Y, &KzvDsp1State::Op03Z}});
}
void Dsp1SubjectiveB(KzvDsp1State &s)
{
    RunSubjective(s, s.matrixB, {{&KzvDsp1State::Op13F, &KzvDsp1State::Op13L, &KzvDsp1State::Op13U},
                                 {&KzvDsp1State::Op13X, &KzvDsp1State::Op13Y, &KzvDsp1State::Op13Z}});
}
void Dsp1SubjectiveC(KzvDsp1State &s)
{
    RunSubjective(s, s.matrixC, {{&KzvDsp1State::Op23F, &KzvDsp1State::Op23L, &KzvDsp1State::Op23U},
                                 {&KzvDsp1State::Op23X, &KzvDsp1State::Op23Y, &KzvDsp1State::Op23Z}});
}

void Dsp1ScalarA(KzvDsp1State &s)
{
    RunScalar(s, s.matrixA, {&KzvDsp1State::Op0BX, &KzvDsp1State::Op0BY, &KzvDsp1State::Op0BZ, &KzvDsp1State::Op0BS});
}
void Dsp1ScalarB(KzvDsp1State &s)
{
    RunScalar(s, s.matrixB, {&KzvDsp1State::Op1BX, &KzvDsp1State::Op1BY, &KzvDsp1State::Op1BZ, &KzvDsp1State::Op1BS});
}
void Dsp1ScalarC(KzvDsp1State &s)
{
    RunScalar(s, s.matrixC, {&KzvDsp1State::Op2BX, &KzvDsp1State::Op2BY, &KzvDsp1State::Op2BZ, &KzvDsp1State::Op2BS});
}

void Dsp1Gyrate(KzvDsp1State &s)
{
    s.Op14Zr = P(s, 0);
    s.Op14Xr = P(s, 1);
    s.Op14Yr = P(s, 2);
    s.Op14U = P(s, 3);
    s.Op14F = P(s, 4);
    s.Op14L = P(s, 5);
    const int64_t u = s.Op14U, f = s.Op14F;
    // At a quarter turn the cosine is 0 and the exponent 47. Less at most 30 and 15 it stays
    // positive, so the Z term saturates unless it is zero.
    const Dsp1Float sec = Dsp1Inverse(Dsp1Cos(s.Op14Xr), 0);
    const int16_t sY = Dsp1Sin(s.Op14Yr), cY = Dsp1Cos(s.Op14Yr);

    Dsp1Float n = Dsp1NormalizeDouble(W32(cY * u - sY * f));
    Dsp1Float r = Dsp1Normalize(Mul(n.mantissa, sec.mantissa));
    // Adds (U cos Y - F sin Y) / cos X to the Z angle. Each normalisation shifted left, so its
    // count is subtracted. With the three angles 0, U = 256 and F = 0 the gain is 255.
    s.Op14Zrr = W16(s.Op14Zr + Dsp1Truncate(r.mantissa, sec.exponent - n.exponent - r.exponent));

    s.Op14Xrr = W16(s.Op14Xr + Mul(s.Op14F, cY) + Mul(sY, s.Op14U));

    n = Dsp1NormalizeDouble(W32(cY * u + sY * f));
    const Dsp1Float sn = Dsp1Normalize(Dsp1Sin(s.Op14Xr));
    // This is tan X, so the Y angle changes by L - tan X (U cos Y + F sin Y). The sine was
    // normalised first so that a small one keeps its bits.
    const int16_t a = Mul(sn.mantissa, sec.mantissa);
    const Dsp1Float d = Dsp1Normalize(W16(-Mul(a, n.mantissa)));
    s.Op14Yrr = W16(s.Op14L + s.Op14Yr +
                    Dsp1Truncate(d.mantissa, sec.exponent - n.exponent - sn.exponent - d.exponent));

    R(s, 0, s.Op14Zrr);
    R(s, 1, s.Op14Xrr);
    R(s, 2, s.Op14Yrr);
}

void Dsp1Parameter(KzvDsp1State &s)
{
    s.Op02FX = P(s, 0);
    s.Op02FY = P(s, 1);
    s.Op02FZ = P(s, 2);
    s.Op02LFE = P(s, 3);
    s.Op02LES = P(s, 4);
    s.Op02AAS = P(s, 5);
    s.Op02AZS = P(s, 6);
    const int16_t lfe = s.Op02LFE, les = s.Op02LES, azs = s.Op02AZS;

    s.SinAas = Dsp1Sin(s.Op02AAS);
    s.CosAas = Dsp1Cos(s.Op02AAS);
    // Not to be confused with SinAZS and CosAZS further down, whose names differ in case alone:
    // this pair takes the angle as given, that one the limited angle.
    s.SinAzs = Dsp1Sin(azs);
    s.CosAzs = Dsp1Cos(azs);

    // Negated before the shift, which rounds down: a product of 1 gives -1 here, while -Mul would
    // give 0.
    s.Nx = W16((-(int32_t(s.SinAas) * s.SinAzs)) >> 15);
    s.Ny = Mul(s.CosAas, s.SinAzs);
    s.Nz = Mul(s.CosAzs, 0x7FFF);

    s.CentreX = W16(s.Op02FX + Mul(s.Nx, lfe));
    s.CentreY = W16(s.Op02FY + Mul(s.Ny, lfe));
    const int16_t centreZ = W16(s.Op02FZ + Mul(s.Nz, lfe));

    // The point les back along the normal, from which Dsp1Project measures. It needs the centre as
    // it is now, before the horizon shift moves CentreX and CentreY.
    s.Gx = W16(s.CentreX - Mul(s.Nx, les));
    s.Gy = W16(s.CentreY - Mul(s.Ny, les));
    s.Gz = W16(centreZ - Mul(s.Nz, les));

    const Dsp1Float lesN = Dsp1Normalize(les);
    s.C_Les = lesN.mantissa;
    s.E_Les = W16(-lesN.exponent);
    s.G_Les = les;

    const Dsp1Float plane = Dsp1Normalize(centreZ);
    s.VPlane_C = plane.mantissa;
    // Stored as minus the shift count, so later code adds it. The count is 0 to 15, which keeps
    // the table index below in range.
    s.VPlane_E = W16(-plane.exponent);

    // Horizon angle limited by the view plane's distance.
    int16_t maxAzs = kMaxAzsExp[-s.VPlane_E];
    // The limits are not symmetric: with 0x38B4 a positive angle stops at 14516 and a negative one
    // at -14515.
    int16_t clamped;
    if (azs >= 0) {
        clamped = azs < maxAzs ? azs : maxAzs;
    } else {
        maxAzs = W16(-maxAzs);
        clamped = azs < maxAzs + 1 ? W16(maxAzs + 1) : azs;
    }

    s.SinAZS = Dsp1Sin(clamped);
    s.CosAZS = Dsp1Cos(clamped);
    const Dsp1Float sec1 = Dsp1Inverse(s.CosAZS, 0);
    s.SecAZS_C1 = sec1.mantissa;
    s.SecAZS_E1 = sec1.exponent;

    Dsp1Float n = Dsp1Normalize(Mul(s.SecAZS_C1, s.VPlane_C));
    // Plane height times secant, brought back to a plain integer. Times the sine it becomes height
    // times tangent, the distance the centre moves.
    int16_t c = Dsp1Truncate(n.mantissa, s.SecAZS_E1 - n.exponent + s.VPlane_E);
    c = Mul(c, s.SinAZS);
    s.CentreX = W16(s.CentreX + Mul(c, s.SinAas));
    s.CentreY = W16(s.CentreY - Mul(c, s.CosAas));

    int16_t vof = 0;
    if (azs != clamped || azs == maxAzs) {
        // The overshoot d leads to aux = -4d - 1, wrapped to 16 bits. A positive angle on the
        // limit gives d = -1 and aux = 3; ten steps above gives d = 9 and aux = -37.
        int16_t d = W16((azs == -32768 ? -32767 : azs) - maxAzs);
        if (d >= 0)
            d = W16(d - 1);
        const int16_t aux = W16(~(d * 4));
        const int16_t aux2 = W16(0x6488 + Mul(Mul(aux, 0x14AC), aux));
        vof = W16(-Mul(Mul(aux2, aux), les));
        const int16_t sq = Mul(aux, aux);
        const int16_t aux3 = W16(0x277A + Mul(sq, 0x0A26));
        // The correction comes after SecAZS_C1 was taken and before VOffset and SecAZS_C2.
        // Dsp1Target therefore uses the secant of the uncorrected cosine and Dsp1RasterStep that
        // of the corrected one, so this line cannot move.
        s.CosAZS = W16(s.CosAZS + Mul(Mul(aux3, sq), s.CosAZS));
    }

    s.VOffset = Mul(les, s.CosAZS);

    // vva is -VOffset / SinAZS. A sine of 0 gives exponent 47, and so -32767 for a positive
    // VOffset.
    const Dsp1Float cs = Dsp1Inverse(s.SinAZS, 0);
    const Dsp1Float v = Dsp1Normalize(s.VOffset);
    n = Dsp1Normalize(Mul(cs.mantissa, v.mantissa));
    int16_t cm = n.mantissa;
    int32_t e = cs.exponent - v.exponent - n.exponent;
    // -32768 cannot be negated in 16 bits, so it is halved and the exponent raised by one.
    if (cm == -32768) {
        cm = -16384;
        ++e;
    }
    const int16_t vva = Dsp1Truncate(W16(-cm), e);

    const Dsp1Float sec2 = Dsp1Inverse(s.CosAZS, 0);
    s.SecAZS_C2 = sec2.mantissa;
    s.SecAZS_E2 = sec2.exponent;

    s.Op02VOF = vof;
    s.Op02VVA = vva;
    s.Op02CX = s.CentreX;
    s.Op02CY = s.CentreY;
    R(s, 0, vof);
    R(s, 1, vva);
    R(s, 2, s.CentreX);
    R(s, 3, s.CentreY);
}

void Dsp1RasterStep(KzvDsp1State &s)
{
    const int16_t vs = s.Op0AVS;
    const int16_t c = W16(Mul(vs, s.SinAzs) + s.VOffset);
    // The 7 scales the quotient to units of 1/256: when the plane distance equals c, cn is about
    // 256.
    const Dsp1Float inv = Dsp1Inverse(c, 7);
    const int32_t e = inv.exponent + s.VPlane_E;
    const int16_t r = Mul(inv.mantissa, s.VPlane_C);
    const int32_t e2 = e + s.SecAZS_E2;

    const Dsp1Float rn = Dsp1Normalize(r);
    const int16_t cn = Dsp1Truncate(rn.mantissa, e - rn.exponent);
    s.Op0AA = Mul(s.CosAas, cn);
    s.Op0AC = Mul(s.SinAas, cn);

    // The second pair carries the secant of the horizon angle as an extra factor, with its
    // exponent already in e2.
    const Dsp1Float dn = Dsp1Normalize(Mul(s.SecAZS_C2, r));
    const int16_t d = Dsp1Truncate(dn.mantissa, e2 - dn.exponent);
    s.Op0AB = W16((-(int32_t(s.SinAas) * d)) >> 15);
    s.Op0AD = Mul(s.CosAas, d);

    R(s, 0, s.Op0AA);
    R(s, 1, s.Op0AB);
    R(s, 2, s.Op0AC);
    R(s, 3, s.Op0AD);
    // The line number is kept as state: Dsp1ReadPort calls this again after the eighth byte and
    // continues from here.
    s.Op0AVS = W16(vs + 1);
}

void Dsp1RasterStart(KzvDsp1State &s)
{
    s.Op0AVS = P(s, 0);
    Dsp1RasterStep(s);
}

void Dsp1Project(KzvDsp1State &s)
{
    s.Op06X = P(s, 0);
    s.Op06Y = P(s, 1);
    s.Op06Z = P(s, 2);

    Dsp1Float px = Dsp1NormalizeDouble(int32_t(s.Op06X) - s.Gx);
    Dsp1Float py = Dsp1NormalizeDouble(int32_t(s.Op06Y) - s.Gy);
    Dsp1Float pz = Dsp1NormalizeDouble(int32_t(s.Op06Z) - s.Gz);
    const int32_t ex = px.exponent - 1, ey = py.exponent - 1, ez = pz.exponent - 1;
    // The smallest count belongs to the largest difference. The others are shifted down towards
    // its scale so the components can be added; the largest is then its difference times 2^(ref -
    // 15).
    int32_t ref = ex < ey ? ex : ey;
    ref = ez < ref ? ez : ref;
    const int16_t vx = W16((int32_t(ShiftRow(ex - ref)) * (px.mantissa >> 1)) >> 15);
    const int16_t vy = W16((int32_t(ShiftRow(ey - ref)) * (py.mantissa >> 1)) >> 15);
    const int16_t vz = W16((int32_t(ShiftRow(ez - ref)) * (pz.mantissa >> 1)) >> 15);

    const int16_t along = W16(-(Mul(s.Nx, vx) + Mul(s.Ny, vy) + Mul(s.Nz, vz)));
    // Differences of two 16-bit values give ref from 13 to 29, so shift runs from 3 to -13, well
    // within the limits of 31 below.
    const int32_t shift = 16 - ref;
    int32_t a = along;
    if (shift >= 0)
        a = static_cast<int32_t>(static_cast<uint32_t>(a) << (shift > 31 ? 31 : shift));
    else
        a = -shift > 31 ? (a < 0 ? -1 : 0) : a >> -shift;
    // Without this a remainder of -1 would stay -1 through the halving. The shift by 16 - ref has
    // made twice the distance along the normal, and the halving gives the distance itself.
    if (a == -1)
        a = 0;
    a >>= 1;
    const int32_t aux = W32(int64_t(a) + static_cast<uint16_t>(s.G_Les));

    const Dsp1Float cn = Dsp1NormalizeDouble(aux);
    const int32_t b = 15 - cn.exponent;
    const Dsp1Float inv = Dsp1Inverse(cn.mantissa, 0);
    const int16_t c2 = Mul(s.C_Les, inv.mantissa);

    const int16_t hx = W16(Mul(Mul(s.SinAas, 0x7FFF), vy) + Mul(Mul(s.CosAas, 0x7FFF), vx));
    Dsp1Float r = Dsp1Normalize(Mul(hx, c2));
    // shift is one more than the 15 - ref that undoes the common scale. The extra one stands for
    // the exponent Dsp1Inverse returns for a nonzero normalised mantissa.
    s.Op06H = Dsp1Truncate(r.mantissa, s.E_Les - r.exponent - b + shift);

    const int16_t sinCos = W16((-(int32_t(s.SinAas) * s.CosAzs)) >> 15);
    const int16_t vv = W16(Mul(sinCos, vx) + Mul(Mul(s.CosAas, s.CosAzs), vy) + Mul(Mul(s.SinAzs, -32767), vz));
    r = Dsp1Normalize(Mul(vv, c2));
    s.Op06V = Dsp1Truncate(r.mantissa, s.E_Les - r.exponent - b + shift);

    r = Dsp1Normalize(c2);
    // Here inv.exponent is written out, and the -7 gives units of 1/256: when aux equals les the
    // result is about 256.
    s.Op06M = Dsp1Truncate(r.mantissa, s.E_Les - r.exponent - b + inv.exponent - 7);

    R(s, 0, s.Op06H);
    R(s, 1, s.Op06V);
    R(s, 2, s.Op06M);
}

void Dsp1Target(KzvDsp1State &s)
{
    s.Op0EH = P(s, 0);
    s.Op0EV = P(s, 1);
    const int16_t c = W16(Mul(s.Op0EV, s.SinAzs) + s.VOffset);
    const Dsp1Float inv = Dsp1Inverse(c, 8);
    const int32_t e = inv.exponent + s.VPlane_E;
    const int32_t e2 = e + s.SecAZS_E1;
    const int16_t r = Mul(inv.mantissa, s.VPlane_C);

    const Dsp1Float rn = Dsp1Normalize(r);
    const int16_t cn = Dsp1Truncate(rn.mantissa, e - rn.exponent);
    // Times 256 in 16 bits keeps the low byte, so H acts as -128 to 127. The 8 given to
    // Dsp1Inverse puts cn in units of 1/128, and 256 * 128 / 32768 = 1 cancels both.
    const int16_t t = Mul(cn, W16(s.Op0EH * 256));
    int16_t x = W16(s.CentreX + Mul(s.CosAas, t));
    int16_t y = W16(s.CentreY - Mul(s.SinAas, t));

    const Dsp1Float dn = Dsp1Normalize(Mul(s.SecAZS_C1, r));
    const int16_t d = Dsp1Truncate(dn.mantissa, e2 - dn.exponent);
    const int16_t t2 = Mul(d, W16(s.Op0EV * 256));
    x = W16(x + ((-(int32_t(s.SinAas) * t2)) >> 15));
    y = W16(y + Mul(s.CosAas, t2));

    s.Op0EX = x;
    s.Op0EY = y;
    R(s, 0, x);
    R(s, 1, y);
}

void Dsp1MemoryTest(KzvDsp1State &s)
{
    s.Op0FRamsize = P(s, 0);
    // The answer is 0 whatever the parameter was; no memory is examined.
    s.Op0FPass = 0;
    R(s, 0, s.Op0FPass);
}

void Dsp1MemorySize(KzvDsp1State &s)
{
    s.Op2FUnknown = P(s, 0);
    // A fixed answer, which the stored parameter does not affect.
    s.Op2FSize = 0x0100;
    R(s, 0, s.Op2FSize);
}
