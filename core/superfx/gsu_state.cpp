// GSU state record, reset, line run, fetch/dispatch loop and the register load/store between the
// register window and the record.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/superfx/gsu_state.h"

namespace {

// GSU instructions per second of emulated time at 100 percent (the slow clock).
constexpr double kGsuInstructionsPerSecond = 5823405.0;
constexpr uint32_t kNtscFrameRate = 60;
constexpr uint32_t kNtscLines = 262;
constexpr uint32_t kDefaultSpeedPercent = 100;
constexpr uint32_t kLoRomViewOffset = 0x800000;
constexpr uint32_t kCacheLineSize = 16;
constexpr uint32_t kCacheLineMask = kCacheLineSize - 1;

uint8_t &Window(uint32_t offset)
{
    return GsuState.pvRegisters[offset];
}

uint32_t WindowWord(uint32_t offset)
{
    return Window(offset) | (Window(offset + 1) << 8);
}

void PutWindowWord(uint32_t offset, uint32_t value)
{
    Window(offset) = static_cast<uint8_t>(value);
    Window(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// Uses the NTSC values where the machine's own are not set, which also avoids a division by zero.
// NTSC gives 5823405 / 60 / 262 = 370.4, cut to 370; 50 frames of 312 lines give 373.
uint32_t LineBudget()
{
    const uint32_t rate = Memory.FrameRate > 0 ? static_cast<uint32_t>(Memory.FrameRate) : kNtscFrameRate;
    const uint32_t lines = Timings.V_Max > 0 ? static_cast<uint32_t>(Timings.V_Max) : kNtscLines;
    return static_cast<uint32_t>(kGsuInstructionsPerSecond / rate / lines);
}

// Bank windows from the ROM and RAM of the host link. An image under 32 KiB has no whole bank:
// it counts as one, so no bank number divides by zero.
void BuildBankTables()
{
    KzvGsuState &g = GsuState;
    const uint32_t n = g.nRomBanks > 0 ? g.nRomBanks : 1;
    for (uint32_t b = 0; b < 256; ++b) {
        // Bit 7 is ignored, so banks 0x80 to 0xFF start out as a repeat of the lower half. With n
        // = 16, bank 0x45 takes slot 69 mod 16 = 5 of the plain image, and bank 0x25 takes slot 37
        // mod 32 = 5 of the LoROM view.
        const uint32_t i = b & 0x7F;
        if (i >= 0x40)
            g.apvRomBank[b] = g.pvRom + (n <= 1 ? (i & 1) : (i % n)) * kGsuBankSize;
        else
            g.apvRomBank[b] = g.pvRom + kLoRomViewOffset + (i % (2 * n)) * kGsuBankSize;
    }
    const uint32_t ramBanks = g.nRamBanks > 0 ? g.nRamBanks : 1;
    for (uint32_t k = 0; k < 4; ++k) {
        g.apvRamBank[k] = g.pvRam + (k % ramBanks) * kGsuBankSize;
        // Follows the ROM loop because it replaces the windows that loop gave banks 0x70 to 0x73.
        g.apvRomBank[0x70 + k] = g.apvRamBank[k];
    }
}

void CopyHostLink()
{
    KzvGsuState &g = GsuState;
    g.nRamBanks = GsuHostLink.nRamBanks;
    g.pvRam = GsuHostLink.pvRam;
    g.pvRom = GsuHostLink.pvRom;
    g.pvRegisters = GsuHostLink.pvRegisters;
    g.nRomBanks = GsuHostLink.nRomBanks < kGsuMaxRomBanks ? GsuHostLink.nRomBanks : kGsuMaxRomBanks;
    g.pvRegBase = g.avReg;
}

// The masks keep the indexes inside tables of 4 and 256 entries. The results are copies, so this
// must run again after a bank register or a table changes.
void SelectBanks()
{
    KzvGsuState &g = GsuState;
    g.pvRamBank = g.apvRamBank[g.vRamBankReg & 3];
    g.pvRomBank = g.apvRomBank[g.vRomBankReg & 0xFF];
    g.pvPrgBank = g.apvRomBank[g.vPrgBankReg & 0xFF];
}

uint32_t CacheOffset(uint32_t pc, uint32_t base)
{
    // Wraps at 16 bits: base 0xFFF0 and pc 0x0010 give offset 0x20. The callers read an offset of
    // kGsuCacheSize or more as outside the cache.
    return (pc - base) & 0xFFFF;
}

// The instruction at pc comes out of a valid cache line: it needs neither ROM nor RAM access.
bool CacheHolds(uint32_t pc, uint32_t base)
{
    const uint32_t offset = CacheOffset(pc, base);
    return offset < kGsuCacheSize && (GsuState.vCacheFlags & GsuCacheLineBit(offset));
}

// The GSU reaches its program bank through the ROM (a bank that is not RAM) or the RAM it holds.
bool ProgramBankReachable()
{
    const KzvGsuState &g = GsuState;
    const uint8_t scmr = Window(kGsuScmr);
    if ((scmr & kScmrRon) && !(g.vPrgBankReg >= 0x60 && g.vPrgBankReg <= 0x7F))
        return true;
    return (scmr & kScmrRan) && g.vPrgBankReg <= 0x7F;
}

// Three grounds, tried in turn: R15 in the range of an active cache, R15 in a valid line, or a
// program bank within reach. R15 and the cache state must already be in the record.
bool MayRun()
{
    const KzvGsuState &g = GsuState;
    const uint32_t pc = g.avReg[15] & 0xFFFF;
    if (g.bCacheActive && CacheOffset(pc, g.vCacheBaseReg) < kGsuCacheSize)
        return true;
    if (CacheHolds(pc, g.vCacheBaseReg))
        return true;
    return ProgramBankReachable();
}

// The next instruction byte, or kWaitForBus when a start at R15 could not run (the code has left
// the cache and the program bank is not the GSU's): it then waits as such a start does.
constexpr int kWaitForBus = -1;

int FetchStepByte()
{
    const uint32_t pc = GsuState.avReg[15] & 0xFFFF;
    // One unsigned comparison tests both ends: with Start at 0x8200, pc 0x81FF wraps to a huge
    // value and fails. Base is biased so that adding pc itself gives the address.
    if (pc - GsuFetchWindow.Start < GsuFetchWindow.Length)
        return *reinterpret_cast<const uint8_t *>(GsuFetchWindow.Base + pc);
    // Asked only when R15 leaves the window, so straight runs of code pay for no access test.
    if (!MayRun()) [[unlikely]]
        return kWaitForBus;
    return GsuFetchOutsideWindow(pc);
}

} // namespace

KzvGsuState GsuState;

void KzvZeroSuperFXState()
{
    std::memset(&GsuState, 0, sizeof GsuState);
}

void KzvRestartSuperFX()
{
    GsuHostLink.vLineBudget = LineBudget();
    GsuHostLink.bRanThisLine = 0;
    Cpu.IRQExternal = 0;

    KzvGsuState &g = GsuState;
    std::memset(&g, 0, sizeof g);
    // Must follow the clearing of the record, which removed the pointers, and precede that of the
    // register window, which goes through pvRegisters.
    CopyHostLink();
    g.pvDreg = g.pvSreg = &g.avReg[0];
    g.vPrevScreenHeight = g.vPrevMode = 0xFFFFFFFFu;
    std::memset(g.pvRegisters, 0, kGsuWindowSize);
    BuildBankTables();
    // 0x01 is the GSU's NOP: the first step runs it while the byte at R15 is fetched.
    g.vPipe = 0x01;
    g.pvCache = g.pvRegisters + kGsuCache;
    // Comes last because it selects banks from the tables built above. The zeroed window gives
    // zero registers and clear flags.
    GsuLoadRegisters();
}

void GsuLoadRegisters()
{
    KzvGsuState &g = GsuState;
    g.vErrorCode = 0;
    for (int i = 0; i < 16; ++i)
        g.avReg[i] = WindowWord(2 * i);
    g.vStatusReg = WindowWord(kGsuSfrLow);
    g.vPrgBankReg = Window(kGsuPbr);
    g.vRomBankReg = Window(kGsuRombr);
    g.vRamBankReg = Window(kGsuRambr) & 3;
    g.vCacheBaseReg = WindowWord(kGsuCbrLow);
    // Flags are kept as values that are tested later, so each set bit becomes a value its test in
    // GsuStoreRegisters accepts: Z becomes 0, S becomes bit 15, and OV becomes 0x100000, well
    // above 0x7FFF.
    g.vZero = (g.vStatusReg & kSfrZ) ? 0 : 1;
    g.vSign = (g.vStatusReg & kSfrS) ? 0x8000 : 0;
    g.vOverflow = (g.vStatusReg & kSfrOv) ? 0x100000 : 0;
    g.vCarry = (g.vStatusReg & kSfrCy) ? 1 : 0;
    SelectBanks();
    GsuSetUpScreen();
}

void GsuStoreRegisters()
{
    KzvGsuState &g = GsuState;
    for (int i = 0; i < 16; ++i)
        PutWindowWord(2 * i, g.avReg[i]);
    uint32_t sfr = g.vStatusReg & ~(kSfrZ | kSfrCy | kSfrS | kSfrOv);
    // Only the low 16 bits count: a result of 0x10000 sets Z.
    if ((g.vZero & 0xFFFF) == 0)
        sfr |= kSfrZ;
    if (g.vSign & 0x8000)
        sfr |= kSfrS;
    // Tests whether the value exceeds a signed word: 0x7FFF + 0x8000 = 0xFFFF leaves OV clear,
    // while 0x8000 gives 0x10000 and sets it.
    if (g.vOverflow + 0x8000 > 0xFFFF)
        sfr |= kSfrOv;
    if (g.vCarry)
        sfr |= kSfrCy;
    g.vStatusReg = sfr;
    PutWindowWord(kGsuSfrLow, sfr);
    Window(kGsuPbr) = static_cast<uint8_t>(g.vPrgBankReg);
    Window(kGsuRombr) = static_cast<uint8_t>(g.vRomBankReg);
    Window(kGsuRambr) = static_cast<uint8_t>(g.vRamBankReg);
    PutWindowWord(kGsuCbrLow, g.vCacheBaseReg);
}

uint32_t GsuLineInstructionCount()
{
    uint32_t count = GsuHostLink.vLineBudget;
    // CLSR bit 0 selects the fast clock, 2.5 times the slow one. Multiplying before dividing keeps
    // the half: 370 * 5 / 2 = 925.
    if (Window(kGsuClsr) & 1)
        count = count * 5 / 2;
    // 0 is no setting at all: the default speed, never a GSU that runs nothing.
    const uint32_t percent = Settings.SuperFxClockPercent ? Settings.SuperFxClockPercent : kDefaultSpeedPercent;
    count = static_cast<uint32_t>(static_cast<uint64_t>(count) * percent / 100);
    return count > 0 ? count : 1;
}

void KzvRunSuperFXLine()
{
    KzvGsuState &g = GsuState;
    const uint8_t scmr = Window(kGsuScmr);
    if (!(Window(kGsuSfrLow) & kSfrGo))
        return;
    // With neither bus granted, only cached code can run. Returning leaves GO set and the
    // registers as they are, so the program waits. R15 and CBR come from the window because the
    // record is loaded only further down.
    if (!(scmr & (kScmrRon | kScmrRan)) && !CacheHolds(WindowWord(2 * 15), WindowWord(kGsuCbrLow)))
        return;
    const uint32_t count = GsuLineInstructionCount();
    GsuLoadRegisters();
    if (MayRun()) {
        // Cleared so that the IRQ bit tested below can only come from this run.
        g.vStatusReg &= ~kSfrIrq;
        GsuExecute(count);
    } else {
        g.vStatusReg &= ~kSfrGo;
    }
    GsuStoreRegisters();
    // The interrupt is passed on once the program has stopped; a run that merely used up its
    // budget still has GO set.
    if ((g.vStatusReg & kSfrIrq) && !(g.vStatusReg & kSfrGo))
        Cpu.IRQExternal = 1;
}

// The stretch of code FetchStepByte may read without further tests. It is derived from the program
// bank, the cache base and the valid lines, so it must be emptied when these come to select other
// code.
KzvGsuFetchWindow GsuFetchWindow;

uint8_t GsuFetchOutsideWindow(uint32_t pc)
{
    KzvGsuState &g = GsuState;
    KzvGsuFetchWindow &w = GsuFetchWindow;
    const uint32_t base = g.vCacheBaseReg & 0xFFFF;
    const uint32_t offset = CacheOffset(pc, base);
    if (offset >= kGsuCacheSize) {
        // The program bank up to the cache on either side of pc.
        const uint32_t cacheEnd = base + kGsuCacheSize;
        // With a 512-byte cache at 0x8000, pc 0x9000 gives 0x8200 up to the bank's end, and pc
        // 0x1000 gives 0 up to 0x8000. At base 0xFF00 the cache wraps over 0x0000 to 0x00FF, so a
        // pc below the base starts its window at 0x0100.
        w.Start = pc < base ? (cacheEnd > kGsuBankSize ? cacheEnd - kGsuBankSize : 0) : cacheEnd;
        w.Length = (pc < base ? base : kGsuBankSize) - w.Start;
        w.Base = reinterpret_cast<uintptr_t>(g.pvPrgBank);
        return g.pvPrgBank[pc];
    }
    // A line is filled whole on first use, for instance 0x120 to 0x12F for offset 0x123; the
    // source address wraps at the bank's end.
    if (!(g.vCacheFlags & GsuCacheLineBit(offset))) {
        const uint32_t line = offset & ~kCacheLineMask;
        for (uint32_t k = 0; k < kCacheLineSize; ++k)
            g.pvCache[line + k] = g.pvPrgBank[(base + line + k) & 0xFFFF];
        g.vCacheFlags |= GsuCacheLineBit(offset);
    }
    // The valid lines next to pc's, as long as R15 does not wrap within them.
    const uint32_t lowest = offset > pc ? offset - pc : 0;
    // With base 0xFF00, R15 wraps at offset 0x100: pc 0x0010 (offset 0x110) gets a lowest of
    // 0x100, and pc 0xFFF0 (offset 0xF0) gets a highest of 0x100.
    const uint32_t highest = std::min(kGsuCacheSize, offset + (kGsuBankSize - pc));
    uint32_t first = offset & ~kCacheLineMask, end = first + kCacheLineSize;
    while (first >= lowest + kCacheLineSize && (g.vCacheFlags & GsuCacheLineBit(first - kCacheLineSize)))
        first -= kCacheLineSize;
    while (end + kCacheLineSize <= highest && (g.vCacheFlags & GsuCacheLineBit(end)))
        end += kCacheLineSize;
    // Needed when the base is no multiple of 16, since the wrap point then lies inside a line.
    first = std::max(first, lowest);
    end = std::min(end, highest);
    w.Start = pc - (offset - first);
    w.Length = end - first;
    // Biased so that Base + pc is the address of the byte at `offset`. Base itself may lie outside
    // the cache, which is why it is an integer and not a pointer.
    w.Base = reinterpret_cast<uintptr_t>(g.pvCache) + offset - pc;
    return g.pvCache[offset];
}

void GsuExecute(uint32_t count)
{
    KzvGsuState &g = GsuState;
    // Memory, banks or registers may have changed since the last run, so the old window is not
    // kept.
    GsuEmptyFetchWindow();
    g.vCounter = count;
    if (!(g.vStatusReg & kSfrGo))
        return;
    for (;;) {
        if (g.vCounter == 0) {
            --g.vCounter;
            return;
        }
        --g.vCounter;
        // The step before fetched this opcode, so the byte after a jump is still executed.
        const uint32_t opcode = g.vPipe;
        const int next = FetchStepByte();
        if (next == kWaitForBus) {
            // The instruction in the pipe runs once the bus is back; GO stays set.
            ++g.vCounter;
            return;
        }
        g.vPipe = static_cast<uint8_t>(next);
        // The ALT bits lie above the opcode byte and pick one of four sets of 256 handlers. The
        // pipe already holds the following byte, which a handler can take as its operand.
        GsuOpcodeTable[(g.vStatusReg & (kSfrAlt1 | kSfrAlt2)) | opcode]();
        if (!(g.vStatusReg & kSfrGo))
            return;
    }
}

// --- snapshot block "SFX" ------------------------------------------------------------------------

namespace {

#define GSU_INT(member) KZV_INT_FIELD(KzvGsuState, member)
// Pointers are stored as distances from a base in the same record, so a snapshot does not depend
// on where memory was allocated.
#define GSU_POINTER_AT(name, offset, base)                                                          \
    FieldDescriptor { static_cast<int32_t>(offset), static_cast<int32_t>(offsetof(KzvGsuState, base)), 4, \
                      FieldPointer, 6, kFieldNotDropped, name }
#define GSU_POINTER(member, base) GSU_POINTER_AT(#member, offsetof(KzvGsuState, member), base)
#define GSU_SCREEN(i)                                                                               \
    GSU_POINTER_AT("apvScreen[" #i "]", offsetof(KzvGsuState, apvScreen) + (i) * sizeof(uint8_t *), pvRam)
#define GSU_RAM_BANK(i)                                                                             \
    GSU_POINTER_AT("apvRamBank[" #i "]", offsetof(KzvGsuState, apvRamBank) + (i) * sizeof(uint8_t *), pvRam)

// Entries are packed in this order, so moving one changes the block's layout. The bank counts and
// host pointers are stored too, but GsuPostLoad replaces them.
const FieldDescriptor kGsuFields[] = {
    KZV_FIELD(KzvGsuState, avReg, FieldDwords, 16, 6, kFieldNotDropped),
    GSU_INT(vColorReg),
    GSU_INT(vPlotOptionReg),
    GSU_INT(vStatusReg),
    GSU_INT(vPrgBankReg),
    GSU_INT(vRomBankReg),
    GSU_INT(vRamBankReg),
    GSU_INT(vCacheBaseReg),
    GSU_INT(vCacheFlags),
    GSU_INT(vLastRamAdr),
    GSU_POINTER(pvDreg, pvRegBase),
    GSU_POINTER(pvSreg, pvRegBase),
    GSU_INT(vRomBuffer),
    GSU_INT(vPipe),
    GSU_INT(vPipeAdr),
    GSU_INT(vSign),
    GSU_INT(vZero),
    GSU_INT(vCarry),
    GSU_INT(vOverflow),
    GSU_INT(vErrorCode),
    GSU_INT(vIllegalAddress),
    GSU_INT(bBreakPoint),
    GSU_INT(vBreakPoint),
    GSU_INT(vStepPoint),
    GSU_INT(nRamBanks),
    GSU_INT(nRomBanks),
    GSU_INT(vMode),
    GSU_INT(vPrevMode),
    GSU_POINTER(pvScreenBase, pvRam),
    GSU_SCREEN(0), GSU_SCREEN(1), GSU_SCREEN(2), GSU_SCREEN(3), GSU_SCREEN(4), GSU_SCREEN(5),
    GSU_SCREEN(6), GSU_SCREEN(7), GSU_SCREEN(8), GSU_SCREEN(9), GSU_SCREEN(10), GSU_SCREEN(11),
    GSU_SCREEN(12), GSU_SCREEN(13), GSU_SCREEN(14), GSU_SCREEN(15), GSU_SCREEN(16), GSU_SCREEN(17),
    GSU_SCREEN(18), GSU_SCREEN(19), GSU_SCREEN(20), GSU_SCREEN(21), GSU_SCREEN(22), GSU_SCREEN(23),
    GSU_SCREEN(24), GSU_SCREEN(25), GSU_SCREEN(26), GSU_SCREEN(27), GSU_SCREEN(28), GSU_SCREEN(29),
    GSU_SCREEN(30), GSU_SCREEN(31),
    KZV_FIELD(KzvGsuState, x, FieldDwords, 32, 6, kFieldNotDropped),
    GSU_INT(vScreenHeight),
    GSU_INT(vScreenRealHeight),
    GSU_INT(vPrevScreenHeight),
    GSU_INT(vScreenSize),
    GSU_POINTER(pvRamBank, apvRamBank),
    GSU_POINTER(pvRomBank, apvRomBank),
    GSU_POINTER(pvPrgBank, apvRomBank),
    GSU_RAM_BANK(0), GSU_RAM_BANK(1), GSU_RAM_BANK(2), GSU_RAM_BANK(3),
    GSU_INT(bCacheActive),
    GSU_POINTER(pvCache, pvRegisters),
    KZV_FIELD(KzvGsuState, avCacheBackup, FieldBytes, 512, 6, kFieldNotDropped),
    GSU_INT(vCounter),
    GSU_INT(vInstCount),
    GSU_INT(vSCBRDirty),
};
static_assert(sizeof kGsuFields / sizeof kGsuFields[0] == 79);

bool SuperFxFitted()
{
    return Settings.HasSuperFX != 0;
}

// Dreg and Sreg are stored relative to pvRegBase, 20 bytes for R5, so the base has to point at
// this record's registers before packing.
void GsuPreSave()
{
    GsuState.pvRegBase = GsuState.avReg;
}

// Index of a register pointer inside the record's register file, or -1.
int RegisterIndex(const KzvGsuState &g, const uint32_t *cell)
{
    // In a staged copy pvRegBase is still the live register file, and both pointers were computed
    // from it. A distance of 20 gives 5; 22, or 64 and above, gives -1.
    const uintptr_t base = reinterpret_cast<uintptr_t>(g.pvRegBase);
    const uintptr_t at = reinterpret_cast<uintptr_t>(cell);
    if (at < base || (at - base) % sizeof(uint32_t) != 0 || (at - base) / sizeof(uint32_t) >= 16)
        return -1;
    return static_cast<int>((at - base) / sizeof(uint32_t));
}

bool IsScreenHeight(uint32_t h)
{
    return h == 128 || h == 160 || h == 192 || h == 256;
}

// Everything that indexes, points or dispatches; the pointers into RAM, ROM and the window are
// not trusted at all (post_load rebuilds them).
bool GsuCheck(const void *staged, int)
{
    const KzvGsuState &g = *static_cast<const KzvGsuState *>(staged);
    // All ones in vPrevMode is accepted because a restart and GsuPostLoad write that value
    // themselves.
    return RegisterIndex(g, g.pvDreg) >= 0 && RegisterIndex(g, g.pvSreg) >= 0 && g.vMode <= 3 &&
           (g.vPrevMode <= 3 || g.vPrevMode == 0xFFFFFFFFu) && g.vPrgBankReg <= 0x7F && g.vRomBankReg <= 0x7F &&
           g.vRamBankReg <= 3 && g.vCacheBaseReg <= 0xFFFF && IsScreenHeight(g.vScreenHeight) &&
           IsScreenHeight(g.vScreenRealHeight);
}

// The bank counts and every host pointer come from the cartridge, never from the file.
void GsuPostLoad(int)
{
    KzvGsuState &g = GsuState;
    // Both indexes are taken first, while pvRegBase is still the base the pointers were computed
    // from; GsuCheck has ruled out -1.
    const int dreg = RegisterIndex(g, g.pvDreg);
    const int sreg = RegisterIndex(g, g.pvSreg);
    CopyHostLink();
    g.pvDreg = &g.avReg[dreg];
    g.pvSreg = &g.avReg[sreg];
    BuildBankTables();
    SelectBanks();
    g.pvCache = g.pvRegisters + kGsuCache;
    GsuPlaceScreen();
    g.vPrevMode = 0xFFFFFFFFu;
    GsuUpdateScreenPointers();
    GsuSelectPixelHandlers();
}

} // namespace

const SnapshotChipBlock kGsuSnapshotBlock = {
    "SFX", &SuperFxFitted, &GsuState, sizeof(KzvGsuState), kGsuFields,
    static_cast<int>(sizeof kGsuFields / sizeof kGsuFields[0]), nullptr, 0, &GsuPreSave, &GsuCheck, &GsuPostLoad,
};
