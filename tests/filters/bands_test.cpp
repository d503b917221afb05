/*
 * Checks how a picture's rows are split into bands and run on several threads: the number of
 * bands, their coverage of the rows, and the threads that run them. Callbacks record what they
 * were given under a mutex or in atomics, and the test reads the records once the split has
 * returned. Where separate threads must be proved, callbacks wait for one another so that no
 * thread can take two bands. The thread count and the simulated start failure are settings shared
 * by the tests, so the fixture puts them back after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "filters/bands.h"

namespace {

struct Band {
    int first, end;
    std::thread::id thread;
    bool operator<(const Band &o) const { return first < o.first; }
};

// With `meet`, every band waits (up to ten seconds) until `meet` bands have started, so that bands
// that run at the same time must run on different threads; a thread may otherwise take the next
// band once its own is done.
std::vector<Band> RunBands(int rows, size_t meet = 0)
{
    std::mutex m;
    std::condition_variable arrived;
    std::vector<Band> bands;
    SplitRowsAcrossThreads(rows, [&](int first, int end) {
        std::unique_lock<std::mutex> lock(m);
        bands.push_back({first, end, std::this_thread::get_id()});
        arrived.notify_all();
        // Waiting releases the mutex, which lets the other bands get in and record themselves.
        // With `meet` at 0 the condition already holds and nobody waits.
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return bands.size() >= meet; });
    });
    // Bands arrive in any order, so they are sorted by first row. No lock is taken here, which
    // relies on the split returning only after its callbacks have ended.
    std::sort(bands.begin(), bands.end());
    return bands;
}

class BandSplit : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so a forced setting can't leak into the next
    // test.
    void TearDown() override
    {
        SetBandHardwareThreadsForTest(0);
        SetBandThreadStartFailsForTest(false);
    }
};

// The table fits one band per 16 full rows, limited by the thread count and by 8, and never below
// 1: 160 rows allow 10 bands but 7 threads give 7, and 31 rows give 1.
TEST_F(BandSplit, CountTable)
{
    struct Case {
        int rows;
        unsigned threads;
        int count;
    } cases[] = {
        {672, 16, 8}, {672, 8, 8}, {672, 2, 2}, {672, 1, 1}, {672, 0, 1}, {31, 8, 1},
        {32, 8, 2},   {48, 8, 3},  {1080, 4, 4}, {1, 8, 1}, {160, 7, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BandCount(c.rows, c.threads), c.count) << c.rows << " rows, " << c.threads << " threads";
}

TEST_F(BandSplit, BandsCoverEveryRowOnceOnSeparateThreads)
{
    for (unsigned threads : {1u, 2u, 16u}) {
        SetBandHardwareThreadsForTest(threads);
        const size_t expected = threads == 16 ? 8 : threads;
        const auto bands = RunBands(672, expected);
        ASSERT_EQ(bands.size(), expected);
        int next = 0;
        std::set<std::thread::id> ids;
        for (const Band &b : bands) {
            EXPECT_EQ(b.first, next);
            EXPECT_EQ(b.end - b.first, static_cast<int>(672 / expected));
            next = b.end;
            ids.insert(b.thread);
        }
        EXPECT_EQ(next, 672);
        EXPECT_EQ(ids.size(), expected);
        EXPECT_EQ(bands[0].thread, std::this_thread::get_id()); // band 0 on the caller
    }
}

TEST_F(BandSplit, RefusedThreadsRunTheirBandsInline)
{
    SetBandHardwareThreadsForTest(8);
    SetBandThreadStartFailsForTest(true);
    const auto bands = RunBands(100);
    // 100 / 16 = 6 bands, which don't divide the rows evenly, so only their joins are checked and
    // not their sizes.
    ASSERT_EQ(bands.size(), 6u);
    int next = 0;
    for (const Band &b : bands) {
        EXPECT_EQ(b.first, next);
        EXPECT_EQ(b.thread, std::this_thread::get_id());
        next = b.end;
    }
    EXPECT_EQ(next, 100);
}

// Each thread counts the bands it has run; a thread started anew for a pass starts from 0.
thread_local int tBandsRun = 0;

TEST_F(BandSplit, WorkerThreadsLastFromPassToPass)
{
    SetBandHardwareThreadsForTest(8);
    for (int pass = 1; pass <= 3; ++pass) {
        std::mutex m;
        std::condition_variable arrived;
        std::vector<int> counts;
        SplitRowsAcrossThreads(672, [&](int, int) {
            std::unique_lock<std::mutex> lock(m);
            counts.push_back(++tBandsRun);
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return counts.size() >= 8; });
        });
        ASSERT_EQ(counts.size(), 8u);
        // Eight threads at once, one band each: from the second pass on each has run one before.
        if (pass > 1) {
            for (int c : counts)
                EXPECT_GE(c, pass) << "pass " << pass;
        }
    }
}

TEST_F(BandSplit, ManyPassesOfChangingBandCountsCoverEveryRowOnce)
{
    const struct {
        unsigned threads;
        int rows;
    } passes[] = {{2, 672}, {8, 1080}, {3, 50}, {8, 31}, {5, 224}, {8, 1120}, {2, 32}};
    for (int round = 0; round < 60; ++round) {
        for (const auto &p : passes) {
            SetBandHardwareThreadsForTest(p.threads);
            // Atomic counters, so that overlapping bands on two threads show as 2 instead of
            // losing an increment.
            std::vector<std::atomic<int>> hits(static_cast<size_t>(p.rows));
            SplitRowsAcrossThreads(p.rows, [&](int first, int end) {
                for (int r = first; r < end; ++r)
                    hits[static_cast<size_t>(r)].fetch_add(1);
            });
            for (int r = 0; r < p.rows; ++r)
                ASSERT_EQ(hits[static_cast<size_t>(r)].load(), 1) << "row " << r << " of " << p.rows << ", round " << round;
        }
    }
}

} // namespace
