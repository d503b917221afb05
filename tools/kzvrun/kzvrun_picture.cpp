/*
 * Saves the picture in Gfx.MainScreen as a PNG, after converting it from RGB565. If there is no
 * picture yet, it prints a message and returns false without creating a file.
 */
#include "kzvrun_picture.h"

#include <cstdio>

#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "tools/png/png_image.h"

bool KzvrunWriteFrame(const std::string &path)
{
    if (!Gfx.MainScreen || PpuInternals.FrameWidth == 0 || PpuInternals.FrameHeight == 0) {
        std::fprintf(stderr, "no frame to write\n");
        return false;
    }
    // The same limits as in KzvrunHashFrame, so the PNG shows the very pixels that were hashed.
    const uint32_t width = PpuInternals.FrameWidth > kFramePixelPitch ? kFramePixelPitch : PpuInternals.FrameWidth;
    const uint32_t height = PpuInternals.FrameHeight > kFrameMaxLines ? kFrameMaxLines : PpuInternals.FrameHeight;
    std::string error;
    if (!WritePng(path, RgbFromRgb565(Gfx.MainScreen, Gfx.PixelPitch, width, height), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}
