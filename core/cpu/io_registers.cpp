#include "core/cpu/io_registers.h"

#include "core/chips/sdd1.h"
#include "core/chips/spc7110.h"
#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/hdma.h"
#include "core/cpu/math_unit.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/counters.h"
#include "core/ppu/ppu_state.h"
#include "core/services/joypad_reads.h"

// Dots above these positions of a normal line follow the two 6-cycle dots.
static constexpr int32_t kFirstLongDot = 322;
static constexpr int32_t kSecondLongDot = 326;
// The line that is 4 cycles short in a frame whose field flag is set without BG interlace.
static constexpr int32_t kShortLine = 240;
// The timer's IRQ line rises 4 cycles after $4211 bit 7 is set; no line has a dot at 340 or more,
// and the last dot, 339, is missing on the short line and on the last line of a frame.
static constexpr int32_t kIrqLineDelay = 4;
static constexpr int32_t kFirstMissingDot = 340;
static constexpr int32_t kLastDot = 339;
// $4210 bit 7 rises 2 cycles into the first line of V-blank, the NMI line 6 cycles in; until
// then a read leaves the flag alone.
static constexpr int32_t kNmiFlagRise = 2;
static constexpr int32_t kNmiLineRise = 6;
// A status read samples its flag 2 cycles into the bus cycle.
static constexpr int32_t kReadSampleDelay = 2;
// Time of a bus cycle at $4200-$5FFF.
static constexpr int32_t kCpuRegisterCycle = 6;
// An interrupt that falls due during a transfer is seen from the second bus cycle after it on.
static constexpr int32_t kTransferInterruptHold = 12;
// A $420B transfer starts at an edge of the free-running 8-clock DMA counter and spends 8 clocks
// before its first channel; the processor's internal cycle is 6 clocks.
static constexpr int32_t kDmaClock = 8;
static constexpr int32_t kDmaStartCycles = 8;
static constexpr int32_t kInternalCycle = 6;
// The reset's DMACPUSync; a title setting above it lengthens every transfer by the difference.
static constexpr int32_t kDefaultDmaSync = 18;

static inline uint8_t *IoFile()
{
    return Memory.IoRegisters;
}

static inline bool FieldFlag()
{
    return (IoFile()[0x213F] & 0x80) != 0;
}

static inline bool ShortLineAhead()
{
    return FieldFlag() && !PpuInternals.BgInterlace;
}

// ---------------------------------------------------------------------------------------------
// H/V timer

int32_t KzvHvTimerCycle(int32_t p, int32_t line)
{
    const int32_t v = Cpu.V_Counter;
    const int32_t lineLength = Timings.H_Max_Master;
    const bool shortAhead = ShortLineAhead();
    if (line > v) {
        int32_t d = (line - v) * lineLength;
        if (v <= kShortLine && kShortLine < line && shortAhead) {
            d -= 4;
        }
        return p + d;
    }
    if (line == v && p > Cpu.Cycles) {
        return p;
    }
    int32_t d = (Timings.V_Max - v) * lineLength;
    if (v <= kShortLine && shortAhead) {
        d -= 4;
    }
    d += line * lineLength;
    if (line > kShortLine && !FieldFlag() && !PpuInternals.BgInterlace) {
        d -= 4; // the next frame's field has the short line
    }
    return p + d;
}

static void PlaceTimerFlag(bool immediate);

// The IRQ line rises kIrqLineDelay after the flag position that PlaceTimerFlag finds.
void KzvUpdateHTimerPosition(bool immediate)
{
    PlaceTimerFlag(immediate);
    if (Timings.NextIRQTimer != kNeverIrq)
        Timings.NextIRQTimer += kIrqLineDelay;
}

static bool MissesLastDot(int32_t line)
{
    return line == Timings.V_Max - 1 || (line == kShortLine && ShortLineAhead());
}

