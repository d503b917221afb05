// The B-bus register window $2000-$3FFF: PPU register writes and reads, the VRAM, OAM and CGRAM
// ports, the APU ports, the work-RAM port and the cartridge chips' windows in this range.
#pragma once
#include "core/memory/core_linkage.h"
#include <array>
#include <cstdint>

// Every write of the main processor, DMA and HDMA to $2000-$3FFF or the B bus.
void KzvWritePpuRegister(uint8_t value, uint16_t address);
// The B-bus side of a running A-to-B DMA or HDMA transfer, address $2100-$21FF: the same as
// KzvWritePpuRegister there, with the picture registers reached directly.
void KzvWriteBBusFromTransfer(uint8_t value, uint16_t address);
// The same by B address $2100 + index, for a transfer whose channel is not B-to-A: the picture
// registers directly, the rest through KzvWritePpuRegister.
using KzvBBusWriter = void (*)(uint8_t value);
extern const std::array<KzvBBusWriter, 256> KzvBBusTransferWriters KZV_CORE_LOCAL;
// Every read of the main processor, DMA and HDMA from $2000-$3FFF or the B bus.
uint8_t KzvReadPpuRegister(uint16_t address);

// $2104 OAM data port.
void KzvWriteOamData(uint8_t value);
// Reloads the prefetched VRAM word from the data-port address.
void KzvRefreshVramReadBuffer();

// The VRAM data port as DMA drives it: linear addressing, or the translated address of $2115.
// None of them draws pending lines or touches the register file.
void KzvVramPortWriteLow(uint8_t value);
void KzvVramPortWriteHigh(uint8_t value);
void KzvVramPortWriteLowRemapped(uint8_t value);
void KzvVramPortWriteHighRemapped(uint8_t value);

// $2122 CGRAM data port (also the DMA path to $2122).
void KzvWriteCgramData(uint8_t value);

// DMA runs: count bytes read from src, src stepping by step (-1, 0 or 1), each with the effects
// of the single port write above. A run holds no scanline event: the caller ends runs at them.
enum class KzvVramRunKind { Low = 0, High = 1, Alternate = 2 };
// remapped: the translation of $2115 applies (when still set); Alternate starts with the high
// byte when firstHigh is 1.
void KzvVramPortDmaRun(const uint8_t *src, int32_t step, uint32_t count, KzvVramRunKind kind, bool remapped,
                       uint32_t firstHigh);
void KzvOamPortDmaRun(const uint8_t *src, int32_t step, uint32_t count);
void KzvCgramPortDmaRun(const uint8_t *src, int32_t step, uint32_t count);

// Draws the latched but undrawn lines before a register change that they would show.
void KzvFlushPendingLines();
