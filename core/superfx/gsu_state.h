// The GSU's own record and tables, shared by its state, register window, instruction and pixel
// files (and by tests and benchmarks). The rest of the core goes through superfx.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/services/snapshot_chips.h"
#include "core/superfx/superfx.h"

using GsuHandler = void (*)();

// Status register (SFR) bits.
constexpr uint32_t kSfrZ = 0x0002;
constexpr uint32_t kSfrCy = 0x0004;
constexpr uint32_t kSfrS = 0x0008;
constexpr uint32_t kSfrOv = 0x0010;
constexpr uint32_t kSfrGo = 0x0020;
constexpr uint32_t kSfrAlt1 = 0x0100;
constexpr uint32_t kSfrAlt2 = 0x0200;
constexpr uint32_t kSfrB = 0x1000;
constexpr uint32_t kSfrIrq = 0x8000;
// What every finished instruction clears.
constexpr uint32_t kSfrPrefixBits = kSfrAlt1 | kSfrAlt2 | kSfrB;

// Register window offsets (from $3000).
constexpr uint32_t kGsuSfrLow = 0x30;
constexpr uint32_t kGsuSfrHigh = 0x31;
constexpr uint32_t kGsuPbr = 0x34;
constexpr uint32_t kGsuRombr = 0x36;
constexpr uint32_t kGsuCfgr = 0x37;
constexpr uint32_t kGsuScbr = 0x38;
constexpr uint32_t kGsuClsr = 0x39;
constexpr uint32_t kGsuScmr = 0x3A;
constexpr uint32_t kGsuVcr = 0x3B;
constexpr uint32_t kGsuRambr = 0x3C;
constexpr uint32_t kGsuCbrLow = 0x3E;
constexpr uint32_t kGsuCbrHigh = 0x3F;
constexpr uint32_t kGsuCache = 0x100;
constexpr uint32_t kGsuWindowSize = 0x300;
constexpr uint32_t kGsuCacheSize = 0x200;

// SCMR bits.
constexpr uint8_t kScmrRan = 0x08;
constexpr uint8_t kScmrRon = 0x10;

constexpr uint32_t kGsuBankSize = 0x10000;
constexpr uint32_t kGsuMaxRomBanks = 32;

struct KzvGsuState {
    uint32_t avReg[16];
    uint32_t vColorReg;
    uint32_t vPlotOptionReg;
    uint32_t vStatusReg;
    uint32_t vPrgBankReg;
    uint32_t vRomBankReg;
    uint32_t vRamBankReg;
    uint32_t vCacheBaseReg;
    uint32_t vCacheFlags;
    uint32_t vLastRamAdr;
    uint32_t *pvDreg;
    uint32_t *pvSreg;
    uint8_t vRomBuffer;
    uint8_t vPipe;
    uint32_t vPipeAdr;
    uint32_t vSign;
    uint32_t vZero;
    uint32_t vCarry;
    uint32_t vOverflow;
    uint32_t vErrorCode;
    uint32_t vIllegalAddress;
    uint8_t bBreakPoint;
    uint32_t vBreakPoint;
    uint32_t vStepPoint;
    uint8_t *pvRegisters;
    uint32_t nRamBanks;
    uint8_t *pvRam;
    uint32_t nRomBanks;
    uint8_t *pvRom;
    uint32_t vMode;
    uint32_t vPrevMode;
    uint8_t *pvScreenBase;
    uint8_t *apvScreen[32];
    int32_t x[32];
    uint32_t vScreenHeight;
    uint32_t vScreenRealHeight;
    uint32_t vPrevScreenHeight;
    uint32_t vScreenSize;
    GsuHandler pfPlot;
    GsuHandler pfRpix;
    uint8_t *pvRamBank;
    uint8_t *pvRomBank;
    uint8_t *pvPrgBank;
    uint8_t *apvRamBank[4];
    uint8_t *apvRomBank[256];
    uint8_t bCacheActive;
    uint8_t *pvCache;
    uint8_t avCacheBackup[512];
    uint32_t vCounter;
    uint32_t vInstCount;
    uint32_t vSCBRDirty;
    uint32_t *pvRegBase;
};

extern KzvGsuState GsuState;
// Handler per ALT mode x 256 + opcode.
extern std::array<GsuHandler, 1024> GsuOpcodeTable;
// PLOT for colour modes 0-3 and an empty fifth, then RPIX in the same order.
extern const GsuHandler GsuPlotTable[10];

// Snapshot block "SFX".
extern const SnapshotChipBlock kGsuSnapshotBlock;

// Fetch and dispatch up to count instructions.
void GsuExecute(uint32_t count);
void GsuLoadRegisters();
void GsuStoreRegisters();
// Instructions the line run allows now (the line budget, fast clock and speed percent).
uint32_t GsuLineInstructionCount();
// Clears the cache line flags and marks the cache inactive.
void GsuInvalidateCache();
// Screen base, heights, colour mode, size, PLOT/RPIX choice, then the column pointers.
void GsuSetUpScreen();
void GsuUpdateScreenPointers();
// Screen size from the colour mode and SCMR height, and the base from SCBR clamped into the RAM.
void GsuPlaceScreen();
// pfPlot/pfRpix for vMode, also placed into the PLOT and RPIX slots of the instruction table.
void GsuSelectPixelHandlers();
// Pixel-model handlers placed in the instruction table (PLOT/RPIX per colour depth, COLOR, CMODE,
// GETC).
void GsuPlot2bpp();
void GsuPlot4bpp();
void GsuPlot8bpp();
void GsuRpix2bpp();
void GsuRpix4bpp();
void GsuRpix8bpp();
void GsuOp4E_Alt02();
void GsuOp4E_Alt13();
void GsuOpDF_Alt01();

// Flag bit of the cache line holding a cache offset (0-511): the line at window address
// $3100 + offset, bit (address >> 4) & 31, as the main processor's writes set it.
inline uint32_t GsuCacheLineBit(uint32_t offset)
{
    return 1u << (((offset >> 4) + (kGsuCache >> 4)) & 31);
}

// Where instruction bytes come from over a stretch of R15 values: the byte for R15 in
// Start..Start+Length-1 lies at host address Base + R15, in the program bank outside the cache or
// in valid cache lines. Not saved: emptied at each run start and whenever the cache is
// invalidated, and rebuilt when R15 leaves it.
struct KzvGsuFetchWindow {
    uint32_t Start;
    uint32_t Length;
    uintptr_t Base;
};
extern KzvGsuFetchWindow GsuFetchWindow;

inline void GsuEmptyFetchWindow()
{
    GsuFetchWindow.Length = 0;
}

// The instruction byte at pc (outside the window), the window rebuilt around it. Within the 512
// cache bytes from CBR the byte comes out of the cache, a line not yet valid being loaded from
// the program bank first; elsewhere from the program bank.
uint8_t GsuFetchOutsideWindow(uint32_t pc);

// The instruction byte at R15.
inline uint8_t GsuFetchInstructionByte()
{
    const uint32_t pc = GsuState.avReg[15] & 0xFFFF;
    if (pc - GsuFetchWindow.Start < GsuFetchWindow.Length)
        return *reinterpret_cast<const uint8_t *>(GsuFetchWindow.Base + pc);
    return GsuFetchOutsideWindow(pc);
}

// The byte at R14 in the current ROM bank.
inline void GsuReloadRomBuffer()
{
    GsuState.vRomBuffer = GsuState.pvRomBank[GsuState.avReg[14] & 0xFFFF];
}
