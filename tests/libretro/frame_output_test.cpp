// The frame hand-over: overscan crop and pad, hi-res blur and merge, the NTSC option's width and
// burst phases, video and audio switched off by the front end, a processor stopped by STP and a
// stuck one.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/render_buffers.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"
#include "support/testroms.h"
#include "test_frontend.h"

namespace {

using kzvtest::TestFrontEnd;

void PutHeader(std::vector<uint8_t> &rom)
{
    std::memcpy(&rom[0x7FC0], "KZV TEST             ", 21);
    rom[0x7FD5] = 0x20; // LoROM
    rom[0x7FD7] = 0x08; // 256 KiB
    rom[0x7FD8] = 0x03; // 8 KiB save RAM
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF; // complement
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80; // reset vector $8000
}

// A LoROM image that loops forever: SEI, then BRA to itself.
std::vector<uint8_t> TinyRom()
{
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t loop[] = {0x78, 0x80, 0xFE};
    std::memcpy(rom.data(), loop, sizeof loop);
    PutHeader(rom);
    return rom;
}

// Work RAM counters of StopAfterDrawingRom: runs of the reset code, NMIs and IRQs taken.
constexpr size_t kRunCount = 0x10, kNmiCount = 0x11, kIrqCount = 0x12;
constexpr uint16_t kBlue565 = 0x001F; // colour $7C00

// Paints colour 0 blue, shows the screen, enables the NMI and a V-timer IRQ at line 32 (their
// handlers count and paint colour 0 red) and executes STP, all in emulation mode.
std::vector<uint8_t> StopAfterDrawingRom()
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const uint8_t reset[] = {
        0x78,                   // SEI
        0xA9, 0x8F, 0x8D, 0x00, 0x21, // forced blank
        0x9C, 0x21, 0x21,       // CGADD = 0
        0xA9, 0x00, 0x8D, 0x22, 0x21, 0xA9, 0x7C, 0x8D, 0x22, 0x21, // colour 0 = $7C00
        0xA9, 0x0F, 0x8D, 0x00, 0x21, // display on, full brightness
        0xEE, 0x10, 0x00,       // INC $0010
        0xA9, 0x20, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, // VTIME = 32
        0xA9, 0xA0, 0x8D, 0x00, 0x42, // NMI and V-timer IRQ on
        0x58,                   // CLI
        0xDB,                   // STP
    };
    std::memcpy(rom.data(), reset, sizeof reset);
    auto handler = [&](size_t at, uint8_t counter) {
        const uint8_t code[] = {0x9C, 0x21, 0x21, 0xA9, 0x1F, 0x8D, 0x22, 0x21, 0x9C, 0x22, 0x21, // colour 0 red
                                0xEE, counter, 0x00, 0xAD, 0x10, 0x42, 0xAD, 0x11, 0x42, 0x40};
        std::memcpy(&rom[at], code, sizeof code);
    };
    handler(0x100, static_cast<uint8_t>(kNmiCount));
    handler(0x200, static_cast<uint8_t>(kIrqCount));
    PutHeader(rom);
    rom[0x7FFA] = 0x00;
    rom[0x7FFB] = 0x81; // NMI $8100
    rom[0x7FFE] = 0x00;
    rom[0x7FFF] = 0x82; // IRQ $8200
    return rom;
}

class FrameOutput : public ::testing::Test {
protected:
    TestFrontEnd f;
    std::vector<uint8_t> rom;
    void Load()
    {
        f.Start();
        rom = TinyRom();
        retro_game_info game{"tiny.sfc", rom.data(), rom.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&game));
    }
    void TearDown() override { retro_deinit(); }

    // Leaves the processor as one that made no progress: its line count past the guard.
    static void StickProcessor() { Cpu.Cycles = kCpuDeadlockCycles + 1; }

    // Fills frame rows 0..rows-1 of the store with a value per row (row + 1), width pixels wide.
    static void PaintRows(unsigned rows, unsigned width)
    {
        for (unsigned y = 0; y < rows; ++y)
            for (unsigned x = 0; x < width; ++x)
                Gfx.MainScreen[y * Gfx.PixelPitch + x] = static_cast<uint16_t>(y + 1);
    }
};

