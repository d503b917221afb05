/*
 * Carries out the commands mapped to host controls. Reports of buttons, axes and pointers arrive
 * directly or by polling a device slot; the mapping is looked up by id, its kind is checked, and
 * KzvApplyCommand sends it by type to a handler that changes the shared Controls state. Axes
 * mapped to buttons come back in as button reports, and multis replay lists of commands, pausing
 * at wait steps until KzvAdvanceRunningMultis resumes them. Emulator commands leave through a
 * replaceable sink. Between KzvControlsEnterFrame and the matching KzvControlsLeaveFrame, those
 * that reset the machine or load or save a state are queued and run after the outermost leave.
 */
#include "core/services/command_execution.h"

#include <cstdio>

#include "core/memory/settings.h"
#include "core/services/control_mapping.h"
#include "core/services/controls.h"
#include "core/services/emulator_commands.h"
#include "core/services/joypad_reads.h"
#include "core/services/movie.h"
#include "libretro/core_services.h"

// Multis paused at a wait step, each with the step to resume at and the pressed state it was
// started with.
std::vector<RunningMulti> RunningMultis;
// Called without a null test, for immediate and deferred commands alike, so it must always point
// to a function.
void (*EmulatorCommandSink)(ControlCommand cmd, bool pressed) = KzvExecuteEmulatorCommand;

