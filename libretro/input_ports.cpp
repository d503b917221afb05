// The front end's input model joined to the controller ports: declarations of controllers,
// subsystem and input descriptors, device assignment, the bindings of every control id and the
// per-frame report of both SNES ports.
#include <cstdio>
#include <string>

#include "core/services/controls.h"
#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "libretro/libretro_state.h"

// Turns the front end's input into button and pointer reports under numeric control ids that are
// bound to named SNES commands. Mice and light guns reuse some pad ids through combined bindings,
// so the binding table and the reporting code must agree on the same numbers.
// libretro_bind_core_commands sets up the bindings, retro_set_controller_port_device plugs in a
// device and records it in KzvPortDevices, and libretro_report_input chooses what to read by that
// record. Touch, turbo and mouse state lasts from frame to frame until libretro_reset_input_state
// clears it.
int KzvLightGunMode;
// Swaps ids 34 and 35 at report time, so the bindings need no change when the option does.
bool KzvSuperScopeReverseButtons;

namespace {

// Indexed by libretro joypad id, B being 0 and R being 11. ReportPort polls by the same index, so
// another order would bind buttons to the wrong commands.
constexpr const char *kPadButtonNames[12] = {"B",    "Y",    "Select", "Start", "Up", "Down",
                                             "Left", "Right", "A",     "X",     "L",  "R"};

struct MultiBinding {
    uint32_t id;
    const char *text;
};
// Pad ids that other devices report too: 34 is 2 * 16 + 2, Select on pad 2, and also the trigger
// of the guns. Each text names the pad button again because it is mapped after the plain pad
// binding of the same id.
constexpr MultiBinding kMultiBindings[] = {
    {18, "{Joypad1 Select,Mouse1 L}"},
    {19, "{Joypad1 Start,Mouse1 R}"},
    {34, "{Joypad2 Select,Mouse2 L,Superscope Fire,Justifier1 Trigger,MacsRifle Trigger}"},
    {35, "{Joypad2 Start,Mouse2 R,Superscope Cursor,Justifier1 Start}"},
    {36, "{Joypad2 Up,Superscope ToggleTurbo,Justifier1 AimOffscreen}"},
    {37, "{Joypad2 Down,Superscope Pause}"},
    {38, "{Joypad2 Left,Superscope AimOffscreen}"},
    {50, "{Joypad3 Select,Justifier2 Trigger}"},
    {51, "{Joypad3 Start,Justifier2 Start}"},
    {52, "{Joypad3 Up,Justifier2 AimOffscreen}"},
};

// Pointer ids stay below 16, where the pad ids begin. A mouse adds its port number to the first
// one, so the two must remain consecutive.
constexpr uint32_t kFirstPointer = 12;
constexpr uint32_t kSecondPointer = 13;

// Light-gun input ids of the Super Scope: trigger, aux A, aux B, start, is-offscreen.
constexpr unsigned kSuperScopeButtonIds[5] = {
    RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, RETRO_DEVICE_ID_LIGHTGUN_AUX_A, RETRO_DEVICE_ID_LIGHTGUN_AUX_B,
    RETRO_DEVICE_ID_LIGHTGUN_START, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN};

const retro_controller_description kPort0Devices[] = {
    {"None", RETRO_DEVICE_NONE},
    {"SNES Joypad", RETRO_DEVICE_JOYPAD},
    {"SNES Mouse", RETRO_DEVICE_MOUSE},
    {"Multitap", kDeviceMultitap},
};
const retro_controller_description kPort1Devices[] = {
    {"None", RETRO_DEVICE_NONE},           {"SNES Joypad", RETRO_DEVICE_JOYPAD}, {"SNES Mouse", RETRO_DEVICE_MOUSE},
    {"Multitap", kDeviceMultitap},         {"SuperScope", kDeviceSuperScope},    {"Justifier", kDeviceJustifier},
    {"M.A.C.S. Rifle", kDeviceMacsRifle},
};
// The second Justifier is offered on port index 2 only, the one port where
// retro_set_controller_port_device accepts it.
const retro_controller_description kPort2Devices[] = {
    {"None", RETRO_DEVICE_NONE},
    {"SNES Joypad", RETRO_DEVICE_JOYPAD},
    {"Justifier (2P)", kDeviceJustifierPair},
};
const retro_controller_description kOtherPortDevices[] = {
    {"None", RETRO_DEVICE_NONE},
    {"SNES Joypad", RETRO_DEVICE_JOYPAD},
};

// Ties each cartridge's save file to the memory id that retro_get_memory_data and
// retro_get_memory_size answer for that slot.
const retro_subsystem_memory_info kSlotAMemory[] = {{"srm", kMemorySufamiSlotA}};
const retro_subsystem_memory_info kSlotBMemory[] = {{"srm", kMemorySufamiSlotB}};
const retro_subsystem_rom_info kMultiCartRoms[] = {
    {"Cart A", "smc|sfc|swc|fig|bs", false, false, false, kSlotAMemory, 1},
    {"Cart B", "smc|sfc|swc|fig|bs", false, false, false, kSlotBMemory, 1},
};

struct InputDescriptorTable {
    // 5 pads * 12 buttons = 60 entries, plus the terminator.
    retro_input_descriptor entries[61];
    InputDescriptorTable()
    {
        struct Button {
            unsigned id;
            const char *text;
        };
        static constexpr Button kButtons[12] = {
            {RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"}, {RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
            {RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"}, {RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
            {RETRO_DEVICE_ID_JOYPAD_B, "B"},             {RETRO_DEVICE_ID_JOYPAD_A, "A"},
            {RETRO_DEVICE_ID_JOYPAD_X, "X"},             {RETRO_DEVICE_ID_JOYPAD_Y, "Y"},
            {RETRO_DEVICE_ID_JOYPAD_L, "L"},             {RETRO_DEVICE_ID_JOYPAD_R, "R"},
            {RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},   {RETRO_DEVICE_ID_JOYPAD_START, "Start"},
        };
        int n = 0;
        for (unsigned port = 0; port < 5; ++port)
            for (const Button &b : kButtons)
                entries[n++] = {port, RETRO_DEVICE_JOYPAD, 0, b.id, b.text};
        // The null description marks the end of the list for the front end.
        entries[n] = {0, 0, 0, 0, nullptr};
    }
};
const InputDescriptorTable KzvInputDescriptorTable;

// Carries a touch across frames. releaseCounter is 0 during a touch, runs from 1 to 4 after it
// ends and then rests at 4 until the next touch.
struct TouchGunState {
    bool held;
    int releaseCounter;
    int16_t savedX, savedY;
};
// A single state serves both ports.
TouchGunState KzvTouchGunState;
// Whether turbo was down at the last report, shared by the light-gun and touch paths, so that a
// held button toggles turbo once.
bool KzvSuperScopeTurboHeld;
int16_t KzvMousePosition[2][2];

// Without an input callback every control reads as 0, that is, released or centred.
int16_t Input(unsigned port, unsigned device, unsigned index, unsigned id)
{
    return KzvFrontEndCallbacks.InputState ? KzvFrontEndCallbacks.InputState(port, device, index, id) : 0;
}

// Port 0 Select is (0 + 1) * 16 + 2 = 18, and port 4 R is 5 * 16 + 11 = 91.
uint32_t PadId(unsigned port, unsigned button) { return (port + 1) * 16 + button; }

void MapButtonText(uint32_t id, const std::string &text) { KzvMapButton(id, KzvParseCommandName(text), false); }

// Front-end coordinate (-32767 .. 32767) to a pixel of the reported size.
int16_t ScaleGun(int16_t v, int32_t size)
{
    // With size 256, -32767 gives 0, 0 gives 127 and 32767 gives 255. An input of -32768 makes the
    // sum -1, which the division truncates to 0. The product needs 32 bits, as it far exceeds
    // int16_t.
    int32_t s = ((static_cast<int32_t>(v) + 32767) * size) / 65535;
    if (s < 0)
        s = 0;
    if (s >= size)
        s = size - 1;
    return static_cast<int16_t>(s);
}

void ReportGunPosition(unsigned port, uint32_t pointer)
{
    const int16_t x = Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X);
    const int16_t y = Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y);
    KzvReportPointer(pointer, ScaleGun(x, KzvReportedGeometry.Width), ScaleGun(y, KzvReportedGeometry.Height));
}

uint32_t ScopeFire() { return KzvSuperScopeReverseButtons ? 35 : 34; }
uint32_t ScopeCursor() { return KzvSuperScopeReverseButtons ? 34 : 35; }

// Chooses the buttons by the number of fingers. Buttons that do not match are reported as
// released, so a changed finger count lets go of the earlier one.
void ReportTouchButtons(unsigned device, bool pressed, int count)
{
    if (device == kDeviceSuperScope) {
        KzvReportButton(37, pressed && count == 4);
        // Fire takes every count other than 2, 3 and 4, so a pressed touch with a reported count
        // of 0 still fires.
        KzvReportButton(ScopeFire(), pressed && count != 2 && count != 3 && count != 4);
        KzvReportButton(ScopeCursor(), pressed && count == 2);
        const bool turbo = pressed && count == 3;
        // Reports turbo only on the first frame of a three-finger touch, since the command is a
        // toggle and would otherwise be pressed for as long as the fingers stay down.
        KzvReportButton(36, turbo && !KzvSuperScopeTurboHeld);
        KzvSuperScopeTurboHeld = turbo;
    } else if (device == kDeviceJustifier) {
        // Two fingers press both the trigger and the off-screen aim, the same pair that
        // ReportJustifier sends for a reload.
        KzvReportButton(34, pressed && count != 3);
        KzvReportButton(35, pressed && count == 3);
        KzvReportButton(36, pressed && count == 2);
    } else if (device == kDeviceMacsRifle) {
        KzvReportButton(34, pressed);
    } else if (device != RETRO_DEVICE_NONE) {
        KzvRetroLog(RETRO_LOG_ERROR, "Unknown device for touchscreen lightgun...\n");
    }
}

// Keeps the aim at the last touched point for a few frames after release, so that the pointer's
// resting value does not move the shot. The order of the branches matters: the hold comes first,
// then a touch, then the release, then idle.
void ReportTouchGun(unsigned port, unsigned device, uint32_t pointer)
{
    TouchGunState &t = KzvTouchGunState;
    const int16_t x = ScaleGun(Input(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X),
                               KzvReportedGeometry.Width);
    const int16_t y = ScaleGun(Input(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y),
                               KzvReportedGeometry.Height);
    const bool pressed = Input(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED) != 0;
    const int count = Input(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_COUNT);
    // The release frame sets the counter to 1 and the next three frames take it to 2, 3 and 4,
    // each repeating the saved point. A new touch in those frames is not acted on until the hold
    // has ended.
    if (t.releaseCounter >= 1 && t.releaseCounter <= 3) {
        ++t.releaseCounter;
        KzvReportPointer(pointer, t.savedX, t.savedY);
        return;
    }
    if (pressed) {
        t.held = true;
        t.releaseCounter = 0;
        t.savedX = x;
        t.savedY = y;
        KzvReportPointer(pointer, x, y);
        ReportTouchButtons(device, true, count);
        return;
    }
    if (t.held) {
        ++t.releaseCounter;
        t.held = false;
        // Only the fire button is let go here; the other buttons get their release from the idle
        // path below, once the hold is over.
        KzvReportButton(device == kDeviceSuperScope ? ScopeFire() : 34, false);
        return;
    }
    KzvReportPointer(pointer, x, y);
    ReportTouchButtons(device, false, count);
}

// Uses three consecutive ids from firstId: trigger, start and off-screen aim, 34 to 36 for the
// first gun and 50 to 52 for the second.
void ReportJustifier(unsigned port, uint32_t pointer, uint32_t firstId)
{
    ReportGunPosition(port, pointer);
    const bool reload = Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_RELOAD) != 0;
    const bool trigger = Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER) != 0;
    // A reload is a shot fired off screen, so it presses the trigger here and the off-screen aim
    // below.
    KzvReportButton(firstId, trigger || reload);
    KzvReportButton(firstId + 1, Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_START) != 0);
    KzvReportButton(firstId + 2,
                    Input(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN) != 0 || reload);
}