TEST_F(FrameOutput, OverscanCropPadAndKeep)
{
    Load();
    struct Case {
        int mode;
        unsigned height, count;
        int firstRow; // frame row shown first; negative rows and pad rows are black
    };
    const Case cases[] = {
        {0, 224, 224, 0}, {0, 239, 224, 7},  {0, 448, 448, 0},  {0, 478, 448, 14},
        {1, 224, 239, -8}, {1, 239, 239, 0}, {1, 448, 478, -16}, {1, 478, 478, 0},
        {2, 239, 239, 0}, {2, 224, 224, 0},
    };
    for (const Case &c : cases) {
        KzvOverscanMode = c.mode;
        PaintRows(478, 256);
        f.frames.clear();
        ASSERT_TRUE(KzvSendFrameToHost(256, c.height));
        ASSERT_EQ(f.frames.size(), 1u);
        const kzvtest::VideoFrame &fr = f.frames[0];
        EXPECT_EQ(fr.height, c.count) << c.mode << "/" << c.height;
        EXPECT_EQ(fr.pitch, 1024u);
        for (unsigned y = 0; y < fr.height; ++y) {
            const int row = c.firstRow + static_cast<int>(y);
            const uint16_t expected = (row < 0 || row >= static_cast<int>(c.height)) ? 0 : static_cast<uint16_t>(row + 1);
            ASSERT_EQ(fr.pixels[y * fr.width + 5], expected) << c.mode << "/" << c.height << " row " << y;
        }
    }
}

TEST_F(FrameOutput, HiResBlurKeepsWidthAndMergeHalvesIt)
{
    Load();
    const uint16_t a = 0xF800, b = 0x07E0; // red, green
    auto paint = [&] {
        for (unsigned x = 0; x < 512; ++x)
            Gfx.MainScreen[x] = (x & 1) ? b : a;
    };
    auto avg = [](uint16_t p, uint16_t q) { return static_cast<uint16_t>((p & q) + (((p ^ q) >> 1) & 0x7BEF)); };

    KzvHiResBlend = 1;
    paint();
    f.frames.clear();
    KzvSendFrameToHost(512, 224);
    ASSERT_EQ(f.frames[0].width, 512u);
    EXPECT_EQ(f.frames[0].pixels[0], avg(0, a)); // black before the row start
    EXPECT_EQ(f.frames[0].pixels[1], avg(a, b));
    EXPECT_EQ(f.frames[0].pixels[2], avg(b, a));

    KzvHiResBlend = 2;
    paint();
    f.frames.clear();
    KzvSendFrameToHost(512, 224);
    ASSERT_EQ(f.frames[0].width, 256u);
    EXPECT_EQ(f.frames[0].pitch, 1024u);
    EXPECT_EQ(f.frames[0].pixels[7], avg(b, a));

    paint(); // a 256-wide frame is never blended
    f.frames.clear();
    KzvSendFrameToHost(256, 224);
    EXPECT_EQ(f.frames[0].pixels[0], a);
    EXPECT_EQ(f.frames[0].pixels[1], b);
}

TEST_F(FrameOutput, NtscOptionHandsOver602WidePictures)
{
    Load();
    f.variables["kezvar_ondrix"] = "composite";
    f.variablesUpdated = true;
    retro_run();
    ASSERT_EQ(KzvNtscMode, 3);
    for (unsigned width : {256u, 512u}) {
        f.frames.clear();
        KzvSendFrameToHost(width, 224);
        ASSERT_EQ(f.frames.size(), 1u);
        EXPECT_EQ(f.frames[0].width, 602u);
        EXPECT_EQ(f.frames[0].height, 224u);
        EXPECT_EQ(f.frames[0].pitch, 1208u);
    }
    // The burst phase cycles through three values: the same picture repeats every third frame.
    for (unsigned y = 0; y < 224; ++y)
        for (unsigned x = 0; x < 256; ++x)
            Gfx.MainScreen[y * Gfx.PixelPitch + x] = static_cast<uint16_t>((x * 7 + y * 3) & 1 ? 0xF81F : 0x07E0);
    f.frames.clear();
    for (int i = 0; i < 4; ++i)
        KzvSendFrameToHost(256, 224);
    EXPECT_NE(f.frames[0].pixels, f.frames[1].pixels);
    EXPECT_NE(f.frames[1].pixels, f.frames[2].pixels);
    EXPECT_NE(f.frames[0].pixels, f.frames[2].pixels);
    EXPECT_EQ(f.frames[0].pixels, f.frames[3].pixels);
}

