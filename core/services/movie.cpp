// Input movies: the movie record, the file header, sample recording and playback, and the MID
// data that snapshots carry while a movie is open. Every length read from a file or a snapshot is
// computed in 64 bits and bounded by the bytes that are really there before anything is allocated.
#include "core/services/movie.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/cpu/reset.h"
#include "core/memory/settings.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

char MovieFrameText[64];

namespace {

constexpr uint8_t kMovieMagic[4] = {'K', 'M', 'V', 0x1A};
constexpr int kMovieMessage = 27;
constexpr uint32_t kLogGranule = 4096;
constexpr int kJoypads = 8;
constexpr uint8_t kResetByte = 0xFF;
constexpr int kPortTypeLimit = ControllerMacsRifle;

// The one open movie. Between calls Position equals CurrentSample times BytesPerSample, and
// BytesPerSample stays fixed from open or creation until the movie stops, since offsets in the log
// are computed from it. Open and create replace the whole record, which neither closes File nor
// restores the ports, so the former movie has to be stopped first.
struct KzvMovieState {
    int32_t Mode = MovieNone;
    std::FILE *File = nullptr;
    std::string Path; // of the open file, for cutting it at close
    uint32_t Uid = 0;
    uint32_t SaveStateOffset = 0;
    uint32_t ControlDataOffset = 0;
    uint8_t ControllerMask = 0;
    uint8_t Options = 0;
    uint8_t SyncFlags = 0;
    uint32_t FrameCount = 0;
    uint32_t SampleCount = 0;
    uint32_t CurrentFrame = 0;
    uint32_t CurrentSample = 0;
    uint32_t BytesPerSample = 0;
    uint32_t RerecordCount = 0;
    uint8_t ReadOnly = 0;
    uint8_t PortType[2] = {};
    int8_t PortIds[2][4] = {};
    std::vector<uint8_t> InputLog; // its size is the log capacity
    size_t Position = 0;           // offset in InputLog of the next sample
    uint8_t SavedPortType[2] = {};
    uint8_t SavedMasters[4] = {};
    int8_t SavedPortIds[2][4] = {};
};

KzvMovieState Movie;

// Bytes of one input sample: two per recorded joypad, then each port's pointing device.
uint32_t SampleBytes(uint8_t mask, const uint8_t (&portType)[2])
{
    // Pads 0 and 1 recorded with a mouse in one port give 2 * 2 + 5 = 9 bytes. The sizes must
    // match the steps of p in StoreInput and ApplyInput; a port type not named here adds nothing.
    uint32_t n = 2 * uint32_t(std::popcount(mask));
    for (uint8_t type : portType)
        n += type == ControllerMouse ? 5 : type == ControllerSuperScope ? 6 : type == ControllerJustifier ? 11 : 0;
    return n;
}

// Decides whether an update that is not a frame start takes a sample of its own. The types come
// from the movie rather than from the live ports, so recording and playback consume samples alike.
bool PointingDevicePlugged()
{
    for (uint8_t type : Movie.PortType)
        if (type != ControllerNone && type != ControllerJoypad && type != ControllerMp5)
            return true;
    return false;
}

// Room for one sample past the last is part of the log's length in the file and in snapshots: 100
// samples of 9 bytes take 909 bytes. With 64-bit arguments the sum cannot wrap for a 32-bit count.
uint64_t LogBytes(uint64_t samples, uint64_t bytesPerSample) { return (samples + 1) * bytesPerSample; }

void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Message(const char *text) { KzvLogMessage(kLogInfo, kMovieMessage, text); }

// Grows to the next multiple of the granule above the request, so 5000 bytes give 8192 and 4096
// also give 8192. It never shrinks, and growth may move the log, so pointers into it must be taken
// afterwards.
void ReserveInputBuffer(uint64_t bytes)
{
    if (bytes > Movie.InputLog.size())
        Movie.InputLog.resize(size_t((bytes & ~uint64_t(kLogGranule - 1)) + kLogGranule), 0);
}

void MakeRoomForSample() { ReserveInputBuffer(uint64_t(Movie.Position) + Movie.BytesPerSample); }

void WriteHeader(std::FILE *file)
{
    uint8_t h[kMovieHeaderLength] = {};
    std::memcpy(h, kMovieMagic, 4);
    Put32(h + 4, kMovieVersion);
    Put32(h + 8, Movie.Uid);
    Put32(h + 12, Movie.RerecordCount);
    Put32(h + 16, Movie.FrameCount);
    h[20] = Movie.ControllerMask;
    h[21] = Movie.Options;
    h[23] = Movie.SyncFlags;
    Put32(h + 24, Movie.SaveStateOffset);
    Put32(h + 28, Movie.ControlDataOffset);
    Put32(h + 32, Movie.SampleCount);
    h[36] = Movie.PortType[0];
    h[37] = Movie.PortType[1];
    std::memcpy(h + 38, Movie.PortIds[0], 4);
    std::memcpy(h + 42, Movie.PortIds[1], 4);
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file) != sizeof h)
        std::printf("Couldn't write movie header.\n");
}

