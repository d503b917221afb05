#include "core/services/snapshot_chips.h"

// Chip blocks in the writer's order: SFX, SA1, SAR, DP1, DP2, DP4, CX4, ST0, OBC, OBM, S71, SRT,
// CLK, BSX, MSU. Each chip's header declares its block.
const SnapshotChipBlock *const kSnapshotChipBlocks[] = {
    nullptr,
};
const int kSnapshotChipBlockCount = 0;
