// Temporary bodies of services whose subsystems are not built yet. Each body sits under a comment
// naming what replaces it, and is deleted when the real one lands.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/apu/apu.h"
#include "core/chips/bsx.h"
#include "core/chips/dsp.h"
#include "core/chips/msu1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/cpu/reset.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/scanline.h"
#include "core/sa1/sa1.h"
#include "core/services/cheats.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "core/superfx/superfx.h"
#include "libretro/core_services.h"

// Replaced by the console resets (core/cpu/reset.cpp).
void KzvPowerOnReset() {}

// Replaced by the sound processor's clock link (core/apu).
void KzvApuSetSpeedHack(int32_t) {}

// Replaced by the cheat engine (core/services/cheats.cpp).
void KzvDeleteCheatGroups() {}
// Replaced by the cheat engine (core/services/cheats.cpp).
bool KzvLoadCheatFile(const std::string &) { return false; }

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMovieActive() { return false; }
// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieStop(int) {}

// Replaced by the controller ports (core/services/controls.cpp).
void KzvVerifyControllers() {}

// Replaced by the save-state writer (core/services/snapshot.cpp).
void KzvAutoSaveOops(int) {}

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
// Replaced by the DSP chips (core/chips/dsp.cpp).
void KzvSelectDspHandlers(uint8_t)
{
    DspReadHandler = nullptr;
    DspWriteHandler = nullptr;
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

// Replaced by the sound processor's port link (subsystem 5).
void KzvApuWritePort(uint8_t, uint8_t) {}
uint8_t KzvApuReadPort(uint8_t) { return 0; }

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

// Replaced by the frame lifecycle (core/ppu/frame.cpp).
void KzvApplyDisplayMode() {}

// Replaced by the scanline renderer (core/ppu/scanline.cpp): only records that the latched lines
// were drawn.
void KzvRenderToLine() { PpuInternals.FirstUndrawnLine = PpuInternals.LatchedLineEnd; }
