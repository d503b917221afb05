// Snapshot loader: the input is either a whole snapshot stream (first byte even) or a list of
// edits applied to a valid snapshot of a console without cartridge (first byte odd: records of a
// 24-bit offset, a length and that many bytes, or a length of 0, a 24-bit count and a fill byte;
// bit 1 also cuts the snapshot at a 24-bit length; bit 2 loads in fast mode). A refused snapshot
// must leave the machine exactly as it was. Of an accepted one, the save right after the load (S)
// must come back byte for byte when S is loaded after a frame has run; then the base snapshot is
// loaded, and saving must give it back too, so the input that leaves anything behind in the
// machine is the one reported. (The input itself may differ from S where the loader recomputes
// derived fields, such as the access time of the opcode fetch, from the loaded ones.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/apu/resampler.h"
#include "core/cpu/reset.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/services/snapshot.h"
#include "snapshot_compare.h"
#include "tests/support/console_setup.h"

namespace {

const std::vector<uint8_t> &Base()
{
    static const std::vector<uint8_t> base = [] {
        KzvResetCoreSettings();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            std::abort();
        KzvInitSound(32);
        kzvtest::SetNtscTimings();
        kzvtest::MapSystemAndWram();
        KzvPowerOnReset();
        return kzvfuzz::TakeSnapshot();
    }();
    return base;
}

uint32_t Get24(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

const std::vector<uint8_t> &Edited(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> bytes;
    bytes = Base();
    size_t at = 1;
    size_t cut = bytes.size();
    if ((data[0] & 2) && size >= 4) {
        cut = Get24(data + 1) % (bytes.size() + 1);
        at = 4;
    }
    while (at + 4 <= size) {
        const size_t offset = Get24(data + at) % bytes.size();
        size_t n = data[at + 3];
        at += 4;
        if (n == 0 && at + 4 <= size) { // a fill: 24-bit count and the byte
            const size_t count = std::min(size_t(Get24(data + at)), bytes.size() - offset);
            std::memset(bytes.data() + offset, data[at + 3], count);
            at += 4;
            continue;
        }
        n = std::min({n, size - at, bytes.size() - offset});
        std::memcpy(bytes.data() + offset, data + at, n);
        at += n;
    }
    bytes.resize(cut);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<uint8_t> &base = Base();
    if (size == 0)
        return 0;
    static std::vector<uint8_t> whole;
    if (!(data[0] & 1))
        whole.assign(data + 1, data + size);
    const std::vector<uint8_t> &input = (data[0] & 1) ? Edited(data, size) : whole;
    Settings.FastSavestate = (data[0] & 4) ? 1 : 0;
    kzvfuzz::CheckLoadOutcome(KzvUnserializeState(input.data(), input.size()), base, kzvfuzz::CheckSameSnapshot);
    return 0;
}