// Rewrites header and log in full, since AppendSample writes neither the counters nor the spare
// sample. The length is capped at the memory log, which may not reach as far as the spare sample.
// A movie opened from a stream or read-only has no file and is left alone.
void Flush()
{
    if (!Movie.File)
        return;
    WriteHeader(Movie.File);
    const uint64_t length = LogBytes(Movie.SampleCount, Movie.BytesPerSample);
    const size_t n = size_t(length < Movie.InputLog.size() ? length : Movie.InputLog.size());
    if (std::fseek(Movie.File, long(Movie.ControlDataOffset), SEEK_SET) != 0 ||
        std::fwrite(Movie.InputLog.data(), 1, n, Movie.File) != n || std::fflush(Movie.File) != 0)
        std::printf("Movie flush failed.\n");
}

// Appends the sample just stored (the bytes per sample before the position) to the file.
bool AppendSample()
{
    if (!Movie.File)
        return true;
    // StoreInput has already moved the position past the sample, hence the step back. The write
    // goes to the current file position, which must be the place of this sample: KzvMovieCreate
    // and KzvMovieRestoreFromSnapshot set it, and each append moves it on.
    const uint8_t *sample = Movie.InputLog.data() + Movie.Position - Movie.BytesPerSample;
    return std::fwrite(sample, 1, Movie.BytesPerSample, Movie.File) == Movie.BytesPerSample &&
           std::fflush(Movie.File) == 0;
}

void CapturePorts(uint8_t (&types)[2], int8_t (&ids)[2][4])
{
    for (int port = 0; port < 2; ++port) {
        int kind, a, b, c, d;
        KzvGetControllerType(port, kind, a, b, c, d);
        types[port] = uint8_t(kind);
        ids[port][0] = int8_t(a);
        ids[port][1] = int8_t(b);
        ids[port][2] = int8_t(c);
        ids[port][3] = int8_t(d);
    }
}

// Remembers the user's controllers and master switches for GiveBackPorts. It must run after the
// movie record is cleared, which would wipe the saved values, and before the movie's own
// controllers are set.
void TakePorts()
{
    CapturePorts(Movie.SavedPortType, Movie.SavedPortIds);
    Movie.SavedMasters[0] = Settings.MouseMaster;
    Movie.SavedMasters[1] = Settings.SuperScopeMaster;
    Movie.SavedMasters[2] = Settings.JustifierMaster;
    Movie.SavedMasters[3] = Settings.MultiPlayer5Master;
}

