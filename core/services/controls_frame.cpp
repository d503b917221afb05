/*
 * Does the input work that falls due once per frame and gives outside code access to the device
 * states. KzvControlsEndFrame clears the gun latches, handles each port (turbo, gun position,
 * crosshair), moves the pseudo-pointers, advances the running multis and polls the ids tied to no
 * device. The port state functions look at CurrentDevices, so they answer for what the game reads,
 * not for a newer selection. Mouse positions become motion bytes only in KzvUpdateMouseDelta,
 * separately from the frame step.
 */
#include "core/services/controls_frame.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/ppu/osd.h"
#include "core/ppu/ppu_state.h"
#include "core/services/command_execution.h"
#include "core/services/joypad_reads.h"

namespace {

constexpr int16_t kMaxPointerSpeed = 8;
constexpr int16_t kRifleOffsetX = 76, kRifleOffsetY = 42;

void TurboStep(JoypadState &j)
{
    // With TurboSpeed 3 the first two frames only count and the third inverts the held bits. The
    // test is >= so that a speed lowered in mid-count still triggers.
    if (++j.TurboCounter >= Controls.TurboSpeed) {
        j.Buttons ^= j.TurboHeld;
        j.TurboCounter = 0;
    }
}

void Paint(const CrosshairSetting &c, int16_t x, int16_t y)
{
    // Only the drawing depends on the frame being rendered; UpdatePort latches gun positions
    // either way, since the game can read them.
    if (PpuInternals.RenderThisFrame)
        KzvPaintCrosshair(KzvCrosshairImage(c.Image), c.Foreground, c.Background, x, y);
}

void TurboStepSlot(int8_t pad)
{
    if (pad >= 0 && pad < kJoypadCount)
        TurboStep(Controls.Joypads[pad]);
}

void UpdatePort(int port)
{
    const PortDevice device = Controls.CurrentDevices[port];
    if (device >= 0 && device < kJoypadCount) {
        TurboStep(Controls.Joypads[device]);
        return;
    }
    if (device == DeviceMp5) {
        for (const int8_t pad : Controls.Mp5Pads[port])
            TurboStepSlot(pad);
        return;
    }
    if (device == DeviceMouse1 || device == DeviceMouse2) {
        const MouseState &m = Controls.Mice[device - DeviceMouse1];
        Paint(m.Crosshair, m.X, m.Y);
        return;
    }
    if (port != 1)
        return; // light guns answer only on the second port
    JustifierState &j = Controls.Justifier;
    switch (device) {
    case DeviceSuperScope: {
        const SuperScopeState &s = Controls.SuperScope;
        if (s.Held & kScopeOffscreen)
            break;
        if (s.Pending & (kScopeFire | kScopeCursor))
            KzvLatchGunPosition(s.X, s.Y);
        Paint(s.Crosshair, s.X, s.Y);
        break;
    }
    case DeviceJustifier:
        // With select set the second gun is being sampled, and this device has none, so no
        // position is latched. The crosshair is painted regardless.
        if (!(j.Buttons & kJustifierSelect) && !j.Offscreen[0])
            KzvLatchGunPosition(j.X[0], j.Y[0]);
        if (!j.Offscreen[0])
            Paint(j.Crosshair[0], j.X[0], j.Y[0]);
        break;
    case DeviceJustifierPair: {
        // Gun 2 is painted first, so where the crosshairs overlap gun 1's lies on top. Only the
        // gun picked by the select bit latches its position.
        if (!j.Offscreen[1])
            Paint(j.Crosshair[1], j.X[1], j.Y[1]);
        const int sampled = (j.Buttons & kJustifierSelect) ? 1 : 0;
        if (!j.Offscreen[sampled])
            KzvLatchGunPosition(j.X[sampled], j.Y[sampled]);
        if (!j.Offscreen[0])
            Paint(j.Crosshair[0], j.X[0], j.Y[0]);
        break;
    }
    case DeviceMacsRifle: {
        const MacsRifleState &r = Controls.MacsRifle;
        // The rifle writes the latches directly: X 100 and Y 50 give 176 and 92.
        Ppu.GunHLatch = static_cast<uint16_t>(r.X + kRifleOffsetX);
        Ppu.GunVLatch = static_cast<uint16_t>(r.Y + kRifleOffsetY);
        Paint(r.Crosshair, r.X, r.Y);
        break;
    }
    default:
        break;
    }
}

// One axis of a pseudo-pointer: move, keep inside 0..limit, accelerate toward 8.
void Glide(int16_t &position, int16_t &speed, uint8_t accelerate, int limit)
{
    if (speed == 0)
        return;
    // The step uses the present speed, and acceleration applies from the next frame. Position 250
    // with speed 8 would be 258 and stops at 255.
    position = static_cast<int16_t>(std::clamp<int>(static_cast<int16_t>(position + speed), 0, limit));
    if (accelerate && speed > -kMaxPointerSpeed && speed < kMaxPointerSpeed)
        speed = static_cast<int16_t>(speed + (speed > 0 ? 1 : -1));
}

void UpdatePseudoPointers()
{
    // Guarded so that a screen height of 0 still gives a limit of 0; std::clamp needs an upper
    // bound that is not below the lower one.
    const int bottom = std::max<int>(Ppu.ScreenHeight, 1) - 1;
    for (int n = 0; n < kPseudoPointerCount; ++n) {
        PseudoPointer &p = Controls.PseudoPointers[n];
        if (!p.Mapped)
            continue;
        Glide(p.X, p.HorizontalSpeed, p.HorizontalAccelerate, 255);
        Glide(p.Y, p.VerticalSpeed, p.VerticalAccelerate, bottom);
        KzvReportPointer(KzvPseudoPointerId(n), p.X, p.Y);
    }
}

// One axis of the mouse report: the motion byte, and where the next measure starts.
void MouseAxis(int16_t position, int16_t &last, uint8_t &delta)
{
    // The byte holds at most 127 units, so last advances only by what was reported and the rest
    // carries over. Going from 0 to 300, successive calls give 127, 127 and 46, with last at 127,
    // 254 and 300.
    const int16_t d = static_cast<int16_t>(position - last);
    if (d < -127) {
        delta = 0xFF;
        last = static_cast<int16_t>(last - 127);
    } else if (d < 0) {
        delta = static_cast<uint8_t>(0x80 + -d);
        last = position;
    } else if (d <= 127) {
        delta = static_cast<uint8_t>(d);
        last = position;
    } else {
        delta = 0x7F;
        last = static_cast<int16_t>(last + 127);
    }
}

bool ValidPort(int port)
{
    return port == 0 || port == 1;
}

int MouseOn(int port)
{
    if (!ValidPort(port))
        return -1;
    const PortDevice d = Controls.CurrentDevices[port];
    return (d == DeviceMouse1 || d == DeviceMouse2) ? d - DeviceMouse1 : -1;
}

bool JustifierOn(int port)
{
    return ValidPort(port) &&
           (Controls.CurrentDevices[port] == DeviceJustifier || Controls.CurrentDevices[port] == DeviceJustifierPair);
}

bool SuperScopeOn(int port)
{
    return ValidPort(port) && Controls.CurrentDevices[port] == DeviceSuperScope;
}

} // namespace

