// SA-1 registers $2200-$23FF: interrupts in both directions, reset and vectors, timer, Super MMC
// banks, BW-RAM windows, and the starts of DMA, conversion, arithmetic and the bit reader. Both
// processors reach the same registers with the same effects.
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/sa1/sa1.h"

namespace {

constexpr uint8_t kIrqScpu = 0x80, kIrqTimer = 0x40, kIrqDma = 0x20, kIrqNmi = 0x10;
constexpr uint8_t kConversionIrq = 0x20; // $2300/$2201/$2202 bit 5
constexpr uint8_t kReset = 0x20;

uint8_t &Io(uint16_t address)
{
    return Memory.IoRegisters[address];
}

uint16_t Pair(uint16_t low)
{
    return static_cast<uint16_t>(Io(low) | (Io(low + 1) << 8));
}

// Bits of the SA-1's interrupt enable that a new request re-arms ($220B clear).
void RearmSa1(uint8_t bit)
{
    if (Io(0x220A) & bit)
        Io(0x220B) &= static_cast<uint8_t>(~bit);
}

// Raises the main processor's IRQ line for a request the S-CPU has enabled.
void RaiseMainIrq(uint8_t bit)
{
    Io(0x2202) &= static_cast<uint8_t>(~bit);
    Cpu.IRQExternal = 1;
}

void WriteControl(uint8_t v)
{
    if (v & kIrqScpu) {
        Io(0x2301) |= kIrqScpu;
        RearmSa1(kIrqScpu);
    } else if (Io(0x2200) & kReset) {
        KzvSa1SetFetchBase(Pair(0x2203));
    }
    if (v & kIrqNmi) {
        Io(0x2301) |= kIrqNmi;
        RearmSa1(kIrqNmi);
    }
}

void WriteMainEnable(uint8_t v)
{
    const uint8_t changed = Io(0x2201) ^ v;
    for (uint8_t bit : {kIrqScpu, kConversionIrq}) {
        if ((changed & bit) && (v & bit) && (Io(0x2300) & bit))
            RaiseMainIrq(bit);
    }
}

void WriteMainClear(uint8_t v)
{
    if (v & kIrqScpu)
        Io(0x2300) &= static_cast<uint8_t>(~kIrqScpu);
    if (v & kConversionIrq)
        Io(0x2300) &= static_cast<uint8_t>(~kConversionIrq);
    if (!(Io(0x2300) & (kIrqScpu | kConversionIrq)))
        Cpu.IRQExternal = 0;
}

// Enabling a pending S-CPU request releases its hold. The timer and DMA interrupts need no
// release: they follow their pending and enable bits.
void WriteSa1Enable(uint8_t v)
{
    const uint8_t changed = Io(0x220A) ^ v;
    for (uint8_t bit : {kIrqScpu, kIrqNmi}) {
        if ((changed & bit) && (v & bit) && (Io(0x2301) & bit))
            Io(0x220B) &= static_cast<uint8_t>(~bit);
    }
}

void WriteDestinationMiddle()
{
    const uint8_t control = Io(0x2230);
    if ((control & 0xA4) == 0x80) {
        KzvSa1Dma();
    } else if ((control & 0xB0) == 0xB0) {
        Sa1State.in_char_dma = 1;
        Io(0x2300) |= kConversionIrq;
        if (Io(0x2201) & kConversionIrq)
            RaiseMainIrq(kConversionIrq);
    }
}

// Side effects happen before the value is stored (and may read the stored, old value).
void SideEffect(uint8_t v, uint16_t address)
{
    KzvSa1State &s = Sa1State;
    switch (address) {
    case 0x2200: WriteControl(v); break;
    case 0x2201: WriteMainEnable(v); break;
    case 0x2202: WriteMainClear(v); break;
    case 0x2209:
        if (v & kIrqScpu) {
            Io(0x2300) |= kIrqScpu;
            if (Io(0x2201) & kIrqScpu)
                RaiseMainIrq(kIrqScpu);
        }
        break;
    case 0x220A: WriteSa1Enable(v); break;
    case 0x220B:
        Io(0x2301) &= static_cast<uint8_t>(~(v & (kIrqScpu | kIrqTimer | kIrqDma | kIrqNmi)));
        break;
    case 0x2211: s.HCounter = s.VCounter = 0; break;
    case 0x2212: s.HTimerIRQPos = static_cast<uint16_t>(v | (Io(0x2213) << 8)); break;
    case 0x2213: s.HTimerIRQPos = static_cast<uint16_t>(Io(0x2212) | (v << 8)); break;
    case 0x2214: s.VTimerIRQPos = static_cast<uint16_t>(v | (Io(0x2215) << 8)); break;
    case 0x2215: s.VTimerIRQPos = static_cast<uint16_t>(Io(0x2214) | (v << 8)); break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223: KzvSa1MapMmcBank(address - 0x2220, v); break;
    case 0x2224: KzvSa1SetMainBwRamWindow(v); break;
    case 0x2225:
        if (v != Io(0x2225))
            KzvSa1SetBwRamBitmapWindow(v);
        break;
    case 0x2231:
        if (v & 0x80)
            s.in_char_dma = 0;
        break;
    case 0x223F: s.VirtualBitmapFormat = (v & 0x80) ? 2 : 4; break;
    case 0x2250:
        if (v & 2)
            s.sum = 0;
        s.arithmetic_op = v & 3;
        break;
    case 0x2251: s.op1 = static_cast<int16_t>((s.op1 & 0xFF00) | v); break;
    case 0x2252: s.op1 = static_cast<int16_t>((s.op1 & 0x00FF) | (v << 8)); break;
    case 0x2253: s.op2 = static_cast<int16_t>((s.op2 & 0xFF00) | v); break;
    default: break;
    }
}

// Effects that follow the store (they read the new register value).
void AfterStore(uint16_t address)
{
    switch (address) {
    case 0x2236: WriteDestinationMiddle(); break;
    case 0x2237:
        if ((Io(0x2230) & 0xA4) == 0x84)
            KzvSa1Dma();
        break;
    case 0x224F:
        if ((Io(0x2230) & 0xB0) == 0xA0)
            KzvSa1CharConversion2();
        break;
    case 0x2254:
        Sa1State.op2 = static_cast<int16_t>((Sa1State.op2 & 0x00FF) | (Io(0x2254) << 8));
        KzvSa1Arithmetic();
        break;
    case 0x2258: KzvSa1ReadVariableBits(true, false); break;
    case 0x2259: case 0x225A: case 0x225B:
        Sa1State.variable_bit_pos = 0;
        KzvSa1ReadVariableBits(false, true);
        break;
    default: break;
    }
}

} // namespace