void GiveBackPorts()
{
    Settings.MouseMaster = Movie.SavedMasters[0];
    Settings.SuperScopeMaster = Movie.SavedMasters[1];
    Settings.JustifierMaster = Movie.SavedMasters[2];
    Settings.MultiPlayer5Master = Movie.SavedMasters[3];
    for (int port = 0; port < 2; ++port)
        KzvSetController(port, Movie.SavedPortType[port], Movie.SavedPortIds[port][0], Movie.SavedPortIds[port][1],
                         Movie.SavedPortIds[port][2], Movie.SavedPortIds[port][3]);
}

// Leaving a recording writes the counters and log first, while the file is still open. Stopping
// then closes the file and, if so set, cuts it to the current log, because a movie re-recorded
// from an early snapshot can be shorter than what the file already held. The mode is changed last,
// so the code above still sees the old one.
void ChangeState(int32_t mode)
{
    if (mode == Movie.Mode)
        return;
    if (Movie.Mode == MovieRecording)
        Flush();
    if (mode == MovieNone) {
        const int32_t old = Movie.Mode;
        if (Movie.File) {
            std::fclose(Movie.File);
            Movie.File = nullptr;
            if (Settings.MovieTruncateOnClose && Movie.SaveStateOffset <= Movie.ControlDataOffset) {
                std::error_code error;
                std::filesystem::resize_file(
                    Movie.Path, Movie.ControlDataOffset + LogBytes(Movie.SampleCount, Movie.BytesPerSample), error);
                if (error)
                    std::printf("Couldn't truncate file.\n");
            }
        }
        if (old == MoviePlaying || old == MovieRecording)
            GiveBackPorts();
    }
    Movie.Mode = mode;
}

}  // namespace

// KzvMovieUpdateFrame calls this before it counts the frame, so the added 1 numbers the first
// frame 1. A result below zero is clamped to 0; the sum is formed in 64 bits to keep it from
// wrapping.
void KzvMovieFrameText(int delta)
{
    if (!Settings.OverlayMovieFrame) {
        MovieFrameText[0] = 0;
        return;
    }
    const int64_t shown = int64_t(Movie.CurrentFrame) + delta + 1;
    const long frame = long(shown < 0 ? 0 : shown);
    if (Movie.Mode == MovieRecording)
        std::snprintf(MovieFrameText, sizeof MovieFrameText, "Recording frame: %ld%s", frame,
                      Controls.pad_read == 0 && Settings.MovieInputIgnored ? " (ignored)" : "");
    else if (Movie.Mode == MoviePlaying)
        std::snprintf(MovieFrameText, sizeof MovieFrameText, "Playing frame: %ld / %lu", frame,
                      static_cast<unsigned long>(Movie.FrameCount));
}

