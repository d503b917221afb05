#include "core/ppu/ppu_state.h"

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/frame.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/tile_cache.h"
#include "core/services/controls.h"

KzvPpuState Ppu;
KzvPpuInternals PpuInternals;

static void ClearTileValidity()
{
    if (TileValidityBuffers[0] != nullptr) {
        KzvResetTileValidity();
    }
}

// Power-on contents of the I/O register file: every page filled with its own page number, the
// PPU, joypad and CPU register pages and the $1000 page cleared, then the bytes whose reset value
// is not zero.
static void ResetIoRegisterFile()
{
    uint8_t *io = Memory.IoRegisters;
    if (io == nullptr) {
        return;
    }
    for (uint32_t page = 0; page < kIoRegisterSize / 256; ++page) {
        std::memset(io + page * 256, static_cast<int>(page), 256);
    }
    std::memset(io + 0x2100, 0, 0x100);
    std::memset(io + 0x4000, 0, 0x100);
    std::memset(io + 0x4200, 0, 0x100);
    std::memset(io + 0x1000, 0, 0x1000);
    io[0x4213] = 0xFF;
    io[0x4201] = 0xFF;
    io[0x2128] = 1; // window edges agree with the empty windows below
    io[0x2126] = 1;
}

void KzvSoftResetPpu()
{
    KzvControlsStopMultis();

    KzvPpuState &p = Ppu;
    p.VMA.FullGraphicCount = 0;
    p.VMA.Shift = 0;
    p.VMA.High = 0;
    p.VMA.Increment = 1;
    p.VMA.Address = 0;
    p.WRAM = 0;
    std::memset(p.BG, 0, sizeof p.BG);
    p.BGMode = 0;
    p.BG3Priority = 0;
    p.CGFLIP = 0;
    p.CGFLIPRead = 0;
    p.CGADD = 0;

    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t r = (i & 7) << 2;
        const uint32_t g = ((i >> 3) & 7) << 2;
        const uint32_t b = (i >> 3) & 0x10;
        p.CGDATA[i] = static_cast<uint16_t>(r | g << 5 | b << 10);
    }

    std::memset(p.OBJ, 0, sizeof p.OBJ);
    p.OBJThroughMain = p.OBJThroughSub = p.OBJAddition = 0;
    p.OBJNameBase = p.OBJNameSelect = 0;
    p.OBJSizeSelect = 0;
    p.OAMAddr = p.SavedOAMAddr = 0;
    p.OAMPriorityRotation = p.OAMFlip = p.OAMReadFlip = 0;
    p.OAMTileAddress = 0;
    p.OAMWriteRegister = 0;
    std::memset(p.OAMData, 0, sizeof p.OAMData);

    p.FirstSprite = 0;
    p.LastSprite = 127;
    p.Stat77Flags = 0;
    p.HTimerEnabled = p.VTimerEnabled = 0;
    p.HTimerPosition = static_cast<uint16_t>(Timings.H_Max + 1);
    p.VTimerPosition = static_cast<uint16_t>(Timings.V_Max + 1);
    p.IRQHBeamPos = p.IRQVBeamPos = 0x1FF;
    p.HBeamFlip = p.VBeamFlip = 0;
    p.HBeamPosLatched = p.VBeamPosLatched = 0;
    p.GunHLatch = 0;
    p.GunVLatch = kNoGunLatch;
    p.HVBeamCounterLatched = 0;

    p.Mode7HFlip = p.Mode7VFlip = p.Mode7Repeat = 0;
    p.MatrixA = p.MatrixB = p.MatrixC = p.MatrixD = 0;
    p.CentreX = p.CentreY = 0;
    p.Mosaic = 0;
    std::memset(p.BGMosaic, 0, sizeof p.BGMosaic);

    p.Window1Left = 1;
    p.Window1Right = 0;
    p.Window2Left = 1;
    p.Window2Right = 0;
    p.RecomputeClipWindows = 1;
    for (int k = 0; k < kClipLayerCount; ++k) {
        p.ClipCounts[k] = 0;
        p.ClipWindowOverlapLogic[k] = 0;
        p.ClipWindow1Enable[k] = p.ClipWindow2Enable[k] = 0;
        p.ClipWindow1Inside[k] = p.ClipWindow2Inside[k] = 1;
    }

    p.ForcedBlanking = 1;
    p.FixedColourRed = p.FixedColourGreen = p.FixedColourBlue = 0;
    p.Brightness = 0;
    p.ScreenHeight = 224;
    p.Need16x8Mulitply = 0;
    p.BGnxOFSbyte = 0;
    p.HDMA = p.HDMAEnded = 0;
    p.OpenBus1 = p.OpenBus2 = 0;
    p.VRAMReadBuffer = 0;

    KzvPpuInternals &in = PpuInternals;
    in.SpriteLinesDirty = 1;
    ClearTileValidity();
    Gfx.InterlaceFieldsLeft = 0;
    in.BgInterlace = in.ObjInterlace = 0;
    in.WideFrame = in.DoubleHeight = 0;
    in.LatchedLineEnd = in.FirstUndrawnLine = 0;
    in.MaxBrightness = 0;
    in.RenderThisFrame = 1;
    in.FrameWidth = 256;
    in.FrameHeight = 224;
    in.FpsTick = in.FramesDrawnThisSecond = in.FramesDrawnLastSecond = 0;

    KzvApplyBrightness();
    KzvRefreshDirectColourTable();

    ResetIoRegisterFile();
}

