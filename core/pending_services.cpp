// Temporary bodies of services whose subsystems are not built yet. Each body sits under a comment
// naming what replaces it, and is deleted when the real one lands.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/chips/cx4.h"
#include "core/chips/obc1.h"
#include "core/chips/sdd1.h"
#include "core/chips/bsx.h"
#include "core/chips/msu1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/cpu/reset.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/scanline.h"
#include "core/sa1/sa1.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "core/services/snapshot_chips.h"
#include "libretro/core_services.h"

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMovieActive() { return false; }
// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieStop(int) {}

// Replaced by the controller ports (core/services/controls.cpp).
void KzvVerifyControllers() {}

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMovieSaveToSnapshot(std::vector<uint8_t> &) { return false; }
// Replaced by the movie runtime (core/services/movie.cpp).
int KzvMovieCheckSnapshot(const uint8_t *, size_t) { return -3; }
// Replaced by the movie runtime (core/services/movie.cpp).
int KzvMovieRestoreFromSnapshot(const uint8_t *, size_t) { return -3; }

// Replaced by the controller ports' controls block (core/services, issue 9): the CTL block with
// its 91-byte layout, written with record version 4 and no device state, read and not applied.
namespace {
struct PendingControlsSnapshot {
    uint8_t ver;
    uint8_t port1_read_idx[2];
    uint8_t dummy1[4];
    uint8_t port2_read_idx[2];
    uint8_t dummy2[4];
    uint8_t mouse_speed[2];
    uint8_t justifier_select;
    uint8_t dummy3[8];
    uint8_t pad_read;
    uint8_t pad_read_last;
    uint8_t internal[60];
    uint8_t internal_macs[5];
};
PendingControlsSnapshot PendingControls;
#define KZV_CTL(member, kind, debuted)                                                              \
    KZV_FIELD(PendingControlsSnapshot, member, kind, int32_t(sizeof(PendingControlsSnapshot::member)), \
              debuted, kFieldNotDropped)
const FieldDescriptor kPendingControlsFields[] = {
    KZV_CTL(ver, FieldInt, 6),           KZV_CTL(port1_read_idx, FieldBytes, 6),
    KZV_CTL(dummy1, FieldBytes, 6),      KZV_CTL(port2_read_idx, FieldBytes, 6),
    KZV_CTL(dummy2, FieldBytes, 6),      KZV_CTL(mouse_speed, FieldBytes, 6),
    KZV_CTL(justifier_select, FieldInt, 6), KZV_CTL(dummy3, FieldBytes, 6),
    KZV_CTL(pad_read, FieldInt, 6),      KZV_CTL(pad_read_last, FieldInt, 6),
    KZV_CTL(internal, FieldBytes, 6),    KZV_CTL(internal_macs, FieldBytes, 10),
};
#undef KZV_CTL
bool PendingControlsPresent() { return true; }
void PendingControlsPreSave()
{
    PendingControls = {};
    PendingControls.ver = 4;
}
} // namespace
const SnapshotChipBlock kControlsSnapshotBlock = {
    "CTL", PendingControlsPresent, &PendingControls, sizeof PendingControls, kPendingControlsFields,
    int(sizeof kPendingControlsFields / sizeof kPendingControlsFields[0]), nullptr, 0, PendingControlsPreSave,
    nullptr, nullptr,
};

// Replaced by the MSU-1 (core/chips/msu1.cpp).
bool KzvMsu1FilePresent() { return false; }
// Replaced by the Satellaview unit (core/chips/bsx.cpp): no image is recognised yet.
void KzvInitBsx() { Settings.BsxBiosIsCartridge = 0; }


// Replaced by the controller ports (subsystem 6).
void KzvControlsStopMultis() {}
void KzvControlsReset() {}
uint8_t KzvReadJoypadPort(uint16_t) { return 0; }
void KzvSetJoypadLatch(uint8_t) {}

// Replaced by the control mapping (core/services): the commands "JoypadN button" are kept as a pad
// and a button bit, reported presses build each pad's button word; multis, pointers and every
// other command are accepted and do nothing.
namespace {
constexpr const char *kPendingButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                                 "X",  "Y",    "L",    "R",     "Select", "Start"};
constexpr uint16_t kPendingButtonBits[12] = {0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x8000,
                                             0x0040, 0x4000, 0x0020, 0x0010, 0x2000, 0x1000};