static void PlaceTimerFlag(bool immediate)
{
    KzvPpuState &p = Ppu;
    p.VTimerPosition = p.IRQVBeamPos;
    const int32_t h = p.IRQHBeamPos;
    int32_t pos = h * 4 + Timings.IRQTriggerCycles;
    if (h > kFirstLongDot) {
        pos += 2;
    }
    if (h > kSecondLongDot) {
        pos += 2;
    }
    if (h == 0) {
        pos -= 4;
    }
    p.HTimerPosition = static_cast<uint16_t>(pos);

    const int32_t vLine = p.IRQVBeamPos;
    // A line this frame lacks is looked for again at the frame wrap.
    const bool unreached = (p.VTimerEnabled && vLine >= Timings.V_Max) ||
                           (p.HTimerEnabled && h >= kFirstMissingDot) ||
                           (p.HTimerEnabled && p.VTimerEnabled && h == kLastDot && MissesLastDot(vLine));
    if (unreached) {
        Timings.NextIRQTimer = kNeverIrq;
        return;
    }
    const int32_t shortening = h <= kFirstLongDot ? 4 : h <= kSecondLongDot ? 2 : 0;

    if (p.HTimerEnabled && !p.VTimerEnabled) {
        int32_t line = Cpu.V_Counter;
        Timings.NextIRQTimer = pos;
        if (pos - Timings.IRQTriggerCycles < Cpu.Cycles) {
            Timings.NextIRQTimer = pos + Timings.H_Max;
            ++line;
        }
        if (line == kShortLine && FieldFlag() && !PpuInternals.BgInterlace) {
            Timings.NextIRQTimer -= shortening;
        }
        if (h == kLastDot && MissesLastDot(line)) {
            Timings.NextIRQTimer += line == kShortLine ? Timings.H_Max_Master - 4 : Timings.H_Max_Master;
        }
    } else if (p.HTimerEnabled) {
        const int32_t t = KzvHvTimerCycle(pos, vLine);
        Timings.NextIRQTimer = t;
        bool field = FieldFlag();
        if (vLine < Cpu.V_Counter || (vLine == Cpu.V_Counter && t > Timings.H_Max)) {
            field = !field;
        }
        if (vLine == kShortLine && field && !PpuInternals.BgInterlace) {
            Timings.NextIRQTimer = t - shortening;
        }
    } else if (p.VTimerEnabled) {
        if (vLine == Cpu.V_Counter && immediate) {
            Timings.NextIRQTimer = Cpu.Cycles + Timings.IRQTriggerCycles - 4;
        } else {
            Timings.NextIRQTimer = KzvHvTimerCycle(Timings.IRQTriggerCycles - 4, vLine);
        }
    } else {
        Timings.NextIRQTimer = kNeverIrq;
    }
}

// ---------------------------------------------------------------------------------------------
// DMA channel registers $43x0-$43xF

static uint8_t ReadChannelRegister(uint32_t address)
{
    const KzvDmaChannel &d = DmaChannels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0:
        return static_cast<uint8_t>(d.ReverseTransfer << 7 | d.HDMAIndirectAddressing << 6 | d.UnusedBit43x0 << 5 |
                                    d.AAddressDecrement << 4 | d.AAddressFixed << 3 | d.TransferMode);
    case 0x1:
        return d.BAddress;
    case 0x2:
        return static_cast<uint8_t>(d.AAddress);
    case 0x3:
        return static_cast<uint8_t>(d.AAddress >> 8);
    case 0x4:
        return d.ABank;
    case 0x5:
        return static_cast<uint8_t>(d.DMACount_Or_HDMAIndirectAddress);
    case 0x6:
        return static_cast<uint8_t>(d.DMACount_Or_HDMAIndirectAddress >> 8);
    case 0x7:
        return d.IndirectBank;
    case 0x8:
        return static_cast<uint8_t>(d.Address);
    case 0x9:
        return static_cast<uint8_t>(d.Address >> 8);
    case 0xA:
        return static_cast<uint8_t>(d.Repeat ? d.LineCount : d.LineCount ^ 0x80);
    case 0xB:
    case 0xF:
        return d.UnknownByte;
    default:
        return CpuOpenBus;
    }
}

static inline uint16_t WithLow(uint16_t w, uint8_t b)
{
    return static_cast<uint16_t>((w & 0xFF00) | b);
}

static inline uint16_t WithHigh(uint16_t w, uint8_t b)
{
    return static_cast<uint16_t>((w & 0x00FF) | b << 8);
}

