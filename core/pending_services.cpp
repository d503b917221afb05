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
#include "core/services/emulator_commands.h"
#include "core/services/movie.h"
#include "core/services/snapshot.h"
#include "core/services/snapshot_chips.h"
#include "libretro/core_services.h"

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMovieActive() { return false; }
// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieStop(int) {}

// Replaced by the emulator commands (core/services/emulator_commands.cpp).
void KzvExecuteEmulatorCommand(ControlCommand, bool) {}

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMovieSaveToSnapshot(std::vector<uint8_t> &) { return false; }
// Replaced by the movie runtime (core/services/movie.cpp).
int KzvMovieCheckSnapshot(const uint8_t *, size_t) { return -3; }
// Replaced by the movie runtime (core/services/movie.cpp).
int KzvMovieRestoreFromSnapshot(const uint8_t *, size_t) { return -3; }


// Replaced by the movie runtime (core/services/movie.cpp).
void KzvMovieUpdateFrame(bool) {}


// Replaced by the movie runtime (core/services/movie.cpp).
char MovieFrameText[64];

// Replaced by the movie runtime (core/services/movie.cpp).
bool KzvMoviePlaying() { return false; }
bool KzvMovieReadOnly() { return false; }
uint32_t KzvMovieCurrentFrame() { return 0; }
