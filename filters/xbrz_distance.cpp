#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

#include "filters/xbrz.h"
#include "filters/xbrz_internal.h"

namespace {

// ITU-R BT.2020 luma coefficients.
constexpr double kB = 0.0593;
constexpr double kR = 0.2627;
constexpr double kG = 1 - kB - kR;
constexpr double kScaleB = 0.5 / (1 - kB);
constexpr double kScaleR = 0.5 / (1 - kR);
constexpr size_t kTableEntries = size_t{1} << 24;

std::atomic<const float *> gTable{nullptr};
std::mutex gTableBuild;
std::atomic<bool> gFailAllocation{false};

void FillTable(float *table)
{
    for (size_t i = 0; i < kTableEntries; ++i) {
        const double r = 2.0 * static_cast<int>((i >> 16) & 0xFF) - 255;
        const double g = 2.0 * static_cast<int>((i >> 8) & 0xFF) - 255;
        const double b = 2.0 * static_cast<int>(i & 0xFF) - 255;
        const double y = g * kG + r * kR + b * kB;
        const double cb = (b - y) * kScaleB;
        const double cr = (r - y) * kScaleR;
        table[i] = static_cast<float>(std::sqrt(cb * cb + y * y + cr * cr));
    }
}

inline double AlphaWeighted(double d, uint32_t p1, uint32_t p2)
{
    const double a1 = (p1 >> 24) / 255.0;
    const double a2 = (p2 >> 24) / 255.0;
    return a1 < a2 ? d * a1 + (a2 - a1) * 255 : d * a2 + (a1 - a2) * 255;
}

} // namespace

const float *XbrzDistanceTable()
{
    const float *table = gTable.load(std::memory_order_acquire);
    if (table)
        return table;
    std::lock_guard<std::mutex> lock(gTableBuild);
    table = gTable.load(std::memory_order_relaxed);
    if (table)
        return table;
    if (gFailAllocation.load())
        return nullptr;
    float *fresh = new (std::nothrow) float[kTableEntries];
    if (!fresh)
        return nullptr;
    FillTable(fresh);
    gTable.store(fresh, std::memory_order_release); // lives until the process ends
    return fresh;
}

bool XbrzDistanceTableReady() { return XbrzDistanceTable() != nullptr; }

void XbrzFailTableAllocationForTest(bool fail) { gFailAllocation.store(fail); }

double XbrzTableDistance(const float *table, uint32_t p1, uint32_t p2)
{
    const int dr = static_cast<int>((p1 >> 16) & 0xFF) - static_cast<int>((p2 >> 16) & 0xFF);
    const int dg = static_cast<int>((p1 >> 8) & 0xFF) - static_cast<int>((p2 >> 8) & 0xFF);
    const int db = static_cast<int>(p1 & 0xFF) - static_cast<int>(p2 & 0xFF);
    const size_t index = static_cast<size_t>((dr + 255) / 2) << 16 |
                         static_cast<size_t>((dg + 255) / 2) << 8 |
                         static_cast<size_t>((db + 255) / 2);
    return table[index];
}

double XbrzDistRgb(uint32_t p1, uint32_t p2)
{
    const float *table = XbrzDistanceTable();
    return table ? XbrzTableDistance(table, p1, p2) : 0.0;
}

double XbrzDistArgb(uint32_t p1, uint32_t p2) { return AlphaWeighted(XbrzDistRgb(p1, p2), p1, p2); }

double XbrzDistArgbDirect(uint32_t p1, uint32_t p2, double lumaWeight)
{
    const double dr = static_cast<double>(static_cast<int>((p1 >> 16) & 0xFF) - static_cast<int>((p2 >> 16) & 0xFF));
    const double dg = static_cast<double>(static_cast<int>((p1 >> 8) & 0xFF) - static_cast<int>((p2 >> 8) & 0xFF));
    const double db = static_cast<double>(static_cast<int>(p1 & 0xFF) - static_cast<int>(p2 & 0xFF));
    const double y = dg * kG + dr * kR + db * kB;
    const double cb = (db - y) * kScaleB;
    const double cr = (dr - y) * kScaleR;
    const double yw = y * lumaWeight;
    return AlphaWeighted(std::sqrt(yw * yw + cb * cb + cr * cr), p1, p2);
}
