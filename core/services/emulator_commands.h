// Emulator commands: controls bound to one of the 64 command names (type 5 commands) instead of
// a controller button.
#pragma once

#include "core/services/control_commands.h"

// Performs the emulator command numbered in bytes 4-5 of `cmd` for a press or a release.
// Command execution calls it; reset and load commands only after the emulated frame has ended.
void KzvExecuteEmulatorCommand(ControlCommand cmd, bool pressed);
// The same by command number (0-63; others are reported on standard error).
void KzvRunEmulatorCommand(uint16_t number, bool pressed);
