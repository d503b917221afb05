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
#include "core/superfx/superfx.h"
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

// Replaced by the S-RTC (core/chips/srtc.cpp).
void SrtcInit() {}
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
void Spc7110Init() {}
// Replaced by the MSU-1 (core/chips/msu1.cpp).
bool KzvMsu1FilePresent() { return false; }
// Replaced by the Seta chips (core/chips/seta.cpp).
void KzvSelectSetaHandlers(uint8_t)
{
    SetaReadHandler = nullptr;
    SetaWriteHandler = nullptr;
}
// Replaced by the Satellaview unit (core/chips/bsx.cpp): no image is recognised yet.
void KzvInitBsx() { Settings.BsxBiosIsCartridge = 0; }

// Replaced by the SuperFX (core/superfx).
void KzvZeroSuperFXState() {}

// Replaced by the libretro interface's log service (libretro/): messages go to standard error.
void KzvLogMessage(int, int, const char *text) { std::fprintf(stderr, "%s\n", text); }
// Replaced by the libretro interface's directories (libretro/).
std::string KzvGameDirectory;
std::string KzvSystemDirectory = ".";
// Replaced by the libretro interface's directories (libretro/).
std::string KzvDirectoryFor(int kind) { return kind == 10 ? KzvSystemDirectory : KzvGameDirectory; }

// Replaced by the controller ports (subsystem 6).
void KzvControlsStopMultis() {}
void KzvControlsReset() {}
uint8_t KzvReadJoypadPort(uint16_t) { return 0; }
void KzvSetJoypadLatch(uint8_t) {}

// Replaced by the MSU-1, Satellaview and S-RTC chips (subsystem 12).
uint8_t KzvMsu1ReadRegister(uint8_t) { return 0; }
void KzvMsu1WriteRegister(uint8_t, uint8_t) {}
uint8_t KzvBsxGetPpuRegister(uint16_t) { return 0; }
void KzvBsxSetPpuRegister(uint8_t, uint16_t) {}
uint8_t SrtcRead() { return 0; }
void SrtcWrite(uint8_t) {}

// Replaced by the SA-1 register window (subsystem 10).
void KzvSa1WriteRegister(uint8_t, uint16_t) {}
uint8_t KzvSa1ReadRegister(uint16_t) { return 0; }

// Replaced by the SuperFX register window (subsystem 11).
void KzvWriteSuperFXPort(uint8_t, uint16_t) {}
uint8_t KzvReadSuperFXPort(uint16_t) { return 0; }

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
// Replaced by the Seta chips (core/chips/seta.cpp).
uint8_t KzvSetaDspRead(uint32_t) { return 0; }
// Replaced by the Seta chips (core/chips/seta.cpp).
void KzvSetaDspWrite(uint8_t, uint32_t) {}
// Replaced by the Seta chips (core/chips/seta.cpp).
uint8_t KzvSt018Read(uint16_t) { return 0; }
// Replaced by the Seta chips (core/chips/seta.cpp).
void KzvSt018Write(uint8_t, uint16_t) {}
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
uint8_t Spc7110ReadDataRom(uint32_t) { return 0; }
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
uint8_t Spc7110ReadRegister(uint16_t) { return 0; }
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
uint64_t Spc7110BankPointer(uint32_t) { return 0; }
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
void Spc7110Reset() {}
// Replaced by the S-RTC (core/chips/srtc.cpp).
void SrtcReset() {}
// Replaced by the Cx4 (core/chips/cx4.cpp).
uint8_t KzvCx4GetByte(uint32_t) { return 0; }
// Replaced by the Cx4 (core/chips/cx4.cpp).
void KzvCx4SetByte(uint8_t, uint16_t) {}
// Replaced by the Cx4 (core/chips/cx4.cpp).
uint64_t KzvCx4GetBasePointer(uint32_t) { return 0; }
// Replaced by the Cx4 (core/chips/cx4.cpp).
uint8_t *KzvCx4GetMemPointer(uint16_t) { return nullptr; }
// Replaced by the Cx4 (core/chips/cx4.cpp).
void KzvCx4Reset() {}
// Replaced by the OBC1 (core/chips/obc1.cpp).
uint8_t KzvObc1Read(uint16_t) { return 0; }
// Replaced by the OBC1 (core/chips/obc1.cpp).
void KzvObc1Write(uint8_t, uint16_t) {}
// Replaced by the OBC1 (core/chips/obc1.cpp).
uint64_t KzvObc1BlockPointer(uint32_t) { return 0; }
// Replaced by the OBC1 (core/chips/obc1.cpp).
uint8_t *KzvObc1AddressPointer(uint16_t) { return nullptr; }
// Replaced by the OBC1 (core/chips/obc1.cpp).
void KzvObc1Reset() {}
// Replaced by the S-DD1 (core/chips/sdd1.cpp).
void KzvSdd1Reset() {}

