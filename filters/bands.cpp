#include "filters/bands.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kRowsPerBand = 16;
constexpr unsigned kMaxBands = 8;

std::atomic<unsigned> gHardwareThreadsOverride{0};
std::atomic<bool> gThreadStartFails{false};

unsigned HardwareThreads()
{
    const unsigned forced = gHardwareThreadsOverride.load();
    return forced ? forced : std::thread::hardware_concurrency();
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
    auto bounds = [rows, count](int i) { return static_cast<int>(static_cast<long long>(i) * rows / count); };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(count));
    std::vector<int> inline_bands;
    for (int i = 1; i < count; ++i) {
        const int first = bounds(i), end = bounds(i + 1);
        try {
            if (gThreadStartFails.load())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            workers.emplace_back([&job, first, end] { job(first, end); });
        } catch (const std::system_error &) {
            inline_bands.push_back(i);
        }
    }
    job(bounds(0), bounds(1));
    for (int i : inline_bands)
        job(bounds(i), bounds(i + 1));
    for (std::thread &t : workers)
        t.join();
}

void SplitXbrzAcrossThreads(int rows, const BandJob &job) { SplitRowsAcrossThreads(rows, job); }
void SplitBilinearAcrossThreads(int rows, const BandJob &job) { SplitRowsAcrossThreads(rows, job); }

void SetBandHardwareThreadsForTest(unsigned threads) { gHardwareThreadsOverride.store(threads); }
void SetBandThreadStartFailsForTest(bool fails) { gThreadStartFails.store(fails); }
