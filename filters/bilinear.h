// Bilinear resampling of 32-bit pictures, with no half-pixel offset: target pixel 0 samples source
// pixel 0 and the last target pixel lies inside the last source cell.
#pragma once
#include <cstdint>

// Target rows [first, end) of a tw x th picture resampled from sw x sh; pitches in bytes.
void ResampleBilinearRows(const uint32_t *src, int sw, int sh, int spitch, uint32_t *dst, int tw,
                          int th, int dpitch, int first, int end);
