/*
 * Sets a clock deadline for each frame and, separately, waits for an audio queue to shrink. For
 * the clock, Start comes first; then each frame calls Advance, waits, and calls Resync.
 */
#include "host/pacing.h"

void ClockPacer::Start(int64_t counterFrequency, double framesPerSecond, int64_t now)
{
    frequency = counterFrequency > 0 ? counterFrequency : 1;
    period = framesPerSecond > 0 ? double(frequency) / framesPerSecond : double(frequency) / 60.0;
    deadline = now;
    carry = 0;
}

int64_t ClockPacer::Advance()
{
    // With a period of 2.5 counts the steps alternate between 2 and 3, so the deadlines keep the
    // exact average rate.
    carry += period;
    const int64_t step = int64_t(carry);
    deadline += step;
    carry -= double(step);
    return deadline;
}

void ClockPacer::Resync(int64_t now)
{
    if (now - deadline > frequency / 4)
        deadline = now;
}

AudioWaitResult WaitForAudioQueue(const AudioQueueWait &wait, double period)
{
    const int64_t start = wait.now();
    const int64_t bound = int64_t(2 * period);
    // The queue is checked first, so one already short enough gives Drained even when the window
    // has closed.
    while (wait.queued() > kMaxQueuedAudioBuffers) {
        if (!wait.running())
            return AudioWaitResult::Closed;
        if (wait.now() - start > bound)
            return AudioWaitResult::Stalled;
        wait.pause();
        wait.pumpMessages();
    }
    return AudioWaitResult::Drained;
}
