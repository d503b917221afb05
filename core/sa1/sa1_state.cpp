// The SA-1's state record: reset, table choice, the rebuild after a snapshot load and the two
// snapshot blocks SA1 (run state) and SAR (registers).
#include <cstddef>
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/sa1/sa1.h"

KzvSa1State Sa1State;
uint8_t Sa1OpenBus;

namespace {

constexpr uint16_t kResetP = 0x134; // E, M, X and I set
constexpr uint8_t kHeldInReset = 0x20;
constexpr uint8_t kResetMmcBanks[4] = {0, 1, 2, 3};

uint8_t &Io(uint16_t address)
{
    return Memory.IoRegisters[address];
}

uint8_t BitmapFormatOf(uint8_t reg223F)
{
    return (reg223F & 0x80) ? 2 : 4;
}

// The Super MMC registers act on the maps; the maps follow them at reset and after a load.
void ApplyMmcBanks()
{
    for (int i = 0; i < 4; ++i)
        KzvSa1MapMmcBank(i, Io(static_cast<uint16_t>(0x2220 + i)));
}

} // namespace

void KzvSa1SelectOpcodeTable()
{
    const uint16_t p = Sa1State.Registers.P;
    int table, lengths;
    if (p & kFlagE) {
        table = Sa1TableE1;
        lengths = LengthM1X1;
    } else if (p & kFlagM) {
        table = (p & kFlagX) ? Sa1TableM1X1 : Sa1TableM1X0;
        lengths = (p & kFlagX) ? LengthM1X1 : LengthM1X0;
    } else {
        table = (p & kFlagX) ? Sa1TableM0X1 : Sa1TableM0X0;
        lengths = (p & kFlagX) ? LengthM0X1 : LengthM0X0;
    }
    Sa1State.Decode.CurrentOpcodeTable = Sa1OpcodeTables[table].data();
    Sa1State.Decode.CurrentLengthTable = OpcodeLengthTables[lengths];
}

void KzvSa1Reset()
{
    KzvSa1State &s = Sa1State;
    Sa1Contention = KzvSa1Contention{Sa1RegionUnshared, kSa1Unanswered, ~0u, 0, Sa1RegionNone, 0, false, 0};
    std::memset(Memory.IoRegisters + 0x2200, 0, 0x200);
    Io(0x2200) = kHeldInReset;
    for (int i = 0; i < 4; ++i)
        Io(static_cast<uint16_t>(0x2220 + i)) = kResetMmcBanks[i];
    Io(0x2228) = 0x0F;

    KzvCpuRegisters &r = s.Registers;
    r.P = kResetP;
    r.DB = 0;
    r.D = 0;
    r.S = 0x01FF;
    r.X &= 0xFF;
    r.Y &= 0xFF;
    r.PB = 0;
    r.PC = 0;
    s.Decode.ShiftedPB = s.Decode.ShiftedDB = 0;
    s.Flags = 0;
    s.Cycles = s.PrevCycles = 0;
    s.DmaInFlight = 0;
    s.DmaEnd = 0;
    s.WaitingForInterrupt = 0;

    s.in_char_dma = 0;
    s.TimerIRQLastState = 0;
    s.HTimerIRQPos = s.VTimerIRQPos = 0;
    s.HCounter = s.VCounter = s.PrevHCounter = 0;
    s.MemSpeed = 6;
    s.MemSpeedx2 = 12;
    s.arithmetic_op = 0;
    s.op1 = s.op2 = 0;
    s.sum = 0;
    s.overflow = 0;
    s.VirtualBitmapFormat = 4;
    s.variable_bit_pos = 0;

    Memory.BwRamWindow = Memory.Sram;
    KzvSa1SetBwRamBitmapWindow(0);
    ApplyMmcBanks();
    KzvSa1SetFetchBase(0);
    KzvUnpackStatus(s.Decode, r.P);
    KzvSa1SelectOpcodeTable();
    Cpu.IRQExternal = 0;
}

