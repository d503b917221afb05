// The one quick-save slot: limits on what is read back from quicksave.state.
#pragma once
#include <cstddef>

// Far above any state of this core; a larger file is not one of its states and is not read.
constexpr size_t kQuickSaveMaxBytes = 16 * 1024 * 1024;
