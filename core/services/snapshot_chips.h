// Optional snapshot blocks of cartridge chips (SuperFX, SA-1, DSP, Cx4, Seta, OBC1, SPC7110,
// S-RTC, BS-X, MSU-1). Each chip defines its block next to its state record; the writer and the
// loader walk kSnapshotChipBlocks in order, after the TIM block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/services/snapshot_fields.h"

struct SnapshotChipBlock {
    char tag[4];     // three characters and a terminating zero
    bool (*present)(); // the loaded cartridge carries the chip: the block is written and required
    // Described block: the live record, its size and its descriptor table.
    void *record;
    size_t record_size;
    const FieldDescriptor *fields;
    int field_count;
    // Raw block (fields == nullptr): the live memory area and its length.
    uint8_t *(*raw_area)();
    int32_t raw_length;
    // Before writing: makes the record agree with the live chip (may be null).
    void (*pre_save)();
    // Load, phase 1: `staged` is a copy of the record (or the raw bytes) with the block applied;
    // false refuses the whole snapshot before anything live changes (may be null).
    bool (*check)(const void *staged, int version);
    // Load, phase 2: after the staged record replaced the live one (may be null).
    void (*post_load)(int version);
};

// In the writer's order; defined in core/services/snapshot_chips.cpp.
extern const SnapshotChipBlock *const kSnapshotChipBlocks[];
extern const int kSnapshotChipBlockCount;

// The controls block CTL, defined by the controller ports next to their state: present() is
// always true; pre_save fills the record from the devices, check refuses slot numbers and device
// kinds out of range, post_load applies the record.
extern const SnapshotChipBlock kControlsSnapshotBlock;
