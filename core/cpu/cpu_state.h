// State records of the main processor: register file, decode state (flag cache), run state,
// line and frame timing, the shared message buffer and the instruction length tables.
//
// Every record is a flat struct of fixed-width integers (plus a few host pointers that are never
// saved), so that the save-state loader can check each loaded field against its limits one by one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory/core_linkage.h"
#include "core/services/snapshot_fields.h"

// Register file. P: bit 0 C, 1 Z, 2 I, 3 D, 4 X, 5 M, 6 V, 7 N; bit 8 E (emulation mode).
// N, V, Z and C of P are stale while instructions run; their truth is in KzvCpuFlagCache.
struct KzvCpuRegisters {
    uint8_t DB;
    uint16_t P;
    uint16_t A;
    uint16_t D;
    uint16_t S;
    uint16_t X;
    uint16_t Y;
    uint16_t PC;
    uint8_t PB;
};

// Status bits of P.
constexpr uint16_t kFlagC = 0x001;
constexpr uint16_t kFlagZ = 0x002;
constexpr uint16_t kFlagI = 0x004;
constexpr uint16_t kFlagD = 0x008;
constexpr uint16_t kFlagX = 0x010;
constexpr uint16_t kFlagM = 0x020;
constexpr uint16_t kFlagV = 0x040;
constexpr uint16_t kFlagN = 0x080;
constexpr uint16_t kFlagE = 0x100;

// An opcode handler: no arguments, no result; runs with PC already past the opcode byte.
using KzvOpcodeHandler = void (*)();

// Decode state: the chosen tables and the split condition flags.
struct KzvCpuFlagCache {
    const KzvOpcodeHandler *CurrentOpcodeTable; // 256 entries of CpuOpcodeTables
    const KzvOpcodeHandler *QuickOpcodeTable;   // main processor's quiet boundaries: the same
                                                // handlers, idle-loop heads tested first
    const uint8_t *CurrentLengthTable;          // 256 entries of OpcodeLengthTables
    uint8_t C;                                  // carry, 0 or 1
    uint8_t Z;                                  // zero exactly when the Z flag is set
    uint8_t V;                                  // overflow, 0 or 1
    uint8_t N;                                  // bit 7 is the N flag
    uint32_t ShiftedPB;                         // PB << 16
    uint32_t ShiftedDB;                         // DB << 16
};

// Bits of KzvCpuState::Flags.
constexpr uint32_t kCpuFlagStopped = 0x0001;   // set together with kCpuFlagHalted by STP
constexpr uint32_t kCpuFlagFrameDone = 0x0010; // set when V-blank begins; ends the run loop
constexpr uint32_t kCpuFlagHalted = 0x1000;    // STP or the deadlock stop

// The scanline events (values of WhichEvent).
enum KzvLineEvent : uint8_t {
    EventHBlankStart = 1,
    EventHdmaStart = 2,
    EventLineEnd = 3,
    EventHdmaInit = 4,
    EventRenderLine = 5,
    EventWramRefresh = 6,
};

