/*
 * Maps each core block tag to the live data behind it, so that saving and loading can work from
 * one description. A block is either a record with a field table, packed field by field, or a raw
 * memory area with a length. KzvCoreBlock builds the entry anew on each call and keeps nothing
 * between calls. The NAM functions are a pair: one formats the identity of the loaded image, the
 * other compares a stored identity with it by CRC-32 alone.
 */
#include "core/services/snapshot_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/apu/apu.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"
#include "core/services/snapshot.h"

// The field debuts in version 6, the oldest the loader accepts, so the block has the same four
// bytes in every accepted version.
const FieldDescriptor kMovieSizeFields[] = {
    KZV_FIELD(MovieSizeRecord, MovieInputDataSize, FieldInt, 4, 6, kFieldNotDropped),
};

// The offsets address the record directly. Packed, the fields take 2 + 2 + 1 + 512 * 478 * 3 =
// 734213 bytes whatever the picture's real size, which still fits the six-digit length of a block
// header.
const FieldDescriptor kScreenshotFields[] = {
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Width)), 0, 2, FieldInt, 6, kFieldNotDropped, "Width"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Height)), 0, 2, FieldInt, 6, kFieldNotDropped, "Height"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Interlaced)), 0, 1, FieldInt, 6, kFieldNotDropped,
                    "Interlaced"},
    FieldDescriptor{int32_t(offsetof(KzvScreenshotRecord, Data)), 0, int32_t(sizeof(KzvScreenshotRecord::Data)),
                    FieldBytes, 6, kFieldNotDropped, "Data"},
};

namespace {
constexpr char kNameCrcKey[] = "CRC32:";
constexpr size_t kNameCrcKeyLength = sizeof kNameCrcKey - 1;
constexpr size_t kCrcDigits = 8;
} // namespace

int32_t KzvFormatNameBlock(char (&text)[kNameBlockExpected])
{
    // The precision stops the copy at the size of the title array, so the title needs no
    // terminating zero of its own.
    const int n = std::snprintf(text, sizeof text, "%s%08X Title:%.*s", kNameCrcKey, unsigned(Memory.RomCrc32),
                                int(sizeof Memory.RomTitle), Memory.RomTitle);
    // snprintf returns the length without the zero byte, hence the + 1: a five-character title
    // gives 6 + 8 + 7 + 5 = 26 characters and a result of 27. The minimum covers text that was cut
    // to fit.
    return n < 0 ? 1 : std::min<int32_t>(n + 1, kNameBlockExpected);
}

bool KzvNameBlockNamesOtherGame(const uint8_t *data, size_t length)
{
    // Only a block in the identity form names a game; what follows the digits is not compared.
    if (length < kNameCrcKeyLength + kCrcDigits || std::memcmp(data, kNameCrcKey, kNameCrcKeyLength) != 0)
        return false;
    // The ninth byte stays zero and ends the string for strtoul, since the block data need not
    // have a terminator after the digits.
    char digits[kCrcDigits + 1] = {};
    std::memcpy(digits, data + kNameCrcKeyLength, kCrcDigits);
    for (size_t i = 0; i < kCrcDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i])))
            return false;
    // The digit check has to come first, because strtoul would also take leading spaces or a sign
    // and would stop quietly at a bad character. Eight digits always fit 32 bits.
    return uint32_t(std::strtoul(digits, nullptr, 16)) != Memory.RomCrc32;
}

CoreBlockInfo KzvCoreBlock(CoreBlock block)
{
    // The zeroed entry supplies the tag's terminating zero and leaves area null and length 0.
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
    // Here fields stays null, which tells a raw block from a described one.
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
        // With a null area the caller must not copy from or to this entry; only the tag and the
        // length are usable.
        return raw("SND", nullptr, int32_t(kApuBlockSize));
    case CoreBlock::Controls:
        return described("CTL", kControlsSnapshotBlock.record, kControlsSnapshotBlock.record_size,
                         kControlsSnapshotBlock.fields, kControlsSnapshotBlock.field_count);
    case CoreBlock::Timings:
        return described("TIM", &Timings, sizeof Timings, kTimingFields, kTimingFieldCount);
    // Count and any other value give an empty entry: empty tag, null pointers, zero lengths.
    default:
        return CoreBlockInfo{};
    }
}
