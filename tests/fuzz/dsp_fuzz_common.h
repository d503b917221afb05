// Drives a DSP chip through its bus window with a random stream of reads and writes. Every
// state the port reaches must pass the chip's own snapshot check, so that a state saved at any
// moment can be loaded back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/chips/dsp.h"
#include "core/memory/settings.h"
#include "core/services/snapshot_chips.h"

namespace kzvfuzz {

struct DspWindow {
    uint8_t chip;
    uint32_t layout, boundary;
    uint32_t offsets[4]; // data port, status port, two more offsets of the window
};

// Each step: an operation byte (bits 0-1: write, read, write, read; bits 2-3: which offset;
// bits 4-7: repeat count - 1) and, for writes, the value.
// `prelude` bytes go to the data port first.
inline void DriveDsp(const DspWindow &w, const SnapshotChipBlock *block, const void *record, size_t recordSize,
                     const uint8_t *data, size_t size, const std::vector<uint8_t> &prelude = {})
{
    Settings.DspChipNumber = w.chip;
    DspBusConfig = {w.layout, w.boundary};
    KzvSelectDspHandlers(w.chip);
    KzvClearDspChips();
    for (uint8_t b : prelude)
        KzvWriteDspPort(b, 0x300000u | w.offsets[0]);
    std::vector<uint8_t> staged(recordSize);
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        const uint8_t value = i < size ? data[i] : 0;
        const uint32_t address = 0x300000u | w.offsets[(op >> 2) & 3];
        const int repeat = 1 + (op >> 4);
        if (op & 1) {
            for (int r = 0; r < repeat * repeat; ++r)
                (void)KzvReadDspPort(address);
        } else {
            ++i;
            for (int r = 0; r < repeat; ++r)
                KzvWriteDspPort(static_cast<uint8_t>(value + r), address);
        }
        if (block && block->check) {
            std::memcpy(staged.data(), record, recordSize);
            if (!block->check(staged.data(), 12))
                std::abort(); // a state the chip reached itself was refused
        }
    }
}

} // namespace kzvfuzz
