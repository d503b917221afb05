// Frame pacing: by the audio voice's queue while it drains, else by the performance counter.
#pragma once
#include <cstdint>
#include <functional>

// Performance-counter deadline one frame period ahead; the fraction of a period carries into the
// next frame. After a stall of more than a quarter of a second it starts again from now instead
// of catching up with a burst of frames.
struct ClockPacer {
    int64_t frequency = 1;
    double period = 1;
    int64_t deadline = 0;
    double carry = 0;

    void Start(int64_t counterFrequency, double framesPerSecond, int64_t now);
    void Restart(int64_t now) { deadline = now; }
    // Advances the deadline by one period and returns it.
    int64_t Advance();
    // Called when the wait for the deadline is over.
    void Resync(int64_t now);
};

// Voice pacing: the frame waits while more than three buffers are queued.
constexpr unsigned kMaxQueuedAudioBuffers = 3;

struct AudioQueueWait {
    std::function<unsigned()> queued;    // the voice's queued buffer count
    std::function<int64_t()> now;        // the performance counter
    std::function<void()> pause;         // sleep about 1 ms
    std::function<void()> pumpMessages;  // handle pending window messages
    std::function<bool()> running;       // false once the user closed the window
};

enum class AudioWaitResult { Drained, Closed, Stalled };

// Waits at most two frame periods for the queue to drain, handling messages meanwhile, so a
// voice that stops playing never freezes the window. Stalled: the caller paces by the clock.
AudioWaitResult WaitForAudioQueue(const AudioQueueWait &wait, double period);
