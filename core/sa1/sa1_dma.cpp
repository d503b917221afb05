// SA-1 normal DMA between ROM, BW-RAM and I-RAM, and type-2 character conversion (bitmap rows
// written to $2240-$224F become planar characters in I-RAM). The bytes move at once; a normal DMA
// from ROM charges its time to the SA-1's processor, one between the RAMs ends (sets its flag)
// when its time has passed while the processor runs on.
#include <algorithm>
#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"

namespace {

constexpr uint32_t kIramOffset = 0x3000;
constexpr uint32_t kIramMask = 0x7FF; // 2 KiB, for normal DMA and type-2 conversion alike
constexpr uint32_t kRingSlotSize = 16;
constexpr uint8_t kIrqDma = 0x20;
constexpr int32_t kIramByteTime = 6;   // SA-1 units: one clock
constexpr int32_t kBwRamByteTime = 12; // two clocks

uint8_t &Io(uint16_t address)
{
    return Memory.IoRegisters[address];
}

uint32_t Triple(uint16_t low)
{
    return Io(low) | (Io(low + 1) << 8) | (static_cast<uint32_t>(Io(low + 2)) << 16);
}

// A host buffer that a DMA end may reach; a copy never leaves it.
struct Span {
    uint8_t *Start;
    uint8_t *End;
};

// The buffer that holds p: the register image (I-RAM), the ROM buffer or save RAM.
Span BufferOf(const uint8_t *p)
{
    const Span spans[] = {
        {Memory.IoRegisters, Memory.IoRegisters + kIoRegisterSize},
        {Memory.Rom, Memory.Rom + kRomBufferSize},
        {Memory.Sram, Memory.Sram + kSramStoreSize},
    };
    for (const Span &s : spans) {
        if (p >= s.Start && p < s.End)
            return s;
    }
    return {nullptr, nullptr};
}

uint8_t *Iram()
{
    return Memory.IoRegisters + kIramOffset;
}

uint8_t *RomSource(uint32_t s)
{
    const uint64_t entry = Sa1ReadMap[KzvMapIndex(s)];
    if (KzvIsBlockCode(entry))
        return Memory.Rom + (s & 0xFFFF);
    return KzvMapEntryByte(entry, s);
}

// Whether a ROM-device source of n bytes from s reaches a half where nothing answers (the SA-1's
// $0800-$0FFF or $3800-$3FFF of a low bank).
bool ReachesUnanswered(uint32_t s, uint32_t n)
{
    for (uint32_t a = s & ~0x7FFu; a < s + n; a += 0x800)
        if (KzvSa1Unanswered(a & 0xFFFFFF))
            return true;
    return false;
}

// Such a source byte by byte: where nothing answers the byte is what the bus last held, the
// value of the register write that started the transfer.
void CopyAnsweredBytes(uint32_t s, uint8_t *dst, uint32_t n, uint8_t openBus)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = (s + i) & 0xFFFFFF;
        const uint64_t entry = Sa1ReadMap[KzvMapIndex(a)];
        dst[i] = KzvIsBlockCode(entry) || KzvSa1Unanswered(a) ? openBus : *KzvMapEntryByte(entry, a);
    }
}

// The bit planes of one pixel row of the character at I-RAM offset `at`: for each plane, bit 7 is
// the leftmost pixel. I-RAM addresses have 11 bits, so a character at the end goes on at $0000.
void PlanarRow(const uint8_t *pixels, uint32_t depth, uint32_t at, uint32_t row)
{
    for (uint32_t plane = 0; plane < depth; ++plane) {
        uint8_t bits = 0;
        for (uint32_t x = 0; x < 8; ++x)
            bits = static_cast<uint8_t>(bits | (((pixels[x] >> plane) & 1) << (7 - x)));
        Iram()[(at + (plane / 2) * 16 + 2 * row + (plane & 1)) & kIramMask] = bits;
    }
}

} // namespace

void KzvSa1Dma()
{
    const uint8_t control = Io(0x2230);
    const uint32_t s = Triple(0x2232);
    const uint32_t d = Triple(0x2235);
    uint32_t n = Io(0x2238) | (Io(0x2239) << 8);
    const uint32_t sramMask = Memory.SramMask;

    uint8_t *src;
    switch (control & 3) {
    case 0:
        src = RomSource(s);
        break;
    case 1:
        src = Memory.Sram + (s & sramMask);
        n &= sramMask;
        break;
    default:
        src = Iram() + (s & kIramMask);
        n &= kIramMask;
        break;
    }
    uint8_t *dst;
    if (control & 4) {
        dst = Memory.Sram + (d & sramMask);
        n &= sramMask;
    } else {
        dst = Iram() + (d & kIramMask);
        n &= kIramMask;
    }

    // Neither end may run past its buffer.
    const Span from = BufferOf(src), to = BufferOf(dst);
    if (!from.Start || !to.Start)
        n = 0;
    else
        n = static_cast<uint32_t>(std::min<size_t>({n, static_cast<size_t>(from.End - src), static_cast<size_t>(to.End - dst)}));
    if ((control & 3) == 0 && ReachesUnanswered(s, n)) [[unlikely]]
        CopyAnsweredBytes(s, dst, n, Io((control & 4) ? 0x2237 : 0x2236));
    else
        std::memmove(dst, src, n);

    // One clock a byte, two where BW-RAM is either end. A transfer from ROM holds the SA-1's bus:
    // its processor waits until the last byte. Between I-RAM and BW-RAM it keeps running.
    const bool bwRam = (control & 4) || (control & 3) == 1;
    const int32_t time = static_cast<int32_t>(n) * (bwRam ? kBwRamByteTime : kIramByteTime);
    KzvSa1State &st = Sa1State;
    if ((control & 3) == 0 || time == 0) {
        st.Cycles += time;
        st.DmaInFlight = 0;
        KzvSa1FinishDma();
        return;
    }
    st.DmaInFlight = 1;
    st.DmaEnd = st.Cycles + time;
}

void KzvSa1FinishDma()
{
    Sa1State.DmaInFlight = 0;
    Io(0x2301) |= kIrqDma; // interrupts the SA-1 while $220A enables it
}

void KzvSa1CharConversion2()
{
    KzvSa1State &st = Sa1State;
    uint8_t *ring = Memory.Rom + kSa1ScratchOffset;
    const uint32_t slot = st.in_char_dma & 7;
    std::memcpy(ring + slot * kRingSlotSize, Memory.IoRegisters + 0x2240, kRingSlotSize);
    st.in_char_dma = static_cast<uint8_t>((slot + 1) & 7);
    if (st.in_char_dma & 3)
        return;

    const uint8_t params = Io(0x2231);
    const uint32_t depth = (params & 3) == 0 ? 8 : (params & 3) == 1 ? 4 : 2;
    const uint32_t half = st.in_char_dma == 0 ? 1 : 0;
    const uint8_t *rows = ring + half * 4 * kRingSlotSize; // 8 pixel rows of 8 one-byte pixels
    const uint32_t at = (((Io(0x2236) << 8) | Io(0x2235)) & kIramMask) + half * depth * 8;
    for (uint32_t row = 0; row < 8; ++row)
        PlanarRow(rows + row * 8, depth, at, row);
}
