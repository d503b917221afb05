// The one quick-save slot (F5 writes it, F9 reads it back): what each outcome shows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr char16_t kQuickSaveFile[] = u"quicksave.state";

// Far above any state of this core; a larger file is not one of its states and is not read.
constexpr size_t kQuickSaveMaxBytes = 16 * 1024 * 1024;

// The core's save-state calls.
struct QuickSaveCore {
    std::function<size_t()> size;
    std::function<bool(uint8_t *data, size_t size)> serialize;
    std::function<bool(const uint8_t *data, size_t size)> unserialize;
};

enum class SlotRead { Missing, Unusable, Read };

// The slot file: write replaces it with the whole state or keeps the old one (false); read gives
// Missing when there is no file, Unusable when it is larger than kQuickSaveMaxBytes or cannot be
// read whole.
struct QuickSaveSlot {
    std::function<bool(const std::vector<uint8_t> &state)> write;
    std::function<SlotRead(std::vector<uint8_t> &state)> read;
};

// F5: the state goes to the slot unless the core gives none. Returns the message to show.
std::u16string SaveToSlot(const QuickSaveCore &core, const QuickSaveSlot &slot);
// F9: the slot's bytes go to the core, which decides whether they are one of its states.
std::u16string LoadFromSlot(const QuickSaveCore &core, const QuickSaveSlot &slot);
