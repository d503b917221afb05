// The ring of eight audio buffers that the batch callback fills and submits to the voice.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kAudioRingBuffers = 8;
constexpr size_t kAudioBufferFrames = 4096; // stereo frames of two 16-bit samples, left first

struct AudioRing {
    std::array<std::array<int16_t, kAudioBufferFrames * 2>, kAudioRingBuffers> buffers{};
    size_t next = 0;

    struct Filled {
        const int16_t *samples;
        size_t frames;
    };
    // Copies up to 4096 of `count` frames into the next buffer and advances the ring; frames past
    // 4096 are dropped (the caller still reports all of them consumed).
    Filled Fill(const int16_t *frames, size_t count);
};