namespace {

// The order and widths written here are the sample format: recorded pads from 0 up, then port 0
// and port 1. Room is made before p is taken, because growth may move the log. ApplyInput must
// read the same fields at the same offsets.
void StoreInput()
{
    MakeRoomForSample();
    uint8_t *p = Movie.InputLog.data() + Movie.Position;
    for (int pad = 0; pad < kJoypads; ++pad) {
        if (Movie.ControllerMask & (1u << pad)) {
            Put16(p, KzvGetJoypadButtons(pad));
            p += 2;
        } else {
            // A pad outside the mask is silenced during recording too, as playback will do;
            // otherwise its input would affect the game without being in the movie.
            KzvSetJoypadButtons(pad, 0);
        }
    }
    for (int port = 0; port < 2; ++port) {
        switch (Movie.PortType[port]) {
        case ControllerMouse: {
            MousePortState m{};
            KzvGetMouseState(port, m);
            Put16(p, uint16_t(m.X));
            Put16(p + 2, uint16_t(m.Y));
            p[4] = m.Buttons;
            p += 5;
            break;
        }
        case ControllerSuperScope: {
            SuperScopePortState s{};
            KzvGetSuperScopeState(port, s);
            Put16(p, uint16_t(s.X));
            Put16(p + 2, uint16_t(s.Y));
            p[4] = s.Held;
            p[5] = s.Pending;
            p += 6;
            break;
        }
        case ControllerJustifier: {
            JustifierPortState j{};
            KzvGetJustifierState(port, j);
            Put16(p, uint16_t(j.X[0]));
            Put16(p + 2, uint16_t(j.X[1]));
            Put16(p + 4, uint16_t(j.Y[0]));
            Put16(p + 6, uint16_t(j.Y[1]));
            p[8] = j.Buttons;
            p[9] = j.Offscreen[0];
            p[10] = j.Offscreen[1];
            p += 11;
            break;
        }
        default:
            break;
        }
    }
    Movie.Position += Movie.BytesPerSample;
}

// A sample made wholly of 0xFF bytes stands for a reset, as KzvMovieRecordReset writes it; a
// single different byte makes it ordinary input. The final test keeps a sample of zero length, for
// which the loop has nothing to refute, from counting as a reset.
bool IsResetSample(const uint8_t *p)
{
    for (uint32_t i = 0; i < Movie.BytesPerSample; ++i)
        if (p[i] != kResetByte)
            return false;
    return Movie.BytesPerSample != 0;
}

void ApplyInput(bool frameStart)
{
    if (uint64_t(Movie.Position) + Movie.BytesPerSample > Movie.InputLog.size())
        return; // the counters were checked against the log; nothing past it is read
    const uint8_t *p = Movie.InputLog.data() + Movie.Position;
    if (IsResetSample(p)) {
        Movie.Position += Movie.BytesPerSample;
        KzvWarmReset();
        return;
    }
    for (int pad = 0; pad < kJoypads; ++pad) {
        if (Movie.ControllerMask & (1u << pad)) {
            KzvSetJoypadButtons(pad, Get16(p));
            p += 2;
        } else {
            KzvSetJoypadButtons(pad, 0);
        }
    }
    for (int port = 0; port < 2; ++port) {
        switch (Movie.PortType[port]) {
        case ControllerMouse: {
            const MousePortState m{int16_t(Get16(p)), int16_t(Get16(p + 2)), p[4]};
            KzvSetMouseState(port, m, !frameStart);
            p += 5;
            break;
        }
        case ControllerSuperScope: {
            const SuperScopePortState s{int16_t(Get16(p)), int16_t(Get16(p + 2)), p[4], p[5]};
            KzvSetSuperScopeState(port, s);
            p += 6;
            break;
        }
        case ControllerJustifier: {
            JustifierPortState j{};
            j.X[0] = int16_t(Get16(p));
            j.X[1] = int16_t(Get16(p + 2));
            j.Y[0] = int16_t(Get16(p + 4));
            j.Y[1] = int16_t(Get16(p + 6));
            j.Buttons = p[8];
            j.Offscreen[0] = p[9];
            j.Offscreen[1] = p[10];
            KzvSetJustifierState(port, j);
            p += 11;
            break;
        }
        default:
            break;
        }
    }
    Movie.Position += Movie.BytesPerSample;
}

// The parsed header of a movie file.
struct MovieHeader {
    uint32_t Uid, Rerecords, Frames, SaveStateOffset, ControlDataOffset, Samples;
    uint8_t Mask, Options, SyncFlags;
    uint8_t PortType[2];
    int8_t PortIds[2][4];
};

int ReadHeader(Stream &stream, MovieHeader &h, uint64_t &logLength)
{
    uint8_t b[kMovieHeaderLength];
    if (stream.Read(b, sizeof b) != sizeof b || std::memcmp(b, kMovieMagic, 4) != 0)
        return kMovieDamaged;
    if (Get32(b + 4) != kMovieVersion)
        return kMovieWrongVersion;
    h.Uid = Get32(b + 8);
    h.Rerecords = Get32(b + 12);
    h.Frames = Get32(b + 16);
    h.Mask = b[20];
    h.Options = b[21];
    h.SyncFlags = b[23];
    h.SaveStateOffset = Get32(b + 24);
    h.ControlDataOffset = Get32(b + 28);
    h.Samples = Get32(b + 32);
    h.PortType[0] = b[36];
    h.PortType[1] = b[37];
    std::memcpy(h.PortIds[0], b + 38, 4);
    std::memcpy(h.PortIds[1], b + 42, 4);
    // Each frame start takes one sample and reads within a frame may add more, so a valid movie
    // never has more frames than samples. The types are limited before they reach SampleBytes and
    // KzvSetController.
    if (h.PortType[0] > kPortTypeLimit || h.PortType[1] > kPortTypeLimit || h.Frames > h.Samples ||
        h.ControlDataOffset < kMovieHeaderLength)
        return kMovieDamaged;
    const uint32_t bytesPerSample = SampleBytes(h.Mask, h.PortType);
    if (bytesPerSample == 0)
        return kMovieDamaged;
    logLength = LogBytes(h.Samples, bytesPerSample);
    // The log must be in the stream before a byte of it is allocated.
    if (uint64_t(h.ControlDataOffset) + logLength > stream.Size())
        return kMovieDamaged;
    return kMovieOpened;
}

// The movie's start: the snapshot between the two offsets when there is one, else a power-on reset.
bool StartMachine(Stream &stream, const MovieHeader &h)
{
    // A gap between the offsets shorter than the header length counts as no snapshot. Movies from
    // KzvMovieCreate have both offsets equal, so they start here, from power-on.
    if (uint64_t(h.SaveStateOffset) + kMovieHeaderLength > h.ControlDataOffset || h.SaveStateOffset < kMovieHeaderLength) {
        KzvPowerOnReset();
        KzvClearPointingMotion();
        return true;
    }
    return stream.Seek(0, int32_t(h.SaveStateOffset)) == 0 && KzvReadSnapshot(stream) == kSnapshotLoaded;
}

// Header and log are read in full before the running movie is stopped, so a damaged file found at
// that stage leaves that movie going. Once StartMachine has run, a failure no longer brings back
// the old machine state. The caller keeps the file on failure; on success the movie owns the file
// it was given.
int OpenFrom(Stream &stream, std::FILE *file, const std::string &path, bool readOnly)
{
    MovieHeader h{};
    uint64_t logLength = 0;
    const int status = ReadHeader(stream, h, logLength);
    if (status != kMovieOpened)
        return status;
    std::vector<uint8_t> inputLog(static_cast<size_t>(logLength));
    if (stream.Seek(0, int32_t(h.ControlDataOffset)) != 0 ||
        stream.Read(inputLog.data(), inputLog.size()) != inputLog.size())
        return kMovieDamaged;
    KzvMovieStop(1);
    if (!StartMachine(stream, h))
        return kMovieStartFailed;
    Movie = KzvMovieState{};
    Movie.File = file;
    Movie.Path = path;
    Movie.Uid = h.Uid;
    Movie.RerecordCount = h.Rerecords;
    Movie.FrameCount = h.Frames;
    Movie.SampleCount = h.Samples;
    Movie.ControllerMask = h.Mask;
    Movie.Options = h.Options;
    Movie.SyncFlags = h.SyncFlags;
    Movie.SaveStateOffset = h.SaveStateOffset;
    Movie.ControlDataOffset = h.ControlDataOffset;
    std::memcpy(Movie.PortType, h.PortType, 2);
    std::memcpy(Movie.PortIds, h.PortIds, sizeof h.PortIds);
    Movie.BytesPerSample = SampleBytes(h.Mask, h.PortType);
    Movie.ReadOnly = readOnly ? 1 : 0;
    TakePorts();
    for (int port = 0; port < 2; ++port)
        KzvSetController(port, Movie.PortType[port], Movie.PortIds[port][0], Movie.PortIds[port][1],
                         Movie.PortIds[port][2], Movie.PortIds[port][3]);
    // A pointing device the ports cannot take (an id no device has): its samples would drive
    // nothing, and a snapshot of the movie could not be loaded back for re-recording.
    uint8_t plugged[2];
    int8_t pluggedIds[2][4];
    CapturePorts(plugged, pluggedIds);
    if (SampleBytes(h.Mask, plugged) != Movie.BytesPerSample) {
        GiveBackPorts();
        // Forgets the file without closing it; KzvMovieOpen closes it when it sees the failure.
        Movie = KzvMovieState{};
        return kMovieDamaged;
    }
    Movie.InputLog = std::move(inputLog);
    ReserveInputBuffer(Movie.InputLog.size());
    Movie.Position = 0;
    Movie.Mode = MoviePlaying;
    return kMovieOpened;
}

// The MID data's counters, checked against its own length in 64 bits.
struct MovieSnapshot {
    uint32_t Uid, Frame, Frames, Sample, Samples;
    const uint8_t *Log;
    uint64_t LogLength;
};

// Changes nothing in the movie, so it can be asked before a load. The order matters: the length
// test comes before the first Get32 and before the subtraction of the header size, and the counter
// tests make sure that the later comparisons stay inside the snapshot's log.
int CheckSnapshot(const uint8_t *data, size_t length, MovieSnapshot &m)
{
    if (!KzvMovieActive())
        return kSnapshotNoMovie;
    if (data == nullptr || length < kMovieSnapshotHeader)
        return kSnapshotDamaged;
    m = MovieSnapshot{Get32(data), Get32(data + 4), Get32(data + 8), Get32(data + 12), Get32(data + 16),
                      data + kMovieSnapshotHeader, 0};
    m.LogLength = LogBytes(m.Samples, Movie.BytesPerSample);
    if (m.Frame > m.Frames || m.Sample > m.Samples || m.LogLength > length - kMovieSnapshotHeader)
        return kSnapshotOtherMovie;
    const uint64_t ownLog = LogBytes(Movie.SampleCount, Movie.BytesPerSample);
    // With another Uid the snapshot passes only if it holds at least as many frames and samples as
    // this movie and its log begins with this movie's whole log, byte for byte.
    if (Settings.MovieSnapshotCheck && m.Uid != Movie.Uid) {
        if (m.Frames < Movie.FrameCount || m.Samples < Movie.SampleCount || ownLog > Movie.InputLog.size() ||
            std::memcmp(m.Log, Movie.InputLog.data(), size_t(ownLog)) != 0)
            return kSnapshotOtherMovie;
    }
    if (Movie.ReadOnly) {
        // Sample s itself comes from this movie's own log after the load; a snapshot taken while
        // recording has not written it yet, so only the samples before it must agree.
        const uint64_t common = uint64_t(m.Sample) * Movie.BytesPerSample;
        if (Movie.FrameCount < m.Frame || Movie.SampleCount < m.Sample || common > Movie.InputLog.size() ||
            std::memcmp(m.Log, Movie.InputLog.data(), size_t(common)) != 0)
            return kSnapshotMovieMismatch;
    } else {
        // Re-recording keeps the log's layout: the ports must give the same sample length.
        uint8_t types[2];
        int8_t ids[2][4];
        CapturePorts(types, ids);
        if (SampleBytes(Movie.ControllerMask, types) != Movie.BytesPerSample)
            return kSnapshotMovieMismatch;
    }
    return kSnapshotLoaded;
}

} // namespace

