/*
 * Brackets the drawing of one emulated frame. KzvBeginFrame lays out the picture from the PPU
 * registers and resets the per-frame line state; KzvFinishFrame draws the lines still pending,
 * paints the overlays and passes the picture on, then applies cheats and counts down to the
 * save-RAM write. The two share RenderThisFrame and InterlaceFieldsLeft, so a start refused by
 * KzvFrameStartHook also skips the drawing at the end.
 */
#include "core/ppu/frame.h"

#include <cstdio>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/osd.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/scanline.h"
#include "core/services/cheats.h"
#include "core/services/controls_frame.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

OverlayMessageState OverlayMessage;

namespace {

bool OddField()
{
    return Memory.IoRegisters && (Memory.IoRegisters[0x213F] & 0x80);
}

// Width, height and interlace of the frame about to be drawn, from the registers.
void LayOutFrame()
{
    PpuInternals.MaxBrightness = Ppu.Brightness;
    const uint8_t setini = Memory.IoRegisters ? Memory.IoRegisters[0x2133] : 0;
    PpuInternals.BgInterlace = setini & 1;
    PpuInternals.ObjInterlace = setini & 2;
    PpuInternals.PseudoHires = setini & 8;
    if (Ppu.BGMode == 5 || Ppu.BGMode == 6 || PpuInternals.PseudoHires) {
        PpuInternals.WideFrame = 1;
        PpuInternals.FrameWidth = 512;
    } else {
        PpuInternals.WideFrame = 0;
        PpuInternals.FrameWidth = 256;
    }
    if (PpuInternals.BgInterlace) {
        PpuInternals.DoubleHeight = 1;
        // A drawn line moves down two rows of the buffer, so one field fills alternate rows: a
        // 224-line screen becomes 448 rows.
        Gfx.LineStep = 2 * Gfx.PixelPitch;
        PpuInternals.FrameHeight = 2u * Ppu.ScreenHeight;
        Gfx.InterlaceFieldsLeft = static_cast<uint8_t>(Gfx.InterlaceFieldsLeft + 1);
    } else {
        Gfx.LineStep = Gfx.PixelPitch;
        PpuInternals.FrameHeight = Ppu.ScreenHeight;
        PpuInternals.DoubleHeight = 0;
    }
}

bool HaveSurface()
{
    return Gfx.MainScreen && Gfx.SubScreen && Gfx.MainDepth && Gfx.SubDepth;
}

} // namespace

void KzvBeginFrame()
{
    if (Gfx.InterlaceFieldsLeft)
        --Gfx.InterlaceFieldsLeft;
    if (PpuInternals.RenderThisFrame) {
        bool started = true;
        if (!(Gfx.InterlaceFieldsLeft && OddField())) {
            if (!KzvFrameStartHook()) {
                // Clearing the flag makes KzvFinishFrame skip its drawing as well; the counters
                // below still advance.
                PpuInternals.RenderThisFrame = 0;
                started = false;
            } else {
                LayOutFrame();
                ++PpuInternals.FramesDrawnThisSecond;
            }
        }
        if (started) {
            Ppu.MosaicStart = 0;
            Ppu.RecomputeClipWindows = 1;
            PpuInternals.LatchedLineEnd = 0;
            PpuInternals.FirstUndrawnLine = 0;
            if (HaveSurface())
                KzvClearUsedDepth();
        }
    }
    // A second here is Memory.FrameRate calls, not wall-clock time. At 60, the 60th call publishes
    // the drawn count and restarts both counters, so skipped frames show as a lower number.
    if (++PpuInternals.FpsTick >= static_cast<uint32_t>(Memory.FrameRate)) {
        PpuInternals.FramesDrawnLastSecond = PpuInternals.FramesDrawnThisSecond;
        PpuInternals.FpsTick = 0;
        PpuInternals.FramesDrawnThisSecond = 0;
    }
    if (OverlayMessage.FramesLeft && --OverlayMessage.FramesLeft == 0)
        OverlayMessage.Text[0] = '\0';
    ++PpuInternals.FrameCounter;
}

void KzvFinishFrame()
{
    if (PpuInternals.RenderThisFrame && HaveSurface()) {
        KzvRenderToLine();
        // With a field pending and the even field current, the picture goes to KzvPresentFrame
        // without screenshot or overlays; otherwise those are done before the host gets it.
        // KzvControlsEndFrame runs once on each path.
        if (Gfx.InterlaceFieldsLeft && !OddField()) {
            KzvControlsEndFrame();
            KzvPresentFrame(PpuInternals.FrameWidth, PpuInternals.FrameHeight);
        } else {
            KzvControlsEndFrame();
            if (Settings.ScreenshotPending)
                KzvWriteScreenshot(PpuInternals.FrameWidth, PpuInternals.FrameHeight);
            if (Settings.OverlayPass)
                KzvDrawStatusOverlays(Gfx.MainScreen, Gfx.PixelPitch, PpuInternals.FrameWidth,
                                      PpuInternals.FrameHeight, 1);
            KzvSendFrameToHost(PpuInternals.FrameWidth, PpuInternals.FrameHeight);
        }
    } else {
        KzvControlsEndFrame();
    }
    KzvApplyCheats();

    if (Cpu.SramChanged) {
        // The first frame that sees changed save RAM starts the countdown, for example 60 x 30 =
        // 1800 frames; later frames decrement it and reaching zero triggers the save. A zero
        // setting yields a zero countdown, so the flag is dropped with no save.
        if (Cpu.SramSaveCountdown == 0) {
            Cpu.SramSaveCountdown = Memory.FrameRate * static_cast<int32_t>(Settings.SramAutoSaveSeconds);
            if (Cpu.SramSaveCountdown == 0)
                Cpu.SramChanged = 0;
        } else if (--Cpu.SramSaveCountdown == 0) {
            KzvSramAutoSaveHook();
            Cpu.SramChanged = 0;
        }
    }
}

void KzvApplyDisplayMode()
{
    LayOutFrame();
}

void KzvShowInfoText(const char *text)
{
    if (Settings.InfoMessageFrames) {
        std::snprintf(OverlayMessage.Text, sizeof OverlayMessage.Text, "%s", text ? text : "");
        OverlayMessage.FramesLeft = Settings.InfoMessageFrames;
    }
    if (Settings.Paused)
        KzvSendFrameToHost(PpuInternals.FrameWidth, PpuInternals.FrameHeight);
}
