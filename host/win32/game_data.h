// What each program build carries of its game: the expected image checksum (a constant linked in
// per build) and the resources.
#pragma once
#include <cstdint>

extern const uint32_t kExpectedRomCrc;

constexpr int kReadyImageResource = 101;      // RCDATA: a complete image, played as it is
constexpr int kTranslationPatchResource = 102; // RCDATA: the IPS translation patch
constexpr int kIconResource = 1;
