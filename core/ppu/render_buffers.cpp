#include "core/ppu/render_buffers.h"

#include <cstring>
#include <new>

#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/tile_cache.h"

RenderBuffers Gfx;

static void ReleaseBuffers()
{
    delete[] Gfx.SubtractHalfTable;
    delete[] Gfx.SubScreen;
    delete[] Gfx.MainDepth;
    delete[] Gfx.SubDepth;
    Gfx.SubtractHalfTable = nullptr;
    Gfx.SubScreen = nullptr;
    Gfx.MainDepth = nullptr;
    Gfx.SubDepth = nullptr;
    Gfx.CurrentScreen = nullptr;
    Gfx.CurrentDepth = nullptr;
}

bool KzvSetUpGraphics()
{
    InitTileConversionTables();
    std::memset(ClipBlackPalette, 0, sizeof ClipBlackPalette);
    PpuInternals.SpriteLinesDirty = 1;
    Settings.BackdropOverride = 0;
    Settings.LayerMask = 0;
    KzvApplyBrightness();
    KzvFillDirectColourTable(PpuInternals.BrightnessRow);

    Gfx.BytePitch = kFrameBytePitch;
    Gfx.PixelPitch = kFramePixelPitch;
    Gfx.PixelCount = kFramePixelCount;
    Gfx.LineStep = kFramePixelPitch;
    Gfx.TileLines = 8;

    // A growable store reports running out of memory by throwing; here that is a failed start.
    try {
        Gfx.ScreenStore.assign(kScreenStoreWords, 0);
    } catch (const std::bad_alloc &) {
        Gfx.MainScreen = nullptr;
        ReleaseBuffers();
        return false;
    }
    Gfx.MainScreen = Gfx.ScreenStore.data() + kScreenSpareRows * kFramePixelPitch;

    if (!Gfx.SubtractHalfTable)
        Gfx.SubtractHalfTable = new (std::nothrow) uint16_t[0x10000];
    if (!Gfx.SubScreen)
        Gfx.SubScreen = new (std::nothrow) uint16_t[kFramePixelCount]();
    if (!Gfx.MainDepth)
        Gfx.MainDepth = new (std::nothrow) uint8_t[kFramePixelCount]();
    if (!Gfx.SubDepth)
        Gfx.SubDepth = new (std::nothrow) uint8_t[kFramePixelCount]();
    if (!Gfx.SubtractHalfTable || !Gfx.SubScreen || !Gfx.MainDepth || !Gfx.SubDepth) {
        ReleaseBuffers();
        return false;
    }
    for (uint32_t x = 0; x < 0x10000; ++x)
        Gfx.SubtractHalfTable[x] = SubtractHalfEntry(x);
    Gfx.CurrentScreen = Gfx.MainScreen;
    Gfx.CurrentDepth = Gfx.MainDepth;
    return true;
}

void KzvMarkDepthUse(uint32_t endLine)
{
    const uint32_t rows = (endLine + 1) * (Gfx.LineStep / kFramePixelPitch);
    const uint32_t columns = PpuInternals.WideFrame ? kFramePixelPitch : kFramePixelPitch / 2;
    if (rows > Gfx.DepthRowsUsed)
        Gfx.DepthRowsUsed = rows > kFrameMaxLines ? kFrameMaxLines : rows;
    if (columns > Gfx.DepthColumnsUsed)
        Gfx.DepthColumnsUsed = columns;
}

namespace {

using ClearBlock = uint8_t __attribute__((vector_size(16)));

// Zeroes n bytes at p (n a multiple of 128) with plain 16-byte stores. A library fill of this size
// may pick a string-store instruction, which is slow to start and, on some hosts, per byte.
void ZeroDepthBytes(uint8_t *p, size_t n)
{
    const ClearBlock zero{};
    for (uint8_t *end = p + n; p != end; p += 128) {
        std::memcpy(p, &zero, 16);
        std::memcpy(p + 16, &zero, 16);
        std::memcpy(p + 32, &zero, 16);
        std::memcpy(p + 48, &zero, 16);
        std::memcpy(p + 64, &zero, 16);
        std::memcpy(p + 80, &zero, 16);
        std::memcpy(p + 96, &zero, 16);
        std::memcpy(p + 112, &zero, 16);
        // Keeps the compiler from turning the loop back into a library fill.
        __asm__("" : "+r"(p));
    }
}

// Zeroes the first 256 bytes of a row of each depth buffer, the width of a narrow frame's rows,
// in one pass of plain 16-byte stores.
void ZeroNarrowDepthRows(uint8_t *main, uint8_t *sub)
{
    const ClearBlock zero{};
#pragma GCC unroll 16
    for (uint32_t i = 0; i < 256; i += 16) {
        std::memcpy(main + i, &zero, 16);
        std::memcpy(sub + i, &zero, 16);
    }
}

} // namespace

void KzvClearUsedDepth()
{
    const uint32_t rows = Gfx.DepthRowsUsed, columns = Gfx.DepthColumnsUsed;
    if (columns == kFramePixelPitch) {
        ZeroDepthBytes(Gfx.MainDepth, size_t(rows) * kFramePixelPitch);
        ZeroDepthBytes(Gfx.SubDepth, size_t(rows) * kFramePixelPitch);
    } else if (columns == kFramePixelPitch / 2) {
        for (uint32_t y = 0; y < rows; ++y)
            ZeroNarrowDepthRows(Gfx.MainDepth + size_t(y) * kFramePixelPitch, Gfx.SubDepth + size_t(y) * kFramePixelPitch);
    } else {
        for (uint32_t y = 0; y < rows; ++y) {
            ZeroDepthBytes(Gfx.MainDepth + size_t(y) * kFramePixelPitch, columns);
            ZeroDepthBytes(Gfx.SubDepth + size_t(y) * kFramePixelPitch, columns);
        }
    }
    Gfx.DepthRowsUsed = 0;
    Gfx.DepthColumnsUsed = 0;
}

void KzvFreeGraphics()
{
    ReleaseBuffers();
}
