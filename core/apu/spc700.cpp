// SPC700 core: bus path, I/O registers, timers, resets and the instruction engine.
#include "core/apu/spc700.h"

#include <cstring>
#include <array>
#include <initializer_list>
#include <type_traits>

#include "core/apu/sound_dsp.h"

// The sound unit's boot program, entered at $FFC0. It clears $01-$EF, raises $AA/$BB on ports
// 0/1 and waits for $CC on port 0. Each command then takes the address from ports 2/3 and jumps
// there when port 1 is 0, else receives a block: the byte on port 1, its index on port 0, echoed
// once stored; a port 0 value past the expected index starts the next command.
const uint8_t IplBootRom[64] = {
    0xCD, 0xEF,       // FFC0 MOV X,#$EF
    0xBD,             // FFC2 MOV SP,X
    0xE8, 0x00,       // FFC3 MOV A,#$00
    0xC6,             // FFC5 clear: MOV (X),A
    0x1D,             // FFC6 DEC X
    0xD0, 0xFC,       // FFC7 BNE clear
    0x8F, 0xAA, 0xF4, // FFC9 MOV $F4,#$AA
    0x8F, 0xBB, 0xF5, // FFCC MOV $F5,#$BB
    0x78, 0xCC, 0xF4, // FFCF ready: CMP $F4,#$CC
    0xD0, 0xFB,       // FFD2 BNE ready
    0x2F, 0x19,       // FFD4 BRA command
    0xEB, 0xF4,       // FFD6 first: MOV Y,$F4 (index 0 starts a block)
    0xD0, 0xFC,       // FFD8 BNE first
    0x7E, 0xF4,       // FFDA byte: CMP Y,$F4
    0xD0, 0x0B,       // FFDC BNE other
    0xE4, 0xF5,       // FFDE MOV A,$F5
    0xCB, 0xF4,       // FFE0 MOV $F4,Y     (acknowledge the index)
    0xD7, 0x00,       // FFE2 MOV [$00]+Y,A
    0xFC,             // FFE4 INC Y
    0xD0, 0xF3,       // FFE5 BNE byte
    0xAB, 0x01,       // FFE7 INC $01
    0x10, 0xEF,       // FFE9 other: BPL byte  (port 0 behind: wait)
    0x7E, 0xF4,       // FFEB CMP Y,$F4
    0x10, 0xEB,       // FFED BPL byte
    0xBA, 0xF6,       // FFEF command: MOVW YA,$F6
    0xDA, 0x00,       // FFF1 MOVW $00,YA   (destination pointer)
    0xBA, 0xF4,       // FFF3 MOVW YA,$F4   (handshake in A, command in Y)
    0xC4, 0xF4,       // FFF5 MOV $F4,A     (echo the handshake)
    0xDD,             // FFF7 MOV A,Y
    0x5D,             // FFF8 MOV X,A
    0xD0, 0xDB,       // FFF9 BNE first
    0x1F, 0x00, 0x00, // FFFB JMP [$0000+X]
    0xC0, 0xFF,       // FFFE reset vector
};

// Steps of the register/memory moves, MOV1, MOVW and CMP Y,dp; every other opcode runs whole.
constexpr uint8_t SpcStepCount[256] = {
    //      0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    /* 0 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 1 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 2 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 3 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 4 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 5 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 6 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 7 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
    /* 8 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
    /* 9 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* A */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2,
    /* B */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2,
    /* C */ 0, 0, 0, 0, 3, 4, 3, 5, 0, 4, 3, 3, 4, 0, 0, 0,
    /* D */ 0, 0, 0, 0, 3, 3, 3, 5, 3, 3, 4, 3, 0, 0, 0, 0,
    /* E */ 0, 0, 0, 0, 2, 3, 2, 4, 0, 2, 0, 2, 2, 0, 0, 0,
    /* F */ 0, 0, 0, 0, 2, 2, 2, 4, 2, 2, 4, 2, 0, 0, 0, 0,
};

Spc700 Spc;
uint8_t ApuRam[65536];
uint8_t ApuInputPorts[4];

// ---------------------------------------------------------------------------------------------
// Time, I/O registers and the bus path

namespace {
constexpr uint8_t kTimerPeriod[3] = {128, 128, 16};

// Counts n cycles on one timer. A stage 1 at or beyond its period (only a loaded state) takes
// the per-access rule: one wrap at most, the byte wrapping.
template <uint8_t kPeriod> inline void AdvanceTimerBy(SpcTimer& timer, uint32_t n) {
    auto stage2Tick = [&timer] {
        if (!timer.Enable) return;
        timer.Stage2++;
        if (timer.Stage2 == timer.Target) {
            timer.Stage2 = 0;
            timer.Output = (timer.Output + 1) & 15;
        }
    };
    if (timer.Stage1 >= kPeriod) [[unlikely]] {
        timer.Stage1 = uint8_t(timer.Stage1 + n);
        if (timer.Stage1 >= kPeriod) {
            timer.Stage1 = uint8_t(timer.Stage1 - kPeriod);
            stage2Tick();
        }
        return;
    }
    uint32_t s = timer.Stage1 + n;
    if (!timer.Enable) { // stage 2 stands still: only stage 1 turns
        timer.Stage1 = uint8_t(s % kPeriod);
        return;
    }
    while (s >= kPeriod) {
        s -= kPeriod;
        stage2Tick();
    }
    timer.Stage1 = uint8_t(s);
}

void AdvanceTimer(SpcTimer& timer, uint8_t period, uint32_t n) {
    if (period == 16) AdvanceTimerBy<16>(timer, n);
    else AdvanceTimerBy<128>(timer, n);
}
} // namespace

// Brings the timers and the S-DSP's pending steps up to the cycle counter. The timers' counting
// composes (n cycles at once leave them as n single cycles would) while every stage 1 is below
// its period; a stage 1 at or beyond it is counted per access by the engine instead.
[[gnu::noinline]] void Spc700::SettleTimers() {
    const uint32_t lag = Lag();
    if (lag == 0) return;
    SyncMark = Cycles;
    Dsp.PendingSteps = int32_t(uint32_t(Dsp.PendingSteps) + lag);
    static_assert(kTimerPeriod[0] == 128 && kTimerPeriod[1] == 128 && kTimerPeriod[2] == 16);
    AdvanceTimerBy<128>(Timers[0], lag);
    AdvanceTimerBy<128>(Timers[1], lag);
    AdvanceTimerBy<16>(Timers[2], lag);
    StageOverrun = FindStageOverrun();
}

bool Spc700::FindStageOverrun() const {
    bool overrun = false;
    for (int t = 0; t < 3; t++) overrun |= Timers[t].Stage1 >= kTimerPeriod[t];
    return overrun;
}

namespace {
// Modes of the instruction engine. kEach: the timers and the pending DSP steps settle at every
// access, for a stage 1 at or beyond its period. kPlainFetch: the instruction's bytes lie in
// plain RAM (neither the I/O page nor the mapped boot ROM) and are fetched from it directly.
struct FastMode {
    static constexpr bool kEach = false, kPlainFetch = true, kApart = false;
};
struct CheckedMode {
    static constexpr bool kEach = false, kPlainFetch = false, kApart = false;
};
// The per-access engine runs only for an overrun stage 1 and while a poll-loop iteration is
// recorded. The loop instructions (kInLoopBody) keep their accesses inline; the others run apart,
// in EachApart, whose accesses are calls (kApart) to one copy each of EachMode's.
struct EachMode {
    static constexpr bool kEach = true, kPlainFetch = false, kApart = false;
};
struct EachApart {
    static constexpr bool kEach = true, kPlainFetch = false, kApart = true;
};
} // namespace

// $00F0-$00FF: one compare.
inline bool InIoPage(uint32_t address) { return address - 0xF0 < 0x10; }

// The instruction engine. The cycle counter and PC are its own, held in host registers while it
// runs, and so is the fetch span, which only an I/O register write can change; the other
// registers, the opcode latch included, are those of Spc, a global object, so that the compiler
// knows the bus path's byte stores into ApuRam leave them alone. The two are stored back before
// anything outside the engine can see them (an I/O register, which may run the S-DSP and its
// key-on hook; the per-access timer settle; the poll-loop logic) and loaded again after.
class SpcEngine {
    friend class Spc700; // Run() threads the handlers itself
public:
    SpcEngine() { Load(); }
    void Store() const { s.Cycles = Cycles; s.PC = uint16_t(PC); }
    void Load() { Cycles = s.Cycles; PC = s.PC; FetchSpan = s.FetchSpan; }

    int32_t Cycles;
    uint32_t PC;        // below $10000
    uint32_t FetchSpan;

    template <class M> uint8_t Fetch();
    template <class M> void Execute(uint32_t op);
    template <class M> void Resume();

private:
    Spc700& s = Spc;
    uint8_t &SP = s.SP, &A = s.A, &Y = s.Y, &X = s.X;
    uint16_t& NZ = s.NZ;
    uint8_t &V = s.V, &P = s.P, &B = s.B, &H = s.H, &I = s.I, &C = s.C;
    uint32_t& Step = s.Step;
    uint16_t* const Temp = s.Temp;

    uint8_t Psw() const { return s.Psw(); }
    void SetPsw(uint8_t psw) { s.SetPsw(psw); }
    void SetNZ(uint8_t v) { s.SetNZ(v); }
    void SetNZ16(uint16_t w) { s.SetNZ16(w); }
    uint16_t Dp(uint32_t offset) const { return s.Dp(offset); }
    uint8_t Adc(uint8_t a, uint8_t b) { return s.Adc(a, b); }
    uint8_t Sbc(uint8_t a, uint8_t b) { return s.Sbc(a, b); }
    void Cmp(uint8_t a, uint8_t b) { s.Cmp(a, b); }
    uint16_t Addw(uint16_t a, uint16_t b) { return s.Addw(a, b); }
    uint16_t Subw(uint16_t a, uint16_t b) { return s.Subw(a, b); }

