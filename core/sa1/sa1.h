// The SA-1: a second 65C816 on the cartridge with its own maps, registers $2200-$23FF, H/V timer,
// interrupts in both directions, Super MMC banks, BW-RAM windows and bitmap views, DMA, character
// conversion, arithmetic unit and variable-length bit reader.
//
// Its registers and its 2 KiB I-RAM are bytes of the I/O register image ($2200-$23FF, $3000-$37FF).
#pragma once
#include "core/memory/core_linkage.h"
#include <array>
#include <cstdint>

#include "core/cpu/cpu_state.h"
#include "core/services/snapshot_chips.h"

// The SA-1's own read and write maps, in the entry format of the main processor's maps; the SA-1
// gives codes 4, 7, 8 and 9 their BW-RAM meanings.
extern uint64_t Sa1ReadMap[4096] KZV_CORE_LOCAL;
extern uint64_t Sa1WriteMap[4096] KZV_CORE_LOCAL;

// The SA-1's whole state. The register file and the decode state are the main processor's record
// types, so that one handler family serves both processors.
struct KzvSa1State {
    KzvCpuRegisters Registers; // DB, P (E in bit 8), A, D, S, X, Y, PC, PB
    KzvCpuFlagCache Decode;    // current table and lengths, split flags, ShiftedPB, ShiftedDB
    uint32_t Flags;            // STP sets 0x1001; nothing reads it
    int32_t Cycles;            // thirds of a master cycle; rebased by 3 x H_Max at every line end
    int32_t PrevCycles;        // Cycles at the last timer update
    uintptr_t PCBase;          // biased fetch base of PB:PC's block; 0: fetch through the bus
    uint8_t WaitingForInterrupt;
    uint8_t *BwRamWindow;      // the SA-1's BW-RAM window at $6000-$7FFF ($2225)
    uint8_t in_char_dma;       // 1 while a type-1 conversion is armed; the type-2 ring slot 0-7
    uint8_t TimerIRQLastState;
    uint16_t HTimerIRQPos;
    uint16_t VTimerIRQPos;
    int16_t HCounter;
    int16_t VCounter;
    int16_t PrevHCounter;
    int32_t MemSpeed;   // access time of the opcode-fetch region: 6 or 12 units
    int32_t MemSpeedx2;
    int32_t arithmetic_op; // 0 multiply, 1 divide, 2 and 3 cumulative sum
    int16_t op1;
    int16_t op2;
    uint64_t sum;          // 40 bits readable
    uint8_t overflow;
    uint8_t VirtualBitmapFormat; // 2 or 4 bits per pixel of the bitmap views
    uint8_t variable_bit_pos;    // 0-15
    uint8_t DmaInFlight;         // 1 while a normal DMA between I-RAM and BW-RAM runs
    int32_t DmaEnd;              // Cycles at which it ends (rebased with Cycles)
    uint32_t FetchBlock;         // not saved: PC >> 12 of the block PCBase was computed for
    uint8_t FetchRegion;         // not saved: the KzvSa1Region of that block
    uint32_t FetchEnd;           // not saved: block offset where PCBase stops ($1000; $800 below a gap)
};
extern KzvSa1State Sa1State KZV_CORE_LOCAL;
extern uint8_t Sa1OpenBus KZV_CORE_LOCAL; // last byte on the SA-1's data bus; not saved

// Handler tables in the SA-1's order: M1X1, M1X0, M0X1, M0X0, E1, Slow.
enum KzvSa1TableIndex { Sa1TableM1X1, Sa1TableM1X0, Sa1TableM0X1, Sa1TableM0X0, Sa1TableE1, Sa1TableSlow };
extern const std::array<std::array<KzvOpcodeHandler, 256>, 6> Sa1OpcodeTables KZV_CORE_LOCAL;

// Registers $2200-$23FF, as either processor writes and reads them.
void KzvSa1WriteRegister(uint8_t value, uint16_t address);
// `openBus` is what the reading processor's bus holds ($230E drives nothing).
uint8_t KzvSa1ReadRegister(uint16_t address, uint8_t openBus);

// Runs the SA-1 until its Cycles reaches three times the main processor's (after every
// main-processor instruction); takes its interrupts and advances its timer.
void KzvSa1RunSlice();
// Registers, processor, bank mapping, windows, timer and units to their start values (both resets).
void KzvSa1Reset();
void KzvSa1SelectOpcodeTable();
// After a snapshot load: shifted banks, fetch base, split flags, tables, bitmap depth, both BW-RAM
// windows and the Super MMC banks rebuilt from the loaded registers and register image.
void KzvSa1RestoreAfterLoad();

