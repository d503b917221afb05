// Controls in a known state: settings at their start values, every mapping and device record
// reset, joypads 1 and 2 selected and current, the I/O register image cleared, 224 lines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "core/services/joypad_reads.h"

namespace kzvtest {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool allocated = KzvAllocateCartMemory(Memory);
        ASSERT_TRUE(allocated);
        KzvResetCoreSettings();
        std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
        CpuOpenBus = 0;
        Ppu.ScreenHeight = 224;
        Ppu.GunHLatch = 0;
        Ppu.GunVLatch = kNoGunLatch;
        PpuInternals.RenderThisFrame = 0;
        for (int d = 0; d < kCrosshairDeviceCount; ++d)
            KzvCrosshairOf(d).SetFlags = 0;
        Select(ControllerJoypad, 0, ControllerJoypad, 1);
        KzvUnmapAllControls();
        for (JoypadState &j : Controls.Joypads)
            j.ToggledTurbo = j.ToggledSticky = 0; // the full reset keeps them
        KzvMessageText[0] = '\0';
    }
    void TearDown() override { KzvUnmapAllControls(); }

    // Selects both ports and makes the choice current (a latch pulse would do the same).
    static void Select(int kind0, int id0, int kind1, int id1)
    {
        KzvSetController(0, kind0, static_cast<int8_t>(id0));
        KzvSetController(1, kind1, static_cast<int8_t>(id1));
        KzvControlsStopMultis();
    }
    static ControlCommand Parse(const char *text) { return KzvParseCommandName(text); }
    // Maps `id` to a button description; fails the test when refused.
    static void MapButton(ControlId id, const char *text)
    {
        ASSERT_TRUE(KzvMapButton(id, KzvParseCommandName(text), false)) << text;
    }
    static void Press(ControlId id) { KzvReportButton(id, true); }
    static void Release(ControlId id) { KzvReportButton(id, false); }
    static uint16_t Pad(int n) { return Controls.Joypads[n].Buttons; }
};

// Standard error of `f` as text.
template <class F>
std::string StderrOf(F &&f)
{
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace kzvtest
