#include "core/services/snapshot_blocks.h"

#include <cstddef>

#include "core/apu/apu.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"
#include "core/services/snapshot.h"

const FieldDescriptor kMovieSizeFields[] = {
    KZV_FIELD(MovieSizeRecord, MovieInputDataSize, FieldInt, 4, 6, kFieldNotDropped),
};

const FieldDescriptor kScreenshotFields[] = {
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Width)), 0, 2, FieldInt, 6, kFieldNotDropped, "Width"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Height)), 0, 2, FieldInt, 6, kFieldNotDropped, "Height"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Interlaced)), 0, 1, FieldInt, 6, kFieldNotDropped,
                    "Interlaced"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Data)), 0, int32_t(sizeof(KzvScreenshotRecord::Data)),
                    FieldBytes, 6, kFieldNotDropped, "Data"},
};

CoreBlockInfo KzvCoreBlock(CoreBlock block)
{
    auto described = [](const char *tag, void *record, size_t size, const FieldDescriptor *fields, int count) {
        CoreBlockInfo b{};
        for (int i = 0; i < 3; ++i)
            b.tag[i] = tag[i];
        b.record = record;
        b.record_size = size;
        b.fields = fields;
        b.field_count = count;
        return b;
    };
    auto raw = [](const char *tag, uint8_t *area, int32_t length) {
        CoreBlockInfo b{};
        for (int i = 0; i < 3; ++i)
            b.tag[i] = tag[i];
        b.area = area;
        b.length = length;
        return b;
    };
    switch (block) {
    case CoreBlock::Cpu:
        return described("CPU", &Cpu, sizeof Cpu, kCpuStateFields, kCpuStateFieldCount);
    case CoreBlock::Registers:
        return described("REG", &Registers, sizeof Registers, kCpuRegisterFields, kCpuRegisterFieldCount);
    case CoreBlock::Ppu:
        return described("PPU", &Ppu, sizeof Ppu, KzvPpuFieldTable().Table(), KzvPpuFieldTable().Count());
    case CoreBlock::Dma:
        return described("DMA", DmaChannels, sizeof DmaChannels, KzvDmaFieldTable().Table(),
                         KzvDmaFieldTable().Count());
    case CoreBlock::Vram:
        return raw("VRA", Memory.Vram, int32_t(kVramSize));
    case CoreBlock::Wram:
        return raw("RAM", Memory.Wram, int32_t(kWramSize));
    case CoreBlock::Sram:
        return raw("SRA", Memory.SramStore.data(), int32_t(kSramStoreSize));
    case CoreBlock::IoRegisters:
        return raw("FIL", Memory.IoRegisters, int32_t(kIoRegisterSize));
    case CoreBlock::Sound:
        return raw("SND", nullptr, int32_t(kApuBlockSize));
    case CoreBlock::Controls:
        return described("CTL", kControlsSnapshotBlock.record, kControlsSnapshotBlock.record_size,
                         kControlsSnapshotBlock.fields, kControlsSnapshotBlock.field_count);
    case CoreBlock::Timings:
        return described("TIM", &Timings, sizeof Timings, kTimingFields, kTimingFieldCount);
    default:
        return CoreBlockInfo{};
    }
}