TEST_F(FrameOutput, OneVideoAndOneAudioCallPerRun)
{
    Load();
    for (int i = 0; i < 60; ++i)
        retro_run();
    EXPECT_EQ(f.frames.size(), 60u);
    ASSERT_EQ(f.audio.size(), 60u);
    // 32040 stereo frames a second at 60.0988 frames a second: 533.1 per batch.
    size_t total = 0;
    for (size_t i = 0; i < f.audio.size(); ++i) {
        ASSERT_EQ(f.audio[i].size() % 2, 0u);
        total += f.audio[i].size() / 2;
        if (i >= 2) {
            EXPECT_GE(f.audio[i].size() / 2, 525u) << "frame " << i;
            EXPECT_LE(f.audio[i].size() / 2, 542u) << "frame " << i;
        }
    }
    EXPECT_NEAR(static_cast<double>(total), 60 * 32040.0 / 60.098811862348406, 600.0);
}

TEST_F(FrameOutput, FrontEndSwitchesVideoAndAudioOff)
{
    Load();
    f.avEnable = 2; // audio only
    retro_run();
    retro_run();
    EXPECT_EQ(f.frames.size(), 0u);
    EXPECT_EQ(f.audio.size(), 2u);
    f.avEnable = 1; // video only
    retro_run();
    EXPECT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.audio.size(), 2u);
}

// STP stops the processor until a reset; the console goes on. The program paints colour 0 blue,
// turns the display on, enables the NMI and a V-timer IRQ whose handlers would paint it red, and
// stops. Every run still hands over a drawn frame and a frame of audio.
TEST_F(FrameOutput, StoppedProcessorLeavesTheConsoleRunning)
{
    f.Start();
    rom = StopAfterDrawingRom();
    retro_game_info game{"stop.sfc", rom.data(), rom.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&game));
    for (size_t counter : {kRunCount, kNmiCount, kIrqCount})
        Memory.Wram[counter] = 0; // power-on leaves work RAM filled
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i)
        retro_run();
    ASSERT_EQ(f.frames.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(f.audio.size(), static_cast<size_t>(kFrames));
    for (int i = 1; i < kFrames; ++i) {
        const kzvtest::VideoFrame &fr = f.frames[static_cast<size_t>(i)];
        ASSERT_EQ(fr.width, 256u);
        ASSERT_EQ(fr.height, 224u);
        for (unsigned y = 0; y < fr.height; y += 7)
            for (unsigned x = 0; x < fr.width; x += 5)
                ASSERT_EQ(fr.pixels[y * fr.width + x], kBlue565) << "frame " << i << " at " << x << "," << y;
        // 32040 stereo frames a second at 60.0988 frames a second.
        EXPECT_NEAR(static_cast<double>(f.audio[static_cast<size_t>(i)].size() / 2), 533.0, 9.0) << "frame " << i;
    }
    EXPECT_EQ(Memory.Wram[kRunCount], 1);
    EXPECT_EQ(Memory.Wram[kNmiCount], 0);
    EXPECT_EQ(Memory.Wram[kIrqCount], 0);
    int deadlockLines = 0;
    for (const kzvtest::LogLine &l : f.log)
        deadlockLines += l.text.find("CPU is deadlocked") != std::string::npos;
    EXPECT_LE(deadlockLines, 1);

    // A state saved while stopped loads stopped; a reset wakes the processor, which runs the
    // program again from its reset vector (work RAM survives the reset button).
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    retro_reset();
    for (int i = 0; i < 3; ++i)
        retro_run();
    EXPECT_EQ(Memory.Wram[kRunCount], 2);
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    for (int i = 0; i < 30; ++i)
        retro_run();
    EXPECT_EQ(Memory.Wram[kRunCount], 1);
    EXPECT_EQ(Memory.Wram[kNmiCount], 0);
    EXPECT_EQ(Memory.Wram[kIrqCount], 0);
    EXPECT_EQ(f.frames.back().pixels[100 * 256 + 100], kBlue565);
}

// A processor stuck without progress (its line count past the guard, as no instruction leaves
// it) stops every run at once: the guard reports it once, not at every run.
TEST_F(FrameOutput, StuckProcessorIsReportedOnce)
{
    Load();
    retro_run();
    StickProcessor();
    for (int i = 0; i < 5; ++i)
        retro_run();
    EXPECT_TRUE(Cpu.Flags & kCpuFlagHalted);
    int deadlockLines = 0;
    for (const kzvtest::LogLine &l : f.log)
        deadlockLines += l.text.find("CPU is deadlocked") != std::string::npos;
    EXPECT_EQ(deadlockLines, 1);
    // A reset starts the processor again.
    retro_reset();
    const size_t before = f.frames.size();
    retro_run();
    EXPECT_FALSE(Cpu.Flags & kCpuFlagHalted);
    EXPECT_EQ(f.frames.size(), before + 1);
}

