// Shared set-up of the drawing tests: core memory, render buffers and a neutral PPU state (both
// windows empty, brightness 15, 224 lines, every register of the file 0).
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"

namespace kzvtest {

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        Settings.SpriteTileBudget = 34; // the core option's default
        if (!Memory.IoRegisters) {
            ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        }
        ASSERT_TRUE(KzvSetUpGraphics());
        std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
        std::memset(Memory.Vram, 0, kVramSize);
        // A frame clears only the depths its passes marked: depths an earlier test wrote directly
        // would hide what this one draws.
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
        std::memset(Gfx.SubDepth, 0, kFramePixelCount);
        Memory.FrameRate = 60;
        Ppu = KzvPpuState{};
        PpuInternals = KzvPpuInternals{};
        Ppu.Window1Left = 1;
        Ppu.Window2Left = 1;
        for (int i = 0; i < kClipLayerCount; ++i) {
            Ppu.ClipWindow1Inside[i] = 1;
            Ppu.ClipWindow2Inside[i] = 1;
        }
        Ppu.ScreenHeight = 224;
        Ppu.Brightness = 15;
        Ppu.RecomputeClipWindows = 1;
        PpuInternals.SpriteLinesDirty = 1;
        PpuInternals.RenderThisFrame = 1;
        PpuInternals.FrameWidth = 256;
        PpuInternals.FrameHeight = 224;
        Gfx.InterlaceFieldsLeft = 0;
        Gfx.LineStep = Gfx.PixelPitch;
        KzvApplyBrightness();
        KzvRefreshDirectColourTable();
    }

    static uint8_t &Io(uint32_t address) { return Memory.IoRegisters[address]; }
};

} // namespace kzvtest
