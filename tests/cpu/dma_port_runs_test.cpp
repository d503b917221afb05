// DMA from memory to the VRAM, OAM, CGRAM and WRAM ports, checked byte by byte against a model of
// the port rules (VRAM step and address translation of $2115, the OAM and CGRAM byte pairs, the
// WRAM port address), with scanline events running during the transfer: at every event the channel
// and the port show exactly the bytes moved so far, and the event falls on the first byte tick that
// reaches it (the first byte moves before any).
#include "ppu/ppu_register_fixture.h"

#include <vector>

#include "core/cpu/scheduler.h"
#include "core/memory/memory_map.h"

namespace {

// The port rules, one byte at a time.
struct PortModel {
    // vramChanged stays 1 once a write has altered a byte's value, even if a later write restores
    // it; the tile cache check at the end relies on it.
    std::vector<uint8_t> vram, vramChanged, oam, wram;
    std::vector<uint16_t> cgram;
    uint16_t vramAddress = 0;
    uint8_t vmain = 0;
    uint16_t oamAddress = 0;
    uint8_t oamFlip = 0, oamLatch = 0;
    uint8_t cgAddress = 0, cgFlip = 0, cgLatch = 0;
    uint32_t wramAddress = 0;

    // Rotates the low 8, 9 or 10 bits of the word address left by three and keeps the bits above.
    // With mode 1, 0x0025 has column 5 and row 1, so it becomes 5 * 8 + 1 = 0x0029.
    static uint16_t Translate(uint16_t a, uint8_t vmain)
    {
        switch ((vmain >> 2) & 3) {
        case 1: // aaaaaaaaYYYccccc -> aaaaaaaacccccYYY
            return static_cast<uint16_t>((a & 0xFF00) | (a & 0x1F) << 3 | ((a >> 5) & 7));
        case 2:
            return static_cast<uint16_t>((a & 0xFE00) | (a & 0x3F) << 3 | ((a >> 6) & 7));
        case 3:
            return static_cast<uint16_t>((a & 0xFC00) | (a & 0x7F) << 3 | ((a >> 7) & 7));
        default:
            return a;
        }
    }

    // Writes the low (high = 0) or high (high = 1) byte of the addressed word. Translation affects
    // only where the byte lands; the stepping below works on the untranslated address.
    void Vram(uint8_t value, uint32_t high)
    {
        static const uint16_t steps[4] = {1, 32, 128, 128};
        // The mask mirrors word addresses above $7FFF, while vramAddress itself keeps all 16 bits:
        // 0xFFF5 writes at byte 0x7FF5 * 2 = 0xFFEA.
        const uint32_t byte = (Translate(vramAddress, vmain) & 0x7FFFu) * 2 + high;
        // Must compare before the store below, or no change would ever be seen.
        vramChanged[byte] |= vram[byte] != value;
        vram[byte] = value;
        // Bit 7 of vmain selects which byte of the pair advances the address, so a transfer that
        // touches only the other byte never steps it.
        if (high == (vmain >> 7)) {
            vramAddress = static_cast<uint16_t>(vramAddress + steps[vmain & 3]);
        }
    }

    void Oam(uint8_t value)
    {
        // Word addresses from 0x100 reach the 32-byte high table, repeated every 16 words, and
        // store each byte at once. Below that, nothing is stored until the second byte completes
        // the pair.
        if (oamAddress & 0x100) {
            oam[0x200 + (oamAddress & 0x0F) * 2 + oamFlip] = value;
        } else if (oamFlip) {
            oam[oamAddress * 2] = oamLatch;
            oam[oamAddress * 2 + 1] = value;
        }
        if (!oamFlip) {
            oamLatch = value;
        } else {
            // The address moves only after a second byte and wraps from 0x1FF to 0.
            oamAddress = (oamAddress + 1) & 0x1FF;
        }
        oamFlip ^= 1;
    }

