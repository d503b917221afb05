#include "core/cpu/idle_loop.h"

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/run_loop.h"
#include "core/cpu/scheduler.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

bool KzvIdleLoopSkip = true;
uint64_t KzvIdleLoopSkippedCycles = 0;

namespace {

constexpr int kMaxBodyBytes = kIdleLoopMaxBytes;
constexpr uint8_t kOpJmpAbs = 0x4C, kOpBra = 0x80, kOpBrl = 0x82, kOpWai = 0xCB;
constexpr uint8_t kOpBitAbs = 0x2C, kOpLdaAbs = 0xAD, kOpCmpAbs = 0xCD;
constexpr uint8_t kOpBitDir = 0x24, kOpLdaDir = 0xA5, kOpCmpDir = 0xC5;
constexpr uint8_t kOpLdaLong = 0xAF, kOpCmpLong = 0xCF;
constexpr uint8_t kOpAndImm = 0x29, kOpCmpImm = 0xC9, kOpBitImm = 0x89, kOpLsrA = 0x4A, kOpAslA = 0x0A;

// What the loop reads, and so what its read value depends on.
enum class Source : uint8_t {
    None,
    Memory,   // plain memory: the bytes themselves
    NmiFlag,  // $4210 while its flag is clear (the read then changes nothing)
    IrqFlag,  // $4211 while the IRQ line is low
    HvStatus, // $4212: the V-blank and H-blank bits follow the beam
    IoByte,   // $4213-$421F: the stored byte
};

struct Body {
    uint16_t Start;
    uint8_t Length;
    uint8_t Count; // instructions
    Source Read;
    uint8_t ReadWidth;
    uint32_t ReadAddress;
    const uint8_t *ReadBytes; // host bytes of a Memory read
    const uint8_t *Code;      // host bytes of the loop
    uint8_t Saved[kMaxBodyBytes];
};

// What one iteration can change (A, the flags, the open-bus byte) and the value it reads. The
// other registers are left alone by every instruction a loop may hold, and by the events.
struct Snapshot {
    uint32_t A;
    uint32_t Flags;
    uint32_t OpenBus;
    uint32_t Key;
    bool operator==(const Snapshot &o) const
    {
        return A == o.A && Flags == o.Flags && OpenBus == o.OpenBus && Key == o.Key;
    }
};

constexpr bool IsBranch(uint8_t op)
{
    return (op & 0x1F) == 0x10 || op == kOpBra;
}

bool M8()
{
    return (Registers.P & (kFlagE | kFlagM)) != 0;
}

// Classifies the read of a loop; false when it may have a side effect or is not covered.
bool ClassifyRead(Body &b, uint32_t address, int width)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    b.ReadAddress = address;
    b.ReadWidth = static_cast<uint8_t>(width);
    if (!KzvIsBlockCode(entry)) {
        if (width == 2 && (address & 0xFFF) == 0xFFF)
            return false;
        b.Read = Source::Memory;
        b.ReadBytes = KzvMapEntryByte(entry, address);
        return true;
    }
    if (static_cast<uint8_t>(entry) != BlockCpuIo || width != 1)
        return false;
    const uint32_t reg = address & 0xFFFF;
    if (reg == 0x4210)
        b.Read = Source::NmiFlag;
    else if (reg == 0x4211)
        b.Read = Source::IrqFlag;
    else if (reg == 0x4212)
        b.Read = Source::HvStatus;
    else if (reg >= 0x4213 && reg <= 0x421F)
        b.Read = Source::IoByte;
    else
        return false;
    return true;
}

