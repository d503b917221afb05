#include "core/ppu/scanline.h"

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/drawers.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/sprites.h"
#include "core/ppu/tile_cache.h"
#include "core/ppu/windows.h"
#include "core/render/renderers.h"

BgLineScrollRecord BgLineScroll[kLatchedLineCount];
Mode7LineRecord Mode7LineParams[kLatchedLineCount];

namespace {

enum class Drawer : uint8_t { MosaicOrPlain, OffsetPerTile8, OffsetPerTile0, Mode7BG1, Mode7ExtBG };

// One layer of a BG mode: layer, colour depth (bits per pixel), first palette entry, drawer and
// the depths of priority and other tiles (before the pass's depth base).
struct LayerPlan {
    uint8_t Layer;
    uint8_t Depth;
    uint8_t Palette;
    Drawer Kind;
    uint8_t High;
    uint8_t Low;
};

struct ModePlan {
    uint8_t Count;
    LayerPlan Layers[4];
};

// Batches of lines drawn since the start: each one's Gfx.PalettePass.
uint64_t DrawnBatches;

// Mode 1's BG3 priority tiles come to the front (17) when BG3Priority is set.
constexpr uint8_t kBg3FrontDepth = 17;

const ModePlan kModePlans[8] = {
    {4,
     {{0, 2, 0x00, Drawer::MosaicOrPlain, 15, 11},
      {1, 2, 0x20, Drawer::MosaicOrPlain, 14, 10},
      {2, 2, 0x40, Drawer::MosaicOrPlain, 7, 3},
      {3, 2, 0x60, Drawer::MosaicOrPlain, 6, 2}}},
    {3,
     {{0, 4, 0, Drawer::MosaicOrPlain, 15, 11},
      {1, 4, 0, Drawer::MosaicOrPlain, 14, 10},
      {2, 2, 0, Drawer::MosaicOrPlain, 7, 3}}},
    {2, {{0, 4, 0, Drawer::OffsetPerTile8, 15, 7}, {1, 4, 0, Drawer::OffsetPerTile8, 11, 3}}},
    {2, {{0, 8, 0, Drawer::MosaicOrPlain, 15, 7}, {1, 4, 0, Drawer::MosaicOrPlain, 11, 3}}},
    {2, {{0, 8, 0, Drawer::OffsetPerTile0, 15, 7}, {1, 2, 0, Drawer::OffsetPerTile0, 11, 3}}},
    {2, {{0, 4, 0, Drawer::MosaicOrPlain, 15, 7}, {1, 2, 0, Drawer::MosaicOrPlain, 11, 3}}},
    {1, {{0, 4, 0, Drawer::OffsetPerTile8, 15, 7}}},
    {2, {{0, 0, 0, Drawer::Mode7BG1, 0, 0}, {1, 0, 0, Drawer::Mode7ExtBG, 0, 0}}},
};

uint8_t Io(uint32_t address)
{
    return Memory.IoRegisters ? Memory.IoRegisters[address] : 0;
}

bool OddField()
{
    return Gfx.InterlaceFieldsLeft && (Io(0x213F) & 0x80);
}

bool HiresMode()
{
    return Ppu.BGMode == 5 || Ppu.BGMode == 6;
}

void RenderMode7Layer(int k, Mode7Renderer math, Mode7Renderer plain, uint8_t depthBase)
{
    const ClipSpanList &list = Gfx.PassClipSpans[k];
    for (int i = 0; i < list.Count; ++i) {
        const uint8_t mode = list.DrawMode[i];
        Gfx.ClipToBlack = (mode & 1) ? 0 : 1;
        const Mode7Renderer r = (BgRenderState.EnableMath && (mode & 2)) ? math : plain;
        r(list.Left[i], list.Right[i], depthBase);
    }
}

void DrawLayer(const LayerPlan &plan, bool sub, uint8_t depthBase)
{
    const uint32_t n = plan.Layer;
    const uint8_t cgadsub = Io(0x2131);
    BgRenderState.EnableMath = !sub && ((cgadsub >> n) & 1);
    if (plan.Kind == Drawer::Mode7BG1) {
        RenderMode7Layer(0, ActiveRenderers.Mode7BG1Math, ActiveRenderers.Mode7BG1Plain, depthBase);
        return;
    }
    if (plan.Kind == Drawer::Mode7ExtBG) {
        if (Io(0x2133) & 0x40)
            RenderMode7Layer(1, ActiveRenderers.Mode7ExtBGMath, ActiveRenderers.Mode7ExtBGPlain,
                             depthBase);
        return;
    }
    const bool hires = HiresMode();
    BgRenderState.StartPalette = plan.Palette;
    const uint32_t size = Ppu.BG[n].BGSize ? 16 : 8;
    BgRenderState.TileHeight = size;
    BgRenderState.TileWidth = hires ? 8 : size;
    const uint8_t mosaicByte = Ppu.BGMosaic[n];
    SelectTileConverter(plan.Depth, hires ? 1 : 0, sub ? 1 : 0, mosaicByte);
    const bool mosaic = hires ? mosaicByte != 0 : (mosaicByte != 0 && Ppu.Mosaic > 1);
    uint8_t high = plan.High;
    if (Ppu.BGMode == 1 && n == 2 && Ppu.BG3Priority)
        high = kBg3FrontDepth;
    const uint8_t hi = static_cast<uint8_t>(high + depthBase);
    const uint8_t lo = static_cast<uint8_t>(plan.Low + depthBase);
    switch (plan.Kind) {
    case Drawer::MosaicOrPlain:
        if (mosaic)
            RenderBgMosaic(n, hi, lo);
        else
            RenderBgPlain(n, hi, lo);
        break;
    case Drawer::OffsetPerTile8:
    case Drawer::OffsetPerTile0: {
        const uint32_t k = plan.Kind == Drawer::OffsetPerTile8 ? 8 : 0;
        const uint32_t bg3 = Ppu.BG[2].BGSize ? 16 : 8;
        BgRenderState.OffsetTileWidth = Ppu.BGMode == 6 ? 8 : bg3;
        BgRenderState.OffsetTileHeight = bg3;
        if (mosaic)
            RenderBgOffsetMosaic(n, hi, lo, k);
        else
            RenderBgOffsetPerTile(n, hi, lo, k);
        break;
    }
    default:
        break;
    }
}

// Widens the lines already drawn in 256-pixel layout to 512 pixels, each pixel doubled.
void WidenDrawnLines(uint32_t lines)
{
    uint16_t *base = Gfx.MainScreen + (OddField() ? Gfx.PixelPitch : 0);
    for (uint32_t y = 0; y < lines; ++y) {
        uint16_t *row = base + y * Gfx.LineStep;
        for (int x = 255; x >= 0; --x) {
            row[2 * x + 1] = row[x];
            row[2 * x] = row[x];
        }
    }
}

} // namespace

