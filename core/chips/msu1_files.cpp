// The MSU-1 data file and audio tracks.
#include "core/chips/msu1_files.h"

#include <climits>
#include <cstring>

#include "core/memory/stream.h"

namespace {

// Msu1File keeps its own position and clamps reads to the measured size; the data file reads bytes
// through it and a track reads four-byte frames. Msu1Track::Open checks the header and settles the
// loop offset before a track can be used. KzvMsu1NextFrame then turns the track and the register
// state into one output frame, handling volume, looping and stopping.
constexpr char kTrackMagic[4] = {'M', 'S', 'U', '1'};
constexpr uint64_t kLargestTrack = 0xFFFFFFFFu; // positions are 32-bit

// Stream::Seek takes a 32-bit offset: longer distances go in steps from the current position.
void SeekFromStart(Stream &stream, uint64_t position)
{
    // For 3,000,000,000 the first step goes to 2,147,483,647 from the start, and the loop adds the
    // remaining 852,516,353.
    uint64_t step = position < INT32_MAX ? position : INT32_MAX;
    if (stream.Seek(0, static_cast<int32_t>(step)) != 0)
        return;
    for (position -= step; position > 0; position -= step) {
        step = position < INT32_MAX ? position : INT32_MAX;
        if (stream.Seek(1, static_cast<int32_t>(step)) != 0)
            return;
    }
}

uint32_t Little32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

Msu1File::Msu1File(Stream *stream) : stream_(stream), size_(stream ? stream->Size() : 0)
{
    if (stream_)
        SeekFromStart(*stream_, 0);
}

Msu1File::~Msu1File()
{
    if (stream_)
        stream_->Close();
}

void Msu1File::Seek(uint64_t position)
{
    // Recorded even past the end, where the stream is not moved: Read tests this position first
    // and returns 0.
    position_ = position;
    if (stream_ && position <= size_)
        SeekFromStart(*stream_, position);
}

size_t Msu1File::Read(uint8_t *buffer, size_t n)
{
    if (!stream_ || position_ >= size_)
        return 0;
    // The position is below the size here, so the subtraction cannot wrap. With size 10 and
    // position 8, a request for 4 becomes 2.
    if (n > size_ - position_)
        n = static_cast<size_t>(size_ - position_);
    const size_t got = stream_->Read(buffer, n);
    position_ += got;
    return got;
}

int Msu1DataFile::ReadByte()
{
    uint8_t byte = 0;
    return file_.Read(&byte, 1) == 1 ? byte : -1;
}

std::unique_ptr<Msu1Track> Msu1Track::Open(Stream *stream, std::string &why)
{
    // The track owns the stream from here on, so each refusal below closes it on return.
    std::unique_ptr<Msu1Track> track(new Msu1Track(stream));
    uint8_t header[kMsu1TrackHeaderSize] = {};
    const size_t got = track->file_.Read(header, sizeof header);
    if (got < sizeof kTrackMagic || std::memcmp(header, kTrackMagic, sizeof kTrackMagic) != 0) {
        why = "it has no \"MSU1\" header";
        return nullptr;
    }
    if (track->Size() < kMsu1TrackHeaderSize + kMsu1FrameSize || got < sizeof header) {
        why = "it holds no whole audio frame";
        return nullptr;
    }
    if (track->Size() > kLargestTrack) {
        why = "it is larger than 4 GiB";
        return nullptr;
    }
    // Computed in 64 bits: loop frame 100 gives 408, while $40000000 would wrap to 8 in 32 bits
    // and pass as the first frame.
    const uint64_t loop = uint64_t(Little32(header + 4)) * kMsu1FrameSize + kMsu1TrackHeaderSize;
    track->loop_inside_ = loop <= kLargestTrack && track->HoldsFrameAt(static_cast<uint32_t>(loop));
    track->loop_offset_ = track->loop_inside_ ? static_cast<uint32_t>(loop) : kMsu1TrackHeaderSize;
    return track;
}

bool Msu1Track::HoldsFrameAt(uint32_t offset) const
{
    // The first test keeps the subtraction from wrapping. A 20-byte track holds frames at 8, 12
    // and 16; 20 fails because no whole frame follows.
    return offset >= kMsu1TrackHeaderSize && (offset - kMsu1TrackHeaderSize) % kMsu1FrameSize == 0 &&
           uint64_t(offset) + kMsu1FrameSize <= Size();
}

bool Msu1Track::ReadFrame(int16_t &left, int16_t &right)
{
    uint8_t frame[kMsu1FrameSize];
    // A partial frame at the tail counts as the end of the track.
    if (file_.Read(frame, sizeof frame) != sizeof frame)
        return false;
    left = static_cast<int16_t>(frame[0] | frame[1] << 8);
    right = static_cast<int16_t>(frame[2] | frame[3] << 8);
    return true;
}

void KzvMsu1NextFrame(KzvMsu1State &state, Msu1Track *track, int16_t &left, int16_t &right)
{
    constexpr uint8_t kRunning = kMsu1Playing | kMsu1Repeating;
    // Allows one rewind per call, so a track that still yields nothing falls through to the stop
    // below.
    bool looped = false;
    for (;;) {
        if (!(state.MSU1_STATUS & kMsu1Playing) || !track) {
            state.MSU1_STATUS &= static_cast<uint8_t>(~kRunning);
            left = right = 0;
            return;
        }
        int16_t l = 0, r = 0;
        if (track->ReadFrame(l, r)) {
            // Volume 255 leaves the sample unchanged; 10000 at volume 128 becomes 5019. The
            // product needs more than 16 bits.
            left = static_cast<int16_t>(int32_t(l) * state.MSU1_VOLUME / 255);
            right = static_cast<int16_t>(int32_t(r) * state.MSU1_VOLUME / 255);
            state.MSU1_AUDIO_POS += kMsu1FrameSize;
            return;
        }
        if ((state.MSU1_STATUS & kMsu1Repeating) && !looped) {
            const uint32_t loop = track->LoopOffset();
            // The rewind must go backwards, so a loop point not before the current position is
            // replaced by the first frame.
            state.MSU1_AUDIO_POS = loop < state.MSU1_AUDIO_POS ? loop : kMsu1TrackHeaderSize;
            track->Seek(state.MSU1_AUDIO_POS);
            looped = true;
            continue;
        }
        // The end, or a loop that found no frame: playback stops, ready to start over.
        state.MSU1_STATUS &= static_cast<uint8_t>(~kRunning);
        state.MSU1_AUDIO_POS = kMsu1TrackHeaderSize;
        track->Seek(kMsu1TrackHeaderSize);
    }
}
