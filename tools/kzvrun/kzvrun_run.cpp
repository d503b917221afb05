/*
 * Runs the core frame by frame and can write its memories to files afterwards. Each frame goes
 * through the same steps: a reset if due, scripted input, emulation, then collecting sound and
 * hashes. KzvrunDump reads the core's globals, so it shows the state after the last frame run.
 */
#include "kzvrun_run.h"
#include "kzvrun_wav.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/apu/apu.h"
#include "core/apu/spc700.h"
#include "core/cpu/reset.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"

void KzvrunFrames(long frames, long resetAt, bool bench, std::vector<int16_t> *audio,
                  const std::vector<KzvrunInputEvent> *input, std::vector<KzvrunFrameHash> *hashes)
{
    std::vector<int16_t> frameAudio;
    // Static because the playback object keeps a reference to its list, even when there is no
    // script.
    static const std::vector<KzvrunInputEvent> kNoEvents;
    KzvrunInputPlayback playback(input ? *input : kNoEvents);
    const auto start = std::chrono::steady_clock::now();
    for (long frame = 0; frame < frames; ++frame) {
        // The reset comes before the input, so this frame's buttons are reported to the machine
        // after it.
        if (frame == resetAt)
            KzvWarmReset();
        if (input)
            playback.Apply(frame);
        KzvRunCpuToFrameEnd();
        // Hashing needs one frame's samples by themselves, so they go through a buffer that is
        // cleared each time and are then appended to `audio`. They are collected once per frame
        // and shared by both uses.
        if (hashes) {
            frameAudio.clear();
            KzvrunCollectFrameAudio(frameAudio);
            hashes->push_back(KzvrunHashFrame(frameAudio));
            if (audio)
                audio->insert(audio->end(), frameAudio.begin(), frameAudio.end());
        } else if (audio)
            KzvrunCollectFrameAudio(*audio);
    }
    if (!bench)
        return;
    // The time includes input, hashing and sound collection, so those options lower the reported
    // speed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = seconds > 0 ? frames / seconds : 0;
    const double rate = Memory.FrameRate > 0 ? Memory.FrameRate : 60;
    // 600 frames in 2 seconds are 300 fps, which at a rate of 60 prints realtime_x 5.00.
    std::printf("frames: %ld\nseconds: %.3f\nfps: %.1f\nrealtime_x: %.2f\n", frames, seconds, fps, fps / rate);
}

namespace {

bool WriteFile(const std::filesystem::path &path, const void *data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    // Closed before the test so that a failed flush shows up. A failed open leaves the stream in
    // error too, so one test covers both.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

bool KzvrunDump(const std::string &dir)
{
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the first WriteFile fails and
    // reports it.
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path d(dir);
    const size_t sramSize = Memory.SramMask ? Memory.SramMask + 1 : 0;
    uint8_t cgram[512];
    for (int i = 0; i < 256; ++i) {
        // Low byte first on any host: 0x7C1F is stored as 1F 7C.
        cgram[2 * i] = static_cast<uint8_t>(Ppu.CGDATA[i]);
        cgram[2 * i + 1] = static_cast<uint8_t>(Ppu.CGDATA[i] >> 8);
    }
    // The sound RAM as the last line end left it, echo writes included.
    KzvApuRunDeferredSound();
    // Stops at the first failure and leaves the files already written. Without SRAM, sram.bin is
    // written empty.
    return WriteFile(d / "wram.bin", Memory.Wram, sizeof Memory.Wram) &&
           WriteFile(d / "vram.bin", Memory.Vram, sizeof Memory.Vram) &&
           WriteFile(d / "sram.bin", Memory.Sram, sramSize) &&
           WriteFile(d / "oam.bin", Ppu.OAMData, sizeof Ppu.OAMData) && WriteFile(d / "cgram.bin", cgram, sizeof cgram) &&
           WriteFile(d / "aram.bin", ApuRam, sizeof ApuRam);
}