void KzvLatchLineScroll(uint32_t y)
{
    if (y >= kLatchedLineCount)
        return;
    if (PpuInternals.RenderThisFrame) {
        // The undrawn lines share one sprite state: a line that differs ends their batch.
        const uint8_t noSprites = PpuInternals.SpriteFetchBlanked;
        if (noSprites != PpuInternals.PendingLinesNoSprites) [[unlikely]] {
            if (PpuInternals.FirstUndrawnLine != PpuInternals.LatchedLineEnd)
                KzvRenderToLine();
            PpuInternals.PendingLinesNoSprites = noSprites;
        }
        BgLineScrollRecord &rec = BgLineScroll[y];
        for (int n = 0; n < 2; ++n)
            rec.BG[n] = {static_cast<uint16_t>(Ppu.BG[n].VOffset + 1), Ppu.BG[n].HOffset};
        if (Ppu.BGMode == 7) {
            Mode7LineParams[y] = {Ppu.MatrixA, Ppu.MatrixB, Ppu.MatrixC, Ppu.MatrixD,
                                  Ppu.CentreX, Ppu.CentreY, Ppu.M7HOFS,  Ppu.M7VOFS};
        } else {
            for (int n = 2; n < 4; ++n)
                rec.BG[n] = {static_cast<uint16_t>(Ppu.BG[n].VOffset + 1), Ppu.BG[n].HOffset};
        }
        PpuInternals.LatchedLineEnd = y + 1;
        return;
    }
    if (PpuInternals.SpriteLinesDirty)
        PrepareSpriteLines();
    if (y < kSpriteLineCount)
        Ppu.Stat77Flags |= Gfx.SpriteLineLists[y].RangeTimeFlags;
}