namespace {

constexpr uint16_t kLeftRight = kButtonLeft | kButtonRight;
constexpr uint16_t kUpDown = kButtonUp | kButtonDown;
// Negative and positive button of each axis pair.
constexpr uint16_t kAxisPairButtons[5][2] = {
    {kButtonLeft, kButtonRight}, {kButtonUp, kButtonDown}, {kButtonY, kButtonA}, {kButtonX, kButtonB}, {kButtonL, kButtonR},
};
// Emulator command numbers that reset the machine, load a state or save one.
constexpr uint16_t kCommandLoadOopsFile = 16;
// Both ends of this range and of the next one are included.
constexpr uint16_t kCommandQuickLoadFirst = 18, kCommandQuickLoadLast = 28;
constexpr uint16_t kCommandQuickSaveFirst = 29, kCommandQuickSaveLast = 39;
constexpr uint16_t kCommandReset = 40, kCommandSoftReset = 45;

// Bumped by every stop of the running multis, so a walk notices a stop made by one of its steps.
uint32_t MultiGeneration = 0;

// Emulator commands held back until the emulated frame has ended.
struct DeferredCommand {
    // Held by value, so changing the mapping before the frame ends does not alter a queued
    // command.
    ControlCommand Command;
    bool Pressed;
};
std::vector<DeferredCommand> DeferredCommands;
// Frames may nest; only the return to 0 releases the queue.
int FrameDepth = 0;

// Goes through unsigned so that -32768 does not overflow; it stays -32768.
int16_t Negate16(int16_t v)
{
    return static_cast<int16_t>(-static_cast<uint16_t>(v));
}

// Maps a byte to a threshold from 127 (t = 0) to 32512 (t = 255), so full deflection can always
// pass it.
int AxisThreshold(uint8_t t)
{
    return 127 * t + 127;
}

void ApplyJoypad(const ControlCommand &cmd, bool pressed)
{
    JoypadState &j = Controls.Joypads[cmd.Byte4 & 7];
    const uint16_t mask = cmd.Buttons();
    // A toggle command presses nothing. On press it flips the turbo or sticky mode of its buttons,
    // and its release does nothing.
    if (cmd.Byte4 & kJoypadToggle) {
        if (pressed) {
            if (cmd.Byte4 & kJoypadTurbo)
                j.ToggledTurbo ^= mask;
            if (cmd.Byte4 & kJoypadSticky)
                j.ToggledSticky ^= mask;
        }
        return;
    }
    // The command's own flag and the toggled mode cancel out: a turbo command on a button whose
    // turbo is toggled on acts as a plain press. The same holds for sticky on the next line.
    const uint16_t turbo = mask & static_cast<uint16_t>(((cmd.Byte4 & kJoypadTurbo) ? 0xFFFF : 0) ^ j.ToggledTurbo);
    const uint16_t sticky = mask & static_cast<uint16_t>(((cmd.Byte4 & kJoypadSticky) ? 0xFFFF : 0) ^ j.ToggledSticky);
    // From here each button of the mask falls into exactly one of four sets: plain, turbo only,
    // sticky only, or both.
    const uint16_t plain = mask & ~turbo & ~sticky;
    const uint16_t turboOnly = turbo & ~sticky;
    const uint16_t stickyOnly = sticky & ~turbo;
    const uint16_t turboSticky = turbo & sticky;
    if (pressed) {
        // A new direction first clears both directions of its axis, so pressing right while left
        // is held leaves only right. This is skipped while a movie plays or when the setting
        // allows opposing directions.
        if (!Settings.OpposingDirections && !KzvMoviePlaying()) {
            if (mask & kLeftRight) {
                j.Buttons &= ~kLeftRight;
                j.TurboHeld &= ~kLeftRight;
            }
            if (mask & kUpDown) {
                j.Buttons &= ~kUpDown;
                j.TurboHeld &= ~kUpDown;
            }
        }
        j.Buttons |= plain;
        j.TurboHeld |= turboOnly;
        // Sticky buttons are flipped on press, and the release branch leaves them out, so they
        // stay down after the control is let go.
        j.Buttons ^= stickyOnly;
        // Must come before TurboHeld is flipped. The old value shows which buttons are about to
        // stop their turbo, and those are lifted so that none is left down.
        j.Buttons &= ~(turboSticky & j.TurboHeld);
        j.TurboHeld ^= turboSticky;
    } else {
        // Reads TurboHeld before the next line clears it. A turbo button is lifted only if its
        // turbo was still running.
        j.Buttons &= ~(plain | (turboOnly & j.TurboHeld));
        j.TurboHeld &= ~turboOnly;
    }
}

void ApplyMouse(const ControlCommand &cmd, bool pressed)
{
    MouseState &m = Controls.Mice[cmd.Byte4 & 1];
    // One command may carry both mouse buttons: 0x02 becomes 0x40 and 0x04 becomes 0x80.
    const uint8_t bits = static_cast<uint8_t>(((cmd.Byte4 & 0x02) ? 0x40 : 0) | ((cmd.Byte4 & 0x04) ? 0x80 : 0));
    if (pressed)
        m.Buttons |= bits;
    else
        m.Buttons &= ~bits;
}

void ApplySuperScope(const ControlCommand &cmd, bool pressed)
{
    SuperScopeState &s = Controls.SuperScope;
    const uint8_t b = cmd.Byte4;
    const uint8_t bits = static_cast<uint8_t>(((b & 0x01) ? kScopeFire : 0) | ((b & 0x02) ? kScopeCursor : 0) |
                                              ((b & 0x08) ? kScopePause : 0) | ((b & 0x10) ? kScopeOffscreen : 0));
    if (!pressed) {
        s.Held &= ~bits;
        // The off-screen bit is kept out of the mask, so a release never clears it from Pending.
        s.Pending &= ~(bits & ~kScopeOffscreen);
        return;
    }
    s.Held |= bits;
    if (b & 0x04) {
        // Scope turbo flips on each press and ignores the release. Turning it on makes the fire
        // and cursor buttons already held pending at once; turning it off withdraws them.
        s.Held ^= kScopeTurbo;
        if (s.Held & kScopeTurbo)
            s.Pending |= s.Held & (kScopeFire | kScopeCursor);
        else
            s.Pending &= ~(kScopeFire | kScopeCursor);
    }
    s.Pending |= bits & (kScopeFire | kScopeCursor | kScopePause);
    // Latches the stored aim at the moment of the press, but only with no movie active, the scope
    // as the device at index 1 and the aim not marked off-screen.
    if (!KzvMovieActive() && (s.Pending & (kScopeFire | kScopeCursor)) &&
        Controls.CurrentDevices[1] == DeviceSuperScope && !(s.Held & kScopeOffscreen))
        KzvLatchGunPosition(s.X, s.Y);
}

void ApplyJustifier(const ControlCommand &cmd, bool pressed)
{
    const int n = cmd.Byte4 & 1;
    JustifierState &j = Controls.Justifier;
    if (cmd.Byte4 & 0x08)
        j.Offscreen[n] = pressed ? 1 : 0;
    // The shift selects the gun: 0x80 and 0x20 for gun 0, 0x40 and 0x10 for gun 1.
    const uint8_t bits = static_cast<uint8_t>((((cmd.Byte4 & 0x02) ? 0x80 : 0) | ((cmd.Byte4 & 0x04) ? 0x20 : 0)) >> n);
    if (pressed)
        j.Buttons |= bits;
    else
        j.Buttons &= ~bits;
}

void ApplyMulti(const ControlCommand &cmd, bool pressed)
{
    const uint32_t m = cmd.MultiNumber();
    if (m >= MultiList.size())
        return;
    const std::vector<ControlCommand> &steps = MultiList[m];
    // A multi whose first step has a fixed state runs on press only; otherwise letting the control
    // go would run it a second time. One whose first step follows the caller runs on both.
    if (!pressed && !steps.empty() && steps[0].StepFlag() != kStepWithCaller && !steps[0].IsEndStep())
        return;
    // A result of 0 or more means that a wait step was reached. The pressed state is stored too,
    // so later steps that follow the caller still see it.
    const int next = KzvRunMulti(m, 0, pressed);
    if (next >= 0)
        RunningMultis.push_back({next, static_cast<uint8_t>(pressed), m});
}

void ApplyJoypadAxis(const ControlCommand &cmd, int16_t value)
{
    const int pair = (cmd.Byte4 >> 4) & 7;
    // Three bits can name eight pairs, but the table has five.
    if (pair > 4)
        return;
    const int v = (cmd.Byte4 & 0x08) ? Negate16(value) : value;
    const int t = AxisThreshold(cmd.Byte5);
    const uint16_t negative = kAxisPairButtons[pair][0], positive = kAxisPairButtons[pair][1];
    // Each report settles both buttons. With a threshold of 127, a value of 200 presses the
    // positive button and lifts the negative one, while 0 lifts both.
    uint16_t on = 0, off = 0;
    (v > t ? on : off) |= positive;
    (v <= -t ? on : off) |= negative;
    JoypadState &j = Controls.Joypads[cmd.Byte4 & 7];
    j.Buttons = static_cast<uint16_t>((j.Buttons | on) & ~off);
    // A pair driven by an axis is held plainly, so any turbo left on it ends here.
    j.TurboHeld &= ~(negative | positive);
}

void ApplyPointer(const ControlCommand &cmd, int16_t x, int16_t y)
{
    const uint8_t b = cmd.Byte4;
    // Each bit selects a device, so one pointer can move several: bits 0 and 1 the mice, 2 the
    // scope, 3 and 4 the two justifiers, 5 the rifle.
    for (int m = 0; m < 2; ++m)
        if (b & (1 << m)) {
            Controls.Mice[m].X = x;
            Controls.Mice[m].Y = y;
        }
    // Guns keep the aim as reported, also beyond the frame: the rifle's latch then falls where the
    // beam never is, as an off-screen shot must. The crosshair painter clips.
    if (b & 0x04) {
        Controls.SuperScope.X = x;
        Controls.SuperScope.Y = y;
    }
    for (int n = 0; n < 2; ++n)
        if (b & (0x08 << n)) {
            Controls.Justifier.X[n] = x;
            Controls.Justifier.Y[n] = y;
        }
    if (b & 0x20) {
        Controls.MacsRifle.X = x;
        Controls.MacsRifle.Y = y;
    }
}

void ApplyAxisToButtons(const ControlCommand &cmd, int16_t value)
{
    const int t = AxisThreshold(cmd.Byte4);
    // Reports only changes, so an axis that keeps sending values past the threshold gives one
    // press. The state is stored before the report, because the report runs the mapped command
    // straight away.
    auto update = [](uint8_t button, bool pushed) {
        uint8_t &state = Controls.PseudoButtonStates[button];
        if (pushed && !state) {
            state = 1;
            KzvReportButton(KzvPseudoButtonId(button), true);
        } else if (!pushed && state) {
            state = 0;
            KzvReportButton(KzvPseudoButtonId(button), false);
        }
    };
    update(cmd.Byte6, value > t);
    update(cmd.Byte5, value <= -t);
}

void ApplyAxisToPointer(const ControlCommand &cmd, int16_t value)
{
    PseudoPointer &p = Controls.PseudoPointers[cmd.Byte4 & 7];
    const bool vertical = cmd.Byte4 & 0x40;
    int16_t &speed = vertical ? p.VerticalSpeed : p.HorizontalSpeed;
    uint8_t &accelerate = vertical ? p.VerticalAccelerate : p.HorizontalAccelerate;
    // Only an exact zero stops the pointer.
    if (value == 0) {
        speed = 0;
        accelerate = 0;
        return;
    }
    const int v = (cmd.Byte4 & 0x20) ? Negate16(value) : value;
    const int index = (cmd.Byte4 >> 3) & 3;
    // The speed is fixed by the first value that gives one and holds until the axis returns to
    // zero. A small deflection can round down to 0, and then the next report tries again.
    if (speed == 0) {
        // Scales the step by the deflection: 32767 gives the full step, about half of that half
        // the step. Only step index 0 accelerates.
        speed = static_cast<int16_t>(v * kPointerSpeedSteps[index] / 32767);
        accelerate = index == 0 ? 1 : 0;
    }
}

// Reads two bits as a signed number: 0, 1, 2, 3 become 0, 1, -2, -1.
int SignedDirection(int twoBits)
{
    return twoBits >= 2 ? twoBits - 4 : twoBits;
}

void ApplyButtonToPointer(const ControlCommand &cmd, bool pressed)
{
    PseudoPointer &p = Controls.PseudoPointers[cmd.Byte4 & 7];
    const int index = (cmd.Byte4 >> 3) & 3;
    const int dy = SignedDirection((cmd.Byte4 >> 5) & 3);
    const int dx = SignedDirection(cmd.Byte5 & 3);
    const uint8_t accelerate = index == 0 ? 1 : 0;
    if (pressed) {
        // An axis already moving keeps its speed, so a second button does not override the first.
        if (dy && p.VerticalSpeed == 0) {
            p.VerticalSpeed = static_cast<int16_t>(kPointerSpeedSteps[index] * dy);
            p.VerticalAccelerate = accelerate;
        }
        if (dx && p.HorizontalSpeed == 0) {
            p.HorizontalSpeed = static_cast<int16_t>(kPointerSpeedSteps[index] * dx);
            p.HorizontalAccelerate = accelerate;
        }
        return;
    }
    // A release stops every axis the command names, whichever button set it moving.
    if (dy) {
        p.VerticalSpeed = 0;
        p.VerticalAccelerate = 0;
    }
    if (dx) {
        p.HorizontalSpeed = 0;
        p.HorizontalAccelerate = 0;
    }
}

void ApplyEmulatorCommand(const ControlCommand &cmd, bool pressed)
{
    if (FrameDepth > 0 && KzvIsDeferredEmulatorCommand(cmd.CommandNumber())) {
        DeferredCommands.push_back({cmd, pressed});
        return;
    }
    EmulatorCommandSink(cmd, pressed);
}

// The mapped command of an id when it is of the wanted kind; an error for another kind.
const ControlCommand *MappedOfKind(ControlId id, int kind, const char *report)
{
    ControlCommand *cmd = KzvFindMappingEntry(id);
    // An unmapped id is ordinary and gives no message; only a mapping of the wrong kind is
    // reported.
    if (!cmd || cmd->Type == CommandNone)
        return nullptr;
    const int have = KzvCommandKind(cmd->Type);
    if (have != kind) {
        std::fprintf(stderr, "ERROR: %s called on %s ID 0x%08x\n", report, KzvMappingKindName(have), id);
        return nullptr;
    }
    return cmd;
}

} // namespace

