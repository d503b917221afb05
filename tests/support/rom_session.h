// Runs a cartridge image in this process, frame by frame, as the runner does: memory and
// graphics set up once, the image loaded (which resets the console as at power-on).
#pragma once
#include <filesystem>
#include <string>

#include "core/cpu/reset.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"

namespace kzvtest {

inline bool LoadRomSession(const std::filesystem::path &rom)
{
    KzvResetCoreSettings();
    static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    return ready && KzvLoadRomFromFile(Memory, rom.string());
}

// Runs frames; a warm reset (the reset button) before frame resetAt when it is not negative.
inline void RunFrames(int frames, int resetAt = -1)
{
    for (int f = 0; f < frames; ++f) {
        if (f == resetAt) {
            KzvWarmReset();
        }
        KzvRunCpuToFrameEnd();
    }
}

} // namespace kzvtest
