// Controller ports and the devices plugged into them: the port selection, the state record of
// every emulated input device, and the resets of both.
#pragma once
#include <cstdint>

// What a port holds. Joypads 1-8 are 0-7; the device codes double as device slot numbers.
using PortDevice = int32_t;
constexpr PortDevice DeviceNone = -2;
constexpr PortDevice DeviceMp5 = -1;
constexpr PortDevice DeviceMouse1 = 8;
constexpr PortDevice DeviceMouse2 = 9;
constexpr PortDevice DeviceSuperScope = 10;
constexpr PortDevice DeviceJustifier = 11;     // Justifier 1 alone
constexpr PortDevice DeviceJustifierPair = 12; // Justifier 1 and 2 on one port (slot of Justifier 2)
constexpr PortDevice DeviceMacsRifle = 13;

// Public controller kinds of KzvSetController and KzvGetControllerType.
enum ControllerType : int {
    ControllerNone = 0,
    ControllerJoypad = 1,
    ControllerMouse = 2,
    ControllerSuperScope = 3,
    ControllerJustifier = 4,
    ControllerMp5 = 5,
    ControllerMacsRifle = 6,
};

constexpr int kJoypadCount = 8;
constexpr int kPortCount = 2;
constexpr int kMp5SlotCount = 4;
constexpr int kPseudoPointerCount = 8;
constexpr int kPseudoButtonCount = 256;
// Device slots: 0-7 joypads, 8-9 mice, 10 Super Scope, 11-12 Justifiers, 13 rifle, 14 the rest.
constexpr int kDeviceSlotCount = 15;
constexpr int kSlotOther = 14;
constexpr int8_t kMp5EmptySlot = -2;

// Crosshair devices: 0 mouse 1, 1 mouse 2, 2 Super Scope, 3 Justifier 1, 4 Justifier 2, 5 rifle.
constexpr int kCrosshairDeviceCount = 6;

struct CrosshairSetting {
    uint8_t SetFlags; // bit 0 image, 1 foreground, 2 background chosen explicitly
    uint8_t Image;    // 0-31
    uint8_t Foreground; // colour index 0-15, +16 translucent
    uint8_t Background;
};

// Joypad button bits as the console reads them.
constexpr uint16_t kButtonB = 0x8000, kButtonY = 0x4000, kButtonSelect = 0x2000, kButtonStart = 0x1000;
constexpr uint16_t kButtonUp = 0x0800, kButtonDown = 0x0400, kButtonLeft = 0x0200, kButtonRight = 0x0100;
constexpr uint16_t kButtonA = 0x0080, kButtonX = 0x0040, kButtonL = 0x0020, kButtonR = 0x0010;

struct JoypadState {
    uint16_t Buttons;
    uint16_t TurboHeld;     // held in turbo: inverted in Buttons every TurboSpeed frames
    uint16_t ToggledTurbo;  // turbo switched on by a toggle command
    uint16_t ToggledSticky; // sticky switched on by a toggle command
    uint8_t TurboCounter;
};

struct MouseState {
    uint8_t DeltaX; // bit 7 leftward, bits 6-0 distance
    uint8_t DeltaY; // bit 7 upward
    int16_t LastX, LastY;
    int16_t X, Y;
    uint8_t Buttons; // bit 7 right, 6 left, 5-4 speed 0-2, 3-0 signature 0001
    int32_t PointerOwner;
    CrosshairSetting Crosshair;
};

// Super Scope bits of Held, Pending and Report.
constexpr uint8_t kScopeFire = 0x80, kScopeCursor = 0x40, kScopeTurbo = 0x20, kScopePause = 0x10;
constexpr uint8_t kScopeOffscreen = 0x02;

struct SuperScopeState {
    int16_t X, Y;
    uint8_t Held;    // held by commands
    uint8_t Pending; // reported at the next latch
    uint8_t Report;  // read by the game after a latch
    int32_t PointerOwner;
    CrosshairSetting Crosshair;
};

// Justifier Buttons: 7 trigger 1, 6 trigger 2, 5 start 1, 4 start 2, 3 select (sampled gun).
constexpr uint8_t kJustifierSelect = 0x08;

struct JustifierState {
    int16_t X[2], Y[2];
    uint8_t Buttons;
    uint8_t Offscreen[2];
    int32_t PointerOwner[2];
    CrosshairSetting Crosshair[2];
};

struct MacsRifleState {
    int16_t X, Y;
    uint8_t Buttons; // bit 0 trigger
    int32_t PointerOwner;
    CrosshairSetting Crosshair;
};

struct PseudoPointer {
    int16_t X, Y;
    int16_t VerticalSpeed;
    uint8_t VerticalAccelerate;
    int16_t HorizontalSpeed;
    uint8_t HorizontalAccelerate;
    uint8_t Mapped;
};

struct ControlsState {
    PortDevice SelectedDevices[kPortCount]; // chosen by the front end
    PortDevice CurrentDevices[kPortCount];  // read by the game; follows at the next latch
    int8_t Mp5Pads[kPortCount][kMp5SlotCount]; // joypad 0-7 behind each multitap slot, or -2
    JoypadState Joypads[kJoypadCount];
    uint8_t TurboSpeed; // frames between turbo inversions, 1-120
    MouseState Mice[2];
    SuperScopeState SuperScope;
    JustifierState Justifier;
    MacsRifleState MacsRifle;
    PseudoPointer PseudoPointers[kPseudoPointerCount];
    uint8_t PseudoButtonStates[kPseudoButtonCount];
    // Bits read on data line 0 and 1 of each port since the last latch, saturating at 255.
    uint8_t port1_read_idx[2];
    uint8_t port2_read_idx[2];
    uint8_t JoypadStrobe; // level of the latch line
    uint8_t pad_read, pad_read_last;
};

extern ControlsState Controls;

// Read counters 0 and 1 of port 0 or 1.
inline uint8_t *KzvReadCounters(int port)
{
    return port == 0 ? Controls.port1_read_idx : Controls.port2_read_idx;
}

// The crosshair setting of crosshair device 0-5.
CrosshairSetting &KzvCrosshairOf(int device);
// Default crosshair image, foreground and background of crosshair device 0-5.
CrosshairSetting KzvDefaultCrosshair(int device);

// Selects the device of port 0 or 1 (other ports are ignored); a refused choice empties the port
// with a message. ids: the joypad, mouse or Justifier number, or the multitap's four joypads.
void KzvSetController(int port, int kind, int8_t id1, int8_t id2 = -1, int8_t id3 = -1, int8_t id4 = -1);
// The selected device of a port in public form: kind 0 and ids -1 for an empty or unknown port.
void KzvGetControllerType(int port, int &kind, int &id1, int &id2, int &id3, int &id4);
// Empties ports whose device is switched off or used twice; true when it emptied anything.
bool KzvVerifyControllers();

// Stops every running control multi and restarts the ports' latch state (both PPU resets).
void KzvControlsStopMultis();
// Power-on reset of the controls: as KzvControlsStopMultis, and the mouse speeds, the Justifier
// select bit and the rifle's buttons cleared.
void KzvControlsReset();
// No mouse motion measured and no Super Scope report pending: the state a movie starts from, so
// that what the first latch reports does not depend on the session before.
void KzvClearPointingMotion();