bool KzvMovieActive() { return Movie.Mode != MovieNone; }
bool KzvMoviePlaying() { return Movie.Mode == MoviePlaying; }
bool KzvMovieReadOnly() { return KzvMovieActive() && Movie.ReadOnly; }
uint32_t KzvMovieCurrentFrame() { return KzvMovieActive() ? Movie.CurrentFrame : 0; }

int KzvMovieOpenStream(Stream &stream, bool readOnly) { return OpenFrom(stream, nullptr, std::string(), readOnly); }

int KzvMovieOpen(const std::string &path, bool readOnly)
{
    // The r+b mode keeps the contents and allows writing, for a movie that may be re-recorded. A
    // read-only movie needs the file just until its log is in memory, so it gets no file pointer
    // and the file is closed below.
    std::FILE *file = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
    if (!file)
        return kMovieNotFound;
    fStream stream(file);
    const int status = OpenFrom(stream, readOnly ? nullptr : file, path, readOnly);
    if (status != kMovieOpened || readOnly)
        std::fclose(file);
    return status;
}

int KzvMovieCreate(const std::string &path, uint8_t controllerMask, uint8_t options)
{
    // Stopping comes before the open: the path may be that of the running movie, whose file must
    // be flushed and closed before w+b empties it. If the open fails, the former movie is already
    // over.
    KzvMovieStop(1);
    std::FILE *file = std::fopen(path.c_str(), "w+b");
    if (!file)
        return kMovieNotFound;
    KzvPowerOnReset();
    KzvClearPointingMotion();
    Movie = KzvMovieState{};
    Movie.File = file;
    Movie.Path = path;
    Movie.Uid = uint32_t(std::time(nullptr));
    Movie.ControllerMask = controllerMask;
    Movie.Options = options;
    Movie.SaveStateOffset = kMovieHeaderLength;
    Movie.ControlDataOffset = kMovieHeaderLength;
    TakePorts();
    CapturePorts(Movie.PortType, Movie.PortIds);
    Movie.BytesPerSample = SampleBytes(controllerMask, Movie.PortType);
    Movie.Mode = MovieRecording;
    // Leaves the file position at ControlDataOffset, where the first AppendSample writes. The
    // counters in this header are still zero; Flush brings them up to date.
    WriteHeader(file);
    return kMovieOpened;
}