// The memories the SA-1 shares with the main processor, as the SA-1 sees an address.
// Sa1RegionUnshared marks a slice in which the main processor holds none of them.
enum KzvSa1Region : uint8_t { Sa1RegionNone, Sa1RegionRom, Sa1RegionIram, Sa1RegionBwRam, Sa1RegionUnshared = 0xFF };

// The memory an address of the main processor (sa1 false) or of the SA-1 reaches, per 4 KiB
// block: ROM in $8000-$FFFF and banks $C0-$FF, BW-RAM at $6000-$7FFF and in banks $40-$6F, I-RAM
// at $3000-$37FF and, for the SA-1, $0000-$07FF (each taken with the rest of its block).
constexpr KzvSa1Region KzvSa1BlockRegion(uint32_t block, bool sa1)
{
    const uint32_t bank = block >> 4;
    const uint32_t offset = (block & 0xF) << 12;
    if (bank >= 0xC0)
        return Sa1RegionRom;
    if (bank & 0x40)
        return bank < 0x70 ? Sa1RegionBwRam : Sa1RegionNone; // $7E-$7F is work RAM
    if (offset & 0x8000)
        return Sa1RegionRom;
    if (offset >= 0x6000)
        return Sa1RegionBwRam;
    if (offset == 0x3000 || (sa1 && offset == 0x0000))
        return Sa1RegionIram;
    return Sa1RegionNone;
}

struct KzvSa1RegionTable {
    uint8_t Region[4096];
};

constexpr KzvSa1RegionTable KzvSa1BuildRegionTable(bool sa1)
{
    KzvSa1RegionTable t{};
    for (uint32_t b = 0; b < 4096; ++b)
        t.Region[b] = KzvSa1BlockRegion(b, sa1);
    return t;
}

inline constexpr KzvSa1RegionTable kSa1Regions = KzvSa1BuildRegionTable(true);
inline constexpr KzvSa1RegionTable kSa1MainRegions = KzvSa1BuildRegionTable(false);

inline KzvSa1Region KzvSa1MainRegionOf(uint32_t address)
{
    return static_cast<KzvSa1Region>(kSa1MainRegions.Region[(address >> 12) & 0xFFF]);
}

inline KzvSa1Region KzvSa1RegionOf(uint32_t address)
{
    return static_cast<KzvSa1Region>(kSa1Regions.Region[(address >> 12) & 0xFFF]);
}

// Per 2 KiB of the SA-1's addresses, the bits its fast access path tests: the bit (1 << region)
// of the shared memory the block reaches, and kSa1Unanswered where nothing answers (reads give
// open bus, writes are lost) though the 4 KiB map entry holds memory: on the cartridge,
// $0800-$0FFF and $3800-$3FFF of banks $00-$3F and $80-$BF, past the 2 KiB of I-RAM.
constexpr uint8_t kSa1Unanswered = 0x80;

constexpr uint8_t KzvSa1RegionBit(KzvSa1Region region)
{
    return region == Sa1RegionRom || region == Sa1RegionIram || region == Sa1RegionBwRam
               ? static_cast<uint8_t>(1u << region)
               : uint8_t{0};
}

struct KzvSa1AccessTable {
    uint8_t Bits[8192];
};
extern KzvSa1AccessTable Sa1Access KZV_CORE_LOCAL;
// Marks (or clears) $0800-$0FFF and $3800-$3FFF of the low banks as unanswered; the map builder
// marks them.
void KzvSa1SetIramGap(bool unanswered);

inline uint8_t KzvSa1AccessBits(uint32_t address)
{
    return Sa1Access.Bits[(address >> 11) & 0x1FFF];
}

inline bool KzvSa1Unanswered(uint32_t address)
{
    return (KzvSa1AccessBits(address) & kSa1Unanswered) != 0;
}

// Which memory the main processor holds during the current slice; an SA-1 access to it waits
// for the main processor's share of each of its bus cycles. Not saved: every slice sets it.
struct KzvSa1Contention {
    KzvSa1Region Region;
    uint8_t Divert; // kSa1Unanswered | the bit of Region: accesses that leave the fast path
    uint32_t RomWord; // the ROM word the SA-1 last read while sharing the ROM (~0: none)
    int32_t RomFetch; // Cycles from which its bytes could be read
    // A main-processor DMA or HDMA of the last instruction: the memory its A bus read and its
    // length in SA-1 units, which the next slice spends sharing that memory.
    KzvSa1Region TransferRegion;
    int32_t TransferUnits;
    bool SlowIram; // I-RAM is held for a DMA's 8-cycle accesses, not the processor's 6-cycle ones
    int32_t RefreshInTransfer; // master cycles of work-RAM refresh inside the running DMA channel
};
extern KzvSa1Contention Sa1Contention KZV_CORE_LOCAL;

