// Running side of the headless runner: frames, a warm reset at a chosen frame, timing, dumps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kzvrun_hash.h"
#include "kzvrun_input.h"

// Runs `frames` frames; a warm reset happens before frame `resetAt` (counted from 0; -1: none).
// With `bench`, prints frames, seconds, fps and realtime_x (fps over the region's frame rate).
// With `audio`, each frame's stereo samples are appended to it. With `input`, the scripted buttons
// of each frame are reported before it runs. With `hashes`, each frame's hashes are appended.
void KzvrunFrames(long frames, long resetAt, bool bench, std::vector<int16_t> *audio = nullptr,
                  const std::vector<KzvrunInputEvent> *input = nullptr,
                  std::vector<KzvrunFrameHash> *hashes = nullptr);

// Writes wram.bin, vram.bin, sram.bin, oam.bin, cgram.bin and aram.bin into `dir` (created when missing).
bool KzvrunDump(const std::string &dir);
