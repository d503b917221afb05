// MSU-1: registers $2000-$2007, the data file and track selection, the 44.1 kHz audio mixer and
// the MSU snapshot block. The files lie beside the cartridge image, named after it.
#include "core/chips/msu1.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "core/apu/resampler.h"
#include "core/chips/msu1_files.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/memory/stream.h"
#include "libretro/core_services.h"

namespace {

// Register writes stage a data position or a track number, open tracks and start or stop them,
// while register reads give the status, the identity text and successive data bytes.
// KzvMsu1MixSamples is the clock of the audio: it pulls frames from the open track through
// KzvMsu1NextFrame and pushes them into the ring. Msu1State holds what a snapshot keeps. The open
// files, the ring and the rate accumulator live outside it, so after a load
// KzvMsu1RestoreAfterLoad must bring them back in line with the loaded positions.
constexpr int kGameDirectoryKind = 2;
constexpr int kMsu1Message = 26;
constexpr uint8_t kRevision = 2;
constexpr char kIdentity[6] = {'S', '-', 'M', 'S', 'U', '1'};
// 44,100 track frames against the S-DSP's 32,040 samples a second.
constexpr int64_t kFrameStep = 4410;
constexpr int64_t kSampleStep = 3204;
constexpr uint8_t kSavedStatusBits = kMsu1AudioError | kMsu1Playing | kMsu1Repeating;

std::unique_ptr<Msu1DataFile> DataFile;
std::unique_ptr<Msu1Track> Track;
int64_t Accumulator = 0;
// Borrowed, not owned. It is null until KzvMsu1SetResampler is called, so each use tests the
// pointer and its Data first.
Resampler *Ring = nullptr;

void Report(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    KzvLogMessage(kLogWarn, kMsu1Message, text.c_str());
}

void ClearRing()
{
    if (Ring && Ring->Data)
        Ring->Clear();
}

Stream *OpenBesideRom(const std::string &suffix)
{
    const std::string path = KzvPathInDirectory(suffix, kGameDirectoryKind);
    Stream *stream = OpenFileStream(path, "rb");
    if (stream)
        std::printf("Using msu file %s.\n", path.c_str());
    return stream;
}

// Sets the audio-error bit, then opens the current track; true when it can be played (its
// position is then the first frame). `quiet` keeps refusals unreported.
bool OpenTrack(bool quiet = false)
{
    KzvMsu1State &s = Msu1State;
    // The error bit goes up before anything can fail, so each early return leaves it set and Track
    // null; only a successful open clears it.
    s.MSU1_STATUS |= kMsu1AudioError;
    Track.reset();
    const unsigned number = s.MSU1_CURRENT_TRACK;
    Stream *stream = OpenBesideRom("-" + std::to_string(number) + ".pcm");
    if (!stream)
        return false;
    std::string why;
    Track = Msu1Track::Open(stream, why);
    if (!Track) {
        if (!quiet)
            Report("MSU-1: track " + std::to_string(number) + " refused: " + why + ".");
        return false;
    }
    if (!Track->LoopPointInside() && !quiet)
        Report("MSU-1: the loop point of track " + std::to_string(number) +
               " lies outside the track; it loops from its start.");
    s.MSU1_AUDIO_POS = kMsu1TrackHeaderSize;
    s.MSU1_STATUS &= static_cast<uint8_t>(~kMsu1AudioError);
    return true;
}

// Starts the selected track at the stored resume position when it is a frame of this track.
void SelectTrack()
{
    KzvMsu1State &s = Msu1State;
    s.MSU1_STATUS &= static_cast<uint8_t>(~(kMsu1Playing | kMsu1Repeating));
    s.MSU1_CURRENT_TRACK = s.MSU1_TRACK_SEEK;
    if (!OpenTrack())
        return;
    // A resume position serves once. It is dropped even when it is no frame of this track, and
    // $FFFFFFFF cannot match the 16-bit track number, so a later selection of the same track
    // begins at its first frame.
    if (s.MSU1_CURRENT_TRACK == s.MSU1_RESUME_TRACK) {
        if (Track->HoldsFrameAt(s.MSU1_RESUME_POS))
            s.MSU1_AUDIO_POS = s.MSU1_RESUME_POS;
        s.MSU1_RESUME_POS = 0;
        s.MSU1_RESUME_TRACK = 0xFFFFFFFFu;
    }
    // MSU1_AUDIO_POS and the file's own position are separate and must agree, since frames are
    // read from the latter.
    Track->Seek(s.MSU1_AUDIO_POS);
}

// Bit 0 plays, bit 1 repeats, and bit 2 counts only with bit 0 clear. Writing 3 plays in a loop; 4
// stops and remembers track and position for SelectTrack; 5 just plays. Stopping leaves the
// position alone, so a later 1 continues from there. While the error bit is set, the write is
// ignored.
void WriteControl(uint8_t value)
{
    KzvMsu1State &s = Msu1State;
    if (s.MSU1_STATUS & (kMsu1AudioBusy | kMsu1AudioError))
        return;
    s.MSU1_STATUS &= static_cast<uint8_t>(~(kMsu1Playing | kMsu1Repeating));
    if (value & 1)
        s.MSU1_STATUS |= kMsu1Playing;
    if (value & 2)
        s.MSU1_STATUS |= kMsu1Repeating;
    if ((value & 4) && !(value & 1)) {
        s.MSU1_RESUME_TRACK = s.MSU1_CURRENT_TRACK;
        s.MSU1_RESUME_POS = s.MSU1_AUDIO_POS;
    }
}

// Replaces one byte of the field, index 0 being the lowest: index 2 with $12 clears bits 16-23 and
// puts $120000 there. The index must be 0 to 3.
void SetByte(uint32_t &field, int index, uint8_t value)
{
    const int shift = 8 * index;
    field = (field & ~(0xFFu << shift)) | uint32_t(value) << shift;
}

bool Msu1Present() { return Settings.HasMsu1 != 0; }

// Audio positions are 0 (no track yet) or frame boundaries; the busy bits are never saved set.
bool CheckMsu1(const void *staged, int)
{
    const auto *s = static_cast<const KzvMsu1State *>(staged);
    // The header size is a multiple of the frame size, so testing p itself is enough: 8 and 12
    // pass, 10 is inside a frame, and 4 is inside the header.
    const auto position = [](uint32_t p) {
        return p == 0 || (p >= kMsu1TrackHeaderSize && p % kMsu1FrameSize == 0);
    };
    return (s->MSU1_STATUS & ~kSavedStatusBits) == 0 && position(s->MSU1_AUDIO_POS) &&
           position(s->MSU1_RESUME_POS);
}

void Msu1PostLoad(int) { KzvMsu1RestoreAfterLoad(); }

#define KZV_MSU1_FIELD(member)                                                                       \
    KZV_FIELD(KzvMsu1State, member, FieldInt, static_cast<int32_t>(sizeof(KzvMsu1State::member)), 9, \
              kFieldNotDropped)

const FieldDescriptor kMsu1Fields[] = {
    KZV_MSU1_FIELD(MSU1_STATUS),        KZV_MSU1_FIELD(MSU1_DATA_SEEK),   KZV_MSU1_FIELD(MSU1_DATA_POS),
    KZV_MSU1_FIELD(MSU1_TRACK_SEEK),    KZV_MSU1_FIELD(MSU1_CURRENT_TRACK), KZV_MSU1_FIELD(MSU1_RESUME_TRACK),
    KZV_MSU1_FIELD(MSU1_VOLUME),        KZV_MSU1_FIELD(MSU1_CONTROL),     KZV_MSU1_FIELD(MSU1_AUDIO_POS),
    KZV_MSU1_FIELD(MSU1_RESUME_POS),
};

#undef KZV_MSU1_FIELD

} // namespace