    template <class M> void Clock(uint32_t n);
    template <class M> uint8_t Read(uint16_t address);
    template <class M> uint8_t ReadLow(uint16_t address);
    template <class M> uint8_t ReadDp(uint32_t offset);
    template <class M> void Write(uint16_t address, uint8_t value);
    template <class M> void DummyRead(uint16_t address);
    template <class M> void Push(uint8_t v);
    template <class M> uint8_t Pull();
    [[gnu::noinline]] uint8_t ReadApart(uint16_t address) { return Read<EachMode>(address); }
    [[gnu::noinline]] uint8_t ReadLowApart(uint16_t address) { return ReadLow<EachMode>(address); }
    [[gnu::noinline]] void WriteApart(uint16_t address, uint8_t value) { Write<EachMode>(address, value); }
    [[gnu::noinline]] uint8_t FetchApart() { return Fetch<EachMode>(); }
    [[gnu::noinline]] void PushApart(uint8_t v) { Push<EachMode>(v); }
    [[gnu::noinline]] uint8_t PullApart() { return Pull<EachMode>(); }
    uint8_t ReadIo(uint16_t address);
    void WriteIo(uint16_t address, uint8_t value);
    void BeforeRamRead(uint16_t address);
    void BeforeRamWrite(uint16_t address);
    static void SyncDspForRam(int32_t cycles, uint32_t pc, uint16_t address, bool write);
    template <class M> bool Pause(uint32_t stepsDone);
    template <class M> void Branch(bool taken);
    template <class M> void BranchTo(bool taken, uint8_t rel, unsigned length);
    void NoteBranch(uint16_t branchAt, int8_t rel);
    template <unsigned kOp> uint8_t Alu(uint8_t a, uint8_t b);
    template <unsigned kOp> uint8_t Shift(uint8_t v);
    template <class M, unsigned kOp> void Op();
    template <class M, unsigned kOp> void Stepped(uint32_t stepsDone);
};

template <class M> inline void SpcEngine::Clock(uint32_t n) {
    Cycles = int32_t(uint32_t(Cycles) + n);
    if constexpr (M::kEach) {
        s.Cycles = Cycles;
        s.SettleTimers();
    }
}

void Spc700::AddCycles(uint32_t n) {
    SettleTimers();
    Cycles = int32_t(uint32_t(Cycles) + n);
    Dsp.PendingSteps = int32_t(uint32_t(Dsp.PendingSteps) + n);
    for (int t = 0; t < 3; t++) AdvanceTimer(Timers[t], kTimerPeriod[t], n);
    SyncMark = Cycles;
}

uint8_t Spc700::PeekIo(uint16_t address) const {
    switch (address & 0x0F) {
    case 0x2: return uint8_t(DspAddress);
    case 0x3: Dsp.RunDeferred(); return Dsp.ReadRegister(uint8_t(DspAddress));
    case 0x4: case 0x5: case 0x6: case 0x7: return ApuInputPorts[address & 3];
    case 0x8: return uint8_t(SpareF8);
    case 0x9: return uint8_t(SpareF9);
    case 0xD: case 0xE: case 0xF: {
        const int t = (address & 0xF) - 0xD;
        SpcTimer timer = Timers[t];
        if (const uint32_t lag = Lag()) AdvanceTimer(timer, kTimerPeriod[t], lag);
        return timer.Output;
    }
    default: return 0; // $F0, $F1, $FA-$FC are write-only
    }
}

[[gnu::noinline]] uint8_t Spc700::ReadIo(uint16_t address) {
    switch (address & 0x0F) {
    case 0x3:
        SettleTimers();
        Dsp.CatchUp();
        return Dsp.ReadRegister(uint8_t(DspAddress));
    case 0xD: case 0xE: case 0xF: {
        SettleTimers();
        SpcTimer& timer = Timers[(address & 0xF) - 0xD];
        const uint8_t out = timer.Output;
        timer.Output = 0;
        return out;
    }
    default: return PeekIo(address);
    }
}

[[gnu::noinline]] void Spc700::WriteIo(uint16_t address, uint8_t value) {
    switch (address & 0x0F) {
    case 0x1:
        SettleTimers();
        IplEnable = value >> 7;
        UpdateFetchSpan();
        if (value & 0x20) ApuInputPorts[2] = ApuInputPorts[3] = 0;
        if (value & 0x10) ApuInputPorts[0] = ApuInputPorts[1] = 0;
        for (int t = 2; t >= 0; t--) {
            const uint8_t bit = (value >> t) & 1;
            if (!Timers[t].Enable && bit) {
                Timers[t].Stage2 = 0;
                Timers[t].Output = 0;
            }
            Timers[t].Enable = bit;
        }
        break;
    case 0x2: DspAddress = value; break;
    case 0x3:
        if (DspAddress < 0x80) {
            SettleTimers();
            Dsp.CatchUp();
            Dsp.WriteRegister(uint8_t(DspAddress), value);
        }
        break;
    case 0x4: case 0x5: case 0x6: case 0x7: break; // the output byte lands in RAM below
    case 0x8: SpareF8 = value; break;
    case 0x9: SpareF9 = value; break;
    case 0xA: case 0xB: case 0xC:
        SettleTimers();
        Timers[(address & 0xF) - 0xA].Target = value;
        break;
    default: break;
    }
}

uint8_t Spc700::ReadPort(unsigned port) const {
    Dsp.BeforeSpcRead(0xF4);
    return Ram[0xF4 + (port & 3)];
}

// The span ends below the boot ROM and below any page the S-DSP may write while line-end steps
// wait, so that plain fetches need no look at the guard.
void Spc700::UpdateFetchSpan() {
    const uint32_t end = IplEnable ? 0xFFC0u : 0x10000u;
    FetchSpan = (Dsp.DeferReadLimit < end ? Dsp.DeferReadLimit : end) - 0x103u;
}

inline uint8_t SpcEngine::ReadIo(uint16_t address) {
    Store();
    const uint8_t v = s.ReadIo(address);
    Load();
    return v;
}

inline void SpcEngine::WriteIo(uint16_t address, uint8_t value) {
    Store();
    s.WriteIo(address, value);
    Load();
}

// A RAM access the S-DSP reads or writes at its own steps (the directory, the echo buffer) meets
// the DSP caught up to this cycle; elsewhere only the steps owed up to the last line end run,
// where they could tell. The engine's cycle counter and PC come by value and stay as they are,
// so that the engine keeps them in registers across the call.
[[gnu::noinline]] void SpcEngine::SyncDspForRam(int32_t cycles, uint32_t pc, uint16_t address, bool write) {
    // The steps owed up to the last line end first: they move the voices on, and with them the
    // bytes the DSP reads next.
    if (write) Dsp.BeforeSpcWrite(address);
    else Dsp.BeforeSpcRead(address);
    if (write ? Dsp.DspReadsLive(address) : Dsp.DspWritesLive(address)) {
        Spc.Cycles = cycles;
        Spc.PC = uint16_t(pc);
        Spc.SettleTimers();
        Dsp.CatchUp();
    }
}

inline void SpcEngine::BeforeRamRead(uint16_t address) {
    if (Dsp.DeferGuard[address >> 8] & (SoundDsp::kDspWritesPage | SoundDsp::kLiveWrittenPage)) [[unlikely]]
        SyncDspForRam(Cycles, PC, address, false);
}

inline void SpcEngine::BeforeRamWrite(uint16_t address) {
    if (Dsp.DeferGuard[address >> 8]) [[unlikely]] SyncDspForRam(Cycles, PC, address, true);
}

// The bus path reads ApuRam itself rather than through Ram (which always points at it), so that
// the array's address stays in a register across the engine's byte stores.
template <class M> inline uint8_t SpcEngine::Read(uint16_t address) {
    if constexpr (M::kApart) {
        return ReadApart(address);
    } else {
        Clock<M>(1);
        if (InIoPage(address)) return ReadIo(address);
        if (address >= 0xFFC0 && s.IplEnable) return IplBootRom[address & 0x3F];
        BeforeRamRead(address);
        return ApuRam[address];
    }
}

// A direct-page address lies in page 0 or 1, below the boot ROM: only the I/O page can intervene.
template <class M> inline uint8_t SpcEngine::ReadLow(uint16_t address) {
    if constexpr (M::kApart) {
        return ReadLowApart(address);
    } else {
        Clock<M>(1);
        if (InIoPage(address)) return ReadIo(address);
        BeforeRamRead(address);
        return ApuRam[address];
    }
}

template <class M> inline uint8_t SpcEngine::ReadDp(uint32_t offset) { return ReadLow<M>(Dp(offset)); }

template <class M> inline void SpcEngine::Write(uint16_t address, uint8_t value) {
    if constexpr (M::kApart) {
        WriteApart(address, value);
    } else {
        Clock<M>(1);
        BeforeRamWrite(address);
        if (InIoPage(address)) WriteIo(address, value);
        ApuRam[address] = value;
    }
}

template <class M> inline uint8_t SpcEngine::Fetch() {
    if constexpr (M::kPlainFetch) {
        Clock<M>(1);
        return ApuRam[PC++]; // within the span: PC reaches $10000 at most, which Store() wraps
    } else if constexpr (M::kApart) {
        return FetchApart();
    } else {
        const uint16_t at = uint16_t(PC);
        PC = uint16_t(PC + 1);
        return Read<M>(at);
    }
}

// The read-before-write cycle of the stepped stores: only an I/O register notices it.
template <class M> inline void SpcEngine::DummyRead(uint16_t address) {
    Clock<M>(1);
    if (InIoPage(address)) ReadIo(address);
}

template <class M> inline void SpcEngine::Push(uint8_t v) {
    if constexpr (M::kApart) {
        PushApart(v);
    } else {
        Clock<M>(1);
        BeforeRamWrite(uint16_t(0x100 | SP));
        ApuRam[0x100 | SP] = v;
        SP--;
    }
}

template <class M> inline uint8_t SpcEngine::Pull() {
    if constexpr (M::kApart) {
        return PullApart();
    } else {
        Clock<M>(1);
        SP++;
        BeforeRamRead(uint16_t(0x100 | SP));
        return ApuRam[0x100 | SP];
    }
}

uint8_t Spc700::Psw() const {
    return uint8_t(FlagN() << 7 | V << 6 | P << 5 | B << 4 | H << 3 | I << 2 | FlagZ() << 1 | C);
}

void Spc700::SetPsw(uint8_t psw) {
    SetFlagsNZ(psw >> 7 & 1, psw >> 1 & 1);
    V = psw >> 6 & 1; P = psw >> 5 & 1; B = psw >> 4 & 1;
    H = psw >> 3 & 1; I = psw >> 2 & 1; C = psw & 1;
}

void Spc700::Power() {
    Cycles = 0;
    for (SpcTimer& t : Timers) t.Target = 0;
    Reset();
}