void KzvRenderToLine()
{
    if (!Gfx.MainScreen || !Gfx.SubScreen || !Gfx.MainDepth || !Gfx.SubDepth)
        return; // no drawing surface (set-up failed)
    if (PpuInternals.SpriteLinesDirty || PpuInternals.ObjInterlace)
        PrepareSpriteLines();
    if (Gfx.EndLine < static_cast<uint32_t>(kSpriteLineCount))
        Ppu.Stat77Flags |= Gfx.SpriteLineLists[Gfx.EndLine].RangeTimeFlags;

    const uint32_t height = Ppu.ScreenHeight <= kSpriteLineCount ? Ppu.ScreenHeight : kSpriteLineCount;
    const uint32_t first = PpuInternals.FirstUndrawnLine;
    uint32_t end = PpuInternals.LatchedLineEnd;
    if (end > height)
        end = height;
    if (first >= end) {
        PpuInternals.FirstUndrawnLine = PpuInternals.LatchedLineEnd;
        return; // nothing latched since the last pass
    }
    Gfx.StartLine = first;
    Gfx.EndLine = end - 1;

    if (Ppu.ForcedBlanking) {
        uint16_t *p = Gfx.MainScreen + Gfx.StartLine * Gfx.LineStep + (OddField() ? Gfx.PixelPitch : 0);
        for (uint32_t y = Gfx.StartLine; y <= Gfx.EndLine; ++y, p += Gfx.LineStep)
            std::memset(p, 0, PpuInternals.FrameWidth * sizeof(uint16_t));
        PpuInternals.FirstUndrawnLine = PpuInternals.LatchedLineEnd;
        return;
    }

    if (Ppu.RecomputeClipWindows) {
        KzvComputeClipWindows();
        Ppu.RecomputeClipWindows = 0;
    }

    if (!PpuInternals.WideFrame && (HiresMode() || PpuInternals.PseudoHires)) {
        WidenDrawnLines(Gfx.StartLine);
        PpuInternals.WideFrame = 1;
        PpuInternals.FrameWidth = 512;
    }

    if (!PpuInternals.DoubleHeight && PpuInternals.BgInterlace && HiresMode()) {
        PpuInternals.DoubleHeight = 1;
        PpuInternals.FrameHeight = 2u * Ppu.ScreenHeight;
        Gfx.InterlaceFieldsLeft = 2;
        Gfx.LineStep = 2 * Gfx.PixelPitch;
        for (int y = static_cast<int>(Gfx.StartLine) - 2; y >= 0; --y)
            std::memmove(Gfx.MainScreen + 2u * (y + 1) * Gfx.PixelPitch,
                         Gfx.MainScreen + static_cast<uint32_t>(y) * Gfx.PixelPitch,
                         2u * Gfx.PixelPitch * sizeof(uint16_t));
    }

    KzvMarkDepthUse(Gfx.EndLine);

    const uint8_t cgwsel = Io(0x2130);
    const uint8_t cgadsub = Io(0x2131);
    const bool mathPossible = (cgwsel & 0x30) != 0x30 && (cgadsub & 0x3F) != 0;
    if (mathPossible) {
        const uint8_t *row = PpuInternals.BrightnessRow ? PpuInternals.BrightnessRow
                                                        : BrightnessTable[Ppu.Brightness & 15];
        Gfx.FixedColour = KzvRgb565(row[Ppu.FixedColourRed & 31], row[Ppu.FixedColourGreen & 31],
                                    row[Ppu.FixedColourBlue & 31]);
    }

    const bool subPass = HiresMode() || PpuInternals.PseudoHires ||
                         (mathPossible && (cgwsel & 2) && (Io(0x212D) & 0x1F));
    Gfx.PalettePass = ++DrawnBatches;
    if (subPass)
        ComposeScreenLayers(1);
    ComposeScreenLayers(0);
    Gfx.PalettePass = 0;
    PpuInternals.FirstUndrawnLine = PpuInternals.LatchedLineEnd;
}

