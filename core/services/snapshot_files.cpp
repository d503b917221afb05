// Snapshot files, the automatic 'oops' snapshot, the load messages and the screenshot request.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/cpu/cpu_state.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

namespace {

constexpr int kSnapshotMessage = 24;
// A strict limit: with the clock started at 1000, a call at 1300 saves nothing and one at 1301
// does.
constexpr int64_t kOopsInterval = 300; // seconds
constexpr int kOopsDirectoryKind = 5;

int64_t SystemSeconds() { return int64_t(std::time(nullptr)); }

// -1 means that the clock has not been started, so the first load after start-up only starts it
// and saves nothing.
int64_t OopsClockStart = -1;

// `format` must hold exactly one %s. A long name is cut to the size of KzvMessageText.
void ShowFileMessage(int type, int number, const char *format, const std::string &path)
{
    std::snprintf(KzvMessageText, sizeof KzvMessageText, format, KzvFileNameOf(path).c_str());
    KzvLogMessage(type, number, KzvMessageText);
}

// Writes the snapshot to a file beside the target, then renames it over the target, so the old
// file survives any failure.
bool WriteSnapshotFileAtomically(const std::string &path)
{
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    fStream stream(file);
    bool ok = KzvWriteSnapshot(stream);
    // Buffered bytes may fail to reach the disk only here or at the close, so both results count.
    // Each call stands to the left of `&& ok` so that it still runs after an earlier failure;
    // otherwise the file would stay open.
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    // The target is touched only here, once the new file is complete and closed.
    if (ok)
        std::filesystem::rename(temporary, path, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

int64_t (*KzvOopsClock)() = SystemSeconds;

bool KzvSaveSnapshotFile(const std::string &path)
{
    if (!WriteSnapshotFileAtomically(path)) {
        ShowFileMessage(kLogError, kSnapshotMessage, "Failed to save %s", path);
        return false;
    }
    // The user has just saved, so the five minutes start anew. When the oops save itself arrives
    // here, the argument 1 also ends the recursion.
    KzvAutoSaveOops(1);
    ShowFileMessage(kLogInfo, kSnapshotMessage, KzvMovieActive() ? "Movie snapshot %s" : "Saved %s", path);
    return true;
}

bool KzvLoadSnapshotFile(const std::string &path)
{
    // Runs before the file is opened, while the state about to be replaced is still live. For an
    // oops snapshot it only restarts the clock, since saving now could overwrite the very file to
    // be loaded.
    KzvAutoSaveOops(KzvBreakPath(path).HasExtension("oops") || KzvBreakPath(path).HasExtension("oop") ? 1 : 0);
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ShowFileMessage(kLogInfo, kSnapshotMessage, "Snapshot %s does not exist", path);
        return false;
    }
    fStream stream(file);
    const int status = KzvReadSnapshot(stream);
    std::fclose(file);
    // A refused snapshot leaves the machine as it was, though the oops save above may already have
    // been written.
    if (status != kSnapshotLoaded) {
        KzvReportSnapshotError(status, KzvFileNameOf(path));
        return false;
    }
    const char *format = !KzvMovieActive() ? "Loaded %s" : KzvMovieReadOnly() ? "Movie rewind %s" : "Movie re-record %s";
    ShowFileMessage(kLogInfo, kSnapshotMessage, format, path);
    return true;
}

void KzvReportSnapshotError(int status, const std::string &name)
{
    switch (status) {
    case kSnapshotDamaged:
        KzvLogMessage(kLogError, 15, "File not in Kezvar snapshot format");
        break;
    case kSnapshotWrongVersion:
        KzvLogMessage(kLogError, 16, "Incompatible snapshot version");
        break;
    case kSnapshotOtherMovie:
        KzvLogMessage(kLogError, 28, "Snapshot not from this movie");
        break;
    case kSnapshotNotMovie:
        KzvLogMessage(kLogError, 29, "Not a movie snapshot");
        break;
    case kSnapshotMovieMismatch:
        KzvLogMessage(kLogError, 30, "Snapshot inconsistent with movie");
        break;
    default:
        std::snprintf(KzvMessageText, sizeof KzvMessageText, "ROM image \"%s\" for snapshot not found", name.c_str());
        KzvLogMessage(kLogError, 17, KzvMessageText);
        break;
    }
}

void KzvAutoSaveOops(int restartOnly)
{
    const int64_t now = KzvOopsClock();
    if (!Settings.OopsSaveOff && !restartOnly && OopsClockStart != -1 && now - OopsClockStart > kOopsInterval) {
        KzvLogMessage(kLogInfo, kSnapshotMessage, "Auto-saving 'oops' snapshot");
        KzvSaveSnapshotFile(KzvPathInDirectory("oops", kOopsDirectoryKind));
    }
    // Reached whether or not something was saved, so each call pushes the next oops save back.
    OopsClockStart = now;
}

bool KzvWriteScreenshot(uint32_t, uint32_t)
{
    // Cleared although no picture is written, or the request would stay pending.
    Settings.ScreenshotPending = 0;
    std::fprintf(stderr, "Screenshot support not available (libpng was not found at build time).\n");
    return false;
}
