// Fuzzes the MSU-1 file readers: the input (after two control bytes) is read as a data file, with
// seeks drawn from it, and as an audio track, played until it has looped or ended. Every byte
// and frame read must be the file's own, and no position may leave the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/chips/msu1_files.h"
#include "core/memory/stream.h"

namespace {

// A read-only stream over a copy of the bytes (memStream releases its buffer with delete[]).
Stream *StreamOver(const uint8_t *data, size_t size)
{
    auto *copy = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(copy, data, size);
    return new memStream(static_cast<const uint8_t *>(copy), static_cast<uint64_t>(size));
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void FuzzDataFile(const uint8_t *file, size_t size)
{
    Msu1DataFile data(StreamOver(file, size));
    uint64_t position = 0;
    for (size_t k = 0; k + 1 < size && k < 64; k += 2) {
        if (file[k] & 1) {
            position = (uint32_t(file[k]) << 8 | file[k + 1]) % (size + 8);
            data.Seek(static_cast<uint32_t>(position));
        }
        const int byte = data.ReadByte();
        Require(position < size ? byte == file[position] : byte == -1);
        if (byte >= 0)
            ++position;
    }
}

void FuzzTrack(const uint8_t *file, size_t size, uint8_t flags, uint8_t volume)
{
    std::string why;
    auto track = Msu1Track::Open(StreamOver(file, size), why);
    if (!track) {
        Require(!why.empty());
        return;
    }
    Require(size >= kMsu1TrackHeaderSize + kMsu1FrameSize && std::memcmp(file, "MSU1", 4) == 0);
    Require(track->HoldsFrameAt(track->LoopOffset()));
    KzvMsu1State state{};
    state.MSU1_STATUS = static_cast<uint8_t>(flags & (kMsu1Playing | kMsu1Repeating));
    state.MSU1_VOLUME = volume;
    state.MSU1_AUDIO_POS = kMsu1TrackHeaderSize;
    track->Seek(kMsu1TrackHeaderSize);
    const size_t frames = 2 * (size / kMsu1FrameSize) + 8;
    for (size_t i = 0; i < frames; ++i) {
        const uint32_t before = state.MSU1_AUDIO_POS;
        const bool playing = state.MSU1_STATUS & kMsu1Playing;
        int16_t left = 1, right = 1;
        KzvMsu1NextFrame(state, track.get(), left, right);
        Require(state.MSU1_AUDIO_POS <= size && state.MSU1_AUDIO_POS % kMsu1FrameSize == 0);
        if (!playing || !(state.MSU1_STATUS & kMsu1Playing)) {
            Require(left == 0 && right == 0);
            continue;
        }
        // The frame just read ends at the new position.
        const uint8_t *f = file + state.MSU1_AUDIO_POS - kMsu1FrameSize;
        const auto l = static_cast<int16_t>(f[0] | f[1] << 8), r = static_cast<int16_t>(f[2] | f[3] << 8);
        Require(left == l * volume / 255 && right == r * volume / 255);
        Require(state.MSU1_AUDIO_POS == before + kMsu1FrameSize || state.MSU1_AUDIO_POS <= before);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0], volume = data[1];
    std::string file(reinterpret_cast<const char *>(data + 2), size - 2);
    FuzzDataFile(reinterpret_cast<const uint8_t *>(file.data()), file.size());
    // Bit 0: give the track its magic, so that most inputs reach the frames.
    if ((flags & 1) && file.size() >= 4)
        std::memcpy(file.data(), "MSU1", 4);
    FuzzTrack(reinterpret_cast<const uint8_t *>(file.data()), file.size(), flags, volume);
    return 0;
}