struct PendingMapping {
    ControlId id;
    ControlCommand command;
};
std::vector<PendingMapping> PendingMap;
uint16_t PendingPads[8];
} // namespace
void KzvSetController(int, int, int8_t, int8_t, int8_t, int8_t) {}
ControlCommand KzvParseCommandName(const std::string &text)
{
    ControlCommand c{};
    c.bytes[0] = 255;
    if (text.size() > 8 && text.compare(0, 6, "Joypad") == 0 && text[6] >= '1' && text[6] <= '8' && text[7] == ' ')
        for (int b = 0; b < 12; ++b)
            if (text.compare(8, std::string::npos, kPendingButtonNames[b]) == 0) {
                c.bytes[0] = 1;
                c.bytes[4] = static_cast<uint8_t>(text[6] - '1');
                c.bytes[6] = static_cast<uint8_t>(kPendingButtonBits[b] >> 8);
                c.bytes[7] = static_cast<uint8_t>(kPendingButtonBits[b]);
            }
    return c;
}
bool KzvMapButton(ControlId id, ControlCommand command, bool)
{
    PendingMap.push_back({id, command});
    return true;
}
bool KzvMapPointer(ControlId, ControlCommand, bool) { return true; }
void KzvUnmapAllControls()
{
    PendingMap.clear();
    for (uint16_t &pad : PendingPads)
        pad = 0;
}
void KzvReportButton(ControlId id, bool pressed)
{
    for (const PendingMapping &m : PendingMap)
        if (m.id == id && m.command.bytes[0] == 1) {
            const uint16_t bit = static_cast<uint16_t>(m.command.bytes[6] << 8 | m.command.bytes[7]);
            uint16_t &pad = PendingPads[m.command.bytes[4] & 7];
            pad = pressed ? (pad | bit) : (pad & ~bit);
        }
}
void KzvReportPointer(ControlId, int16_t, int16_t) {}
void KzvSetControllerCrosshair(int, uint8_t, const char *, const char *) {}

// Replaced by the MSU-1 and Satellaview chips (subsystem 12).
uint8_t KzvMsu1ReadRegister(uint8_t) { return 0; }
void KzvMsu1WriteRegister(uint8_t, uint8_t) {}
uint8_t KzvBsxGetPpuRegister(uint16_t) { return 0; }
void KzvBsxSetPpuRegister(uint8_t, uint16_t) {}


// Replaced by the Satellaview unit (core/chips/bsx.cpp).
void KzvBsxReset() {}
// Replaced by the Satellaview unit (core/chips/bsx.cpp).
uint8_t KzvBsxGetByte(uint32_t) { return 0; }
// Replaced by the Satellaview unit (core/chips/bsx.cpp).
void KzvBsxSetByte(uint8_t, uint32_t) {}
// Replaced by the Satellaview unit (core/chips/bsx.cpp).
uint64_t KzvBsxGetBasePointer(uint32_t) { return 0; }
// Replaced by the MSU-1 (core/chips/msu1.cpp).
void KzvMsu1Reset() {}
// Replaced by the MSU-1 (core/chips/msu1.cpp).
void KzvMsu1OpenDataFile() {}

// Replaced by the controller ports (core/services/controls.cpp): pads 0 and 1 into $4218-$421B.
void KzvAutoJoypadRead()
{
    for (int port = 0; port < 2; ++port) {
        Memory.IoRegisters[0x4218 + 2 * port] = static_cast<uint8_t>(PendingPads[port]);
        Memory.IoRegisters[0x4219 + 2 * port] = static_cast<uint8_t>(PendingPads[port] >> 8);
    }
}
// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieUpdateFrame(bool) {}


// Replaced by the controller ports (core/services/controls.cpp): a joypad on each port, nothing held.
void KzvControlsEndFrame() {}
void KzvGetControllerType(int port, int &kind, int &id1, int &id2, int &id3, int &id4)
{
    kind = (port == 0 || port == 1) ? 1 : 0;
    id1 = kind ? port : -1;
    id2 = id3 = id4 = -1;
}
uint16_t KzvGetJoypadButtons(int pad) { return pad >= 0 && pad < 8 ? PendingPads[pad] : 0; }
bool KzvGetMouseState(int, KzvMouseState &) { return false; }
bool KzvGetSuperScopeState(int, KzvSuperScopeState &) { return false; }
bool KzvGetJustifierState(int, KzvJustifierState &) { return false; }

// Replaced by the movie runtime (core/services/movie.cpp).
char MovieFrameText[64];

// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1SetResampler(Resampler *) {}
// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1MixSamples(int) {}
// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1CloseFiles() {}
// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMoviePlaying() { return false; }
bool KzvMovieReadOnly() { return false; }
uint32_t KzvMovieCurrentFrame() { return 0; }