    void Cgram(uint8_t value)
    {
        if (!cgFlip) {
            cgLatch = value;
        } else {
            // Bit 7 of the second byte is dropped, leaving a 15-bit colour. The 8-bit cgAddress
            // wraps from 255 to 0 by itself.
            cgram[cgAddress] = static_cast<uint16_t>((value & 0x7F) << 8 | cgLatch);
            ++cgAddress;
        }
        cgFlip ^= 1;
    }

    void Wram(uint8_t value)
    {
        wram[wramAddress] = value;
        wramAddress = (wramAddress + 1) & 0x1FFFF;
    }
};

// Port registers that change with each byte, as the model and the console show them.
struct PortPosition {
    // All fields are 32 bits wide so that the model's and the console's differently sized
    // registers compare directly.
    uint32_t vramAddress, oamAddress, oamFlip, cgAddress, cgFlip, wramAddress;
    bool operator==(const PortPosition &) const = default;
};

// The initialiser is positional, so its order must match PortPosition and ConsolePosition; swapped
// fields would still compile.
PortPosition ModelPosition(const PortModel &m)
{
    return {m.vramAddress, m.oamAddress, m.oamFlip, m.cgAddress, m.cgFlip, m.wramAddress};
}

PortPosition ConsolePosition()
{
    return {Ppu.VMA.Address, Ppu.OAMAddr, Ppu.OAMFlip, Ppu.CGADD, Ppu.CGFLIP, Ppu.WRAM};
}

struct RunCase {
    const char *name;
    uint8_t control; // $43x0: mode, bit 3 fixed, bit 4 decrement
    uint8_t bAddress;
    uint8_t vmain;
    uint16_t aAddress; // in bank $40
    uint16_t count;    // 0: 65536
    uint16_t portStart; // VRAM word, OAM word, CGRAM entry or WRAM address low half
    bool secondByte;    // the OAM/CGRAM byte pair begun before the transfer
    int32_t startCycle;
    bool resent = false; // VRAM holds the bytes already, but for every 37th
};

// Observation at one scanline event.
struct EventCheck {
    // Cycles is the time at which the event ran and position the time for which it was due; the
    // gap between them shows which byte tick caught it.
    int32_t cycles, position;
    uint32_t left;
    uint16_t aAddress;
    PortPosition port;
    uint8_t which;
    int32_t hMax;
};

// Observe takes no arguments, so its destination and channel reach it through these globals.
std::vector<EventCheck> *Observed = nullptr;
int ObservedChannel = 0;

// Records the console as it stands when an event runs. Observed is used without a null check, so
// it must point at a vector before this function is installed as KzvLineEventObserver.
void Observe()
{
    const KzvDmaChannel &d = DmaChannels[ObservedChannel];
    Observed->push_back({Cpu.Cycles, Cpu.NextEvent, d.DMACount_Or_HDMAIndirectAddress, d.AAddress,
                         ConsolePosition(), Cpu.WhichEvent, Timings.H_Max});
}

class DmaPortRunTest : public kzvtest::MappedConsoleFixture {
protected:
    // Also called by the tests themselves before each case, to start from the same memory. The
    // generator's fixed seed yields the same source bytes every time.
    void SetUp() override
    {
        kzvtest::MappedConsoleFixture::SetUp();
        uint32_t x = 12345;
        for (uint8_t &b : source_) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        // Bank $40: sixteen blocks of one buffer that is not work RAM.
        for (uint32_t block = 0; block < 16; ++block) {
            // Every block maps the same buffer from address 0, so a read of $40:a returns
            // source_[a] over the whole bank.
            Memory.ReadMap[KzvMapIndex(0x400000 + block * 0x1000)] = KzvMapEntryFor(source_.data(), 0);
        }
        for (uint32_t i = 0; i < kVramSize; ++i) {
            // A known pattern lets the tests recognise bytes that a transfer did not touch; work
            // RAM gets a different one below.
            Memory.Vram[i] = static_cast<uint8_t>(i * 7);
        }
        for (uint32_t i = 0; i < kWramSize; ++i) {
            Memory.Wram[i] = static_cast<uint8_t>(i * 3);
        }
    }
    // Observed points at a vector local to a test, so neither it nor the hook may outlive that
    // test.
    void TearDown() override
    {
        KzvLineEventObserver = nullptr;
        Observed = nullptr;
    }