void KzvResetPpu()
{
    KzvSoftResetPpu();
    KzvControlsReset();
    Ppu.M7HOFS = Ppu.M7VOFS = 0;
    Ppu.M7byte = 0;
}

void KzvClearTileCaches()
{
    Ppu.RecomputeClipWindows = 1;
    PpuInternals.SpriteLinesDirty = 1;
    ClearTileValidity();
}

void KzvClampPpuStateRanges(KzvPpuState &s)
{
    s.VMA.High &= 1;
    if (s.VMA.FullGraphicCount != 0 && s.VMA.FullGraphicCount != 32 && s.VMA.FullGraphicCount != 64 &&
        s.VMA.FullGraphicCount != 128) {
        s.VMA.FullGraphicCount = 0;
    }
    if (s.VMA.FullGraphicCount != 0) {
        // Mask and shift follow the count, as the $2115 write sets them.
        s.VMA.Mask1 = static_cast<uint16_t>(s.VMA.FullGraphicCount * 8 - 1);
        s.VMA.Shift = s.VMA.FullGraphicCount == 32 ? 5 : s.VMA.FullGraphicCount == 64 ? 6 : 7;
    } else {
        s.VMA.Shift &= 7;
    }
    s.WRAM &= 0x1FFFF;
    for (KzvBgRegisters &bg : s.BG) {
        bg.SCBase &= 0x7C00;
        bg.NameBase &= 0x7000;
        bg.SCSize &= 3;
        bg.BGSize &= 1;
    }
    s.BGMode &= 7;
    s.BG3Priority &= 1;
    s.CGFLIP &= 1;
    s.CGFLIPRead &= 1;
    for (uint16_t &c : s.CGDATA) {
        c &= 0x7FFF;
    }
    for (KzvSpriteRecord &o : s.OBJ) {
        if (o.HPos < -256 || o.HPos > 255) {
            o.HPos = static_cast<int16_t>(o.HPos & 0xFF);
        }
        o.VPos &= 0xFF;
        o.HFlip &= 1;
        o.VFlip &= 1;
        o.Name &= 0x1FF;
        o.Priority &= 3;
        o.Palette &= 7;
    }
    s.OBJNameBase &= 0xC000;
    s.OBJNameSelect &= 0x6000;
    s.OBJSizeSelect &= 7;
    s.OAMAddr &= 0x1FF;
    s.SavedOAMAddr &= 0x1FF;
    s.OAMPriorityRotation &= 1;
    s.OAMFlip &= 1;
    s.FirstSprite &= 0x7F;
    s.LastSprite &= 0x7F;
    s.IRQHBeamPos &= 0x1FF;
    s.IRQVBeamPos &= 0x1FF;
    s.HBeamFlip &= 1;
    s.VBeamFlip &= 1;
    s.HBeamPosLatched &= 0x1FF;
    s.VBeamPosLatched &= 0x1FF;
    s.Mode7HFlip &= 1;
    s.Mode7VFlip &= 1;
    s.Mode7Repeat &= 3;
    if (s.Mode7Repeat == 1) {
        s.Mode7Repeat = 0;
    }
    if (s.Mosaic == 0) {
        s.Mosaic = 1; // a block of one pixel shows no mosaic and divides safely
    } else if (s.Mosaic > 16) {
        s.Mosaic = 16;
    }
    for (int k = 0; k < kClipLayerCount; ++k) {
        s.ClipCounts[k] = s.ClipCounts[k] > 6 ? 6 : s.ClipCounts[k];
        s.ClipWindowOverlapLogic[k] &= 3;
        s.ClipWindow1Enable[k] &= 1;
        s.ClipWindow2Enable[k] &= 1;
        s.ClipWindow1Inside[k] &= 1;
        s.ClipWindow2Inside[k] &= 1;
    }
    s.ForcedBlanking &= 1;
    s.FixedColourRed &= 31;
    s.FixedColourGreen &= 31;
    s.FixedColourBlue &= 31;
    s.Brightness &= 15;
    if (s.ScreenHeight != 239) {
        s.ScreenHeight = 224;
    }
    s.Need16x8Mulitply &= 1;
}

void KzvPpuAfterStateLoad()
{
    KzvClampPpuStateRanges(Ppu);
    KzvApplyBrightness();
    KzvRefreshDirectColourTable();
    PpuInternals.SpriteLinesDirty = 1;
    PpuInternals.RenderThisFrame = 1;
    Gfx.InterlaceFieldsLeft = 0;
    KzvApplyDisplayMode();
    if (!Settings.FastSavestate && Gfx.MainScreen != nullptr) {
        std::memset(Gfx.MainScreen, 0, static_cast<size_t>(478) * Gfx.BytePitch);
    }
}
