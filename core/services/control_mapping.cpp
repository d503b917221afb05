/*
 * Binds control ids to commands and keeps three records in step: ControlMap, the PolledIds set of
 * each device slot, and the owner fields and Mapped flags inside Controls. KzvMapButton and
 * KzvMapPointer run BeginMapping, then their own refusals, and only after those call KzvUnmapId
 * and store the new binding. That order keeps the old binding intact on a refusal and leaves no
 * trace of it on success. KzvUnmapAllControls empties all three records and returns the devices to
 * their starting values.
 */
#include "core/services/control_mapping.h"

#include <cstdio>
#include <optional>

#include "core/services/command_execution.h"

std::map<ControlId, ControlCommand> ControlMap;
std::set<ControlId> PolledIds[kDeviceSlotCount];

namespace {

// The pointing devices a pointer command names (byte 4 bits 0-5), with their owner fields.
struct PointerTarget {
    uint8_t Bit;
    int Slot;
    const char *Name;
    int32_t &(*Owner)();
};
const PointerTarget kPointerTargets[] = {
    {0x01, DeviceMouse1, "Mouse1", [] () -> int32_t & { return Controls.Mice[0].PointerOwner; }},
    {0x02, DeviceMouse2, "Mouse2", [] () -> int32_t & { return Controls.Mice[1].PointerOwner; }},
    {0x04, DeviceSuperScope, "SuperScope", [] () -> int32_t & { return Controls.SuperScope.PointerOwner; }},
    {0x08, DeviceJustifier, "Justifier1", [] () -> int32_t & { return Controls.Justifier.PointerOwner[0]; }},
    {0x10, DeviceJustifierPair, "Justifier2", [] () -> int32_t & { return Controls.Justifier.PointerOwner[1]; }},
    {0x20, DeviceMacsRifle, "M.A.C.S. Rifle", [] () -> int32_t & { return Controls.MacsRifle.PointerOwner; }},
};

// Device slot whose reads poll a button command.
int ButtonPollSlot(const ControlCommand &cmd)
{
    // A mouse command with byte 4 of 1 gives slot 8 + 1 = 9. Commands tied to no device, such as
    // emulator commands and multis, fall to slot 14, which KzvControlsEndFrame polls once a frame.
    switch (cmd.Type) {
    case CommandJoypad:
        return cmd.Byte4 & 7;
    case CommandMouse:
        return DeviceMouse1 + (cmd.Byte4 & 1);
    case CommandSuperScope:
        return DeviceSuperScope;
    case CommandJustifier:
        return DeviceJustifier + (cmd.Byte4 & 1);
    case CommandMacsRifle:
        return DeviceMacsRifle;
    default:
        return kSlotOther;
    }
}

void WarnRemap(ControlId id, int keep, const char *to)
{
    const auto it = ControlMap.find(id);
    if (it == ControlMap.end())
        return;
    const int kind = KzvCommandKind(it->second.Type);
    if (kind != KindUnmapped && kind != keep)
        std::fprintf(stderr, "WARNING: Remapping ID 0x%08x from %s to %s\n", id, KzvMappingKindName(kind), to);
}

void ResetDeviceRecords()
{
    for (PseudoPointer &p : Controls.PseudoPointers)
        p = PseudoPointer{};
    for (JoypadState &j : Controls.Joypads) {
        j.Buttons = 0;
        j.TurboHeld = 0;
        j.TurboCounter = 0;
    }
    for (MouseState &m : Controls.Mice) {
        m.LastX = m.LastY = m.X = m.Y = 0;
        m.Buttons = 1;
        m.PointerOwner = -1;
    }
    JustifierState &j = Controls.Justifier;
    for (int n = 0; n < 2; ++n) {
        j.X[n] = j.Y[n] = 0;
        j.Offscreen[n] = 0;
        j.PointerOwner[n] = -1;
    }
    j.Buttons = 0;
    SuperScopeState &s = Controls.SuperScope;
    s.X = s.Y = 0;
    s.Held = s.Pending = s.Report = 0;
    s.PointerOwner = -1;
    MacsRifleState &r = Controls.MacsRifle;
    r.X = r.Y = 0;
    r.Buttons = 0;
    r.PointerOwner = -1;
    for (int d = 0; d < kCrosshairDeviceCount; ++d) {
        CrosshairSetting &c = KzvCrosshairOf(d);
        const CrosshairSetting def = KzvDefaultCrosshair(d);
        // A part counts as chosen when its bit is set: with SetFlags 2 the foreground stays, while
        // image and background return to the default.
        if (!(c.SetFlags & 1))
            c.Image = def.Image;
        if (!(c.SetFlags & 2))
            c.Foreground = def.Foreground;
        if (!(c.SetFlags & 4))
            c.Background = def.Background;
    }
    for (uint8_t &b : Controls.PseudoButtonStates)
        b = 0;
    Controls.TurboSpeed = 1;
}

} // namespace

ControlCommand KzvFindMapping(ControlId id)
{
    const auto it = ControlMap.find(id);
    if (it == ControlMap.end()) {
        // A fresh ControlCommand has type 255, rejected, so type 0 has to be set to mean unmapped.
        ControlCommand none;
        none.Type = CommandNone;
        return none;
    }
    return it->second;
}

