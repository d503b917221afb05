#include "core/cpu/dma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/chips/sdd1.h"
#include "core/chips/spc7110.h"
#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/scheduler.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/sa1/sa1.h"
#include "libretro/core_services.h"

static constexpr int32_t kDmaByteCycles = 8;
static constexpr uint32_t kBlockSize = 0x1000;
static constexpr uint32_t kSdd1BufferSize = 0x10000;

// The WRAM port read by a transfer whose A address is in work RAM: the console writes $00 (and
// the port's address stays).
static constexpr uint16_t kWramPort = 0x2180;
static constexpr uint8_t kWramPortIntoWram = 0x00;

static constexpr uint32_t kSa1ScratchSize = 0x10000;
static constexpr uint32_t kRomBufferMask = 0x7FFFFF; // a band read from the ROM buffer stays in it

// Output of the S-DD1 decompressor; its previous contents are sent when a transfer has no source.
static uint8_t Sdd1Buffer[kSdd1BufferSize];

// Channels of the running $420B write still waiting for their turn. HDMA takes every channel it
// uses out of the write: the transferring one stops, the waiting ones never start. Lives only
// inside the $420B write (no save state falls there).
static uint8_t DmaChannelsWaiting;

// Adds the time of bytes and runs the due events; false when HDMA stopped the channel.
static bool AdvanceDmaTime(int channel, int32_t cycles)
{
    Cpu.Cycles += cycles;
    while (Cpu.Cycles >= Cpu.NextEvent) {
        KzvProcessLineEvent();
    }
    const bool stopped = (Cpu.HDMARanInDMA >> channel) & 1;
    DmaChannelsWaiting = static_cast<uint8_t>(DmaChannelsWaiting & ~Cpu.HDMARanInDMA);
    Cpu.HDMARanInDMA = 0;
    return !stopped;
}

bool KzvDmaByteTick(int channel)
{
    return AdvanceDmaTime(channel, kDmaByteCycles);
}

// Bytes that can move before the next event: the tick of the last one reaches it (at least one
// byte moves, as each byte is moved before its tick).
static inline uint32_t BytesToNextEvent(uint32_t left)
{
    const int32_t room = Cpu.NextEvent - Cpu.Cycles;
    const uint32_t n = room <= 0 ? 1u : (static_cast<uint32_t>(room) + kDmaByteCycles - 1) / kDmaByteCycles;
    return n < left ? n : left;
}

void KzvRunDmaChannels(uint8_t mask)
{
    DmaChannelsWaiting = mask;
    for (int channel = 0; channel < 8; ++channel) {
        const uint8_t bit = static_cast<uint8_t>(1u << channel);
        if (DmaChannelsWaiting & bit) {
            DmaChannelsWaiting = static_cast<uint8_t>(DmaChannelsWaiting & ~bit);
            KzvRunDmaChannel(channel);
        }
    }
}

static inline uint32_t FullAddress(const KzvDmaChannel &d)
{
    return static_cast<uint32_t>(d.ABank) << 16 | d.AAddress;
}

static inline uint32_t TransferCount(const KzvDmaChannel &d)
{
    return d.DMACount_Or_HDMAIndirectAddress ? d.DMACount_Or_HDMAIndirectAddress : 0x10000u;
}

static inline void StepChannel(KzvDmaChannel &d, int32_t step)
{
    d.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(d.DMACount_Or_HDMAIndirectAddress - 1);
    d.AAddress = static_cast<uint16_t>(d.AAddress + step);
}