namespace {

// Sprites drawn on the sub screen of a batch that the main pass takes as they are: the batch
// (its Gfx.PalettePass, 0 for none) and the palette slots the sprite rows left, if any drew.
struct SharedSprites {
    uint64_t Batch;
    bool Drew;
    const uint16_t *Draw;
    const uint16_t *Unclipped;
};
SharedSprites SubSprites;

// Whether the main pass would draw the sprites just drawn on the sub screen pixel for pixel the
// same: in a 256-wide frame both passes draw them first, over depths all 0, at the same depth
// base, neither with colour math, and the main screen's spans of them are the sub screen's
// (which never clip to black) without clipping.
bool MainSpritesAsSub(uint8_t cgwsel, uint8_t cgadsub)
{
    if (PpuInternals.WideFrame || !(cgwsel & 2) || (cgadsub & 0x10) || !(Io(0x212C) & ~Settings.LayerMask & 0x10))
        return false;
    const ClipSpanList &m = PpuInternals.ClipSpans[0][4];
    const ClipSpanList &s = PpuInternals.ClipSpans[1][4];
    if (m.Count != s.Count)
        return false;
    for (int i = 0; i < m.Count; ++i)
        if (m.Left[i] != s.Left[i] || m.Right[i] != s.Right[i] || !(m.DrawMode[i] & 1))
            return false;
    return true;
}

// The sub screen's colours and depths of the batch's lines into the main screen's, whose
// depths there are still all 0. Pixels the sprites left bare keep depth 0 for the backdrop.
void CopySubLinesToMain()
{
    uint16_t *const main = Gfx.MainScreen + (OddField() ? Gfx.PixelPitch : 0);
    for (uint32_t y = Gfx.StartLine; y <= Gfx.EndLine; ++y) {
        const size_t at = size_t(y) * Gfx.LineStep;
        std::memcpy(main + at, Gfx.SubScreen + at, 256 * sizeof(uint16_t));
        std::memcpy(Gfx.MainDepth + at, Gfx.SubDepth + at, 256);
    }
}

// The backdrop of every span of the pass, with the renderers SelectRenderers chose for layers.
void DrawBackdrop(uint8_t sub, uint8_t cgadsub)
{
    BgRenderState.EnableMath = !sub && (cgadsub & 0x20);
    const ClipSpanList &backdrop = Gfx.PassClipSpans[5];
    for (int i = 0; i < backdrop.Count; ++i) {
        const uint8_t mode = backdrop.DrawMode[i];
        Gfx.ClipToBlack = (mode & 1) ? 0 : 1;
        const BackdropRenderer r =
            (BgRenderState.EnableMath && (mode & 2)) ? ActiveRenderers.BackdropMath : ActiveRenderers.BackdropPlain;
        r(Gfx.StartLine * Gfx.LineStep, backdrop.Left[i], backdrop.Right[i]);
    }
}

} // namespace