// Decodes the loop at PB:PC: a WAI, a jump or branch to itself, or one read (or compare with A),
// an optional immediate test or shift of A and a branch back to the read.
bool Decode(Body &b)
{
    const uint16_t pc = Registers.PC;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(Cpu.FetchBase + pc);
    // The whole loop stays inside its 4 KiB fetch block.
    if ((pc & 0xFFF) + kMaxBodyBytes >= 0x1000)
        return false;
    b = Body{};
    b.Start = pc;
    b.Code = p;
    const uint8_t op = p[0];
    if (op == kOpWai) {
        // Executes again, PC back on itself, until an interrupt releases it.
        b.Length = 1;
        b.Count = 1;
        b.Saved[0] = op;
        return true;
    }
    if (op == kOpJmpAbs || op == kOpBra || op == kOpBrl) {
        const bool self = op == kOpJmpAbs ? (p[1] | (p[2] << 8)) == pc
                          : op == kOpBra  ? p[1] == 0xFE
                                          : (p[1] | (p[2] << 8)) == 0xFFFD;
        b.Length = op == kOpBra ? 2 : 3;
        b.Count = 1;
        std::memcpy(b.Saved, p, b.Length);
        return self;
    }
    const int width = M8() ? 1 : 2;
    int n;
    uint32_t address;
    if (op == kOpBitAbs || op == kOpLdaAbs || op == kOpCmpAbs) {
        address = FlagCache.ShiftedDB | static_cast<uint32_t>(p[1] | (p[2] << 8));
        n = 3;
    } else if (op == kOpBitDir || op == kOpLdaDir || op == kOpCmpDir) {
        address = static_cast<uint16_t>(Registers.D + p[1]);
        n = 2;
    } else if (op == kOpLdaLong || op == kOpCmpLong) {
        address = static_cast<uint32_t>(p[1] | (p[2] << 8) | (p[3] << 16));
        n = 4;
    } else {
        return false;
    }
    b.Count = 1;
    if (p[n] == kOpAndImm || p[n] == kOpCmpImm || p[n] == kOpBitImm) {
        n += 1 + width;
        b.Count++;
    } else if (p[n] == kOpLsrA || p[n] == kOpAslA) {
        n += 1;
        b.Count++;
    }
    if (!IsBranch(p[n]))
        return false;
    const int target = n + 2 + static_cast<int8_t>(p[n + 1]);
    if (target != 0)
        return false;
    b.Length = static_cast<uint8_t>(n + 2);
    b.Count++;
    std::memcpy(b.Saved, p, b.Length);
    return ClassifyRead(b, address, width);
}

// The value the read depends on, or false when the read would not be free of side effects.
bool ReadKey(const Body &b, uint32_t &key)
{
    const uint8_t *io = Memory.IoRegisters;
    switch (b.Read) {
    case Source::None:
        key = 0;
        return true;
    case Source::Memory:
        key = b.ReadBytes[0] | (b.ReadWidth == 2 ? b.ReadBytes[1] << 8 : 0);
        return true;
    case Source::NmiFlag:
        key = 0;
        return io[0x4210] == KzvChipVersions.Cpu;
    case Source::IrqFlag:
        key = 0;
        return Cpu.IRQLine == 0;
    case Source::HvStatus:
        key = KzvHvStatusBits();
        return true;
    case Source::IoByte:
        key = io[b.ReadAddress & 0xFFFF];
        return true;
    }
    return false;
}

bool Capture(const Body &b, Snapshot &s)
{
    s.A = Registers.A;
    s.Flags = static_cast<uint32_t>(FlagCache.C | FlagCache.Z << 8 | FlagCache.N << 16 | FlagCache.V << 24);
    s.OpenBus = CpuOpenBus;
    return ReadKey(b, s.Key);
}

// True when the interrupt checks at this boundary would do nothing and the next opcode fetch
// would not stop the processor.
bool QuietBoundary()
{
    if (Cpu.Flags & kCpuFlagFrameDone)
        return false;
    if (Cpu.NMIPending && Cpu.Cycles >= Timings.NMITriggerPos)
        return false;
    if (Cpu.Cycles >= Timings.NextIRQTimer)
        return false;
    // A raised IRQ line releases a WAI whatever the I flag.
    if ((Cpu.IRQLine || Cpu.IRQExternal) && (!(Registers.P & kFlagI) || Cpu.WaitingForInterrupt))
        return false;
    if (Timings.IRQFlagChanging || Cpu.IRQAcknowledged)
        return false;
    return Cpu.Cycles + Cpu.MemSpeed <= kCpuDeadlockCycles;
}

// Runs the loop's instructions one by one, as the frame loop would; stops at a boundary where an
// interrupt check would act. False when it stopped early.
bool RunInstructions(const Body &b)
{
    for (int i = 0; i < b.Count; ++i) {
        if (!QuietBoundary())
            return false;
        Cpu.Cycles += Cpu.MemSpeed;
        const uint8_t opcode = *reinterpret_cast<const uint8_t *>(Cpu.FetchBase + Registers.PC);
        Registers.PC++;
        FlagCache.CurrentOpcodeTable[opcode]();
    }
    return true;
}

// One iteration. The handlers must not go on to the following boundaries by themselves, so the
// quiet limit is held meanwhile. True when it came back to the start of the loop.
bool RunIteration(const Body &b)
{
    const int32_t quiet = Cpu.QuietUntil;
    Cpu.QuietUntil = kQuietHeld;
    const bool whole = RunInstructions(b);
    if (Cpu.QuietUntil == kQuietHeld)
        Cpu.QuietUntil = quiet;
    return whole && Registers.PC == b.Start && FlagCache.ShiftedPB == (static_cast<uint32_t>(Registers.PB) << 16) &&
           Cpu.FetchBase != 0;
}