    // Fills the channel's fields directly instead of through its registers. The direction is
    // always memory to port, so bit 7 of control has no effect here.
    static void Channel(int n, uint8_t control, uint8_t bAddress, uint32_t aAddress, uint16_t count)
    {
        KzvDmaChannel &d = DmaChannels[n];
        d.ReverseTransfer = 0;
        d.AAddressFixed = (control >> 3) & 1;
        d.AAddressDecrement = (control >> 4) & 1;
        d.TransferMode = control & 7;
        d.BAddress = bAddress;
        d.AAddress = static_cast<uint16_t>(aAddress);
        d.ABank = static_cast<uint8_t>(aAddress >> 16);
        d.DMACount_Or_HDMAIndirectAddress = count;
    }

    std::vector<uint8_t> source_ = std::vector<uint8_t>(0x10000);
};

// Each case runs one transfer on channel 3 and the same bytes through PortModel, then compares the
// state seen at every event, the total time, and the final contents of all four memories and the
// tile caches.
TEST_F(DmaPortRunTest, EveryPatternAndPortMatchesTheByteRule)
{
    // Offset added to the port address for each byte of a unit, indexed by transfer mode. In mode
    // 3, byte 6 is position 6 % 4 = 2 and so goes to offset 1.
    const uint8_t offsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                   {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
    const uint8_t units[8] = {1, 2, 2, 4, 4, 4, 2, 4};
    // Lengths and starts are picked to hit the edges. The OAM case from word 0xF0 sends 545 bytes:
    // 32 finish the low table, 512 run through words 0x100 to 0x1FF, and the last, after the wrap
    // to 0, is left in the latch.
    const RunCase cases[] = {
        {"tile upload, step after high", 0x01, 0x18, 0x80, 0x1234, 0x0C00, 0x0300, false, 0},
        {"tile upload across the end of VRAM, odd count", 0x01, 0x18, 0x80, 0x1F00, 0x0C01, 0x7E83, false, 600},
        {"tile upload, port address above $7FFF", 0x01, 0x18, 0x80, 0x2000, 0x0101, 0xFFF5, false, 0},
        {"mode 1, step after low, odd count", 0x01, 0x18, 0x00, 0x0FF0, 1001, 0x7FF0, false, 700},
        {"mode 1, step 32, decrement", 0x11, 0x18, 0x81, 0x2345, 777, 0x1000, false, 1100},
        {"mode 5, step after high", 0x05, 0x18, 0x80, 0x0001, 0x2001, 0x0000, false, 3},
        {"mode 0 low, fixed source", 0x08, 0x18, 0x00, 0x0800, 513, 0x4000, false, 0},
        {"mode 0 high, decrement", 0x10, 0x19, 0x80, 0x5003, 300, 0x2000, false, 515},
        {"mode 2 high, step 128", 0x02, 0x19, 0x82, 0x6000, 2000, 0x0010, false, 0},
        {"mode 6 low, step 128 (3)", 0x06, 0x18, 0x83, 0x7000, 999, 0x0005, false, 1300},
        {"mode 1, 8-word translation", 0x01, 0x18, 0x84, 0x0100, 0x0900, 0x0200, false, 0},
        {"mode 1, 9-bit translation", 0x01, 0x18, 0x88, 0x0200, 0x0900, 0x3F00, false, 90},
        {"mode 1, 10-bit translation, step after low", 0x01, 0x18, 0x0C, 0x0300, 0x0901, 0x2000, false, 1},
        {"mode 0 high, translation, step 32", 0x00, 0x19, 0x8D, 0x0400, 0x0333, 0x0100, false, 1000},
        {"VRAM, count 0", 0x01, 0x18, 0x80, 0x0000, 0, 0x0000, false, 0},
        {"tile upload resent", 0x01, 0x18, 0x80, 0x1234, 0x0C00, 0x0300, false, 0, true},
        {"mode 1 resent, step after low, odd count", 0x01, 0x18, 0x00, 0x0FF0, 1001, 0x7FF0, false, 700, true},
        {"mode 1 resent, step 32", 0x01, 0x18, 0x81, 0x2345, 777, 0x1000, false, 1100, true},
        {"mode 0 high resent, translation", 0x00, 0x19, 0x8D, 0x0400, 0x0333, 0x0100, false, 1000, true},
        {"OAM, whole table", 0x00, 0x04, 0x00, 0x3000, 544, 0x0000, false, 0},
        {"OAM, through the high table", 0x02, 0x04, 0x00, 0x3100, 0x0221, 0x00F0, false, 1200},
        {"OAM, second byte first, decrement", 0x10, 0x04, 0x00, 0x3300, 301, 0x0020, true, 17},
        {"CGRAM, wrapping", 0x00, 0x22, 0x00, 0x3400, 0x0201, 0x0080, false, 0},
        {"CGRAM, second byte first, fixed", 0x0A, 0x22, 0x00, 0x3500, 64, 0x0010, true, 900},
        {"WRAM port, wrapping", 0x00, 0x80, 0x00, 0x3600, 0x1801, 0xFF00, false, 44},
        {"WRAM port, count 0", 0x10, 0x80, 0x00, 0xFFFF, 0, 0x0000, false, 0},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case left in memory, registers and channels.
        SetUp();
        if (c.resent) {
            // The same transfer once before; then every 37th byte of VRAM differs.
            Cpu.V_Counter = 226;
            W(0x2100, 0x8F);
            W(0x2115, c.vmain);
            W(0x2116, static_cast<uint8_t>(c.portStart));
            W(0x2117, static_cast<uint8_t>(c.portStart >> 8));
            Channel(3, c.control, c.bAddress, 0x400000u | c.aAddress, c.count);
            ASSERT_TRUE(KzvRunDmaChannel(3));
            for (uint32_t i = 0; i < kVramSize; i += 37) {
                // The exclusive-or always alters the byte, so the second transfer really changes
                // these positions and rewrites equal values elsewhere.
                Memory.Vram[i] ^= 0x5A;
            }
        }
        // Forced blank keeps VRAM open on every line; events run all through the transfer.
        Cpu.V_Counter = 226;
        Cpu.Cycles = c.startCycle;
        Cpu.WhichEvent = EventHdmaInit;
        Cpu.NextEvent = Timings.HDMAInit;
        // The HDMA set-up point already lies behind such a start, so the next event is the end of
        // the line.
        if (c.startCycle >= Timings.HDMAInit) {
            Cpu.WhichEvent = EventLineEnd;
            Cpu.NextEvent = Timings.H_Max;
        }
        W(0x2100, 0x8F);
        W(0x2115, c.vmain);
        W(0x2116, static_cast<uint8_t>(c.portStart));
        W(0x2117, static_cast<uint8_t>(c.portStart >> 8));
        // Every port gets an address from portStart, whichever one is under test, so the full
        // position can be compared and the unused ports are shown to stay put.
        W(0x2102, static_cast<uint8_t>(c.portStart));
        W(0x2103, static_cast<uint8_t>(c.portStart >> 8));
        W(0x2121, static_cast<uint8_t>(c.portStart));
        W(0x2181, static_cast<uint8_t>(c.portStart));
        W(0x2182, static_cast<uint8_t>(c.portStart >> 8));
        W(0x2183, 0x01);

        PortModel m;
        // Copied from the console after the register writes, so bytes that the transfer never
        // reaches also have to match.
        m.vram.assign(Memory.Vram, Memory.Vram + kVramSize);
        m.vramChanged.assign(kVramSize, 0);
        m.oam.assign(Ppu.OAMData, Ppu.OAMData + kOamBytes);
        m.cgram.assign(Ppu.CGDATA, Ppu.CGDATA + 256);
        m.wram.assign(Memory.Wram, Memory.Wram + kWramSize);
        m.vramAddress = c.portStart;
        m.vmain = c.vmain;
        m.oamAddress = c.portStart & 0x1FF;
        m.cgAddress = static_cast<uint8_t>(c.portStart);
        m.wramAddress = 0x10000u | c.portStart;
        if (c.secondByte) {
            // One byte sent to both console and model leaves the pair half done, so the transfer's
            // first byte becomes a second byte.
            W(c.bAddress == 0x04 ? 0x2104 : 0x2122, 0x5C);
            if (c.bAddress == 0x04) {
                m.Oam(0x5C);
            } else {
                m.Cgram(0x5C);
            }
        }
        for (int cache = 0; cache < 3; ++cache) {
            // With every entry marked converted, any entry found otherwise afterwards was
            // invalidated by the transfer.
            std::memset(TileValidityBuffers[cache], TileConverted, kTileValidityBytes[cache]);
        }

        // The model, byte by byte, with the port position after each byte.
        const uint8_t mode = c.control & 7;
        // The fixed bit takes precedence over the decrement bit.
        const int32_t step = (c.control & 0x08) ? 0 : (c.control & 0x10) ? -1 : 1;
        const uint32_t count = c.count == 0 ? 0x10000u : c.count;
        // after[n] is the position once n bytes have moved; entry 0 is the start, so the vector
        // ends with count + 1 entries.
        std::vector<PortPosition> after{ModelPosition(m)};
        uint16_t a = c.aAddress;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t value = source_[a];
            const uint32_t offset = offsets[mode][i % units[mode]];
            switch (c.bAddress) {
            case 0x18:
            case 0x19:
                // Bit 0 of the resulting port address picks the byte: $2118 is low and $2119 high.
                m.Vram(value, (c.bAddress - 0x18 + offset) & 1);
                break;
            case 0x04:
                m.Oam(value);
                break;
            case 0x22:
                m.Cgram(value);
                break;
            default:
                m.Wram(value);
                break;
            }
            // The source address wraps within its bank, as when decrementing from 0x0000 to
            // 0xFFFF.
            a = static_cast<uint16_t>(a + step);
            after.push_back(ModelPosition(m));
        }

        std::vector<EventCheck> events;
        Observed = &events;
        ObservedChannel = 3;
        KzvLineEventObserver = Observe;
        // Set up again because a resent case has already used up the channel's count and moved its
        // address.
        Channel(3, c.control, c.bAddress, 0x400000u | c.aAddress, c.count);
        const int32_t start = Cpu.Cycles;
        EXPECT_TRUE(KzvRunDmaChannel(3));
        KzvLineEventObserver = nullptr;

        // Time: 8 cycles before the first byte and 8 per byte, plus the refresh pauses, less the
        // lines that ended; every event on the first tick that reaches it.
        ASSERT_FALSE(events.empty());
        // Sum of the clock shifts caused by the events handled so far. Starting at 600, 50 bytes
        // end at 600 + 8 + 400 = 1008, or at 1048 once a refresh has come between.
        int32_t adjust = 0;
        for (const EventCheck &e : events) {
            // A byte moves before the first tick, so a count of 0 at an event means all moved.
            const uint32_t moved = e.left == 0 ? count : count - e.left;
            EXPECT_EQ(e.cycles, start + 8 + 8 * static_cast<int32_t>(moved) + adjust) << "event " << int(e.which);
            EXPECT_GE(e.cycles, e.position);
            if (moved > 1) { // the first byte moves whatever is due
                // One tick earlier the event was not yet due, so it ran neither late nor early.
                EXPECT_LT(e.cycles - 8, e.position);
            }
            EXPECT_EQ(e.aAddress, static_cast<uint16_t>(c.aAddress + step * static_cast<int32_t>(moved)));
            EXPECT_EQ(e.port, after[moved]) << "after " << moved << " bytes";
            // Applied only after the checks, since the observer sees the clock before the event's
            // own pause or line wrap takes effect.
            if (e.which == EventWramRefresh) {
                adjust += 40;
            } else if (e.which == EventLineEnd) {
                adjust -= e.hMax;
            }
        }
        EXPECT_EQ(Cpu.Cycles, start + 8 + 8 * static_cast<int32_t>(count) + adjust);
        EXPECT_EQ(DmaChannels[3].DMACount_Or_HDMAIndirectAddress, 0);
        EXPECT_EQ(DmaChannels[3].AAddress, static_cast<uint16_t>(c.aAddress + step * static_cast<int32_t>(count)));
        EXPECT_EQ(ConsolePosition(), after.back());

        EXPECT_EQ(std::memcmp(Memory.Vram, m.vram.data(), kVramSize), 0);
        EXPECT_EQ(std::memcmp(Ppu.OAMData, m.oam.data(), kOamBytes), 0);
        // Each sprite's record is its bytes of both tables, decoded.
        for (uint32_t i = 0; i < 128; ++i) {
            const uint8_t *low = &m.oam[4 * i];
            // Two bits per sprite, four sprites to a byte: sprite 5 uses bits 2 and 3 of byte
            // 0x201.
            const uint8_t high = static_cast<uint8_t>(m.oam[0x200 + i / 4] >> (2 * (i % 4)));
            const KzvSpriteRecord &o = Ppu.OBJ[i];
            // The first high-table bit makes the position negative: 0xF0 with it set is 240 - 256
            // = -16.
            const int32_t x = (high & 1) ? low[0] - 256 : low[0];
            EXPECT_TRUE(o.HPos == x && (o.VPos & 0xFF) == low[1] && o.Name == (low[2] | (low[3] & 1) << 8) &&
                        o.Palette == ((low[3] >> 1) & 7) && o.Priority == ((low[3] >> 4) & 3) &&
                        o.HFlip == ((low[3] >> 6) & 1) && o.VFlip == (low[3] >> 7) && (o.Size != 0) == ((high & 2) != 0))
                << "sprite " << i;
        }
        EXPECT_EQ(std::memcmp(Ppu.CGDATA, m.cgram.data(), sizeof(Ppu.CGDATA)), 0);
        EXPECT_EQ(std::memcmp(Memory.Wram, m.wram.data(), kWramSize), 0);
        // The tile conversions that read a changed byte are forgotten, the others kept.
        const uint32_t shifts[3] = {4, 5, 6};
        for (int cache = 0; cache < 3; ++cache) {
            uint32_t wrong = 0;
            // One entry covers 16, 32 or 64 bytes of VRAM depending on the cache, so entry 3 of
            // cache 1 stands for bytes 96 to 127.
            for (uint32_t e = 0; e < kTileValidityBytes[cache]; ++e) {
                bool changed = false;
                for (uint32_t b = e << shifts[cache]; b < (e + 1) << shifts[cache]; ++b) {
                    changed = changed || m.vramChanged[b];
                }
                // Counts errors both ways: a stale conversion kept, and one dropped although its
                // bytes were only rewritten with equal values.
                wrong += TileValidityBuffers[cache][e] != (changed ? TileNotConverted : TileConverted);
            }
            EXPECT_EQ(wrong, 0u) << "cache " << cache;
        }
    }
}

TEST_F(DmaPortRunTest, VramClosedDuringTheScreenStepsTheAddressOnly)
{
    Cpu.V_Counter = 100;
    W(0x2100, 0x80);
    W(0x2100, 0x0F); // the screen on
    W(0x2115, 0x80);
    W(0x2116, 0x00);
    W(0x2117, 0x20);
    Channel(0, 0x01, 0x18, 0x400000, 0x101);
    ASSERT_TRUE(KzvRunDmaChannel(0));
    // Word 0x2000 is byte 0x4000; the whole range must still hold the pattern from SetUp.
    for (uint32_t i = 0; i < 0x102; ++i) {
        EXPECT_EQ(Memory.Vram[0x4000 + i], static_cast<uint8_t>((0x4000 + i) * 7)) << i;
    }
    // Of the 257 bytes, 128 go to the high port and step the address, giving 0x2000 + 0x80; the
    // last, a low byte, does not.
    EXPECT_EQ(Ppu.VMA.Address, 0x2080);
}

TEST_F(DmaPortRunTest, HdmaCutLeavesExactlyTheBytesMovedBeforeIt)
{
    // HDMA of line 10 at cycle 1106 on the transferring channel; the transfer starts at 1000, its
    // first byte at 1008, the n-th tick at 1008 + 8n: 13 bytes move.
    struct Cut {
        uint8_t bAddress;
        uint8_t control;
    } cuts[] = {{0x18, 0x01}, {0x04, 0x00}, {0x22, 0x00}, {0x80, 0x00}};
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(int(cut.bAddress));
        SetUp();
        Cpu.V_Counter = 10;
        Cpu.Cycles = 1000;
        Cpu.WhichEvent = EventHdmaStart;
        Cpu.NextEvent = 1106;
        Ppu.HDMA = 0x04;
        // The channel is active for HDMA but sends nothing on this line, so the port shows only
        // the bytes of the general transfer.
        DmaChannels[2].DoTransfer = 0;
        DmaChannels[2].LineCount = 50;
        W(0x2115, 0x80);
        W(0x2116, 0x00);
        W(0x2117, 0x00);
        W(0x2102, 0x00);
        W(0x2103, 0x00);
        W(0x2121, 0x00);
        W(0x2181, 0x00);
        W(0x2182, 0x00);
        W(0x2183, 0x00);
        // Kept for comparison, because the 13th byte must stop in the latch and leave this one
        // unchanged.
        const uint8_t oam12 = Ppu.OAMData[12];
        Channel(2, cut.control, cut.bAddress, 0x400000, 100);
        // False reports that the transfer was cut. The tick at 1104 is still before 1106 and the
        // one at 1112 is past it, so 100 - 13 = 87 bytes remain.
        EXPECT_FALSE(KzvRunDmaChannel(2));
        EXPECT_EQ(DmaChannels[2].DMACount_Or_HDMAIndirectAddress, 87);
        EXPECT_EQ(DmaChannels[2].AAddress, 13);
        switch (cut.bAddress) {
        case 0x18:
            EXPECT_EQ(std::memcmp(Memory.Vram, source_.data(), 13), 0);
            EXPECT_EQ(Memory.Vram[13], 13 * 7);
            // Thirteen bytes contain six high bytes, hence six steps; the 13th is stored as the
            // low byte of word 6.
            EXPECT_EQ(Ppu.VMA.Address, 6);
            break;
        case 0x04:
            EXPECT_EQ(std::memcmp(Ppu.OAMData, source_.data(), 12), 0);
            EXPECT_EQ(Ppu.OAMData[12], oam12);
            EXPECT_EQ(Ppu.OAMAddr, 6);
            EXPECT_EQ(Ppu.OAMFlip, 1);
            break;
        case 0x22:
            // Bytes 10 and 11 form the last complete colour; byte 12 waits as the first half of
            // entry 6, so the flip stays at 1.
            EXPECT_EQ(Ppu.CGDATA[5], (source_[11] & 0x7F) << 8 | source_[10]);
            EXPECT_EQ(Ppu.CGADD, 6);
            EXPECT_EQ(Ppu.CGFLIP, 1);
            break;
        default:
            EXPECT_EQ(std::memcmp(Memory.Wram, source_.data(), 13), 0);
            EXPECT_EQ(Memory.Wram[13], 13 * 3);
            EXPECT_EQ(Ppu.WRAM, 13u);
            break;
        }
    }
}

} // namespace