ControlCommand *KzvFindMappingEntry(ControlId id)
{
    // The pointer refers into ControlMap. Mapping other ids leaves it valid, but unmapping or
    // remapping this id, or clearing the map, ends its life, because a remap erases the entry
    // before storing it anew.
    const auto it = ControlMap.find(id);
    return it == ControlMap.end() ? nullptr : &it->second;
}

// The steps both mappings share: refuses the invalid id and commands of another kind, unmaps the
// id for an unmapping command and warns about a remap. Empty: go on with the mapping.
static std::optional<bool> BeginMapping(ControlId id, const ControlCommand &command, int kind, const char *kindName)
{
    // As a signed owner this id would be -1, the mark of a device without a pointer, so it could
    // never be told from no owner.
    if (id == InvalidControlID) {
        std::fprintf(stderr, "Cannot map InvalidControlID\n");
        return false;
    }
    const int commandKind = KzvCommandKind(command.Type);
    // Tested before the kind comparison, so a type-0 command unmaps through either mapping
    // function.
    if (commandKind == KindUnmapped) {
        KzvUnmapId(id);
        return true;
    }
    if (commandKind != kind)
        return false;
    WarnRemap(id, kind, kindName);
    return std::nullopt;
}

bool KzvMapButton(ControlId id, const ControlCommand &command, bool poll)
{
    if (const auto done = BeginMapping(id, command, KindButton, "button"))
        return *done;
    if (const int n = KzvPseudoPointerNumber(id); n >= 0) {
        std::fprintf(stderr, "ERROR: Refusing to map pseudo-pointer #%d as a button\n", n);
        return false;
    }
    int slot = -1;
    if (poll) {
        if (const int n = KzvPseudoButtonNumber(id); n >= 0)
            std::fprintf(stderr, "INFO: Ignoring attempt to set pseudo-button #%d to polling\n", n);
        else
            slot = ButtonPollSlot(command);
    }
    // The previous command may have been polled in another slot, so its entries go first. The
    // other way round, KzvUnmapId would erase the new binding.
    KzvUnmapId(id);
    ControlMap[id] = command;
    if (slot >= 0)
        PolledIds[slot].insert(id);
    return true;
}

bool KzvMapPointer(ControlId id, const ControlCommand &command, bool poll)
{
    if (const auto done = BeginMapping(id, command, KindPointer, "pointer"))
        return *done;
    if (const int n = KzvPseudoButtonNumber(id); n >= 0) {
        std::fprintf(stderr, "ERROR: Refusing to map pseudo-button #%d as a pointer\n", n);
        return false;
    }
    const bool named = command.Type == CommandPointer;
    if (named)
        for (const PointerTarget &t : kPointerTargets) {
            const int32_t owner = t.Owner();
            // An id may claim a device it already owns, which lets the same pointer be remapped.
            // The signed cast keeps pseudo-pointer ids comparable: 0xFFFFFFF7 is stored as -9.
            if ((command.Byte4 & t.Bit) && owner != -1 && owner != static_cast<int32_t>(id)) {
                std::fprintf(stderr, "ERROR: Rejecting attempt to control %s with two pointers\n", t.Name);
                return false;
            }
        }
    // Must come before Mapped and the owner fields are set below, since it clears both for this
    // id.
    KzvUnmapId(id);
    const int pseudo = KzvPseudoPointerNumber(id);
    if (poll) {
        if (pseudo >= 0)
            std::fprintf(stderr, "INFO: Ignoring attempt to set pseudo-pointer #%d to polling\n", pseudo);
        else if (named) {
            // One command can name several devices and is polled for each: byte 4 of 0x05 puts the
            // id in slots 8 and 10.
            for (const PointerTarget &t : kPointerTargets)
                if (command.Byte4 & t.Bit)
                    PolledIds[t.Slot].insert(id);
        } else if (command.Type == CommandPortPointer) {
            PolledIds[kSlotOther].insert(id);
        }
    }
    if (pseudo >= 0)
        Controls.PseudoPointers[pseudo].Mapped = 1;
    ControlMap[id] = command;
    if (named)
        for (const PointerTarget &t : kPointerTargets)
            if (command.Byte4 & t.Bit)
                t.Owner() = static_cast<int32_t>(id);
    return true;
}

void KzvUnmapId(ControlId id)
{
    for (std::set<ControlId> &ids : PolledIds)
        ids.erase(id);
    for (const PointerTarget &t : kPointerTargets)
        if (t.Owner() == static_cast<int32_t>(id))
            t.Owner() = -1;
    if (const int n = KzvPseudoPointerNumber(id); n >= 0)
        Controls.PseudoPointers[n].Mapped = 0;
    ControlMap.erase(id);
}

void KzvUnmapAllControls()
{
    // Stops the running multis before MultiList is emptied, as multi numbers are indexes into it.
    KzvControlsReset();
    ControlMap.clear();
    MultiList.clear();
    for (std::set<ControlId> &ids : PolledIds)
        ids.clear();
    // ControlMap was cleared without KzvUnmapId, so the owner fields and Mapped flags are released
    // here instead.
    ResetDeviceRecords();
}
