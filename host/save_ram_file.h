// The game's own saves: the cartridge's battery-backed save RAM kept in QuillrockRU.srm, the bytes
// exactly as the core holds them (the form libretro front ends keep for "QuillrockRU.sfc").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_files.h"

constexpr char16_t kSaveRamFile[] = u"QuillrockRU.srm";
constexpr char16_t kSaveRamBackupSuffix[] = u".bak";

// A game writes its save over several frames: the file follows once the bytes have stood still
// this long, and at the latest this long after the first change, so a crash loses seconds only.
constexpr uint32_t kSaveRamQuietMs = 1000;
constexpr uint32_t kSaveRamLatestMs = 3000;

constexpr char16_t kSaveRamMisfitMessage[] = u"Файл сохранений не подошёл — оставлен как QuillrockRU.srm.bak";
constexpr char16_t kSaveRamWriteFailedMessage[] = u"Не удалось записать сохранения игры";

class SaveRamFile {
public:
    SaveRamFile(HostFiles &files, std::u16string path);

    // After the game is loaded, before its first frame: a file of exactly the save RAM's size goes
    // into it; any other file is kept as the .bak file. A size of 0 (no save RAM) touches no file.
    // Returns the message to show, or an empty text.
    std::u16string Open(uint8_t *ram, size_t size);
    // Once a frame, and from a timer while a write is due: notes a change, writes when it is due.
    std::u16string Observe(uint32_t nowMs);
    // At the end of play or of the session: writes the save RAM now if it differs from the file.
    std::u16string Flush();
    // A change waits to be written (a failed write waits for the next change instead).
    bool WriteDue() const { return changed_ && !waitingForChange_; }

private:
    void TakeChange(uint32_t nowMs);
    std::u16string Write();

    HostFiles &files_;
    const std::u16string path_;
    uint8_t *ram_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> seen_;   // the save RAM at the last look
    std::vector<uint8_t> onDisk_; // what the file holds; with no file, the save RAM as powered up
    bool changed_ = false;        // seen_ differs from onDisk_
    bool waitingForChange_ = false;
    bool misfitInPlace_ = false;  // a file that did not fit, not yet moved aside
    bool failureShown_ = false;
    uint32_t firstChangeMs_ = 0, lastChangeMs_ = 0;
};