struct KzvSa1DivertTable {
    uint8_t Bits[256];
};

constexpr KzvSa1DivertTable KzvSa1BuildDivertTable()
{
    KzvSa1DivertTable t{};
    for (uint32_t r = 0; r < 256; ++r)
        t.Bits[r] = static_cast<uint8_t>(kSa1Unanswered | KzvSa1RegionBit(static_cast<KzvSa1Region>(r)));
    return t;
}

inline constexpr KzvSa1DivertTable kSa1Divert = KzvSa1BuildDivertTable();

inline void KzvSa1HoldRegion(KzvSa1Region region)
{
    Sa1Contention.Region = region;
    Sa1Contention.Divert = kSa1Divert.Bits[region];
}

// Region and Divert for the main processor running code in each 4 KiB block (a block that
// reaches no shared memory leaves the slice unshared), loaded in one go at every slice.
struct KzvSa1Hold {
    KzvSa1Region Region;
    uint8_t Divert;
};

struct KzvSa1HoldTable {
    KzvSa1Hold Block[4096];
};

constexpr KzvSa1HoldTable KzvSa1BuildHoldTable()
{
    KzvSa1HoldTable t{};
    for (uint32_t b = 0; b < 4096; ++b) {
        const KzvSa1Region r = KzvSa1BlockRegion(b, false);
        const KzvSa1Region held = r == Sa1RegionNone ? Sa1RegionUnshared : r;
        t.Block[b] = {held, kSa1Divert.Bits[held]};
    }
    return t;
}

inline constexpr KzvSa1HoldTable kSa1MainHolds = KzvSa1BuildHoldTable();
// A main-processor DMA or HDMA read `masterCycles` of bus time from `source` on.
void KzvSa1NoteMainTransfer(uint32_t source, int32_t masterCycles);
// The work-RAM refresh paused a DMA channel for `masterCycles`: the memory stays held meanwhile.
inline void KzvSa1NoteMainRefresh(int32_t masterCycles)
{
    Sa1Contention.RefreshInTransfer += masterCycles;
}

// Timed bus of the SA-1: every access charges Cycles by the memory it reaches. Wrap: 0 none,
// 1 bank, 2 page.
uint8_t KzvSa1ReadByte(uint32_t address);
uint16_t KzvSa1ReadWord(uint32_t address, int wrap);
void KzvSa1WriteByte(uint8_t value, uint32_t address);
void KzvSa1WriteWord(uint16_t value, uint32_t address, int wrap, int highFirst);
// Moves PB:PC and renews ShiftedPB, MemSpeed and PCBase.
void KzvSa1SetFetchBase(uint32_t address);
// Applies Super MMC register $2220 + index to the main and SA-1 read maps.
void KzvSa1MapMmcBank(int index, uint8_t value);
// Applies $2224 to the main processor's BW-RAM window.
void KzvSa1SetMainBwRamWindow(uint8_t value);
// Applies $2225 to the SA-1's $6000-$7FFF entries and BwRamWindow.
void KzvSa1SetBwRamBitmapWindow(uint8_t value);

// Units started by register writes.
void KzvSa1Dma();
// A normal DMA between the RAMs ends: $2301's DMA bit is set.
void KzvSa1FinishDma();

inline void KzvSa1CatchUpDma()
{
    if (Sa1State.DmaInFlight && Sa1State.Cycles - Sa1State.DmaEnd >= 0)
        KzvSa1FinishDma();
}

// The line end moves the SA-1's clock back by the line's units, and its DMA's end with it.
inline void KzvSa1Rebase(int32_t units)
{
    Sa1State.Cycles -= units;
    // A ROM word read long ago only needs to stay in the past (four slots back will do).
    const int32_t past = Sa1State.Cycles - 96;
    Sa1Contention.RomFetch = Sa1Contention.RomFetch - past > units ? Sa1Contention.RomFetch - units : past;
    if (Sa1State.DmaInFlight)
        Sa1State.DmaEnd -= units;
}
void KzvSa1CharConversion2();
void KzvSa1Arithmetic();
void KzvSa1ReadVariableBits(bool advance, bool fixed);

// Snapshot blocks SA1 (run state) and SAR (registers).
extern const SnapshotChipBlock KzvSa1SnapshotBlock KZV_CORE_LOCAL;
extern const SnapshotChipBlock KzvSa1RegistersSnapshotBlock KZV_CORE_LOCAL;
