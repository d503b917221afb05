#include "core/cpu/hdma.h"

#include <bit>

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"

static constexpr int32_t kHdmaByteCycles = 8;
static constexpr int32_t kIndirectLoadCycles = 16;
static constexpr uint32_t kBlockSize = 0x1000;
static constexpr uint16_t kOamAddressHackStart = 0x10C;

// Host pointer to the next data byte of each channel, or null: looked up at each table load and
// forgotten when the channel's address registers are written.
static const uint8_t *HdmaDataPointer[8];

void KzvClearHdmaDataPointer(int channel)
{
    HdmaDataPointer[channel & 7] = nullptr;
}

static inline uint16_t &DataAddressField(KzvDmaChannel &d)
{
    return d.HDMAIndirectAddressing ? d.DMACount_Or_HDMAIndirectAddress : d.Address;
}

static inline uint32_t DataBank(const KzvDmaChannel &d)
{
    return d.HDMAIndirectAddressing ? d.IndirectBank : d.ABank;
}

static inline uint32_t DataAddress(KzvDmaChannel &d)
{
    return DataBank(d) << 16 | DataAddressField(d);
}

static inline uint32_t TableAddress(const KzvDmaChannel &d)
{
    return static_cast<uint32_t>(d.ABank) << 16 | d.Address;
}

// Reads the next line byte of channel n's table; a zero byte ends the channel and removes it from
// mask.
static void LoadLineByte(int n, uint8_t &mask)
{
    KzvDmaChannel &d = DmaChannels[n];
    const uint8_t line = KzvCpuReadByte(TableAddress(d));
    Cpu.Cycles += kHdmaByteCycles;
    if (line != 0) {
        if (line == 0x80) {
            d.Repeat = 1;
            d.LineCount = 128;
        } else {
            d.Repeat = (line & 0x80) ? 0 : 1;
            d.LineCount = line & 0x7F;
        }
        d.Address = static_cast<uint16_t>(d.Address + 1);
        d.DoTransfer = 1;
        if (d.HDMAIndirectAddressing) {
            Cpu.Cycles += kIndirectLoadCycles;
            d.DMACount_Or_HDMAIndirectAddress = KzvCpuReadWord(TableAddress(d), 0);
            d.Address = static_cast<uint16_t>(d.Address + 2);
        }
        HdmaDataPointer[n] = KzvAddressHostPointer(DataAddress(d));
        return;
    }
    d.Repeat = 0;
    d.LineCount = 128;
    if (d.HDMAIndirectAddressing) {
        const uint8_t higher = static_cast<uint8_t>(0xFF << (n + 1));
        if (Ppu.HDMA & higher) {
            d.Address = static_cast<uint16_t>(d.Address + 1);
            Cpu.Cycles += kIndirectLoadCycles;
        } else {
            Cpu.Cycles += kHdmaByteCycles;
        }
        d.DMACount_Or_HDMAIndirectAddress = KzvCpuReadWord(TableAddress(d), 0);
        d.Address = static_cast<uint16_t>(d.Address + 1);
    }
    d.Address = static_cast<uint16_t>(d.Address + 1);
    HdmaDataPointer[n] = nullptr;
    d.DoTransfer = 0;
    mask = static_cast<uint8_t>(mask & ~(1u << n));
    Ppu.HDMAEnded = static_cast<uint8_t>(Ppu.HDMAEnded | (1u << n));
}

void KzvStartHdmaFrame()
{
    Ppu.HDMA = Memory.IoRegisters[0x420C];
    Ppu.HDMAEnded = 0;
    const uint8_t used = Ppu.HDMA; // a channel whose table ends at once was used all the same
    Cpu.InHDMA = 1;
    Cpu.InDMAorHDMA = 1;
    if (Ppu.HDMA != 0) {
        Cpu.Cycles += Timings.DMACPUSync;
    }
    const int32_t keptChannel = Cpu.CurrentDmaChannel;
    for (int n = 0; n < 8; ++n) {
        KzvDmaChannel &d = DmaChannels[n];
        if (Ppu.HDMA & (1u << n)) {
            Cpu.CurrentDmaChannel = n;
            d.Address = d.AAddress;
            LoadLineByte(n, Ppu.HDMA);
        } else {
            d.DoTransfer = 0;
        }
    }
    Cpu.InHDMA = 0;
    Cpu.HDMARanInDMA = Cpu.InDMA ? used : 0;
    Cpu.InDMAorHDMA = Cpu.InDMA;
    Cpu.CurrentDmaChannel = keptChannel;
}

