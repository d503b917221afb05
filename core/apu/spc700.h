// The SPC700 sound CPU: its record, its 64 KiB RAM, the main processor's four input port bytes and
// the boot ROM. The processor is cycle-stepped: Run() works while the cycle counter is negative and
// can stop between two bus accesses of the register/memory moves, resuming there on the next call.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstddef>
#include <cstdint>

inline constexpr size_t kSpcStateImageSize = 65700;
inline constexpr size_t kSpcFileSize = 66048;

extern uint8_t ApuRam[65536] KZV_CORE_LOCAL;
extern uint8_t ApuInputPorts[4] KZV_CORE_LOCAL;

struct SpcTimer {
    uint8_t Enable;
    uint8_t Target;
    uint8_t Stage1;
    uint8_t Stage2;
    uint8_t Output;
};

class SpcEngine;

// There is one: the instruction engine works on the sound processor Spc.
class Spc700 {
public:
    // Usable before the first reset: powered on as by Power().
    Spc700() { Power(); }

    int32_t Cycles;   // cycles run minus cycles owed; Run() works while negative
    uint8_t* Ram = ApuRam;
    uint32_t Opcode;  // instruction under way
    uint32_t Step;    // 0 at an instruction boundary, else steps of a stepped instruction done
    uint16_t Temp[6]; // values a stepped instruction carries from one step to the next
    uint16_t PC;
    uint8_t SP;
    uint8_t A, Y, X;
    // N and Z kept as the result that sets them: Z while the low byte is 0, N while bit 7 or bit 8
    // is set (bit 8 alone stands for both, which only a PSW load gives).
    uint16_t NZ;
    uint8_t V, P, B, H, I, C;
    bool FlagN() const { return (NZ & 0x180) != 0; }
    bool FlagZ() const { return uint8_t(NZ) == 0; }
    void SetFlagsNZ(bool n, bool z) { NZ = uint16_t(z ? (n ? 0x100 : 0) : (n ? 0x80 : 1)); }
    uint8_t IplEnable;
    uint32_t DspAddress; // $F2
    uint32_t SpareF8, SpareF9;
    SpcTimer Timers[3];

    // Runs Spc while its cycle counter is negative.
    static void Run();
    // Poll-loop shortcut (on by default): tests turn it off to compare against the plain path.
    bool SkipPollLoops = true;
    // Cycles the shortcut has let pass without running them (a statistic, not state).
    uint64_t PollCyclesSkipped = 0;
    uint8_t ReadIo(uint16_t address);
    // Register value as ReadIo would give it, without side effects (no timer clear, no DSP run).
    uint8_t PeekIo(uint16_t address) const;
    void WriteIo(uint16_t address, uint8_t value);
    uint8_t ReadPort(unsigned port) const;
    // Lets n cycles pass, timers included (outside Run() the timers are always up to date).
    void AddCycles(uint32_t n);
    void Tick() { AddCycles(1); }
    void Power();
    void Reset();

    uint8_t Psw() const;
    void SetPsw(uint8_t psw);