// A run without a V-blank of its own (a stuck processor) hands over the picture shown last again.
TEST_F(FrameOutput, StuckProcessorRepeatsThePictureItShowedLast)
{
    Load();
    retro_run();
    StickProcessor();
    retro_run();
    ASSERT_TRUE(Cpu.Flags & kCpuFlagHalted);
    PaintRows(224, 256);
    KzvSendFrameToHost(256, 224); // the last picture made
    const std::vector<uint16_t> shown = f.frames.back().pixels;
    ASSERT_EQ(shown[3 * 256], 4);
    retro_run();
    retro_run();
    EXPECT_EQ(f.frames.back().pixels, shown);
}

// The repeat comes from the run's own copy: painting over the store after the hand-over changes
// nothing, and each row holds the picture's pixels whatever lies past them in the store's rows.
TEST_F(FrameOutput, RepeatedPictureIsTheCopyTakenAtHandOver)
{
    Load();
    retro_run();
    StickProcessor();
    retro_run();
    ASSERT_TRUE(Cpu.Flags & kCpuFlagHalted);
    struct Case {
        unsigned width;
        int blend;
        const char *ntsc;
        unsigned shownWidth;
    };
    const Case cases[] = {{256, 0, "disabled", 256}, {512, 0, "disabled", 512}, {512, 2, "disabled", 256},
                          {256, 0, "composite", 602}};
    for (const Case &c : cases) {
        f.variables["kezvar_ondrix"] = c.ntsc;
        f.variablesUpdated = true;
        retro_run();
        KzvHiResBlend = c.blend;
        for (unsigned y = 0; y < 224; ++y)
            for (unsigned x = 0; x < Gfx.PixelPitch; ++x)
                Gfx.MainScreen[y * Gfx.PixelPitch + x] = static_cast<uint16_t>(x < c.width ? x * 3 + y * 5 : 0xBEEF);
        f.frames.clear();
        ASSERT_TRUE(KzvSendFrameToHost(c.width, 224));
        ASSERT_EQ(f.frames.size(), 1u);
        const kzvtest::VideoFrame handed = f.frames[0];
        ASSERT_EQ(handed.width, c.shownWidth);
        if (c.shownWidth == c.width) {
            for (unsigned y = 0; y < 224; y += 37)
                for (unsigned x = 0; x < c.width; ++x)
                    ASSERT_EQ(handed.pixels[y * c.width + x], static_cast<uint16_t>(x * 3 + y * 5)) << x << "," << y;
        }
        std::memset(Gfx.MainScreen, 0x5A, size_t{224} * Gfx.BytePitch);
        retro_run();
        ASSERT_EQ(f.frames.size(), 2u);
        EXPECT_EQ(f.frames[1].width, handed.width) << c.width << "/" << c.ntsc;
        EXPECT_EQ(f.frames[1].pitch, handed.pitch) << c.width << "/" << c.ntsc;
        EXPECT_EQ(f.frames[1].pixels, handed.pixels) << c.width << "/" << c.ntsc;
    }
    KzvHiResBlend = 0;
}

// A message shown before the first frame hands over a picture with no pixels (ASan/UBSan: no copy
// to or from an empty store).
TEST_F(FrameOutput, ZeroSizedPictureHandsOverNothing)
{
    Load();
    f.frames.clear();
    ASSERT_TRUE(KzvSendFrameToHost(0, 0));
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].width, 0u);
    EXPECT_TRUE(f.frames[0].pixels.empty());
}

TEST_F(FrameOutput, GeometryReportedAfterLoadAndOnOptionChange)
{
    Load();
    retro_run();
    retro_run();
    ASSERT_EQ(f.geometries.size(), 1u);
    EXPECT_EQ(f.geometries[0].base_height, 224u);
    f.variables["kezvar_overscan"] = "disabled";
    f.variablesUpdated = true;
    retro_run();
    ASSERT_EQ(f.geometries.size(), 2u);
    EXPECT_EQ(f.geometries[1].base_height, 239u);
    f.variablesUpdated = true; // same value again: no new report
    retro_run();
    EXPECT_EQ(f.geometries.size(), 2u);
}

} // namespace
