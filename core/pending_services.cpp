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








