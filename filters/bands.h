// Row bands of one picture pass, run on worker threads and joined before returning.
#pragma once
#include <functional>

// A job over rows [first, end).
using BandJob = std::function<void(int first, int end)>;

// rows / 16 bands (at least 1, at most the hardware threads limited to 1..8); band i covers rows
// [i * rows / count, (i + 1) * rows / count). Bands 1 and up run on worker threads started for
// this pass, band 0 on the calling thread; a worker that cannot be started runs its band inline.
void SplitRowsAcrossThreads(int rows, const BandJob &job);
void SplitXbrzAcrossThreads(int rows, const BandJob &job);
void SplitBilinearAcrossThreads(int rows, const BandJob &job);

// The band count SplitRowsAcrossThreads uses for `rows` with `hardwareThreads` reported.
int BandCount(int rows, unsigned hardwareThreads);

// Test hooks: the hardware thread count to assume (0: ask the system), and whether starting a
// worker thread fails as if the system refused it.
void SetBandHardwareThreadsForTest(unsigned threads);
void SetBandThreadStartFailsForTest(bool fails);
