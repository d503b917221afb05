// Renderer throughput: tile rows and mode 7 lines per second, plain and with colour math, in
// the 256-wide and the hi-res layout.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/tile_cache.h"
#include "core/render/renderers.h"

namespace {

// Buffers are allocated on the first call only; the rest is global state, written again on each
// call so that every benchmark starts from the same scene.
void SetUpScene()
{
    static bool ready = false;
    if (!ready) {
        KzvAllocateCartMemory(Memory);
        KzvSetUpGraphics();
        ready = true;
    }
    // The fixed seed gives the same tiles on each run. Bits 16 to 23 are used because the low bits
    // of such a generator repeat after short periods.
    uint32_t seed = 1;
    for (uint32_t i = 0; i < kVramSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        Memory.Vram[i] = uint8_t(seed >> 16);
    }
    // The cast keeps 16 bits: entry 31 is 0xFFDF, while entry 32 would be 0x10820 and becomes
    // 0x0820.
    for (int i = 0; i < 256; ++i)
        PpuInternals.PaletteColours[i] = uint16_t(i * 0x0841);
    // Index 20 gives 20 and index 45 gives 31, so the sum of two five-bit components, at most 62,
    // stays within five bits.
    for (int i = 0; i < 64; ++i)
        BrightnessClampTable[i] = uint8_t(i < 31 ? i : 31);
    // Comes after the VRAM fill, so that no tile converted from earlier contents is drawn.
    KzvResetTileValidity();
    SelectTileConverter(4, 0, 0, 0);
    BgRenderState.TileBaseAddress = 0;
    Gfx.CurrentScreen = Gfx.MainScreen;
    Gfx.CurrentDepth = Gfx.MainDepth;
    Gfx.LineStep = 512;
    Gfx.DepthTest = Gfx.DepthWrite = 0x28;
    Gfx.ClipToBlack = 0;
    // A turn by 45 degrees at full size about the middle of the 256 x 224 picture: 0xB5 is 181,
    // and 181 / 256 is about 0.707 in 8.8 fixed point.
    for (int i = 0; i < kLatchedLineCount; ++i) {
        Mode7LineRecord &r = Mode7LineParams[i];
        r.MatrixA = 0xB5;
        r.MatrixB = -0xB5;
        r.MatrixC = 0xB5;
        r.MatrixD = 0xB5;
        r.CentreX = 128;
        r.CentreY = 112;
    }
}

// One 224-line screen of 32 x 28 tiles, each drawn as one call of 8 lines.
void TileRows(benchmark::State &state, const TileRenderer *row, int math, uint32_t columnStep)
{
    SetUpScene();
    for (auto _ : state) {
        // Each pass must start from an empty depth buffer, or it would be tested against the
        // depths that the pass before it wrote.
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
        // Tile numbers run from 0 to 895. With a column step of 2, row 1 and column 2 start at
        // pixel 4096 + 32 = 4128.
        for (uint32_t ty = 0; ty < 28; ++ty)
            for (uint32_t tx = 0; tx < 32; ++tx)
                row[math]((ty * 32 + tx) & 0x3FF, ty * 8 * 512 + tx * 8 * columnStep, 0, 8);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 28 * 32 * 8);
}

void Mode7Lines(benchmark::State &state, const Mode7Renderer *row, int math)
{
    SetUpScene();
    Gfx.StartLine = 0;
    // The last line is included: 0 to 223 makes the 224 items counted per pass.
    Gfx.EndLine = 223;
    for (auto _ : state) {
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
        row[math](0, 256, 0x20);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 224);
}

void BM_TileRowsNarrowPlain(benchmark::State &s) { TileRows(s, RendererTables.TileTable_Narrow, MathPlain, 1); }
void BM_TileRowsNarrowAddHalfSub(benchmark::State &s) { TileRows(s, RendererTables.TileTable_Narrow, MathAddHalfSub, 1); }
void BM_TileRowsWidePlain(benchmark::State &s) { TileRows(s, RendererTables.TileTable_Wide, MathPlain, 2); }
void BM_TileRowsHiresSubtract(benchmark::State &s) { TileRows(s, RendererTables.TileTable_Hires, MathSubtract, 2); }
void BM_Mode7LinesNarrowPlain(benchmark::State &s) { Mode7Lines(s, RendererTables.Mode7BG1Table_Narrow, MathPlain); }
void BM_Mode7LinesNarrowAdd(benchmark::State &s) { Mode7Lines(s, RendererTables.Mode7BG1Table_Narrow, MathAdd); }
void BM_Mode7LinesWideMosaic(benchmark::State &s)
{
    // SetUpScene does not touch these two fields, so they can be set before it runs.
    Ppu.Mosaic = 4;
    Ppu.BGMosaic[0] = 1;
    Mode7Lines(s, RendererTables.Mode7BG1MosaicTable_Wide, MathPlain);
}

BENCHMARK(BM_TileRowsNarrowPlain);
BENCHMARK(BM_TileRowsNarrowAddHalfSub);
BENCHMARK(BM_TileRowsWidePlain);
BENCHMARK(BM_TileRowsHiresSubtract);
BENCHMARK(BM_Mode7LinesNarrowPlain);
BENCHMARK(BM_Mode7LinesNarrowAdd);
BENCHMARK(BM_Mode7LinesWideMosaic);

} // namespace
