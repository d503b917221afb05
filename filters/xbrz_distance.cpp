/*
 * Supplies the colour distances of the scaler, mostly from a shared table indexed by three halved
 * channel differences. XbrzDistanceTable builds it under a mutex and publishes it through an
 * atomic pointer, so later lookups take no lock.
 */
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

#include "filters/xbrz.h"
#include "filters/xbrz_internal.h"

namespace {

using namespace xbrz_detail;

constexpr size_t kTableEntries = size_t{1} << 24;

std::atomic<const float *> gTable{nullptr};
std::mutex gTableBuild;
std::atomic<bool> gFailAllocation{false};

void FillTable(float *table)
{
    for (size_t i = 0; i < kTableEntries; ++i) {
        // Undoes the halving of TableIndex: byte 127 stands for -1, 128 for 1, 255 for 255. Equal
        // colours therefore land on -1 in each channel and get a distance of about 1, not 0.
        const double r = 2.0 * static_cast<int>((i >> 16) & 0xFF) - 255;
        const double g = 2.0 * static_cast<int>((i >> 8) & 0xFF) - 255;
        const double b = 2.0 * static_cast<int>(i & 0xFF) - 255;
        const double y = g * kG + r * kR + b * kB;
        const double cb = (b - y) * kScaleB;
        const double cr = (r - y) * kScaleR;
        table[i] = static_cast<float>(std::sqrt(cb * cb + y * y + cr * cr));
    }
}

} // namespace

const float *XbrzDistanceTable()
{
    const float *table = gTable.load(std::memory_order_acquire);
    if (table)
        return table;
    std::lock_guard<std::mutex> lock(gTableBuild);
    // Another thread may have finished the table while this one waited for the lock.
    table = gTable.load(std::memory_order_relaxed);
    if (table)
        return table;
    if (gFailAllocation.load())
        return nullptr;
    float *fresh = new (std::nothrow) float[kTableEntries];
    if (!fresh)
        return nullptr;
    FillTable(fresh);
    // The release pairs with the acquire load above, so a thread that sees the pointer also sees
    // the filled entries.
    gTable.store(fresh, std::memory_order_release); // lives until the process ends
    return fresh;
}

bool XbrzDistanceTableReady() { return XbrzDistanceTable() != nullptr; }

void XbrzFailTableAllocationForTest(bool fail) { gFailAllocation.store(fail); }

void XbrzDiscardDistanceTableForTest()
{
    std::lock_guard<std::mutex> lock(gTableBuild);
    delete[] gTable.exchange(nullptr);
}

double XbrzDistRgb(uint32_t p1, uint32_t p2)
{
    const float *table = XbrzDistanceTable();
    return table ? XbrzTableDistance(table, p1, p2) : 0.0;
}

double XbrzDistArgb(uint32_t p1, uint32_t p2) { return AlphaWeighted(XbrzDistRgb(p1, p2), p1, p2); }

double XbrzDistArgbDirect(uint32_t p1, uint32_t p2, double lumaWeight)
{
    return DirectDistance(p1, p2, lumaWeight);
}