// Run state of the main processor.
struct KzvCpuState {
    uint32_t Flags;
    int32_t Cycles;     // master cycles since the start of the current line
    int32_t PrevCycles; // 182 after a reset; kept for save states only
    int32_t V_Counter;  // current line, 0 at the first line of a frame
    // Biased address kept as an integer: FetchBase + PC is the host address of the byte at PB:PC;
    // 0 when the block has no plain memory (the opcode is then fetched through the bus).
    uintptr_t FetchBase;
    uint8_t NMIPending;
    uint8_t IRQLine;
    uint8_t IRQTransition;
    uint8_t IRQLastState;
    uint8_t IRQExternal; // driven by a coprocessor
    // Saved: Cycles - LastCycleStart when the run loop last returned (0 in older states, whose
    // boundaries tested the interrupts at Cycles).
    int32_t LastCycleLead;
    int32_t MemSpeed;   // access time of PB:PC
    int32_t MemSpeedx2; // twice MemSpeed
    int32_t FastROMSpeed;
    uint8_t InDMA;
    uint8_t InHDMA;
    uint8_t InDMAorHDMA;
    uint8_t InWRAMDMAorHDMA;
    uint8_t HDMARanInDMA;
    int32_t CurrentDmaChannel; // -1 when none; not saved
    uint8_t WhichEvent;        // KzvLineEvent
    int32_t NextEvent;         // cycle position of WhichEvent in the current line
    uint8_t WaitingForInterrupt;
    int32_t SramSaveCountdown; // not saved
    uint8_t SramChanged;       // not saved
    // Not saved: V-blank has begun in this frame (set at its start, cleared at the frame wrap), so
    // a screen height raised during V-blank cannot start it a second time.
    uint8_t VBlankStarted;
    // Not saved: the line of the automatic joypad read has passed in this frame (cleared at the
    // frame wrap), so a screen height raised after it cannot run the read a second time.
    uint8_t AutoJoypadReadDone;
    // Not saved: the 4 KiB block (PB:PC >> 12) that FetchBase was computed for.
    uint32_t FetchBlock;
    // Not saved: PC of the first byte of that block, or kNoFetchWindow when FetchBase is 0. An
    // opcode at PC with PC - FetchWindow < 0x1000 - kMaxOpcodeLength is fetched from FetchBase
    // and its instruction ends inside the block.
    uint32_t FetchWindow;
    // Not saved: while Cycles stays below it, the interrupt and frame-end tests at an instruction
    // boundary would do nothing. Anything that may change their inputs (register and chip
    // accesses, scanline events, CLI and SEI) sets it to kCheckNow.
    int32_t QuietUntil;
    // The first master cycle of the last bus cycle charged so far, counted like Cycles: the
    // processor samples its NMI and IRQ lines there, so an instruction boundary takes only an
    // interrupt that was due by the start of the instruction's last cycle.
    int32_t LastCycleStart;
    // Not saved: a $4211 read cleared the IRQ line after its bus cycle had begun with the line
    // high, at IRQAcknowledgedAt (counted like Cycles). The next instruction boundary takes the
    // IRQ when that read was the instruction's last bus cycle, at whose start the line is sampled.
    uint8_t IRQAcknowledged;
    int32_t IRQAcknowledgedAt;
};

constexpr uint32_t kNoFetchWindow = 0x40000000;
constexpr int32_t kCheckNow = INT32_MIN;
// Acts as kCheckNow while a caller runs handlers one by one inside the frame loop; the caller puts
// its QuietUntil back afterwards unless something asked for kCheckNow meanwhile.
constexpr int32_t kQuietHeld = kCheckNow + 1;

// Line and frame timing of the region.
struct KzvTimings {
    int32_t H_Max_Master;
    int32_t H_Max;
    int32_t V_Max_Master;
    int32_t V_Max;
    int32_t HBlankStart;
    int32_t HBlankEnd;
    int32_t HDMAInit;
    int32_t HDMAStart;
    int32_t NMITriggerPos; // kNeverNmi = none
    int32_t NextIRQTimer;  // kNeverIrq = none
    int32_t IRQTriggerCycles;
    int32_t WRAMRefreshPos;
    int32_t RenderPos;
    uint8_t InterlaceField;
    int32_t DMACPUSync;
    // Set and saved (states keep their layout) but not read: an NMI or IRQ that falls due during
    // a $420B transfer is held by the $420B write's own rule instead.
    int32_t NMIDMADelay;
    int32_t IRQFlagChanging; // bit 0 set I, bit 1 clear I, bit 2 re-arm the NMI
    int32_t APUSpeedup;
    uint8_t APUAllowTimeOverflow;
    uint8_t HdmaOamAddressHack; // not saved
};

constexpr int32_t kNeverNmi = 0xFFFF;
constexpr int32_t kNeverIrq = 0x0FFFFFFF;

