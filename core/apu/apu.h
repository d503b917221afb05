// The sound unit as the main processor and the save-state code see it: the clock link that keeps
// the SPC700 level with the master clock, the four port bytes, both resets, the sound block of save
// states and the SPC file dump.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstddef>
#include <cstdint>

inline constexpr size_t kApuBlockSize = 66560;

// Line end: catch the SPC700 and the S-DSP up and report buffered samples (before the rebase).
void KzvApuEndScanline();
// Line end, after the rebase: the cycle count the next catch-up counts from.
void KzvApuSetCycleReference(int32_t cycle);
void KzvApuReset();
void KzvApuSoftReset();
// Brings the sound processor up to the main processor's time and stores the byte the SPC700
// reads at port 0-3 ($2140-$217F: port = address & 3).
void KzvApuWritePort(uint8_t port, uint8_t value);
// Brings the sound processor up to the main processor's time and returns its output port 0-3.
uint8_t KzvApuReadPort(uint8_t port);
// Sets the master-cycle to SPC700-step ratio for the region, scaled by a per-title speed-up.
void KzvApuSetSpeedHack(int32_t value);
void KzvApuSyncToCpu();
// Runs the S-DSP steps that line ends left for later: the frame's sound is complete after it.
void KzvApuRunDeferredSound();
int32_t KzvApuSpeedFactor();

// Clock-link state, also saved in the sound block.
struct ApuClockLink {
    uint32_t SyncReference;
    uint32_t Remainder;
    int32_t SpeedFactor;
    uint32_t Numerator;
    uint32_t Denominator;
};
extern ApuClockLink ApuLink KZV_CORE_LOCAL;

// Sound block (tag SND) of save states, versions 8-12; versions 8-11 after KzvApuAdjustOldBlock.
void KzvApuSaveState(uint8_t* block);
// False (and nothing changed) when the block is short, runs past its end or holds impossible
// values.
bool KzvApuLoadState(const uint8_t* block, size_t size);
// Rearranges a version 8-11 block (no register read image) into the current layout, in place.
void KzvApuAdjustOldBlock(uint8_t* block);
// The same checks without loading anything.
bool KzvApuCheckState(const uint8_t* block, size_t size);
bool KzvApuCheckOldState(const uint8_t* block, size_t size);
// The layout of versions 7 and before.
bool KzvApuLoadOldState(const uint8_t* block, size_t size);

// SPC file dump.
void KzvApuArmSpcDump();
void KzvSpcDumpOnKeyOn();
// Writes the SPC file; false when it could not be opened, written or closed.
bool KzvApuWriteSpcFile(const char* path);
