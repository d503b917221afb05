// Snapshot writer: the header line, the name block, the blocks every snapshot holds, the blocks
// of the chips the cartridge carries, then the screenshot and the movie's input log.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/apu/apu.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "core/services/snapshot_blocks.h"
#include "core/services/snapshot_container.h"

namespace {

constexpr uint8_t kFieldBit = 0x80;

// Bytes a block takes: its header, then the packed fields of a described block or the raw area.
uint64_t BlockBytes(const FieldDescriptor *fields, int fieldCount, int32_t rawLength)
{
    const int32_t data = fields ? DescribedBlockLength(fields, fieldCount, kSnapshotVersion) : rawLength;
    return uint64_t(kBlockHeaderLength) + uint32_t(data);
}

bool WriteChipBlock(Stream &stream, const SnapshotChipBlock &chip)
{
    if (chip.pre_save)
        chip.pre_save();
    if (chip.fields)
        return WriteDescribedBlock(stream, chip.tag, chip.record, chip.fields, chip.field_count);
    return WriteSnapshotBlock(stream, chip.tag, chip.raw_area(), uint32_t(chip.raw_length));
}

// The rendered frame as 5-bit red, green and blue bytes, row after row, zeros after it.
void FillScreenshot(KzvScreenshotRecord &shot)
{
    std::memset(&shot, 0, sizeof shot);
    const uint32_t width = PpuInternals.FrameWidth < kScreenshotMaxWidth ? PpuInternals.FrameWidth : kScreenshotMaxWidth;
    const uint32_t height =
        PpuInternals.FrameHeight < kScreenshotMaxHeight ? PpuInternals.FrameHeight : kScreenshotMaxHeight;
    shot.Width = uint16_t(width);
    shot.Height = uint16_t(height);
    shot.Interlaced = Gfx.InterlaceFieldsLeft;
    if (Gfx.MainScreen == nullptr)
        return;
    uint8_t *out = shot.Data;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *row = Gfx.MainScreen + size_t(y) * kFramePixelPitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t p = row[x];
            *out++ = uint8_t(p >> 11);
            *out++ = uint8_t((p >> 6) & 31);
            *out++ = uint8_t(p & 31);
        }
    }
}

bool WriteScreenshotBlock(Stream &stream)
{
    static const auto shot = std::make_unique<KzvScreenshotRecord>(); // filled whole before each use
    FillScreenshot(*shot);
    return WriteDescribedBlock(stream, "SHO", shot.get(), kScreenshotFields, kScreenshotFieldCount);
}

bool WriteMovieBlocks(Stream &stream)
{
    std::vector<uint8_t> data;
    if (!KzvMovieSaveToSnapshot(data))
        return true;
    MovieSizeRecord size{uint32_t(data.size())};
    bool ok = WriteDescribedBlock(stream, "MOV", &size, kMovieSizeFields, kMovieSizeFieldCount);
    return WriteSnapshotBlock(stream, "MID", data.data(), uint32_t(data.size())) && ok;
}

bool WriteCoreBlock(Stream &stream, CoreBlock which, uint8_t *soundBlock)
{
    CoreBlockInfo b = KzvCoreBlock(which);
    switch (which) {
    case CoreBlock::Registers:
        KzvPackMainStatus(); // P's condition bits from the flag cache
        break;
    case CoreBlock::Sound:
        KzvApuSaveState(soundBlock);
        b.area = soundBlock;
        break;
    case CoreBlock::Controls:
        kControlsSnapshotBlock.pre_save();
        break;
    case CoreBlock::Timings:
        Timings.InterlaceField = Memory.IoRegisters[0x213F] & kFieldBit;
        break;
    default:
        break;
    }
    if (b.fields)
        return WriteDescribedBlock(stream, b.tag, b.record, b.fields, b.field_count);
    return WriteSnapshotBlock(stream, b.tag, b.area, uint32_t(b.length));
}

} // namespace

bool KzvWriteSnapshot(Stream &stream)
{
    // Kept from save to save (the sound unit fills it whole): front ends that save every frame
    // would otherwise take 65 KiB of new memory each time.
    static const auto soundBlock = std::make_unique<uint8_t[]>(kApuBlockSize);
    char header[kSnapshotHeaderLength + 1];
    std::snprintf(header, sizeof header, "%s:%04d\n", kSnapshotMagic, kSnapshotVersion);
    bool ok = stream.Write(header, kSnapshotHeaderLength) == size_t(kSnapshotHeaderLength);
    char name[kNameBlockExpected];
    const int32_t nameLength = KzvFormatNameBlock(name);
    ok = WriteSnapshotBlock(stream, "NAM", reinterpret_cast<const uint8_t *>(name), uint32_t(nameLength)) && ok;
    for (int b = 0; b < int(CoreBlock::Count); ++b)
        ok = WriteCoreBlock(stream, CoreBlock(b), soundBlock.get()) && ok;
    for (int i = 0; i < kSnapshotChipBlockCount; ++i) {
        const SnapshotChipBlock *chip = kSnapshotChipBlocks[i];
        if (chip && chip->present && chip->present())
            ok = WriteChipBlock(stream, *chip) && ok;
    }
    if (Settings.SnapshotScreenshot)
        ok = WriteScreenshotBlock(stream) && ok;
    if (KzvMovieActive())
        ok = WriteMovieBlocks(stream) && ok;
    return ok;
}

bool KzvSerializeState(uint8_t *buffer, size_t size)
{
    if (buffer == nullptr)
        return false;
    memStream stream(buffer, size);
    return KzvWriteSnapshot(stream);
}

uint32_t KzvSerializedSize()
{
    // The blocks KzvWriteSnapshot writes, in its order and under its conditions, counted
    // without packing any of them (front ends ask for the size before every save).
    char name[kNameBlockExpected];
    uint64_t total = kSnapshotHeaderLength + kBlockHeaderLength + uint32_t(KzvFormatNameBlock(name));
    for (int b = 0; b < int(CoreBlock::Count); ++b) {
        const CoreBlockInfo info = KzvCoreBlock(CoreBlock(b));
        total += BlockBytes(info.fields, info.field_count, info.length);
    }
    for (int i = 0; i < kSnapshotChipBlockCount; ++i) {
        const SnapshotChipBlock *chip = kSnapshotChipBlocks[i];
        if (chip && chip->present && chip->present())
            total += BlockBytes(chip->fields, chip->field_count, chip->raw_length);
    }
    if (Settings.SnapshotScreenshot)
        total += BlockBytes(kScreenshotFields, kScreenshotFieldCount, 0);
    if (KzvMovieActive())
        total += BlockBytes(kMovieSizeFields, kMovieSizeFieldCount, 0) + kBlockHeaderLength + KzvMovieSnapshotSize();
    return uint32_t(total);
}