void KzvMovieStop(int silent)
{
    if (!KzvMovieActive())
        return;
    ChangeState(MovieNone);
    if (!silent)
        Message("Movie stop");
}

// A frame start takes a sample and counts a frame; another call takes a sample only when a
// pointing device is plugged and counts no frame. Playback stops by itself when samples or frames
// run out.
void KzvMovieUpdateFrame(bool frameStart)
{
    if (Movie.Mode == MoviePlaying) {
        // The read of the last frame still has its sample when a pointing device is plugged: only
        // the next frame start finds the frames used up.
        const bool framesLeft = !frameStart || Movie.CurrentFrame < Movie.FrameCount;
        if (framesLeft && Movie.CurrentSample < Movie.SampleCount) {
            if (frameStart) {
                KzvMovieFrameText(0);
                ApplyInput(true);
                ++Movie.CurrentSample;
                ++Movie.CurrentFrame;
            } else if (PointingDevicePlugged()) {
                ApplyInput(false);
                ++Movie.CurrentSample;
            }
        } else {
            ChangeState(MovieNone);
            Message("Movie end");
        }
        return;
    }
    if (Movie.Mode == MovieRecording) {
        bool stored = false;
        if (frameStart) {
            KzvMovieFrameText(0);
            StoreInput();
            // The end is moved to the current place, so recording from an earlier snapshot drops
            // what followed: resumed at sample 10 of 50, the next sample makes the count 11.
            Movie.SampleCount = ++Movie.CurrentSample;
            Movie.FrameCount = ++Movie.CurrentFrame;
            stored = true;
        } else if (PointingDevicePlugged()) {
            StoreInput();
            Movie.SampleCount = ++Movie.CurrentSample;
            stored = true;
        }
        // A failed write does not end the recording: the sample remains in memory, and Flush
        // writes the whole log again later.
        if (stored && !AppendSample())
            std::printf("Error writing control data.\n");
        return;
    }
    if (frameStart)
        KzvMovieFrameText(0);
}

