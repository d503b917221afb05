/*
 * Expands a compressed bit stream into bytes and maps 1 MiB ROM units into banks $C0-$FF. Each
 * decompression builds a new Sdd1Decoder, so no coding state passes from one call to the next.
 * Inside it, a plane's earlier bits pick a context, the context's probability state picks a run
 * counter, and the counter yields the next bit. Bank mapping is independent of this and rewrites
 * the read map a quarter at a time.
 */
#include "core/chips/sdd1.h"

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"

namespace {

// The order picks the run counter and the full run length, 1 << order. A full run moves the
// context to mpsNext, a run ended by the less probable bit to lpsNext.
struct Evolution {
    uint8_t order, mpsNext, lpsNext;
};

// Code order and next states of the 33 probability states.
constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Context parameters (hi, lo) by header bits 5-4.
constexpr uint16_t kContextHi[4] = {0x1C0, 0x180, 0x0C0, 0x180};
constexpr uint16_t kContextLo[4] = {1, 1, 1, 3};

class Sdd1Decoder {
public:
    Sdd1Decoder(const uint8_t *source, size_t available) : src_(source), avail_(available)
    {
        // The header's low four bits are already code bits. For $9A the type is 2, the context
        // parameters are entry 1, and the bits 1010 wait at the top of bits_.
        const uint8_t h = NextByte();
        type_ = h >> 6;
        hi_ = kContextHi[(h >> 4) & 3];
        lo_ = kContextLo[(h >> 4) & 3];
        bits_ = static_cast<uint16_t>((h & 0x0F) << 12); // bit 3 of the header first
        bitCount_ = 4;
    }

    void Decompress(uint8_t *out, uint32_t count)
    {
        uint32_t n = 0;
        switch (type_) {
        case 0:
            while (n < count)
                PlanePair(out, n, count, 0);
            break;
        case 1:
        case 2: {
            int p = 0;
            while (n < count) {
                // Eight pairs make 16 bytes before the planes change: type 1 steps through 0, 2,
                // 4, 6 and back to 0, type 2 alternates between 0 and 2.
                for (int pair = 0; pair < 8 && n < count; ++pair)
                    PlanePair(out, n, count, p);
                p = type_ == 1 ? (p + 2) & 7 : p ^ 2;
            }
            break;
        }
        default:
            while (n < count) {
                uint8_t byte = 0;
                for (int i = 0; i < 8; ++i)
                    byte = static_cast<uint8_t>(byte | DecodePlaneBit(i) << i);
                out[n++] = byte;
            }
            break;
        }
    }

private:
    uint8_t NextByte() { return pos_ < avail_ ? src_[pos_++] : 0; }

    int ReadBit()
    {
        if (bitCount_ == 0) {
            // The byte goes into the upper half because bits leave from bit 15.
            bits_ = static_cast<uint16_t>(NextByte() << 8);
            bitCount_ = 8;
        }
        const int bit = bits_ >> 15;
        bits_ = static_cast<uint16_t>(bits_ << 1);
        --bitCount_;
        return bit;
    }

    int DecodePlaneBit(int plane)
    {
        uint32_t &h = history_[plane];
        // History bits fill context bits 0-3 and the plane's parity fills bit 4, so the context
        // stays within 0-31. With hi $1C0 and lo 1, history bits 0, 6, 7 and 8 are used.
        const int context = static_cast<int>((h & lo_) | ((h >> 5) & (hi_ >> 5)) | (plane & 1u) << 4);
        const int bit = DecodeBit(context);
        h = h << 1 | static_cast<uint32_t>(bit);
        return bit;
    }

    // Two planes' bytes, bits interleaved plane p then p + 1; an odd count ends after the first.
    void PlanePair(uint8_t *out, uint32_t &n, uint32_t count, int p)
    {
        uint8_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            // The planes must alternate bit by bit, because both draw on the same code stream and
            // run counters.
            a = static_cast<uint8_t>(a << 1 | DecodePlaneBit(p));
            b = static_cast<uint8_t>(b << 1 | DecodePlaneBit(p + 1));
        }
        out[n++] = a;
        if (n < count)
            out[n++] = b;
    }

