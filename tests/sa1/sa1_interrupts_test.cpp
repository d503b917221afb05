// Interrupts between the two processors of an SA-1 cartridge, and the SA-1's H/V timer, from
// hand-assembled programs: each handler counts its entries and collects the pending bits it saw.
#include <gtest/gtest.h>

#include <algorithm>

#include "sa1_cart.h"

using namespace sa1test;

namespace {

constexpr uint8_t kCli = 0x58, kRti = 0x40;

// INC abs; BNE +3; INC abs+1: a 16-bit counter.
Bytes Count16(uint16_t at)
{
    return {0xEE, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), 0xD0, 0x03,
            0xEE, static_cast<uint8_t>(at + 1), static_cast<uint8_t>((at + 1) >> 8)};
}

// LDA from; ORA to; STA to: collects the bits of a status register.
Bytes Collect(uint16_t from, uint16_t to)
{
    return {0xAD, static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), 0x0D, static_cast<uint8_t>(to),
            static_cast<uint8_t>(to >> 8), 0x8D, static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8)};
}

// Counters: main IRQs in work RAM $0000 (pending bits of $2300 seen in $0002); SA-1 IRQs in
// I-RAM $0000 (pending bits of $2301 in $0004), SA-1 NMIs in I-RAM $0002.
Sa1Cart InterruptCart(const Bytes &main, const Bytes &sa1)
{
    Sa1Cart cart;
    cart.Put(kMainCode, MainStartsSa1() + main + kSpin);
    cart.Put(kMainIrq, Count16(0x0000) + Collect(0x2300, 0x0002) + Poke(0x2202, 0xA0) + Bytes{kRti});
    cart.Put(kSa1Code, kNative + sa1 + kSpin);
    cart.Put(kSa1Irq, Count16(0x0000) + Collect(0x2301, 0x0004) + Poke(0x220B, 0xE0) + Bytes{kRti});
    cart.Put(kSa1Nmi, Count16(0x0002) + Poke(0x220B, 0x10) + Bytes{kRti});
    return cart;
}

// ROM $00:A000 to I-RAM $0100, 4 bytes.
Bytes Sa1DmaToIram()
{
    return Poke(0x2230, 0x80) + Poke(0x2232, 0x00) + Poke(0x2233, 0xA0) + Poke(0x2234, 0x00) +
           Poke(0x2238, 0x04) + Poke(0x2239, 0x00) + Poke(0x2235, 0x00) + Poke(0x2236, 0x01);
}

uint16_t Word(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

TEST(Sa1Interrupts, BothWaysBetweenTheProcessors)
{
    struct Case {
        const char *Name;
        Bytes Main, Sa1;
        uint16_t Sa1Irqs, Sa1Nmis;
        uint8_t Sa1Seen; // $2301 bits 4-7 seen by the SA-1's IRQ handler
        uint16_t MainIrqs;
        uint8_t MainSeen; // $2300 bits 5 and 7 seen by the main IRQ handler
    };
    const Case cases[] = {
        {"timer and DMA enabled, no event", {}, Poke(0x220A, 0x60) + Bytes{kCli}, 0, 0, 0, 0, 0},
        {"S-CPU IRQ to the SA-1", Poke(0x2200, 0x80), Bytes{kCli}, 1, 0, 0x80, 0, 0},
        {"SA-1 NMI", Poke(0x2200, 0x10), {}, 0, 1, 0, 0, 0},
        {"SA-1 DMA IRQ", {}, Poke(0x220A, 0x20) + Bytes{kCli} + Sa1DmaToIram(), 1, 0, 0x20, 0, 0},
        // Acknowledging the DMA leaves the NMI, still requested in $2200, held off.
        {"NMI, then DMA IRQ", Poke(0x2200, 0x10), Poke(0x220A, 0x20) + Bytes{kCli} + Sa1DmaToIram(), 1, 1, 0x20, 0,
         0},
        {"SA-1 IRQ to the S-CPU", Poke(0x2201, 0x80) + Bytes{kCli}, Poke(0x2209, 0x80), 0, 0, 0, 1, 0x80},
        {"conversion IRQ to the S-CPU", Poke(0x2201, 0x20) + Bytes{kCli}, Poke(0x2230, 0xB0) + Poke(0x2236, 0x00),
         0, 0, 0, 1, 0x20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Sa1Cart cart = InterruptCart(c.Main, c.Sa1);
        ASSERT_TRUE(cart.Load());
        std::fill_n(Memory.IoRegisters + 0x3000, 8, 0); // the counters start from 0
        std::fill_n(Memory.Wram, 4, 0);
        RunFrames(3);
        const uint8_t *iram = Memory.IoRegisters + 0x3000;
        EXPECT_EQ(Word(iram + 0), c.Sa1Irqs);
        EXPECT_EQ(Word(iram + 2), c.Sa1Nmis);
        EXPECT_EQ(iram[4] & 0xF0, c.Sa1Seen);
        EXPECT_EQ(Word(Memory.Wram + 0), c.MainIrqs);
        EXPECT_EQ(Memory.Wram[2] & 0xA0, c.MainSeen);
        EXPECT_EQ(Cpu.IRQExternal, 0); // every request to the main processor acknowledged
    }
}

TEST(Sa1Interrupts, HvTimerMatchesCountedOverFrames)
{
    // The H/V timer counts the console's dots and lines: 262 lines of 341 dots per NTSC frame.
    struct Case {
        const char *Name;
        uint8_t Control;
        uint16_t H, V;
        int Frames;
        int Low, High; // matches expected over those frames
    };
    const Case cases[] = {
        {"V match on line 100", 0x02, 0, 100, 60, 60, 60},
        {"H match at dot 100", 0x01, 100, 0, 4, 4 * 262 - 1, 4 * 262},
        {"H and V match", 0x03, 200, 50, 60, 60, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Sa1Cart cart;
        cart.Put(kMainCode, MainStartsSa1() + kSpin);
        cart.Put(kSa1Code, kNative + Poke(0x2212, static_cast<uint8_t>(c.H)) + Poke(0x2213, c.H >> 8) +
                               Poke(0x2214, static_cast<uint8_t>(c.V)) + Poke(0x2215, c.V >> 8) +
                               Poke(0x2210, c.Control) + Poke(0x220A, 0x40) + Bytes{kCli} + kSpin);
        cart.Put(kSa1Irq, Count16(0x0000) + Poke(0x220B, 0x40) + Bytes{kRti});
        ASSERT_TRUE(cart.Load());
        RunFrames(1);
        const uint8_t *iram = Memory.IoRegisters + 0x3000;
        const int before = Word(iram);
        RunFrames(c.Frames);
        const int matches = static_cast<uint16_t>(Word(iram) - before);
        EXPECT_GE(matches, c.Low);
        EXPECT_LE(matches, c.High);
    }
}
