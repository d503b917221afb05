// S-RTC real-time clock: the date read as 4-bit values from $2800 and set through $2801.
#pragma once
#include <cstdint>

#include "core/chips/rtc.h"
#include "core/services/snapshot_chips.h"

struct SrtcChip {
    int32_t rtc_mode;  // 0 ready, 1 command, 2 read, 3 write
    int32_t rtc_index; // -1 before the first value
};
extern SrtcChip Srtc;
// The record of the SRT snapshot block.
extern SrtcChip SrtcSnapshotCopy;

// Puts the S-RTC in its start state and clears its clock data.
void SrtcInit();

// The byte read at $2800 (any other address reads the open bus).
uint8_t SrtcRead(uint16_t address = 0x2800);
// A byte written at $2801.
void SrtcWrite(uint8_t value, uint16_t address = 0x2801);

// Both resets.
void SrtcReset();
// Brings the date of the clock data up to the host's time.
void SrtcUpdateTime();

void SrtcPreSave();
void SrtcPostLoad(int version);

extern const SnapshotChipBlock kSrtcSnapshotBlock;
extern const SnapshotChipBlock kRtcDataSnapshotBlock;
