// Row bands of one picture pass, run on worker threads and joined before returning.
#pragma once
#include <functional>

// A job over rows [first, end).
using BandJob = std::function<void(int first, int end)>;

// rows / 16 bands (at least 1, at most the hardware threads limited to 1..8); band i covers rows
// [i * rows / count, (i + 1) * rows / count). Band 0 runs on the calling thread, the others on
// worker threads that are started on first need and then wait between passes; a band that no
// worker has taken when the caller is free (a worker could not be started, or has not woken yet)
// runs on the calling thread. Returns when every band is done.
void SplitRowsAcrossThreads(int rows, const BandJob &job);
void SplitXbrzAcrossThreads(int rows, const BandJob &job);
void SplitBilinearAcrossThreads(int rows, const BandJob &job);

// The band count SplitRowsAcrossThreads uses for `rows` with `hardwareThreads` reported.
int BandCount(int rows, unsigned hardwareThreads);

// Test hooks: the hardware thread count to assume (0: ask the system), and whether starting a
// worker thread fails as if the system refused it.
void SetBandHardwareThreadsForTest(unsigned threads);
void SetBandThreadStartFailsForTest(bool fails);
