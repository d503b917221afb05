// Pointers, crosshairs and the per-frame update of the controls: turbo buttons, gliding
// pseudo-pointers, waiting multis, light-gun latch positions and crosshairs; mouse motion; and
// the accessors through which the input overlay and movies read and write device state.
#pragma once
#include <cstdint>

#include "core/services/controls.h"

// Once per emulated frame, after the last line is drawn and before the frame is handed over.
void KzvControlsEndFrame();

// Chooses the crosshair image (255: unchanged) and colours (null: unchanged) of crosshair device
// 0-5; a wrong argument changes nothing. Colour names: "Black" ... "Purple", "t" + name translucent.
void KzvSetControllerCrosshair(int device, uint8_t image, const char *foreground, const char *background);
// The colour index of a crosshair colour name, or -1.
int KzvCrosshairColourIndex(const char *name);

// Motion of mouse 8 or 9 since the last report, at most 127 counts a latch on each axis.
void KzvUpdateMouseDelta(PortDevice device);

struct MousePortState {
    int16_t X, Y;
    uint8_t Buttons; // bit 6 left, bit 7 right
};
struct SuperScopePortState {
    int16_t X, Y;
    uint8_t Held, Pending; // bit 7 fire, 6 cursor, 5 turbo, 4 pause, 1 off-screen
};
struct JustifierPortState {
    int16_t X[2], Y[2];
    uint8_t Buttons; // bit 7 trigger 1, 6 trigger 2, 5 start 1, 4 start 2
    uint8_t Offscreen[2];
};

// Buttons of joypad 0-7 (bit 15 B ... bit 4 R); 0 for another number, which Set ignores.
uint16_t KzvGetJoypadButtons(int pad);
void KzvSetJoypadButtons(int pad, uint16_t buttons);
// True when port 0 or 1 currently holds that device; the record then holds its state.
bool KzvGetMouseState(int port, MousePortState &state);
void KzvSetMouseState(int port, const MousePortState &state, bool updateMotion);
bool KzvGetSuperScopeState(int port, SuperScopePortState &state);
void KzvSetSuperScopeState(int port, const SuperScopePortState &state);
bool KzvGetJustifierState(int port, JustifierPortState &state);
void KzvSetJustifierState(int port, const JustifierPortState &state);
