#include "core/services/snapshot_chips.h"

#include "core/chips/bsx.h"
#include "core/chips/cx4.h"
#include "core/chips/dsp1.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp4.h"
#include "core/chips/msu1.h"
#include "core/chips/obc1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/sa1/sa1.h"
#include "core/superfx/gsu_state.h"

// Chip blocks in the writer's order: SFX, SA1, SAR, DP1, DP2, DP4, CX4, ST0, OBC, OBM, S71, SRT,
// CLK, BSX, MSU. Each chip's header declares its block.
const SnapshotChipBlock *const kSnapshotChipBlocks[] = {
    &kGsuSnapshotBlock,
    &KzvSa1SnapshotBlock,
    &KzvSa1RegistersSnapshotBlock,
    &kDsp1SnapshotBlock,
    &kDsp2SnapshotBlock,
    &kDsp4SnapshotBlock,
    &kCx4SnapshotBlock,
    &kSt010SnapshotBlock,
    &kObc1SnapshotBlock,
    &kObc1RamSnapshotBlock,
    &kSpc7110SnapshotBlock,
    &kSrtcSnapshotBlock,
    &kRtcDataSnapshotBlock,
    &kBsxSnapshotBlock,
    &kMsu1SnapshotBlock,
};
const int kSnapshotChipBlockCount = static_cast<int>(sizeof kSnapshotChipBlocks / sizeof kSnapshotChipBlocks[0]);