// The reset is stored as a frame with one sample of its own, filled with 0xFF, and ApplyInput
// performs a warm reset when it comes to it.
void KzvMovieRecordReset()
{
    if (Movie.Mode != MovieRecording)
        return;
    MakeRoomForSample();
    std::memset(Movie.InputLog.data() + Movie.Position, kResetByte, Movie.BytesPerSample);
    Movie.Position += Movie.BytesPerSample;
    Movie.SampleCount = ++Movie.CurrentSample;
    Movie.FrameCount = ++Movie.CurrentFrame;
    if (!AppendSample())
        std::printf("Failed writing reset data.\n");
}

size_t KzvMovieSnapshotSize()
{
    return KzvMovieActive() ? kMovieSnapshotHeader + size_t(LogBytes(Movie.SampleCount, Movie.BytesPerSample)) : 0;
}

bool KzvMovieSaveToSnapshot(std::vector<uint8_t> &data)
{
    if (!KzvMovieActive())
        return false;
    const uint64_t logLength = LogBytes(Movie.SampleCount, Movie.BytesPerSample);
    // The last stored sample may end right at the end of the buffer; the spare sample copied below
    // must exist first.
    ReserveInputBuffer(logLength);
    data.assign(KzvMovieSnapshotSize(), 0);
    Put32(data.data(), Movie.Uid);
    Put32(data.data() + 4, Movie.CurrentFrame);
    Put32(data.data() + 8, Movie.FrameCount);
    Put32(data.data() + 12, Movie.CurrentSample);
    Put32(data.data() + 16, Movie.SampleCount);
    std::memcpy(data.data() + kMovieSnapshotHeader, Movie.InputLog.data(), size_t(logLength));
    return true;
}

