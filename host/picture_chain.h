// The picture the window shows for the chosen picture mode, stretched into the target rectangle.
#pragma once
#include <cstdint>

#include "host/frame_store.h"

struct HostPicture {
    const uint32_t *pixels; // 32-bit 0x00RRGGBB rows, top-down, packed
    int width, height;
};

// Sharp pixels: the stored frame itself, replicated by the stretch. The smoothing and television
// pictures are drawn at the target size by the picture filters; until they are built, every mode
// shows the sharp picture.
HostPicture HostPictureFor(int filter, const HostFrame &frame, int targetWidth, int targetHeight);
