#include "core/cpu/dma.h"

KzvDmaChannel DmaChannels[8];

const uint8_t KzvDmaUnitLengths[8] = {1, 2, 2, 4, 4, 4, 2, 4};
const uint8_t KzvDmaBOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

static constexpr KzvDmaChannel kChannelResetValues = {
    1, 1, 1, 1, 1, 7, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0, 0x7F, 0xFF, 0,
};

void KzvResetDmaChannels()
{
    for (KzvDmaChannel &d : DmaChannels) {
        d = kChannelResetValues;
    }
}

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