void ComposeScreenLayers(uint8_t sub)
{
    const uint8_t cgwsel = Io(0x2130);
    const uint8_t cgadsub = Io(0x2131);
    const uint8_t hidden = static_cast<uint8_t>(Settings.LayerMask | (PpuInternals.PendingLinesNoSprites ? 0x10 : 0));
    uint8_t layers;
    uint8_t depthBase;
    if (!sub) {
        Gfx.CurrentScreen = Gfx.MainScreen + (OddField() ? Gfx.PixelPitch : 0);
        Gfx.CurrentDepth = Gfx.MainDepth;
        Gfx.PassClipSpans = PpuInternals.ClipSpans[0];
        layers = static_cast<uint8_t>(Io(0x212C) & ~hidden);
        depthBase = 0x20;
    } else {
        Gfx.CurrentScreen = Gfx.SubScreen;
        Gfx.CurrentDepth = Gfx.SubDepth;
        Gfx.PassClipSpans = PpuInternals.ClipSpans[1];
        layers = static_cast<uint8_t>(Io(0x212D) & ~hidden);
        depthBase = (cgwsel & 2) ? 0x20 : 0;
    }

    // In a 512-wide frame a backdrop without colour math goes first: every depth of the pass's
    // lines is still 0, so it fills its spans whole without testing or blending, and the layers,
    // whose depths are all above the backdrop's, draw over it as they would over bare pixels.
    // Its colour is the palette's (or black). With colour math the pixels the layers leave bare
    // are fewer than the sums a whole line would take, so that backdrop stays last.
    const bool backdropFirst = PpuInternals.WideFrame && (sub || !(cgadsub & 0x20));
    if (backdropFirst) {
        SelectRenderers(Ppu.BGMode, sub, 0);
        Gfx.BackdropOverBare = 1;
        DrawBackdrop(sub, cgadsub);
        Gfx.BackdropOverBare = 0;
    }

    if (layers & 0x10) {
        BgRenderState.TileBaseAddress = Ppu.OBJNameBase;
        BgRenderState.NameSelectOffset = Ppu.OBJNameSelect;
        BgRenderState.EnableMath = !sub && (cgadsub & 0x10);
        BgRenderState.StartPalette = 0x80;
        SelectTileConverter(4, 0, sub, 0);
        SelectRenderers(Ppu.BGMode, sub, 1);
        if (!sub && Gfx.PalettePass != 0 && SubSprites.Batch == Gfx.PalettePass) {
            // As RenderSprites leaves the pass.
            Gfx.DepthTest = 2;
            BgRenderState.InterlaceLine = (Io(0x213F) & 0x80) ? 8 : 0;
            if (SubSprites.Drew) {
                Gfx.DrawPalette = SubSprites.Draw;
                Gfx.UnclippedPalette = SubSprites.Unclipped;
            }
        } else if (sub && Gfx.PalettePass != 0 && MainSpritesAsSub(cgwsel, cgadsub)) {
            // A sprite row leaves a palette of the colour tables in the unclipped slot, never
            // the clip-black one: set beforehand, it shows whether a row was drawn.
            const uint16_t *const draw = Gfx.DrawPalette, *const unclipped = Gfx.UnclippedPalette;
            Gfx.UnclippedPalette = ClipBlackPalette;
            RenderSprites(static_cast<uint8_t>(depthBase + 4));
            const bool drew = Gfx.UnclippedPalette != ClipBlackPalette;
            if (!drew) {
                Gfx.DrawPalette = draw;
                Gfx.UnclippedPalette = unclipped;
            }
            CopySubLinesToMain();
            SubSprites = {Gfx.PalettePass, drew, Gfx.DrawPalette, Gfx.UnclippedPalette};
        } else {
            RenderSprites(static_cast<uint8_t>(depthBase + 4));
        }
    }

    BgRenderState.NameSelectOffset = 0;
    SelectRenderers(Ppu.BGMode, sub, 0);

    // A main-pass backdrop with colour math and no clipping across every line, drawn after the
    // layers, may be drawn by the layers' runs into the lanes they leave bare.
    const ClipSpanList &backdrop = Gfx.PassClipSpans[5];
    Gfx.BackdropInRuns = !backdropFirst && !sub && PpuInternals.WideFrame && (cgadsub & 0x20) &&
                         !Settings.BackdropOverride && backdrop.Count == 1 && backdrop.Left[0] == 0 &&
                         backdrop.Right[0] == 256 && (backdrop.DrawMode[0] & 3) == 3;
    // The first layer drawn finds only bare pixels or the backdrop's (depth 1, below every
    // layer's), so its depth tests all pass.
    const ModePlan &plan = kModePlans[Ppu.BGMode & 7];
    BgRenderState.FreshDepths = (layers & 0x10) ? 0 : 1;
    for (int i = 0; i < plan.Count; ++i)
        if ((layers >> plan.Layers[i].Layer) & 1) {
            DrawLayer(plan.Layers[i], sub != 0, depthBase);
            BgRenderState.FreshDepths = 0;
        }
    BgRenderState.FreshDepths = 0;
    Gfx.BackdropInRuns = 0;

    // In a 256-wide frame the main screen reads a sub-screen pixel only where a layer marked it
    // as an addend (depth bit 0x20, which the backdrop never sets), and the fixed colour
    // elsewhere: the sub screen's backdrop would never be seen.
    if (backdropFirst || sub)
        return;
    DrawBackdrop(sub, cgadsub);
}
