#include "kzvrun_picture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "tools/png/png_image.h"

namespace {

bool WriteFile(const std::filesystem::path &path, const void *data, size_t size)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true; // written by the memory dump already
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out.good()) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

bool KzvrunWriteFrame(const std::string &path)
{
    if (!Gfx.MainScreen || PpuInternals.FrameWidth == 0 || PpuInternals.FrameHeight == 0) {
        std::fprintf(stderr, "no frame to write\n");
        return false;
    }
    const uint32_t width = PpuInternals.FrameWidth > kFramePixelPitch ? kFramePixelPitch : PpuInternals.FrameWidth;
    const uint32_t height = PpuInternals.FrameHeight > kFrameMaxLines ? kFrameMaxLines : PpuInternals.FrameHeight;
    std::string error;
    if (!WritePng(path, RgbFromRgb565(Gfx.MainScreen, Gfx.PixelPitch, width, height), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

bool KzvrunDumpPictureMemory(const std::string &dir)
{
    uint8_t cgram[512];
    for (int i = 0; i < 256; ++i) {
        cgram[2 * i] = static_cast<uint8_t>(Ppu.CGDATA[i]);
        cgram[2 * i + 1] = static_cast<uint8_t>(Ppu.CGDATA[i] >> 8);
    }
    const std::filesystem::path folder(dir);
    return WriteFile(folder / "cgram.bin", cgram, sizeof cgram) &&
           WriteFile(folder / "oam.bin", Ppu.OAMData, sizeof Ppu.OAMData);
}