void ReportSuperScope(unsigned port)
{
    ReportGunPosition(port, kFirstPointer);
    for (int k = 0; k < 5; ++k) {
        const unsigned id = kSuperScopeButtonIds[k];
        bool pressed = Input(port, RETRO_DEVICE_LIGHTGUN, 0, id) != 0;
        if (id == RETRO_DEVICE_ID_LIGHTGUN_AUX_B) {
            // The raw state is kept before the edge test changes pressed; storing the result
            // instead would make a held button toggle on every second frame.
            const bool held = pressed;
            pressed = pressed && !KzvSuperScopeTurboHeld;
            KzvSuperScopeTurboHeld = held;
        }
        // The order of kSuperScopeButtonIds fixes the ids: trigger 34, aux A 35, aux B 36, start
        // 37, off screen 38.
        uint32_t control = 34 + k;
        if (KzvSuperScopeReverseButtons && (control == 34 || control == 35))
            control = control == 34 ? 35 : 34;
        KzvReportButton(control, pressed);
    }
}

// Expects i to be 0 or 1, as KzvMousePosition has room for two ports only.
void ReportPort(unsigned i)
{
    // First pad of the port. A multitap on port 0 takes pads 0 to 3, so port 1 then starts at pad
    // 4 instead of 1.
    const unsigned b = i == 0 ? 0 : (KzvPortDevices[0] == static_cast<int>(kDeviceMultitap) ? 4 : 1);
    const unsigned device = static_cast<unsigned>(KzvPortDevices[i]);
    switch (device) {
    case RETRO_DEVICE_NONE:
        return;
    case RETRO_DEVICE_JOYPAD:
        for (unsigned j = 0; j < 12; ++j)
            KzvReportButton(PadId(b, j), Input(b, RETRO_DEVICE_JOYPAD, 0, j) != 0);
        return;
    case kDeviceMultitap:
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned j = 0; j < 12; ++j)
                KzvReportButton(PadId(b + k, j), Input(b + k, RETRO_DEVICE_JOYPAD, 0, j) != 0);
        return;
    case RETRO_DEVICE_MOUSE: {
        int16_t *pos = KzvMousePosition[i];
        // The front end gives motion since the last poll while the core is given a position, so
        // the motion is summed.
        pos[0] = static_cast<int16_t>(pos[0] + Input(i, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X));
        pos[1] = static_cast<int16_t>(pos[1] + Input(i, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y));
        KzvReportPointer(kFirstPointer + i, pos[0], pos[1]);
        // The libretro ids for left and right are 2 and 3, which gives 18 and 19 on port 0 and 34
        // and 35 on port 1, the ids bound to the mouse buttons.
        for (unsigned j : {RETRO_DEVICE_ID_MOUSE_LEFT, RETRO_DEVICE_ID_MOUSE_RIGHT})
            KzvReportButton(PadId(i, j), Input(i, RETRO_DEVICE_MOUSE, 0, j) != 0);
        return;
    }
    case kDeviceSuperScope:
        if (KzvLightGunMode == 1)
            ReportTouchGun(i, device, kFirstPointer);
        else
            ReportSuperScope(i);
        return;
    case kDeviceJustifier:
        if (KzvLightGunMode == 1) {
            ReportTouchGun(i, device, kFirstPointer);
            return;
        }
        ReportJustifier(i, kFirstPointer, 34);
        // The second gun is read from the next front-end port, though both guns share one SNES
        // port.
        if (i + 1 < 8 && KzvPortDevices[i + 1] == static_cast<int>(kDeviceJustifierPair))
            ReportJustifier(i + 1, kSecondPointer, 50);
        return;
    case kDeviceMacsRifle:
        if (KzvLightGunMode == 1) {
            ReportTouchGun(i, device, kFirstPointer);
            return;
        }
        ReportGunPosition(i, kFirstPointer);
        KzvReportButton(34, Input(i, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER) != 0);
        return;
    default:
        KzvRetroLog(RETRO_LOG_ERROR, "Unknown device...\n");
        return;
    }
}

} // namespace

