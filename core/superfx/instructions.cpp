// GSU instructions and the 1024-slot table (ALT mode x 256 + opcode). Register and immediate
// numbers are template arguments, so no handler decodes operands; the ALT mode is the table
// index and the B flag one test in TO and FROM.
#include <utility>

#include "core/superfx/gsu_ops.h"

using namespace gsu;

namespace {

KzvGsuState &G = GsuState;

// Flags are kept as raw values and decoded only when tested. The sign is bit 15 of vSign; higher
// bits are ignored, so a sign-extended 32-bit result can be stored as it is.
bool SignSet()
{
    return (G.vSign & 0x8000) != 0;
}
// Set when the low 16 bits of vZero are all zero, so 0x10000 from 0xFFFF + 1 counts as zero.
bool ZeroSet()
{
    return (G.vZero & 0xFFFF) == 0;
}
// vCarry must be exactly 0 or 1, because ADC, SBC, ROL and ROR use it as a number.
bool CarrySet()
{
    return G.vCarry != 0;
}
// Clear while vOverflow, read as a signed 32-bit number, lies in -0x8000..0x7FFF; the unsigned
// wrap of the addition covers the negative half.
bool OverflowSet()
{
    return G.vOverflow + 0x8000 > 0xFFFF;
}

// --- control -----------------------------------------------------------------------------------

void OpStop()
{
    G.vStatusReg &= ~kSfrGo;
    G.vCounter = 0;
    G.vInstCount = 0;
    // CFGR bit 7 masks the interrupt: the IRQ flag is raised only when it is clear.
    if (!(G.pvRegisters[kGsuCfgr] & 0x80))
        G.vStatusReg |= kSfrIrq;
    Finish();
    G.vPlotOptionReg = 0;
    // Leaves opcode 0x01, the NOP slot of the table, in the pipe in place of the byte after STOP.
    G.vPipe = 0x01;
}

void OpNop()
{
    Finish();
}

// The base is R15 rounded down to 16 bytes: 0x8123 gives 0x8120. Repeating CACHE at the same base
// with the cache active keeps the loaded lines, so a loop may run through it cheaply. The active
// flag is set after the invalidation, which clears it.
void OpCache()
{
    const uint32_t base = G.avReg[15] & 0xFFF0;
    if (base != G.vCacheBaseReg || !G.bCacheActive) {
        GsuInvalidateCache();
        G.vCacheBaseReg = base;
        G.bCacheActive = 1;
    }
    Finish();
}

// Opcodes 0x06 and 0x07 are the signed comparisons after a subtraction: sign equal to overflow
// means a >= b. For 0x7FFF - 0xFFFF (32767 - -1) the result 0x8000 sets both flags, so 0x06 is
// taken.
template <int Op>
bool BranchTaken()
{
    if constexpr (Op == 0x05)
        return true;
    else if constexpr (Op == 0x06)
        return SignSet() == OverflowSet();
    else if constexpr (Op == 0x07)
        return SignSet() != OverflowSet();
    else if constexpr (Op == 0x08)
        return !ZeroSet();
    else if constexpr (Op == 0x09)
        return ZeroSet();
    else if constexpr (Op == 0x0A)
        return !SignSet();
    else if constexpr (Op == 0x0B)
        return SignSet();
    else if constexpr (Op == 0x0C)
        return !CarrySet();
    else if constexpr (Op == 0x0D)
        return CarrySet();
    else if constexpr (Op == 0x0E)
        return !OverflowSet();
    else
        return OverflowSet();
}

// The byte after the offset (the delay slot) executes whether or not the branch is taken.
template <int Op>
void OpBranch()
{
    // The offset is read as signed, -128..127, and before Advance replaces the pipe byte. This
    // handler calls neither Finish nor ResetPrefixes, so it does not itself end a pending prefix.
    const int32_t e = static_cast<int8_t>(G.vPipe);
    Advance();
    if (BranchTaken<Op>())
        G.avReg[15] += static_cast<uint32_t>(e);
    else
        ++G.avReg[15];
}

// After WITH, this copies the WITH register into register N; otherwise it only selects the
// destination for the next instruction. The source is read before the prefixes are reset. A MOVE
// to R15 is a jump, so R15 is not stepped.
template <int N>
void OpTo()
{
    if (G.vStatusReg & kSfrB) { // MOVE
        const uint32_t v = *G.pvSreg;
        ResetPrefixes();
        if constexpr (N != 15)
            ++G.avReg[15];
        Store(&Reg(N), v);
    } else {
        ++G.avReg[15];
        G.pvDreg = &Reg(N);
    }
}

// Selects register N as both source and destination. The B flag turns a directly following TO into
// MOVE and FROM into MOVES.
template <int N>
void OpWith()
{
    G.vStatusReg |= kSfrB;
    ++G.avReg[15];
    G.pvSreg = G.pvDreg = &Reg(N);
}

// After WITH, this copies register N to the selected destination and sets flags, with overflow
// taken from bit 7 of the value. Otherwise it only selects the source.
template <int N>
void OpFrom()
{
    if (G.vStatusReg & kSfrB) { // MOVES
        const uint32_t v = Reg(N);
        Result(v);
        SetSignZero(v);
        G.vOverflow = OverflowFlag(v & 0x80);
    } else {
        ++G.avReg[15];
        G.pvSreg = &Reg(N);
    }
}

// The bits are added, so ALT1 followed by ALT2 gives mode 3. Their values 0x100 and 0x200 equal
// the table offsets: ALT2 before opcode 0x53 means slot 0x253, ADD #3. Clearing B stops a later TO
// or FROM from acting as a move.
template <uint32_t Bits>
void OpAlt()
{
    ++G.avReg[15];
    G.vStatusReg = (G.vStatusReg & ~kSfrB) | Bits;
}

// Only the low 16 bits of R12 end the loop: 1 falls through, while 0 wraps to 0xFFFF and jumps to
// R13.
void OpLoop()
{
    uint32_t &r12 = Reg(12);
    --r12;
    SetSignZero(r12);
    if (r12 & 0xFFFF)
        G.avReg[15] = Reg(13);
    else
        ++G.avReg[15];
    ResetPrefixes();
}

template <int N>
void OpLink()
{
    // R15 is read before Finish moves it on, so the return address counts from its value at
    // dispatch.
    Reg(11) = G.avReg[15] + N;
    Finish();
}

template <int N>
void OpJmp()
{
    G.avReg[15] = Reg(N);
    ResetPrefixes();
}

// The bank comes from register N and the address from the source register. Cached bytes and the
// fetch window belong to the old bank, so both must be dropped; the cache is then made active at
// the new base, after the invalidation that would clear the flag.
template <int N>
void OpLjmp()
{
    G.vPrgBankReg = Reg(N) & 0x7F;
    G.pvPrgBank = G.apvRomBank[G.vPrgBankReg];
    G.avReg[15] = *G.pvSreg;
    GsuInvalidateCache();
    G.vCacheBaseReg = G.avReg[15] & 0xFFF0;
    G.bCacheActive = 1;
    ResetPrefixes();
}

// --- RAM ---------------------------------------------------------------------------------------

template <int N>
void OpStw()
{
    const uint32_t a = Source();
    // Loads and stores record their address here so that SBK can write back to it.
    G.vLastRamAdr = Reg(N) & 0xFFFF;
    PutRamWord(G.vLastRamAdr, a);
    Finish();
}

template <int N>
void OpStb()
{
    const uint32_t a = Source();
    G.vLastRamAdr = Reg(N) & 0xFFFF;
    RamByte(G.vLastRamAdr) = static_cast<uint8_t>(a);
    Finish();
}

template <int N>
void OpLdw()
{
    G.vLastRamAdr = Reg(N) & 0xFFFF;
    Result(RamWord(G.vLastRamAdr));
}

template <int N>
void OpLdb()
{
    G.vLastRamAdr = Reg(N) & 0xFFFF;
    Result(RamByte(G.vLastRamAdr));
}

// Writes the source to the address left by the latest RAM load or store, which allows read,
// modify, write without naming the address again.
void OpSbk()
{
    PutRamWord(G.vLastRamAdr, Source());
    Finish();
}

// --- arithmetic and logic ----------------------------------------------------------------------

template <int N, bool Immediate>
uint32_t Operand()
{
    if constexpr (Immediate)
        return N;
    else
        return Reg(N) & 0xFFFF;
}

template <int N, bool Immediate, bool WithCarry>
void OpAdd()
{
    const uint32_t a = Source();
    const uint32_t b = Operand<N, Immediate>();
    const uint32_t s = a + b + (WithCarry ? G.vCarry : 0);
    G.vCarry = s >= 0x10000;
    // Overflow means both operands share a sign that the sum lacks: 0x7FFF + 1 = 0x8000 sets it
    // without carry, while 0xFFFF + 1 sets carry without it.
    G.vOverflow = OverflowFlag((~(a ^ b) & (a ^ s)) & 0x8000);
    SetSignZero(s);
    Result(s);
}

// Carry is the inverse of borrow: 3 - 5 = -2 clears it, and a following subtract with borrow then
// takes off one more. Keep = false is the compare form, which sets the flags and stores nothing.
template <int N, bool Immediate, bool WithBorrow, bool Keep>
void OpSub()
{
    const int32_t a = static_cast<int32_t>(Source());
    const int32_t b = static_cast<int32_t>(Operand<N, Immediate>());
    const int32_t s = a - b - (WithBorrow ? 1 - static_cast<int32_t>(G.vCarry) : 0);
    G.vCarry = s >= 0;
    G.vOverflow = OverflowFlag(((a ^ b) & (a ^ s)) & 0x8000);
    SetSignZero(static_cast<uint32_t>(s));
    if constexpr (Keep)
        Result(static_cast<uint32_t>(s));
    else
        Finish();
}

enum class Logic { And, Bic, Or, Xor };

template <int N, bool Immediate, Logic L>
void OpLogic()
{
    const uint32_t a = Source();
    const uint32_t b = Operand<N, Immediate>();
    uint32_t r;
    if constexpr (L == Logic::And)
        r = a & b;
    else if constexpr (L == Logic::Bic)
        r = a & ~b;
    else if constexpr (L == Logic::Or)
        r = a | b;
    else
        r = a ^ b;
    SetSignZero(r);
    Result(r);
}

// Only the low bytes are multiplied. With 0xFF and 2 the signed form gives -2 (0xFFFE) and the
// unsigned form 0x01FE. Carry and overflow stay as they were.
template <int N, bool Immediate, bool Signed>
void OpMult()
{
    const uint32_t a = Source() & 0xFF;
    const uint32_t b = Operand<N, Immediate>() & 0xFF;
    uint32_t r;
    if constexpr (Signed)
        r = static_cast<uint32_t>(static_cast<int8_t>(a) * static_cast<int8_t>(b));
    else
        r = a * b;
    SetSignZero(r);
    Result(r);
}

// MULT #0 and UMULT #0.
void OpMultZero()
{
    SetSignZero(0);
    Result(0);
}

// Keeps the upper half of the signed 32-bit product and puts bit 15, the highest dropped bit, in
// carry, so adding the carry rounds. 3 * 0x4000 = 0xC000 gives 0 with carry 1.
void OpFmult()
{
    const int32_t p = static_cast<int16_t>(Source()) * static_cast<int16_t>(Reg(6) & 0xFFFF);
    const uint32_t r = static_cast<uint32_t>(p >> 16);
    G.vCarry = (static_cast<uint32_t>(p) >> 15) & 1;
    SetSignZero(r);
    Result(r);
}

void OpLmult()
{
    const int32_t p = static_cast<int16_t>(Source()) * static_cast<int16_t>(Reg(6) & 0xFFFF);
    const uint32_t r = static_cast<uint32_t>(p >> 16);
    // The destination is saved before Finish ends the prefix selection. R4 is written before it,
    // so with R4 as destination the upper half wins, and the carry below is then read from that
    // value.
    uint32_t *const d = G.pvDreg;
    Finish();
    Reg(4) = static_cast<uint32_t>(p);
    Store(d, r);
    G.vCarry = (Reg(4) >> 15) & 1;
    SetSignZero(r);
}

void OpMerge()
{
    // Joins the high bytes of R7 and R8: 0x12xx and 0x34xx give 0x1234. The flags test the top
    // bits of both bytes together: one bit for sign, two for overflow, three for carry, four for
    // zero. Zero is set when such a bit is present, so 0 is stored for that case. 0x1234 sets
    // carry and zero only.
    const uint32_t r = (Reg(7) & 0xFF00) | ((Reg(8) >> 8) & 0xFF);
    G.vSign = r | (r << 8);
    G.vOverflow = OverflowFlag(r & 0xC0C0);
    G.vCarry = (r & 0xE0E0) != 0;
    G.vZero = (r & 0xF0F0) ? 0 : 1;
    Result(r);
}

void OpSwap()
{
    const uint32_t a = Source();
    const uint32_t r = (a >> 8) | ((a & 0xFF) << 8);
    SetSignZero(r);
    Result(r);
}

void OpNot()
{
    const uint32_t r = ~Source();
    SetSignZero(r);
    Result(r);
}

void OpLsr()
{
    const uint32_t a = Source();
    G.vCarry = a & 1;
    const uint32_t r = a >> 1;
    SetSignZero(r);
    Result(r);
}

void OpRol()
{
    const uint32_t a = Source();
    // The old carry enters at bit 0 before bit 15 replaces it: 0x8001 with carry 1 gives 0x0003
    // and carry 1.
    const uint32_t r = ((a << 1) + G.vCarry) & 0xFFFF;
    G.vCarry = (a >> 15) & 1;
    SetSignZero(r);
    Result(r);
}

void OpAsr()
{
    const uint32_t a = Source();
    G.vCarry = a & 1;
    const uint32_t r = static_cast<uint32_t>(static_cast<int16_t>(a) >> 1);
    SetSignZero(r);
    Result(r);
}

void OpDiv2()
{
    const int32_t v = static_cast<int16_t>(Source());
    G.vCarry = v & 1;
    // The shift rounds down, so -3 gives -2. Only -1 is special: it gives 0 where the shift would
    // leave -1. Carry still gets the dropped bit.
    const uint32_t r = v == -1 ? 0 : static_cast<uint32_t>(v >> 1);
    SetSignZero(r);
    Result(r);
}

void OpRor()
{
    const uint32_t a = Source();
    const uint32_t r = (a >> 1) | (G.vCarry << 15);
    G.vCarry = a & 1;
    SetSignZero(r);
    Result(r);
}

void OpSex()
{
    const uint32_t r = static_cast<uint32_t>(static_cast<int8_t>(Source()));
    SetSignZero(r);
    Result(r);
}

void OpLob()
{
    const uint32_t r = Source() & 0xFF;
    // Moves bit 7 of the byte to bit 15, where SignSet looks, so the sign is that of the byte.
    G.vSign = r << 8;
    G.vZero = r;
    Result(r);
}

void OpHib()
{
    const uint32_t r = Source() >> 8;
    G.vSign = r << 8;
    G.vZero = r;
    Result(r);
}

template <int N, int Step>
void OpIncDec()
{
    uint32_t &r = Reg(N);
    r += static_cast<uint32_t>(Step);
    SetSignZero(r);
    // The register is changed in place, not through Store, so a new R14 must refill the ROM buffer
    // here.
    if constexpr (N == 14)
        GsuReloadRomBuffer();
    Finish();
}

// --- ROM buffer and banks ----------------------------------------------------------------------

void OpGetb()
{
    // GETB and its variants take the byte already buffered from R14's address and set no flags
    // here.
    Result(G.vRomBuffer);
}
void OpGetbh()
{
    Result((static_cast<uint32_t>(G.vRomBuffer) << 8) | (Source() & 0xFF));
}
void OpGetbl()
{
    Result((Source() & 0xFF00) | G.vRomBuffer);
}
void OpGetbs()
{
    Result(static_cast<uint32_t>(static_cast<int8_t>(G.vRomBuffer)));
}

void OpRamb()
{
    // The mask keeps the index within the four RAM bank pointers.
    G.vRamBankReg = Source() & 3;
    G.pvRamBank = G.apvRamBank[G.vRamBankReg];
    Finish();
}

void OpRomb()
{
    // Changing the bank does not itself reload the buffer here, so the byte fetched earlier stays
    // in vRomBuffer.
    G.vRomBankReg = Source() & 0x7F;
    G.pvRomBank = G.apvRomBank[G.vRomBankReg];
    Finish();
}

// --- immediates --------------------------------------------------------------------------------

template <int N>
void OpIbt()
{
    const uint32_t pp = static_cast<uint32_t>(static_cast<int8_t>(G.vPipe));
    Advance();
    Finish();
    // Stored after Finish, so that a value loaded into R15 is not stepped past.
    Store(&Reg(N), pp);
}

template <int N>
void OpIwt()
{
    const uint32_t low = G.vPipe;
    Advance();
    const uint32_t high = G.vPipe;
    Advance();
    Finish();
    // Operand bytes 0x34 and 0x12 load 0x1234. Storing last makes IWT to R15 an absolute jump.
    Store(&Reg(N), low | (high << 8));
}

template <int N>
void OpLms()
{
    // The operand byte counts words, so the address is even and lies in 0..0x1FE.
    const uint32_t address = static_cast<uint32_t>(G.vPipe) * 2;
    G.vLastRamAdr = address;
    Advance();
    const uint32_t v = RamByte(address) | (RamByte(address + 1) << 8);
    Finish();
    Store(&Reg(N), v);
}

template <int N>
void OpSms()
{
    const uint32_t v = Reg(N);
    const uint32_t address = static_cast<uint32_t>(G.vPipe) * 2;
    G.vLastRamAdr = address;
    Advance();
    RamByte(address) = static_cast<uint8_t>(v);
    RamByte(address + 1) = static_cast<uint8_t>(v >> 8);
    Finish();
}

// The two operand bytes of LM and SM, low first.
uint32_t OperandAddress()
{
    const uint32_t low = G.vPipe;
    Advance();
    const uint32_t high = G.vPipe;
    Advance();
    return low | (high << 8);
}

template <int N>
void OpLm()
{
    const uint32_t address = OperandAddress();
    G.vLastRamAdr = address;
    const uint32_t v = RamWord(address);
    Finish();
    Store(&Reg(N), v);
}

template <int N>
void OpSm()
{
    // The register is read before the operand bytes are consumed, because that moves R15, which N
    // = 15 would store.
    const uint32_t v = Reg(N);
    const uint32_t address = OperandAddress();
    G.vLastRamAdr = address;
    PutRamWord(address, v);
    Finish();
}

// --- table -------------------------------------------------------------------------------------

using Table = std::array<GsuHandler, 1024>;

constexpr void All(Table &t, int op, GsuHandler h)
{
    for (int m = 0; m < 4; ++m)
        t[m * 256 + op] = h;
}

// ALT0 and ALT2 share one handler, ALT1 and ALT3 the other.
constexpr void Pairs(Table &t, int op, GsuHandler alt02, GsuHandler alt13)
{
    t[op] = t[512 + op] = alt02;
    t[256 + op] = t[768 + op] = alt13;
}

constexpr void Each(Table &t, int op, GsuHandler alt0, GsuHandler alt1, GsuHandler alt2, GsuHandler alt3)
{
    t[op] = alt0;
    t[256 + op] = alt1;
    t[512 + op] = alt2;
    t[768 + op] = alt3;
}

// Fills the slots whose low opcode digit is N. The limits on N leave gaps for the opcodes without
// a register, such as 0x3C-0x3F and 0x70, which BuildTable sets.
template <int N>
constexpr void FillRegister(Table &t)
{
    All(t, 0x10 + N, &OpTo<N>);
    All(t, 0x20 + N, &OpWith<N>);
    All(t, 0xB0 + N, &OpFrom<N>);
    if constexpr (N <= 11) {
        Pairs(t, 0x30 + N, &OpStw<N>, &OpStb<N>);
        Pairs(t, 0x40 + N, &OpLdw<N>, &OpLdb<N>);
    }
    Each(t, 0x50 + N, &OpAdd<N, false, false>, &OpAdd<N, false, true>, &OpAdd<N, true, false>,
         &OpAdd<N, true, true>);
    // ALT3 is the compare with a register, not an immediate subtract with borrow as the ADD row
    // would suggest.
    Each(t, 0x60 + N, &OpSub<N, false, false, true>, &OpSub<N, false, true, true>,
         &OpSub<N, true, false, true>, &OpSub<N, false, false, false>);
    if constexpr (N >= 1) {
        Each(t, 0x70 + N, &OpLogic<N, false, Logic::And>, &OpLogic<N, false, Logic::Bic>,
             &OpLogic<N, true, Logic::And>, &OpLogic<N, true, Logic::Bic>);
        Each(t, 0xC0 + N, &OpLogic<N, false, Logic::Or>, &OpLogic<N, false, Logic::Xor>,
             &OpLogic<N, true, Logic::Or>, &OpLogic<N, true, Logic::Xor>);
    }
    Each(t, 0x80 + N, &OpMult<N, false, true>, &OpMult<N, false, false>, &OpMult<N, true, true>,
         &OpMult<N, true, false>);
    if constexpr (N >= 1 && N <= 4)
        All(t, 0x90 + N, &OpLink<N>);
    if constexpr (N >= 8 && N <= 13)
        Pairs(t, 0x90 + N, &OpJmp<N>, &OpLjmp<N>);
    Each(t, 0xA0 + N, &OpIbt<N>, &OpLms<N>, &OpSms<N>, &OpLms<N>);
    if constexpr (N <= 14) {
        All(t, 0xD0 + N, &OpIncDec<N, 1>);
        All(t, 0xE0 + N, &OpIncDec<N, -1>);
    }
    Each(t, 0xF0 + N, &OpIwt<N>, &OpLm<N>, &OpSm<N>, &OpLm<N>);
    if constexpr (N >= 5)
        All(t, N, &OpBranch<N>);
}

template <int... N>
constexpr void FillRegisters(Table &t, std::integer_sequence<int, N...>)
{
    (FillRegister<N>(t), ...);
}

constexpr Table BuildTable()
{
    // Slots start null, but the fills below cover all 1024, so dispatch needs no null test. A new
    // gap in FillRegister must be filled here.
    Table t{};
    FillRegisters(t, std::make_integer_sequence<int, 16>{});
    All(t, 0x00, &OpStop);
    All(t, 0x01, &OpNop);
    All(t, 0x02, &OpCache);
    All(t, 0x03, &OpLsr);
    All(t, 0x04, &OpRol);
    All(t, 0x3C, &OpLoop);
    All(t, 0x3D, &OpAlt<kSfrAlt1>);
    All(t, 0x3E, &OpAlt<kSfrAlt2>);
    All(t, 0x3F, &OpAlt<kSfrAlt1 | kSfrAlt2>);
    // The 2bpp handlers are only the starting choice; GsuSelectPixelHandlers replaces these slots
    // for the current colour mode, so the table cannot be const.
    Pairs(t, 0x4C, &GsuPlot2bpp, &GsuRpix2bpp);
    All(t, 0x4D, &OpSwap);
    Pairs(t, 0x4E, &GsuOp4E_Alt02, &GsuOp4E_Alt13);
    All(t, 0x4F, &OpNot);
    All(t, 0x70, &OpMerge);
    // This and slot 0x281 overwrite entries made by FillRegisters, so they must come after it.
    t[0x280] = t[0x380] = &OpMultZero;
    All(t, 0x90, &OpSbk);
    All(t, 0x95, &OpSex);
    // A signed multiply by 1 is just the sign-extended low byte, which SEX already computes.
    t[0x281] = &OpSex;
    Pairs(t, 0x96, &OpAsr, &OpDiv2);
    All(t, 0x97, &OpRor);
    All(t, 0x9E, &OpLob);
    Pairs(t, 0x9F, &OpFmult, &OpLmult);
    All(t, 0xC0, &OpHib);
    Each(t, 0xDF, &GsuOpDF_Alt01, &GsuOpDF_Alt01, &OpRamb, &OpRomb);
    Each(t, 0xEF, &OpGetb, &OpGetbh, &OpGetbl, &OpGetbs);
    return t;
}

} // namespace

std::array<GsuHandler, 1024> GsuOpcodeTable = BuildTable();
