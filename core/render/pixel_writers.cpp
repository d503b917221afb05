#include "core/render/pixel_writers.h"

#include <cstddef>

using namespace kzvrender;

namespace {

struct FixedSumTable {
    alignas(16) uint16_t Source[256];
    alignas(16) uint16_t Sum[256];
    alignas(16) uint8_t Bytes[16][4][16]; // per palette of 16: colour and sum low and high bytes
    uint32_t Fixed = ~0u;           // no fixed colour (they have 16 bits): nothing made yet
    uint64_t Use = 0;               // FixedSumClock at the last call that took it
    uint64_t Pass = 0;              // the Gfx.PalettePass in which Source last matched
    const uint16_t *From = nullptr; // the palette it matched then
};
// Tables kept by the fixed colour's hash, two to each pair of hashes (the one taken longer ago
// makes way): a fixed colour that changes down the frame (by line or by band) comes back to its
// own table on every frame.
constexpr uint32_t kFixedSumTables = 64;
FixedSumTable FixedSums[kFixedSumTables];
uint64_t FixedSumClock;
// The renderers find a colour 256 entries before its sum.
static_assert(offsetof(FixedSumTable, Sum) == offsetof(FixedSumTable, Source) + sizeof(FixedSumTable::Source));
// ... and a palette's byte tables 256 entries after its sums.
static_assert(offsetof(FixedSumTable, Bytes) == offsetof(FixedSumTable, Sum) + sizeof(FixedSumTable::Sum));

// The table's sums when its colours are the palette's and its fixed colour the same, else made
// anew.
[[gnu::noinline]] const uint16_t *MatchSums(FixedSumTable &t, const uint16_t *palette, uint32_t fixed, uint64_t pass)
{
    t.Pass = pass;
    t.From = palette;
    if (t.Fixed == fixed && std::memcmp(t.Source, palette, sizeof t.Source) == 0)
        return t.Sum;
    std::memcpy(t.Source, palette, sizeof t.Source);
    const EightWords F = EightWords{} + static_cast<uint16_t>(fixed);
    for (uint32_t c = 0; c < 256; c += 8) {
        EightWords X;
        std::memcpy(&X, t.Source + c, 16);
        const EightWords sum = AddEight(X, F);
        std::memcpy(t.Sum + c, &sum, 16);
    }
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0xFF);
    for (uint32_t c = 0; c < 256; c += 16)
        for (uint32_t j = 0; j < 2; ++j) {
            const __m128i *from = reinterpret_cast<const __m128i *>((j ? t.Sum : t.Source) + c);
            const __m128i a = _mm_load_si128(from), b = _mm_load_si128(from + 1);
            __m128i *to = reinterpret_cast<__m128i *>(t.Bytes[c >> 4][2 * j]);
            _mm_store_si128(to, _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            _mm_store_si128(to + 1, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        }
#endif
    t.Fixed = fixed;
    return t.Sum;
}

} // namespace

FixedSumsAnswer kzvrender::LastFixedSums;

const uint16_t *kzvrender::LookUpFixedSums(const uint16_t *palette, uint32_t fixed)
{
    const uint32_t h = (fixed * 0x9E3779B1u) >> 26;
    FixedSumTable *t = &FixedSums[h];
    if (t->Fixed != fixed) {
        FixedSumTable *const other = &FixedSums[h ^ 1];
        if (other->Fixed == fixed || other->Use < t->Use)
            t = other;
    }
    t->Use = ++FixedSumClock;
    // Within one batch of the frame renderer a palette seen equal stays equal.
    const uint64_t pass = Gfx.PalettePass;
    const bool same = pass != 0 && t->Pass == pass && t->From == palette && t->Fixed == fixed;
    const uint16_t *const sum = same ? t->Sum : MatchSums(*t, palette, fixed, pass);
    LastFixedSums = {pass, palette, fixed, sum};
    return sum;
}

namespace {

struct PaletteByteTable {
    alignas(16) uint16_t Source[256];
    alignas(16) uint8_t Bytes[16][2][16]; // per palette of 16: colour low and high bytes
    bool Made = false;
};
PaletteByteTable PaletteBytes;

} // namespace

PaletteBytesAnswer kzvrender::LastPaletteBytes;

const uint8_t *kzvrender::LookUpPaletteBytes(const uint16_t *palette)
{
    PaletteByteTable &t = PaletteBytes;
    if (!t.Made || std::memcmp(t.Source, palette, sizeof t.Source) != 0) {
        std::memcpy(t.Source, palette, sizeof t.Source);
        for (uint32_t c = 0; c < 256; ++c) {
            t.Bytes[c >> 4][0][c & 15] = static_cast<uint8_t>(t.Source[c]);
            t.Bytes[c >> 4][1][c & 15] = static_cast<uint8_t>(t.Source[c] >> 8);
        }
        t.Made = true;
    }
    LastPaletteBytes = {Gfx.PalettePass, palette, &t.Bytes[0][0][0]};
    return &t.Bytes[0][0][0];
}

uint16_t Rgb565Add(uint32_t a, uint32_t b)
{
    return Add(a, b);
}

uint16_t Rgb565Subtract(uint32_t a, uint32_t b)
{
    return Subtract(a, b);
}

uint16_t Rgb565Half(uint32_t a, uint32_t b)
{
    return Half(a, b);
}

uint16_t Rgb565SubtractHalf(uint32_t a, uint32_t b)
{
    return SubtractHalf(a, b);
}

uint16_t Rgb565AddDimmed(uint32_t a, uint32_t b)
{
    return AddDimmed(a, b);
}

// The writers as entry points of their own; the renderers inline the same templates.
#define KZV_WRITER(Name, L, M)                                                                      \
    void Name(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e)    \
    {                                                                                               \
        Put<L, M>(CurrentTarget(), a, flag, P, b, c, d, e);                                         \
    }

KZV_WRITER(WritePixelPlain_Hires, Hires, 0)
KZV_WRITER(WritePixelAdd_Hires, Hires, 1)
KZV_WRITER(WritePixelAddHalfFixed_Hires, Hires, 2)
KZV_WRITER(WritePixelAddHalfSub_Hires, Hires, 3)
KZV_WRITER(WritePixelSubtract_Hires, Hires, 4)
KZV_WRITER(WritePixelSubtractHalfFixed_Hires, Hires, 5)
KZV_WRITER(WritePixelSubtractHalfSub_Hires, Hires, 6)
KZV_WRITER(WritePixelAddDimmed_Hires, Hires, 7)
KZV_WRITER(WritePixelAddHalfSubDimmed_Hires, Hires, 8)
KZV_WRITER(WritePixelAdd_Narrow, Narrow, 1)
KZV_WRITER(WritePixelAddHalfFixed_Narrow, Narrow, 2)
KZV_WRITER(WritePixelAddHalfSub_Narrow, Narrow, 3)
KZV_WRITER(WritePixelSubtract_Narrow, Narrow, 4)
KZV_WRITER(WritePixelSubtractHalfFixed_Narrow, Narrow, 5)
KZV_WRITER(WritePixelSubtractHalfSub_Narrow, Narrow, 6)
KZV_WRITER(WritePixelAddDimmed_Narrow, Narrow, 7)
KZV_WRITER(WritePixelAddHalfSubDimmed_Narrow, Narrow, 8)
KZV_WRITER(WritePixelAdd_Wide, Wide, 1)
KZV_WRITER(WritePixelAddHalfFixed_Wide, Wide, 2)
KZV_WRITER(WritePixelAddHalfSub_Wide, Wide, 3)
KZV_WRITER(WritePixelSubtract_Wide, Wide, 4)
KZV_WRITER(WritePixelSubtractHalfFixed_Wide, Wide, 5)
KZV_WRITER(WritePixelSubtractHalfSub_Wide, Wide, 6)
KZV_WRITER(WritePixelAddDimmed_Wide, Wide, 7)
KZV_WRITER(WritePixelAddHalfSubDimmed_Wide, Wide, 8)
