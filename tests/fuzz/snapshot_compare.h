// Snapshot round trips of the fuzz targets: two snapshots compared with the first differing byte
// named by its block, so that a report says where a round trip went wrong, and the checks that
// follow a load.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu/run_loop.h"
#include "core/memory/settings.h"
#include "core/services/snapshot.h"

namespace kzvfuzz {

// Stops with the first differing byte, named by its block.
inline void CheckSameSnapshot(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what)
{
    if (got == want)
        return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    std::string block = "header";
    for (size_t b = 14; b + 11 <= want.size() && b <= at;) {
        block = std::string(want.begin() + long(b), want.begin() + long(b + 3)) + "+" + std::to_string(at - b - 11);
        size_t length = 0;
        for (size_t i = b + 4; i < b + 10; ++i)
            length = length * 10 + size_t(want[i] - '0');
        b += 11 + length;
    }
    std::fprintf(stderr, "%s: byte %zu (%s): %d, want %d; sizes %zu, %zu\n", what, at, block.c_str(),
                 at < got.size() ? got[at] : -1, at < want.size() ? want[at] : -1, got.size(), want.size());
    std::abort();
}

// The clock blocks blanked: a battery clock runs on with the host's time, and a load brings its
// date up to the host's time, so a save right after a load need not give the clock back.
inline const std::vector<uint8_t> &WithoutClock(const std::vector<uint8_t> &bytes, std::vector<uint8_t> &out)
{
    out = bytes;
    for (size_t at = 14; at + 11 <= out.size();) {
        size_t length = 0;
        for (size_t i = at + 4; i < at + 10; ++i)
            length = length * 10 + size_t(out[i] - '0');
        if (at + 11 + length > out.size())
            break;
        if (std::memcmp(&out[at], "CLK", 3) == 0 || std::memcmp(&out[at], "SRT", 3) == 0)
            std::fill_n(out.begin() + long(at + 11), length, 0);
        at += 11 + length;
    }
    return out;
}

// CheckSameSnapshot with the clock blocks left out.
inline void CheckSameSnapshotButClock(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, const char *what)
{
    static std::vector<uint8_t> a, b;
    CheckSameSnapshot(WithoutClock(got, a), WithoutClock(want, b), what);
}

inline void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The machine's snapshot, into a buffer kept from input to input.
inline const std::vector<uint8_t> &TakeSnapshot()
{
    static std::vector<uint8_t> bytes;
    bytes.resize(KzvSerializedSize());
    KzvSerializeState(bytes.data(), bytes.size());
    return bytes;
}

// After a load that ended with `status`, from a machine at `base`: a refused snapshot must have
// left it there. Of an accepted one, the save right after the load (S) must come back byte for
// byte when S is loaded after a frame; then `base` must load and save back as itself, so that the
// input that leaves anything behind is the one reported. `same` compares two snapshots.
template <class Same> void CheckLoadOutcome(int status, const std::vector<uint8_t> &base, Same same)
{
    Settings.FastSavestate = 0;
    if (status != kSnapshotLoaded) {
        same(TakeSnapshot(), base, "a refused snapshot changed the machine");
        return;
    }
    static std::vector<uint8_t> saved;
    saved = TakeSnapshot();
    KzvRunCpuToFrameEnd();
    Check(KzvUnserializeState(saved.data(), saved.size()) == kSnapshotLoaded, "a snapshot just saved was refused");
    same(TakeSnapshot(), saved, "a save right after the load differs from the loaded snapshot");
    Check(KzvUnserializeState(base.data(), base.size()) == kSnapshotLoaded, "the base snapshot was refused");
    same(TakeSnapshot(), base, "loading the base snapshot did not give it back");
}

} // namespace kzvfuzz
