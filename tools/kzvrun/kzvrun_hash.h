// Frame hashes of the headless runner: one FNV-1a hash of each frame's picture and one of its
// audio, written as runs of equal frames so that regressions show the first frame that changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KzvrunFrameHash {
    uint32_t width = 0, height = 0;
    uint64_t picture = 0; // the frame's RGB565 pixels, row by row
    uint64_t audio = 0;   // the frame's interleaved stereo samples, as the runner collects them
    bool operator==(const KzvrunFrameHash &) const = default;
};

// Hashes the frame just finished and the samples it delivered.
KzvrunFrameHash KzvrunHashFrame(const std::vector<int16_t> &frameAudio);

// Lines "FIRST LAST WIDTHxHEIGHT PICTURE AUDIO" (hashes in 16 hex digits), one per run of frames
// with equal hashes, frames counted from 0.
std::string KzvrunFormatHashRuns(const std::vector<KzvrunFrameHash> &frames);

// Writes those lines to a file; false when it cannot.
bool KzvrunWriteHashRuns(const std::string &path, const std::vector<KzvrunFrameHash> &frames);
