// The GSU register window $3000-$32FF as the main processor sees it, and the cache line flags.
#include "core/cpu/cpu_state.h"
#include "core/superfx/gsu_state.h"

namespace {

// Maps processor accesses onto the GSU register image and carries out their side effects. Writing
// the high byte of R15, or raising the Go bit, runs the GSU inside the write, while dropping Go
// empties the cache state.
constexpr uint8_t kGoBit = 0x20;
constexpr uint8_t kIrqHighBit = 0x80;
constexpr uint32_t kR15High = 0x1F;

// A write that starts the GSU runs one budget now, once per line.
void StartRun()
{
    // A second start in the same line leaves Go set in the image but runs nothing now.
    if (GsuHostLink.bRanThisLine)
        return;
    KzvRunSuperFXLine();
    GsuHostLink.bRanThisLine = 1;
}

} // namespace

void GsuInvalidateCache()
{
    GsuState.vCacheFlags = 0;
    GsuState.bCacheActive = 0;
    GsuEmptyFetchWindow();
}

uint8_t KzvReadSuperFXPort(uint16_t address)
{
    const uint32_t offset = (address - 0x3000u) % kGsuWindowSize;
    if (offset == kGsuVcr)
        return 0;
    uint8_t &cell = GsuState.pvRegisters[offset];
    const uint8_t value = cell;
    if (offset == kGsuSfrHigh) {
        Cpu.IRQExternal = 0;
        // The caller still gets the bit: 0x84 is returned and 0x04 stays behind.
        cell = value & ~kIrqHighBit;
    }
    return value;
}

void KzvWriteSuperFXPort(uint8_t value, uint16_t address)
{
    KzvGsuState &g = GsuState;
    const uint32_t offset = (address - 0x3000u) % kGsuWindowSize;
    uint8_t &cell = g.pvRegisters[offset];
    switch (offset) {
    case kR15High:
        cell = value;
        // Go is stored before the run, so the run starts with it set.
        g.pvRegisters[kGsuSfrLow] |= kGoBit;
        StartRun();
        return;
    case kGsuSfrLow: {
        const uint8_t old = cell;
        cell = value;
        // Only a change of Go acts; writing 0x20 over 0x20 just stores it.
        if (!((old ^ value) & kGoBit))
            return;
        if (value & kGoBit) {
            StartRun();
        } else {
            g.vCacheBaseReg = 0;
            GsuInvalidateCache();
        }
        return;
    }
    case kGsuPbr:
    case kGsuRombr:
        cell = value & 0x7F;
        return;
    case kGsuScbr:
        cell = value;
        // Makes the next GsuUpdateScreenPointers rebuild even if mode and height are unchanged.
        g.vSCBRDirty = 1;
        return;
    case kGsuVcr:
        return;
    case kGsuRambr:
        cell = value;
        g.vRamBankReg = value & 3;
        g.pvRamBank = g.apvRamBank[value & 3];
        return;
    default:
        cell = value;
        // A 16-byte cache line is flagged once its last byte is written, so lines must be filled
        // upwards.
        if (offset >= kGsuCache && (offset & 0xF) == 0xF)
            g.vCacheFlags |= 1u << ((address >> 4) & 31);
        return;
    }
}