static void WriteChannelRegister(uint8_t b, uint32_t address)
{
    const int n = static_cast<int>((address >> 4) & 7);
    KzvDmaChannel &d = DmaChannels[n];
    switch (address & 0xF) {
    case 0x0:
        d.ReverseTransfer = (b >> 7) & 1;
        d.HDMAIndirectAddressing = (b >> 6) & 1;
        d.UnusedBit43x0 = (b >> 5) & 1;
        d.AAddressDecrement = (b >> 4) & 1;
        d.AAddressFixed = (b >> 3) & 1;
        d.TransferMode = b & 7;
        break;
    case 0x1:
        d.BAddress = b;
        break;
    case 0x2:
        d.AAddress = WithLow(d.AAddress, b);
        break;
    case 0x3:
        d.AAddress = WithHigh(d.AAddress, b);
        break;
    case 0x4:
        d.ABank = b;
        KzvClearHdmaDataPointer(n);
        break;
    case 0x5:
        d.DMACount_Or_HDMAIndirectAddress = WithLow(d.DMACount_Or_HDMAIndirectAddress, b);
        KzvClearHdmaDataPointer(n);
        break;
    case 0x6:
        d.DMACount_Or_HDMAIndirectAddress = WithHigh(d.DMACount_Or_HDMAIndirectAddress, b);
        KzvClearHdmaDataPointer(n);
        break;
    case 0x7:
        d.IndirectBank = b;
        KzvClearHdmaDataPointer(n);
        break;
    case 0x8:
        d.Address = WithLow(d.Address, b);
        KzvClearHdmaDataPointer(n);
        break;
    case 0x9:
        d.Address = WithHigh(d.Address, b);
        KzvClearHdmaDataPointer(n);
        break;
    case 0xA:
        d.LineCount = b & 0x7F;
        if (d.LineCount == 0) {
            d.LineCount = 128;
            d.Repeat = b >> 7;
        } else {
            d.Repeat = (b & 0x80) ? 0 : 1;
        }
        break;
    case 0xB:
    case 0xF:
        d.UnknownByte = b;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Reads

uint8_t KzvHvStatusBits()
{
    const int32_t vblankLine = Ppu.ScreenHeight + 1;
    uint8_t bits = 0;
    if (Cpu.V_Counter >= vblankLine)
        bits |= 0x80;
    if (Cpu.Cycles < Timings.HBlankEnd || Cpu.Cycles >= Timings.HBlankStart)
        bits |= 0x40;
    if (Cpu.V_Counter >= vblankLine && Cpu.V_Counter < vblankLine + 3)
        bits |= 0x01; // automatic joypad read in progress
    return bits;
}

// Reads early in the first line of V-blank see the flag rise (from cycle 2) but do not clear it
// before the NMI line has risen.
static uint8_t ReadNmiFlag()
{
    uint8_t *io = IoFile();
    uint8_t flag = io[0x4210] & 0x80;
    const int32_t at = Cpu.Cycles + kReadSampleDelay;
    const bool rising = Cpu.VBlankStarted && Cpu.V_Counter == Ppu.ScreenHeight + 1 && at < kNmiLineRise;
    if (rising && at < kNmiFlagRise) {
        flag = 0;
    }
    if (!rising) {
        io[0x4210] = KzvChipVersions.Cpu;
    }
    return static_cast<uint8_t>(flag | KzvChipVersions.Cpu | (CpuOpenBus & 0x70));
}

// A processor read that clears a line which was already high as its bus cycle began: the
// processor sampled the line there if this read is its instruction's last bus cycle.
static void AcknowledgeSampledLine()
{
    Cpu.IRQLine = 0;
    if (Cpu.InDMAorHDMA)
        return;
    Cpu.IRQAcknowledged = 1;
    Cpu.IRQAcknowledgedAt = Cpu.Cycles;
    Cpu.QuietUntil = kCheckNow;
}

// The flag is set kIrqLineDelay before the line rises. A read before the line rises leaves both
// alone; one from then on clears the flag and keeps the line down, and the timer looks for its
// next position.
static uint8_t ReadTimerFlag()
{
    if (Cpu.IRQLine) {
        Cpu.IRQTransition = 0;
        AcknowledgeSampledLine();
        return static_cast<uint8_t>(0x80 | (CpuOpenBus & 0x7F));
    }
    const int32_t at = Cpu.Cycles + kReadSampleDelay;
    if (Timings.NextIRQTimer != kNeverIrq && at >= Timings.NextIRQTimer - kIrqLineDelay) {
        if (at >= Timings.NextIRQTimer) {
            const bool highAtCycleStart = Cpu.Cycles >= Timings.NextIRQTimer;
            KzvUpdateHTimerPosition(false);
            if (highAtCycleStart)
                AcknowledgeSampledLine();
        }
        return static_cast<uint8_t>(0x80 | (CpuOpenBus & 0x7F));
    }
    return CpuOpenBus & 0x7F;
}

uint8_t KzvReadCpuRegister(uint32_t address)
{
    address &= 0xFFFF;
    uint8_t *io = IoFile();
    if (address < 0x4200) {
        if (address == 0x4016 || address == 0x4017) {
            return KzvReadJoypadPort(static_cast<uint16_t>(address));
        }
        return CpuOpenBus;
    }
    if (address <= 0x420F) {
        return CpuOpenBus;
    }
    if (address <= 0x421F) {
        switch (address) {
        case 0x4210:
            return ReadNmiFlag();
        case 0x4211:
            return ReadTimerFlag();
        case 0x4212:
            return static_cast<uint8_t>(KzvHvStatusBits() | (CpuOpenBus & 0x3E));
        case 0x4214:
        case 0x4215:
        case 0x4216:
        case 0x4217:
            if (MathUnit.Kind != MathIdle)
                KzvMathUnitCatchUp();
            return io[address];
        default:
            return io[address];
        }
    }
    if (address >= 0x4300 && address <= 0x437F) {
        return Cpu.InDMAorHDMA ? CpuOpenBus : ReadChannelRegister(address);
    }
    if (address >= 0x4800) {
        if (Settings.HasSpc7110) {
            return Spc7110ReadRegister(static_cast<uint16_t>(address));
        }
        if (Settings.HasSdd1 && address <= 0x4807) {
            return io[address];
        }
    }
    return CpuOpenBus;
}

// ---------------------------------------------------------------------------------------------
// Writes

static void WriteInterruptEnable(uint8_t b)
{
    uint8_t *io = IoFile();
    const uint8_t old = io[0x4200];
    if (b == old) {
        return;
    }
    // A timer IRQ whose position came before this write has come, whatever the write changes.
    const bool timerDue = Cpu.Cycles >= Timings.NextIRQTimer;
    Ppu.VTimerEnabled = (b >> 5) & 1;
    Ppu.HTimerEnabled = (b >> 4) & 1;
    if ((b & 0x30) == 0) {
        Cpu.IRQLine = Cpu.IRQTransition = 0;
    }
    if ((b ^ old) & 0x30) {
        KzvUpdateHTimerPosition((b & 0x30) == 0 || (old & 0x30) == 0);
    }
    if (timerDue) {
        Cpu.IRQLine = 1;
    }
    // Enabled during V-blank with the flag still up, the NMI line rises just after this write's
    // cycle: a line test at the first cycle of the next bus cycle misses it.
    if ((b & 0x80) && !(old & 0x80) && Cpu.V_Counter >= Ppu.ScreenHeight + 1 && (io[0x4210] & 0x80) &&
        !Cpu.NMIPending) {
        Cpu.NMIPending = 1;
        Timings.NMITriggerPos = Cpu.Cycles + kCpuRegisterCycle + 1;
    }
}

static void SetTimerBeamPos(uint16_t &field, uint16_t value, bool immediate)
{
    if (field != value) {
        if (Cpu.Cycles >= Timings.NextIRQTimer) {
            Cpu.IRQLine = 1; // the old position came before this write
        }
        field = value;
        KzvUpdateHTimerPosition(immediate);
    }
}

// The DMA counter's phase at a cycle of the current line: a line of 1364 clocks moves it by 4, so
// each frame of such lines begins it at 0.
static inline int32_t DmaClockPhase(int32_t cycle)
{
    return (4 * Cpu.V_Counter + cycle) & (kDmaClock - 1);
}

// Length of the processor's cycle after the opcode fetch at PB:PC: an internal cycle for a
// one-byte instruction, else the read of its operand.
static int32_t CycleAfterNextFetch()
{
    const uint32_t pc = Registers.PC;
    if (!Cpu.FetchBase || pc - Cpu.FetchWindow >= 0x1000 - 1)
        return Cpu.MemSpeed;
    const uint8_t opcode = *reinterpret_cast<const uint8_t *>(Cpu.FetchBase + pc);
    return FlagCache.CurrentLengthTable[opcode] == 1 ? kInternalCycle : Cpu.MemSpeed;
}

// The processor ends the $420B write and one more bus cycle (the next opcode fetch), then halts;
// the transfer waits for the next edge of the DMA counter, takes 8 clocks, 8 a channel and 8 a
// byte (with the refresh pauses), and the processor runs again once the time since the halt is a
// whole number of its next cycle. The channels run inside the write, so the write and the fetch
// are charged after them: their time only places the halt.
static void RunGeneralDma(uint8_t mask)
{
    const int32_t halt = Cpu.Cycles + kCpuRegisterCycle + Cpu.MemSpeed;
    const int32_t wait = kDmaClock - DmaClockPhase(halt);
    const int32_t start = Cpu.Cycles;
    const int32_t startLine = Cpu.V_Counter;
    Cpu.Cycles += wait + kDmaStartCycles + (Timings.DMACPUSync - kDefaultDmaSync);
    KzvRunDmaChannels(mask);
    // Lines the transfer crossed, at their full length (a short line among them is 4 clocks over).
    int32_t lines = Cpu.V_Counter - startLine;
    if (lines < 0)
        lines += Timings.V_Max;
    const int32_t since = Cpu.Cycles + lines * Timings.H_Max_Master - start;
    const int32_t next = CycleAfterNextFetch();
    if (next > 0) // a processor that never fetched (a test's bare transfer) has no next cycle
        Cpu.Cycles += (next - since % next) % next;
}

// An NMI or timer IRQ that fell due after this write's cycle began, during the transfer, is seen
// only from the second bus cycle after the write on (LastCycleStart is this write's start).
static void HoldInterruptsAfterTransfer()
{
    const int32_t from = Cpu.LastCycleStart;
    const int32_t until = Cpu.Cycles + kCpuRegisterCycle + kTransferInterruptHold;
    if (Cpu.NMIPending && Timings.NMITriggerPos > from && Timings.NMITriggerPos < until) {
        Timings.NMITriggerPos = until;
    }
    if (Timings.NextIRQTimer > from && Timings.NextIRQTimer < until) {
        Timings.NextIRQTimer = until;
    }
}

[[gnu::noinline]] static void WriteOtherCpuRegister(uint8_t b, uint16_t address)
{
    uint8_t *io = IoFile();
    const uint32_t slot = address & 0x7FFF;
    switch (address) {
    case 0x4016:
        KzvSetJoypadLatch(b & 1);
        break;
    case 0x4017:
        return;
    case 0x4200:
        WriteInterruptEnable(b);
        break;
    case 0x4201:
        if (!(b & 0x80) && (io[0x4213] & 0x80)) {
            KzvLatchCounters(1);
        } else {
            KzvApplyPendingGunLatch(b >> 7);
        }
        io[0x4213] = b;
        break;
    case 0x4206:
        KzvMathUnitWriteDivisor(b);
        break;
    case 0x4207:
        SetTimerBeamPos(Ppu.IRQHBeamPos, static_cast<uint16_t>((Ppu.IRQHBeamPos & 0x100) | b), false);
        break;
    case 0x4208:
        SetTimerBeamPos(Ppu.IRQHBeamPos, static_cast<uint16_t>((Ppu.IRQHBeamPos & 0xFF) | (b & 1) << 8), false);
        break;
    case 0x4209:
        SetTimerBeamPos(Ppu.IRQVBeamPos, static_cast<uint16_t>((Ppu.IRQVBeamPos & 0x100) | b), true);
        break;
    case 0x420A:
        SetTimerBeamPos(Ppu.IRQVBeamPos, static_cast<uint16_t>((Ppu.IRQVBeamPos & 0xFF) | (b & 1) << 8), true);
        break;
    case 0x420B:
        if (Cpu.InDMAorHDMA) {
            return;
        }
        if (b != 0) {
            RunGeneralDma(b);
            HoldInterruptsAfterTransfer();
        }
        break;
    case 0x420C:
        if (Cpu.InDMAorHDMA) {
            return;
        }
        Ppu.HDMA = static_cast<uint8_t>(b & ~Ppu.HDMAEnded);
        break;
    case 0x420D:
        if ((b ^ io[0x420D]) & 1) {
            Cpu.FastROMSpeed = (b & 1) ? 6 : 8;
            KzvSetProgramCounter(static_cast<uint32_t>(Registers.PB) << 16 | Registers.PC);
        }
        break;
    default:
        if (address >= 0x4210 && address <= 0x421F) {
            return;
        }
        if (address >= 0x4300 && address <= 0x437F) {
            if (!Cpu.InDMAorHDMA) {
                WriteChannelRegister(b, address);
            }
            return;
        }
        if (address >= 0x4800) {
            if (Settings.HasSpc7110) {
                Spc7110WriteRegister(b, address);
            } else if (Settings.HasSdd1 && address >= 0x4804 && address <= 0x4807) {
                KzvSdd1MapBank(address - 0x4804, b & 7);
            }
        }
        break;
    }
    io[slot] = b;
}

// The multiplier's operands, written for every product, take no call of the general path.
void KzvWriteCpuRegister(uint8_t b, uint16_t address)
{
    uint8_t *io = IoFile();
    if (address == 0x4202) {
        io[0x4202] = b;
        return;
    }
    if (address == 0x4203) {
        KzvMathUnitWriteMultiplier(b);
        io[0x4203] = b;
        return;
    }
    WriteOtherCpuRegister(b, address);
}
