// DSP-2: converts packed 4-bit pixels into planar tiles, overlays, mirrors and scales rows of
// pixels, and multiplies. Commands with a length run in two phases: the length, then the row.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

struct KzvDsp2State {
    uint8_t waiting4command; // the next write is a command byte
    uint8_t command;
    int32_t in_count;  // parameter bytes of the current phase
    int32_t in_index;  // parameter bytes received in the current phase
    int32_t out_count; // result bytes of the last command; 0 when none is pending
    int32_t out_index; // next result byte
    uint8_t parameters[512];
    uint8_t output[512];
    uint8_t Op05HasLen;      // between the two phases of the overlay
    int32_t Op05Len;         // overlay row length in bytes
    uint8_t Op05Transparent; // transparent colour (low 4 bits)
    uint8_t Op06HasLen;      // between the two phases of the mirror
    int32_t Op06Len;         // mirror row length in bytes
    uint16_t Op09Word1, Op09Word2; // factors of the last multiply
    uint8_t Op0DHasLen;      // between the two phases of the scale
    int32_t Op0DOutLen;      // scaled row length in bytes
    int32_t Op0DInLen;       // source row length in pixels
};
extern KzvDsp2State Dsp2State;

// The handlers behind layout 3 (offset within the bank).
uint8_t Dsp2ReadPort(uint16_t offset);
void Dsp2WritePort(uint8_t value, uint16_t offset);
// Zeroed record, waiting for a command.
void Dsp2Reset();

// Save-state block DP2.
extern const SnapshotChipBlock kDsp2SnapshotBlock;
