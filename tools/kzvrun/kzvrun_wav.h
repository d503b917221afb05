// Sound side of the headless runner: collects each frame's samples and writes a WAV file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Takes the samples the frame hand-over delivers after one frame and appends them.
void KzvrunCollectFrameAudio(std::vector<int16_t>& samples);

// Writes interleaved 16-bit stereo samples at 32040 Hz as a WAV file; false when it fails.
bool KzvrunWriteWav(const std::string& path, const std::vector<int16_t>& samples);