// What value means depends on the type: nonzero is pressed for buttons, it is the position for an
// axis, and it is X for a pointer, with Y in value2.
void KzvApplyCommand(const ControlCommand &command, int16_t value, uint16_t value2)
{
    const bool pressed = value != 0;
    switch (command.Type) {
    case CommandNone:
        break;
    case CommandJoypad:
        ApplyJoypad(command, pressed);
        break;
    case CommandMouse:
        ApplyMouse(command, pressed);
        break;
    case CommandSuperScope:
        ApplySuperScope(command, pressed);
        break;
    case CommandJustifier:
        ApplyJustifier(command, pressed);
        break;
    case CommandEmulator:
        ApplyEmulatorCommand(command, pressed);
        break;
    case CommandMulti:
        ApplyMulti(command, pressed);
        break;
    case CommandMacsRifle:
        if (pressed)
            Controls.MacsRifle.Buttons |= 0x01;
        else
            Controls.MacsRifle.Buttons &= ~0x01;
        break;
    case CommandJoypadAxis:
        ApplyJoypadAxis(command, value);
        break;
    case CommandPointer:
        // Undoes the cast to unsigned in KzvReportPointer, so negative Y positions survive.
        ApplyPointer(command, value, static_cast<int16_t>(value2));
        break;
    case CommandPortPointer:
    case CommandPortAxis:
    case CommandPortButton:
        KzvPortCommandHook(command, value, value2);
        break;
    case CommandAxisToButtons:
        ApplyAxisToButtons(command, value);
        break;
    case CommandAxisToPointer:
        ApplyAxisToPointer(command, value);
        break;
    case CommandButtonToPointer:
        ApplyButtonToPointer(command, pressed);
        break;
    default:
        std::fprintf(stderr, "WARNING: Unknown command type %d\n", command.Type);
        break;
    }
}