// Fixed chip versions reported by $213E, $213F and $4210.
struct KzvChipVersionsRecord {
    uint8_t Ppu1;
    uint8_t Ppu2;
    uint8_t Cpu;
    uint8_t Spare;
};
constexpr KzvChipVersionsRecord KzvChipVersions = {1, 3, 2, 0};

// The main processor's state in one object, so that an opcode handler reaches all of it from one
// base address; the names below are its parts.
struct KzvMainCpuStorage {
    KzvCpuState Cpu;
    KzvCpuRegisters Registers;
    KzvCpuFlagCache FlagCache;
    KzvTimings Timings;
    uint8_t OpenBus;
};
extern KzvMainCpuStorage MainCpuStorage KZV_CORE_LOCAL;

inline constexpr KzvCpuRegisters &Registers = MainCpuStorage.Registers;
inline constexpr uint8_t &CpuOpenBus = MainCpuStorage.OpenBus; // last byte on the main data bus; not saved
inline constexpr KzvCpuFlagCache &FlagCache = MainCpuStorage.FlagCache;
inline constexpr KzvCpuState &Cpu = MainCpuStorage.Cpu;
inline constexpr KzvTimings &Timings = MainCpuStorage.Timings;

constexpr size_t kMessageTextSize = 520;
extern char KzvMessageText[kMessageTextSize];

// Instruction lengths (opcode included) per width mode: M1X1 (also emulation), M1X0, M0X1, M0X0.
// Shared with the SA-1 to detect an instruction that reaches the end of its fetch block.
enum KzvLengthTableIndex { LengthM1X1, LengthM1X0, LengthM0X1, LengthM0X0 };
extern const uint8_t (&OpcodeLengthTables)[4][256] KZV_CORE_LOCAL;
// No instruction is longer: only one starting this near a block's end can reach past it.
constexpr int kMaxOpcodeLength = 4;

// Low byte of P packed from the flag cache (bits 2-5 taken from p).
inline uint8_t KzvPackStatus(const KzvCpuFlagCache &cache, uint16_t p)
{
    return static_cast<uint8_t>((cache.C & 1) | (cache.Z == 0 ? kFlagZ : 0) | (p & 0x3C) |
                                ((cache.V & 1) << 6) | (cache.N & 0x80));
}

// Loads C, Z, N and V of the cache from the low byte of p.
inline void KzvUnpackStatus(KzvCpuFlagCache &cache, uint16_t p)
{
    cache.C = p & kFlagC;
    cache.Z = (p & kFlagZ) ? 0 : 1;
    cache.N = p & kFlagN;
    cache.V = (p & kFlagV) ? 1 : 0;
}

// P of the main processor packed in place from its flag cache.
inline void KzvPackMainStatus()
{
    Registers.P = static_cast<uint16_t>((Registers.P & 0xFF00) | KzvPackStatus(FlagCache, Registers.P));
}

// Completes the processor state after a save state's CPU, REG, TIM and DMA blocks were loaded
// into the records (Flags as saved: a halted processor stays halted exactly when the snapshot's
// was, so a save right after the load gives the snapshot back), converts the older event and
// interrupt fields of version 6 and below, rebuilds the decode state and the fetch block, and
// places the timer IRQ for states that did not carry it. cpuIrqActive is the version-6 byte that
// the loader set aside.
void KzvCompleteCpuStateLoad(int version, uint8_t cpuIrqActive);

// Save-state field tables of the blocks CPU (KzvCpuState), REG (KzvCpuRegisters) and TIM
// (KzvTimings), in block order.
extern const FieldDescriptor kCpuStateFields[];
extern const int kCpuStateFieldCount;
extern const FieldDescriptor kCpuRegisterFields[];
extern const int kCpuRegisterFieldCount;
extern const FieldDescriptor kTimingFields[];
extern const int kTimingFieldCount;

// Range check of a loaded run state and timing: false when a value would make the scheduler
// dispatch an unknown event, count lines past the frame or never reach the line end.
bool KzvCpuSnapshotValid(const KzvCpuState &cpu, const KzvTimings &timings, int version);