// The first cycle, short of the next event, at which a further iteration could act differently:
// a due interrupt, a change of the H-blank bit, or the deadlock stop.
int32_t SkipLimit(const Body &b)
{
    int32_t limit = kCpuDeadlockCycles + 1;
    if (Cpu.NMIPending && Timings.NMITriggerPos < limit)
        limit = Timings.NMITriggerPos;
    if (Timings.NextIRQTimer < limit)
        limit = Timings.NextIRQTimer;
    if (b.Read == Source::HvStatus) {
        const int32_t change = Cpu.Cycles < Timings.HBlankEnd     ? Timings.HBlankEnd
                               : Cpu.Cycles < Timings.HBlankStart ? Timings.HBlankStart
                                                                  : limit;
        if (change < limit)
            limit = change;
    }
    return limit;
}

// An event may have written the loop's own bytes (HDMA through the work-RAM port).
bool CodeUnchanged(const Body &b)
{
    for (int i = 0; i < b.Length; ++i)
        if (b.Code[i] != b.Saved[i])
            return false;
    return true;
}

uint32_t EventStamp()
{
    return static_cast<uint32_t>(Cpu.V_Counter) << 8 | Cpu.WhichEvent;
}

// A branch at p[at] back to p[0].
bool BranchesBackFrom(const uint8_t *p, unsigned at)
{
    return kIdleLoopFollowers[p[at]] == kIdleFollowBranch && static_cast<uint8_t>(p[at + 1] + at + 2) == 0;
}

} // namespace

bool KzvFollowerClosesIdleLoop(uint16_t pc, unsigned head)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(Cpu.FetchBase + pc);
    switch (kIdleLoopFollowers[p[head]]) {
    case kIdleFollowBranch: return BranchesBackFrom(p, head);
    case kIdleFollowImmediate: return BranchesBackFrom(p, head + 2) || BranchesBackFrom(p, head + 3);
    case kIdleFollowShift: return BranchesBackFrom(p, head + 1);
    default: return false;
    }
}

bool KzvRunIdleLoop()
{
    // While the multiplier or divider works its steps follow the CPU cycles of every instruction,
    // so the loop runs instruction by instruction until it is done.
    if (!KzvIdleLoopSkip || Settings.HasSa1 || !Cpu.FetchBase || MathUnit.Kind != MathIdle)
        return false;
    Body b;
    Snapshot before, after;
    if (!Decode(b) || !QuietBoundary() || !Capture(b, before))
        return false;
    if (!RunIteration(b) || !Capture(b, before) || !QuietBoundary())
        return true;
    int32_t clean = 0; // cycles of one iteration that met no event
    // At the top of each round the processor is at the start of the loop, at a quiet boundary.
    for (;;) {
        if (clean) {
            // The state is a fixed point: every iteration that ends before the limit is alike.
            // The limit stays put while passive events pass: they move no interrupt point, and
            // the H-blank change ahead stays ahead.
            int32_t limit = SkipLimit(b);
            while (Cpu.NextEvent < limit) {
                const int32_t end = Cpu.Cycles + (Cpu.NextEvent - 1 - Cpu.Cycles) / clean * clean + clean;
                int32_t pause;
                // Passive events do the same wherever the crossing iteration meets them.
                if (!KzvPassiveLineEventsUpTo(end, pause) || end + pause >= limit)
                    break;
                KzvIdleLoopSkippedCycles += static_cast<uint32_t>(end - Cpu.Cycles);
                Cpu.LastCycleStart += end - Cpu.Cycles;
                Cpu.Cycles = end;
                while (Cpu.Cycles >= Cpu.NextEvent)
                    KzvProcessLineEvent();
            }
            if (Cpu.NextEvent < limit)
                limit = Cpu.NextEvent;
            if (limit - 1 > Cpu.Cycles) {
                const int32_t skipped = (limit - 1 - Cpu.Cycles) / clean * clean;
                KzvIdleLoopSkippedCycles += static_cast<uint32_t>(skipped);
                Cpu.LastCycleStart += skipped;
                Cpu.Cycles += skipped;
            }
        }
        // One iteration through the handlers: the first, or one that meets an event or limit.
        const uint32_t stamp = EventStamp();
        const int32_t start = Cpu.Cycles;
        if (!RunIteration(b) || !Capture(b, after) || !(after == before) || !QuietBoundary())
            return true;
        if (EventStamp() == stamp)
            clean = Cpu.Cycles - start;
        else if (!CodeUnchanged(b))
            return true;
    }
}