// Runs steps from first until the list ends or a wait step is met. Returns the step to resume at,
// or -1 when the multi is finished.
int KzvRunMulti(uint32_t multi, int first, bool pressed)
{
    if (first < 0)
        return -1;
    // The list is looked up at every step, so the walk never holds a reference into it.
    for (size_t i = static_cast<size_t>(first); multi < MultiList.size() && i < MultiList[multi].size(); ++i) {
        // A copy, because the command may change the list while it runs.
        const ControlCommand step = MultiList[multi][i];
        if (step.IsEndStep())
            return -1;
        // Resumes after the wait, not on it. If the wait was the last step, the next call finds
        // nothing to run and returns -1.
        if (step.IsWaitStep())
            return static_cast<int>(i + 1);
        const uint8_t flag = step.StepFlag();
        // A step either forces press or release, or passes on the state the multi was started
        // with.
        const bool state = flag == kStepPress ? true : flag == kStepRelease ? false : pressed;
        KzvApplyCommand(step, state ? 1 : 0, 0);
    }
    return -1;
}

void KzvReportButton(ControlId id, bool pressed)
{
    ControlCommand *stored = const_cast<ControlCommand *>(MappedOfKind(id, KindButton, "KzvReportButton"));
    if (!stored)
        return;
    const bool last = (stored->Flags & kLastPressedFlag) != 0;
    // Emulator commands act only on a change of state, so a held button does not repeat them.
    // Other types are applied at every report.
    if (stored->Type == CommandEmulator && last == pressed)
        return;
    stored->Flags = static_cast<uint8_t>((stored->Flags & ~kLastPressedFlag) | (pressed ? kLastPressedFlag : 0));
    // The entry is updated first and then copied, so nothing depends on it if the command changes
    // the mappings.
    const ControlCommand command = *stored;
    KzvApplyCommand(command, pressed ? 1 : 0, 0);
}

