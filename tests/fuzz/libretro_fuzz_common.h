// What the fuzz targets that drive the libretro interface share: front-end callbacks that take
// every frame and sample, the core set up once with a target's own environment, and the save
// state round trip that every loaded game must pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <libretro.h>

#include "snapshot_compare.h"

namespace kzvfuzz {

inline void IgnoreVideo(const void *, unsigned, unsigned, size_t) {}
inline size_t TakeAudio(const int16_t *, size_t frames) { return frames; }
inline void NoPoll() {}
inline int16_t NoInput(unsigned, unsigned, unsigned, unsigned) { return 0; }

// Installs the callbacks and initialises the core, once per process.
inline void SetUpLibretroOnce(retro_environment_t environment)
{
    static bool ready = [environment] {
        retro_set_environment(environment);
        retro_set_video_refresh(IgnoreVideo);
        retro_set_audio_sample_batch(TakeAudio);
        retro_set_input_poll(NoPoll);
        retro_set_input_state(NoInput);
        retro_init();
        return true;
    }();
    (void)ready;
}

// A loaded game's state must save, load, and save back byte for byte (but for its battery clock).
inline void CheckStateRoundTrip()
{
    static std::vector<uint8_t> state, again; // kept from input to input
    state.resize(retro_serialize_size());
    if (state.empty() || !retro_serialize(state.data(), state.size()))
        std::abort(); // a loaded game always has a state
    if (!retro_unserialize(state.data(), state.size()))
        std::abort(); // its own state just saved was refused
    again.resize(state.size());
    if (!retro_serialize(again.data(), again.size()))
        std::abort();
    CheckSameSnapshotButClock(again, state, "a save right after the load differs from the loaded state");
}

} // namespace kzvfuzz
