// Sample rings of signed 16-bit stereo slots (left, right) with a read ratio and cubic Hermite
// resampling, and the per-frame hand-over of the S-DSP's and the MSU-1's audio.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

class Resampler {
public:
    int32_t WritePos = 0;
    int32_t Size = 0;
    int32_t ReadPos = 0;
    int16_t* Data = nullptr;
    float Ratio = 1.0f;
    float Fraction = 0.0f;
    int32_t HistoryL[4] = {};
    int32_t HistoryR[4] = {};

    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    // Frees the old array and allocates `slots` cleared slots (slots is even).
    void Resize(int32_t slots);
    void Clear();
    int32_t Used() const {
        const int32_t used = WritePos - ReadPos;
        return used < 0 ? used + Size : used;
    }
    // Stores one pair when at least 4 slots are free; drops it otherwise.
    bool Push(int16_t left, int16_t right) {
        if (Size - Used() < 4) return false;
        Data[WritePos] = left;
        Data[WritePos + 1] = right;
        WritePos += 2;
        if (WritePos >= Size) WritePos -= Size;
        return true;
    }
    // Slots that Read can deliver at the current ratio.
    int32_t Available() const;
    // Fills count slots (count even). Slots the ring cannot supply are zero.
    void Read(int16_t* out, int32_t count);
};

extern Resampler DspRing KZV_CORE_LOCAL;
extern Resampler Msu1Ring KZV_CORE_LOCAL;

void KzvInitSound(int bufferMilliseconds);
bool KzvOpenSoundOutput();
void KzvClearSoundBuffers();
void KzvUpdateResampleRatio();
int32_t KzvGetSampleCount();
bool KzvMixSamples(int16_t* output, int32_t count);
void KzvSetSoundMute(bool muted);
void KzvSetSoundChannelMask(uint8_t voices);
void KzvSetSamplesAvailableCallback(void (*callback)(void*), void* data);
void KzvNotifySamplesAvailable();
// True while a samples-available callback is set.
bool KzvSamplesAvailableWatched();
void KzvDeinitSound();
bool KzvSoundOutputOpen();
