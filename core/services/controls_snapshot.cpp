/*
 * Turns the live controls into the fixed CTL record and back. On a save, the pre-save hook fills
 * the shared record from Controls. On a load, a check judges a staged copy without touching
 * Controls, and the post-load hook then applies the shared record. The record's own layout number
 * decides how much of it is applied, so older records leave the newer parts of Controls as they
 * were.
 */
#include "core/services/controls_snapshot.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/services/controls.h"
#include "core/services/snapshot_chips.h"
#include "libretro/core_services.h"

namespace {

constexpr int kSnapshotMessage = 24;
constexpr uint16_t kMacsDebut = 10;

// Offsets inside `internal`.
constexpr int kInternalJoypads = 0;
// The regions are packed without gaps: two mice fill 16 to 37, the scope 38 to 44, the Justifiers
// 45 to 55 and the multitap slots 56 to 59. Widening one moves all that follow and breaks existing
// states.
constexpr int kInternalMice = 16; // 11 bytes per mouse
constexpr int kMouseBytes = 11;
constexpr int kInternalScope = 38;
constexpr int kInternalJustifier = 45;
constexpr int kInternalMp5 = 56;

// Writes the low byte first on any host; the unsigned cast keeps the shift free of sign bits. -2
// is stored as FE FF.
void Put16(uint8_t *p, int16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The bytes join as an int from 0 to 65535, and the cast restores the sign: FE FF gives 65534,
// then -2.
int16_t Get16(const uint8_t *p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Besides the empty marker, a plain -1 passes too; UnpackInternal turns it into the marker.
bool ValidSlot(int8_t pad)
{
    return pad == kMp5EmptySlot || pad == -1 || (pad >= 0 && pad < kJoypadCount);
}

void PackInternal(uint8_t *in)
{
    for (int n = 0; n < kJoypadCount; ++n)
        Put16(in + kInternalJoypads + 2 * n, static_cast<int16_t>(Controls.Joypads[n].Buttons));
    for (int m = 0; m < 2; ++m) {
        const MouseState &mouse = Controls.Mice[m];
        uint8_t *p = in + kInternalMice + kMouseBytes * m;
        p[0] = mouse.DeltaX;
        p[1] = mouse.DeltaY;
        Put16(p + 2, mouse.LastX);
        Put16(p + 4, mouse.LastY);
        Put16(p + 6, mouse.X);
        Put16(p + 8, mouse.Y);
        p[10] = mouse.Buttons;
    }
    const SuperScopeState &s = Controls.SuperScope;
    Put16(in + kInternalScope, s.X);
    Put16(in + kInternalScope + 2, s.Y);
    in[kInternalScope + 4] = s.Held;
    in[kInternalScope + 5] = s.Pending;
    in[kInternalScope + 6] = s.Report;
    const JustifierState &j = Controls.Justifier;
    uint8_t *p = in + kInternalJustifier;
    // Both X values come before both Y values, and UnpackInternal relies on the same order.
    Put16(p, j.X[0]);
    Put16(p + 2, j.X[1]);
    Put16(p + 4, j.Y[0]);
    Put16(p + 6, j.Y[1]);
    p[8] = j.Buttons;
    p[9] = j.Offscreen[0];
    p[10] = j.Offscreen[1];
    for (int port = 0; port < 2; ++port)
        for (int k = 0; k < 2; ++k)
            in[kInternalMp5 + 2 * port + k] = static_cast<uint8_t>(Controls.Mp5Pads[port][k]);
}

void UnpackInternal(const uint8_t *in)
{
    // The trip through a signed value loses nothing: buttons 0x8000 become -32768 and return as
    // 0x8000.
    for (int n = 0; n < kJoypadCount; ++n)
        Controls.Joypads[n].Buttons = static_cast<uint16_t>(Get16(in + kInternalJoypads + 2 * n));
    for (int m = 0; m < 2; ++m) {
        MouseState &mouse = Controls.Mice[m];
        const uint8_t *p = in + kInternalMice + kMouseBytes * m;
        mouse.DeltaX = p[0];
        mouse.DeltaY = p[1];
        mouse.LastX = Get16(p + 2);
        mouse.LastY = Get16(p + 4);
        mouse.X = Get16(p + 6);
        mouse.Y = Get16(p + 8);
        mouse.Buttons = p[10];
    }
    SuperScopeState &s = Controls.SuperScope;
    s.X = Get16(in + kInternalScope);
    s.Y = Get16(in + kInternalScope + 2);
    s.Held = in[kInternalScope + 4];
    s.Pending = in[kInternalScope + 5];
    s.Report = in[kInternalScope + 6];
    JustifierState &j = Controls.Justifier;
    const uint8_t *p = in + kInternalJustifier;
    j.X[0] = Get16(p);
    j.X[1] = Get16(p + 2);
    j.Y[0] = Get16(p + 4);
    j.Y[1] = Get16(p + 6);
    j.Buttons = p[8];
    j.Offscreen[0] = p[9];
    j.Offscreen[1] = p[10];
    for (int port = 0; port < 2; ++port)
        for (int k = 0; k < 2; ++k) {
            const int8_t pad = static_cast<int8_t>(in[kInternalMp5 + 2 * port + k]);
            // Any negative slot becomes the one empty marker, so the live table holds a single
            // form of "no joypad".
            Controls.Mp5Pads[port][k] = pad < 0 ? kMp5EmptySlot : pad;
        }
}

} // namespace

// The order here is the byte order of the block. The fields up to `internal` add up to 86 bytes;
// the five rifle bytes, present from version 10, make it 91.
const FieldDescriptor kControlsSnapshotFields[] = {
    KZV_INT_FIELD(ControlsSnapshot, ver),
    KZV_FIELD(ControlsSnapshot, port1_read_idx, FieldBytes, 2, 6, kFieldNotDropped),
    KZV_FIELD(ControlsSnapshot, dummy1, FieldBytes, 4, 6, kFieldNotDropped),
    KZV_FIELD(ControlsSnapshot, port2_read_idx, FieldBytes, 2, 6, kFieldNotDropped),
    KZV_FIELD(ControlsSnapshot, dummy2, FieldBytes, 4, 6, kFieldNotDropped),
    KZV_FIELD(ControlsSnapshot, mouse_speed, FieldBytes, 2, 6, kFieldNotDropped),
    KZV_INT_FIELD(ControlsSnapshot, justifier_select),
    KZV_FIELD(ControlsSnapshot, dummy3, FieldBytes, 8, 6, kFieldNotDropped),
    KZV_INT_FIELD(ControlsSnapshot, pad_read),
    KZV_INT_FIELD(ControlsSnapshot, pad_read_last),
    KZV_FIELD(ControlsSnapshot, internal, FieldBytes, 60, 6, kFieldNotDropped),
    KZV_FIELD(ControlsSnapshot, internal_macs, FieldBytes, 5, kMacsDebut, kFieldNotDropped),
};
const int kControlsSnapshotFieldCount = static_cast<int>(std::size(kControlsSnapshotFields));

void KzvControlsSaveState(ControlsSnapshot &record)
{
    // Clears the dummy bytes as well, so equal controls give equal records.
    std::memset(&record, 0, sizeof record);
    record.ver = kControlsRecordVersion;
    std::memcpy(record.port1_read_idx, Controls.port1_read_idx, 2);
    std::memcpy(record.port2_read_idx, Controls.port2_read_idx, 2);
    for (int m = 0; m < 2; ++m)
        record.mouse_speed[m] = static_cast<uint8_t>((Controls.Mice[m].Buttons >> 4) & 3);
    record.justifier_select = (Controls.Justifier.Buttons & kJustifierSelect) ? 1 : 0;
    record.pad_read = Controls.pad_read;
    record.pad_read_last = Controls.pad_read_last;
    PackInternal(record.internal);
    const MacsRifleState &r = Controls.MacsRifle;
    Put16(record.internal_macs, r.X);
    Put16(record.internal_macs + 2, r.Y);
    record.internal_macs[4] = r.Buttons;
}

bool KzvControlsCheckState(const ControlsSnapshot &record, int)
{
    if (record.ver > kControlsRecordVersion)
        return false;
    // The slots are checked only for layouts whose `internal` bytes are applied on load; in older
    // layouts their content does not matter.
    if (record.ver > 1)
        for (int i = 0; i < 4; ++i)
            if (!ValidSlot(static_cast<int8_t>(record.internal[kInternalMp5 + i])))
                return false;
    return true;
}

void KzvControlsLoadState(const ControlsSnapshot &record, int version)
{
    // Layout 0 cannot restore a multitap in port 1, so the joypad in its first slot stands in, or
    // nothing if that slot is empty. The multitap stays selected and becomes current again when
    // the joypad latch next falls.
    if (Controls.CurrentDevices[0] == DeviceMp5 && record.ver == 0) {
        std::snprintf(KzvMessageText, sizeof KzvMessageText, "Old savestate has no support for MP5 in port 1.");
        KzvLogMessage(kLogWarn, kSnapshotMessage, KzvMessageText);
        Controls.SelectedDevices[0] = DeviceMp5;
        const int8_t pad = Controls.Mp5Pads[0][0];
        Controls.CurrentDevices[0] = (pad >= 0 && pad < kJoypadCount) ? pad : DeviceNone;
    }
    std::memcpy(Controls.port1_read_idx, record.port1_read_idx, 2);
    std::memcpy(Controls.port2_read_idx, record.port2_read_idx, 2);
    for (int m = 0; m < 2; ++m)
        Controls.Mice[m].Buttons |= static_cast<uint8_t>((record.mouse_speed[m] & 3) << 4);
    if (record.justifier_select & 1)
        Controls.Justifier.Buttons |= kJustifierSelect;
    else
        Controls.Justifier.Buttons &= ~kJustifierSelect;
    // The latch level is not in the record. It comes from the register image, which must therefore
    // be restored before this runs.
    Controls.JoypadStrobe = Memory.IoRegisters[0x4016] & 1;
    // Must follow the speed and select steps: from layout 2 on, the complete button bytes stored
    // here replace those bits.
    if (record.ver > 1)
        UnpackInternal(record.internal);
    // Blocks before version 10 carry no rifle, whatever their record layout says.
    if (record.ver > 3 && version >= kMacsDebut) {
        MacsRifleState &r = Controls.MacsRifle;
        r.X = Get16(record.internal_macs);
        r.Y = Get16(record.internal_macs + 2);
        r.Buttons = record.internal_macs[4];
    }
    // Layouts below 3 leave both read flags at their live values.
    if (record.ver > 2) {
        Controls.pad_read = record.pad_read;
        Controls.pad_read_last = record.pad_read_last;
    }
}

ControlsSnapshot ControlsSnapshotRecord;

namespace {

bool ControlsBlockPresent()
{
    return true;
}

void ControlsPreSave()
{
    KzvControlsSaveState(ControlsSnapshotRecord);
}

// Reads the staged bytes as a ControlsSnapshot, not the shared record, so a refusal leaves both
// the record and the controls alone.
bool ControlsCheck(const void *staged, int version)
{
    return KzvControlsCheckState(*static_cast<const ControlsSnapshot *>(staged), version);
}

// Expects the shared record to have been filled from the block already.
void ControlsPostLoad(int version)
{
    KzvControlsLoadState(ControlsSnapshotRecord, version);
}

} // namespace

const SnapshotChipBlock kControlsSnapshotBlock = {
    "CTL",
    ControlsBlockPresent,
    &ControlsSnapshotRecord,
    sizeof ControlsSnapshotRecord,
    kControlsSnapshotFields,
    static_cast<int>(std::size(kControlsSnapshotFields)),
    nullptr,
    0,
    ControlsPreSave,
    ControlsCheck,
    ControlsPostLoad,
};
