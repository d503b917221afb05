/*
 * Holds the Controls record that the input code shares and decides which device sits in each port.
 * KzvSetController checks a choice and its master switch and writes SelectedDevices, and
 * KzvVerifyControllers later empties ports whose device is switched off or already in use. The
 * resets copy the selection into CurrentDevices and restart the serial read state, so a new choice
 * does not reach the game at the moment it is made.
 */
#include "core/services/controls.h"

#include <cstdio>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/services/command_execution.h"
#include "core/services/joypad_reads.h"
#include "libretro/core_services.h"

namespace {

constexpr int kControllerMessage = 4;

// Crosshair image, foreground and background of each crosshair device by default.
constexpr CrosshairSetting kDefaultCrosshairs[kCrosshairDeviceCount] = {
    {0, 0, 5, 1}, {0, 0, 5, 1}, {0, 2, 5, 1}, {0, 4, 12, 1}, {0, 4, 14, 1}, {0, 2, 5, 1},
};

ControlsState InitialControls()
{
    // Zeroed first; the lines below set the fields for which 0 would carry a meaning, such as
    // joypad 1 in a port or control id 0 as a pointer owner.
    ControlsState c{};
    c.SelectedDevices[0] = 0;
    c.SelectedDevices[1] = DeviceNone;
    c.CurrentDevices[0] = c.CurrentDevices[1] = DeviceNone;
    for (auto &port : c.Mp5Pads)
        for (int8_t &slot : port)
            slot = kMp5EmptySlot;
    c.TurboSpeed = 1;
    for (int m = 0; m < 2; ++m) {
        c.Mice[m].Buttons = 1;
        c.Mice[m].PointerOwner = -1;
        c.Mice[m].Crosshair = kDefaultCrosshairs[m];
        c.Justifier.PointerOwner[m] = -1;
        c.Justifier.Crosshair[m] = kDefaultCrosshairs[3 + m];
    }
    c.SuperScope.PointerOwner = -1;
    c.SuperScope.Crosshair = kDefaultCrosshairs[2];
    c.MacsRifle.PointerOwner = -1;
    c.MacsRifle.Crosshair = kDefaultCrosshairs[5];
    return c;
}

// Formatted into the shared message text first, as every numbered core message is.
void Message(const char *text)
{
    std::snprintf(KzvMessageText, sizeof KzvMessageText, "%s", text);
    KzvLogMessage(kLogInfo, kControllerMessage, KzvMessageText);
}

// A device that its master switch refuses: the refusal text, or null when allowed.
const char *MasterRefusal(PortDevice device)
{
    switch (device) {
    case DeviceMouse1:
    case DeviceMouse2:
        return Settings.MouseMaster ? nullptr : "Cannot select SNES Mouse: MouseMaster disabled";
    case DeviceSuperScope:
        return Settings.SuperScopeMaster ? nullptr : "Cannot select SNES Superscope: SuperScopeMaster disabled";
    case DeviceJustifier:
    case DeviceJustifierPair:
        return Settings.JustifierMaster ? nullptr : "Cannot select Konami Justifier: JustifierMaster disabled";
    case DeviceMp5:
        return Settings.MultiPlayer5Master ? nullptr : "Cannot select MP5: MultiPlayer5Master disabled";
    case DeviceMacsRifle:
        return Settings.MacsRifleMaster ? nullptr : "Cannot select SNES M.A.C.S. Rifle: MacsRifleMaster disabled";
    default:
        return nullptr;
    }
}

// The device a selection stands for, after the master switch.
PortDevice Allowed(PortDevice device)
{
    // The refusal is logged here, so callers need only treat DeviceNone as an empty port.
    if (const char *refusal = MasterRefusal(device)) {
        Message(refusal);
        return DeviceNone;
    }
    return device;
}

PortDevice SelectMp5(int port, const int8_t (&ids)[4])
{
    // All four ids are checked before the first write, so a refused list leaves Mp5Pads as it was.
    // The ids 0, 1, -1, -1 are stored as 0, 1, -2, -2, while -2 itself is refused as input.
    for (const int8_t id : ids)
        if (id < -1 || id > 7)
            return DeviceNone;
    if (Allowed(DeviceMp5) == DeviceNone)
        return DeviceNone;
    // Mp5Pads has no separate current copy, so a multitap already plugged into this port gets the
    // new pads at once.
    for (int k = 0; k < kMp5SlotCount; ++k)
        Controls.Mp5Pads[port][k] = ids[k] < 0 ? kMp5EmptySlot : ids[k];
    return DeviceMp5;
}

// Shared part of both resets.
void RestartPorts()
{
    KzvStopRunningMultis();
    Controls.CurrentDevices[0] = Controls.SelectedDevices[0];
    Controls.CurrentDevices[1] = Controls.SelectedDevices[1];
    // Both data lines of each port start again at bit 0, and the latch line counts as low.
    Controls.port1_read_idx[0] = Controls.port1_read_idx[1] = 0;
    Controls.port2_read_idx[0] = Controls.port2_read_idx[1] = 0;
    Controls.JoypadStrobe = 0;
}

} // namespace