// One entry for each of the eight ports, closed by an empty one. The counts must match the lengths
// of the device lists.
const retro_controller_info KzvControllerInfoTable[9] = {
    {kPort0Devices, 4},     {kPort1Devices, 7},     {kPort2Devices, 3},     {kOtherPortDevices, 2},
    {kOtherPortDevices, 2}, {kOtherPortDevices, 2}, {kOtherPortDevices, 2}, {kOtherPortDevices, 2},
    {nullptr, 0},
};

const retro_subsystem_info KzvSubsystemInfoTable[2] = {
    {"Multi-Cart Link", "multicart_addon", kMultiCartRoms, 2, 0x1105},
    {nullptr, nullptr, nullptr, 0, 0},
};

void libretro_declare_input_descriptors()
{
    // The table has static storage, so the pointer stays valid after the call.
    if (KzvFrontEndCallbacks.Environment)
        KzvFrontEndCallbacks.Environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
                                         const_cast<retro_input_descriptor *>(KzvInputDescriptorTable.entries));
}

void libretro_bind_core_commands()
{
    for (unsigned pad = 1; pad <= 5; ++pad)
        for (unsigned j = 0; j < 12; ++j)
            MapButtonText(pad * 16 + j, "Joypad" + std::to_string(pad) + " " + kPadButtonNames[j]);
    // Must follow the loop above, which has already mapped these ids to the pad button alone.
    for (const MultiBinding &m : kMultiBindings)
        MapButtonText(m.id, m.text);
    KzvMapPointer(kFirstPointer, KzvParseCommandName("Pointer Mouse1+Superscope+Justifier1+MacsRifle"), false);
    KzvMapPointer(kSecondPointer, KzvParseCommandName("Pointer Mouse2+Justifier2"), false);
}

