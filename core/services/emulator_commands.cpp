// Emulator commands: controls bound to a command name change core settings, save and load the
// numbered snapshot files, reset the machine, swap the joypads or toggle layers, and show a short
// message. Resets, loads and saves reach here only after the emulated frame has ended (the
// command executor holds them back), so none of them replaces or records the machine in the
// middle of a frame.
#include "core/services/emulator_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/apu/apu.h"
#include "core/cpu/reset.h"
#include "core/memory/cart_memory.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

namespace {

// Bound commands carry these numbers, so their values must not move. The ranges name only their
// ends: quick loads are 18 to 28, quick saves 29 to 39, sound channels 46 to 53 and backgrounds 56
// to 59. Press derives the slot, channel or layer by subtracting the first number.
enum Command : uint16_t {
    BeginRecordingMovie = 0, ClipWindows, Debugger, DecEmuTurbo, DecFrameRate, DecFrameTime, DecTurboSpeed, EmuTurbo,
    EndRecordingMovie, ExitEmu, IncEmuTurbo, IncFrameRate, IncFrameTime, IncTurboSpeed, LoadFreezeFile, LoadMovie,
    LoadOopsFile, Pause, QuickLoad000, QuickLoad010 = 28, QuickSave000, QuickSave010 = 39, Reset, SaveFreezeFile,
    SaveSPC, Screenshot, SeekToFrame, SoftReset, SoundChannel0, SoundChannel7 = 53, SoundChannelsOn, SwapJoypads,
    ToggleBG0, ToggleBG3 = 59, ToggleBackdrop, ToggleEmuTurbo, ToggleSprites, ToggleTransparency,
};
constexpr uint16_t kCommandCount = 64;
constexpr int kFileMessage = 18;
constexpr int kSnapshotDirectory = 5;
// A marker stored in FrameSkip, not a count. Other values are one more than the skip shown to the
// user, so 1 is shown as 0.
constexpr uint32_t kAutoFrameSkip = 200;
constexpr uint8_t kTurboSpeedLimit = 120;
constexpr uint16_t kBackdropCycle[] = {0xF81F, 0x07E0, 0x07FF, 0x0000};

// Formats into a fixed buffer; text beyond 255 characters is cut off, not written past the end.
void Show(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    KzvShowInfoText(text);
}

const char *OnOff(bool on) { return on ? "on" : "off"; }

// The slot number becomes a three-digit extension: slot 7 gives "007", slot 10 gives "010".
std::string SlotPath(int n)
{
    char extension[8];
    std::snprintf(extension, sizeof extension, "%03d", n);
    return KzvPathInDirectory(extension, kSnapshotDirectory);
}

void QuickLoad(int n)
{
    const std::string path = SlotPath(n);
    if (KzvLoadSnapshotFile(path))
        Show("%s loaded", KzvFileNameOf(path).c_str());
    else
        KzvLogMessage(kLogError, kFileMessage, "Freeze file not found");
}

void QuickSave(int n)
{
    const std::string path = SlotPath(n);
    // The message follows the outcome: a failed save keeps the old file and says so.
    if (KzvSaveSnapshotFile(path))
        Show("%s saved", KzvFileNameOf(path).c_str());
    else
        Show("%s not saved", KzvFileNameOf(path).c_str());
}

void LoadOops()
{
    // The name is cut to 240 characters, so with the 12 that follow it the message still fits the
    // buffer in Show.
    if (KzvLoadSnapshotFile(KzvPathInDirectory("oops", kSnapshotDirectory)))
        Show("%.240s.oops loaded", KzvBreakPath(Memory.RomFileName).name.c_str());
    else
        KzvLogMessage(kLogError, kFileMessage, "Oops file not found");
}

// Swapping is limited to joypads and empty ports; a mouse, light gun or multitap in either port
// stops it.
bool IsJoypadOrNothing(PortDevice d) { return d == DeviceNone || (d >= 0 && d < kJoypadCount); }

// Joypads count from 0 inside and from 1 on screen: device 0 is "Joypad1".
std::string PadName(PortDevice d)
{
    return d >= 0 && d < kJoypadCount ? "Joypad" + std::to_string(d + 1) : std::string("<none>");
}

void SwapPads()
{
    if (!IsJoypadOrNothing(Controls.CurrentDevices[0])) {
        Show("Cannot swap pads: port 1 is not a joypad");
        return;
    }
    if (!IsJoypadOrNothing(Controls.CurrentDevices[1])) {
        Show("Cannot swap pads: port 2 is not a joypad");
        return;
    }
    // Only the selection changes here; the current devices follow when the joypad latch falls or
    // at the next automatic read. Since the swap reads the current devices, a second press before
    // then selects the same pair again and does not undo the first.
    Controls.SelectedDevices[0] = Controls.CurrentDevices[1];
    Controls.SelectedDevices[1] = Controls.CurrentDevices[0];
    Show("Swap pads: P1=%s P2=%s", PadName(Controls.SelectedDevices[0]).c_str(),
         PadName(Controls.SelectedDevices[1]).c_str());
}

// Steps from 0 through 0xF81F, 0x07E0 and 0x07FF back to 0, where 0 means no override. A value
// outside the table also goes to 0. The loop stops one entry early because it reads the entry
// after the match.
void StepBackdrop()
{
    uint16_t next = 0;
    if (Settings.BackdropOverride == 0)
        next = kBackdropCycle[0];
    else
        for (size_t i = 0; i + 1 < sizeof kBackdropCycle / sizeof kBackdropCycle[0]; ++i)
            if (Settings.BackdropOverride == kBackdropCycle[i])
                next = kBackdropCycle[i + 1];
    Settings.BackdropOverride = next;
    Show("Setting backdrop to 0x%04x", next);
}

void SeekFrame()
{
    if (!KzvMovieActive())
        return;
    char prompt[64];
    const uint32_t current = KzvMovieCurrentFrame();
    std::snprintf(prompt, sizeof prompt, "Select frame number (current: %u)", current);
    const std::string answer = KzvPortTextPrompt(prompt);
    // An empty or non-numeric answer parses as 0 and changes nothing, as does a frame at or behind
    // the current one. At frame 100, an answer of 250 sets 150 frames to advance.
    const long long n = std::strtoll(answer.c_str(), nullptr, 10);
    if (n > 0 && n > current)
        Settings.FrameAdvanceCount = uint32_t(n - current);
}

// A set bit hides the layer, so the message inverts it: bit 4 going from 0 to 1 shows "Sprites:
// off".
void ToggleLayer(int bit, const char *name)
{
    Settings.LayerMask ^= uint8_t(1u << bit);
    Show("%s: %s", name, OnOff(!(Settings.LayerMask & (1u << bit))));
}

// Handles presses only. The numbered ranges are taken first, so the switch needs cases for single
// commands alone.
void Press(uint16_t n)
{
    if (n >= QuickLoad000 && n <= QuickLoad010)
        return QuickLoad(n - QuickLoad000);
    if (n >= QuickSave000 && n <= QuickSave010)
        return QuickSave(n - QuickSave000);
    if (n >= SoundChannel0 && n <= SoundChannel7) {
        KzvPortSoundChannelHook(n - SoundChannel0);
        return Show("Sound channel %d toggled", n - SoundChannel0);
    }
    if (n >= ToggleBG0 && n <= ToggleBG3) {
        static const char *const kNames[] = {"BG#0", "BG#1", "BG#2", "BG#3"};
        return ToggleLayer(n - ToggleBG0, kNames[n - ToggleBG0]);
    }
    switch (n) {
    case ClipWindows:
        Settings.ClipWindowsOff ^= 1;
        return Show("%s: %s", "Graphic clip windows", OnOff(!Settings.ClipWindowsOff));
    case DecEmuTurbo:
        // Steps by 5 above 20 and by 1 from there down, mirroring the increase: 25, 20, 19 and
        // back 19, 20, 25. Zero is the floor.
        if (Settings.TurboFrameSkip > 20)
            Settings.TurboFrameSkip -= 5;
        else if (Settings.TurboFrameSkip > 0)
            Settings.TurboFrameSkip -= 1;
        return Show("Turbo frame skip: %d", int(Settings.TurboFrameSkip));
    case DecFrameRate:
        // Below the lowest count comes automatic skipping, and pressing again stays there.
        if (Settings.FrameSkip <= 1 || Settings.FrameSkip == kAutoFrameSkip) {
            Settings.FrameSkip = kAutoFrameSkip;
            return Show("Auto frame skip");
        }
        Settings.FrameSkip -= 1;
        return Show("Frame skip: %d", int(Settings.FrameSkip) - 1);
    case DecFrameTime:
        // A value under 1000 is left alone, so the time cannot pass below zero. 16667 becomes
        // 15667 and is shown as 15ms.
        if (Settings.FrameTimeCurrent >= 1000)
            Settings.FrameTimeCurrent -= 1000;
        return Show("Emulated frame time: %dms", int(Settings.FrameTimeCurrent / 1000));
    case DecTurboSpeed:
        // The speed stays between 1 and 120; at either end the command does nothing and shows no
        // message.
        if (Controls.TurboSpeed > 1) {
            Controls.TurboSpeed -= 1;
            Show("Turbo speed: %d", int(Controls.TurboSpeed));
        }
        return;
    case EmuTurbo:
        // Holds turbo until the release, which KzvRunEmulatorCommand handles. ToggleEmuTurbo flips
        // the same flag, so letting go of this control also ends a toggled turbo.
        Settings.TurboHeld = 1;
        return;
    case EndRecordingMovie:
        if (KzvMovieActive())
            KzvMovieStop(0);
        return;
    case ExitEmu:
        return KzvPortExitHook();
    case IncEmuTurbo:
        if (Settings.TurboFrameSkip < 20)
            Settings.TurboFrameSkip += 1;
        else if (Settings.TurboFrameSkip < 200)
            Settings.TurboFrameSkip += 5;
        return Show("Turbo frame skip: %d", int(Settings.TurboFrameSkip));
    case IncFrameRate:
        // Leaves automatic skipping at the lowest count, shown as 0. The count stops at 10, shown
        // as 9.
        if (Settings.FrameSkip == kAutoFrameSkip)
            Settings.FrameSkip = 1;
        else if (Settings.FrameSkip < 10)
            Settings.FrameSkip += 1;
        return Show("Frame skip: %d", int(Settings.FrameSkip) - 1);
    case IncFrameTime:
        Settings.FrameTimeCurrent += 1000;
        return Show("Emulated frame time: %dms", int(Settings.FrameTimeCurrent / 1000));
    case IncTurboSpeed:
        if (Controls.TurboSpeed < kTurboSpeedLimit) {
            Controls.TurboSpeed += 1;
            Show("Turbo speed: %d", int(Controls.TurboSpeed));
        }
        return;
    case LoadOopsFile:
        return LoadOops();
    case Pause:
        Settings.Paused ^= 1;
        return Show("%s: %s", "Pause", OnOff(Settings.Paused));
    case Reset:
        return KzvPowerOnReset();
    case SaveSPC:
        return KzvApuArmSpcDump();
    case Screenshot:
        // Only marks the request; no picture is taken here.
        Settings.ScreenshotPending = 1;
        return;
    case SeekToFrame:
        return SeekFrame();
    case SoftReset:
        // The movie calls come before the warm reset, so they still see the machine as it was. A
        // movie being played is stopped.
        KzvMovieRecordReset();
        if (KzvMoviePlaying())
            KzvMovieStop(1);
        return KzvWarmReset();
    case SoundChannelsOn:
        // Channels are 0 to 7, so 8 names none of them and asks for all to be on.
        KzvPortSoundChannelHook(8);
        return Show("All sound channels on");
    case SwapJoypads:
        return SwapPads();
    case ToggleBackdrop:
        return StepBackdrop();
    case ToggleEmuTurbo:
        Settings.TurboHeld ^= 1;
        return Show("%s: %s", "Turbo mode", OnOff(Settings.TurboHeld));
    case ToggleSprites:
        return ToggleLayer(4, "Sprites");
    case ToggleTransparency:
        Settings.ColourMathOn ^= 1;
        return Show("%s: %s", "Transparency effects", OnOff(Settings.ColourMathOn));
    default: // BeginRecordingMovie, Debugger, LoadFreezeFile, LoadMovie, SaveFreezeFile
        return;
    }
}

} // namespace

void KzvRunEmulatorCommand(uint16_t number, bool pressed)
{
    // An unknown number is reported for presses and releases alike, before the range tests in
    // Press can see it.
    if (number >= kCommandCount) {
        std::fprintf(stderr, "Unknown command %04x\n", number);
        return;
    }
    if (!pressed) {
        // The only command that acts on release; the others have finished their work at the press.
        if (number == EmuTurbo)
            Settings.TurboHeld = 0;
        return;
    }
    Press(number);
}

void KzvExecuteEmulatorCommand(ControlCommand cmd, bool pressed) { KzvRunEmulatorCommand(cmd.CommandNumber(), pressed); }