// Work RAM to the WRAM port copies nothing on the console; the transfer only takes its time.
static bool RunTimeOnlyTransfer(int channel, KzvDmaChannel &d)
{
    Cpu.Cycles += kDmaByteCycles;
    for (uint32_t left = TransferCount(d); left != 0;) {
        const uint32_t n = BytesToNextEvent(left);
        d.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(d.DMACount_Or_HDMAIndirectAddress - n);
        d.AAddress = static_cast<uint16_t>(d.AAddress + n);
        left -= n;
        if (!AdvanceDmaTime(channel, static_cast<int32_t>(n) * kDmaByteCycles)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// B-bus writers of the A-to-B direction: the busiest ports are written directly.

using BBusWriter = void (*)(uint8_t value, uint16_t address);

static void WriteGeneric(uint8_t value, uint16_t address)
{
    KzvWriteBBusFromTransfer(value, address);
}
static void WriteOam(uint8_t value, uint16_t)
{
    KzvWriteOamData(value);
}
static void WriteCgram(uint8_t value, uint16_t)
{
    KzvWriteCgramData(value);
}
static void WriteVramLow(uint8_t value, uint16_t)
{
    KzvVramPortWriteLow(value);
}
static void WriteVramHigh(uint8_t value, uint16_t)
{
    KzvVramPortWriteHigh(value);
}
static void WriteVramLowRemapped(uint8_t value, uint16_t)
{
    KzvVramPortWriteLowRemapped(value);
}
static void WriteVramHighRemapped(uint8_t value, uint16_t)
{
    KzvVramPortWriteHighRemapped(value);
}
static void WriteWramPort(uint8_t value, uint16_t)
{
    if (!Cpu.InWRAMDMAorHDMA) {
        Memory.Wram[Ppu.WRAM & 0x1FFFF] = value;
        Ppu.WRAM = (Ppu.WRAM + 1) & 0x1FFFF;
    }
}

// Fills the writer of each position of the mode's pattern.
static void ChooseWriters(const KzvDmaChannel &d, BBusWriter (&writers)[4], uint16_t (&addresses)[4])
{
    const uint8_t mode = d.TransferMode & 7;
    const bool single = mode == 0 || mode == 2 || mode == 6;
    const bool pair = mode == 1 || mode == 5;
    const bool remap = Ppu.VMA.FullGraphicCount != 0;
    for (int k = 0; k < 4; ++k) {
        addresses[k] = static_cast<uint16_t>(0x2100 + d.BAddress + KzvDmaBOffsets[mode][k]);
        writers[k] = WriteGeneric;
    }
    if (single) {
        BBusWriter w = nullptr;
        switch (d.BAddress) {
        case 0x04:
            w = WriteOam;
            break;
        case 0x22:
            w = WriteCgram;
            break;
        case 0x18:
            w = remap ? WriteVramLowRemapped : WriteVramLow;
            break;
        case 0x19:
            w = remap ? WriteVramHighRemapped : WriteVramHigh;
            break;
        case 0x80:
            w = WriteWramPort;
            break;
        default:
            break;
        }
        if (w != nullptr) {
            std::fill(std::begin(writers), std::end(writers), w);
        }
    } else if (pair && d.BAddress == 0x18) {
        for (int k = 0; k < 4; ++k) {
            const bool high = KzvDmaBOffsets[mode][k] != 0;
            writers[k] = high ? (remap ? WriteVramHighRemapped : WriteVramHigh)
                              : (remap ? WriteVramLowRemapped : WriteVramLow);
        }
    }
}

// Ports that take a run of bytes from memory between two events.
enum class RunPort : uint8_t { None, VramLow, VramHigh, VramAlternate, Oam, Cgram, Wram };

static RunPort ChooseRunPort(const KzvDmaChannel &d)
{
    const uint8_t mode = d.TransferMode & 7;
    if (mode == 0 || mode == 2 || mode == 6) {
        switch (d.BAddress) {
        case 0x04:
            return RunPort::Oam;
        case 0x22:
            return RunPort::Cgram;
        case 0x18:
            return RunPort::VramLow;
        case 0x19:
            return RunPort::VramHigh;
        case 0x80:
            return RunPort::Wram;
        default:
            return RunPort::None;
        }
    }
    if ((mode == 1 || mode == 5) && d.BAddress == 0x18) {
        return RunPort::VramAlternate;
    }
    return RunPort::None;
}

static void WriteWramPortRun(const uint8_t *src, int32_t step, uint32_t count)
{
    if (Cpu.InWRAMDMAorHDMA) {
        return;
    }
    uint32_t address = Ppu.WRAM;
    uint8_t *const wram = Memory.Wram;
    for (uint32_t i = 0; i < count; ++i) {
        wram[address & 0x1FFFF] = *src;
        src += step;
        address = (address + 1) & 0x1FFFF;
    }
    Ppu.WRAM = address;
}

// One block chunk from host memory to a run port, in runs that end where an event is due; the
// channel record is up to date at every event. position is the byte's place in the unit.
static bool RunChunkToPort(int channel, KzvDmaChannel &d, int32_t step, uintptr_t base, uint32_t chunk, RunPort port,
                           bool remapped, uint32_t &position, uint32_t unit)
{
    const uint8_t mode = d.TransferMode & 7;
    for (uint32_t left = chunk; left != 0;) {
        const uint32_t n = BytesToNextEvent(left);
        const uint8_t *src = reinterpret_cast<const uint8_t *>(base + d.AAddress);
        switch (port) {
        case RunPort::VramLow:
            KzvVramPortDmaRun(src, step, n, KzvVramRunKind::Low, remapped, 0);
            break;
        case RunPort::VramHigh:
            KzvVramPortDmaRun(src, step, n, KzvVramRunKind::High, remapped, 0);
            break;
        case RunPort::VramAlternate:
            KzvVramPortDmaRun(src, step, n, KzvVramRunKind::Alternate, remapped, KzvDmaBOffsets[mode][position]);
            break;
        case RunPort::Oam:
            KzvOamPortDmaRun(src, step, n);
            break;
        case RunPort::Cgram:
            KzvCgramPortDmaRun(src, step, n);
            break;
        case RunPort::Wram:
            WriteWramPortRun(src, step, n);
            break;
        case RunPort::None:
            break;
        }
        position = (position + n) & (unit - 1);
        d.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(d.DMACount_Or_HDMAIndirectAddress - n);
        d.AAddress = static_cast<uint16_t>(d.AAddress + step * static_cast<int32_t>(n));
        left -= n;
        if (!AdvanceDmaTime(channel, static_cast<int32_t>(n) * kDmaByteCycles)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

// Where the bytes of an A-to-B transfer come from when a chip replaces the A bus.
struct ReplacementSource {
    const uint8_t *Data = nullptr;
    uint32_t Size = 0;
    uint32_t Index = 0;

    // The buffer is read in order whatever the address step, and never past its end.
    uint8_t Next()
    {
        const uint8_t value = Data[Index];
        if (Index + 1 < Size) {
            ++Index;
        }
        return value;
    }
};

static bool RunBToA(int channel, KzvDmaChannel &d, int32_t step)
{
    const uint8_t mode = d.TransferMode & 7;
    const uint32_t unit = KzvDmaUnitLengths[mode];
    uint32_t position = 0;
    for (uint32_t n = TransferCount(d); n != 0; --n) {
        const uint32_t address = FullAddress(d);
        Cpu.InWRAMDMAorHDMA = KzvIsWramAddress(address);
        const uint16_t bAddress = static_cast<uint16_t>(0x2100 + d.BAddress + KzvDmaBOffsets[mode][position]);
        const uint8_t value =
            Cpu.InWRAMDMAorHDMA && bAddress == kWramPort ? kWramPortIntoWram : KzvReadPpuRegister(bAddress);
        KzvCpuWriteByte(value, address);
        position = position + 1 == unit ? 0 : position + 1;
        StepChannel(d, step);
        if (!KzvDmaByteTick(channel)) {
            return false;
        }
    }
    return true;
}

static bool RunAToB(int channel, KzvDmaChannel &d, int32_t step, ReplacementSource *replacement)
{
    const uint8_t mode = d.TransferMode & 7;
    const uint32_t unit = KzvDmaUnitLengths[mode];
    BBusWriter writers[4];
    uint16_t addresses[4];
    ChooseWriters(d, writers, addresses);
    const RunPort port = replacement == nullptr ? ChooseRunPort(d) : RunPort::None;
    const bool remapped = Ppu.VMA.FullGraphicCount != 0;

    uint32_t remaining = TransferCount(d);
    uint32_t position = 0;
    bool firstChunk = true;
    while (remaining != 0) {
        uint32_t chunk = remaining;
        if (step != 0 && replacement == nullptr) {
            const uint32_t offset = d.AAddress & (kBlockSize - 1);
            const uint32_t blockRest = !firstChunk ? kBlockSize : step > 0 ? kBlockSize - offset : offset + 1;
            chunk = std::min(chunk, blockRest);
        }
        firstChunk = false;
        const uint32_t start = FullAddress(d);
        const uintptr_t base = replacement == nullptr ? KzvBlockBasePointer(start) : 0;
        Cpu.InWRAMDMAorHDMA = replacement == nullptr && KzvIsWramAddress(start);
        if (port != RunPort::None && base != 0) {
            if (!RunChunkToPort(channel, d, step, base, chunk, port, remapped, position, unit)) {
                return false;
            }
            remaining -= chunk;
            continue;
        }
        for (uint32_t i = 0; i < chunk; ++i) {
            uint8_t value;
            if (replacement != nullptr) {
                value = replacement->Next();
            } else if (base != 0) {
                value = *reinterpret_cast<const uint8_t *>(base + d.AAddress);
            } else {
                value = KzvCpuReadByte(FullAddress(d));
            }
            writers[position](value, addresses[position]);
            position = position + 1 == unit ? 0 : position + 1;
            StepChannel(d, step);
            if (!KzvDmaByteTick(channel)) {
                return false;
            }
        }
        remaining -= chunk;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// SA-1 character conversion: a bitmap in BW-RAM (pixels packed, leftmost in the lowest bits)
// becomes planar tiles in the scratch area, which the transfer then sends to the VRAM port.

static uint32_t ConvertSa1Characters(const KzvDmaChannel &d, uint32_t count)
{
    const uint8_t control = Memory.IoRegisters[0x2231];
    const uint32_t depth = (control & 3) == 0 ? 8 : (control & 3) == 1 ? 4 : 2; // bits per pixel
    const uint32_t width = 1u << ((control >> 2) & 7);                          // characters per band
    const uint32_t rowStride = width * depth;                                   // bytes per pixel line
    const uint32_t bandSize = rowStride * 8;
    const uint32_t tileSize = depth * 8;
    const uint32_t bank = static_cast<uint32_t>(d.ABank) << 16;
    uint8_t *out = Memory.Rom + kSa1ScratchOffset;

    uint32_t bandStart = d.AAddress - d.AAddress % bandSize;
    bool fromRom = false;
    if (KzvBlockBasePointer(bank | (bandStart & 0xFFFF)) == 0) {
        std::snprintf(KzvMessageText, kMessageTextSize, "SA-1: DMA from non-block address $%02X:%04X", d.ABank,
                      bandStart & 0xFFFF);
        KzvLogMessage(2, 13, KzvMessageText);
        fromRom = true;
    }
    auto bitmapByte = [&](uint32_t offset) -> uint8_t {
        if (fromRom) {
            return Memory.Rom[offset & kRomBufferMask];
        }
        return KzvCpuReadByte(bank | ((bandStart + offset) & 0xFFFF));
    };

    uint32_t produced = 0;
    uint32_t firstChar = (d.AAddress - bandStart) / tileSize; // the character holding the A address
    uint32_t bandOffset = 0; // from the first band's start; the ROM fallback reads from the buffer start
    while (produced < count) {
        for (uint32_t ch = firstChar; ch < width && produced < count; ++ch) {
            uint8_t tile[64] = {};
            for (uint32_t r = 0; r < 8; ++r) {
                const uint32_t rowBase = bandOffset + r * rowStride + ch * depth;
                for (uint32_t x = 0; x < 8; ++x) {
                    const uint32_t bit = x * depth;
                    const uint32_t pixel = (bitmapByte(rowBase + bit / 8) >> (bit % 8)) & ((1u << depth) - 1);
                    for (uint32_t plane = 0; plane < depth; ++plane) {
                        if ((pixel >> plane) & 1) {
                            tile[(plane / 2) * 16 + 2 * r + (plane & 1)] |= static_cast<uint8_t>(0x80 >> x);
                        }
                    }
                }
            }
            const uint32_t n = std::min(tileSize, count - produced);
            std::memcpy(out + produced, tile, n);
            produced += n;
        }
        firstChar = 0;
        bandOffset += bandSize;
        if (!fromRom) {
            bandStart += bandSize;
            bandOffset = 0;
        }
    }
    return produced;
}

static bool RunTransfer(int channel, KzvDmaChannel &d)
{
    if ((d.ABank == 0x7E || d.ABank == 0x7F) && d.BAddress == 0x80 && !d.ReverseTransfer) {
        return RunTimeOnlyTransfer(channel, d);
    }

    if ((d.BAddress == 0x18 || d.BAddress == 0x19) && PpuInternals.RenderThisFrame) {
        KzvFlushPendingLines();
    }

    int32_t step = d.AAddressFixed ? 0 : d.AAddressDecrement ? -1 : 1;

    ReplacementSource source;
    ReplacementSource *replacement = nullptr;
    std::vector<uint8_t> spc7110Data;
    const uint32_t count = TransferCount(d);
    uint8_t *io = Memory.IoRegisters;
    if (Settings.HasSa1 && Sa1State.in_char_dma && d.BAddress == 0x18 && d.ABank >= 0x40 && d.ABank <= 0x4F) {
        ConvertSa1Characters(d, count);
        source = {Memory.Rom + kSa1ScratchOffset, kSa1ScratchSize, 0};
        replacement = &source;
    } else if (Settings.HasSdd1) {
        // Only a fixed-address channel armed by $4801 reads the decompressor.
        if (d.AAddressFixed && io[0x4801] != 0) {
            step = d.AAddressDecrement ? -1 : 1;
            const uintptr_t base = KzvBlockBasePointer(FullAddress(d));
            if (base != 0) {
                KzvSdd1Decompress(Sdd1Buffer, reinterpret_cast<const uint8_t *>(base + d.AAddress),
                                  static_cast<int>(count & 0xFFFF));
            }
            source = {Sdd1Buffer, kSdd1BufferSize, 0};
            replacement = &source;
        }
    } else if (Settings.HasSpc7110 && (d.AAddress == 0x4800 || d.ABank == 0x50)) {
        spc7110Data.resize(count);
        for (uint8_t &b : spc7110Data) {
            b = Spc7110DecompReadByte();
        }
        Spc7110ReduceRemainingCount(count);
        d.AAddress = static_cast<uint16_t>(d.AAddress - count);
        step = 1;
        source = {spc7110Data.data(), count, 0};
        replacement = &source;
    }

    Cpu.Cycles += kDmaByteCycles;

    if (d.ReverseTransfer) {
        return RunBToA(channel, d, step);
    }
    return RunAToB(channel, d, step, replacement);
}

bool KzvRunDmaChannel(int channel)
{
    channel &= 7;
    KzvDmaChannel &d = DmaChannels[channel];
    Cpu.InDMA = 1;
    Cpu.InDMAorHDMA = 1;
    Cpu.CurrentDmaChannel = channel;

    const uint32_t source = static_cast<uint32_t>(d.ABank) << 16 | d.AAddress;
    const uint32_t count = d.DMACount_Or_HDMAIndirectAddress ? d.DMACount_Or_HDMAIndirectAddress : 0x10000;
    const bool completed = RunTransfer(channel, d);
    if (Settings.HasSa1) {
        const uint32_t left = completed ? 0 : (d.DMACount_Or_HDMAIndirectAddress ? d.DMACount_Or_HDMAIndirectAddress : 0x10000);
        KzvSa1NoteMainTransfer(source, static_cast<int32_t>((count - left) * kDmaByteCycles));
    }
    if (Settings.HasSdd1)
        Memory.IoRegisters[0x4801] = 0; // every channel disarms the decompressor, whatever it moved

    Cpu.InDMAorHDMA = 0;
    Cpu.InWRAMDMAorHDMA = 0;
    Cpu.CurrentDmaChannel = -1;
    Cpu.InDMA = 0;
    return completed;
}