void KzvControlsEndFrame()
{
    KzvControlsEnterFrame();
    // Cleared before the ports are handled, because UpdatePort may write this frame's gun position
    // over them.
    Ppu.GunHLatch = 0;
    Ppu.GunVLatch = kNoGunLatch;
    for (int port = 0; port < kPortCount; ++port)
        UpdatePort(port);
    // Runs after the ports, so this frame's crosshairs and gun positions show where the pointers
    // were before this move.
    UpdatePseudoPointers();
    KzvAdvanceRunningMultis();
    KzvPollDeviceSlot(kSlotOther);
    Controls.pad_read_last = Controls.pad_read;
    Controls.pad_read = 0;
    KzvControlsLeaveFrame();
}

int KzvCrosshairColourIndex(const char *name)
{
    if (!name)
        return -1;
    int translucent = 0;
    // The prefix is stripped before the lookup and adds 16: the name at index 5 gives 5, and 21
    // with the prefix.
    if (name[0] == 't') {
        translucent = 16;
        ++name;
    }
    for (int i = 0; i < 16; ++i) {
        const char *colour = CrosshairColourNames[i];
        const size_t n = std::strlen(colour);
        // The character after the colour name must not be a letter or digit, so text may follow a
        // separator, but a longer word does not match a shorter name.
        if (std::strncmp(name, colour, n) == 0 && !std::isalnum(static_cast<unsigned char>(name[n]))) {
            if (i == 0 && translucent)
                return -1; // no translucent transparent
            return i + translucent;
        }
    }
    return -1;
}

