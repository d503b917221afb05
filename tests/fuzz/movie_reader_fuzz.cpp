// Movie files: the input is a movie file, opened for playback on a console without cartridge; a
// movie that opens plays a few frames, and the file's tail is offered as the MID data of a
// snapshot. Every length comes from the input, so nothing may be allocated or read past it. While
// it plays, the movie block it writes into a snapshot must fit the movie itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/apu/resampler.h"
#include "core/cpu/reset.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/memory/stream.h"
#include "core/ppu/render_buffers.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "tests/support/console_setup.h"

namespace {

bool Ready()
{
    static const bool ready = [] {
        KzvResetCoreSettings();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            std::abort();
        KzvInitSound(32);
        kzvtest::SetNtscTimings();
        kzvtest::MapSystemAndWram();
        KzvPowerOnReset();
        return true;
    }();
    return ready;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Ready();
    memStream stream(data, size);
    if (KzvMovieOpenStream(stream, size % 2 == 0) == kMovieOpened) {
        static std::vector<uint8_t> own;
        for (int f = 0; f < 3 && KzvMovieActive(); ++f) {
            KzvRunCpuToFrameEnd();
            if (!KzvMovieActive())
                break;
            if (!KzvMovieSaveToSnapshot(own))
                std::abort();
            const int fits = KzvMovieCheckSnapshot(own.data(), own.size());
            if (fits != kSnapshotLoaded) {
                std::fprintf(stderr, "the movie's own block was refused (%d) at frame %u\n", fits,
                             KzvMovieCurrentFrame());
                std::abort();
            }
        }
        if (size > 64)
            KzvMovieCheckSnapshot(data + 64, size - 64);
        KzvMovieStop(1);
    }
    KzvSetController(0, ControllerJoypad, 0);
    KzvSetController(1, ControllerJoypad, 1);
    return 0;
}
