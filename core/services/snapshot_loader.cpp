// Snapshot loader. Phase 1 reads every block into a buffer of its own, unpacks each described
// block into a copy of its record and range-checks the copy; nothing live changes until all of it
// has passed. Phase 2 resets the machine, unpacks the buffers into the live records, converts
// older versions and rebuilds the derived state of every component. Phase 2 cannot fail.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/apu/apu.h"
#include "core/chips/sdd1.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/hdma.h"
#include "core/cpu/reset.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "core/services/snapshot_blocks.h"
#include "core/services/snapshot_container.h"

namespace {

// Versions below 8 hold the sound block in a layout with its own check and loader; versions 8 to
// 11 are converted to the current layout in the buffer.
constexpr int kFirstAdjustedSoundVersion = 8;

// `present` alone tells whether the block was read in this load: the buffer may still hold bytes
// of an earlier one.
struct StagedBlock {
    bool present = false;
    std::vector<uint8_t> data;
};

// Everything phase 1 hands to phase 2. Blocks are indexed as in CoreBlock and kSnapshotChipBlocks;
// a null screenshot or a false hasMovie means that the stream held none that could be used.
struct LoadPlan {
    int version = 0;
    StagedBlock core[int(CoreBlock::Count)];
    std::vector<StagedBlock> chips;
    std::unique_ptr<KzvScreenshotRecord> screenshot;
    bool hasMovie = false;
    std::vector<uint8_t> movie;
};

// The length of a described block depends on which fields its version holds; a raw area has one
// length for all versions.
int32_t ExpectedLength(const CoreBlockInfo &b, int version)
{
    return b.fields ? DescribedBlockLength(b.fields, b.field_count, version) : b.length;
}

int32_t ExpectedLength(const SnapshotChipBlock &b, int version)
{
    return b.fields ? DescribedBlockLength(b.fields, b.field_count, version) : b.raw_length;
}

// Reads the next block into `block` when it is `tag`; 1 read, 0 absent, -1 damaged.
int ReadBlock(Stream &stream, const char *tag, int32_t expected, StagedBlock &block)
{
    int32_t stored = 0;
    if (!PeekSnapshotBlock(stream, tag, stored))
        return 0;
    block.data.resize(size_t(expected)); // the read leaves what the stored block lacks zero
    if (ReadSnapshotBlock(stream, tag, block.data.data(), expected) != 1) {
        block.data.clear();
        return -1;
    }
    block.present = true;
    return 1;
}

// The version number: the decimal digits from byte 9 of the header.
int HeaderVersion(const uint8_t *header)
{
    // "0012" goes 0, 0, 1, 12. Reading stops at the line feed, and a header without digits gives
    // 0.
    int v = 0;
    for (int i = 9; i < kSnapshotHeaderLength && header[i] >= '0' && header[i] <= '9'; ++i)
        v = v * 10 + (header[i] - '0');
    return v;
}

// A copy of the record with the block unpacked into it (pointer fields not followed).
std::vector<uint8_t> StageRecord(const void *live, size_t size, const FieldDescriptor *fields, int count,
                                 const std::vector<uint8_t> &data, int version)
{
    // Fields that this version does not hold keep their live values, so the check sees a complete
    // record.
    std::vector<uint8_t> staged(size);
    std::memcpy(staged.data(), live, size);
    UnpackDescribedBlock(staged.data(), fields, count, data.data(), version, PointerFields::Skip);
    return staged;
}

// Does the work of StageRecord for checks that take the record's own type. T must be the type of
// the block's record, since sizeof(T) bytes are copied from it.
template <class T> T StageCore(CoreBlock which, const LoadPlan &plan)
{
    const CoreBlockInfo b = KzvCoreBlock(which);
    T staged;
    std::memcpy(&staged, b.record, sizeof staged);
    UnpackDescribedBlock(&staged, b.fields, b.field_count, plan.core[int(which)].data.data(), plan.version,
                         PointerFields::Skip);
    return staged;
}

// The plan is not const because a block of version 8 to 11 is rewritten in place and then checked
// as a current one. Version 7 goes to the old check unchanged, version 12 straight to the current
// check. LoadSound relies on the converted bytes and must not adjust them again.
bool SoundBlockValid(LoadPlan &plan)
{
    std::vector<uint8_t> &data = plan.core[int(CoreBlock::Sound)].data;
    if (plan.version < kFirstAdjustedSoundVersion)
        return KzvApuCheckOldState(data.data(), data.size());
    if (plan.version < kSnapshotVersion)
        KzvApuAdjustOldBlock(data.data());
    return KzvApuCheckState(data.data(), data.size());
}

bool CoreBlocksValid(LoadPlan &plan)
{
    const auto cpu = StageCore<KzvCpuState>(CoreBlock::Cpu, plan);
    const auto timings = StageCore<KzvTimings>(CoreBlock::Timings, plan);
    if (!KzvCpuSnapshotValid(cpu, timings, plan.version))
        return false;
    const auto ppu = std::make_unique<KzvPpuState>(StageCore<KzvPpuState>(CoreBlock::Ppu, plan));
    if (!KzvPpuStateValid(*ppu))
        return false;
    // This record is an array of eight channels, which StageCore cannot return, so it is staged by
    // hand.
    KzvDmaChannel dma[8];
    {
        const CoreBlockInfo b = KzvCoreBlock(CoreBlock::Dma);
        std::memcpy(dma, b.record, sizeof dma);
        UnpackDescribedBlock(dma, b.fields, b.field_count, plan.core[int(CoreBlock::Dma)].data.data(), plan.version,
                             PointerFields::Skip);
    }
    if (!KzvDmaChannelsValid(dma))
        return false;
    if (kControlsSnapshotBlock.check) {
        const CoreBlockInfo b = KzvCoreBlock(CoreBlock::Controls);
        const auto staged = StageRecord(b.record, b.record_size, b.fields, b.field_count,
                                        plan.core[int(CoreBlock::Controls)].data, plan.version);
        if (!kControlsSnapshotBlock.check(staged.data(), plan.version))
            return false;
    }
    return SoundBlockValid(plan);
}

// A chip without a check is accepted as read. A raw block is checked straight from the buffer and
// a described one as an unpacked copy, so `check` must expect the form its own block has.
bool ChipBlockValid(const SnapshotChipBlock &chip, const StagedBlock &block, int version)
{
    if (!chip.check)
        return true;
    if (!chip.fields)
        return chip.check(block.data.data(), version);
    const auto staged = StageRecord(chip.record, chip.record_size, chip.fields, chip.field_count, block.data, version);
    return chip.check(staged.data(), version);
}

bool ScreenshotValid(const KzvScreenshotRecord &shot)
{
    // RestoreScreenshot takes its loop bounds from these two, so the limits keep it inside the
    // picture data.
    return shot.Width <= kScreenshotMaxWidth && shot.Height <= kScreenshotMaxHeight;
}

// Blocks MOV and MID: the movie data length is bounded by what the stream still holds.
void ReadMovieData(Stream &stream, LoadPlan &plan)
{
    StagedBlock size;
    if (ReadBlock(stream, "MOV", DescribedBlockLength(kMovieSizeFields, kMovieSizeFieldCount, plan.version), size) != 1)
        return;
    MovieSizeRecord record{};
    UnpackDescribedBlock(&record, kMovieSizeFields, kMovieSizeFieldCount, size.data.data(), plan.version);
    const uint64_t position = stream.Tell();
    const uint64_t total = stream.Size(); // a file stream's Size() moves to the start
    stream.Seek(0, int32_t(position));
    // The MID header still has to come out of the rest. The comparison comes first because the
    // unsigned subtraction would wrap near the end of the stream. With 5000 bytes in all and the
    // position at 4000, 1000 less the header length are left.
    const uint64_t left = total > position + kBlockHeaderLength ? total - position - kBlockHeaderLength : 0;
    // Tested before ReadBlock sizes its buffer, so a false length cannot ask for gigabytes. Giving
    // up here leaves hasMovie false, which fails the load only while a movie is active.
    if (record.MovieInputDataSize == 0 || record.MovieInputDataSize > left)
        return;
    StagedBlock data;
    if (ReadBlock(stream, "MID", int32_t(record.MovieInputDataSize), data) != 1)
        return;
    plan.hasMovie = true;
    plan.movie = std::move(data.data);
}

int ReadAndCheck(Stream &stream, LoadPlan &plan)
{
    uint8_t header[kSnapshotHeaderLength];
    if (stream.Read(header, sizeof header) != sizeof header ||
        std::memcmp(header, kSnapshotMagic, kSnapshotMagicLength) != 0)
        return kSnapshotDamaged;
    plan.version = HeaderVersion(header);
    if (plan.version > kSnapshotVersion || plan.version < kOldestSnapshotVersion)
        return kSnapshotWrongVersion;
    uint8_t name[kNameBlockExpected];
    if (ReadSnapshotBlock(stream, "NAM", name, kNameBlockExpected) != 1)
        return kSnapshotDamaged;
    // Another game's state would run this game's code on that game's memory.
    if (KzvNameBlockNamesOtherGame(name, sizeof name))
        return kSnapshotDamaged;

    // Every core block is required; one that is absent means a damaged or foreign stream.
    for (int i = 0; i < int(CoreBlock::Count); ++i) {
        // The order of CoreBlock is the order in the stream, the same one KzvWriteSnapshot
        // follows.
        const CoreBlockInfo b = KzvCoreBlock(CoreBlock(i));
        if (ReadBlock(stream, b.tag, ExpectedLength(b, plan.version), plan.core[i]) != 1)
            return kSnapshotDamaged;
    }
    if (!CoreBlocksValid(plan))
        return kSnapshotDamaged;

    plan.chips.resize(size_t(kSnapshotChipBlockCount));
    for (int i = 0; i < kSnapshotChipBlockCount; ++i) {
        const SnapshotChipBlock *chip = kSnapshotChipBlocks[i];
        if (!chip)
            continue;
        if (chip->present && chip->present()) {
            const int got = ReadBlock(stream, chip->tag, ExpectedLength(*chip, plan.version), plan.chips[size_t(i)]);
            if (got != 1)
                return got == 0 ? kSnapshotBlockMissing : kSnapshotDamaged;
            if (!ChipBlockValid(*chip, plan.chips[size_t(i)], plan.version))
                return kSnapshotDamaged;
        } else {
            // A chip this cartridge lacks: its block is passed over and never applied.
            int32_t stored = 0;
            if (PeekSnapshotBlock(stream, chip->tag, stored) && !SkipSnapshotBlock(stream, chip->tag))
                return kSnapshotDamaged;
        }
    }

    StagedBlock shot;
    const int32_t shotLength = DescribedBlockLength(kScreenshotFields, kScreenshotFieldCount, plan.version);
    // The picture is optional: an absent or unreadable block leaves the pointer null and the load
    // goes on. Only a picture with sizes out of range refuses the snapshot.
    if (ReadBlock(stream, "SHO", shotLength, shot) == 1) {
        plan.screenshot = std::make_unique<KzvScreenshotRecord>();
        std::memset(plan.screenshot.get(), 0, sizeof(KzvScreenshotRecord));
        UnpackDescribedBlock(plan.screenshot.get(), kScreenshotFields, kScreenshotFieldCount, shot.data.data(),
                             plan.version);
        if (!ScreenshotValid(*plan.screenshot))
            return kSnapshotDamaged;
    }

    ReadMovieData(stream, plan);
    // Without an active movie, movie data is no obstacle and the snapshot loads as a plain one.
    // With one, the data must exist and pass the movie's own check, the last test before anything
    // live changes.
    if (KzvMovieActive()) {
        if (!plan.hasMovie)
            return kSnapshotNotMovie;
        const int movie = KzvMovieCheckSnapshot(plan.movie.data(), plan.movie.size());
        if (movie != kSnapshotLoaded)
            return movie;
    }
    return kSnapshotLoaded;
}

// Pointer fields are followed here, unlike in the staging, so the data behind them goes into live
// memory.
void UnpackLive(CoreBlock which, const LoadPlan &plan)
{
    const CoreBlockInfo b = KzvCoreBlock(which);
    UnpackDescribedBlock(b.record, b.fields, b.field_count, plan.core[int(which)].data.data(), plan.version);
}

void CopyLive(CoreBlock which, const LoadPlan &plan)
{
    const CoreBlockInfo b = KzvCoreBlock(which);
    const std::vector<uint8_t> &data = plan.core[int(which)].data;
    if (b.area && data.size() >= size_t(b.length))
        std::memcpy(b.area, data.data(), size_t(b.length));
}

// Must branch on the version as SoundBlockValid does, since the buffer is in the form that check
// accepted. For versions 8 to 11 only the message differs: the bytes were converted in phase 1.
void LoadSound(const LoadPlan &plan)
{
    const std::vector<uint8_t> &data = plan.core[int(CoreBlock::Sound)].data;
    if (plan.version < kFirstAdjustedSoundVersion) {
        std::printf("Using Ondrix APU snapshot loading (snapshot version %d, current is %d)\n...", plan.version,
                    kSnapshotVersion);
        KzvApuLoadOldState(data.data(), data.size());
        return;
    }
    if (plan.version < kSnapshotVersion)
        std::printf("Adjusting old APU snapshot (snapshot version %d, current is %d)\n", plan.version,
                    kSnapshotVersion);
    KzvApuLoadState(data.data(), data.size());
}

void ApplyChips(const LoadPlan &plan)
{
    for (int i = 0; i < kSnapshotChipBlockCount; ++i) {
        const SnapshotChipBlock *chip = kSnapshotChipBlocks[i];
        const StagedBlock &block = plan.chips[size_t(i)];
        if (!chip || !block.present)
            continue;
        if (chip->fields)
            UnpackDescribedBlock(chip->record, chip->fields, chip->field_count, block.data.data(), plan.version);
        else if (uint8_t *area = chip->raw_area())
            std::memcpy(area, block.data.data(), size_t(chip->raw_length));
    }
}

// A second pass over the table, so that a post_load finds all chips unpacked and not just those
// listed before its own. Apply runs it after the CPU and PPU have been completed.
void PostLoadChips(const LoadPlan &plan)
{
    for (int i = 0; i < kSnapshotChipBlockCount; ++i) {
        const SnapshotChipBlock *chip = kSnapshotChipBlocks[i];
        if (chip && plan.chips[size_t(i)].present && chip->post_load)
            chip->post_load(plan.version);
    }
}

// The saved picture on the main screen; rows below it cleared.
void RestoreScreenshot(const KzvScreenshotRecord &shot)
{
    PpuInternals.FrameWidth = shot.Width;
    PpuInternals.FrameHeight = shot.Height;
    Gfx.InterlaceFieldsLeft = shot.Interlaced;
    if (Gfx.MainScreen == nullptr)
        return;
    const uint8_t *in = shot.Data;
    for (uint32_t y = 0; y < shot.Height; ++y) {
        uint16_t *row = Gfx.MainScreen + size_t(y) * kFramePixelPitch;
        for (uint32_t x = 0; x < shot.Width; ++x, in += 3) {
            const uint16_t r = in[0] & 31, g = in[1] & 31, b = in[2] & 31;
            // Red takes bits 11 to 15, green 6 to 10 and blue 0 to 4; bit 5 repeats green's top
            // bit to fill the sixth green bit. 31, 16, 0 gives 0xF800 + 0x400 + 0x20 = 0xFC20.
            // FillScreenshot reads green from bit 6 up, so the repeated bit is not saved.
            row[x] = uint16_t(r << 11 | g << 6 | ((g >> 4) & 1) << 5 | b);
        }
    }
    for (uint32_t y = shot.Height; y < kScreenshotMaxHeight; ++y)
        std::memset(Gfx.MainScreen + size_t(y) * kFramePixelPitch, 0, kFramePixelPitch * 2);
}

void Apply(const LoadPlan &plan)
{
    // Comes before the unpacking, or the reset would erase what was loaded. The fast path leaves
    // the reset out but still drops the cached tiles, because VRAM is about to change.
    if (Settings.FastSavestate)
        KzvClearTileCaches();
    else
        KzvPowerOnReset();
    UnpackLive(CoreBlock::Cpu, plan);
    UnpackLive(CoreBlock::Registers, plan);
    UnpackLive(CoreBlock::Ppu, plan);
    UnpackLive(CoreBlock::Dma, plan);
    CopyLive(CoreBlock::Vram, plan);
    CopyLive(CoreBlock::Wram, plan);
    CopyLive(CoreBlock::Sram, plan);
    CopyLive(CoreBlock::IoRegisters, plan);
    LoadSound(plan);
    UnpackLive(CoreBlock::Controls, plan);
    UnpackLive(CoreBlock::Timings, plan);
    ApplyChips(plan);
    if (plan.version <= 6)
        std::printf("Converting old snapshot version %d to %d\n...", plan.version, kSnapshotVersion);
    KzvCompleteCpuStateLoad(plan.version, DroppedFieldScratch[0]);
    for (int n = 0; n < 8; ++n)
        KzvClearHdmaDataPointer(n); // cached for the old table position
    KzvPpuAfterStateLoad();
    if (kControlsSnapshotBlock.post_load)
        kControlsSnapshotBlock.post_load(plan.version);
    PostLoadChips(plan);
    if (Settings.HasSdd1)
        KzvSdd1RestoreBanks(); // the S-DD1's bank registers travel in the register file
    if (plan.hasMovie && KzvMovieActive())
        KzvMovieRestoreFromSnapshot(plan.movie.data(), plan.movie.size());
    if (plan.hasMovie) { // the text as the loaded frame's joypad read left it
        // The text is to show the previous read's value, so pad_read is swapped for the call and
        // then put back; leaving it swapped would alter the loaded state.
        const uint8_t padRead = Controls.pad_read;
        Controls.pad_read = Controls.pad_read_last;
        KzvMovieFrameText(-1);
        Controls.pad_read = padRead;
    }
    if (plan.screenshot)
        RestoreScreenshot(*plan.screenshot);
}

// The staging buffers are kept from load to load, so that a front end that loads a state every
// frame does not allocate and clear a snapshot's worth of fresh memory each time.
LoadPlan &FreshPlan()
{
    // One plan serves all loads: a second load must not start while one is in progress, and the
    // contents last until the next call.
    static LoadPlan plan;
    plan.version = 0;
    for (StagedBlock &b : plan.core)
        b.present = false;
    // The vector keeps its size and buffers; without this, a chip block of an earlier load could
    // be applied again.
    for (StagedBlock &b : plan.chips)
        b.present = false;
    plan.screenshot.reset();
    plan.hasMovie = false;
    plan.movie.clear();
    return plan;
}

} // namespace

int KzvReadSnapshot(Stream &stream)
{
    LoadPlan &plan = FreshPlan();
    const int status = ReadAndCheck(stream, plan);
    // Returning here leaves the machine untouched, since only the plan has been written.
    if (status != kSnapshotLoaded)
        return status;
    Apply(plan);
    return kSnapshotLoaded;
}

int KzvUnserializeState(const uint8_t *buffer, size_t size)
{
    if (buffer == nullptr)
        return kSnapshotDamaged;
    memStream stream(buffer, size);
    return KzvReadSnapshot(stream);
}