KzvMsu1State Msu1State;

bool KzvMsu1FilePresent()
{
    Stream *stream = OpenBesideRom(".msu");
    if (!stream)
        return false;
    stream->Close();
    return true;
}

void KzvMsu1OpenDataFile()
{
    // The old file is closed first. If neither name opens, DataFile stays null and register 1
    // reads 0.
    DataFile.reset();
    Stream *stream = OpenBesideRom(".msu");
    if (!stream)
        stream = OpenBesideRom("msu1.rom");
    if (stream)
        DataFile = std::make_unique<Msu1DataFile>(stream);
}

void KzvMsu1CloseFiles()
{
    DataFile.reset();
    Track.reset();
}

void KzvMsu1SetResampler(Resampler *ring) { Ring = ring; }

// Leaves the data file closed: the file is only probed here, and KzvMsu1OpenDataFile must follow
// before register 1 can deliver data.
void KzvMsu1Reset()
{
    Msu1State = KzvMsu1State{};
    ClearRing();
    Accumulator = 0;
    KzvMsu1CloseFiles();
    Settings.HasMsu1 = KzvMsu1FilePresent();
}

uint8_t KzvMsu1ReadRegister(uint8_t reg)
{
    KzvMsu1State &s = Msu1State;
    // Keeps the register in 0-7, so that registers 2-7 index the six identity characters 0-5.
    reg &= 7;
    if (reg == 0)
        return s.MSU1_STATUS | kRevision;
    if (reg >= 2)
        return static_cast<uint8_t>(kIdentity[reg - 2]);
    if ((s.MSU1_STATUS & kMsu1DataBusy) || !DataFile)
        return 0;
    const int byte = DataFile->ReadByte();
    // At the end of the file the position stays put, and the 0 returned looks the same as a zero
    // data byte.
    if (byte < 0)
        return 0;
    s.MSU1_DATA_POS++;
    return static_cast<uint8_t>(byte);
}

