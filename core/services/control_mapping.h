// Control mapping: which command each front-end control id runs, which ids are polled before a
// device is read, which id moves each pointing device; and the full reset of mapping and devices.
#pragma once
#include <map>
#include <set>

#include "core/services/control_commands.h"
#include "core/services/controls.h"

extern std::map<ControlId, ControlCommand> ControlMap;
// Polled ids of each device slot (0-7 joypads, 8-9 mice, 10 Super Scope, 11-12 Justifiers,
// 13 rifle, 14 the rest).
extern std::set<ControlId> PolledIds[kDeviceSlotCount];

// The mapped command of an id, or a type-0 command.
ControlCommand KzvFindMapping(ControlId id);
// The stored command of a mapped id (its last-pressed bit is kept there), or null.
ControlCommand *KzvFindMappingEntry(ControlId id);

// Map an id to a command of button kind or of pointer kind; a type-0 command unmaps the id.
// A refusal keeps the id's previous mapping.
bool KzvMapButton(ControlId id, const ControlCommand &command, bool poll);
bool KzvMapPointer(ControlId id, const ControlCommand &command, bool poll);
void KzvUnmapId(ControlId id);
// Empties the map, the multis and the polled sets and resets every device record (crosshair parts
// chosen with KzvSetControllerCrosshair survive).
void KzvUnmapAllControls();
