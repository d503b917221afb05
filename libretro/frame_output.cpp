// One frame through the libretro interface: option changes, geometry, the audio/video query,
// input, the run, and the hand-over of the picture (overscan, hi-res blend, NTSC) and the sound.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"

int KzvHiResBlend;
int KzvNtscMode;
NtscTable *KzvCoreNtscTable;

namespace {

uint16_t KzvLastScreenHeight;
bool KzvScreenHeightKnown;
int KzvNtscPhase;
std::vector<int16_t> KzvAudioBuffer;

// The frame and sound of one retro_run are handed over together when it ends, once each, even
// when the run spans two V-blanks (a long DMA) or none (a stopped processor: the last picture
// again, with a frame of silence).
struct RunOutput {
    std::vector<uint8_t> picture; // rows at the pitch they were made with
    unsigned width = 0, height = 0;
    size_t pitch = 0;
    bool inRun = false;
    bool pictureThisRun = false;
    bool audioThisRun = false;
    std::vector<int16_t> samples; // this run's stereo samples
};
RunOutput Output;

bool Environment(unsigned command, void *data)
{
    return KzvFrontEndCallbacks.Environment && KzvFrontEndCallbacks.Environment(command, data);
}

void HandOver(const void *data, unsigned width, unsigned height, size_t pitch)
{
    // Only the picture's own bytes of each row are kept: the padding out to the pitch is no part
    // of the frame, and copying it too would double the copy of a 256-wide picture.
    const auto *src = static_cast<const uint8_t *>(data);
    const size_t rowBytes = size_t{width} * 2;
    const unsigned rows = height ? height : 1;
    Output.width = width;
    Output.height = height;
    Output.pitch = pitch;
    // The store still spans the pitch on every row, the last too: front ends may read the
    // frame as pitch times height bytes.
    Output.picture.resize(pitch * rows);
    // A zero-wide picture (a message shown before any frame was drawn) has no bytes to copy, and
    // its empty store has no address.
    uint8_t *dst = Output.picture.data();
    if (src && rowBytes != 0)
        for (unsigned y = 0; y < rows; ++y)
            std::memcpy(dst + y * pitch, src + y * pitch, rowBytes);
    Output.pictureThisRun = true;
    if (!Output.inRun && KzvFrontEndCallbacks.VideoRefresh)
        KzvFrontEndCallbacks.VideoRefresh(data, width, height, pitch);
}

uint16_t Average565(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>((a & b) + (((a ^ b) >> 1) & 0x7BEF));
}

void BlurRow(uint16_t *row)
{
    uint16_t prev = 0;
    for (int j = 0; j < 256; ++j) {
        const uint16_t a = row[2 * j], b = row[2 * j + 1];
        row[2 * j] = Average565(prev, a);
        row[2 * j + 1] = Average565(a, b);
        prev = b;
    }
}

void MergeRow(uint16_t *row)
{
    for (int j = 0; j < 256; ++j)
        row[j] = Average565(row[2 * j + 1], row[2 * j]);
}

struct OverscanCut {
    unsigned count;
    int offset;
    unsigned zeroFrom, zeroTo; // frame rows to blacken first (empty when equal)
};

OverscanCut CutForOverscan(unsigned height)
{
    switch (KzvOverscanMode) {
    case 0:
        if (height <= 224 || height == 448)
            return {height, 0, 0, 0};
        if (height < 448)
            return {224, 7, 0, 0};
        return {448, 14, 0, 0};
    case 1:
        if (height < 239)
            return {239, -8, height, 239};
        if (height == 239)
            return {239, 0, 0, 0};
        if (height < 478)
            return {478, -16, height, 478};
        return {478, 0, 0, 0};
    default:
        return {height, 0, 0, 0};
    }
}

void AppendSilence()
{
    const int rate = Memory.FrameRate > 0 ? Memory.FrameRate : 60;
    const size_t frames = (32040 + rate - 1) / rate;
    Output.samples.resize(Output.samples.size() + 2 * frames, 0);
}

void DeliverRunOutput()
{
    if (!Output.pictureThisRun && PpuInternals.RenderThisFrame) {
        if (Output.width == 0) {
            Output.width = 256;
            Output.height = 224;
            Output.pitch = 512;
            Output.picture.assign(Output.pitch * Output.height, 0);
        }
        Output.pictureThisRun = true;
    }
    if (Output.pictureThisRun && KzvFrontEndCallbacks.VideoRefresh)
        KzvFrontEndCallbacks.VideoRefresh(Output.picture.data(), Output.width, Output.height, Output.pitch);
    if (!Output.audioThisRun && !Settings.SoundMuted) {
        AppendSilence();
        Output.audioThisRun = true;
    }
    if (Output.audioThisRun && KzvFrontEndCallbacks.AudioSampleBatch)
        KzvFrontEndCallbacks.AudioSampleBatch(Output.samples.data(), Output.samples.size() / 2);
}

} // namespace

