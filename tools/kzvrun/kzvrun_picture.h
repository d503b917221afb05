// Picture side of the headless runner: the finished frame as a PNG and the picture memories.
#pragma once
#include <string>

// Writes the last finished frame (its width and height as laid out) as an 8-bit RGB PNG.
bool KzvrunWriteFrame(const std::string &path);

// Writes cgram.bin (512 bytes, little-endian BGR555 words) and oam.bin (544 bytes) into an
// existing folder, leaving files of those names that are already there.
bool KzvrunDumpPictureMemory(const std::string &dir);
