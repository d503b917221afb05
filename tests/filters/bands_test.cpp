#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

std::vector<Band> RunBands(int rows)
{
    std::mutex m;
    std::vector<Band> bands;
    SplitRowsAcrossThreads(rows, [&](int first, int end) {
        std::lock_guard<std::mutex> lock(m);
        bands.push_back({first, end, std::this_thread::get_id()});
    });
    std::sort(bands.begin(), bands.end());
    return bands;
}

class BandSplit : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetBandHardwareThreadsForTest(0);
        SetBandThreadStartFailsForTest(false);
    }
};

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
        const auto bands = RunBands(672);
        const size_t expected = threads == 16 ? 8 : threads;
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
    ASSERT_EQ(bands.size(), 6u);
    int next = 0;
    for (const Band &b : bands) {
        EXPECT_EQ(b.first, next);
        EXPECT_EQ(b.thread, std::this_thread::get_id());
        next = b.end;
    }
    EXPECT_EQ(next, 100);
}

} // namespace