ControlsState Controls = InitialControls();

CrosshairSetting &KzvCrosshairOf(int device)
{
    // Any number outside 0-4 lands on the rifle, so callers check the range first, as
    // KzvSetControllerCrosshair does. The reference points into Controls, and writing through it
    // changes the live setting.
    switch (device) {
    case 0:
    case 1:
        return Controls.Mice[device].Crosshair;
    case 2:
        return Controls.SuperScope.Crosshair;
    case 3:
    case 4:
        return Controls.Justifier.Crosshair[device - 3];
    default:
        return Controls.MacsRifle.Crosshair;
    }
}

CrosshairSetting KzvDefaultCrosshair(int device)
{
    // Numbers out of range give the rifle's entry, matching KzvCrosshairOf.
    return kDefaultCrosshairs[(device >= 0 && device < kCrosshairDeviceCount) ? device : 5];
}

void KzvSetController(int port, int kind, int8_t id1, int8_t id2, int8_t id3, int8_t id4)
{
    if (port != 0 && port != 1)
        return;
    // Stays empty unless a case below accepts the choice, so bad ids and refused devices clear the
    // port.
    PortDevice device = DeviceNone;
    switch (kind) {
    case ControllerNone:
        break;
    case ControllerJoypad:
        device = (id1 >= 0 && id1 <= 7) ? id1 : DeviceNone;
        break;
    case ControllerMouse:
        if (id1 == 0 || id1 == 1)
            device = Allowed(DeviceMouse1 + id1);
        break;
    case ControllerSuperScope:
        device = Allowed(DeviceSuperScope);
        break;
    case ControllerJustifier:
        // Number 0 gives device 11, one gun, and number 1 gives 12, the pair on one port.
        if (id1 == 0 || id1 == 1)
            device = Allowed(DeviceJustifier + id1);
        break;
    case ControllerMp5:
        device = SelectMp5(port, {id1, id2, id3, id4});
        break;
    case ControllerMacsRifle:
        device = Allowed(DeviceMacsRifle);
        break;
    default:
        std::fprintf(stderr, "Unknown controller type %d\n", kind);
        break;
    }
    Controls.SelectedDevices[port] = device;
}

void KzvGetControllerType(int port, int &kind, int &id1, int &id2, int &id3, int &id4)
{
    kind = ControllerNone;
    // Set before the port check, so an invalid port reports the same as an empty one.
    id1 = id2 = id3 = id4 = -1;
    if (port != 0 && port != 1)
        return;
    const PortDevice device = Controls.SelectedDevices[port];
    if (device >= 0 && device < kJoypadCount) {
        kind = ControllerJoypad;
        id1 = device;
        return;
    }
    switch (device) {
    case DeviceMouse1:
    case DeviceMouse2:
        kind = ControllerMouse;
        id1 = device - DeviceMouse1;
        break;
    case DeviceSuperScope:
        kind = ControllerSuperScope;
        // A fixed number, as KzvSetController ignores the ids for the Super Scope and the rifle.
        id1 = 1;
        break;
    case DeviceJustifier:
    case DeviceJustifierPair:
        kind = ControllerJustifier;
        id1 = device - DeviceJustifier;
        break;
    case DeviceMacsRifle:
        kind = ControllerMacsRifle;
        id1 = 1;
        break;
    case DeviceMp5: {
        kind = ControllerMp5;
        int *ids[4] = {&id1, &id2, &id3, &id4};
        for (int k = 0; k < kMp5SlotCount; ++k) {
            // The stored -2 becomes -1 again, the form SelectMp5 accepts, so the result can be
            // passed back to KzvSetController.
            const int8_t pad = Controls.Mp5Pads[port][k];
            *ids[k] = pad < 0 ? -1 : pad;
        }
        break;
    }
    default:
        break;
    }
}