int KzvMovieCheckSnapshot(const uint8_t *data, size_t length)
{
    MovieSnapshot m{};
    return CheckSnapshot(data, length, m);
}

int KzvMovieRestoreFromSnapshot(const uint8_t *data, size_t length)
{
    MovieSnapshot m{};
    const int status = CheckSnapshot(data, length, m);
    if (status != kSnapshotLoaded)
        return status;
    if (Movie.ReadOnly) {
        if (Movie.Mode == MovieRecording)
            Flush();
        // Only the place in the movie changes; the log and the totals stay this movie's own, which
        // CheckSnapshot has compared up to the sample.
        Movie.Mode = MoviePlaying;
        Movie.CurrentFrame = m.Frame;
        Movie.CurrentSample = m.Sample;
    } else {
        // Loading a snapshot into a writable movie turns playback into recording. The snapshot's
        // log and counts replace the movie's, and the port types are taken from the live ports
        // since StoreInput lays out samples by them; CheckSnapshot has made sure the sample length
        // stays the same.
        Movie.Mode = MovieRecording;
        ++Movie.RerecordCount;
        Movie.CurrentFrame = m.Frame;
        Movie.FrameCount = m.Frames;
        Movie.CurrentSample = m.Sample;
        Movie.SampleCount = m.Samples;
        CapturePorts(Movie.PortType, Movie.PortIds);
        ReserveInputBuffer(m.LogLength);
        std::memcpy(Movie.InputLog.data(), m.Log, size_t(m.LogLength));
        Flush();
        // Flush leaves the file position at the end of the log, but the next append belongs at the
        // current sample: sample 10 of 9 bytes lies 90 bytes past ControlDataOffset.
        if (Movie.File)
            std::fseek(Movie.File, long(uint64_t(Movie.ControlDataOffset) + uint64_t(m.Sample) * Movie.BytesPerSample),
                       SEEK_SET);
    }
    // The sample of the coming frame is applied at once and stays the next one: the position
    // keeps matching the current sample, so a re-recorded movie plays back in step.
    Movie.Position = size_t(m.Sample) * Movie.BytesPerSample;
    ApplyInput(true);
    Movie.Position = size_t(m.Sample) * Movie.BytesPerSample;
    return kSnapshotLoaded;
}
