// Bilinear resampling of 32-bit pictures, with no half-pixel offset: target pixel 0 samples source
// pixel 0 and the last target pixel lies inside the last source cell.
#pragma once
#include <cstdint>
#include <vector>

// The two source pixels of one target column (or row) and their weights 1 - f and f, in double
// precision; w holds them as the four-lane pattern the kernel multiplies with (columns
// 1 - f, f, 1 - f, f; rows 1 - f, 1 - f, f, f), so that one product gives the four pixel weights.
struct BilinearTap {
    double w[4];
    int i0, i1;
};

// The taps of one source and target size, computed once per size and reused for every band and
// frame.
struct BilinearPlan {
    int sw = 0, sh = 0, tw = 0, th = 0;
    std::vector<BilinearTap> columns; // tw taps
    std::vector<BilinearTap> rows;    // th taps
    // The columns for the vector code: source pixels and single-precision weights 1 - f and f
    // (each four times), in groups of four columns.
    std::vector<int> vec_i0, vec_i1;
    std::vector<float> vec_gx0, vec_gx1;
    // Computes the taps unless they are those of this size already. False for a size of 0 or less.
    bool Prepare(int sw, int sh, int tw, int th);
};

// Target rows [first, end) of a tw x th picture resampled from sw x sh; pitches in bytes.
void ResampleBilinearRows(const uint32_t *src, int sw, int sh, int spitch, uint32_t *dst, int tw,
                          int th, int dpitch, int first, int end);
// The same with the taps of a prepared plan.
void ResampleBilinearRows(const BilinearPlan &plan, const uint32_t *src, int spitch, uint32_t *dst, int dpitch,
                          int first, int end);

// Test hook: false makes the kernel use its portable code instead of the vector code the processor
// offers (both give the same bytes).
void SetBilinearVectorCodeForTest(bool allowed);
