// Sample rings and the per-frame hand-over of sound.
#include "core/apu/resampler.h"

#include <cstring>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/sound_dsp.h"
#include "core/chips/msu1.h"
#include "core/memory/settings.h"

// Buffers 16-bit stereo sound in two rings and hands it to the host on request. The S-DSP pushes
// pairs into DspRing, Msu1Ring is handed to the MSU-1 code, and KzvMixSamples resamples both and
// adds them with saturation. Functions that size, measure, clear, retune or read the rings first
// run the S-DSP's deferred steps, so that samples still owed are not missed or pushed in
// afterwards. KzvInitSound has to come first, as it allocates the rings.
Resampler DspRing;
Resampler Msu1Ring;

namespace {
bool SoundOutputOpen = false;
std::vector<int16_t> Msu1MixBuffer;
void (*SamplesAvailableHook)(void*) = nullptr;
void* SamplesAvailableData = nullptr;

int16_t Saturate16(float v) {
    // The clamp comes before the conversion because converting a float outside the int32_t range
    // is undefined.
    const int32_t t = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int32_t(v);
    return int16_t(t);
}
int16_t Saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
} // namespace

Resampler::~Resampler() { delete[] Data; }

void Resampler::Resize(int32_t slots) {
    delete[] Data;
    Data = new int16_t[size_t(slots)];
    Size = slots;
    Clear();
}

void Resampler::Clear() {
    // Equal positions mean an empty ring; Push refuses to fill the last slots, so a full ring
    // never looks empty.
    WritePos = ReadPos = 0;
    if (Data) std::memset(Data, 0, sizeof(int16_t) * size_t(Size));
    Fraction = 0.0f;
    for (int i = 0; i < 4; i++) HistoryL[i] = HistoryR[i] = 0;
}

int32_t Resampler::Available() const {
    const int32_t used = Used();
    if (Ratio == 1.0f) return used;
    // Counts whole pairs, then doubles: 100 used slots, Fraction 0.5 and Ratio 2 give 49.5 / 2, so
    // 24 pairs or 48 slots.
    return int32_t((float(used >> 1) - Fraction) / Ratio) * 2;
}

void Resampler::Read(int16_t* out, int32_t count) {
    if (Ratio == 1.0f) {
        // At ratio 1 a short ring gives all silence and keeps its samples for a later call.
        if (Used() < count || count <= 0) {
            if (count > 0) std::memset(out, 0, sizeof(int16_t) * size_t(count));
            return;
        }
        // With Size 1100, ReadPos 1000 and count 300, 100 slots come from the end and 200 from the
        // start.
        const int32_t first = Size - ReadPos < count ? Size - ReadPos : count;
        std::memcpy(out, Data + ReadPos, sizeof(int16_t) * size_t(first));
        std::memcpy(out + first, Data, sizeof(int16_t) * size_t(count - first));
        ReadPos = (ReadPos + count) % Size;
        return;
    }
    int32_t i = 0;
    while (i < count) {
        if (Used() < 2) break;
        const int32_t newL = Data[ReadPos], newR = Data[ReadPos + 1];
        // Fraction is the place between history entries 1 and 2. At Ratio 0.5 each input pair
        // serves two output pairs; above 1, pairs can be taken in without any output.
        while (Fraction <= 1.0f && i < count) {
            const float t = Fraction, t2 = t * t, t3 = t2 * t;
            // Hermite weights: b and d for the two samples, a and c for their slopes. At t = 0
            // only b is 1, at t = 1 only d.
            const float a = t3 - 2 * t2 + t, b = 2 * t3 - 3 * t2 + 1, c = t3 - t2, d = 3 * t2 - 2 * t3;
            for (int ch = 0; ch < 2; ch++) {
                const int32_t* h = ch ? HistoryR : HistoryL;
                const float m1 = float(h[2] - h[0]) * 0.5f, m2 = float(h[3] - h[1]) * 0.5f;
                const float v = ((m1 * a + b * float(h[1])) + m2 * c) + d * float(h[2]);
                out[i + ch] = Saturate16(v);
            }
            i += 2;
            Fraction += Ratio;
        }
        if (Fraction > 1.0f) {
            for (int k = 0; k < 3; k++) {
                HistoryL[k] = HistoryL[k + 1];
                HistoryR[k] = HistoryR[k + 1];
            }
            HistoryL[3] = newL;
            HistoryR[3] = newR;
            Fraction -= 1.0f;
            ReadPos += 2;
            if (ReadPos >= Size) ReadPos -= Size;
        }
    }
    // A ring that runs short leaves silence, never stale samples.
    if (i < count) std::memset(out + i, 0, sizeof(int16_t) * size_t(count - i));
}

