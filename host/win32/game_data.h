// What each program build carries of its game: the expected image checksum (a constant linked in
// per build) and the resources (numbered in host/startup_flow.h).
#pragma once
#include <cstdint>

extern const uint32_t kExpectedRomCrc;

constexpr int kIconResource = 1;
