// The host's picture chain: the stored frame turned into the picture that is stretched into the
// window's 8:7 target rectangle, in one of three modes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/bilinear.h"
#include "filters/ntsc.h"

enum HostFilterMode : int { FilterSharp = 0, FilterXbrz = 1, FilterNtsc = 2 };

struct PictureView {
    const uint32_t *pixels; // packed 0x00RRGGBB rows
    int width, height;
};

// Work buffers, reused from frame to frame (never shrunk).
struct PictureChainBuffers {
    std::vector<uint32_t> HostScaledPicture; // xBRZ output, or the widened NTSC rows
    std::vector<uint32_t> HostWindowPicture; // bilinear output at the target size
    std::vector<uint16_t> HostNtscRows;      // raw NTSC output, RGB565
    std::unique_ptr<NtscTable> HostNtscTable; // built on the first NTSC frame
    BilinearPlan HostBilinearPlan;            // taps of the last bilinear size
};

// Row width of the NTSC picture of a frame: 602 for the core's 256 and 512 pixel rows.
int NtscFrameWidth(int frameWidth = 256);
// NTSC-filters a w x h RGB565 frame into NtscFrameWidth(w) x h 32-bit pixels. False (out
// untouched) when the filter's table could not be allocated.
bool FilterNtscFrame(PictureChainBuffers &buffers, const uint16_t *source, int w, int h, uint32_t *out);

// xBRZ factor for a target height: the smallest integer not below dh / 224, limited to 2..6.
int XbrzFactorForHeight(int dh);

// xBRZ-scales a w x h picture by `factor` into target ((w * factor) x (h * factor)) over row
// bands. False (target untouched) when the distance table could not be had.
bool ScaleXbrzThreaded(int factor, const uint32_t *source, int width, int height, uint32_t *target);
// Bilinear resampling over row bands of the target, with the taps of `plan` (prepared here when the
// size changed).
void ScaleBilinearThreaded(BilinearPlan &plan, const uint32_t *source, int sw, int sh, uint32_t *target, int tw,
                           int th);

// Scanline shading of a dw x dh picture showing `scanlines` frame lines.
void ApplyScanlineShading(uint32_t *picture, int dw, int dh, int scanlines);

// One frame through the chosen mode. `xrgb` and `rgb565` hold the same w x h frame. Falls back to
// the sharp frame when a mode cannot run this frame (no memory for its buffers or tables).
PictureView RunPictureChain(PictureChainBuffers &buffers, int mode, const uint32_t *xrgb,
                            const uint16_t *rgb565, int w, int h, int dw, int dh);
