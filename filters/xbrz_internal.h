// Internals of the xBRZ scaler shared by its distance and scaler files.
#pragma once
#include <cstdint>

// The distance table, built on first use; null when it could not be allocated.
const float *XbrzDistanceTable();
double XbrzTableDistance(const float *table, uint32_t p1, uint32_t p2);
