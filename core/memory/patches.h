// IPS, UPS and BPS patch files beside an image file, applied to the image in the ROM buffer.
// Every applier leaves the image exactly as it was when it fails.
#pragma once
#include <cstdint>
#include <string>

#include "core/memory/stream.h"

using KzvPatchApplier = bool (*)(Stream &stream, int32_t headerOffset, uint32_t &imageSize);

bool KzvApplyIpsPatch(Stream &stream, int32_t headerOffset, uint32_t &imageSize);
bool KzvApplyUpsPatch(Stream &stream, int32_t headerOffset, uint32_t &imageSize);
bool KzvApplyBpsPatch(Stream &stream, int32_t headerOffset, uint32_t &imageSize);

// The search beside the image named by RomFileName; may change the image size.
void KzvApplyPatchFilesForRom(bool copierHeaderRemoved, uint32_t &imageSize);
bool KzvTryPatchesForRom(int kind);
bool KzvTryPatchFile(const char *kindText, const std::string &path, KzvPatchApplier applier);
bool KzvTryNumberedIpsSeries(const char *format, int kind);