void KzvInitSound(int bufferMilliseconds) {
    uint32_t n = uint32_t(bufferMilliseconds) * Settings.SoundOutputRate * 2u / 1000u;
    if (n < 1100) n = 1100;
    // Bound the ring so that a wild rate cannot ask for gigabytes.
    if (n > (1u << 24)) n = 1u << 24;
    Dsp.RunDeferred();
    // Sizes are made even because Push writes two slots and tests for the wrap only after both.
    const int32_t dspSize = int32_t(n + (n & 1));
    uint32_t m = 3 * n / 2;
    m += m & 1;
    DspRing.Resize(dspSize);
    Msu1Ring.Resize(int32_t(m));
    Dsp.SetOutput(&DspRing);
    KzvMsu1SetResampler(&Msu1Ring);
    KzvUpdateResampleRatio();
    SoundOutputOpen = true;
}

bool KzvOpenSoundOutput() {
    Dsp.RunDeferred();
    if (DspRing.Data) DspRing.Clear();
    if (Msu1Ring.Data) Msu1Ring.Clear();
    return true;
}

bool KzvSoundOutputOpen() { return SoundOutputOpen; }

void KzvClearSoundBuffers() {
    Dsp.RunDeferred();
    if (DspRing.Data) DspRing.Clear();
    if (Settings.HasMsu1 && Msu1Ring.Data) Msu1Ring.Clear();
}

void KzvUpdateResampleRatio() {
    Dsp.RunDeferred();
    if (Settings.SoundInputRate == 0) Settings.SoundInputRate = 31950;
    const uint32_t divisor = uint32_t(KzvApuSpeedFactor()) * Settings.SoundOutputRate;
    // A zero output rate leaves the ratio as it was rather than dividing by zero.
    if (divisor == 0) return;
    // Input pairs used per output pair: speed factor 256, 31950 in and 48000 out give about 0.666.
    const double r = double(Settings.SoundInputRate) * 256.0 / double(divisor);
    DspRing.Ratio = float(r);
    if (Settings.HasMsu1) Msu1Ring.Ratio = float(r * 44100.0 / 32040.0);
}

int32_t KzvGetSampleCount() {
    Dsp.RunDeferred();
    int32_t a = DspRing.Available();
    if (Settings.HasMsu1) {
        const int32_t b = Msu1Ring.Available();
        if (b < a) a = b;
    }
    return a;
}

bool KzvMixSamples(int16_t* output, int32_t count) {
    Dsp.RunDeferred();
    if (count <= 0) return true;
    if (Settings.SoundMuted) {
        std::memset(output, 0, sizeof(int16_t) * size_t(count));
        KzvClearSoundBuffers();
        return true;
    }
    // Only the S-DSP ring decides failure, and nothing is consumed then; a short MSU-1 ring just
    // adds silence.
    if (DspRing.Available() < count) {
        std::memset(output, 0, sizeof(int16_t) * size_t(count));
        return false;
    }
    DspRing.Read(output, count);
    if (Settings.HasMsu1) {
        if (Msu1MixBuffer.size() < size_t(count)) Msu1MixBuffer.resize(size_t(count));
        Msu1Ring.Read(Msu1MixBuffer.data(), count);
        for (int32_t k = 0; k < count; k++) output[k] = Saturate16(int32_t(output[k]) + Msu1MixBuffer[size_t(k)]);
    }
    return true;
}

void KzvSetSoundMute(bool muted) {
    Dsp.RunDeferred();
    // Sound stays muted, whatever is asked, until KzvInitSound has run.
    Settings.SoundMuted = muted || !SoundOutputOpen;
}

void KzvSetSoundChannelMask(uint8_t voices) {
    Dsp.RunDeferred();
    // Bits 0-7 gate the left channel and bits 8-15 the right, so 0x0F becomes 0x0F0F.
    Dsp.SetMuteMask(uint32_t(voices) | uint32_t(voices) << 8);
}

void KzvSetSamplesAvailableCallback(void (*callback)(void*), void* data) {
    Dsp.RunDeferred();
    SamplesAvailableHook = callback;
    SamplesAvailableData = data;
}

bool KzvSamplesAvailableWatched() { return SamplesAvailableHook != nullptr; }

void KzvNotifySamplesAvailable() {
    if (SamplesAvailableHook) SamplesAvailableHook(SamplesAvailableData);
}

void KzvDeinitSound() {
    KzvMsu1CloseFiles();
    Msu1MixBuffer.clear();
}
