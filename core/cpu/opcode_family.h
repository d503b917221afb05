// The 65C816 opcode handler family, written once for any processor that runs it.
//
// A processor supplies a policy class P with static members:
//   KzvCpuRegisters &R();  KzvCpuFlagCache &F();  uint8_t &OpenBus();
//   uintptr_t FetchBase();  int32_t MemSpeed();  int32_t MemSpeedx2();
//   void AddCycles(int32_t);
//   uint8_t Read8(uint32_t);  uint16_t Read16(uint32_t, int wrap);
//   void Write8(uint8_t, uint32_t);  void Write16(uint16_t, uint32_t, int wrap, int order);
//   void SetPC(uint32_t);  void SelectTable();
//   void Wait();  void Stop();  void RequestIFlag(int bits);   // WAI, STP, CLI (2) / SEI (1)
//   void Continue();   // the last step of every handler: may go on to the next instruction
//   constexpr int32_t kWaitCycles, kLongJumpExtraCycles;        // WAI's time, JML's extra time
// and may supply BranchTo(uint32_t) for the taken branches (BRL included), which then set PC
// themselves, and, for handlers that add time without the processor's own event tests:
//   using Checked = ...;   bool NoEventWithin(int32_t cycles);
// and, to see how many bus cycles the operand and signature fetches take (every other AddCycles
// is a multiple of the 6-cycle internal operation):
//   void AddFetchCycles(int32_t cycles, int count);
//   void MarkLastCycle(int32_t lead);   // the cycle lead cycles on is the last one so far
// and, to count the internal cycles that follow a block move's write:
//   void CountAfterWrite(int cycles);
// A handler of such a P runs Checked's handler instead unless NoEventWithin(MaxHandlerCycles(...)).
//
// Each handler is instantiated for a ModeKey: whether operand bytes come through the bus (the
// Slow table) and the values of E, M and X that the handler may take as constants (kRuntime: read
// P when needed). KzvBuildOpcodeTables gives the six tables E1, M1X1, M1X0, M0X1, M0X0 and Slow;
// tables whose mode flags an opcode does not depend on share one instantiation.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/cpu/cpu_state.h"