static void TransferUnit(int n, KzvDmaChannel &d)
{
    const uint8_t mode = d.TransferMode & 7;
    const uint32_t unit = KzvDmaUnitLengths[mode];
    const uint32_t bank = DataBank(d) << 16;
    const uint16_t address = DataAddressField(d);
    auto byteAddress = [&](uint32_t k) { return bank | static_cast<uint16_t>(address + k); };
    auto bBus = [&](uint32_t k) { return static_cast<uint16_t>(0x2100 + d.BAddress + KzvDmaBOffsets[mode][k]); };

    if (d.ReverseTransfer) {
        HdmaDataPointer[n] = nullptr;
        for (uint32_t k = 0; k < unit; ++k) {
            Cpu.InWRAMDMAorHDMA = KzvIsWramAddress(byteAddress(k));
            KzvCpuWriteByte(KzvReadPpuRegister(bBus(k)), byteAddress(k));
            Cpu.Cycles += kHdmaByteCycles;
        }
        return;
    }
    if ((address & (kBlockSize - 1)) + unit >= kBlockSize) {
        HdmaDataPointer[n] = nullptr;
        for (uint32_t k = 0; k < unit; ++k) {
            Cpu.InWRAMDMAorHDMA = KzvIsWramAddress(byteAddress(k));
            KzvWriteBBusFromTransfer(KzvCpuReadByte(byteAddress(k)), bBus(k));
            Cpu.Cycles += kHdmaByteCycles;
        }
        return;
    }
    Cpu.InWRAMDMAorHDMA = KzvIsWramAddress(byteAddress(0));
    const uint8_t *data = HdmaDataPointer[n];
    // A B-bus write reaches no channel register, so the B address holds for the unit.
    const uint8_t bAddress = d.BAddress;
    const uint8_t *offsets = KzvDmaBOffsets[mode];
    for (uint32_t k = 0; k < unit; ++k) {
        const uint8_t value = data != nullptr ? data[k] : KzvCpuReadByte(byteAddress(k));
        KzvBBusTransferWriters[(bAddress + offsets[k]) & 0xFF](value);
        Cpu.Cycles += kHdmaByteCycles;
    }
    if (data != nullptr) {
        HdmaDataPointer[n] = data + unit;
    }
}

uint8_t KzvRunHdmaLine(uint8_t mask)
{
    const uint8_t keptWram = Cpu.InWRAMDMAorHDMA;
    const uint8_t keptInDma = Cpu.InDMA;
    const int32_t keptChannel = Cpu.CurrentDmaChannel;
    Cpu.InHDMA = 1;
    Cpu.InDMAorHDMA = 1;
    Cpu.Cycles += Timings.DMACPUSync;
    Cpu.HDMARanInDMA = keptInDma ? mask : 0;

    // Channels in order; a table end removes only the channel's own bit, so the starting mask
    // names the channels of both passes.
    const uint8_t channels = mask;
    for (uint32_t pending = channels; pending != 0; pending &= pending - 1) {
        const int n = std::countr_zero(pending);
        KzvDmaChannel &d = DmaChannels[n];
        Cpu.InWRAMDMAorHDMA = 0;
        Cpu.CurrentDmaChannel = n;
        if (HdmaDataPointer[n] == nullptr) {
            HdmaDataPointer[n] = KzvAddressHostPointer(DataAddress(d));
        }
        if (d.DoTransfer) {
            if (d.BAddress == 0x04 && Timings.HdmaOamAddressHack) {
                Ppu.OAMAddr = kOamAddressHackStart;
                Ppu.OAMFlip = 0;
            }
            TransferUnit(n, d);
        }
    }

    for (uint32_t pending = channels; pending != 0; pending &= pending - 1) {
        const int n = std::countr_zero(pending);
        KzvDmaChannel &d = DmaChannels[n];
        if (d.DoTransfer) {
            uint16_t &field = DataAddressField(d);
            field = static_cast<uint16_t>(field + KzvDmaUnitLengths[d.TransferMode & 7]);
        }
        d.DoTransfer = d.Repeat ? 0 : 1;
        d.LineCount = static_cast<uint8_t>(d.LineCount - 1);
        if (d.LineCount == 0) {
            LoadLineByte(n, mask);
        } else {
            Cpu.Cycles += kHdmaByteCycles;
        }
    }

    Cpu.InDMAorHDMA = keptInDma;
    Cpu.InWRAMDMAorHDMA = keptWram;
    Cpu.CurrentDmaChannel = keptChannel;
    Cpu.InHDMA = 0;
    return mask;
}