void KzvReportPointer(ControlId id, int16_t x, int16_t y)
{
    if (const ControlCommand *cmd = MappedOfKind(id, KindPointer, "KzvReportPointer")) {
        const ControlCommand command = *cmd;
        KzvApplyCommand(command, x, static_cast<uint16_t>(y));
    }
}

void KzvReportAxis(ControlId id, int16_t value)
{
    if (const ControlCommand *cmd = MappedOfKind(id, KindAxis, "KzvReportAxis")) {
        const ControlCommand command = *cmd;
        KzvApplyCommand(command, value, 0);
    }
}

void KzvPollDeviceSlot(int slot)
{
    if (slot < 0 || slot >= kDeviceSlotCount) {
        std::fprintf(stderr, "ERROR: KzvPollDeviceSlot called with unknown slot %d\n", slot);
        return;
    }
    if (KzvMoviePlaying() || PolledIds[slot].empty())
        return;
    // Walks a copy, since a command run from here may change the set of polled ids.
    const std::set<ControlId> ids = PolledIds[slot];
    for (const ControlId id : ids) {
        int16_t a = 0, b = 0;
        // Looked up anew for each id, so a mapping changed by an earlier report in the same pass
        // is respected. When a poll yields nothing, no report is made and the last state stands.
        switch (KzvCommandKind(KzvFindMapping(id).Type)) {
        case KindButton:
            if (KzvPollControl(id, a, b))
                KzvReportButton(id, a != 0);
            break;
        case KindAxis:
            if (KzvPollControl(id, a, b))
                KzvReportAxis(id, a);
            break;
        case KindPointer:
            if (KzvPollControl(id, a, b))
                KzvReportPointer(id, a, b);
            break;
        default:
            break;
        }
    }
}

