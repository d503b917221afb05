/*
 * Copies sample batches into rotating buffers, so each returned pointer keeps its samples through
 * the next seven fills.
 */
#include "host/audio_ring.h"

#include <algorithm>

AudioRing::Filled AudioRing::Fill(const int16_t *frames, size_t count)
{
    const size_t n = std::min(count, kAudioBufferFrames);
    auto &buffer = buffers[next];
    std::copy_n(frames, n * 2, buffer.begin());
    next = (next + 1) % kAudioRingBuffers;
    return {buffer.data(), n};
}
