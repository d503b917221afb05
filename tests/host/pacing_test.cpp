/*
 * Checks how frames are paced by a clock and by an audio queue, with time as plain numbers.
 * ClockPacer keeps a deadline that Advance moves by one frame and Resync resets after a long
 * delay; WaitForAudioQueue polls callbacks, which FakeVoice supplies.
 */
#include <gtest/gtest.h>

#include "host/pacing.h"

namespace {

TEST(ClockPacing, CarriesTheFractionOfAPeriod)
{
    ClockPacer pacer;
    // The deadlines 102.5, 105, 107.5 and 110 are rounded down, but the half is kept for the next
    // frame.
    pacer.Start(1000, 400, 100); // 2.5 counts a frame
    EXPECT_EQ(pacer.Advance(), 102);
    EXPECT_EQ(pacer.Advance(), 105);
    EXPECT_EQ(pacer.Advance(), 107);
    EXPECT_EQ(pacer.Advance(), 110);
}

TEST(ClockPacing, StartsAgainAfterAQuarterSecondStall)
{
    ClockPacer pacer;
    pacer.Start(1000, 50, 0); // 20 counts a frame, a quarter second is 250
    pacer.Advance();
    pacer.Resync(20 + 250); // exactly a quarter behind: catch up
    EXPECT_EQ(pacer.deadline, 20);
    // 251 is past the quarter, so the deadline becomes the current count, 271, and the next is 271
    // + 20.
    pacer.Resync(20 + 251);
    EXPECT_EQ(pacer.deadline, 271);
    EXPECT_EQ(pacer.Advance(), 291);
}

struct FakeVoice {
    int64_t clock = 0;
    unsigned queued = 6;
    int drainEvery = 0; // a buffer finishes every this many pauses; 0: the voice never drains
    int pauses = 0, pumps = 0;
    bool running = true;

    AudioQueueWait Wait()
    {
        return {[this] { return queued; }, [this] { return clock; },
                [this] {
                    // Time passes only here, so a wait that did not pause would not reach its
                    // limit.
                    ++clock;
                    ++pauses;
                    if (drainEvery && pauses % drainEvery == 0 && queued)
                        --queued;
                },
                [this] { ++pumps; }, [this] { return running; }};
    }
};

TEST(AudioPacing, WaitsUntilThreeBuffersAreQueued)
{
    FakeVoice voice;
    voice.drainEvery = 5;
    EXPECT_EQ(WaitForAudioQueue(voice.Wait(), 17), AudioWaitResult::Drained);
    EXPECT_EQ(voice.queued, 3u);
    // Going from 6 buffers to 3 takes 3 x 5 pauses.
    EXPECT_EQ(voice.pauses, 15);
    EXPECT_EQ(voice.pumps, voice.pauses);
}

TEST(AudioPacing, AStalledVoiceGivesUpAfterTwoFramesAndKeepsMessagesFlowing)
{
    FakeVoice voice;
    EXPECT_EQ(WaitForAudioQueue(voice.Wait(), 17), AudioWaitResult::Stalled);
    EXPECT_GE(voice.clock, 34);
    EXPECT_LE(voice.clock, 36);
    EXPECT_EQ(voice.pumps, voice.pauses);
}

TEST(AudioPacing, ClosingTheWindowEndsTheWait)
{
    FakeVoice voice;
    voice.running = false;
    EXPECT_EQ(WaitForAudioQueue(voice.Wait(), 17), AudioWaitResult::Closed);
    // The window is still closed, but a queue already down to three wins.
    voice.queued = 3;
    EXPECT_EQ(WaitForAudioQueue(voice.Wait(), 17), AudioWaitResult::Drained);
}

} // namespace