void KzvStopRunningMultis()
{
    RunningMultis.clear();
    // Clearing the list does not reach the batch that KzvAdvanceRunningMultis has swapped out; the
    // new number tells it to stop.
    ++MultiGeneration;
}

void KzvAdvanceRunningMultis()
{
    std::vector<RunningMulti> batch;
    // Swapped out first, so a multi that starts or pauses during this pass waits for the next call
    // instead of advancing twice.
    batch.swap(RunningMultis);
    const uint32_t generation = MultiGeneration;
    for (size_t i = 0; i < batch.size(); ++i) {
        const RunningMulti r = batch[i];
        const int next = KzvRunMulti(r.Multi, r.NextStep, r.Pressed != 0);
        if (generation != MultiGeneration)
            return; // a step stopped every multi: the rest of the batch ends with them
        if (next >= 0)
            RunningMultis.push_back({next, r.Pressed, r.Multi});
    }
}

bool KzvIsDeferredEmulatorCommand(uint16_t number)
{
    // The numbers 17 and 41 to 44 lie between these but are not held back.
    return number == kCommandLoadOopsFile || (number >= kCommandQuickLoadFirst && number <= kCommandQuickLoadLast) ||
           (number >= kCommandQuickSaveFirst && number <= kCommandQuickSaveLast) || number == kCommandReset ||
           number == kCommandSoftReset;
}

void KzvControlsEnterFrame()
{
    // Each call needs a matching KzvControlsLeaveFrame, or the queued commands are never released.
    ++FrameDepth;
}

void KzvControlsLeaveFrame()
{
    // Leaving an inner frame keeps the queue. At depth 0 a leave without an enter does not go
    // negative and simply empties the queue.
    if (FrameDepth > 0 && --FrameDepth > 0)
        return;
    std::vector<DeferredCommand> queue;
    // Swapped out before running, so a sink that queues further commands does not disturb this
    // walk. The commands go out in the order they came in.
    queue.swap(DeferredCommands);
    for (const DeferredCommand &d : queue)
        EmulatorCommandSink(d.Command, d.Pressed);
}