void KzvSa1WriteRegister(uint8_t value, uint16_t address)
{
    if (address < 0x2200 || address >= 0x2300)
        return;
    SideEffect(value, address);
    // $220B keeps the holds on the S-CPU's NMI and IRQ requests that earlier writes set: a write
    // acknowledges only the sources whose bits it has.
    if (address == 0x220B)
        value = static_cast<uint8_t>(value | (Io(0x220B) & (kIrqScpu | kIrqNmi)));
    Io(address) = value;
    AfterStore(address);
}

uint8_t KzvSa1ReadRegister(uint16_t address, uint8_t openBus)
{
    KzvSa1State &s = Sa1State;
    switch (address) {
    case 0x2300: return static_cast<uint8_t>((Io(0x2300) & 0xA0) | (Io(0x2209) & 0x5F));
    case 0x2301:
        KzvSa1CatchUpDma();
        return static_cast<uint8_t>((Io(0x2301) & 0xF0) | (Io(0x2200) & 0x0F));
    case 0x2302:
        s.VTimerIRQPos = static_cast<uint16_t>(s.VCounter);
        s.HTimerIRQPos = static_cast<uint16_t>(s.HCounter / 4);
        return static_cast<uint8_t>(s.HTimerIRQPos);
    case 0x2303: return static_cast<uint8_t>(s.HTimerIRQPos >> 8);
    case 0x2304: return static_cast<uint8_t>(s.VTimerIRQPos);
    case 0x2305: return static_cast<uint8_t>(s.VTimerIRQPos >> 8);
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
        return static_cast<uint8_t>(s.sum >> (8 * (address - 0x2306)));
    case 0x230B: return s.overflow ? 0x80 : 0;
    case 0x230C: return Io(0x230C);
    case 0x230D: {
        const uint8_t v = Io(0x230D);
        if (Io(0x2258) & 0x80)
            KzvSa1ReadVariableBits(true, false);
        return v;
    }
    default:
        // The version register and the unused rest of $23xx drive nothing.
        if (address >= 0x230E && address <= 0x23FF)
            return openBus;
        return Io(address & (kIoRegisterSize - 1));
    }
}
