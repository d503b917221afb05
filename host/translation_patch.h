// The translation patch: an IPS file applied to the cartridge image in memory.
#pragma once
#include <cstdint>
#include <vector>

// Applies `patch` to `image`. Records may grow the image (new bytes zero); it never shrinks.
// "EOF" ends the patch; without it the records must end within two bytes of the patch's end.
// False for a patch shorter than 8 bytes, one not starting "PATCH", or a record cut short; the
// image may then hold the records applied before the fault (the caller stops at once).
bool ApplyTranslationPatch(const std::vector<uint8_t> &patch, std::vector<uint8_t> &image);