void KzvSetControllerCrosshair(int device, uint8_t image, const char *foreground, const char *background)
{
    if (image != 255 && image > 31) {
        std::fprintf(stderr, "KzvSetControllerCrosshair() called with invalid index\n");
        return;
    }
    if (device < 0 || device >= kCrosshairDeviceCount) {
        std::fprintf(stderr, "KzvSetControllerCrosshair() called with an invalid controller ID %d\n", device);
        return;
    }
    // Null gives -1 like an unknown name, so the pointer is tested as well: null keeps the present
    // colour, an unknown name refuses the call. Nothing is written until all arguments have
    // passed.
    const int fg = KzvCrosshairColourIndex(foreground);
    if (foreground && fg < 0) {
        std::fprintf(stderr, "KzvSetControllerCrosshair() called with invalid fgcolor\n");
        return;
    }
    const int bg = KzvCrosshairColourIndex(background);
    if (background && bg < 0) {
        std::fprintf(stderr, "KzvSetControllerCrosshair() called with invalid bgcolor\n");
        return;
    }
    CrosshairSetting &c = KzvCrosshairOf(device);
    if (image != 255) {
        c.Image = image;
        c.SetFlags |= 1;
    }
    if (foreground) {
        c.Foreground = static_cast<uint8_t>(fg);
        c.SetFlags |= 2;
    }
    if (background) {
        c.Background = static_cast<uint8_t>(bg);
        c.SetFlags |= 4;
    }
}

void KzvUpdateMouseDelta(PortDevice device)
{
    if (device != DeviceMouse1 && device != DeviceMouse2) {
        std::fprintf(stderr, "ERROR: KzvUpdateMouseDelta called with device %d, not a mouse\n", device);
        return;
    }
    MouseState &m = Controls.Mice[device - DeviceMouse1];
    MouseAxis(m.X, m.LastX, m.DeltaX);
    MouseAxis(m.Y, m.LastY, m.DeltaY);
}

uint16_t KzvGetJoypadButtons(int pad)
{
    return (pad >= 0 && pad < kJoypadCount) ? Controls.Joypads[pad].Buttons : 0;
}

void KzvSetJoypadButtons(int pad, uint16_t buttons)
{
    // Replaces the whole mask but not TurboHeld, so turbo goes on inverting its bits in the new
    // value.
    if (pad >= 0 && pad < kJoypadCount)
        Controls.Joypads[pad].Buttons = buttons;
}

bool KzvGetMouseState(int port, MousePortState &state)
{
    const int m = MouseOn(port);
    if (m < 0)
        return false;
    const MouseState &mouse = Controls.Mice[m];
    state = {mouse.X, mouse.Y, mouse.Buttons};
    return true;
}

void KzvSetMouseState(int port, const MousePortState &state, bool updateMotion)
{
    const int m = MouseOn(port);
    if (m < 0)
        return;
    MouseState &mouse = Controls.Mice[m];
    mouse.X = state.X;
    mouse.Y = state.Y;
    // The whole byte is replaced, speed and signature bits included, so a caller that changes only
    // a button starts from what KzvGetMouseState returned.
    mouse.Buttons = state.Buttons;
    if (updateMotion)
        KzvUpdateMouseDelta(DeviceMouse1 + m);
}

bool KzvGetSuperScopeState(int port, SuperScopePortState &state)
{
    if (!SuperScopeOn(port))
        return false;
    const SuperScopeState &s = Controls.SuperScope;
    state = {s.X, s.Y, s.Held, s.Pending};
    return true;
}

void KzvSetSuperScopeState(int port, const SuperScopePortState &state)
{
    if (!SuperScopeOn(port))
        return;
    SuperScopeState &s = Controls.SuperScope;
    s.X = state.X;
    s.Y = state.Y;
    // Report is left alone, so what the game reads from the last latch does not change; Pending
    // takes effect at the next one.
    s.Held = state.Held;
    s.Pending = state.Pending;
}

bool KzvGetJustifierState(int port, JustifierPortState &state)
{
    if (!JustifierOn(port))
        return false;
    const JustifierState &j = Controls.Justifier;
    state = {{j.X[0], j.X[1]}, {j.Y[0], j.Y[1]}, j.Buttons, {j.Offscreen[0], j.Offscreen[1]}};
    return true;
}

void KzvSetJustifierState(int port, const JustifierPortState &state)
{
    if (!JustifierOn(port))
        return;
    JustifierState &j = Controls.Justifier;
    // Both guns are copied even when only one is plugged in; pointer owners and crosshairs are
    // kept.
    for (int n = 0; n < 2; ++n) {
        j.X[n] = state.X[n];
        j.Y[n] = state.Y[n];
        j.Offscreen[n] = state.Offscreen[n];
    }
    j.Buttons = state.Buttons;
}
