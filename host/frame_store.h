// The host's copy of the last frame the core handed over: packed RGB565 rows and the same pixels
// widened to 32-bit 0x00RRGGBB rows, at most 1024 x 512.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr unsigned kFrameMaxWidth = 1024;
constexpr unsigned kFrameMaxHeight = 512;

struct HostFrame {
    std::vector<uint16_t> rgb565 = std::vector<uint16_t>(kFrameMaxWidth * kFrameMaxHeight);
    std::vector<uint32_t> xrgb8888 = std::vector<uint32_t>(kFrameMaxWidth * kFrameMaxHeight);
    unsigned width = 256, height = 224; // black before the first frame
};

// 5 and 6 bits widened to 8 by repeating the top bits: white stays white, black black.
uint32_t WidenRgb565(uint16_t pixel);

// Stores a frame; a null frame (a repeat) or one larger than 1024 x 512 leaves the copy as it was.
void HostStoreFrame(HostFrame &frame, const void *data, unsigned width, unsigned height, size_t pitch);