    int DecodeBit(int c)
    {
        const int s = state_[c];
        const Evolution &e = kEvolution[s];
        // Contexts whose states have the same order share this counter, so one context can
        // continue a run that another began.
        uint8_t &run = run_[e.order];
        if (run == 0) {
            if (ReadBit() == 0) {
                // The $80 marks a full run: order 2 starts at $84 and reaches $80 after four
                // probable bits. Order 7 wraps to 0, but the decrement below makes it $FF, so it
                // still lasts 128 bits.
                run = static_cast<uint8_t>((1u << e.order) + 0x80);
            } else {
                uint32_t v = 0;
                for (int k = 0; k < e.order; ++k)
                    v |= static_cast<uint32_t>(ReadBit()) << k;
                // With order 2 and code bits 1, 0, v is 1 and the run is 3: two probable bits,
                // then the improbable one.
                run = static_cast<uint8_t>((1u << e.order) - v);
            }
        }
        --run;
        if (run == 0x80) {
            state_[c] = e.mpsNext;
            run = 0;
            return mps_[c];
        }
        if (run == 0) {
            state_[c] = e.lpsNext;
            // In these two states the more probable value itself flips. The returned bit is still
            // the improbable one, as in the other states.
            if (s == 0 || s == 1) {
                mps_[c] ^= 1;
                return mps_[c];
            }
            return mps_[c] ^ 1;
        }
        return mps_[c];
    }

    const uint8_t *src_;
    size_t avail_;
    size_t pos_ = 0;
    uint16_t bits_ = 0;
    int bitCount_ = 0;
    int type_ = 0;
    uint32_t hi_ = 0, lo_ = 0;
    uint8_t run_[8] = {};
    uint8_t state_[32] = {};
    uint8_t mps_[32] = {};
    uint32_t history_[8] = {};
};

// Bytes from p to the end of the emulated memory area holding it; 0 for a pointer outside them.
size_t BytesAfter(const uint8_t *p)
{
    // Addresses are compared as integers because p may belong to a different array than begin.
    auto span = [p](const uint8_t *begin, size_t size) -> size_t {
        const auto a = reinterpret_cast<uintptr_t>(begin), x = reinterpret_cast<uintptr_t>(p);
        return begin && x >= a && x < a + size ? a + size - x : 0;
    };
    if (size_t n = span(Memory.MemoryStore.data(), Memory.MemoryStore.size()))
        return n;
    if (size_t n = span(Memory.SramStore.data(), Memory.SramStore.size()))
        return n;
    if (size_t n = span(Memory.Wram, kWramSize))
        return n;
    return span(Memory.Vram, kVramSize);
}

void MapQuarter(int quarter, int unit)
{
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t bank = 0xC0 + 16u * static_cast<uint32_t>(quarter) + k;
        // Unit 2 with k = 3 starts at ROM offset $230000; the bank's 16 blocks share one entry.
        const uint8_t *target = Memory.Rom + static_cast<uint32_t>(unit) * 0x100000u + k * 0x10000u;
        for (uint32_t block = 0; block < 16; ++block)
            Memory.ReadMap[bank * 16 + block] = KzvMapEntryFor(target, 0);
    }
}

} // namespace

void KzvSdd1DecompressFrom(uint8_t *out, const uint8_t *source, size_t available, int count)
{
    const uint32_t n = count == 0 ? 0x10000u : static_cast<uint32_t>(count) & 0xFFFF;
    Sdd1Decoder decoder(source, available);
    decoder.Decompress(out, n);
}

void KzvSdd1Decompress(uint8_t *out, const uint8_t *source, int count)
{
    KzvSdd1DecompressFrom(out, source, BytesAfter(source), count);
}

void KzvSdd1MapBank(int quarter, int unit) { MapQuarter(quarter & 3, unit & 7); }

void KzvSdd1Reset()
{
    uint8_t *io = Memory.IoRegisters;
    // Registers $4804-$4807 get the unit numbers mapped here, so KzvSdd1RestoreBanks would rebuild
    // the same mapping.
    std::memset(io + 0x4800, 0, 4);
    for (int q = 0; q < 4; ++q) {
        io[0x4804 + q] = static_cast<uint8_t>(q);
        MapQuarter(q, q);
    }
}

void KzvSdd1RestoreBanks()
{
    for (int q = 0; q < 4; ++q)
        MapQuarter(q, Memory.IoRegisters[0x4804 + q] & 7);
}
