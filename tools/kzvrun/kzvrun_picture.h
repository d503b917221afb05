// Picture side of the headless runner: the finished frame as a PNG.
#pragma once
#include <string>

// Writes the last finished frame (its width and height as laid out) as an 8-bit RGB PNG.
bool KzvrunWriteFrame(const std::string &path);