namespace kzvop {

// Wrap modes of the second byte of a 16-bit access.
constexpr int kWrapNone = 0; // next 24-bit address
constexpr int kWrapBank = 1; // next offset in the same bank
constexpr int kWrapPage = 2; // next offset in the same 256-byte page

constexpr int8_t kRuntime = -1;

struct ModeKey {
    bool Slow; // operand bytes through bus reads at PB:PC
    int8_t E;  // 1 emulation, 0 native, kRuntime
    int8_t M;  // 1 8-bit accumulator, 0 16-bit, kRuntime
    int8_t X;  // 1 8-bit index, 0 16-bit, kRuntime
};

enum KzvOpcodeTableIndex { TableE1, TableM1X1, TableM1X0, TableM0X1, TableM0X0, TableSlow };

// ---------------------------------------------------------------------------------------------
// Sharing patterns: which mode flags the handlers of an opcode depend on.
//   1 none (one handler for all six tables)   2 operand fetch only   3 M   4 E and M   5 X
//   6 E   7 M and X   8 E and X   9 E, M and X
constexpr char kSharingPattern[] = "1413333363363333"
                                   "6943344317313733"
                                   "6463333363363333"
                                   "6943444317317733"
                                   "1413533343362333"
                                   "6943544317812733"
                                   "6463333343362333"
                                   "6943444317812733"
                                   "6423535353365353"
                                   "6443848333153333"
                                   "5453535353565353"
                                   "6943848317555753"
                                   "5423533353515333"
                                   "6943644317812733"
                                   "5423533353115333"
                                   "6943644317816733";

constexpr ModeKey kSlowKey = {true, kRuntime, kRuntime, kRuntime};

// The instantiation that serves table t for an opcode of sharing pattern p.
constexpr ModeKey CanonicalMode(int p, int t)
{
    if (t == TableSlow || p == 1)
        return kSlowKey;
    const bool e1 = t == TableE1;
    const bool m8 = t == TableE1 || t == TableM1X1 || t == TableM1X0;
    const bool x8 = t == TableE1 || t == TableM1X1 || t == TableM0X1;
    const int8_t m = m8 ? 1 : 0, x = x8 ? 1 : 0;
    switch (p) {
    case 2:
        return {false, kRuntime, kRuntime, kRuntime};
    case 3:
        return m8 ? ModeKey{false, kRuntime, 1, kRuntime} : ModeKey{false, 0, 0, kRuntime};
    case 4:
        return e1 ? ModeKey{false, 1, 1, 1} : ModeKey{false, 0, m, kRuntime};
    case 5:
        return x8 ? ModeKey{false, kRuntime, kRuntime, 1} : ModeKey{false, 0, kRuntime, 0};
    case 6:
        return e1 ? ModeKey{false, 1, 1, 1} : ModeKey{false, 0, kRuntime, kRuntime};
    case 7:
        return (e1 || t == TableM1X1) ? ModeKey{false, kRuntime, 1, 1} : ModeKey{false, 0, m, x};
    case 8:
        return e1 ? ModeKey{false, 1, 1, 1} : ModeKey{false, 0, kRuntime, x};
    default:
        return e1 ? ModeKey{false, 1, 1, 1} : ModeKey{false, 0, m, x};
    }
}

// ---------------------------------------------------------------------------------------------
// Mode flags, constant where the key fixes them.

template <class P, ModeKey K> inline bool IsE()
{
    if constexpr (K.E != kRuntime)
        return K.E != 0;
    else
        return (P::R().P & kFlagE) != 0;
}

template <class P, ModeKey K> inline bool M8()
{
    if constexpr (K.M != kRuntime)
        return K.M != 0;
    else
        return (P::R().P & kFlagM) != 0;
}

template <class P, ModeKey K> inline bool X8()
{
    if constexpr (K.X != kRuntime)
        return K.X != 0;
    else
        return (P::R().P & kFlagX) != 0;
}

// ---------------------------------------------------------------------------------------------
// Flag results.

// Z and N lie apart (V between them), so that the compiler keeps them two byte stores of the
// result instead of merging them into one word store of the byte twice, which takes more steps.
template <class P> inline void SetNZ8(uint8_t v)
{
    static_assert(offsetof(KzvCpuFlagCache, N) != offsetof(KzvCpuFlagCache, Z) + 1);
    P::F().Z = v;
    P::F().N = v;
}

template <class P> inline void SetNZ16(uint16_t v)
{
    P::F().Z = v != 0;
    P::F().N = static_cast<uint8_t>(v >> 8);
}

template <class P> inline uint16_t Lo(uint16_t v)
{
    return v & 0xFF;
}

template <class P> inline void SetLow(uint16_t &reg, uint8_t v)
{
    reg = static_cast<uint16_t>((reg & 0xFF00) | v);
}

template <class P> inline uint32_t PbPc()
{
    return P::F().ShiftedPB | P::R().PC;
}

// Adds the time of n cycles whose last one takes last cycles. A processor that samples its
// interrupt lines at the first cycle of an instruction's last bus cycle marks that cycle.
template <class P> [[gnu::always_inline]] inline void Spend(int32_t n, int32_t last)
{
    if constexpr (requires { P::MarkLastCycle(n); })
        P::MarkLastCycle(n - last);
    P::AddCycles(n);
}

// The same for internal cycles that a bus access of the instruction always follows: that access
// marks its own cycle, so these mark nothing.
template <class P> [[gnu::always_inline]] inline void SpendBeforeAccess(int32_t n)
{
    P::AddCycles(n);
}

// An I flag that the instruction changed in its last cycle counts only after the interrupt test
// of the coming boundary, as for CLI and SEI: the old value stays in P until then.
template <class P> inline void DeferIFlag(uint16_t before)
{
    auto &r = P::R();
    if ((r.P ^ before) & kFlagI) {
        const bool set = (r.P & kFlagI) != 0;
        r.P ^= kFlagI;
        P::RequestIFlag(set ? 1 : 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Operand fetch. Fast: straight from the fetch block, charged in one step after the open-bus
// byte is set. Slow (or Bus): timed bus reads at PB:PC, the open-bus byte set afterwards.

template <class P> inline const uint8_t *FetchPointer()
{
    return reinterpret_cast<const uint8_t *>(P::FetchBase() + P::R().PC);
}

// Charges count fetch cycles taking cycles master cycles in all, the last of them lead cycles
// in. Marks: false where a bus access of the instruction always follows (it marks its own cycle).
template <class P, bool Marks = true> [[gnu::always_inline]] inline void ChargeFetch(int32_t cycles, int count, int32_t lead)
{
    if constexpr (Marks && requires { P::MarkLastCycle(lead); })
        P::MarkLastCycle(lead);
    if constexpr (requires { P::AddFetchCycles(cycles, count); })
        P::AddFetchCycles(cycles, count);
    else
        P::AddCycles(cycles);
}

template <class P, bool Bus, bool Marks = true> [[gnu::always_inline]] inline uint8_t FetchByte(bool toBus)
{
    auto &r = P::R();
    if constexpr (Bus) {
        uint8_t v = P::Read8(PbPc<P>());
        r.PC++;
        if (toBus)
            P::OpenBus() = v;
        return v;
    } else {
        uint8_t v = *FetchPointer<P>();
        if (toBus)
            P::OpenBus() = v;
        ChargeFetch<P, Marks>(P::MemSpeed(), 1, 0);
        r.PC++;
        return v;
    }
}

template <class P, ModeKey K, bool Marks = true> [[gnu::always_inline]] inline uint8_t Fetch8(bool toBus)
{
    return FetchByte<P, K.Slow, Marks>(toBus);
}

template <class P, ModeKey K, bool Marks = true> [[gnu::always_inline]] inline uint16_t Fetch16(bool toBus)
{
    auto &r = P::R();
    if constexpr (K.Slow) {
        uint16_t v = P::Read16(PbPc<P>(), kWrapBank);
        r.PC = static_cast<uint16_t>(r.PC + 2);
        if (toBus)
            P::OpenBus() = static_cast<uint8_t>(v >> 8);
        return v;
    } else {
        const uint8_t *p = FetchPointer<P>();
        uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        if (toBus)
            P::OpenBus() = p[1];
        ChargeFetch<P, Marks>(P::MemSpeedx2(), 2, P::MemSpeed());
        r.PC = static_cast<uint16_t>(r.PC + 2);
        return v;
    }
}

// Three operand bytes (low, high, bank). Read kinds leave the bank byte on the bus; the Slow
// form also leaves the high byte there after its word fetch.
template <class P, ModeKey K, bool Marks = true> [[gnu::always_inline]] inline uint32_t Fetch24(bool readKind)
{
    auto &r = P::R();
    if constexpr (K.Slow) {
        uint32_t w = Fetch16<P, K>(true);
        uint32_t b = Fetch8<P, K>(readKind);
        return (b << 16) | w;
    } else {
        const uint8_t *p = FetchPointer<P>();
        uint32_t v = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
        ChargeFetch<P, Marks>(P::MemSpeed() + P::MemSpeedx2(), 3, P::MemSpeedx2());
        r.PC = static_cast<uint16_t>(r.PC + 3);
        if (readKind)
            P::OpenBus() = p[2];
        return v;
    }
}

// ---------------------------------------------------------------------------------------------
// Addressing modes.

enum class Am { Imm, Dir, DirX, DirY, Ind, IndX, IndY, IndLong, IndLongY, Abs, AbsX, AbsY, Long, LongX, Sr, SrIndY };

enum Access { kRead, kWrite, kModify, kNone };
constexpr bool Reads(Access a)
{
    return a == kRead || a == kModify;
}

// A bus access always follows.
template <class P> [[gnu::always_inline]] inline void DirectLowCycle()
{
    if (P::R().D & 0xFF)
        SpendBeforeAccess<P>(6);
}

// d,X and d,Y (and the pointer address of (d,X)).
template <class P, ModeKey K> [[gnu::always_inline]] inline uint16_t DirectIndexed(bool toBus, uint16_t index)
{
    auto &r = P::R();
    uint8_t d = Fetch8<P, K, false>(toBus);
    DirectLowCycle<P>();
    SpendBeforeAccess<P>(6);
    if (IsE<P, K>() && (r.D & 0xFF) == 0)
        return static_cast<uint16_t>((r.D & 0xFF00) | ((d + index) & 0xFF));
    return static_cast<uint16_t>(r.D + d + index);
}

// Pointer word of (d) and (d),Y: stays in bank 0, and inside the page in emulation mode
// with a page-aligned direct page.
template <class P, ModeKey K> [[gnu::always_inline]] inline uint16_t DirectPagePointer(uint16_t p)
{
    if (IsE<P, K>() && (P::R().D & 0xFF) == 0)
        return P::Read16(p, kWrapPage);
    return P::Read16(p, kWrapBank);
}

// The (d) pointer, shared by (d), (d),Y and PEI. The emulation-table form fetches its operand
// byte through the bus. PEI, a 65C816 addition, reads its pointer without the 6502 page wrap.
template <class P, ModeKey K, Access Kind, bool PageWrap = true> [[gnu::always_inline]] inline uint16_t DirectIndirectPointer()
{
    constexpr bool bus = K.Slow || K.E == 1;
    uint8_t d = FetchByte<P, bus, false>(true);
    DirectLowCycle<P>();
    const uint16_t at = static_cast<uint16_t>(P::R().D + d);
    uint16_t ptr = PageWrap ? DirectPagePointer<P, K>(at) : P::Read16(at, kWrapBank);
    if (Reads(Kind))
        P::OpenBus() = static_cast<uint8_t>(ptr >> 8);
    return ptr;
}

// The index cycle of a,X, a,Y and (d),Y: reads with 8-bit index spend it only on a page
// crossing; 16-bit index reads, writes and read-modify-writes always spend it.
template <class P, ModeKey K, Access Kind> [[gnu::always_inline]] inline void IndexCycle(uint16_t base, uint16_t index)
{
    if constexpr (Kind == kRead) {
        if (!X8<P, K>() || (base & 0xFF) + (index & 0xFF) >= 0x100)
            SpendBeforeAccess<P>(6);
    } else {
        SpendBeforeAccess<P>(6);
    }
}

template <class P, ModeKey K, Am A, Access Kind> [[gnu::always_inline]] inline uint32_t Address()
{
    auto &r = P::R();
    auto &f = P::F();
    constexpr bool rd = Reads(Kind);
    if constexpr (A == Am::Dir) {
        uint8_t d = Fetch8<P, K, false>(rd);
        DirectLowCycle<P>();
        return static_cast<uint16_t>(r.D + d);
    } else if constexpr (A == Am::DirX) {
        return DirectIndexed<P, K>(rd, r.X);
    } else if constexpr (A == Am::DirY) {
        return DirectIndexed<P, K>(rd, r.Y);
    } else if constexpr (A == Am::Ind) {
        return f.ShiftedDB + DirectIndirectPointer<P, K, Kind>();
    } else if constexpr (A == Am::IndX) {
        // In emulation mode the pointer's high byte stays in the page of its low byte, whatever DL.
        uint16_t p = DirectIndexed<P, K>(true, r.X);
        uint16_t ptr = P::Read16(p, IsE<P, K>() ? kWrapPage : kWrapBank);
        if (rd)
            P::OpenBus() = static_cast<uint8_t>(ptr >> 8);
        return f.ShiftedDB + ptr;
    } else if constexpr (A == Am::IndY) {
        uint16_t ptr = DirectIndirectPointer<P, K, Kind>();
        IndexCycle<P, K, Kind>(ptr, r.Y);
        return (f.ShiftedDB + ptr + r.Y) & 0xFFFFFF;
    } else if constexpr (A == Am::IndLong || A == Am::IndLongY) {
        uint8_t d = Fetch8<P, K, false>(true);
        DirectLowCycle<P>();
        uint32_t p = static_cast<uint16_t>(r.D + d);
        uint16_t lo = P::Read16(p, kWrapNone);
        P::OpenBus() = static_cast<uint8_t>(lo >> 8);
        uint8_t bank = P::Read8(p + 2);
        P::OpenBus() = bank;
        uint32_t ea = (static_cast<uint32_t>(bank) << 16) | lo;
        if constexpr (A == Am::IndLongY)
            ea = (ea + r.Y) & 0xFFFFFF;
        return ea;
    } else if constexpr (A == Am::Abs) {
        return f.ShiftedDB + Fetch16<P, K, false>(rd);
    } else if constexpr (A == Am::AbsX || A == Am::AbsY) {
        const uint16_t index = A == Am::AbsX ? r.X : r.Y;
        uint16_t a = Fetch16<P, K, false>(rd);
        IndexCycle<P, K, Kind>(a, index);
        return (f.ShiftedDB + a + index) & 0xFFFFFF;
    } else if constexpr (A == Am::Long) {
        return Fetch24<P, K, false>(rd);
    } else if constexpr (A == Am::LongX) {
        return (Fetch24<P, K, false>(rd) + r.X) & 0xFFFFFF;
    } else if constexpr (A == Am::Sr) {
        uint8_t d = Fetch8<P, K, false>(rd);
        SpendBeforeAccess<P>(6);
        return static_cast<uint16_t>(r.S + d);
    } else if constexpr (A == Am::SrIndY) {
        uint8_t d = Fetch8<P, K, false>(true);
        SpendBeforeAccess<P>(6);
        uint16_t ptr = P::Read16(static_cast<uint16_t>(r.S + d), kWrapNone);
        if (rd)
            P::OpenBus() = static_cast<uint8_t>(ptr >> 8);
        SpendBeforeAccess<P>(6);
        return (f.ShiftedDB + ptr + r.Y) & 0xFFFFFF;
    } else {
        static_assert(A != Am::Imm, "immediate operands have no address");
        return 0;
    }
}

// Wrap mode of a 16-bit data access for the accumulator instructions: bank in the direct-page
// modes d and d,X, none elsewhere.
constexpr int AccumulatorWrap(Am a)
{
    return (a == Am::Dir || a == Am::DirX) ? kWrapBank : kWrapNone;
}

// Reads the operand of a read instruction; the data byte (high byte of a word) stays on the bus.
// The address comes first, from LoadAddress (nothing for an immediate), so that a handler whose
// operand width is read from P at run time forms it once for both widths.
template <class P, ModeKey K, Am A> [[gnu::always_inline]] inline uint32_t LoadAddress()
{
    if constexpr (A == Am::Imm)
        return 0;
    else
        return Address<P, K, A, kRead>();
}

template <class P, ModeKey K, Am A, int Wrap> [[gnu::always_inline]] inline uint8_t Load8(uint32_t address)
{
    if constexpr (A == Am::Imm) {
        return Fetch8<P, K>(true);
    } else {
        uint8_t v = P::Read8(address);
        P::OpenBus() = v;
        return v;
    }
}

template <class P, ModeKey K, Am A, int Wrap> [[gnu::always_inline]] inline uint16_t Load16(uint32_t address)
{
    if constexpr (A == Am::Imm) {
        return Fetch16<P, K>(true);
    } else {
        uint16_t v = P::Read16(address, Wrap);
        P::OpenBus() = static_cast<uint8_t>(v >> 8);
        return v;
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic.

// Decimal mode works digit by digit. Programs seldom set D: the decimal sums are calls to one
// copy each, instead of a copy in every ADC and SBC handler. w is the subtrahend's complement.
struct DecimalSum {
    int32_t Result; // before the carry test and the cut to the operand width
    int32_t Overflow;
};

[[gnu::noinline, gnu::const]] inline DecimalSum DecimalAdd8(int a, int v, int c)
{
    int lo = (a & 0x0F) + (v & 0x0F) + c;
    if (lo > 9)
        lo += 6;
    int res = (a & 0xF0) + (v & 0xF0) + (lo & 0x0F) + (lo > 0x0F ? 0x10 : 0);
    const int32_t overflow = ((~(a ^ v) & (a ^ res)) & 0x80) ? 1 : 0;
    if (res > 0x9F)
        res += 0x60;
    return {res, overflow};
}

[[gnu::noinline, gnu::const]] inline DecimalSum DecimalAdd16(int a, int v, int c)
{
    int d0 = (a & 0x000F) + (v & 0x000F) + c;
    if (d0 > 9)
        d0 += 6;
    int r1 = (d0 & 0x000F) + (a & 0x00F0) + (v & 0x00F0) + (d0 > 0x000F ? 0x0010 : 0);
    if (r1 > 0x009F)
        r1 += 0x0060;
    int r2 = (r1 & 0x00FF) + (a & 0x0F00) + (v & 0x0F00) + (r1 > 0x00FF ? 0x0100 : 0);
    if (r2 > 0x09FF)
        r2 += 0x0600;
    int res = (r2 & 0x0FFF) + (a & 0xF000) + (v & 0xF000) + (r2 > 0x0FFF ? 0x1000 : 0);
    const int32_t overflow = ((~(a ^ v) & (a ^ res)) & 0x8000) ? 1 : 0;
    if (res > 0x9FFF)
        res += 0x6000;
    return {res, overflow};
}

[[gnu::noinline, gnu::const]] inline DecimalSum DecimalSubtract8(int a, int w, int c)
{
    int lo = (a & 0x0F) + (w & 0x0F) + c;
    if (lo < 0x10)
        lo -= 6;
    int res = (a & 0xF0) + (w & 0xF0) + (lo & 0x0F) + (lo > 0x0F ? 0x10 : 0);
    const int32_t overflow = ((~(a ^ w) & (a ^ res)) & 0x80) ? 1 : 0;
    if (res < 0x100)
        res -= 0x60;
    return {res, overflow};
}

[[gnu::noinline, gnu::const]] inline DecimalSum DecimalSubtract16(int a, int w, int c)
{
    int d0 = (a & 0x000F) + (w & 0x000F) + c;
    if (d0 < 0x0010)
        d0 -= 6;
    int r1 = (d0 & 0x000F) + (a & 0x00F0) + (w & 0x00F0) + (d0 > 0x000F ? 0x0010 : 0);
    if (r1 < 0x0100)
        r1 -= 0x0060;
    int r2 = (r1 & 0x00FF) + (a & 0x0F00) + (w & 0x0F00) + (r1 > 0x00FF ? 0x0100 : 0);
    if (r2 < 0x1000)
        r2 -= 0x0600;
    int res = (r2 & 0x0FFF) + (a & 0xF000) + (w & 0xF000) + (r2 > 0x0FFF ? 0x1000 : 0);
    const int32_t overflow = ((~(a ^ w) & (a ^ res)) & 0x8000) ? 1 : 0;
    if (res < 0x10000)
        res -= 0x6000;
    return {res, overflow};
}

template <class P> [[gnu::always_inline]] inline void Adc8(uint8_t v)
{
    auto &r = P::R();
    auto &f = P::F();
    const int a = r.A & 0xFF;
    int res;
    if (r.P & kFlagD) {
        const DecimalSum sum = DecimalAdd8(a, v, f.C);
        res = sum.Result;
        f.V = static_cast<uint8_t>(sum.Overflow);
    } else {
        res = a + v + f.C;
        f.V = ((~(a ^ v) & (a ^ res)) & 0x80) ? 1 : 0;
    }
    f.C = res > 0xFF;
    SetLow<P>(r.A, static_cast<uint8_t>(res));
    SetNZ8<P>(static_cast<uint8_t>(res));
}

template <class P> [[gnu::always_inline]] inline void Adc16(uint16_t v)
{
    auto &r = P::R();
    auto &f = P::F();
    const int a = r.A;
    int res;
    if (r.P & kFlagD) {
        const DecimalSum sum = DecimalAdd16(a, v, f.C);
        res = sum.Result;
        f.V = static_cast<uint8_t>(sum.Overflow);
    } else {
        res = a + v + f.C;
        f.V = ((~(a ^ v) & (a ^ res)) & 0x8000) ? 1 : 0;
    }
    f.C = res > 0xFFFF;
    r.A = static_cast<uint16_t>(res);
    SetNZ16<P>(r.A);
}

template <class P> [[gnu::always_inline]] inline void Sbc8(uint8_t v)
{
    auto &r = P::R();
    auto &f = P::F();
    const int a = r.A & 0xFF;
    int res;
    if (r.P & kFlagD) {
        const DecimalSum sum = DecimalSubtract8(a, ~v & 0xFF, f.C);
        res = sum.Result;
        f.V = static_cast<uint8_t>(sum.Overflow);
        f.C = res > 0xFF;
    } else {
        res = a - v - (1 - f.C);
        f.V = (((a ^ v) & (a ^ res)) & 0x80) ? 1 : 0;
        f.C = res >= 0;
    }
    SetLow<P>(r.A, static_cast<uint8_t>(res & 0xFF));
    SetNZ8<P>(static_cast<uint8_t>(res & 0xFF));
}

template <class P> [[gnu::always_inline]] inline void Sbc16(uint16_t v)
{
    auto &r = P::R();
    auto &f = P::F();
    const int a = r.A;
    int res;
    if (r.P & kFlagD) {
        const DecimalSum sum = DecimalSubtract16(a, ~v & 0xFFFF, f.C);
        res = sum.Result;
        f.V = static_cast<uint8_t>(sum.Overflow);
        f.C = res > 0xFFFF;
    } else {
        res = a - v - (1 - f.C);
        f.V = (((a ^ v) & (a ^ res)) & 0x8000) ? 1 : 0;
        f.C = res >= 0;
    }
    r.A = static_cast<uint16_t>(res & 0xFFFF);
    SetNZ16<P>(r.A);
}

// Accumulator operations of the regular group, by bits 5-7 of the opcode.
enum AluOp { AluOra = 0, AluAnd = 1, AluEor = 2, AluAdc = 3, AluSta = 4, AluLda = 5, AluCmp = 6, AluSbc = 7 };

template <class P> [[gnu::always_inline]] inline void Compare8(uint8_t reg, uint8_t v)
{
    int d = reg - v;
    P::F().C = d >= 0;
    SetNZ8<P>(static_cast<uint8_t>(d & 0xFF));
}

template <class P> [[gnu::always_inline]] inline void Compare16(uint16_t reg, uint16_t v)
{
    int d = reg - v;
    P::F().C = d >= 0;
    SetNZ16<P>(static_cast<uint16_t>(d & 0xFFFF));
}

template <class P, int Op> [[gnu::always_inline]] inline void Apply8(uint8_t v)
{
    auto &r = P::R();
    if constexpr (Op == AluAdc) {
        Adc8<P>(v);
    } else if constexpr (Op == AluSbc) {
        Sbc8<P>(v);
    } else if constexpr (Op == AluCmp) {
        Compare8<P>(static_cast<uint8_t>(r.A), v);
    } else {
        uint8_t a = static_cast<uint8_t>(r.A);
        uint8_t res = Op == AluOra ? (a | v) : Op == AluAnd ? (a & v) : Op == AluEor ? (a ^ v) : v;
        SetLow<P>(r.A, res);
        SetNZ8<P>(res);
    }
}

template <class P, int Op> [[gnu::always_inline]] inline void Apply16(uint16_t v)
{
    auto &r = P::R();
    if constexpr (Op == AluAdc) {
        Adc16<P>(v);
    } else if constexpr (Op == AluSbc) {
        Sbc16<P>(v);
    } else if constexpr (Op == AluCmp) {
        Compare16<P>(r.A, v);
    } else {
        uint16_t res = Op == AluOra ? (r.A | v) : Op == AluAnd ? (r.A & v) : Op == AluEor ? (r.A ^ v) : v;
        r.A = res;
        SetNZ16<P>(res);
    }
}

// ORA, AND, EOR, ADC, LDA, CMP, SBC.
template <class P, ModeKey K, int Op, Am A> [[gnu::always_inline]] inline void AccumulatorRead()
{
    constexpr int wrap = AccumulatorWrap(A);
    const uint32_t address = LoadAddress<P, K, A>();
    if (M8<P, K>())
        Apply8<P, Op>(Load8<P, K, A, wrap>(address));
    else
        Apply16<P, Op>(Load16<P, K, A, wrap>(address));
}

// Stores of a 16-bit register write low byte first; the last byte written stays on the bus.
template <class P, ModeKey K, Am A, int Wrap> [[gnu::always_inline]] inline void Store(uint16_t value, bool eightBit)
{
    uint32_t a = Address<P, K, A, kWrite>();
    if (eightBit) {
        P::Write8(static_cast<uint8_t>(value), a);
        P::OpenBus() = static_cast<uint8_t>(value);
    } else {
        P::Write16(value, a, Wrap, 0);
        P::OpenBus() = static_cast<uint8_t>(value >> 8);
    }
}

// LDX, LDY, CPX, CPY: index-width reads.
template <class P, ModeKey K, Am A, int Wrap> [[gnu::always_inline]] inline void LoadIndex(uint16_t &reg)
{
    const uint32_t address = LoadAddress<P, K, A>();
    if (X8<P, K>()) {
        uint8_t v = Load8<P, K, A, Wrap>(address);
        reg = v;
        SetNZ8<P>(v);
    } else {
        uint16_t v = Load16<P, K, A, Wrap>(address);
        reg = v;
        SetNZ16<P>(v);
    }
}

template <class P, ModeKey K, Am A, int Wrap> [[gnu::always_inline]] inline void CompareIndex(uint16_t reg)
{
    const uint32_t address = LoadAddress<P, K, A>();
    if (X8<P, K>())
        Compare8<P>(static_cast<uint8_t>(reg), Load8<P, K, A, Wrap>(address));
    else
        Compare16<P>(reg, Load16<P, K, A, Wrap>(address));
}

template <class P, ModeKey K, Am A> [[gnu::always_inline]] inline void Bit()
{
    constexpr int wrap = AccumulatorWrap(A);
    auto &r = P::R();
    auto &f = P::F();
    const uint32_t address = LoadAddress<P, K, A>();
    if (M8<P, K>()) {
        uint8_t v = Load8<P, K, A, wrap>(address);
        if constexpr (A != Am::Imm) {
            f.N = v;
            f.V = (v >> 6) & 1;
        }
        f.Z = static_cast<uint8_t>(r.A & v);
    } else {
        uint16_t v = Load16<P, K, A, wrap>(address);
        if constexpr (A != Am::Imm) {
            f.N = static_cast<uint8_t>(v >> 8);
            f.V = (v >> 14) & 1;
        }
        f.Z = (r.A & v) != 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Read-modify-write.

enum RmwOp { RmwAsl, RmwRol, RmwLsr, RmwRor, RmwInc, RmwDec, RmwTsb, RmwTrb };

// Applies a shift, rotate or step to v of the given width, updating C; returns the result.
template <class P, int Op, int Bits> inline uint32_t RmwResult(uint32_t v)
{
    auto &f = P::F();
    constexpr uint32_t mask = (1u << Bits) - 1;
    constexpr uint32_t top = 1u << (Bits - 1);
    uint32_t res;
    if constexpr (Op == RmwAsl) {
        f.C = (v & top) ? 1 : 0;
        res = (v << 1) & mask;
    } else if constexpr (Op == RmwRol) {
        res = ((v << 1) | f.C) & mask;
        f.C = (v & top) ? 1 : 0;
    } else if constexpr (Op == RmwLsr) {
        f.C = v & 1;
        res = v >> 1;
    } else if constexpr (Op == RmwRor) {
        res = (v >> 1) | (f.C ? top : 0);
        f.C = v & 1;
    } else if constexpr (Op == RmwInc) {
        res = (v + 1) & mask;
    } else {
        static_assert(Op == RmwDec);
        res = (v - 1) & mask;
    }
    return res;
}

template <class P, int Op> [[gnu::always_inline]] inline void Rmw8(uint32_t a)
{
    auto &f = P::F();
    uint8_t v = P::Read8(a);
    uint8_t res;
    if constexpr (Op == RmwTsb || Op == RmwTrb) {
        uint8_t acc = static_cast<uint8_t>(P::R().A);
        f.Z = acc & v;
        res = Op == RmwTsb ? (v | acc) : (v & ~acc);
    } else {
        res = static_cast<uint8_t>(RmwResult<P, Op, 8>(v));
    }
    SpendBeforeAccess<P>(6);
    P::Write8(res, a);
    P::OpenBus() = res;
    if constexpr (Op != RmwTsb && Op != RmwTrb)
        SetNZ8<P>(res);
}

template <class P, int Op> [[gnu::always_inline]] inline void Rmw16(uint32_t a, int wrap)
{
    auto &f = P::F();
    uint16_t v = P::Read16(a, wrap);
    uint16_t res;
    if constexpr (Op == RmwTsb || Op == RmwTrb) {
        uint16_t acc = P::R().A;
        f.Z = (acc & v) != 0;
        res = static_cast<uint16_t>(Op == RmwTsb ? (v | acc) : (v & ~acc));
    } else {
        res = static_cast<uint16_t>(RmwResult<P, Op, 16>(v));
    }
    SpendBeforeAccess<P>(6);
    P::Write16(res, a, wrap, 1);
    P::OpenBus() = static_cast<uint8_t>(res);
    if constexpr (Op != RmwTsb && Op != RmwTrb)
        SetNZ16<P>(res);
}

template <class P, ModeKey K, int Op, Am A> [[gnu::always_inline]] inline void RmwMemory()
{
    constexpr int wrap = (A == Am::Dir || A == Am::DirX) ? kWrapBank : kWrapNone;
    uint32_t a = Address<P, K, A, kModify>();
    if (M8<P, K>())
        Rmw8<P, Op>(a);
    else
        Rmw16<P, Op>(a, wrap);
}

template <class P, ModeKey K, int Op> [[gnu::always_inline]] inline void RmwAccumulator()
{
    auto &r = P::R();
    Spend<P>(6, 6);
    if (M8<P, K>()) {
        uint8_t res = static_cast<uint8_t>(RmwResult<P, Op, 8>(r.A & 0xFF));
        SetLow<P>(r.A, res);
        SetNZ8<P>(res);
    } else {
        r.A = static_cast<uint16_t>(RmwResult<P, Op, 16>(r.A));
        SetNZ16<P>(r.A);
    }
}

// ---------------------------------------------------------------------------------------------
// Stack. Byte pushes and pulls keep S in page 1 in emulation mode; word pushes and pulls use
// the full 16-bit S (the 6502 instructions that move words in emulation mode use the page-wrapped
// forms below).

template <class P, ModeKey K> [[gnu::always_inline]] inline void StepS(int delta)
{
    auto &r = P::R();
    if (IsE<P, K>())
        r.S = static_cast<uint16_t>((r.S & 0xFF00) | ((r.S + delta) & 0xFF));
    else
        r.S = static_cast<uint16_t>(r.S + delta);
}

template <class P, ModeKey K> [[gnu::always_inline]] inline void Push8(uint8_t v)
{
    P::Write8(v, P::R().S);
    StepS<P, K>(-1);
}

template <class P, ModeKey K> [[gnu::always_inline]] inline uint8_t Pull8()
{
    StepS<P, K>(1);
    return P::Read8(P::R().S);
}

template <class P> [[gnu::always_inline]] inline void Push16(uint16_t v)
{
    auto &r = P::R();
    P::Write16(v, static_cast<uint16_t>(r.S - 1), kWrapBank, 1);
    r.S = static_cast<uint16_t>(r.S - 2);
}

template <class P> [[gnu::always_inline]] inline uint16_t Pull16()
{
    auto &r = P::R();
    uint16_t v = P::Read16(static_cast<uint16_t>(r.S + 1), kWrapBank);
    r.S = static_cast<uint16_t>(r.S + 2);
    return v;
}

// After a 65C816-only stack instruction in emulation mode the stack returns to page 1.
template <class P, ModeKey K> inline void FixStackPage()
{
    auto &r = P::R();
    if (IsE<P, K>())
        r.S = static_cast<uint16_t>(0x0100 | (r.S & 0xFF));
}

// Word push and pull of JSR abs and RTS: page-wrapped in emulation mode.
template <class P, ModeKey K> [[gnu::always_inline]] inline void PushReturn(uint16_t v)
{
    if (IsE<P, K>()) {
        StepS<P, K>(-1);
        P::Write16(v, P::R().S, kWrapPage, 1);
        StepS<P, K>(-1);
    } else {
        Push16<P>(v);
    }
}

template <class P, ModeKey K> [[gnu::always_inline]] inline uint16_t PullReturn()
{
    if (IsE<P, K>()) {
        StepS<P, K>(1);
        uint16_t v = P::Read16(P::R().S, kWrapPage);
        StepS<P, K>(1);
        return v;
    }
    return Pull16<P>();
}

// P with N, V, Z and C brought up to date from the flag cache.
template <class P> inline uint8_t PackP()
{
    auto &r = P::R();
    uint8_t p = KzvPackStatus(P::F(), r.P);
    r.P = static_cast<uint16_t>((r.P & 0xFF00) | p);
    return p;
}

// After P changed: emulation mode forces M and X; an 8-bit index clears the high bytes.
template <class P> inline void SettleModeFlags()
{
    auto &r = P::R();
    if (r.P & kFlagE)
        r.P |= kFlagM | kFlagX;
    if (r.P & kFlagX) {
        r.X &= 0xFF;
        r.Y &= 0xFF;
    }
    P::SelectTable();
}

// ---------------------------------------------------------------------------------------------
// Branches, jumps, calls, returns.

// A jump into another fetch block renews the fetch base, which may call out: apart, and reached
// by a jump as the handler's last step, so that the handler holds nothing across that call.
template <class P> [[gnu::noinline]] void JumpThenContinue(uint32_t address)
{
    P::SetPC(address);
    P::Continue();
}

// False when the branch has gone on to the next instruction itself.
template <class P, ModeKey K> [[gnu::always_inline]] inline bool Branch(bool taken)
{
    auto &r = P::R();
    uint8_t disp = Fetch8<P, K>(true);
    if (!taken)
        return true;
    Spend<P>(6, 6);
    uint16_t target = static_cast<uint16_t>(r.PC + disp - ((disp & 0x80) << 1));
    if (IsE<P, K>() && ((target ^ r.PC) & 0xFF00))
        Spend<P>(6, 6);
    if constexpr (requires { P::BranchTo(0u); }) {
        P::BranchTo(P::F().ShiftedPB | target);
    } else if ((target ^ r.PC) & 0xF000) {
        JumpThenContinue<P>(P::F().ShiftedPB | target);
        return false;
    } else {
        r.PC = target;
    }
    return true;
}

// Target of JMP (a,X) and JSR (a,X); the operand always comes through the bus.
template <class P> inline uint16_t ReadIndexedJumpTarget()
{
    auto &r = P::R();
    uint16_t a = P::Read16(PbPc<P>(), kWrapBank);
    r.PC = static_cast<uint16_t>(r.PC + 2);
    P::OpenBus() = static_cast<uint8_t>(a >> 8);
    SpendBeforeAccess<P>(6);
    uint16_t t = P::Read16(P::F().ShiftedPB | static_cast<uint16_t>(a + r.X), kWrapBank);
    P::OpenBus() = static_cast<uint8_t>(t >> 8);
    return t;
}

// Hardware interrupt entry after its first internal cycles: PB (native mode), PC and the packed P
// pushed, the status byte left on the bus, I set and D cleared. The caller fetches the vector.
template <class P> inline void PushInterruptFrame()
{
    constexpr ModeKey runtime = kSlowKey;
    auto &r = P::R();
    if (!(r.P & kFlagE)) {
        Push8<P, runtime>(r.PB);
        Push16<P>(r.PC);
    } else {
        Push8<P, runtime>(static_cast<uint8_t>(r.PC >> 8));
        Push8<P, runtime>(static_cast<uint8_t>(r.PC));
    }
    const uint8_t status = PackP<P>();
    Push8<P, runtime>(status);
    P::OpenBus() = status;
    r.P = static_cast<uint16_t>((r.P & ~kFlagD) | kFlagI);
}

// BRK and COP share their steps with the hardware interrupt entry.
template <class P, ModeKey K> inline void SoftwareInterrupt(uint16_t nativeVector, uint16_t emulationVector)
{
    auto &r = P::R();
    ChargeFetch<P>(P::MemSpeed(), 1, 0); // the signature byte is not read
    uint16_t ret = static_cast<uint16_t>(r.PC + 1);
    uint16_t vector;
    if (!IsE<P, K>()) {
        Push8<P, K>(r.PB);
        Push16<P>(ret);
        Push8<P, K>(PackP<P>());
        vector = nativeVector;
    } else {
        Push8<P, K>(static_cast<uint8_t>(ret >> 8));
        Push8<P, K>(static_cast<uint8_t>(ret));
        Push8<P, K>(PackP<P>());
        vector = emulationVector;
    }
    P::OpenBus() = static_cast<uint8_t>(r.P);
    r.P = static_cast<uint16_t>((r.P & ~kFlagD) | kFlagI);
    uint16_t target = P::Read16(vector, kWrapNone);
    P::SetPC(target);
    P::OpenBus() = static_cast<uint8_t>(target >> 8);
}

// ---------------------------------------------------------------------------------------------
// The regular groups of the opcode matrix.

// ORA AND EOR ADC STA LDA CMP SBC: opcodes whose low five bits name one of fifteen modes.
constexpr bool IsAccumulatorGroup(unsigned op)
{
    switch (op & 0x1F) {
    case 0x01: case 0x03: case 0x05: case 0x07: case 0x09: case 0x0D: case 0x0F: case 0x11:
    case 0x12: case 0x13: case 0x15: case 0x17: case 0x19: case 0x1D: case 0x1F:
        return op != 0x89; // BIT #
    default:
        return false;
    }
}

constexpr Am AccumulatorMode(unsigned op)
{
    switch (op & 0x1F) {
    case 0x01: return Am::IndX;
    case 0x03: return Am::Sr;
    case 0x05: return Am::Dir;
    case 0x07: return Am::IndLong;
    case 0x09: return Am::Imm;
    case 0x0D: return Am::Abs;
    case 0x0F: return Am::Long;
    case 0x11: return Am::IndY;
    case 0x12: return Am::Ind;
    case 0x13: return Am::SrIndY;
    case 0x15: return Am::DirX;
    case 0x17: return Am::IndLongY;
    case 0x19: return Am::AbsY;
    case 0x1D: return Am::AbsX;
    default: return Am::LongX;
    }
}

// ASL ROL LSR ROR (rows $0-$7) and DEC INC (rows $C-$F) in d, a, d,X, a,X.
constexpr bool IsShiftOrStepGroup(unsigned op)
{
    unsigned lo = op & 0x1F;
    bool memMode = lo == 0x06 || lo == 0x0E || lo == 0x16 || lo == 0x1E;
    return memMode && (op < 0x80 || op >= 0xC0);
}

constexpr int ShiftOrStepOp(unsigned op)
{
    return op < 0x80 ? static_cast<int>(op >> 5) : (op < 0xE0 ? RmwDec : RmwInc);
}

constexpr Am ShiftOrStepMode(unsigned op)
{
    switch (op & 0x1F) {
    case 0x06: return Am::Dir;
    case 0x0E: return Am::Abs;
    case 0x16: return Am::DirX;
    default: return Am::AbsX;
    }
}

// ---------------------------------------------------------------------------------------------
// The most cycles a handler adds after its opcode fetch: every bus access counted at the slowest
// region's 12 cycles, every internal cycle at 6 (waits count as WAI's time, JML's extra time
// included). -1 for the instructions that may add time after a write that can start a transfer
// (JSL, BRK, COP and the block moves), which have no bound of use: a transfer's time is open.

constexpr int32_t kMaxAccessCycles = 12;
constexpr int32_t kInternalCycles = 6;

struct HandlerWork {
    int Accesses; // bus accesses, operand bytes included
    int Internal; // internal cycles
};

// Operand fetch, pointer reads and internal cycles of an addressing mode; w is the operand width
// of an immediate.
constexpr HandlerWork AddressWork(Am a, int w)
{
    switch (a) {
    case Am::Imm: return {w, 0};
    case Am::Dir: return {1, 1};
    case Am::DirX: case Am::DirY: return {1, 2};
    case Am::Ind: return {3, 1};
    case Am::IndX: case Am::IndY: return {3, 2};
    case Am::IndLong: case Am::IndLongY: return {4, 1};
    case Am::Abs: return {2, 0};
    case Am::AbsX: case Am::AbsY: return {2, 1};
    case Am::Long: case Am::LongX: return {3, 0};
    case Am::Sr: return {1, 1};
    default: return {3, 2}; // (sr,S),Y
    }
}

// A read or a store through mode a of w data bytes.
constexpr HandlerWork DataWork(Am a, int w)
{
    const HandlerWork m = AddressWork(a, w);
    return {m.Accesses + (a == Am::Imm ? 0 : w), m.Internal};
}

constexpr HandlerWork Work(unsigned op, ModeKey k)
{
    const int wm = k.M == 1 ? 1 : 2, wx = k.X == 1 ? 1 : 2;
    if (IsAccumulatorGroup(op))
        return DataWork(AccumulatorMode(op), wm);
    if (IsShiftOrStepGroup(op) || op == 0x04 || op == 0x0C || op == 0x14 || op == 0x1C) {
        const Am a = IsShiftOrStepGroup(op) ? ShiftOrStepMode(op) : (op & 0x08) ? Am::Abs : Am::Dir;
        const HandlerWork m = AddressWork(a, wm);
        return {m.Accesses + 2 * wm, m.Internal + 1};
    }
    switch (op) {
    case 0x89: return DataWork(Am::Imm, wm); // BIT
    case 0x24: case 0x64: return DataWork(Am::Dir, wm);
    case 0x34: case 0x74: return DataWork(Am::DirX, wm);
    case 0x2C: case 0x9C: return DataWork(Am::Abs, wm);
    case 0x3C: case 0x9E: return DataWork(Am::AbsX, wm);
    case 0xA2: case 0xA0: case 0xE0: case 0xC0: return DataWork(Am::Imm, wx); // index width
    case 0xA6: case 0xA4: case 0x86: case 0x84: case 0xE4: case 0xC4: return DataWork(Am::Dir, wx);
    case 0xB6: case 0xB4: case 0x96: case 0x94: return DataWork(Am::DirX, wx);
    case 0xAE: case 0xAC: case 0x8E: case 0x8C: case 0xEC: case 0xCC: return DataWork(Am::Abs, wx);
    case 0xBE: case 0xBC: return DataWork(Am::AbsX, wx);
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x90: case 0xB0: case 0xD0: case 0xF0:
        return {1, 2};
    case 0x82: return {2, 1};  // BRL
    case 0x4C: return {2, 0};  // JMP a
    case 0x5C: return {3, 0};  // JML al
    case 0x6C: return {4, 0};  // JMP (a)
    case 0xDC: return {5, 0};  // JML [a]
    case 0x7C: return {4, 1};  // JMP (a,X)
    case 0x20: return {4, 1};  // JSR a
    case 0xFC: return {6, 1};  // JSR (a,X)
    case 0x60: return {2, 3};  // RTS
    case 0x6B: return {3, 2};  // RTL
    case 0x48: return {wm, 1}; // PHA
    case 0xDA: case 0x5A: return {wx, 1};
    case 0x8B: case 0x4B: case 0x08: return {1, 1};
    case 0x0B: return {2, 1};  // PHD
    case 0xF4: return {4, 0};  // PEA
    case 0x62: return {4, 1};  // PER
    case 0xD4: return {5, 1};  // PEI
    case 0x68: return {wm, 2}; // PLA
    case 0xFA: case 0x7A: return {wx, 2};
    case 0xAB: case 0x28: return {1, 2}; // PLB PLP
    case 0x2B: return {2, 2};  // PLD
    case 0xC2: case 0xE2: return {1, 1}; // REP SEP
    case 0xEB: return {0, 2};  // XBA
    case 0x42: return {1, 0};  // WDM
    case 0x40: return {4, 2};  // RTI
    case 0xCB: case 0xDB: return {0, 0}; // WAI (its time added below), STP
    case 0x22: case 0x00: case 0x02: case 0x44: case 0x54: return {-1, -1};
    default: return {0, 1};    // the one-cycle implied instructions
    }
}

constexpr int32_t MaxHandlerCycles(unsigned op, ModeKey k, int32_t waitCycles, int32_t longJumpExtraCycles)
{
    const HandlerWork w = Work(op, k);
    if (w.Accesses < 0)
        return -1;
    return w.Accesses * kMaxAccessCycles + w.Internal * kInternalCycles +
           ((op == 0x5C || op == 0xDC) ? longJumpExtraCycles : 0) + (op == 0xCB ? waitCycles : 0);
}

// ---------------------------------------------------------------------------------------------
// One handler per opcode and mode key.

template <class P, unsigned Op, ModeKey K> void Execute()
{
    if constexpr (requires { typename P::Checked; }) {
        constexpr int32_t most = MaxHandlerCycles(Op, K, P::kWaitCycles, P::kLongJumpExtraCycles);
        if (most < 0 || !P::NoEventWithin(most))
            return Execute<typename P::Checked, Op, K>();
    }
    auto &r = P::R();
    auto &f = P::F();
    auto io = [](int n = 1) { Spend<P>(6 * n, 6); };
    auto ioThenAccess = [](int n = 1) { SpendBeforeAccess<P>(6 * n); };

    if constexpr (IsAccumulatorGroup(Op)) {
        constexpr int op = static_cast<int>(Op >> 5);
        constexpr Am mode = AccumulatorMode(Op);
        if constexpr (op == AluSta) {
            Store<P, K, mode, AccumulatorWrap(mode)>(r.A, M8<P, K>());
        } else {
            AccumulatorRead<P, K, op, mode>();
        }
    } else if constexpr (IsShiftOrStepGroup(Op)) {
        RmwMemory<P, K, ShiftOrStepOp(Op), ShiftOrStepMode(Op)>();
    }
    // Accumulator shifts and steps.
    else if constexpr (Op == 0x0A) { RmwAccumulator<P, K, RmwAsl>(); }
    else if constexpr (Op == 0x2A) { RmwAccumulator<P, K, RmwRol>(); }
    else if constexpr (Op == 0x4A) { RmwAccumulator<P, K, RmwLsr>(); }
    else if constexpr (Op == 0x6A) { RmwAccumulator<P, K, RmwRor>(); }
    else if constexpr (Op == 0x1A) { RmwAccumulator<P, K, RmwInc>(); }
    else if constexpr (Op == 0x3A) { RmwAccumulator<P, K, RmwDec>(); }
    // TSB, TRB.
    else if constexpr (Op == 0x04) { RmwMemory<P, K, RmwTsb, Am::Dir>(); }
    else if constexpr (Op == 0x0C) { RmwMemory<P, K, RmwTsb, Am::Abs>(); }
    else if constexpr (Op == 0x14) { RmwMemory<P, K, RmwTrb, Am::Dir>(); }
    else if constexpr (Op == 0x1C) { RmwMemory<P, K, RmwTrb, Am::Abs>(); }
    // BIT.
    else if constexpr (Op == 0x89) { Bit<P, K, Am::Imm>(); }
    else if constexpr (Op == 0x24) { Bit<P, K, Am::Dir>(); }
    else if constexpr (Op == 0x34) { Bit<P, K, Am::DirX>(); }
    else if constexpr (Op == 0x2C) { Bit<P, K, Am::Abs>(); }
    else if constexpr (Op == 0x3C) { Bit<P, K, Am::AbsX>(); }
    // STZ.
    else if constexpr (Op == 0x64) { Store<P, K, Am::Dir, kWrapBank>(0, M8<P, K>()); }
    else if constexpr (Op == 0x74) { Store<P, K, Am::DirX, kWrapBank>(0, M8<P, K>()); }
    else if constexpr (Op == 0x9C) { Store<P, K, Am::Abs, kWrapNone>(0, M8<P, K>()); }
    else if constexpr (Op == 0x9E) { Store<P, K, Am::AbsX, kWrapNone>(0, M8<P, K>()); }
    // LDX, LDY: bank wrap in the direct-page modes; the absolute ones carry into the next bank.
    else if constexpr (Op == 0xA2) { LoadIndex<P, K, Am::Imm, kWrapBank>(r.X); }
    else if constexpr (Op == 0xA6) { LoadIndex<P, K, Am::Dir, kWrapBank>(r.X); }
    else if constexpr (Op == 0xB6) { LoadIndex<P, K, Am::DirY, kWrapBank>(r.X); }
    else if constexpr (Op == 0xAE) { LoadIndex<P, K, Am::Abs, kWrapNone>(r.X); }
    else if constexpr (Op == 0xBE) { LoadIndex<P, K, Am::AbsY, kWrapNone>(r.X); }
    else if constexpr (Op == 0xA0) { LoadIndex<P, K, Am::Imm, kWrapBank>(r.Y); }
    else if constexpr (Op == 0xA4) { LoadIndex<P, K, Am::Dir, kWrapBank>(r.Y); }
    else if constexpr (Op == 0xB4) { LoadIndex<P, K, Am::DirX, kWrapBank>(r.Y); }
    else if constexpr (Op == 0xAC) { LoadIndex<P, K, Am::Abs, kWrapNone>(r.Y); }
    else if constexpr (Op == 0xBC) { LoadIndex<P, K, Am::AbsX, kWrapNone>(r.Y); }
    // STX, STY.
    else if constexpr (Op == 0x86) { Store<P, K, Am::Dir, kWrapBank>(r.X, X8<P, K>()); }
    else if constexpr (Op == 0x96) { Store<P, K, Am::DirY, kWrapBank>(r.X, X8<P, K>()); }
    else if constexpr (Op == 0x8E) { Store<P, K, Am::Abs, kWrapNone>(r.X, X8<P, K>()); }
    else if constexpr (Op == 0x84) { Store<P, K, Am::Dir, kWrapBank>(r.Y, X8<P, K>()); }
    else if constexpr (Op == 0x94) { Store<P, K, Am::DirX, kWrapBank>(r.Y, X8<P, K>()); }
    else if constexpr (Op == 0x8C) { Store<P, K, Am::Abs, kWrapNone>(r.Y, X8<P, K>()); }
    // CPX, CPY.
    else if constexpr (Op == 0xE0) { CompareIndex<P, K, Am::Imm, kWrapBank>(r.X); }
    else if constexpr (Op == 0xE4) { CompareIndex<P, K, Am::Dir, kWrapBank>(r.X); }
    else if constexpr (Op == 0xEC) { CompareIndex<P, K, Am::Abs, kWrapNone>(r.X); }
    else if constexpr (Op == 0xC0) { CompareIndex<P, K, Am::Imm, kWrapBank>(r.Y); }
    else if constexpr (Op == 0xC4) { CompareIndex<P, K, Am::Dir, kWrapBank>(r.Y); }
    else if constexpr (Op == 0xCC) { CompareIndex<P, K, Am::Abs, kWrapNone>(r.Y); }
    // Branches.
    else if constexpr (Op == 0x10) { if (!Branch<P, K>(!(f.N & 0x80))) return; }
    else if constexpr (Op == 0x30) { if (!Branch<P, K>((f.N & 0x80) != 0)) return; }
    else if constexpr (Op == 0x50) { if (!Branch<P, K>(f.V == 0)) return; }
    else if constexpr (Op == 0x70) { if (!Branch<P, K>(f.V != 0)) return; }
    else if constexpr (Op == 0x80) { if (!Branch<P, K>(true)) return; }
    else if constexpr (Op == 0x90) { if (!Branch<P, K>(f.C == 0)) return; }
    else if constexpr (Op == 0xB0) { if (!Branch<P, K>(f.C != 0)) return; }
    else if constexpr (Op == 0xD0) { if (!Branch<P, K>(f.Z != 0)) return; }
    else if constexpr (Op == 0xF0) { if (!Branch<P, K>(f.Z == 0)) return; }
    else if constexpr (Op == 0x82) { // BRL
        uint16_t disp = Fetch16<P, K>(true);
        if constexpr (requires { P::BranchTo(0u); })
            P::BranchTo(f.ShiftedPB | static_cast<uint16_t>(r.PC + disp));
        else
            P::SetPC(f.ShiftedPB | static_cast<uint16_t>(r.PC + disp));
        io();
    }
    // Jumps.
    else if constexpr (Op == 0x4C) { // JMP a
        uint16_t a = Fetch16<P, K>(true);
        P::SetPC(f.ShiftedPB | a);
    } else if constexpr (Op == 0x5C) { // JML al
        P::SetPC(Fetch24<P, K>(true));
        if constexpr (P::kLongJumpExtraCycles != 0)
            P::AddCycles(P::kLongJumpExtraCycles);
    } else if constexpr (Op == 0x6C) { // JMP (a)
        uint16_t ptr = Fetch16<P, K>(true);
        uint16_t t = P::Read16(ptr, kWrapNone);
        P::OpenBus() = static_cast<uint8_t>(t >> 8);
        P::SetPC(f.ShiftedPB | t);
    } else if constexpr (Op == 0xDC) { // JML [a]
        uint16_t ptr = Fetch16<P, K>(true);
        uint16_t lo = P::Read16(ptr, kWrapNone);
        P::OpenBus() = static_cast<uint8_t>(lo >> 8);
        uint8_t bank = P::Read8(ptr + 2u);
        P::OpenBus() = bank;
        P::SetPC((static_cast<uint32_t>(bank) << 16) | lo);
        if constexpr (P::kLongJumpExtraCycles != 0)
            P::AddCycles(P::kLongJumpExtraCycles);
    } else if constexpr (Op == 0x7C) { // JMP (a,X)
        uint16_t t = ReadIndexedJumpTarget<P>();
        P::SetPC(f.ShiftedPB | t);
    }
    // Calls and returns.
    else if constexpr (Op == 0x20) { // JSR a
        uint16_t a = Fetch16<P, K, false>(false);
        ioThenAccess();
        PushReturn<P, K>(static_cast<uint16_t>(r.PC - 1));
        P::SetPC(f.ShiftedPB | a);
    } else if constexpr (Op == 0xFC) { // JSR (a,X)
        uint16_t t = ReadIndexedJumpTarget<P>();
        Push16<P>(static_cast<uint16_t>(r.PC - 1));
        FixStackPage<P, K>();
        P::SetPC(f.ShiftedPB | t);
    } else if constexpr (Op == 0x22) { // JSL al
        uint32_t target;
        if constexpr (K.Slow) {
            uint16_t w = P::Read16(PbPc<P>(), kWrapBank);
            r.PC = static_cast<uint16_t>(r.PC + 2);
            P::OpenBus() = r.PB;
            uint8_t bank = P::Read8(PbPc<P>());
            r.PC = static_cast<uint16_t>(r.PC + 1);
            target = (static_cast<uint32_t>(bank) << 16) | w;
        } else {
            target = Fetch24<P, K, false>(false);
        }
        ioThenAccess();
        P::Write8(r.PB, r.S);
        r.S = static_cast<uint16_t>(r.S - 1);
        Push16<P>(static_cast<uint16_t>(r.PC - 1));
        FixStackPage<P, K>();
        P::SetPC(target);
    } else if constexpr (Op == 0x60) { // RTS
        ioThenAccess(2);
        uint16_t w = PullReturn<P, K>();
        io();
        P::SetPC(f.ShiftedPB | static_cast<uint16_t>(w + 1));
    } else if constexpr (Op == 0x6B) { // RTL
        ioThenAccess(2);
        uint16_t w = P::Read16(static_cast<uint16_t>(r.S + 1), kWrapBank);
        r.S = static_cast<uint16_t>(r.S + 3);
        uint8_t bank = P::Read8(r.S);
        FixStackPage<P, K>();
        P::SetPC((static_cast<uint32_t>(bank) << 16) | static_cast<uint16_t>(w + 1));
    }
    // Pushes.
    else if constexpr (Op == 0x48 || Op == 0xDA || Op == 0x5A) { // PHA PHX PHY
        const uint16_t v = Op == 0x48 ? r.A : Op == 0xDA ? r.X : r.Y;
        const bool narrow = Op == 0x48 ? M8<P, K>() : X8<P, K>();
        ioThenAccess();
        if (narrow)
            Push8<P, K>(static_cast<uint8_t>(v));
        else
            Push16<P>(v);
        P::OpenBus() = static_cast<uint8_t>(v);
    } else if constexpr (Op == 0x8B || Op == 0x4B || Op == 0x08) { // PHB PHK PHP
        ioThenAccess();
        uint8_t v = Op == 0x8B ? r.DB : Op == 0x4B ? r.PB : PackP<P>();
        Push8<P, K>(v);
        P::OpenBus() = v;
    } else if constexpr (Op == 0x0B) { // PHD
        ioThenAccess();
        Push16<P>(r.D);
        FixStackPage<P, K>();
        P::OpenBus() = static_cast<uint8_t>(r.D);
    } else if constexpr (Op == 0xF4 || Op == 0x62 || Op == 0xD4) { // PEA PER PEI
        uint16_t v;
        if constexpr (Op == 0xF4) {
            v = Fetch16<P, K, false>(false);
        } else if constexpr (Op == 0x62) {
            // The addition takes an internal cycle before the pushes.
            uint16_t disp = Fetch16<P, K, false>(false);
            v = static_cast<uint16_t>(r.PC + disp);
            ioThenAccess();
        } else {
            v = DirectIndirectPointer<P, K, kNone, false>();
        }
        Push16<P>(v);
        FixStackPage<P, K>();
        P::OpenBus() = static_cast<uint8_t>(v);
    }
    // Pulls.
    else if constexpr (Op == 0x68 || Op == 0xFA || Op == 0x7A) { // PLA PLX PLY
        uint16_t &reg = Op == 0x68 ? r.A : Op == 0xFA ? r.X : r.Y;
        const bool narrow = Op == 0x68 ? M8<P, K>() : X8<P, K>();
        ioThenAccess(2);
        if (narrow) {
            uint8_t v = Pull8<P, K>();
            SetLow<P>(reg, v);
            SetNZ8<P>(v);
            P::OpenBus() = v;
        } else {
            uint16_t v = Pull16<P>();
            reg = v;
            SetNZ16<P>(v);
            P::OpenBus() = static_cast<uint8_t>(v >> 8);
        }
    } else if constexpr (Op == 0xAB) { // PLB: 16-bit S, back in page 1 afterwards
        ioThenAccess(2);
        r.S = static_cast<uint16_t>(r.S + 1);
        uint8_t v = P::Read8(r.S);
        FixStackPage<P, K>();
        r.DB = v;
        f.ShiftedDB = static_cast<uint32_t>(v) << 16;
        SetNZ8<P>(v);
        P::OpenBus() = v;
    } else if constexpr (Op == 0x2B) { // PLD
        ioThenAccess(2);
        uint16_t v = Pull16<P>();
        r.D = v;
        SetNZ16<P>(v);
        FixStackPage<P, K>();
        P::OpenBus() = static_cast<uint8_t>(v >> 8);
    } else if constexpr (Op == 0x28) { // PLP
        ioThenAccess(2);
        uint8_t v = Pull8<P, K>();
        P::OpenBus() = v;
        uint8_t p = IsE<P, K>() ? static_cast<uint8_t>(v | 0x30) : v;
        const uint16_t before = r.P;
        r.P = static_cast<uint16_t>((r.P & 0xFF00) | p);
        KzvUnpackStatus(f, r.P);
        DeferIFlag<P>(before);
        SettleModeFlags<P>();
    }
    // Transfers.
    else if constexpr (Op == 0xAA || Op == 0xA8 || Op == 0xBA || Op == 0x9B || Op == 0xBB) {
        // TAX TAY TSX TXY TYX
        const uint16_t src = Op == 0xAA || Op == 0xA8 ? r.A : Op == 0xBA ? r.S : Op == 0x9B ? r.X : r.Y;
        uint16_t &dst = Op == 0xAA || Op == 0xBA || Op == 0xBB ? r.X : r.Y;
        io();
        if (X8<P, K>()) {
            dst = src & 0xFF;
            SetNZ8<P>(static_cast<uint8_t>(src));
        } else {
            dst = src;
            SetNZ16<P>(src);
        }
    } else if constexpr (Op == 0x8A || Op == 0x98) { // TXA TYA
        const uint16_t src = Op == 0x8A ? r.X : r.Y;
        io();
        if (M8<P, K>()) {
            SetLow<P>(r.A, static_cast<uint8_t>(src));
            SetNZ8<P>(static_cast<uint8_t>(src));
        } else {
            r.A = src;
            SetNZ16<P>(src);
        }
    } else if constexpr (Op == 0x5B || Op == 0x7B || Op == 0x3B) { // TCD TDC TSC
        io();
        uint16_t v = Op == 0x5B ? r.A : Op == 0x7B ? r.D : r.S;
        if constexpr (Op == 0x5B)
            r.D = v;
        else
            r.A = v;
        SetNZ16<P>(v);
    } else if constexpr (Op == 0x1B || Op == 0x9A) { // TCS TXS
        io();
        r.S = Op == 0x1B ? r.A : r.X;
        FixStackPage<P, K>();
    } else if constexpr (Op == 0xE8 || Op == 0xC8 || Op == 0xCA || Op == 0x88) { // INX INY DEX DEY
        uint16_t &reg = Op == 0xE8 || Op == 0xCA ? r.X : r.Y;
        const int step = Op == 0xE8 || Op == 0xC8 ? 1 : -1;
        io();
        if (X8<P, K>()) {
            reg = (reg + step) & 0xFF;
            SetNZ8<P>(static_cast<uint8_t>(reg));
        } else {
            reg = static_cast<uint16_t>(reg + step);
            SetNZ16<P>(reg);
        }
    }
    // Flags and modes.
    else if constexpr (Op == 0x18) { io(); f.C = 0; }
    else if constexpr (Op == 0x38) { io(); f.C = 1; }
    else if constexpr (Op == 0xB8) { io(); f.V = 0; }
    else if constexpr (Op == 0xD8) { io(); r.P &= static_cast<uint16_t>(~kFlagD); }
    else if constexpr (Op == 0xF8) { io(); r.P |= kFlagD; }
    else if constexpr (Op == 0x58) { io(); P::RequestIFlag(2); }
    else if constexpr (Op == 0x78) { io(); P::RequestIFlag(1); }
    else if constexpr (Op == 0xC2 || Op == 0xE2) { // REP SEP
        uint8_t v = Fetch8<P, K>(true);
        const uint16_t before = r.P;
        if constexpr (Op == 0xC2) {
            r.P &= static_cast<uint16_t>(~v);
            if (v & 0x01) f.C = 0;
            if (v & 0x02) f.Z = 1;
            if (v & 0x40) f.V = 0;
            if (v & 0x80) f.N &= 0x7F;
        } else {
            r.P |= v;
            if (v & 0x01) f.C = 1;
            if (v & 0x02) f.Z = 0;
            if (v & 0x40) f.V = 1;
            if (v & 0x80) f.N |= 0x80;
        }
        io();
        DeferIFlag<P>(before);
        SettleModeFlags<P>();
    } else if constexpr (Op == 0xFB) { // XCE
        io();
        uint8_t oldC = f.C;
        f.C = (r.P & kFlagE) ? 1 : 0;
        r.P = static_cast<uint16_t>((r.P & 0xFF) | (oldC ? kFlagE : 0));
        if (r.P & kFlagE)
            r.S = static_cast<uint16_t>(0x0100 | (r.S & 0xFF));
        SettleModeFlags<P>();
    } else if constexpr (Op == 0xEB) { // XBA
        r.A = static_cast<uint16_t>((r.A >> 8) | (r.A << 8));
        SetNZ8<P>(static_cast<uint8_t>(r.A));
        io(2);
    } else if constexpr (Op == 0xEA) { // NOP
        io();
    } else if constexpr (Op == 0x42) { // WDM: a two-byte NOP, its operand byte read and ignored
        Fetch8<P, K>(true);
    }
    // Interrupts and halts.
    else if constexpr (Op == 0x00) { SoftwareInterrupt<P, K>(0xFFE6, 0xFFFE); }
    else if constexpr (Op == 0x02) { SoftwareInterrupt<P, K>(0xFFE4, 0xFFF4); }
    else if constexpr (Op == 0x40) { // RTI
        ioThenAccess(2);
        uint8_t p = Pull8<P, K>();
        uint16_t pc;
        if (!IsE<P, K>()) {
            pc = Pull16<P>();
            r.PB = Pull8<P, K>();
            f.ShiftedPB = static_cast<uint32_t>(r.PB) << 16;
            P::OpenBus() = r.PB;
        } else {
            uint8_t lo = Pull8<P, K>();
            uint8_t hi = Pull8<P, K>();
            pc = static_cast<uint16_t>(lo | (hi << 8));
            p |= 0x30;
            P::OpenBus() = hi;
        }
        r.P = static_cast<uint16_t>((r.P & 0xFF00) | p);
        KzvUnpackStatus(f, r.P);
        P::SetPC(f.ShiftedPB | pc);
        SettleModeFlags<P>();
    } else if constexpr (Op == 0xCB) { // WAI: executes again until an interrupt releases it
        P::Wait();
        r.PC = static_cast<uint16_t>(r.PC - 1);
        Spend<P>(P::kWaitCycles, P::kWaitCycles);
    } else if constexpr (Op == 0xDB) { // STP
        P::Stop();
        r.PC = static_cast<uint16_t>(r.PC - 1);
    }
    // Block moves: one byte per execution.
    else if constexpr (Op == 0x54 || Op == 0x44) {
        uint8_t dst = Fetch8<P, K, false>(false);
        r.DB = dst;
        f.ShiftedDB = static_cast<uint32_t>(dst) << 16;
        uint8_t src = Fetch8<P, K, false>(true);
        uint8_t v = P::Read8((static_cast<uint32_t>(src) << 16) | r.X);
        P::OpenBus() = v;
        P::Write8(v, f.ShiftedDB | r.Y);
        if constexpr (requires { P::CountAfterWrite(2); })
            P::CountAfterWrite(2);
        const int step = Op == 0x54 ? 1 : -1;
        if (X8<P, K>()) {
            r.X = (r.X + step) & 0xFF;
            r.Y = (r.Y + step) & 0xFF;
        } else {
            r.X = static_cast<uint16_t>(r.X + step);
            r.Y = static_cast<uint16_t>(r.Y + step);
        }
        r.A = static_cast<uint16_t>(r.A - 1);
        if (r.A != 0xFFFF)
            r.PC = static_cast<uint16_t>(r.PC - 3);
        io(2);
    } else {
        static_assert(Op > 0xFF, "opcode without handler");
    }
    P::Continue();
}

// The Slow table runs only where the fetch block holds no plain memory or an instruction crosses
// into another block: its own handlers (those the other tables do not share) call the bus
// accesses and the PC change instead of inlining them each time.
template <class P> struct OutOfLineBus : P {
    [[gnu::noinline]] static void AddCycles(int32_t n) { P::AddCycles(n); }
    [[gnu::noinline]] static uint8_t Read8(uint32_t a) { return P::Read8(a); }
    [[gnu::noinline]] static uint16_t Read16(uint32_t a, int wrap) { return P::Read16(a, wrap); }
    [[gnu::noinline]] static void Write8(uint8_t v, uint32_t a) { P::Write8(v, a); }
    [[gnu::noinline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order) { P::Write16(v, a, wrap, order); }
    [[gnu::noinline]] static void SetPC(uint32_t a) { P::SetPC(a); }
};

template <class P, int T, unsigned Op> constexpr KzvOpcodeHandler TableEntry()
{
    constexpr int pattern = kSharingPattern[Op] - '0';
    if constexpr (T == TableSlow && pattern != 1)
        return &Execute<OutOfLineBus<P>, Op, kSlowKey>;
    else
        return &Execute<P, Op, CanonicalMode(pattern, T)>;
}

template <class P, int T, size_t... I>
constexpr std::array<KzvOpcodeHandler, 256> BuildTable(std::index_sequence<I...>)
{
    return {{TableEntry<P, T, static_cast<unsigned>(I)>()...}};
}

// The six tables E1, M1X1, M1X0, M0X1, M0X0, Slow for processor P.
template <class P> constexpr std::array<std::array<KzvOpcodeHandler, 256>, 6> KzvBuildOpcodeTables()
{
    constexpr auto seq = std::make_index_sequence<256>{};
    return {{BuildTable<P, TableE1>(seq), BuildTable<P, TableM1X1>(seq), BuildTable<P, TableM1X0>(seq),
             BuildTable<P, TableM0X1>(seq), BuildTable<P, TableM0X0>(seq), BuildTable<P, TableSlow>(seq)}};
}

} // namespace kzvop
