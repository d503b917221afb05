// Whole frames drawn from random register writes, video memory, latched lines and loaded-state
// bytes, with the on-screen display and crosshairs painted over them: no input may make the
// drawers, renderers or overlays index outside a table or buffer, the registers stay in their
// ranges and every finished frame has one of the sizes a frame can have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/ppu/osd.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/tile_cache.h"
#include "../support/console_setup.h"

namespace {

bool SetUpOnce()
{
    KzvResetCoreSettings();
    return KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
}

// Every field stays in the range its register can produce: bringing a copy into range changes
// nothing (a write that stored an impossible value would show here).
void CheckRanges()
{
    static KzvPpuState copy;
    copy = Ppu;
    KzvClampPpuStateRanges(copy);
    if (std::memcmp(&copy, &Ppu, sizeof copy) != 0)
        std::abort();
}

void CheckFrameSize()
{
    const uint32_t w = PpuInternals.FrameWidth, h = PpuInternals.FrameHeight;
    if ((w != 256 && w != 512) || (h != 224 && h != 239 && h != 448 && h != 478))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = SetUpOnce();
    if (!ready)
        return 0;
    kzvtest::ResetConsoleState();
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    const uint8_t setup = next();
    Settings.SpriteTileBudget = (setup & 1) ? 128 : 34;
    Settings.OverlayInput = (setup >> 1) & 1;
    Settings.OverlayWatches = (setup >> 2) & 1;
    Settings.OverlayFrameRate = (setup >> 3) & 1;
    Settings.OverlayClock = (setup >> 4) & 1;
    Settings.OsdTextShift = (setup >> 5) & 1;
    Settings.ClipWindowsOff = (setup >> 6) & 1;
    Settings.BackdropOverride = (setup & 0x80) ? 0xF81F : 0;
    Ppu.ForcedBlanking = 0;
    KzvBeginFrame();
    uint32_t line = 0;
    while (i < size) {
        const uint8_t op = next();
        const uint8_t a = next();
        const uint8_t b = next();
        switch (op & 7) {
        case 0:
        case 1: // picture registers and the memory ports
            KzvWritePpuRegister(b, static_cast<uint16_t>(0x2100 | a));
            break;
        case 2: { // video memory directly, as a DMA would leave it
            const uint32_t address = (static_cast<uint32_t>(a) << 8 | b) & 0xFFFF;
            for (int k = 0; k < 8; ++k)
                Memory.Vram[(address + k) & 0xFFFF] = next();
            for (int k = 0; k < 8; ++k)
                KzvInvalidateTileCaches((address + k) & 0xFFFF);
            break;
        }
        case 3: // the render-line events of the next lines
            for (int k = 0; k <= (a & 31) && line < Ppu.ScreenHeight; ++k)
                KzvLatchLineScroll(line++);
            break;
        case 4:
            KzvRenderToLine();
            break;
        case 5: { // a loaded state's byte, brought into range as the loader does
            auto *bytes = reinterpret_cast<uint8_t *>(&Ppu);
            bytes[(a << 8 | b) % sizeof Ppu] = next();
            KzvClampPpuStateRanges(Ppu);
            Ppu.RecomputeClipWindows = 1;
            PpuInternals.SpriteLinesDirty = 1;
            break;
        }
        case 6: { // overlays: a message of raw bytes, a watch, a crosshair
            char text[24];
            for (char &c : text)
                c = static_cast<char>(next());
            text[sizeof text - 1] = '\0';
            KzvShowInfoText(text);
            RamWatch &w = RamWatchTable[a & 15];
            w.InUse = 1;
            w.Size = b & 7;
            w.Format = (b >> 3) & 3;
            w.Address = 0x7E0000u + (static_cast<uint32_t>(next()) << 12) - 0x800u;
            KzvPaintCrosshair(KzvCrosshairImage(a & 31), next(), next(), static_cast<int16_t>(next() * 3 - 200),
                              static_cast<int16_t>(next() * 2 - 100));
            break;
        }
        default: // frame end and the next frame's start
            KzvFinishFrame();
            CheckFrameSize();
            Memory.IoRegisters[0x213F] ^= (op & 8) ? 0x80 : 0;
            KzvBeginFrame();
            line = 0;
            break;
        }
        CheckRanges();
    }
    KzvFinishFrame();
    CheckFrameSize();
    for (RamWatch &w : RamWatchTable)
        w = {};
    return 0;
}
