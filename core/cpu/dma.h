// The eight DMA channels: their records (shared with HDMA), the general-purpose transfer run by
// $420B and its decompression and conversion sources.
#pragma once
#include <cstdint>

#include "core/memory/core_linkage.h"
#include "core/services/snapshot_fields.h"

struct KzvDmaChannel {
    uint8_t ReverseTransfer;        // 1: B bus to A bus ($43x0 bit 7)
    uint8_t HDMAIndirectAddressing; // $43x0 bit 6
    uint8_t UnusedBit43x0;          // $43x0 bit 5, kept for reads
    uint8_t AAddressFixed;          // $43x0 bit 3
    uint8_t AAddressDecrement;      // $43x0 bit 4
    uint8_t TransferMode;           // 0-7
    uint8_t BAddress;               // $21xx
    uint16_t AAddress;              // for HDMA the table start
    uint8_t ABank;
    uint16_t DMACount_Or_HDMAIndirectAddress; // 0 means 65536; for HDMA the indirect address
    uint8_t IndirectBank;
    uint16_t Address; // HDMA current table address
    uint8_t Repeat;   // HDMA: one transfer, then a pause of the remaining lines
    uint8_t LineCount;
    uint8_t UnknownByte; // $43xB and $43xF
    uint8_t DoTransfer;  // HDMA transfers on the coming line
};

extern KzvDmaChannel DmaChannels[8] KZV_CORE_LOCAL;

// Bytes per transfer unit and the B-bus offsets of its bytes, by transfer mode.
extern const uint8_t KzvDmaUnitLengths[8] KZV_CORE_LOCAL;
extern const uint8_t KzvDmaBOffsets[8][4] KZV_CORE_LOCAL;

// Work RAM as the transfer rule sees it: banks $7E-$7F, and $0000-$1FFF of banks with bit 6 clear.
inline bool KzvIsWramAddress(uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    return bank == 0x7E || bank == 0x7F || ((bank & 0x40) == 0 && (address & 0xFFFF) < 0x2000);
}

void KzvResetDmaChannels();
// The $420B transfer: the channels of the mask, channel 0 first, each to its end; HDMA running
// meanwhile cancels the channels it uses, waiting ones included.
void KzvRunDmaChannels(uint8_t mask);
// Runs one channel's transfer to its end; false when an HDMA step on the same channel cut it short.
bool KzvRunDmaChannel(int channel);
// Per-byte step: 8 master cycles and the due scanline events; false when HDMA stopped the channel.
bool KzvDmaByteTick(int channel);
// Brings loaded channel records into their register ranges.
void KzvClampDmaChannelRanges(KzvDmaChannel (&channels)[8]);

// Save-state block DMA: the eight channel records as one record (KzvDmaChannel[8]), sixteen
// fields per channel, "dma[0].ReverseTransfer" first.
const FieldTableBuilder &KzvDmaFieldTable();
// False when a loaded channel record holds a value its register cannot produce.
bool KzvDmaChannelsValid(const KzvDmaChannel (&channels)[8]);
