// Controls block (CTL) of save states: the record the block is packed from and unpacked into,
// its field table, and the steps around saving and loading it.
#pragma once
#include <cstdint>

#include "core/services/snapshot_fields.h"

// In block order; integers big-endian in the block, bytes as they are. The 16-bit values inside
// `internal` and `internal_macs` are little-endian.
struct ControlsSnapshot {
    uint8_t ver; // layout of the record: 4 is written
    uint8_t port1_read_idx[2];
    uint8_t dummy1[4];
    uint8_t port2_read_idx[2];
    uint8_t dummy2[4];
    uint8_t mouse_speed[2];
    uint8_t justifier_select;
    uint8_t dummy3[8];
    uint8_t pad_read;
    uint8_t pad_read_last;
    uint8_t internal[60];     // joypads, mice, Super Scope, Justifiers, multitap slots 0-1
    uint8_t internal_macs[5]; // M.A.C.S. rifle (from snapshot version 10)
};

static_assert(sizeof(ControlsSnapshot) == 91);

constexpr uint8_t kControlsRecordVersion = 4;
// Block lengths: versions 10 and later, versions 6 to 9.
constexpr int kControlsBlockLength = 91;
constexpr int kControlsBlockLengthBefore10 = 86;

extern const FieldDescriptor kControlsSnapshotFields[];
extern const int kControlsSnapshotFieldCount;

// Fills the record from the live controls (the writer calls it just before the CTL block).
void KzvControlsSaveState(ControlsSnapshot &record);
// False when the staged record holds a value the controls cannot take (a record layout above 4,
// a multitap slot that names no joypad); the loader then refuses the snapshot before anything
// live changes.
bool KzvControlsCheckState(const ControlsSnapshot &record, int version);
// The record the CTL block is written from and loaded into (kControlsSnapshotBlock, declared in
// snapshot_chips.h, walks it).
extern ControlsSnapshot ControlsSnapshotRecord;
// Applies a checked record of a snapshot of `version`, after the I/O register image was restored.
void KzvControlsLoadState(const ControlsSnapshot &record, int version);