void KzvMsu1WriteRegister(uint8_t reg, uint8_t value)
{
    KzvMsu1State &s = Msu1State;
    switch (reg & 7) {
    case 0:
    case 1:
    case 2:
        SetByte(s.MSU1_DATA_SEEK, reg & 7, value);
        break;
    case 3:
        SetByte(s.MSU1_DATA_SEEK, 3, value);
        // Writing the top byte commits the seek; registers 0-2 only stage their bytes, so the game
        // must write this one last. Register 5 does the same for the track number.
        s.MSU1_DATA_POS = s.MSU1_DATA_SEEK;
        if (DataFile)
            DataFile->Seek(s.MSU1_DATA_POS);
        break;
    case 4:
        s.MSU1_TRACK_SEEK = static_cast<uint16_t>((s.MSU1_TRACK_SEEK & 0xFF00) | value);
        break;
    case 5:
        s.MSU1_TRACK_SEEK = static_cast<uint16_t>((s.MSU1_TRACK_SEEK & 0x00FF) | value << 8);
        SelectTrack();
        break;
    case 6:
        s.MSU1_VOLUME = value;
        break;
    default:
        WriteControl(value);
        break;
    }
}

void KzvMsu1MixSamples(int count)
{
    if (count <= 0)
        return;
    // The count covers both channels, so 2 means one stereo sample. Each adds 4410 and each track
    // frame costs 3204: the first call yields one frame and leaves 1206, the second one and 2412,
    // the third two and 414.
    Accumulator += int64_t(count / 2) * kFrameStep;
    while (Accumulator >= kSampleStep) {
        int16_t left = 0, right = 0;
        // Runs even without a ring, so the track position advances and playback ends at the same
        // time either way.
        KzvMsu1NextFrame(Msu1State, Track.get(), left, right);
        Accumulator -= kSampleStep;
        if (Ring && Ring->Data)
            Ring->Push(left, right);
    }
}

void KzvMsu1RestoreAfterLoad()
{
    KzvMsu1State &s = Msu1State;
    KzvMsu1OpenDataFile();
    if (DataFile)
        DataFile->Seek(s.MSU1_DATA_POS);
    // Kept aside because OpenTrack sets the position to the first frame.
    const uint32_t position = s.MSU1_AUDIO_POS;
    if (s.MSU1_STATUS & kMsu1Playing) {
        if (OpenTrack()) {
            s.MSU1_AUDIO_POS = position;
            Track->Seek(position);
        } else {
            // The track cannot be reopened: playback stops with the error bit set, which also
            // makes later control writes wait for a successful selection.
            s.MSU1_STATUS &= static_cast<uint8_t>(~(kMsu1Playing | kMsu1Repeating));
            s.MSU1_STATUS |= kMsu1AudioError;
        }
    } else if (!(s.MSU1_STATUS & kMsu1AudioError) && position >= kMsu1TrackHeaderSize) {
        // A paused or finished track: reopened so that the game can start it again without
        // selecting it; the status stays as saved when it is gone.
        const uint8_t status = s.MSU1_STATUS;
        if (OpenTrack(true)) {
            s.MSU1_AUDIO_POS = position;
            Track->Seek(position);
        }
        s.MSU1_STATUS = status;
    }
    // Audio buffered before the load does not belong to the restored position.
    ClearRing();
    Accumulator = 0;
}

const SnapshotChipBlock kMsu1SnapshotBlock = {
    "MSU", Msu1Present, &Msu1State, sizeof(KzvMsu1State), kMsu1Fields,
    static_cast<int>(sizeof kMsu1Fields / sizeof kMsu1Fields[0]), nullptr, 0, nullptr, CheckMsu1,
    Msu1PostLoad};
