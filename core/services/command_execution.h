// Command execution: the front end's button, pointer and axis reports, the commands they run on
// the device records, multis that continue in later frames, and the polling of device slots.
#pragma once
#include <cstdint>
#include <vector>

#include "core/services/control_commands.h"

// A multi that stopped at a wait step and continues in the next frame.
struct RunningMulti {
    int32_t NextStep;
    uint8_t Pressed;
    uint32_t Multi; // index in MultiList
};
extern std::vector<RunningMulti> RunningMultis;

// Executes one command. Buttons: value is the pressed state. Axes: value is the position.
// Pointers: value is x and value2 y.
void KzvApplyCommand(const ControlCommand &command, int16_t value, uint16_t value2);
// Executes the steps of a multi from `first` to a wait step or the end; the index after the wait,
// or -1 at the end (or for a multi number or step index that does not exist).
int KzvRunMulti(uint32_t multi, int first, bool pressed);

void KzvReportButton(ControlId id, bool pressed);
void KzvReportPointer(ControlId id, int16_t x, int16_t y);
void KzvReportAxis(ControlId id, int16_t value);
// Asks the front end for every polled id of device slot 0-14 and reports what it answers.
void KzvPollDeviceSlot(int slot);

// Ends every running multi.
void KzvStopRunningMultis();
// Advances every running multi by one frame. It walks a copy: multis started meanwhile wait for
// the next frame, and a stop during the walk ends it.
void KzvAdvanceRunningMultis();

// Emulator commands that reset the machine, load a state or save one (Reset, SoftReset,
// QuickLoad000-010, LoadOopsFile, QuickSave000-010) never run inside an emulated frame: between
// KzvControlsEnterFrame and the matching KzvControlsLeaveFrame they are queued, and the outermost
// leave runs the queue. A state saved inside the frame would stop halfway through the V-blank
// start and not replay.
bool KzvIsDeferredEmulatorCommand(uint16_t number);
// Where emulator commands go: KzvExecuteEmulatorCommand, unless a test puts a recorder here.
extern void (*EmulatorCommandSink)(ControlCommand cmd, bool pressed);
void KzvControlsEnterFrame();
void KzvControlsLeaveFrame();
