// Save states: the snapshot writer and loader over any stream, the buffer entry points of the
// libretro interface, snapshot files, the automatic 'oops' snapshot and the screenshot request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/memory/stream.h"

// Results of KzvReadSnapshot.
enum SnapshotStatus : int {
    kSnapshotLoaded = 1,
    kSnapshotBlockMissing = 0,   // a block the cartridge needs is absent
    kSnapshotDamaged = -1,       // not a snapshot, a block header or length is wrong, a value is out of range
    kSnapshotWrongVersion = -2,  // newer than this core, or older than version 6
    kSnapshotNoMovie = -3,       // movie data for a movie that is not open
    kSnapshotOtherMovie = -4,    // the movie data belongs to another movie
    kSnapshotNotMovie = -5,      // a movie is open and the snapshot holds no movie data
    kSnapshotMovieMismatch = -6, // the movie data disagrees with the read-only movie
};

// The oldest snapshot version the loader accepts.
constexpr int kOldestSnapshotVersion = 6;

// Writes the whole machine state; true when the stream took every byte.
bool KzvWriteSnapshot(Stream &stream);
// Writes the snapshot into the caller's buffer; false when it did not fit.
bool KzvSerializeState(uint8_t *buffer, size_t size);
// Length of the snapshot KzvWriteSnapshot would write now.
uint32_t KzvSerializedSize();

// Reads a snapshot, checks every block and value, and only then replaces the machine state.
// Any status other than kSnapshotLoaded leaves the running machine exactly as it was.
int KzvReadSnapshot(Stream &stream);
int KzvUnserializeState(const uint8_t *buffer, size_t size);

// Snapshot files: the save goes to a temporary file renamed over the target, so a failed save
// keeps the previous file; both report their outcome through KzvLogMessage.
bool KzvSaveSnapshotFile(const std::string &path);
bool KzvLoadSnapshotFile(const std::string &path);
// The one message of a failed load for a status of KzvReadSnapshot.
void KzvReportSnapshotError(int status, const std::string &name);

// Restarts the 'oops' clock; unless restartOnly, first writes the 'oops' snapshot when more than
// five minutes have passed since the last reset, load or save (and the snapshot is switched on).
void KzvAutoSaveOops(int restartOnly);
// Clock source of the 'oops' snapshot, in seconds; tests replace it.
extern int64_t (*KzvOopsClock)();

// Screenshot request of the frame end: clears ScreenshotPending; writes no file.
bool KzvWriteScreenshot(uint32_t width, uint32_t height);

// The screenshot record of block SHO.
constexpr uint32_t kScreenshotMaxWidth = 512;
constexpr uint32_t kScreenshotMaxHeight = 478;
struct KzvScreenshotRecord {
    uint16_t Width;
    uint16_t Height;
    uint8_t Interlaced;
    uint8_t Data[kScreenshotMaxWidth * kScreenshotMaxHeight * 3];
};