bool KzvVerifyControllers()
{
    bool disabled = false;
    // Uses per device slot, counted across both ports. Port 0 is examined first, so when both
    // ports hold the same mouse, port 0 keeps it and port 1 is emptied.
    int uses[kDeviceSlotCount] = {};
    char text[256];
    auto disable = [&](int port, const char *message) {
        Message(message);
        Controls.SelectedDevices[port] = DeviceNone;
        disabled = true;
    };
    for (int port = 0; port < kPortCount; ++port) {
        const PortDevice device = Controls.SelectedDevices[port];
        if (device >= 0 && device < kJoypadCount) {
            if (uses[device]++ > 0) {
                std::snprintf(text, sizeof text, "Joypad%d used more than once! Disabling extra instances", device + 1);
                disable(port, text);
            }
            continue;
        }
        if (device == DeviceNone)
            continue;
        // The switch may have changed since KzvSetController accepted the device, so it is tested
        // again.
        if (const char *refusal = MasterRefusal(device)) {
            disable(port, refusal);
            continue;
        }
        switch (device) {
        case DeviceMouse1:
        case DeviceMouse2:
            if (uses[device]++ > 0) {
                std::snprintf(text, sizeof text, "Mouse%d used more than once! Disabling extra instances",
                              device - DeviceMouse1 + 1);
                disable(port, text);
            }
            break;
        case DeviceSuperScope:
            if (uses[device]++ > 0)
                disable(port, "Superscope used more than once! Disabling extra instances");
            break;
        case DeviceJustifier:
        case DeviceJustifierPair:
            // Both Justifier codes count in slot 11, so one gun on port 0 and the pair on port 1
            // clash even though their codes differ.
            if (uses[DeviceJustifier]++ > 0)
                disable(port, "Justifier used more than once! Disabling extra instances");
            break;
        case DeviceMacsRifle:
            if (uses[device]++ > 0)
                disable(port, "M.A.C.S. Rifle used more than once! Disabling extra instances");
            break;
        case DeviceMp5:
            // Taken by reference so that an emptied slot is written back. The counts are shared
            // with directly plugged joypads: joypad 1 on port 0 and again in a multitap on port 1
            // costs the multitap that slot, and the port keeps its multitap.
            for (int8_t &pad : Controls.Mp5Pads[port]) {
                if (pad < 0 || pad >= kJoypadCount)
                    continue;
                if (uses[pad]++ > 0) {
                    std::snprintf(text, sizeof text, "Joypad%d used more than once! Disabling extra instances", pad + 1);
                    Message(text);
                    pad = kMp5EmptySlot;
                    disabled = true;
                    break;
                }
            }
            break;
        default:
            // Not a device code: nothing that can be read.
            disable(port, "Unknown controller disabled");
            break;
        }
    }
    return disabled;
}

void KzvControlsStopMultis()
{
    RestartPorts();
    // A device change while the game holds the latch high: the line is still high (a reset clears
    // the register image first), so the devices now plugged in are latched as if just plugged:
    // they hold their first bit until the game lowers the line and then shift from bit 0.
    if (Memory.IoRegisters[0x4016] & 1)
        KzvSetJoypadLatch(1);
}

void KzvControlsReset()
{
    RestartPorts();
    // Clears speed bits 5-4 and leaves buttons and signature: 0x61 becomes 0x41.
    for (MouseState &m : Controls.Mice)
        m.Buttons &= ~0x30;
    // With select clear, UpdatePort samples gun 1.
    Controls.Justifier.Buttons &= ~kJustifierSelect;
    Controls.MacsRifle.Buttons = 0;
}

void KzvClearPointingMotion()
{
    for (MouseState &m : Controls.Mice) {
        // Deltas and starting points are both cleared, so the next KzvUpdateMouseDelta measures
        // from 0: a mouse at X 40 then reports 40.
        m.DeltaX = m.DeltaY = 0;
        m.LastX = m.LastY = 0;
    }
    Controls.SuperScope.Report = 0;
}
