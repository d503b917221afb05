// Controller ports.
#pragma once
#include <cstdint>
#include <string>

// Disables controllers that are selected more than once.
void KzvVerifyControllers();

// Stops every running control multi and resets the ports' latch state (PPU register reset).
void KzvControlsStopMultis();
// Stops all multis and clears the latch, turbo and sticky state of every port (power-on reset).
void KzvControlsReset();
// The serial joypad port byte at $4016 or $4017.
uint8_t KzvReadJoypadPort(uint16_t address);
// Bit 0 of a $4016 write; a rising edge latches the controllers.
void KzvSetJoypadLatch(uint8_t latch);

// Automatic joypad read at the line end of ScreenHeight + 3: latches every port and fills the
// result registers $4218-$421F.
void KzvAutoJoypadRead();

// Once per frame at the frame end: light-gun and pointer positions, running multis, crosshairs.
void KzvControlsEndFrame();

// Device kind of a port (0 none, 1 joypad, 2 mouse, 3 Super Scope, 4 Justifier, 5 multitap,
// 6 M.A.C.S. rifle) and up to four device numbers (-1 where none).
void KzvGetControllerType(int port, int &kind, int &id1, int &id2, int &id3, int &id4);
// Button word of pad 0-7 (bit 15 B ... bit 4 R); 0 for another pad number.
uint16_t KzvGetJoypadButtons(int pad);

struct KzvMouseState {
    int16_t X, Y;
    uint8_t Buttons; // bit 6 left, bit 7 right
};
struct KzvSuperScopeState {
    int16_t X, Y;
    uint8_t Buttons; // bit 7 fire, 6 cursor, 5 turbo, 4 pause
};
struct KzvJustifierState {
    int16_t X[2], Y[2];
    uint8_t Buttons; // bit 7 trigger 1, 6 trigger 2, 5 start 1, 4 start 2
    uint8_t Offscreen[2];
};
// True when the port holds that device; the record then holds its state.
bool KzvGetMouseState(int port, KzvMouseState &state);
bool KzvGetSuperScopeState(int port, KzvSuperScopeState &state);
bool KzvGetJustifierState(int port, KzvJustifierState &state);

// Controller kinds of KzvSetController and KzvGetControllerType.
enum KzvControllerType : int {
    kControllerNone = 0,
    kControllerJoypad = 1,
    kControllerMouse = 2,
    kControllerSuperScope = 3,
    kControllerJustifier = 4,
    kControllerMultitap = 5,
    kControllerMacsRifle = 6,
};
// Selects the device of SNES port 0 or 1 (other ports are ignored); it becomes current at the
// next latch, automatic read or KzvControlsStopMultis.
void KzvSetController(int port, int kind, int8_t id1, int8_t id2, int8_t id3, int8_t id4);

// Control mapping: front-end control ids bound to commands given as text.
using ControlId = uint32_t;
struct ControlCommand {
    uint8_t bytes[8]; // byte 0 the type (255: not a valid description)
};
ControlCommand KzvParseCommandName(const std::string &text);
bool KzvMapButton(ControlId id, ControlCommand command, bool poll);
bool KzvMapPointer(ControlId id, ControlCommand command, bool poll);
void KzvUnmapAllControls();
void KzvReportButton(ControlId id, bool pressed);
void KzvReportPointer(ControlId id, int16_t x, int16_t y);
// Crosshair of device 0-5 (mice, Super Scope, Justifiers, rifle): image 0-31 or 255 to keep,
// colour names or null to keep.
void KzvSetControllerCrosshair(int device, uint8_t image, const char *foreground, const char *background);
// Poll hook for controls marked as polled; the libretro layer reports every control instead.
bool KzvPollControl(ControlId id, bool &pressed);
