// Running side of the headless runner: frames, a warm reset at a chosen frame, timing, dumps.
#pragma once
#include <string>

// Runs `frames` frames; a warm reset happens before frame `resetAt` (counted from 0; -1: none).
// With `bench`, prints frames, seconds, fps and realtime_x (fps over the region's frame rate).
void KzvrunFrames(long frames, long resetAt, bool bench);

// Writes wram.bin, vram.bin, sram.bin, oam.bin and cgram.bin into `dir` (created when missing).
bool KzvrunDump(const std::string &dir);