// Replaced by the controller ports (core/services/controls.cpp).
void KzvAutoJoypadRead() {}
// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieUpdateFrame(bool) {}

// Replaced by the SuperFX (core/superfx).
void KzvRunSuperFXLine() {}
// Replaced by the SuperFX (core/superfx).
void KzvRestartSuperFX() {}

// Replaced by the SA-1 state record (core/sa1).
KzvSa1State Sa1State;
// Replaced by the SA-1 run loop (core/sa1): the SA-1 is kept level with the main processor.
void KzvSa1RunSlice() { Sa1State.Cycles = 3 * Cpu.Cycles; }
// Replaced by the SA-1 reset (core/sa1).
void KzvSa1Reset() {}

// Replaced by the libretro interface's audio hand-over (libretro/).
void libretro_push_frame_audio() {}

// Replaced by the S-DD1 (core/chips/sdd1.cpp): gives the bytes 0, 1, 2, ... in place of the
// decompressed data.
void KzvSdd1Decompress(uint8_t *out, const uint8_t *, int count)
{
    const uint32_t n = count == 0 ? 0x10000u : static_cast<uint32_t>(count) & 0xFFFF;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(i);
    }
}
// Replaced by the S-DD1 (core/chips/sdd1.cpp).
void KzvSdd1MapBank(int, int) {}
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
void Spc7110WriteRegister(uint8_t, uint16_t) {}
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
uint8_t Spc7110DecompReadByte() { return 0; }
// Replaced by the SPC7110 (core/chips/spc7110.cpp).
void Spc7110ReduceRemainingCount(uint32_t) {}

// Replaced by the controller ports (core/services/controls.cpp): a joypad on each port, nothing held.
void KzvControlsEndFrame() {}
void KzvGetControllerType(int port, int &kind, int &id1, int &id2, int &id3, int &id4)
{
    kind = (port == 0 || port == 1) ? 1 : 0;
    id1 = kind ? port : -1;
    id2 = id3 = id4 = -1;
}
uint16_t KzvGetJoypadButtons(int) { return 0; }
bool KzvGetMouseState(int, KzvMouseState &) { return false; }
bool KzvGetSuperScopeState(int, KzvSuperScopeState &) { return false; }
bool KzvGetJustifierState(int, KzvJustifierState &) { return false; }

// Replaced by the movie runtime (core/services/movie.cpp).
char MovieFrameText[64];


// Replaced by the libretro interface's frame hand-over and port hooks (libretro/).
bool KzvPresentFrame(uint32_t width, uint32_t height)
{
    KzvSendFrameToHost(width, height);
    return true;
}
void KzvSendFrameToHost(uint32_t, uint32_t) {}
bool KzvFrameStartHook() { return true; }
void KzvSramAutoSaveHook() {}

// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1SetResampler(Resampler *) {}
// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1MixSamples(int) {}
// Replaced by the MSU-1 audio path (core/chips/msu1.cpp).
void KzvMsu1CloseFiles() {}
// Replaced by the libretro interface's file naming (libretro/): this front end names no files.
std::string KzvMakeNumberedFilename(const char *) { return std::string(); }
// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMoviePlaying() { return false; }
bool KzvMovieReadOnly() { return false; }
uint32_t KzvMovieCurrentFrame() { return 0; }
