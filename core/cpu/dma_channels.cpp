/*
 * Holds the state shared by general-purpose DMA and HDMA, with the tables that turn a transfer
 * mode into B-bus addresses. The clamp defines which register values are legal, and the validity
 * check reuses it, so the two cannot disagree. The field table describes the same records by byte
 * offset.
 */
#include "core/cpu/dma.h"

#include <cstring>
#include <string>

KzvDmaChannel DmaChannels[8];

const uint8_t KzvDmaUnitLengths[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Mode 3 with BAddress 0x22 reaches $2122, $2122, $2123, $2123; shorter units use only their first
// entries.
const uint8_t KzvDmaBOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

// Positional, so the values must follow the member order of KzvDmaChannel.
static constexpr KzvDmaChannel kChannelResetValues = {
    1, 1, 1, 1, 1, 7, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0, 0x7F, 0xFF, 0,
};

void KzvResetDmaChannels()
{
    for (KzvDmaChannel &d : DmaChannels) {
        d = kChannelResetValues;
    }
}

// Masks rather than saturates: mode 9 becomes 1 and a flag of 2 becomes 0. Members left out may
// use their full width.
void KzvClampDmaChannelRanges(KzvDmaChannel (&channels)[8])
{
    for (KzvDmaChannel &d : channels) {
        d.ReverseTransfer &= 1;
        d.HDMAIndirectAddressing &= 1;
        d.UnusedBit43x0 &= 1;
        d.AAddressFixed &= 1;
        d.AAddressDecrement &= 1;
        d.TransferMode &= 7;
        d.Repeat &= 1;
        d.DoTransfer &= 1;
    }
}

const FieldTableBuilder &KzvDmaFieldTable()
{
    static const FieldTableBuilder table = [] {
        FieldTableBuilder b;
        for (int c = 0; c < 8; ++c) {
            // Offsets count from the start of the eight-record array, not from each channel.
            const size_t base = size_t(c) * sizeof(KzvDmaChannel);
            const std::string key = "dma[" + std::to_string(c) + "].";
#define KZV_DMA_FIELD(member)                                                                  \
    b.AddInt(base + offsetof(KzvDmaChannel, member), sizeof(KzvDmaChannel::member), key + #member)
            KZV_DMA_FIELD(ReverseTransfer);
            KZV_DMA_FIELD(HDMAIndirectAddressing);
            KZV_DMA_FIELD(UnusedBit43x0);
            KZV_DMA_FIELD(AAddressFixed);
            KZV_DMA_FIELD(AAddressDecrement);
            KZV_DMA_FIELD(TransferMode);
            KZV_DMA_FIELD(BAddress);
            KZV_DMA_FIELD(AAddress);
            KZV_DMA_FIELD(ABank);
            KZV_DMA_FIELD(DMACount_Or_HDMAIndirectAddress);
            KZV_DMA_FIELD(IndirectBank);
            KZV_DMA_FIELD(Address);
            KZV_DMA_FIELD(Repeat);
            KZV_DMA_FIELD(LineCount);
            KZV_DMA_FIELD(UnknownByte);
            KZV_DMA_FIELD(DoTransfer);
#undef KZV_DMA_FIELD
        }
        return b;
    }();
    return table;
}

bool KzvDmaChannelsValid(const KzvDmaChannel (&channels)[8])
{
    KzvDmaChannel clamped[8];
    // A byte copy carries padding too, so the comparison below reacts only to bits the clamp
    // cleared.
    std::memcpy(clamped, channels, sizeof clamped);
    KzvClampDmaChannelRanges(clamped);
    return std::memcmp(clamped, channels, sizeof clamped) == 0;
}
