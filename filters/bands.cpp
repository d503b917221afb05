#include "filters/bands.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KZV_SPIN_PAUSE() _mm_pause()
#else
#define KZV_SPIN_PAUSE() std::this_thread::yield()
#endif

namespace {

constexpr int kRowsPerBand = 16;
constexpr unsigned kMaxBands = 8;
// How long an idle thread polls before it sleeps: long enough to catch the next pass of the same
// frame (the bilinear pass follows the xBRZ pass at once), far shorter than a frame.
constexpr int kSpinRounds = 4000;

std::atomic<unsigned> gHardwareThreadsOverride{0};
std::atomic<bool> gThreadStartFails{false};

unsigned HardwareThreads()
{
    const unsigned forced = gHardwareThreadsOverride.load();
    return forced ? forced : std::thread::hardware_concurrency();
}

// Worker threads started once and kept for the process; between passes they wait. A pass
// publishes its job and band count under a new generation; the bands are handed out one at a time
// from a counter that carries the generation, so a thread that wakes late can never take a band
// of a later pass. The caller runs band 0 and then any band no worker has taken yet, and returns
// when every band is done.
class BandPool {
public:
    ~BandPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void Run(int rows, int count, const BandJob &job)
    {
        std::lock_guard<std::mutex> serial(pass_); // one pass at a time
        const int workers = EnsureWorkers(count - 1);
        auto bounds = [rows, count](int i) {
            return static_cast<int>(static_cast<long long>(i) * rows / count);
        };
        if (workers == 0) {
            for (int i = 0; i < count; ++i)
                job(bounds(i), bounds(i + 1));
            return;
        }
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation = ++generation_;
            job_ = &job;
            rows_ = rows;
            count_ = count;
            wanted_ = workers;
            remaining_.store(count - 1, std::memory_order_relaxed);
            next_.store(Tag(generation) << 32 | 1u, std::memory_order_relaxed);
            published_.store(generation, std::memory_order_release);
        }
        wake_.notify_all();
        job(bounds(0), bounds(1));
        while (TakeAndRun(generation, count, rows, job)) {
        }
        for (int spin = 0; spin < kSpinRounds && remaining_.load(std::memory_order_acquire) != 0; ++spin)
            KZV_SPIN_PAUSE();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
    }

private:
    // The generation as kept beside the band counter; it repeats only after 2^32 passes.
    static uint64_t Tag(uint64_t generation) { return generation & 0xFFFFFFFFu; }

    // Takes the next band of the pass `generation` and runs it; false when none is left.
    bool TakeAndRun(uint64_t generation, int count, int rows, const BandJob &job)
    {
        uint64_t cur = next_.load(std::memory_order_relaxed);
        for (;;) {
            const int band = static_cast<int>(cur & 0xFFFFFFFFu);
            if ((cur >> 32) != Tag(generation) || band >= count)
                return false;
            if (next_.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel))
                break;
        }
        const int band = static_cast<int>(cur & 0xFFFFFFFFu);
        job(static_cast<int>(static_cast<long long>(band) * rows / count),
            static_cast<int>(static_cast<long long>(band + 1) * rows / count));
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        return true;
    }

    // Starts workers until `wanted` exist (or the system refuses one); returns how many there are.
    int EnsureWorkers(int wanted)
    {
        if (gThreadStartFails.load())
            return 0;
        while (static_cast<int>(threads_.size()) < wanted) {
            try {
                const int index = static_cast<int>(threads_.size());
                threads_.emplace_back([this, index] { Work(index); });
            } catch (const std::system_error &) {
                break;
            }
        }
        return static_cast<int>(threads_.size()) < wanted ? static_cast<int>(threads_.size()) : wanted;
    }

    void Work(int index)
    {
        uint64_t seen = 0;
        for (;;) {
            for (int spin = 0; spin < kSpinRounds && published_.load(std::memory_order_acquire) == seen; ++spin)
                KZV_SPIN_PAUSE();
            const BandJob *job;
            int rows, count;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
                if (index >= wanted_) // not needed for this pass
                    continue;
                job = job_;
                rows = rows_;
                count = count_;
            }
            while (TakeAndRun(seen, count, rows, *job)) {
            }
        }
    }

    std::mutex pass_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    // Guarded by mutex_:
    bool stop_ = false;
    uint64_t generation_ = 0;
    const BandJob *job_ = nullptr;
    int rows_ = 0, count_ = 0, wanted_ = 0;
    // Read without the lock:
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> next_{0}; // Tag(generation) << 32 | next band
    std::atomic<int> remaining_{0}; // bands 1 .. count - 1 not yet finished
};

BandPool &Pool()
{
    static BandPool pool;
    return pool;
}

} // namespace

int BandCount(int rows, unsigned hardwareThreads)
{
    int count = rows / kRowsPerBand;
    if (count < 2)
        count = 1;
    unsigned cap = hardwareThreads;
    cap = cap < 1 ? 1 : (cap > kMaxBands ? kMaxBands : cap);
    return count < static_cast<int>(cap) ? count : static_cast<int>(cap);
}

void SplitRowsAcrossThreads(int rows, const BandJob &job)
{
    if (rows <= 0)
        return;
    const int count = BandCount(rows, HardwareThreads());
    if (count == 1) {
        job(0, rows);
        return;
    }
    Pool().Run(rows, count, job);
}

void SplitXbrzAcrossThreads(int rows, const BandJob &job) { SplitRowsAcrossThreads(rows, job); }
void SplitBilinearAcrossThreads(int rows, const BandJob &job) { SplitRowsAcrossThreads(rows, job); }

void SetBandHardwareThreadsForTest(unsigned threads) { gHardwareThreadsOverride.store(threads); }
void SetBandThreadStartFailsForTest(bool fails) { gThreadStartFails.store(fails); }