void libretro_reset_frame_output()
{
    // A fresh output for the next game; its stores keep their memory from game to game.
    std::vector<uint8_t> picture = std::move(Output.picture);
    std::vector<int16_t> samples = std::move(Output.samples);
    picture.clear();
    samples.clear();
    Output = RunOutput{};
    Output.picture = std::move(picture);
    Output.samples = std::move(samples);
    KzvScreenHeightKnown = false;
}

bool KzvSendFrameToHost(uint32_t width, uint32_t height)
{
    const OverscanCut cut = CutForOverscan(height);
    uint16_t *frame = Gfx.MainScreen;
    const uint32_t pitch = Gfx.PixelPitch;
    for (unsigned y = cut.zeroFrom; y < cut.zeroTo; ++y)
        std::memset(frame + static_cast<size_t>(y) * pitch, 0, pitch * 2);
    uint16_t *first = frame + static_cast<ptrdiff_t>(cut.offset) * pitch;

    if (KzvNtscMode != 0 && KzvCoreNtscTable) {
        KzvNtscPhase = (KzvNtscPhase + 1) % 3;
        if (width == 512)
            NtscBlitHires(KzvCoreNtscTable, first, pitch, KzvNtscPhase, static_cast<int>(width),
                          static_cast<int>(cut.count), KzvNtscOutputRows, kNtscOutputPitch);
        else
            NtscBlit(KzvCoreNtscTable, first, pitch, KzvNtscPhase, static_cast<int>(width),
                     static_cast<int>(cut.count), KzvNtscOutputRows, kNtscOutputPitch);
        HandOver(KzvNtscOutputRows, 602, cut.count, kNtscOutputPitch);
        return true;
    }
    if (width == 512 && KzvHiResBlend != 0) {
        for (unsigned y = 0; y < cut.count; ++y) {
            uint16_t *row = first + static_cast<size_t>(y) * pitch;
            if (KzvHiResBlend == 1)
                BlurRow(row);
            else
                MergeRow(row);
        }
        if (KzvHiResBlend == 2)
            width = 256;
    }
    HandOver(first, width, cut.count, Gfx.BytePitch);
    return true;
}

bool KzvPresentFrame(uint32_t width, uint32_t height) { return KzvSendFrameToHost(width, height); }

void libretro_push_frame_audio()
{
    KzvApuRunDeferredSound();
    // Outside a front end (the headless runner) the samples stay in the ring for their reader.
    if (!Output.inRun && !KzvFrontEndCallbacks.AudioSampleBatch)
        return;
    if (Settings.SoundMuted) {
        KzvClearSoundBuffers();
        return;
    }
    const int32_t n = KzvGetSampleCount();
    const size_t slots = n > 0 ? static_cast<size_t>(n) : 0;
    if (KzvAudioBuffer.size() < slots)
        KzvAudioBuffer.resize(slots);
    KzvMixSamples(KzvAudioBuffer.data(), static_cast<int32_t>(slots));
    if (!Output.inRun) {
        if (KzvFrontEndCallbacks.AudioSampleBatch)
            KzvFrontEndCallbacks.AudioSampleBatch(KzvAudioBuffer.data(), slots / 2);
        return;
    }
    Output.samples.insert(Output.samples.end(), KzvAudioBuffer.begin(), KzvAudioBuffer.begin() + (slots & ~size_t{1}));
    Output.audioThisRun = true;
}

void retro_run()
{
    if (!KzvScreenHeightKnown) {
        KzvLastScreenHeight = Ppu.ScreenHeight;
        KzvScreenHeightKnown = true;
    }
    bool updated = false;
    if (Environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated)
        libretro_read_core_options();
    if (KzvGeometryDirty || Ppu.ScreenHeight != KzvLastScreenHeight) {
        retro_system_av_info info;
        retro_get_system_av_info(&info);
        Environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &info.geometry);
        KzvLastScreenHeight = Ppu.ScreenHeight;
        KzvGeometryDirty = false;
    }
    int flags = -1;
    bool mute = false;
    if (Environment(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &flags)) {
        PpuInternals.RenderThisFrame = flags & 1;
        mute = !(flags & 2);
    } else {
        PpuInternals.RenderThisFrame = 1;
    }
    KzvSetSoundMute(mute);
    if (KzvFrontEndCallbacks.InputPoll)
        KzvFrontEndCallbacks.InputPoll();
    libretro_report_input();

    Output.inRun = true;
    Output.pictureThisRun = false;
    Output.audioThisRun = false;
    Output.samples.clear();
    if (KzvGameLoaded)
        KzvRunCpuToFrameEnd();
    Output.inRun = false;
    DeliverRunOutput();
}
