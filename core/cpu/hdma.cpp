#include "core/cpu/hdma.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/memory/settings.h"
#include "core/sa1/sa1.h"

static constexpr int32_t kHdmaByteCycles = 8;
static constexpr int32_t kIndirectLoadCycles = 16;
static constexpr uint32_t kBlockSize = 0x1000;
static constexpr uint16_t kOamAddressHackStart = 0x10C;

// Host pointer to the next data byte of each channel, or null: looked up at each table load and
// forgotten when the channel's address registers are written.
static const uint8_t *HdmaDataPointer[8];

// A channel's unit as the lines of a run send it, built at a unit sent from host memory inside
// its 4 KiB block: its B-bus writers, length and work-RAM mark. It holds while the data pointer
// only moves on through the run (Data follows it; any other change of the pointer forgets it),
// the unit stays inside the block (Left: bytes to the block end) and the register bytes it was
// built from ($43x0 and $43x1, Key) are unchanged.
struct alignas(64) LinePlan {
    KzvBBusWriter Writers[4];
    const uint8_t *Data;
    uint64_t Key;
    uint32_t Left;
    uint8_t Unit;
    uint8_t Wram;
    uint8_t OamAddress;
};
static LinePlan LinePlans[8];

// Bytes 0-6 of the channel record: direction, indirect mode, the other $43x0 bits, transfer mode
// and B address.
static inline uint64_t PlanKey(const KzvDmaChannel &d)
{
    static_assert(offsetof(KzvDmaChannel, BAddress) == 6 && sizeof(KzvDmaChannel) >= 8);
    constexpr uint64_t kFirstSevenBytes = std::endian::native == std::endian::little ? 0x00FFFFFFFFFFFFFF : ~uint64_t{0xFF};
    uint64_t key;
    std::memcpy(&key, &d, sizeof key);
    return key & kFirstSevenBytes;
}

static inline void SetDataPointer(int n, const uint8_t *p)
{
    HdmaDataPointer[n] = p;
    LinePlans[n].Data = nullptr;
}

void KzvClearHdmaDataPointer(int channel)
{
    SetDataPointer(channel & 7, nullptr);
}

static inline uint16_t &DataAddressField(KzvDmaChannel &d)
{
    return d.HDMAIndirectAddressing ? d.DMACount_Or_HDMAIndirectAddress : d.Address;
}

static inline uint16_t DataAddressValue(const KzvDmaChannel &d)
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
        SetDataPointer(n, KzvAddressHostPointer(DataAddress(d)));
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
    SetDataPointer(n, nullptr);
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
    // The initialisation runs only when some channel is enabled, and then readies every
    // channel's do-transfer flag: one enabled later in the frame sends its first line's unit
    // before it reads a line byte. With no channel enabled the flags keep their values (a table
    // that ended left its own clear).
    for (int n = 0; n < 8; ++n) {
        KzvDmaChannel &d = DmaChannels[n];
        if (Ppu.HDMA & (1u << n)) {
            Cpu.CurrentDmaChannel = n;
            d.Address = d.AAddress;
            LoadLineByte(n, Ppu.HDMA);
        } else if (used != 0) {
            d.DoTransfer = 1;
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
        SetDataPointer(n, nullptr);
        for (uint32_t k = 0; k < unit; ++k) {
            Cpu.InWRAMDMAorHDMA = KzvIsWramAddress(byteAddress(k));
            KzvCpuWriteByte(KzvReadPpuRegister(bBus(k)), byteAddress(k));
            Cpu.Cycles += kHdmaByteCycles;
        }
        return;
    }
    if ((address & (kBlockSize - 1)) + unit >= kBlockSize) {
        SetDataPointer(n, nullptr);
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
        SetDataPointer(n, data + unit);
    }
}

// Builds the plan of channel n's coming unit when it is sent from host memory inside its block;
// false otherwise.
static bool BuildLinePlan(int n, const KzvDmaChannel &d, const uint8_t *data)
{
    const uint8_t mode = d.TransferMode & 7;
    const uint32_t unit = KzvDmaUnitLengths[mode];
    const uint32_t inBlock = DataAddressValue(d) & (kBlockSize - 1);
    if (d.ReverseTransfer || data == nullptr || inBlock + unit >= kBlockSize)
        return false;
    LinePlan &plan = LinePlans[n];
    for (uint32_t k = 0; k < unit; ++k)
        plan.Writers[k] = KzvBBusTransferWriters[(d.BAddress + KzvDmaBOffsets[mode][k]) & 0xFF];
    plan.Data = data;
    plan.Key = PlanKey(d);
    plan.Left = kBlockSize - inBlock;
    plan.Unit = static_cast<uint8_t>(unit);
    plan.Wram = KzvIsWramAddress(DataBank(d) << 16 | DataAddressValue(d));
    plan.OamAddress = d.BAddress == 0x04;
    return true;
}

// TransferUnit's host-memory path through the channel's plan.
static inline void TransferPlannedUnit(int n, LinePlan &plan)
{
    if (plan.OamAddress && Timings.HdmaOamAddressHack) {
        Ppu.OAMAddr = kOamAddressHackStart;
        Ppu.OAMFlip = 0;
    }
    Cpu.InWRAMDMAorHDMA = plan.Wram;
    const uint8_t *data = plan.Data;
    const uint32_t unit = plan.Unit;
    // A unit is 1, 2 or 4 bytes: written out, the sends keep only the plan and the data across
    // the writers' calls. Each byte is read after the write before it (a write may reach it).
    plan.Writers[0](data[0]);
    Cpu.Cycles += kHdmaByteCycles;
    if (unit != 1) {
        plan.Writers[1](data[1]);
        Cpu.Cycles += kHdmaByteCycles;
        if (unit != 2) {
            plan.Writers[2](data[2]);
            Cpu.Cycles += kHdmaByteCycles;
            plan.Writers[3](data[3]);
            Cpu.Cycles += kHdmaByteCycles;
        }
    }
    HdmaDataPointer[n] = data + unit;
    plan.Data = data + unit;
    plan.Left -= unit;
}

uint8_t KzvRunHdmaLine(uint8_t mask)
{
    const uint8_t keptWram = Cpu.InWRAMDMAorHDMA;
    const uint8_t keptInDma = Cpu.InDMA;
    const int32_t keptChannel = Cpu.CurrentDmaChannel;
    Cpu.InHDMA = 1;
    Cpu.InDMAorHDMA = 1;
    const int32_t start = Cpu.Cycles;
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
        const uint8_t *data = HdmaDataPointer[n];
        if (data == nullptr) {
            data = KzvAddressHostPointer(DataAddress(d));
            SetDataPointer(n, data);
        }
        if (!d.DoTransfer)
            continue;
        LinePlan &plan = LinePlans[n];
        if ((plan.Data == data && data != nullptr && plan.Unit < plan.Left && plan.Key == PlanKey(d)) ||
            BuildLinePlan(n, d, data)) {
            TransferPlannedUnit(n, plan);
            continue;
        }
        if (d.BAddress == 0x04 && Timings.HdmaOamAddressHack) {
            Ppu.OAMAddr = kOamAddressHackStart;
            Ppu.OAMFlip = 0;
        }
        TransferUnit(n, d);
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

    if (Settings.HasSa1 && channels)
        KzvSa1NoteMainTransfer(DataAddress(DmaChannels[std::countr_zero(channels)]), Cpu.Cycles - start);
    Cpu.InDMAorHDMA = keptInDma;
    Cpu.InWRAMDMAorHDMA = keptWram;
    Cpu.CurrentDmaChannel = keptChannel;
    Cpu.InHDMA = 0;
    return mask;
}