void Spc700::Reset() {
    Ram = ApuRam;
    std::memset(ApuRam, 0, sizeof ApuRam);
    Opcode = 0;
    Step = 0;
    PC = 0xFFC0;
    SP = 0xEF;
    A = Y = X = 0;
    SetPsw(0x02);
    IplEnable = 1;
    DspAddress = SpareF8 = SpareF9 = 0;
    for (SpcTimer& t : Timers) t.Enable = t.Stage1 = t.Stage2 = t.Output = 0;
    SyncMark = Cycles;
    ForgetLoops();
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

uint8_t Spc700::Adc(uint8_t a, uint8_t b) {
    const unsigned r = unsigned(a) + b + C;
    SetNZ(uint8_t(r));
    V = (~(a ^ b) & (a ^ r)) >> 7 & 1;
    H = ((a ^ b ^ r) >> 4) & 1;
    C = r > 0xFF;
    return uint8_t(r);
}

uint8_t Spc700::Sbc(uint8_t a, uint8_t b) {
    const int r = int(a) - int(b) - (1 - C);
    const unsigned u = unsigned(r);
    SetNZ(uint8_t(u));
    V = ((a ^ b) & (a ^ u)) >> 7 & 1;
    H = !(((a ^ b ^ u) >> 4) & 1);
    C = r >= 0;
    return uint8_t(u);
}

void Spc700::Cmp(uint8_t a, uint8_t b) {
    const int d = int(a) - int(b);
    SetNZ(uint8_t(d));
    C = d >= 0;
}

uint16_t Spc700::Addw(uint16_t a, uint16_t b) {
    const unsigned l = (a & 0xFF) + (b & 0xFF);
    const unsigned ah = a >> 8, bh = b >> 8;
    const unsigned h = ah + bh + (l > 0xFF);
    V = (~(ah ^ bh) & (h ^ ah)) >> 7 & 1;
    H = ((ah ^ bh ^ h) >> 4) & 1;
    C = h > 0xFF;
    const uint16_t r = uint16_t((h & 0xFF) << 8 | (l & 0xFF));
    SetNZ16(r);
    return r;
}

uint16_t Spc700::Subw(uint16_t a, uint16_t b) {
    const int l = int(a & 0xFF) - int(b & 0xFF);
    const int ah = a >> 8, bh = b >> 8;
    const int h = ah - bh - (l < 0);
    const unsigned uh = unsigned(h);
    V = ((unsigned(ah ^ bh) & (uh ^ unsigned(ah))) >> 7) & 1;
    H = !(((unsigned(ah ^ bh) ^ uh) >> 4) & 1);
    C = h >= 0;
    const uint16_t r = uint16_t((uh & 0xFF) << 8 | (unsigned(l) & 0xFF));
    SetNZ16(r);
    return r;
}

// The ALU operations of columns 4-9 by opcode row pair: OR AND EOR CMP ADC SBC.
template <unsigned kOp> inline uint8_t SpcEngine::Alu(uint8_t a, uint8_t b) {
    constexpr unsigned op = kOp >> 5;
    uint8_t r;
    if constexpr (op == 0) r = a | b;
    else if constexpr (op == 1) r = a & b;
    else if constexpr (op == 2) r = a ^ b;
    else if constexpr (op == 3) { Cmp(a, b); return a; }
    else if constexpr (op == 4) return Adc(a, b);
    else return Sbc(a, b);
    SetNZ(r);
    return r;
}

// ASL ROL LSR ROR DEC INC by row pair of columns B and C.
template <unsigned kOp> inline uint8_t SpcEngine::Shift(uint8_t v) {
    constexpr unsigned op = kOp >> 5;
    uint8_t r;
    if constexpr (op == 0) { C = v >> 7; r = uint8_t(v << 1); }
    else if constexpr (op == 1) { const uint8_t c = C; C = v >> 7; r = uint8_t(v << 1 | c); }
    else if constexpr (op == 2) { C = v & 1; r = v >> 1; }
    else if constexpr (op == 3) { const uint8_t c = C; C = v & 1; r = uint8_t(v >> 1 | c << 7); }
    else if constexpr (op == 4) r = uint8_t(v - 1);
    else r = uint8_t(v + 1);
    SetNZ(r);
    return r;
}

// Between two steps of a stepped instruction: stops there when the budget is spent. StopAt is
// other than 0 only while an iteration is recorded, which runs the per-access engine.
template <class M> inline bool SpcEngine::Pause(uint32_t stepsDone) {
    if (Cycles < (M::kEach ? s.StopAt : 0)) return false;
    Step = stepsDone;
    return true;
}

template <class M> inline void SpcEngine::Branch(bool taken) { BranchTo<M>(taken, Fetch<M>(), 2); }

// The end of a conditional branch of `length` bytes, PC past its last byte.
template <class M> inline void SpcEngine::BranchTo(bool taken, uint8_t rel, unsigned length) {
    if (taken) {
        Clock<M>(2);
        PC = uint16_t(PC + int8_t(rel));
        NoteBranch(uint16_t(PC - int8_t(rel) - length), int8_t(rel));
    } else if (s.LoopCandidate && uint16_t(PC - length) == s.Candidate.BranchAt) {
        s.LoopCandidate = false; // the loop was left
    }
}

// A taken branch: a backward one may close a poll loop; any other leaves the candidate's body.
// A loop already found not to qualify returns here while it is the quiet one (BackBranch gives
// it the same answer, at more cost).
inline void SpcEngine::NoteBranch(uint16_t branchAt, int8_t rel) {
    if (rel < 0 && Spc700::LoopKey(uint16_t(PC), branchAt) == s.QuietLoop) return;
    if (s.Recording) {
        s.RecordedBranches++;
        s.RecordedBranchAt = branchAt;
    } else if (rel < 0) {
        Store();
        s.BackBranch(branchAt);
        Load();
    } else {
        s.LoopCandidate = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Poll loops
//
// A program waiting for the main processor spins in a loop of loads and compares closed by a
// backward branch. Within one Run() nothing but the SPC700 itself can change what such a loop
// reads, so once one iteration has gone from the loop head back to it with the registers, flags,
// opcode latch and step temporaries unchanged, the next iteration starts from the same state,
// reads the same bytes, takes the same path and the same cycles, and so does every one after it.
// Whole iterations are then let pass with their cycles (timers and pending DSP steps included),
// leaving less than one iteration of the budget to run plainly, so the stop point inside the
// last iteration is the plain path's.
//
// A body qualifies when it is straight code of the instructions in kLoopOpKind closed by a
// conditional branch, BRA, BBS/BBC or CBNE dp, not lying in the I/O page and reading no DSP
// register ($F3: the DSP runs). A timer output ($FD-$FF) is cleared when read, which changes
// nothing while it is 0: such a loop is taken only while the outputs it reads are 0, and lets
// pass only the iterations that end before the first cycle that could count one up. The
// iteration that makes a candidate known must have run inside one Run() along the straight
// path: every other taken branch and the loop branch falling through drop the candidate, and
// Run() drops it when it starts, as the main processor may have written a port in between. A
// known loop is used again at its head with the same state only while its code bytes and the
// bytes it reads are unchanged.

namespace {
enum LoopOpKind : uint8_t { kLoopNo, kLoopOne, kLoopTwo, kLoopDirect, kLoopAbsolute, kLoopDirectImmediate };

constexpr std::array<uint8_t, 256> MakeLoopOpKinds() {
    std::array<uint8_t, 256> k{};
    // Register moves, flag changes, register increments: one byte, no bus access but the fetch.
    for (uint8_t op : {0x00, 0x7D, 0xDD, 0x5D, 0xFD, 0x9D, 0x60, 0x80, 0xED, 0xE0, 0xBC, 0x9C,
                       0x1D, 0x3D, 0xDC, 0xFC})
        k[op] = kLoopOne;
    // Immediates, and the conditional branches (inside the body they fall through).
    for (uint8_t op : {0xE8, 0xCD, 0x8D, 0x68, 0xC8, 0xAD, 0x08, 0x28, 0x48, 0x88, 0xA8, 0x10,
                       0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0})
        k[op] = kLoopTwo;
    // Loads and compares of a direct-page byte: MOV A/X/Y, CMP A/X/Y, OR AND EOR ADC SBC.
    for (uint8_t op : {0xE4, 0xF8, 0xEB, 0x64, 0x3E, 0x7E, 0x04, 0x24, 0x44, 0x84, 0xA4})
        k[op] = kLoopDirect;
    // The same of an absolute byte.
    for (uint8_t op : {0xE5, 0xE9, 0xEC, 0x65, 0x1E, 0x5E, 0x05, 0x25, 0x45, 0x85, 0xA5})
        k[op] = kLoopAbsolute;
    // CMP dp,#imm, the boot program's wait: the immediate first, then the direct-page offset.
    k[0x78] = kLoopDirectImmediate;
    return k;
}
constexpr std::array<uint8_t, 256> kLoopOpKind = MakeLoopOpKinds();
} // namespace

Spc700::LoopRegisters Spc700::CurrentRegisters() const {
    LoopRegisters r{};
    r.PC = PC;
    r.SP = SP;
    r.A = A;
    r.X = X;
    r.Y = Y;
    r.Psw = Psw();
    r.IplEnable = IplEnable;
    r.Opcode = Opcode;
    std::memcpy(r.Temp, Temp, sizeof Temp);
    return r;
}

uint8_t Spc700::PeekMemory(uint16_t address) const {
    if ((address & 0xFFF0) == 0x00F0) return PeekIo(address);
    if (address >= 0xFFC0 && IplEnable) return IplBootRom[address & 0x3F];
    Dsp.BeforeSpcRead(address);
    return Ram[address];
}

bool Spc700::DecodeLoop(uint16_t head, uint16_t branchAt, PollLoop& loop) const {
    if (head > branchAt || branchAt - head > kLoopMaxBody || branchAt > 0xFFFC) return false;
    // The closing branch: a conditional branch or BRA, or BBS/BBC dp.b / CBNE dp, which read.
    const uint8_t close = PeekMemory(branchAt);
    const bool reads = (close & 0x0F) == 0x03 || close == 0x2E;
    if (!reads && close != 0x2F && (close & 0x1F) != 0x10) return false;
    const unsigned length = reads ? 3 : 2;
    if (head <= 0x00FF && branchAt + length - 1 >= 0x00F0) return false; // code from the I/O page
    loop.CodeLength = uint8_t(branchAt - head + length);
    loop.ReadCount = 0;
    loop.TimerMask = 0;
    unsigned pc = head;
    for (;;) {
        unsigned address;
        if (pc == branchAt) {
            if (!reads) return true;
            address = Dp(PeekMemory(uint16_t(pc + 1)));
            pc += 3;
        } else if (pc > branchAt) {
            return false;
        } else {
            switch (kLoopOpKind[PeekMemory(uint16_t(pc))]) {
            case kLoopOne: pc += 1; continue;
            case kLoopTwo: pc += 2; continue;
            case kLoopDirect: address = Dp(PeekMemory(uint16_t(pc + 1))); pc += 2; break;
            case kLoopDirectImmediate: address = Dp(PeekMemory(uint16_t(pc + 2))); pc += 3; break;
            case kLoopAbsolute:
                address = PeekMemory(uint16_t(pc + 1)) | unsigned(PeekMemory(uint16_t(pc + 2))) << 8;
                pc += 3;
                break;
            default: return false;
            }
        }
        if ((address & 0xFFF0) == 0x00F0) {
            const unsigned reg = address & 0xF;
            if (reg == 0x3) return false;
            // A timer output read clears the output: no change while the output stays 0.
            if (reg >= 0xD) loop.TimerMask = uint8_t(loop.TimerMask | 1 << (reg - 0xD));
        }
        // The echo buffer changes at the DSP's steps, which a skip of iterations would pass by.
        if (Dsp.DspWritesLive(address)) return false;
        if (loop.ReadCount == kLoopMaxReads) return false;
        loop.Reads[loop.ReadCount++] = uint16_t(address);
        if (pc > branchAt) return true; // the closing branch's read was the last
    }
}

// Cycles from now until the first output change of a timer in the mask (the timers settled,
// every stage 1 below its period).
uint32_t Spc700::TimerHorizon(uint8_t mask) const {
    uint32_t horizon = UINT32_MAX;
    for (int t = 0; t < 3; t++) {
        const SpcTimer& timer = Timers[t];
        if (!((mask >> t) & 1) || !timer.Enable) continue;
        const uint32_t wraps = uint8_t(timer.Target - timer.Stage2) ? uint8_t(timer.Target - timer.Stage2) : 256;
        const uint32_t d = uint32_t(kTimerPeriod[t] - timer.Stage1) + (wraps - 1) * kTimerPeriod[t];
        if (d < horizon) horizon = d;
    }
    return horizon;
}

void Spc700::CaptureLoopBytes(PollLoop& loop) const {
    const unsigned code = loop.CodeLength;
    for (unsigned i = 0; i < code; i++) loop.Bytes[i] = PeekMemory(uint16_t(loop.Head.PC + i));
    for (unsigned i = 0; i < loop.ReadCount; i++) loop.Bytes[code + i] = PeekMemory(loop.Reads[i]);
}

bool Spc700::LoopBytesUnchanged(const PollLoop& loop) const {
    const unsigned head = loop.Head.PC, code = loop.CodeLength;
    const bool rom = IplEnable && head + code > 0xFFC0;
    if (!rom) {
        // Below the boot ROM and above the I/O page: plain RAM.
        Dsp.BeforeSpcRead(head);
        Dsp.BeforeSpcRead(head + code - 1);
        if (std::memcmp(loop.Bytes, Ram + head, code) != 0) return false;
    } else if (head < 0xFFC0) {
        for (unsigned i = 0; i < code; i++)
            if (loop.Bytes[i] != PeekMemory(uint16_t(head + i))) return false;
    } // else wholly in the boot ROM, which does not change while it is mapped
    for (unsigned i = 0; i < loop.ReadCount; i++)
        if (loop.Bytes[code + i] != PeekMemory(loop.Reads[i]) || Dsp.DspWritesLive(loop.Reads[i])) return false;
    return true;
}

// Called with PC at the target of a taken backward branch whose opcode is at branchAt.
[[gnu::noinline]] void Spc700::BackBranch(uint16_t branchAt) {
    if (!SkipPollLoops) return;
    if (LoopKnown && Known.BranchAt == branchAt && Known.Head.PC == PC) {
        // Nothing to let pass when not one whole iteration fits the budget any more.
        if (Cycles >= 0 || uint32_t(-int64_t(Cycles)) <= Known.IterationCycles) return;
        if (CurrentRegisters() == Known.Head && LoopBytesUnchanged(Known)) {
            SkipIterations();
            return;
        }
    }
    const LoopRegisters now = CurrentRegisters();
    if (LoopCandidate && Candidate.BranchAt == branchAt && Candidate.Head == now) {
        LoopCandidate = false;
        // Every timer output the iteration read was still 0 (and so left as it was).
        if (uint32_t(Cycles - Candidate.StartCycles) >= Candidate.TimerHorizon) return;
        Candidate.IterationCycles = uint32_t(Cycles - Candidate.StartCycles);
        CaptureLoopBytes(Candidate);
        Known = Candidate;
        LoopKnown = true;
        QuietLoop = kNoLoop;
        PointCount = 0;
        if (RecordIteration()) SkipIterations();
        return;
    }
    LoopCandidate = false;
    const uint32_t key = LoopKey(now.PC, branchAt);
    if (key == RejectedLoop || !DecodeLoop(now.PC, branchAt, Candidate)) {
        RejectedLoop = key;
        QuietLoop = LoopKnown && Known.BranchAt == branchAt && Known.Head.PC == now.PC ? kNoLoop : key;
        return;
    }
    Candidate.TimerHorizon = UINT32_MAX;
    if (Candidate.TimerMask) {
        SettleTimers();
        if (StageOverrun) return;
        for (int t = 0; t < 3; t++)
            if (((Candidate.TimerMask >> t) & 1) && Timers[t].Output) return;
        Candidate.TimerHorizon = TimerHorizon(Candidate.TimerMask);
    }
    Candidate.BranchAt = branchAt;
    Candidate.Head = now;
    Candidate.StartCycles = Cycles;
    LoopCandidate = true;
    QuietLoop = kNoLoop;
}

// Runs one iteration of the just known loop from its head, exactly as Run() would (stopping
// where Run() would stop), and notes the state at every point where Run() could stop. True when
// the iteration went along the learnt path back to the head with the learnt state and cycles.
bool Spc700::RecordIteration() {
    const uint32_t period = Known.IterationCycles;
    if (Known.TimerMask) {
        SettleTimers(); // the reads of this iteration must find the outputs 0
        if (StageOverrun || TimerHorizon(Known.TimerMask) <= period) return false;
    }
    const int32_t start = Cycles;
    int count = 0;
    bool fits = true;
    auto note = [&] {
        if (count == kLoopMaxPoints) {
            fits = false;
            return;
        }
        Points[count++] = {uint32_t(Cycles - start), Step, CurrentRegisters()};
    };
    Recording = true;
    RecordedBranches = 0;
    StopAt = INT32_MIN; // every step boundary is a point
    while (Cycles < 0 && uint32_t(Cycles - start) < period) {
        StepEach();
        note();
        while (Step != 0 && Cycles < 0) {
            StepEach();
            note();
        }
    }
    StopAt = 0;
    Recording = false;
    const bool ok = fits && uint32_t(Cycles - start) == period && Step == 0 && RecordedBranches == 1 &&
                    RecordedBranchAt == Known.BranchAt && CurrentRegisters() == Known.Head;
    PointCount = ok ? uint8_t(count) : 0;
    return ok;
}

// At the start of a run, the SPC700 stopped inside the known loop at one of its points: the
// whole run is the cycles up to the first point at or past the budget, and that point's state.
bool Spc700::RunParked() {
    if (!PointCount || !SkipPollLoops || Cycles >= 0 || StageOverrun) return false;
    int j = 0;
    while (j < PointCount && (Points[j].Registers.PC != PC || Points[j].Step != Step)) j++;
    if (j == PointCount || !(Points[j].Registers == CurrentRegisters()) || !LoopBytesUnchanged(Known))
        return false;
    const uint32_t period = Known.IterationCycles;
    const uint32_t from = j == PointCount - 1 ? 0 : Points[j].Offset; // the last point is the head
    const uint64_t reach = from + uint64_t(uint32_t(-int64_t(Cycles)));
    const uint32_t rest = uint32_t(reach % period);
    int m = PointCount - 1;
    if (rest != 0) {
        m = 0;
        while (Points[m].Offset < rest) m++;
    }
    const uint64_t total = (reach - rest) + (rest ? Points[m].Offset : 0) - from;
    if (total > UINT32_MAX / 2) return false;
    if (Known.TimerMask) {
        SettleTimers();
        if (StageOverrun || total >= TimerHorizon(Known.TimerMask)) return false;
    }
    const LoopPoint& to = Points[m];
    PC = to.Registers.PC;
    SP = to.Registers.SP;
    A = to.Registers.A;
    X = to.Registers.X;
    Y = to.Registers.Y;
    SetPsw(to.Registers.Psw);
    Opcode = to.Registers.Opcode;
    std::memcpy(Temp, to.Registers.Temp, sizeof Temp);
    Step = to.Step;
    Pass(uint32_t(total));
    PollCyclesSkipped += total;
    return true;
}

// Lets the whole iterations of the known loop pass that fit the budget with one cycle to spare.
// The timers count lazily and their counting composes, so one count of n cycles leaves them as
// the iterations' accesses would. A stage 1 at or beyond its period (only a loaded state) follows
// the per-access rule instead and is left to the plain path: it shows as StageOverrun, which
// every access settles and recomputes while it lasts (stage 1 cannot get there by counting).
void Spc700::SkipIterations() {
    const uint32_t period = Known.IterationCycles;
    if (Cycles >= 0 || period == 0 || StageOverrun) return;
    uint32_t span = uint32_t(-int64_t(Cycles)) - 1;
    if (Known.TimerMask) {
        // The timer outputs the loop reads are 0 (its bytes are unchanged); every read of the
        // iterations let pass comes before the first cycle that could change one.
        SettleTimers();
        const uint32_t horizon = TimerHorizon(Known.TimerMask);
        if (horizon - 1 < span) span = horizon - 1;
    }
    const uint32_t iterations = span / period;
    if (iterations == 0) return;
    const uint32_t n = iterations * period;
    Pass(n);
    PollCyclesSkipped += n;
}

// ---------------------------------------------------------------------------------------------
// The run loop

// Every opcode as one token: X(0x00) to X(0xFF).
#define KZV_SPC_OPS16(X, h)                                                                        \
    X(h##0) X(h##1) X(h##2) X(h##3) X(h##4) X(h##5) X(h##6) X(h##7)                                  \
    X(h##8) X(h##9) X(h##A) X(h##B) X(h##C) X(h##D) X(h##E) X(h##F)
#define KZV_SPC_OPS(X)                                                                             \
    KZV_SPC_OPS16(X, 0x0) KZV_SPC_OPS16(X, 0x1) KZV_SPC_OPS16(X, 0x2) KZV_SPC_OPS16(X, 0x3)         \
    KZV_SPC_OPS16(X, 0x4) KZV_SPC_OPS16(X, 0x5) KZV_SPC_OPS16(X, 0x6) KZV_SPC_OPS16(X, 0x7)         \
    KZV_SPC_OPS16(X, 0x8) KZV_SPC_OPS16(X, 0x9) KZV_SPC_OPS16(X, 0xA) KZV_SPC_OPS16(X, 0xB)         \
    KZV_SPC_OPS16(X, 0xC) KZV_SPC_OPS16(X, 0xD) KZV_SPC_OPS16(X, 0xE) KZV_SPC_OPS16(X, 0xF)

// Flattened: the instruction engine, the ALU and the bus path inline; I/O registers, the timer
// count and the per-access engine of an overrun stage 1 stay out of line.
[[gnu::flatten]] void Spc700::Run() {
    Spc700& s = Spc;
    s.LoopCandidate = false; // the main processor may have written a port since
    if (s.Cycles >= 0) return;
    s.Running = true;
    s.SyncMark = s.Cycles;
    s.StageOverrun = s.FindStageOverrun(); // the timers may have been set from outside
    if (s.LoopKnown && !s.RunParked() && s.Step == 0 && s.PC == s.Known.Head.PC && s.SkipPollLoops &&
        s.CurrentRegisters() == s.Known.Head && s.LoopBytesUnchanged(s.Known))
        s.SkipIterations();
    while (s.Cycles < 0 && s.StageOverrun) StepEach();
    if (s.Step != 0 && s.Cycles < 0) ResumeChecked();
    s.UpdateFetchSpan();
    SpcEngine e;
    // Instructions from plain RAM while the budget lasts: each handler goes on to the next
    // opcode's handler by a jump of its own through the table of their addresses; an opcode
    // outside the fetch span takes one step of the bus path first.
#define KZV_SPC_ADDRESS(n) &&op_##n,
    static void* const kHandlers[256] = {KZV_SPC_OPS(KZV_SPC_ADDRESS)};
#undef KZV_SPC_ADDRESS
#define KZV_SPC_NEXT()                                                                             \
    do {                                                                                           \
        if (e.Cycles >= 0) goto done;                                                              \
        if (uint32_t(e.PC) - 0x100 > e.FetchSpan) goto checked;                                    \
        const uint8_t op = e.Fetch<FastMode>();                                                    \
        s.Opcode = op;                                                                             \
        goto* kHandlers[op];                                                                       \
    } while (0)
    KZV_SPC_NEXT();
checked:
    e.Store();
    StepChecked();
    e.Load();
    KZV_SPC_NEXT();
#define KZV_SPC_HANDLER(n)                                                                         \
    op_##n:                                                                                        \
    e.Op<FastMode, n>();                                                                           \
    KZV_SPC_NEXT();
    KZV_SPC_OPS(KZV_SPC_HANDLER)
#undef KZV_SPC_HANDLER
#undef KZV_SPC_NEXT
done:
    e.Store();
    s.SettleTimers();
    s.Running = false;
}

[[gnu::noinline, gnu::flatten]] void Spc700::StepEach() {
    SpcEngine e;
    if (Spc.Step != 0) {
        e.Resume<EachMode>();
    } else {
        const uint8_t op = e.Fetch<EachMode>();
        Spc.Opcode = op;
        e.Execute<EachMode>(op);
    }
    e.Store();
}

[[gnu::noinline, gnu::flatten]] void ExecuteEachApart(uint32_t op) {
    SpcEngine e;
    e.Execute<EachApart>(op);
    e.Store();
}

[[gnu::noinline, gnu::flatten]] void ResumeEachApart() {
    SpcEngine e;
    e.Resume<EachApart>();
    e.Store();
}

[[gnu::noinline, gnu::flatten]] void Spc700::StepChecked() {
    SpcEngine e;
    const uint8_t op = e.Fetch<CheckedMode>();
    Spc.Opcode = op;
    e.Execute<CheckedMode>(op);
    e.Store();
}

[[gnu::noinline, gnu::flatten]] void Spc700::ResumeChecked() {
    SpcEngine e;
    e.Resume<CheckedMode>();
    e.Store();
}

// The instructions of a poll loop's body and its closing branch: what the recording of an
// iteration runs.
constexpr std::array<bool, 256> kInLoopBody = [] {
    std::array<bool, 256> in{};
    for (unsigned op = 0; op < 256; op++)
        in[op] = kLoopOpKind[op] != kLoopNo || op == 0x2F || op == 0x2E || (op & 0x0F) == 0x03;
    return in;
}();

void ExecuteEachApart(uint32_t op);
void ResumeEachApart();

// One jump over the 256 opcodes, each handler specialised for its opcode.
template <class M> inline void SpcEngine::Execute(uint32_t op) {
    if constexpr (std::is_same_v<M, EachMode>) {
        if (!kInLoopBody[op]) {
            Store();
            ExecuteEachApart(op);
            Load();
            return;
        }
    }
    switch (op) {
#define KZV_SPC_EXECUTE(n)                                                                         \
    case n:                                                                                        \
        if constexpr (!std::is_same_v<M, EachMode> || kInLoopBody[n]) Op<M, n>();                  \
        return;
        KZV_SPC_OPS(KZV_SPC_EXECUTE)
#undef KZV_SPC_EXECUTE
    default: return;
    }
}

// The next step of the stepped instruction under way.
template <class M> inline void SpcEngine::Resume() {
    if constexpr (std::is_same_v<M, EachMode>) {
        if (!kInLoopBody[s.Opcode]) {
            Store();
            ResumeEachApart();
            Load();
            return;
        }
    }
    const uint32_t done = Step;
    Step = 0;
    switch (s.Opcode) {
#define KZV_SPC_RESUME(n)                                                                          \
    case n:                                                                                        \
        if constexpr (SpcStepCount[n] != 0 && (!std::is_same_v<M, EachMode> || kInLoopBody[n]))   \
            Stepped<M, n>(done);                                                                   \
        return;
        KZV_SPC_OPS(KZV_SPC_RESUME)
#undef KZV_SPC_RESUME
    default: return; // only a damaged loaded state gets here: an instruction boundary
    }
}

#undef KZV_SPC_OPS
#undef KZV_SPC_OPS16

template <class M, unsigned kOp> inline void SpcEngine::Op() {
    constexpr unsigned row = kOp >> 4, col = kOp & 15;
    constexpr bool odd = row & 1;
    constexpr unsigned aluOp = row >> 1; // for columns 4-9 and B-C: the operation of the row pair

    if constexpr (SpcStepCount[kOp] != 0) {
        Stepped<M, kOp>(0);
    } else if constexpr (col >= 0x4 && col <= 0x9 && aluOp <= 5) {
        if constexpr (col == 0x4) { // A,dp / A,dp+X
            uint16_t addr;
            if constexpr (!odd) addr = Dp(Fetch<M>());
            else { const uint8_t d = Fetch<M>(); Clock<M>(1); addr = Dp(d + X); }
            A = Alu<kOp>(A, ReadLow<M>(addr));
        } else if constexpr (col == 0x5) { // A,!abs / A,!abs+X
            uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
            if constexpr (odd) { Clock<M>(1); a = uint16_t(a + X); }
            A = Alu<kOp>(A, Read<M>(a));
        } else if constexpr (col == 0x6) { // A,(X) / A,!abs+Y
            if constexpr (!odd) { Clock<M>(1); A = Alu<kOp>(A, ReadDp<M>(X)); }
            else {
                uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
                Clock<M>(1);
                A = Alu<kOp>(A, Read<M>(uint16_t(a + Y)));
            }
        } else if constexpr (col == 0x7) { // A,[dp+X] / A,[dp]+Y
            const uint8_t d = Fetch<M>();
            Clock<M>(1);
            uint16_t ptr;
            if constexpr (!odd) {
                ptr = ReadDp<M>(d + X); ptr |= uint16_t(ReadDp<M>(d + X + 1) << 8);
            } else {
                ptr = ReadDp<M>(d); ptr |= uint16_t(ReadDp<M>(d + 1) << 8);
                ptr = uint16_t(ptr + Y);
            }
            A = Alu<kOp>(A, Read<M>(ptr));
        } else if constexpr (col == 0x8 && !odd) { // A,#imm
            A = Alu<kOp>(A, Fetch<M>());
        } else if constexpr (col == 0x8) { // dp,#imm
            const uint8_t imm = Fetch<M>();
            const uint16_t a = Dp(Fetch<M>());
            const uint8_t v = ReadLow<M>(a);
            if constexpr (aluOp == 3) { Cmp(v, imm); Clock<M>(1); }
            else Write<M>(a, Alu<kOp>(v, imm));
        } else { // dp,dp / (X),(Y)
            uint8_t src;
            uint16_t dst;
            if constexpr (!odd) {
                src = ReadDp<M>(Fetch<M>());
                dst = Dp(Fetch<M>());
            } else {
                Clock<M>(1);
                src = ReadDp<M>(Y);
                dst = Dp(X);
            }
            const uint8_t v = ReadLow<M>(dst);
            if constexpr (aluOp == 3) { Cmp(v, src); Clock<M>(1); }
            else Write<M>(dst, Alu<kOp>(v, src));
        }
    } else if constexpr (col == 0xB && row < 0xC) { // shifts of dp / dp+X
        uint16_t a;
        if constexpr (odd) { const uint8_t d = Fetch<M>(); Clock<M>(1); a = Dp(d + X); }
        else a = Dp(Fetch<M>());
        Write<M>(a, Shift<kOp>(ReadLow<M>(a)));
    } else if constexpr (col == 0xC && row < 0xC && odd) { // shifts of A
        Clock<M>(1);
        A = Shift<kOp>(A);
    } else if constexpr (col == 0xC && row < 0xC) { // shifts of !abs
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        Write<M>(a, Shift<kOp>(Read<M>(a)));
    } else if constexpr (col == 0x1) { // TCALL n
        constexpr uint16_t vec = uint16_t(0xFFDE - 2 * row);
        uint16_t target = Read<M>(vec);
        target |= uint16_t(Read<M>(uint16_t(vec + 1)) << 8);
        Clock<M>(3);
        Push<M>(uint8_t(PC >> 8));
        Push<M>(uint8_t(PC));
        PC = target;
    } else if constexpr (col == 0x2) { // SET1 / CLR1 dp.b
        const uint16_t a = Dp(Fetch<M>());
        constexpr uint8_t mask = uint8_t(1 << (kOp >> 5));
        const uint8_t v = ReadLow<M>(a);
        Write<M>(a, odd ? uint8_t(v & ~mask) : uint8_t(v | mask));
    } else if constexpr (col == 0x3) { // BBS / BBC dp.b,rel
        const uint16_t a = Dp(Fetch<M>());
        const bool bit = (ReadLow<M>(a) >> (kOp >> 5)) & 1;
        const uint8_t rel = Fetch<M>();
        Clock<M>(1);
        BranchTo<M>(bit != odd, rel, 3);
    }

    // Branches and flag operations of column 0.
    else if constexpr (kOp == 0x00) Clock<M>(1); // NOP
    else if constexpr (kOp == 0x10) Branch<M>(!(NZ & 0x180)); // BPL
    else if constexpr (kOp == 0x30) Branch<M>(NZ & 0x180);    // BMI
    else if constexpr (kOp == 0x50) Branch<M>(!V); // BVC
    else if constexpr (kOp == 0x70) Branch<M>(V);  // BVS
    else if constexpr (kOp == 0x90) Branch<M>(!C); // BCC
    else if constexpr (kOp == 0xB0) Branch<M>(C);  // BCS
    else if constexpr (kOp == 0xD0) Branch<M>(uint8_t(NZ) != 0); // BNE
    else if constexpr (kOp == 0xF0) Branch<M>(uint8_t(NZ) == 0); // BEQ
    else if constexpr (kOp == 0x20) { Clock<M>(1); P = 0; }        // CLRP
    else if constexpr (kOp == 0x40) { Clock<M>(1); P = 1; }        // SETP
    else if constexpr (kOp == 0x60) { Clock<M>(1); C = 0; }        // CLRC
    else if constexpr (kOp == 0x80) { Clock<M>(1); C = 1; }        // SETC
    else if constexpr (kOp == 0xE0) { Clock<M>(1); V = 0; H = 0; } // CLRV
    else if constexpr (kOp == 0xA0) { Clock<M>(2); I = 1; }        // EI
    else if constexpr (kOp == 0xC0) { Clock<M>(2); I = 0; }        // DI
    else if constexpr (kOp == 0xED) { Clock<M>(2); C ^= 1; }       // NOTC

    // Compares of X and Y.
    else if constexpr (kOp == 0xC8) Cmp(X, Fetch<M>());           // CMP X,#imm
    else if constexpr (kOp == 0xAD) Cmp(Y, Fetch<M>());           // CMP Y,#imm
    else if constexpr (kOp == 0x3E) Cmp(X, ReadDp<M>(Fetch<M>())); // CMP X,dp
    else if constexpr (kOp == 0x1E || kOp == 0x5E) {              // CMP X,!abs / CMP Y,!abs
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        Cmp(kOp == 0x1E ? X : Y, Read<M>(a));
    }

    // Register increments and decrements.
    else if constexpr (kOp == 0x1D) { Clock<M>(1); SetNZ(--X); }
    else if constexpr (kOp == 0x3D) { Clock<M>(1); SetNZ(++X); }
    else if constexpr (kOp == 0xDC) { Clock<M>(1); SetNZ(--Y); }
    else if constexpr (kOp == 0xFC) { Clock<M>(1); SetNZ(++Y); }

    // Test-and-set / test-and-clear: the flags come from the first read; the cycle before the
    // write reads the target again, which a timer output ($FD-$FF) notices.
    else if constexpr (kOp == 0x0E || kOp == 0x4E) {
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        const uint8_t v = Read<M>(a);
        SetNZ(uint8_t(A - v));
        Read<M>(a);
        Write<M>(a, kOp == 0x0E ? uint8_t(v | A) : uint8_t(v & ~A));
    }

    // 16-bit direct-page operations.
    else if constexpr (kOp == 0x1A || kOp == 0x3A) { // DECW / INCW
        const uint8_t d = Fetch<M>();
        uint16_t w = ReadDp<M>(d);
        constexpr bool inc = kOp == 0x3A;
        const uint16_t lo = uint16_t((w + (inc ? 1 : 0xFFFF)) & 0xFF);
        // The low byte is written before the high byte is read.
        Write<M>(Dp(d), uint8_t(lo));
        w = uint16_t(w | ReadDp<M>(d + 1) << 8);
        w = uint16_t(w + (inc ? 1 : 0xFFFF));
        Write<M>(Dp(d + 1), uint8_t(w >> 8));
        SetNZ16(w);
    } else if constexpr (kOp == 0x5A) { // CMPW YA,dp
        const uint8_t d = Fetch<M>();
        uint16_t w = ReadDp<M>(d);
        w |= uint16_t(ReadDp<M>(d + 1) << 8);
        const int diff = int((Y << 8) | A) - int(w);
        SetNZ16(uint16_t(diff));
        C = diff >= 0;
    } else if constexpr (kOp == 0x7A || kOp == 0x9A) { // ADDW / SUBW YA,dp
        const uint8_t d = Fetch<M>();
        uint16_t w = ReadDp<M>(d);
        Clock<M>(1);
        w |= uint16_t(ReadDp<M>(d + 1) << 8);
        const uint16_t ya = uint16_t((Y << 8) | A);
        const uint16_t r = kOp == 0x7A ? Addw(ya, w) : Subw(ya, w);
        A = uint8_t(r);
        Y = uint8_t(r >> 8);
    }

    // Bit operations on mem.bit.
    else if constexpr (kOp == 0x0A || kOp == 0x2A || kOp == 0x8A || kOp == 0x4A || kOp == 0x6A ||
                       kOp == 0xEA) {
        uint16_t w = Fetch<M>(); w |= uint16_t(Fetch<M>() << 8);
        const uint16_t a = w & 0x1FFF;
        const unsigned bit = w >> 13;
        const uint8_t v = Read<M>(a);
        const uint8_t m = (v >> bit) & 1;
        if constexpr (kOp == 0x0A) { C |= m; Clock<M>(1); }
        else if constexpr (kOp == 0x2A) { C |= !m; Clock<M>(1); }
        else if constexpr (kOp == 0x8A) { C ^= m; Clock<M>(1); }
        else if constexpr (kOp == 0x4A) C &= m;
        else if constexpr (kOp == 0x6A) C &= !m;
        else Write<M>(a, uint8_t(v ^ (1 << bit))); // NOT1
    }

    // Immediate and register moves.
    else if constexpr (kOp == 0xE8) { A = Fetch<M>(); SetNZ(A); }
    else if constexpr (kOp == 0xCD) { X = Fetch<M>(); SetNZ(X); }
    else if constexpr (kOp == 0x8D) { Y = Fetch<M>(); SetNZ(Y); }
    else if constexpr (kOp == 0x7D) { Clock<M>(1); A = X; SetNZ(A); }
    else if constexpr (kOp == 0xDD) { Clock<M>(1); A = Y; SetNZ(A); }
    else if constexpr (kOp == 0x5D) { Clock<M>(1); X = A; SetNZ(X); }
    else if constexpr (kOp == 0xFD) { Clock<M>(1); Y = A; SetNZ(Y); }
    else if constexpr (kOp == 0x9D) { Clock<M>(1); X = SP; SetNZ(X); }
    else if constexpr (kOp == 0xBD) { Clock<M>(1); SP = X; }

    // Stack.
    else if constexpr (kOp == 0x0D) { Clock<M>(2); Push<M>(Psw()); }
    else if constexpr (kOp == 0x2D) { Clock<M>(2); Push<M>(A); }
    else if constexpr (kOp == 0x4D) { Clock<M>(2); Push<M>(X); }
    else if constexpr (kOp == 0x6D) { Clock<M>(2); Push<M>(Y); }
    else if constexpr (kOp == 0x8E) { Clock<M>(2); SetPsw(Pull<M>()); }
    else if constexpr (kOp == 0xAE) { Clock<M>(2); A = Pull<M>(); }
    else if constexpr (kOp == 0xCE) { Clock<M>(2); X = Pull<M>(); }
    else if constexpr (kOp == 0xEE) { Clock<M>(2); Y = Pull<M>(); }

    // Control flow.
    else if constexpr (kOp == 0x2F) { // BRA
        const uint8_t rel = Fetch<M>();
        Clock<M>(2);
        PC = uint16_t(PC + int8_t(rel));
        NoteBranch(uint16_t(PC - int8_t(rel) - 2), int8_t(rel));
    } else if constexpr (kOp == 0x2E || kOp == 0xDE) { // CBNE dp,rel / dp+X,rel
        uint8_t d = Fetch<M>();
        if constexpr (kOp == 0xDE) { Clock<M>(1); d = uint8_t(d + X); }
        const uint8_t v = ReadDp<M>(d);
        const uint8_t rel = Fetch<M>();
        Clock<M>(1);
        BranchTo<M>(A != v, rel, 3);
    } else if constexpr (kOp == 0x6E) { // DBNZ dp,rel
        const uint16_t a = Dp(Fetch<M>());
        const uint8_t v = uint8_t(ReadLow<M>(a) - 1);
        Write<M>(a, v);
        // Fetched after the write, which may have mapped the boot ROM ($F1): the bus path.
        const uint16_t at = uint16_t(PC);
        PC = uint16_t(PC + 1);
        BranchTo<M>(v != 0, Read<M>(at), 2);
    } else if constexpr (kOp == 0xFE) { // DBNZ Y,rel
        const uint8_t rel = Fetch<M>();
        Clock<M>(2);
        if (--Y != 0) { Clock<M>(2); PC = uint16_t(PC + int8_t(rel)); }
    } else if constexpr (kOp == 0x5F) { // JMP !abs
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        PC = a;
    } else if constexpr (kOp == 0x1F) { // JMP [!abs+X]
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        Clock<M>(1);
        a = uint16_t(a + X);
        uint16_t t = Read<M>(a);
        t |= uint16_t(Read<M>(uint16_t(a + 1)) << 8);
        PC = t;
    } else if constexpr (kOp == 0x3F) { // CALL !abs
        uint16_t a = Fetch<M>(); a |= uint16_t(Fetch<M>() << 8);
        Clock<M>(3);
        Push<M>(uint8_t(PC >> 8));
        Push<M>(uint8_t(PC));
        PC = a;
    } else if constexpr (kOp == 0x4F) { // PCALL u
        const uint8_t u = Fetch<M>();
        Clock<M>(2);
        Push<M>(uint8_t(PC >> 8));
        Push<M>(uint8_t(PC));
        PC = uint16_t(0xFF00 | u);
    } else if constexpr (kOp == 0x0F) { // BRK
        uint16_t t = Read<M>(0xFFDE);
        t |= uint16_t(Read<M>(0xFFDF) << 8);
        Clock<M>(2);
        Push<M>(uint8_t(PC >> 8));
        Push<M>(uint8_t(PC));
        Push<M>(Psw());
        B = 1;
        I = 0;
        PC = t;
    } else if constexpr (kOp == 0x6F) { // RET
        uint16_t t = Pull<M>();
        t |= uint16_t(Pull<M>() << 8);
        Clock<M>(2);
        PC = t;
    } else if constexpr (kOp == 0x7F) { // RETI
        SetPsw(Pull<M>());
        uint16_t t = Pull<M>();
        t |= uint16_t(Pull<M>() << 8);
        Clock<M>(2);
        PC = t;
    }

    // Arithmetic on A and YA.
    else if constexpr (kOp == 0x9F) { Clock<M>(4); A = uint8_t(A >> 4 | A << 4); SetNZ(A); } // XCN
    else if constexpr (kOp == 0xCF) { // MUL YA
        Clock<M>(8);
        const uint16_t r = uint16_t(Y * A);
        Temp[4] = r;
        A = uint8_t(r);
        Y = uint8_t(r >> 8);
        SetNZ(Y);
    } else if constexpr (kOp == 0x9E) { // DIV YA,X
        Clock<M>(11);
        const uint32_t ya = uint32_t(Y << 8 | A);
        Temp[4] = uint16_t(ya);
        V = Y >= X;
        H = (Y & 15) >= (X & 15);
        if (Y < 2u * X) {
            A = uint8_t(ya / X);
            Y = uint8_t(ya % X);
        } else {
            const uint32_t rest = ya - 512u * X;
            A = uint8_t(~(rest / (256u - X)));
            Y = uint8_t(X + rest % (256u - X));
        }
        SetNZ(A);
    } else if constexpr (kOp == 0xDF) { // DAA
        Clock<M>(2);
        if (C || A > 0x99) { A = uint8_t(A + 0x60); C = 1; }
        if (H || (A & 15) > 9) A = uint8_t(A + 6);
        SetNZ(A);
    } else if constexpr (kOp == 0xBE) { // DAS
        Clock<M>(2);
        if (!C || A > 0x99) { A = uint8_t(A - 0x60); C = 0; }
        if (!H || (A & 15) > 9) A = uint8_t(A - 6);
        SetNZ(A);
    } else if constexpr (kOp == 0xEF || kOp == 0xFF) { // SLEEP, STOP: repeat for good
        Clock<M>(2);
        PC = uint16_t(PC - 1);
    } else {
        static_assert(kOp > 0xFF, "every opcode has a handler");
    }
}

// The stepped register/memory moves, from `done` steps done (0 right after the opcode fetch).
// Each step but the last ends at Pause, which stops the instruction there once the budget is
// spent; a resumed instruction enters at its next step. The last step is the default label, so
// a step count beyond the instruction's (only a poked state) runs the last step.
#define KZV_PAUSE(k)                                                                               \
    if (Pause<M>(k)) return;                                                                       \
    [[fallthrough]]
template <class M, unsigned kOp> inline void SpcEngine::Stepped(uint32_t done) {
    uint16_t* t = Temp;
    if constexpr (kOp == 0xE4 || kOp == 0xF8 || kOp == 0xEB) { // MOV A,dp / X,dp / Y,dp
        switch (done) {
        case 0: t[3] = Fetch<M>(); KZV_PAUSE(1);
        default: {
            const uint8_t v = ReadDp<M>(t[3]);
            SetNZ(v);
            (kOp == 0xE4 ? A : kOp == 0xF8 ? X : Y) = v;
        }
        }
    } else if constexpr (kOp == 0xE5) { // MOV A,!abs
        switch (done) {
        case 0: t[3] = Fetch<M>(); KZV_PAUSE(1);
        case 1: t[3] = uint16_t(t[3] | Fetch<M>() << 8); KZV_PAUSE(2);
        default: A = Read<M>(t[3]); SetNZ(A);
        }
    } else if constexpr (kOp == 0xE9 || kOp == 0xEC) { // MOV X,!abs / Y,!abs
        switch (done) {
        case 0: t[3] = Fetch<M>(); t[3] = uint16_t(t[3] | Fetch<M>() << 8); KZV_PAUSE(1);
        default: {
            const uint8_t v = Read<M>(t[3]);
            SetNZ(v);
            (kOp == 0xE9 ? X : Y) = v;
        }
        }
    } else if constexpr (kOp == 0xE6 || kOp == 0xBF) { // MOV A,(X) / MOV A,(X)+
        switch (done) {
        case 0: Clock<M>(1); KZV_PAUSE(1);
        default:
            A = ReadDp<M>(X);
            if constexpr (kOp == 0xBF) { X++; Clock<M>(1); }
            SetNZ(A);
        }
    } else if constexpr (kOp == 0xE7) { // MOV A,[dp+X]
        switch (done) {
        case 0: { const uint8_t d = Fetch<M>(); Clock<M>(1); t[2] = uint8_t(d + X); } KZV_PAUSE(1);
        case 1: t[3] = ReadDp<M>(t[2]); KZV_PAUSE(2);
        case 2: t[3] = uint16_t(t[3] | ReadDp<M>(t[2] + 1) << 8); KZV_PAUSE(3);
        default: A = Read<M>(t[3]); SetNZ(A);
        }
    } else if constexpr (kOp == 0xF4 || kOp == 0xF9 || kOp == 0xFB) { // MOV A,dp+X / X,dp+Y / Y,dp+X
        switch (done) {
        case 0: t[3] = Fetch<M>(); Clock<M>(1); KZV_PAUSE(1);
        default: {
            const uint8_t v = ReadDp<M>(t[3] + (kOp == 0xF9 ? Y : X));
            SetNZ(v);
            (kOp == 0xF4 ? A : kOp == 0xF9 ? X : Y) = v;
        }
        }
    } else if constexpr (kOp == 0xF5 || kOp == 0xF6) { // MOV A,!abs+X / !abs+Y
        switch (done) {
        case 0: t[3] = Fetch<M>(); t[3] = uint16_t(t[3] | Fetch<M>() << 8); Clock<M>(1); KZV_PAUSE(1);
        default: A = Read<M>(uint16_t(t[3] + (kOp == 0xF5 ? X : Y))); SetNZ(A);
        }
    } else if constexpr (kOp == 0xF7) { // MOV A,[dp]+Y
        switch (done) {
        case 0: t[2] = Fetch<M>(); Clock<M>(1); KZV_PAUSE(1);
        case 1: t[3] = ReadDp<M>(t[2]); KZV_PAUSE(2);
        case 2: t[3] = uint16_t(t[3] | ReadDp<M>(t[2] + 1) << 8); KZV_PAUSE(3);
        default: A = Read<M>(uint16_t(t[3] + Y)); SetNZ(A);
        }
    } else if constexpr (kOp == 0x7E) { // CMP Y,dp
        switch (done) {
        case 0: t[2] = Fetch<M>(); KZV_PAUSE(1);
        default: t[0] = ReadDp<M>(t[2]); Cmp(Y, uint8_t(t[0]));
        }
    } else if constexpr (kOp == 0xAA) { // MOV1 C,m.b
        switch (done) {
        case 0: t[3] = Fetch<M>(); t[3] = uint16_t(t[3] | Fetch<M>() << 8); KZV_PAUSE(1);
        default:
            t[5] = t[3] >> 13; t[3] &= 0x1FFF;
            t[0] = Read<M>(t[3]);
            C = (t[0] >> t[5]) & 1;
        }
    } else if constexpr (kOp == 0xBA) { // MOVW YA,dp
        switch (done) {
        case 0: t[3] = Fetch<M>(); KZV_PAUSE(1);
        case 1: A = ReadDp<M>(t[3]); Clock<M>(1); KZV_PAUSE(2);
        default:
            Y = ReadDp<M>(t[3] + 1);
            SetNZ16(uint16_t(Y << 8 | A));
        }
    }

    // Stores: DummyRead is the read-before-write cycle.
    else if constexpr (kOp == 0xC4 || kOp == 0xD8 || kOp == 0xCB) { // MOV dp,A / dp,X / dp,Y
        switch (done) {
        case 0: t[2] = Fetch<M>(); KZV_PAUSE(1);
        case 1: DummyRead<M>(Dp(t[2])); KZV_PAUSE(2);
        default: Write<M>(Dp(t[2]), kOp == 0xC4 ? A : kOp == 0xD8 ? X : Y);
        }
    } else if constexpr (kOp == 0xC5 || kOp == 0xC9 || kOp == 0xCC) { // MOV !abs,A / X / Y
        switch (done) {
        case 0: t[2] = Fetch<M>(); KZV_PAUSE(1);
        case 1: t[2] = uint16_t(t[2] | Fetch<M>() << 8); KZV_PAUSE(2);
        case 2: DummyRead<M>(t[2]); KZV_PAUSE(3);
        default: Write<M>(t[2], kOp == 0xC5 ? A : kOp == 0xC9 ? X : Y);
        }
    } else if constexpr (kOp == 0xC6) { // MOV (X),A
        switch (done) {
        case 0: Clock<M>(1); KZV_PAUSE(1);
        case 1: DummyRead<M>(Dp(X)); KZV_PAUSE(2);
        default: Write<M>(Dp(X), A);
        }
    } else if constexpr (kOp == 0xC7) { // MOV [dp+X],A
        switch (done) {
        case 0: { const uint8_t d = Fetch<M>(); Clock<M>(1); t[3] = uint8_t(d + X); } KZV_PAUSE(1);
        case 1: t[2] = ReadDp<M>(t[3]); KZV_PAUSE(2);
        case 2: t[2] = uint16_t(t[2] | ReadDp<M>(t[3] + 1) << 8); KZV_PAUSE(3);
        case 3: DummyRead<M>(t[2]); KZV_PAUSE(4);
        default: Write<M>(t[2], A);
        }
    } else if constexpr (kOp == 0xD4 || kOp == 0xDB || kOp == 0xD9) { // MOV dp+X,A / dp+X,Y / dp+Y,X
        switch (done) {
        case 0: {
            const uint8_t d = Fetch<M>();
            Clock<M>(1);
            t[2] = uint8_t(d + (kOp == 0xD9 ? Y : X));
        }
            KZV_PAUSE(1);
        case 1: DummyRead<M>(Dp(t[2])); KZV_PAUSE(2);
        default: Write<M>(Dp(t[2]), kOp == 0xD4 ? A : kOp == 0xDB ? Y : X);
        }
    } else if constexpr (kOp == 0xD5 || kOp == 0xD6) { // MOV !abs+X,A / !abs+Y,A
        switch (done) {
        case 0:
            t[2] = Fetch<M>(); t[2] = uint16_t(t[2] | Fetch<M>() << 8);
            Clock<M>(1);
            t[2] = uint16_t(t[2] + (kOp == 0xD5 ? X : Y));
            KZV_PAUSE(1);
        case 1: DummyRead<M>(t[2]); KZV_PAUSE(2);
        default: Write<M>(t[2], A);
        }
    } else if constexpr (kOp == 0xD7) { // MOV [dp]+Y,A
        switch (done) {
        case 0: t[3] = Fetch<M>(); KZV_PAUSE(1);
        case 1: t[2] = ReadDp<M>(t[3]); KZV_PAUSE(2);
        case 2:
            t[2] = uint16_t(t[2] | ReadDp<M>(t[3] + 1) << 8);
            Clock<M>(1);
            t[2] = uint16_t(t[2] + Y);
            KZV_PAUSE(3);
        case 3: DummyRead<M>(t[2]); KZV_PAUSE(4);
        default: Write<M>(t[2], A);
        }
    } else if constexpr (kOp == 0xAF) { // MOV (X)+,A
        switch (done) {
        case 0: Clock<M>(2); KZV_PAUSE(1);
        default: Write<M>(Dp(X), A); X++;
        }
    } else if constexpr (kOp == 0x8F) { // MOV dp,#imm
        switch (done) {
        case 0: t[0] = Fetch<M>(); t[2] = Fetch<M>(); KZV_PAUSE(1);
        case 1: DummyRead<M>(Dp(t[2])); KZV_PAUSE(2);
        default: Write<M>(Dp(t[2]), uint8_t(t[0]));
        }
    } else if constexpr (kOp == 0xCA) { // MOV1 m.b,C
        switch (done) {
        case 0: t[2] = Fetch<M>(); t[2] = uint16_t(t[2] | Fetch<M>() << 8); KZV_PAUSE(1);
        case 1:
            t[5] = t[2] >> 13; t[2] &= 0x1FFF;
            t[0] = Read<M>(t[2]);
            Clock<M>(1);
            KZV_PAUSE(2);
        default: Write<M>(t[2], uint8_t((t[0] & ~(1u << t[5])) | unsigned(C) << t[5]));
        }
    } else if constexpr (kOp == 0xDA) { // MOVW dp,YA
        switch (done) {
        case 0: t[2] = Fetch<M>(); KZV_PAUSE(1);
        case 1: DummyRead<M>(Dp(t[2])); KZV_PAUSE(2);
        case 2: Write<M>(Dp(t[2]), A); KZV_PAUSE(3);
        default: Write<M>(Dp(t[2] + 1), Y);
        }
    } else if constexpr (kOp == 0xFA) { // MOV dp,dp
        switch (done) {
        case 0: t[3] = Fetch<M>(); KZV_PAUSE(1);
        case 1: t[0] = ReadDp<M>(t[3]); KZV_PAUSE(2);
        case 2: t[2] = Fetch<M>(); KZV_PAUSE(3);
        default: Write<M>(Dp(t[2]), uint8_t(t[0]));
        }
    } else {
        static_assert(kOp > 0xFF, "every stepped opcode has steps");
    }
}
#undef KZV_PAUSE

// ---------------------------------------------------------------------------------------------
// State image and SPC file

namespace {
void PutWord(uint8_t*& p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
    p += 4;
}
uint32_t GetWord(const uint8_t*& p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
}
// Bound of a loaded cycle counter: far beyond what one scanline owes, small enough to run at once.
constexpr int32_t kCycleClamp = 1 << 16;

// States saved while the boot program this core carried before waited in one of its loops (for
// $CC, for index 0 of a block, for the next index): PC with the opcode just run or under way
// there, pairs that this program never shows. They resume at the same wait of this program,
// the interrupted port read given up.
struct EarlierBootWait {
    uint16_t PC;
    uint8_t Opcode;
    uint16_t Resume;
};
constexpr EarlierBootWait kEarlierBootWaits[] = {
    {0xFFD1, 0xE4, 0xFFCF}, {0xFFD3, 0x68, 0xFFCF},                         // the wait for $CC
    {0xFFE2, 0x8D, 0xFFD6}, {0xFFE2, 0xD0, 0xFFD6}, {0xFFE4, 0x7E, 0xFFD6}, // for index 0
    {0xFFF1, 0xD0, 0xFFDA}, {0xFFF1, 0xAB, 0xFFDA}, {0xFFF1, 0x10, 0xFFDA}, // for the next index
    {0xFFF3, 0x7E, 0xFFDA}, {0xFFF5, 0xF0, 0xFFDA},
};
} // namespace

void Spc700::SaveState(uint8_t*& cursor) const {
    Dsp.RunDeferred();
    std::memcpy(cursor, Ram, 65536);
    uint8_t* p = cursor + 65536;
    PutWord(p, uint32_t(Cycles));
    PutWord(p, Opcode);
    PutWord(p, Step);
    PutWord(p, PC);
    PutWord(p, SP);
    PutWord(p, A);
    PutWord(p, X);
    PutWord(p, Y);
    for (uint8_t f : {uint8_t(FlagN()), V, P, B, H, I, uint8_t(FlagZ()), C}) PutWord(p, f);
    PutWord(p, IplEnable);
    PutWord(p, DspAddress);
    PutWord(p, SpareF8);
    PutWord(p, SpareF9);
    for (int i = 0; i < 3; i++) {
        SpcTimer t = Timers[i];
        if (const uint32_t lag = Lag()) AdvanceTimer(t, kTimerPeriod[i], lag);
        PutWord(p, t.Enable); PutWord(p, t.Target); PutWord(p, t.Stage1);
        PutWord(p, t.Stage2); PutWord(p, t.Output);
    }
    for (uint16_t v : Temp) PutWord(p, v);
    cursor = p;
}

void Spc700::LoadState(const uint8_t*& cursor) {
    Ram = ApuRam;
    std::memcpy(Ram, cursor, 65536);
    const uint8_t* p = cursor + 65536;
    int32_t cycles = int32_t(GetWord(p));
    Cycles = cycles < -kCycleClamp ? -kCycleClamp : cycles > kCycleClamp ? kCycleClamp : cycles;
    Opcode = GetWord(p);
    Step = GetWord(p);
    PC = uint16_t(GetWord(p));
    SP = uint8_t(GetWord(p));
    A = uint8_t(GetWord(p));
    X = uint8_t(GetWord(p));
    Y = uint8_t(GetWord(p));
    uint8_t n, z;
    for (uint8_t* f : {&n, &V, &P, &B, &H, &I, &z, &C}) *f = GetWord(p) != 0;
    SetFlagsNZ(n, z);
    IplEnable = GetWord(p) != 0;
    // A register index wider than the byte register $F2 cannot exist.
    DspAddress = uint8_t(GetWord(p));
    SpareF8 = GetWord(p);
    SpareF9 = GetWord(p);
    for (SpcTimer& t : Timers) {
        t.Enable = GetWord(p) != 0;
        t.Target = uint8_t(GetWord(p));
        t.Stage1 = uint8_t(GetWord(p));
        t.Stage2 = uint8_t(GetWord(p));
        t.Output = uint8_t(GetWord(p));
    }
    for (uint16_t& v : Temp) v = uint16_t(GetWord(p));
    SyncMark = Cycles;
    ForgetLoops();
    // An opcode that is not a byte, or a step its opcode does not have: restart at the boundary.
    if (Opcode > 0xFF) {
        Opcode &= 0xFF;
        Step = 0;
    }
    if (Step >= SpcStepCount[Opcode]) Step = 0;
    for (const EarlierBootWait& w : kEarlierBootWaits) {
        if (IplEnable && PC == w.PC && Opcode == w.Opcode) {
            PC = w.Resume;
            Step = 0;
            break;
        }
    }
    cursor = p;
}

void Spc700::DumpSpcFile(uint8_t* out) {
    SettleTimers();
    std::memset(out, 0, kSpcFileSize);
    static const char kHeader[] = "SNES-SPC700 Sound File Data v0.30";
    std::memcpy(out, kHeader, 33);
    out[0x21] = 26; out[0x22] = 26; out[0x23] = 27; out[0x24] = 30;
    out[0x25] = uint8_t(PC); out[0x26] = uint8_t(PC >> 8);
    out[0x27] = A; out[0x28] = X; out[0x29] = Y;
    out[0x2A] = Psw();
    out[0x2B] = SP;
    // The S-DSP catches up before its registers are read.
    Dsp.CatchUp();
    std::memcpy(out + 0x100, Ram, 65536);
    for (uint16_t r : {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFD, 0xFE, 0xFF})
        out[0x100 + r] = PeekIo(r);
    for (int i = 0; i < 128; i++) out[0x10100 + i] = Dsp.ReadRegister(uint8_t(i));
    std::memcpy(out + 0x101C0, IplBootRom, 64);
}