    // State image: 65,700 bytes (RAM, then 41 little-endian words).
    void SaveState(uint8_t*& cursor) const;
    // Loads the image; an impossible opcode or step becomes an instruction boundary and the cycle
    // counter is clamped, so Run() always returns promptly.
    void LoadState(const uint8_t*& cursor);
    // Fills out[kSpcFileSize] with an SPC file of the current state. Register bytes are peeked, so
    // the running program's timers are not disturbed; the S-DSP is caught up first.
    void DumpSpcFile(uint8_t* out);

private:
    friend class SpcEngine;
    // The machine state a poll loop iteration starts and ends with (PC at the loop head).
    struct LoopRegisters {
        uint16_t PC;
        uint8_t SP, A, X, Y, Psw, IplEnable;
        uint32_t Opcode;
        uint16_t Temp[6];
        bool operator==(const LoopRegisters&) const = default;
    };
    // A loop closed by a backward branch whose body only reads registers and memory without
    // side effects. A candidate becomes known once one whole iteration has run from the head
    // back to the head inside one Run() with the state unchanged; from then on, at the head with
    // that state and the same code and read bytes, every iteration is the same.
    static constexpr int kLoopMaxBody = 32, kLoopMaxReads = 16;
    struct PollLoop {
        uint16_t BranchAt = 0;
        LoopRegisters Head{};
        int32_t StartCycles = 0;
        uint32_t IterationCycles = 0;
        uint32_t TimerHorizon = 0; // cycles until a timer output read by the loop could change
        uint8_t CodeLength = 0;
        uint8_t TimerMask = 0;     // timer outputs read (each 0 while the loop is taken)
        uint8_t ReadCount = 0;
        uint16_t Reads[kLoopMaxReads]{};
        uint8_t Bytes[kLoopMaxBody + 3 + kLoopMaxReads]{}; // code bytes, then the bytes read
    };
    bool LoopCandidate = false, LoopKnown = false;
    PollLoop Candidate, Known;
    // The points of one iteration of the known loop where Run() can stop (after each instruction
    // and each step), with the cycles from the head; the last one is the head again.
    static constexpr int kLoopMaxPoints = 48;
    struct LoopPoint {
        uint32_t Offset;
        uint32_t Step;
        LoopRegisters Registers;
    };
    LoopPoint Points[kLoopMaxPoints];
    uint8_t PointCount = 0;
    bool Recording = false;
    uint8_t RecordedBranches = 0;
    uint16_t RecordedBranchAt = 0;
    bool RecordIteration();
    bool RunParked();
    // The head and branch of the last loop found not to qualify, as one word.
    static uint32_t LoopKey(uint16_t head, uint16_t branchAt) { return head | uint32_t(branchAt) << 16; }
    uint32_t RejectedLoop = 0;
    // RejectedLoop while no candidate, no recording and no known loop of the same key are under
    // way, so that its branch has nothing to do; else kNoLoop (head $8000 and branch $0000: no
    // backward branch has them). Set by BackBranch, which alone changes those, and cleared there
    // and by ForgetLoops.
    static constexpr uint32_t kNoLoop = 0x8000;
    uint32_t QuietLoop = kNoLoop;
    LoopRegisters CurrentRegisters() const;
    uint8_t PeekMemory(uint16_t address) const;
    bool DecodeLoop(uint16_t head, uint16_t branchAt, PollLoop& loop) const;
    bool LoopBytesUnchanged(const PollLoop& loop) const;
    void CaptureLoopBytes(PollLoop& loop) const;
    void BackBranch(uint16_t branchAt);
    void SkipIterations();
    uint32_t TimerHorizon(uint8_t mask) const;
    void ForgetLoops() {
        LoopCandidate = LoopKnown = false;
        PointCount = 0;
        RejectedLoop = 0;
        QuietLoop = kNoLoop;
    }

    // Inside Run() the timers and the S-DSP's pending step count are brought up to the cycle
    // counter only when something observes them (SettleTimers); SyncMark is the counter at the
    // last settle. A stage 1 at or beyond its period (only a loaded state or a poke) counts by the
    // per-access rule instead: while StageOverrun is set every access settles. None of this is
    // state: outside Run() everything is settled.
    bool Running = false;
    bool StageOverrun = false;
    int32_t SyncMark = 0;
    // A stepped instruction stops between two steps once the cycle counter reaches this: 0, or
    // the lowest count while one iteration is recorded step by step.
    int32_t StopAt = 0;
    void SettleTimers();
    bool FindStageOverrun() const;
    uint32_t Lag() const { return Running ? uint32_t(Cycles - SyncMark) : 0; }
    // Lets n cycles pass without running them (the timers count lazily).
    void Pass(uint32_t n) { Cycles = int32_t(uint32_t(Cycles) + n); }
    uint16_t Dp(uint32_t offset) const { return uint16_t((P << 8) | (offset & 0xFF)); }
    void SetNZ(uint8_t v) { NZ = v; }
    // N from bit 15, Z from all sixteen bits.
    void SetNZ16(uint16_t w) { NZ = uint16_t(w >> 8 | ((w & 0xFF) != 0)); }
    // The instruction engine (SpcEngine) on Spc: the next instruction or step with the timers
    // settled at every access; the next instruction, then the next step, through the bus path.
    static void StepEach();
    static void StepChecked();
    static void ResumeChecked();
    // PC - $100 at most this: the three bytes from PC on are plain RAM (see FastMode).
    uint32_t FetchSpan = 0;
    void UpdateFetchSpan();

public:
    uint8_t Adc(uint8_t a, uint8_t b);
    uint8_t Sbc(uint8_t a, uint8_t b);
    void Cmp(uint8_t a, uint8_t b);
    uint16_t Addw(uint16_t a, uint16_t b);
    uint16_t Subw(uint16_t a, uint16_t b);
};

extern Spc700 Spc KZV_CORE_LOCAL;
extern const uint8_t IplBootRom[64] KZV_CORE_LOCAL;

// Number of steps of each opcode's step machine; 0 for instructions that run whole.
extern const uint8_t SpcStepCount[256] KZV_CORE_LOCAL;
