/*
 * Keeps one frame in two pixel formats, filling the 32-bit rows from the 16-bit rows just copied.
 */
#include "host/frame_store.h"

#include <cstring>

uint32_t WidenRgb565(uint16_t p)
{
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    // A 5-bit 16 becomes 128 | 4 = 132, and a 6-bit 32 becomes 128 | 2 = 130.
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    return r << 16 | g << 8 | b;
}

void HostStoreFrame(HostFrame &frame, const void *data, unsigned width, unsigned height, size_t pitch)
{
    if (data == nullptr || width > kFrameMaxWidth || height > kFrameMaxHeight)
        return;
    frame.width = width;
    frame.height = height;
    const uint8_t *rows = static_cast<const uint8_t *>(data);
    for (unsigned y = 0; y < height; ++y) {
        // Stored rows lie width pixels apart, not kFrameMaxWidth; pitch counts source bytes, so
        // row padding is left out.
        uint16_t *packed = frame.rgb565.data() + size_t(y) * width;
        uint32_t *wide = frame.xrgb8888.data() + size_t(y) * width;
        std::memcpy(packed, rows + y * pitch, width * 2);
        for (unsigned x = 0; x < width; ++x)
            wide[x] = WidenRgb565(packed[x]);
    }
}
