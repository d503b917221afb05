/*
 * Fills a new ring with stereo frames and checks what comes back: a batch that is too long is cut,
 * and successive calls rotate through the buffers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/audio_ring.h"

namespace {

TEST(AudioRing, BatchOver4096FramesIsCut)
{
    AudioRing ring;
    std::vector<int16_t> frames(5000 * 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i);
    const AudioRing::Filled filled = ring.Fill(frames.data(), 5000);
    EXPECT_EQ(filled.frames, 4096u);
    EXPECT_EQ(filled.samples[0], 0);
    // With two samples a frame, index 8191 is the last one kept, and it holds its own index.
    EXPECT_EQ(filled.samples[4096 * 2 - 1], int16_t(4096 * 2 - 1));
    EXPECT_EQ(ring.next, 1u);
}

TEST(AudioRing, EightBuffersInTurn)
{
    AudioRing ring;
    const int16_t frame[2] = {-5, 7};
    std::vector<const int16_t *> used;
    for (int i = 0; i < 9; ++i)
        used.push_back(ring.Fill(frame, 1).samples);
    for (int i = 1; i < 8; ++i)
        EXPECT_NE(used[i], used[i - 1]);
    EXPECT_EQ(used[8], used[0]); // the ninth submit reuses the first buffer
    EXPECT_EQ(used[8][0], -5);
    EXPECT_EQ(used[8][1], 7);
}

} // namespace