void libretro_reset_input_state()
{
    KzvTouchGunState = {};
    KzvSuperScopeTurboHeld = false;
    KzvMousePosition[0][0] = KzvMousePosition[0][1] = 0;
    KzvMousePosition[1][0] = KzvMousePosition[1][1] = 0;
}

void libretro_report_input()
{
    ReportPort(0);
    ReportPort(1);
}

// Every control is reported each frame, so no poll is answered; commands for the port's own
// handling (types 249-251) go nowhere.
bool KzvPollControl(uint32_t, int16_t &, int16_t &) { return false; }
void KzvPortCommandHook(const ControlCommand &, int16_t, uint16_t) {}

void retro_set_controller_port_device(unsigned port, unsigned device)
{
    // KzvPortDevices has eight entries; clearing a port beyond them is ignored without a message.
    if (port >= 8) {
        if (device != RETRO_DEVICE_NONE)
            KzvRetroLog(RETRO_LOG_INFO, "Nonexistent Port (%d).\n", static_cast<int>(port));
        return;
    }
    // Matches the pad numbering in ReportPort, but is worked out only at assignment: a joypad on
    // port 1 becomes pad 4 if port 0 already holds a multitap, otherwise pad 1. A later change on
    // port 0 does not renumber port 1, so port 0 should be assigned first.
    const int m = KzvPortDevices[0] == static_cast<int>(kDeviceMultitap) ? 4 : 1;
    const int p = static_cast<int>(port);
    switch (device) {
    case RETRO_DEVICE_NONE:
        KzvSetController(p, ControllerNone, -1, -1, -1, -1);
        KzvPortDevices[port] = RETRO_DEVICE_NONE;
        break;
    case RETRO_DEVICE_JOYPAD:
        KzvSetController(p, ControllerJoypad, static_cast<int8_t>(p * m), -1, -1, -1);
        KzvPortDevices[port] = RETRO_DEVICE_JOYPAD;
        break;
    case RETRO_DEVICE_MOUSE:
        KzvSetController(p, ControllerMouse, static_cast<int8_t>(p), -1, -1, -1);
        KzvPortDevices[port] = RETRO_DEVICE_MOUSE;
        break;
    case kDeviceMultitap:
        KzvSetController(p, ControllerMp5, static_cast<int8_t>(p * m), static_cast<int8_t>(p * m + 1),
                         static_cast<int8_t>(p * m + 2), static_cast<int8_t>(p * m + 3));
        KzvPortDevices[port] = static_cast<int>(kDeviceMultitap);
        break;
    case kDeviceSuperScope:
        KzvSetController(p, ControllerSuperScope, -1, -1, -1, -1);
        KzvPortDevices[port] = static_cast<int>(kDeviceSuperScope);
        break;
    case kDeviceJustifier:
        KzvSetController(p, ControllerJustifier, 0, -1, -1, -1);
        KzvPortDevices[port] = static_cast<int>(kDeviceJustifier);
        break;
    case kDeviceJustifierPair:
        if (port == 2) {
            // Goes to SNES port 1 with 1 where a single Justifier passes 0, while the record stays
            // under port 2, where ReportPort looks for it.
            KzvSetController(1, ControllerJustifier, 1, -1, -1, -1);
            KzvPortDevices[port] = static_cast<int>(kDeviceJustifierPair);
        } else {
            KzvRetroLog(RETRO_LOG_ERROR, "Invalid Justifier (2P) assignment to port %d, must be port 2.\n", p);
            KzvSetController(p, ControllerNone, -1, -1, -1, -1);
            KzvPortDevices[port] = RETRO_DEVICE_NONE;
        }
        break;
    case kDeviceMacsRifle:
        KzvSetController(p, ControllerMacsRifle, -1, -1, -1, -1);
        KzvPortDevices[port] = static_cast<int>(kDeviceMacsRifle);
        break;
    // An unknown device leaves both the port's controller and its record as they were.
    default:
        KzvRetroLog(RETRO_LOG_ERROR, "Invalid device (%d).\n", static_cast<int>(device));
        break;
    }
    KzvControlsStopMultis();
}
