#include "host/save_ram_file.h"

#include <cstring>
#include <utility>

SaveRamFile::SaveRamFile(HostFiles &files, std::u16string path) : files_(files), path_(std::move(path)) {}

std::u16string SaveRamFile::Open(uint8_t *ram, size_t size)
{
    if (!ram || size == 0)
        return {};
    ram_ = ram;
    size_ = size;
    std::vector<uint8_t> bytes;
    const FileRead read = files_.Read(path_, size, bytes);
    if (read == FileRead::Read && bytes.size() == size)
        std::memcpy(ram_, bytes.data(), size);
    seen_.assign(ram_, ram_ + size_);
    onDisk_ = seen_;
    if (read == FileRead::Missing || (read == FileRead::Read && bytes.size() == size))
        return {};
    // Another game's saves, a cut-off copy or a file that cannot be read: not loaded and not lost.
    if (files_.Replace(path_, path_ + kSaveRamBackupSuffix))
        return kSaveRamMisfitMessage;
    misfitInPlace_ = true;
    failureShown_ = true;
    return kSaveRamWriteFailedMessage;
}

void SaveRamFile::TakeChange(uint32_t nowMs)
{
    if (std::memcmp(ram_, seen_.data(), size_) == 0)
        return;
    std::memcpy(seen_.data(), ram_, size_);
    const bool differs = seen_ != onDisk_;
    if (differs && !WriteDue())
        firstChangeMs_ = nowMs;
    lastChangeMs_ = nowMs;
    changed_ = differs;
    waitingForChange_ = false;
}

std::u16string SaveRamFile::Observe(uint32_t nowMs)
{
    if (size_ == 0)
        return {};
    TakeChange(nowMs);
    if (!WriteDue())
        return {};
    // Tick counts wrap: the time since a change is their unsigned difference.
    if (nowMs - lastChangeMs_ < kSaveRamQuietMs && nowMs - firstChangeMs_ < kSaveRamLatestMs)
        return {};
    return Write();
}

std::u16string SaveRamFile::Flush()
{
    if (size_ == 0)
        return {};
    TakeChange(lastChangeMs_);
    return changed_ ? Write() : std::u16string();
}

std::u16string SaveRamFile::Write()
{
    if (misfitInPlace_ && files_.Replace(path_, path_ + kSaveRamBackupSuffix))
        misfitInPlace_ = false;
    if (!misfitInPlace_ && WriteFileWhole(files_, path_, seen_)) {
        onDisk_ = seen_;
        changed_ = false;
        failureShown_ = false;
        return {};
    }
    // Tried again with the next change and at the end; the player is told once, not every time.
    waitingForChange_ = true;
    if (failureShown_)
        return {};
    failureShown_ = true;
    return kSaveRamWriteFailedMessage;
}
