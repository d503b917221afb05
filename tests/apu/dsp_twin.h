// Two copies of one S-DSP, each with its own RAM and output ring, for tests that run one register
// program two ways (a shortcut against the plain steps) and compare everything after every run.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"

namespace apu_test {

struct DspTwin {
    std::unique_ptr<SoundDsp> Chip;
    std::vector<uint8_t> Ram;
    Resampler Ring;

    // A copy of Dsp and of the APU RAM as they are now.
    DspTwin() : Chip(std::make_unique<SoundDsp>(Dsp)), Ram(ApuRam, ApuRam + sizeof ApuRam) {
        Chip->Ram = Ram.data();
        for (int v = 0; v < 8; v++) Chip->Voices[v].Regs = Chip->Regs + v * 16;
        Ring.Resize(1 << 18);
        Chip->Output = &Ring;
        Chip->QuietSamples = 0;
    }

    // The saved state, the fields it leaves out, the echo area, the RAM and the samples put out.
    std::vector<uint8_t> Everything() {
        std::vector<uint8_t> out(4096);
        uint8_t* cursor = out.data();
        Chip->SaveState(cursor, out.data() + out.size());
        out.resize(size_t(cursor - out.data()));
        auto add = [&out](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        add(Chip->EchoHistory, sizeof Chip->EchoHistory);
        add(&Chip->EchoHistoryPos, 4);
        add(&Chip->ClockPhase, 4);
        for (const DspVoice& v : Chip->Voices) add(v.Samples, sizeof v.Samples);
        add(Chip->EchoArea, sizeof Chip->EchoArea);
        add(Ram.data(), Ram.size());
        add(&Ring.WritePos, 4);
        add(Ring.Data, size_t(Ring.WritePos) * 2);
        add(&Chip->KeyOnHookDue, 1);
        add(&Chip->KeyOnHookArmed, 1);
        return out;
    }
};

// Something done to both copies between runs (register writes, as the SPC700 makes them).
struct DspChunk {
    int Steps;
    std::vector<std::pair<uint8_t, uint8_t>> Writes;
    std::vector<std::pair<uint16_t, uint8_t>> RamWrites = {}; // APU RAM bytes written before the run
};

// Index of the first byte where a and b differ, or their size when they are equal.
inline size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) first++;
    return first == a.size() && a.size() == b.size() ? a.size() : first;
}

// Runs both copies through the chunks, the reference with `runReference` (default: one Run of
// the chunk's steps), and expects them equal after every chunk; false at the first difference.
inline bool SameBothWays(DspTwin& reference, DspTwin& shortcut, const std::vector<DspChunk>& chunks,
                         const std::function<void(SoundDsp&, int)>& runReference = {}) {
    for (size_t i = 0; i < chunks.size(); i++) {
        for (auto [r, v] : chunks[i].Writes) {
            reference.Chip->WriteRegister(r, v);
            shortcut.Chip->WriteRegister(r, v);
        }
        for (auto [a, v] : chunks[i].RamWrites) reference.Ram[a] = shortcut.Ram[a] = v;
        if (runReference) runReference(*reference.Chip, chunks[i].Steps);
        else reference.Chip->Run(chunks[i].Steps);
        shortcut.Chip->Run(chunks[i].Steps);
        const auto a = reference.Everything(), b = shortcut.Everything();
        const size_t first = FirstDifference(a, b);
        EXPECT_EQ(first, a.size()) << "chunk " << i << ": first difference at byte " << first;
        if (first != a.size()) return false;
    }
    return true;
}

} // namespace apu_test