void KzvSa1RestoreAfterLoad()
{
    KzvSa1State &s = Sa1State;
    KzvCpuRegisters &r = s.Registers;
    // The ROM word held for the shared bus belongs to the clock before the load.
    Sa1Contention.RomWord = ~0u;
    s.Decode.ShiftedPB = static_cast<uint32_t>(r.PB) << 16;
    s.Decode.ShiftedDB = static_cast<uint32_t>(r.DB) << 16;
    s.VirtualBitmapFormat = BitmapFormatOf(Io(0x223F));
    KzvSa1SetMainBwRamWindow(Io(0x2224));
    KzvSa1SetBwRamBitmapWindow(Io(0x2225));
    ApplyMmcBanks(); // also renews the fetch base
    KzvSa1SetFetchBase(s.Decode.ShiftedPB | r.PC);
    KzvUnpackStatus(s.Decode, r.P);
    KzvSa1SelectOpcodeTable();
}

// ---------------------------------------------------------------------------------------------
// Snapshot blocks.

namespace {

constexpr uint16_t kAll = kFieldNotDropped;

#define SA1_FIELD(key, member, size, from, to)                                                     \
    FieldDescriptor { static_cast<int32_t>(offsetof(KzvSa1State, member)), 0, (size), FieldInt, (from), (to), key }
#define SA1_DISCARDED(key, size) FieldDescriptor{-1, 0, (size), FieldInt, 6, 7, key}

// Block SAR is described over the register file alone, block SA1 over the whole record: each
// block's staged copy then carries only its own fields into the live state.
#define SAR_FIELD(key, member, size)                                                               \
    FieldDescriptor { static_cast<int32_t>(offsetof(KzvCpuRegisters, member)), 0, (size), FieldInt, 6, kAll, key }

const FieldDescriptor kSa1RegisterFields[] = {
    SAR_FIELD("PB", PB, 1), SAR_FIELD("DB", DB, 1), SAR_FIELD("P.W", P, 2), SAR_FIELD("A.W", A, 2),
    SAR_FIELD("D.W", D, 2), SAR_FIELD("S.W", S, 2), SAR_FIELD("X.W", X, 2), SAR_FIELD("Y.W", Y, 2),
    SAR_FIELD("PCw", PC, 2),
};
#undef SAR_FIELD

const FieldDescriptor kSa1RunFields[] = {
    SA1_DISCARDED("CPUExecuting", 1),
    SA1_FIELD("ShiftedPB", Decode.ShiftedPB, 4, 6, kAll),
    SA1_FIELD("ShiftedDB", Decode.ShiftedDB, 4, 6, kAll),
    SA1_FIELD("Flags", Flags, 4, 6, kAll),
    SA1_DISCARDED("IRQActive", 1),
    SA1_DISCARDED("Waiting", 1),
    SA1_FIELD("WaitingForInterrupt", WaitingForInterrupt, 1, 6, kAll),
    SA1_DISCARDED("WaitAddress", 4),
    SA1_DISCARDED("WaitCounter", 4),
    SA1_DISCARDED("PBPCAtOpcodeStart", 4),
    SA1_DISCARDED("Executing", 1),
    SA1_FIELD("overflow", overflow, 1, 6, kAll),
    SA1_FIELD("in_char_dma", in_char_dma, 1, 6, kAll),
    SA1_FIELD("op1", op1, 2, 6, kAll),
    SA1_FIELD("op2", op2, 2, 6, kAll),
    SA1_FIELD("arithmetic_op", arithmetic_op, 4, 6, kAll),
    SA1_FIELD("sum", sum, 8, 6, kAll),
    SA1_FIELD("VirtualBitmapFormat", VirtualBitmapFormat, 1, 6, kAll),
    SA1_FIELD("variable_bit_pos", variable_bit_pos, 1, 6, kAll),
    SA1_FIELD("Cycles", Cycles, 4, 7, kAll),
    SA1_FIELD("PrevCycles", PrevCycles, 4, 7, kAll),
    SA1_FIELD("TimerIRQLastState", TimerIRQLastState, 1, 7, kAll),
    SA1_FIELD("HTimerIRQPos", HTimerIRQPos, 2, 7, kAll),
    SA1_FIELD("VTimerIRQPos", VTimerIRQPos, 2, 7, kAll),
    SA1_FIELD("HCounter", HCounter, 2, 7, kAll),
    SA1_FIELD("VCounter", VCounter, 2, 7, kAll),
    SA1_FIELD("PrevHCounter", PrevHCounter, 2, 7, kAll),
    SA1_FIELD("MemSpeed", MemSpeed, 4, 7, kAll),
    SA1_FIELD("MemSpeedx2", MemSpeedx2, 4, 7, kAll),
    // A state of this version saved before these two loads them as zero: no DMA in flight.
    SA1_FIELD("DmaInFlight", DmaInFlight, 1, 12, kAll),
    SA1_FIELD("DmaEnd", DmaEnd, 4, 12, kAll),
};

#undef SA1_FIELD
#undef SA1_DISCARDED

static_assert(sizeof kSa1RegisterFields / sizeof kSa1RegisterFields[0] == 9);
static_assert(sizeof kSa1RunFields / sizeof kSa1RunFields[0] == 31);

bool Sa1Present()
{
    return Settings.HasSa1 != 0;
}

// The low byte of P is only current after packing the split flags.
void PackSa1Status()
{
    KzvCpuRegisters &r = Sa1State.Registers;
    r.P = static_cast<uint16_t>((r.P & 0xFF00) | KzvPackStatus(Sa1State.Decode, r.P));
}

// Everything that picks a case, indexes a buffer or sets a shift must be in range.
bool CheckRunState(const void *staged, int version)
{
    const auto &s = *static_cast<const KzvSa1State *>(staged);
    if (s.arithmetic_op < 0 || s.arithmetic_op > 3 || s.variable_bit_pos > 15 || s.in_char_dma > 7)
        return false;
    if (s.VirtualBitmapFormat != 2 && s.VirtualBitmapFormat != 4)
        return false;
    if (version >= 7 && ((s.MemSpeed != 6 && s.MemSpeed != 12) || s.MemSpeedx2 != 2 * s.MemSpeed))
        return false;
    // A DMA moves at most 64 KiB, at two clocks a byte.
    constexpr int64_t kLongestDma = int64_t{0x10000} * 12;
    if (version >= 12 && (s.DmaInFlight > 1 || (s.DmaInFlight && (int64_t{s.DmaEnd} - s.Cycles > kLongestDma ||
                                                                   int64_t{s.Cycles} - s.DmaEnd > kLongestDma))))
        return false;
    return true;
}

bool CheckRegisters(const void *staged, int)
{
    const auto &r = *static_cast<const KzvCpuRegisters *>(staged);
    return (r.P & 0xFE00) == 0;
}

void AfterRunStateLoad(int version)
{
    KzvSa1State &s = Sa1State;
    if (version < 12)
        s.DmaInFlight = 0;
    if (version < 7) {
        s.Cycles = s.PrevCycles = 0;
        s.TimerIRQLastState = 0;
        s.HTimerIRQPos = static_cast<uint16_t>(Io(0x2212) | (Io(0x2213) << 8));
        s.VTimerIRQPos = static_cast<uint16_t>(Io(0x2214) | (Io(0x2215) << 8));
        s.HCounter = s.VCounter = s.PrevHCounter = 0;
        s.MemSpeed = 6;
        s.MemSpeedx2 = 12;
    }
}

void AfterRegistersLoad(int)
{
    KzvCpuRegisters &r = Sa1State.Registers;
    // Emulation mode forces M, X and page-1 stack; 8-bit index registers have no high bytes.
    if (r.P & kFlagE) {
        r.P |= kFlagM | kFlagX;
        r.S = static_cast<uint16_t>(0x0100 | (r.S & 0xFF));
    }
    if (r.P & kFlagX) {
        r.X &= 0xFF;
        r.Y &= 0xFF;
    }
    KzvSa1RestoreAfterLoad();
}

} // namespace

const SnapshotChipBlock KzvSa1SnapshotBlock = {
    "SA1", Sa1Present, &Sa1State, sizeof(KzvSa1State), kSa1RunFields,
    static_cast<int>(sizeof kSa1RunFields / sizeof kSa1RunFields[0]), nullptr, 0, PackSa1Status, CheckRunState,
    AfterRunStateLoad,
};

const SnapshotChipBlock KzvSa1RegistersSnapshotBlock = {
    "SAR", Sa1Present, &Sa1State.Registers, sizeof(KzvCpuRegisters), kSa1RegisterFields,
    static_cast<int>(sizeof kSa1RegisterFields / sizeof kSa1RegisterFields[0]), nullptr, 0, PackSa1Status,
    CheckRegisters, AfterRegistersLoad,
};
