// The MSU-1's files, read through Streams: the data file and the audio tracks. Both are outside
// input: every read is bounded by the file's measured size, and a track is checked before use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/chips/msu1.h"

class Stream;

// Header of a track: "MSU1", the loop point (frames, little-endian), then 4-byte frames.
constexpr uint32_t kMsu1TrackHeaderSize = 8;
constexpr uint32_t kMsu1FrameSize = 4;

// Owns a stream and its size; positions past the end read nothing.
class Msu1File {
public:
    explicit Msu1File(Stream *stream);
    ~Msu1File();
    Msu1File(const Msu1File &) = delete;
    Msu1File &operator=(const Msu1File &) = delete;

    uint64_t Size() const { return size_; }
    uint64_t Position() const { return position_; }
    void Seek(uint64_t position);
    // Up to n bytes from the position, never past the measured end.
    size_t Read(uint8_t *buffer, size_t n);

private:
    Stream *stream_;
    uint64_t size_;
    uint64_t position_ = 0;
};

// The data file: bytes in order from a position.
class Msu1DataFile {
public:
    explicit Msu1DataFile(Stream *stream) : file_(stream) {}
    void Seek(uint32_t position) { file_.Seek(position); }
    // The next byte, or -1 at the end of the file.
    int ReadByte();

private:
    Msu1File file_;
};

// An audio track whose header and size were checked.
class Msu1Track {
public:
    // Takes the stream; null with the reason in `why` for a track that cannot be played.
    static std::unique_ptr<Msu1Track> Open(Stream *stream, std::string &why);

    // Byte offset of the loop frame: the loop point's frame, or the first frame when the loop
    // point lies outside the track.
    uint32_t LoopOffset() const { return loop_offset_; }
    bool LoopPointInside() const { return loop_inside_; }
    uint64_t Size() const { return file_.Size(); }
    // True when a whole frame starts at the offset (a frame boundary inside the track).
    bool HoldsFrameAt(uint32_t offset) const;
    void Seek(uint32_t offset) { file_.Seek(offset); }
    // The frame at the position; false at the end of the track.
    bool ReadFrame(int16_t &left, int16_t &right);

private:
    explicit Msu1Track(Stream *stream) : file_(stream) {}
    Msu1File file_;
    uint32_t loop_offset_ = kMsu1TrackHeaderSize;
    bool loop_inside_ = true;
};

// The next output frame of the playing track, scaled by the volume; silence while nothing plays.
// At the track's end it loops (repeating) or stops; a repeating track in which no frame can be
// read after looping stops too, so every call returns.
void KzvMsu1NextFrame(KzvMsu1State &state, Msu1Track *track, int16_t &left, int16_t &right);
