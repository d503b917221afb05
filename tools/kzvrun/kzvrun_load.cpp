/*
 * Starts the emulator core, loads one ROM into it and prints what was found. KzvrunLoad fills the
 * globals Memory and Settings that KzvrunPrintInfo reads, so it has to succeed first. Core
 * messages go to standard error, which keeps them apart from the printed `key: value` lines on
 * standard output.
 */
#include "kzvrun_load.h"

#include <cstdarg>
#include <cstdio>

#include "core/memory/cart_init.h"
#include "core/memory/cart_memory.h"
#include "core/memory/checksum.h"
#include "core/memory/layouts.h"
#include "core/memory/loader.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"

namespace {

// The runner's log: every message of the core on standard error.
void KzvrunLog(retro_log_level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace

bool KzvrunLoad(const std::string &path)
{
    // Set first, so that messages from the steps below already have somewhere to go.
    KzvFrontEndCallbacks.LogPrintf = &KzvrunLog;
    KzvResetCoreSettings();
    // Comes after the reset of the settings, which could otherwise overwrite it.
    Settings.SpriteTileBudget = 34; // the sprite core option's default
    if (!KzvAllocateCartMemory(Memory)) {
        KzvFreeCartMemory(Memory);
        std::fprintf(stderr, "Failed to init Memory or APU.\n");
        return false;
    }
    KzvSetUpGraphics();
    const PathParts parts = KzvBreakPath(path);
    // Stored before the load, so the folder is known while the loader runs.
    KzvGameDirectory = parts.drive + parts.directory;
    if (!KzvLoadRomFromFile(Memory, path)) {
        std::fprintf(stderr, "ROM loading failed...\n");
        return false;
    }
    return true;
}

void KzvrunPrintInfo()
{
    std::printf("title: %s\n", KzvPrintableTitle(Memory.RomTitle).c_str());
    std::printf("layout: %s\n", KzvLayoutName());
    std::printf("rom_size: %u\n", Memory.CalculatedSize);
    // The mask is the size minus one, and 0 stands for no SRAM: 0x1FFF prints 8192.
    std::printf("sram_size: %u\n", Memory.SramMask ? Memory.SramMask + 1 : 0);
    std::printf("region: %s\n", Settings.RegionPal ? "PAL" : "NTSC");
    std::printf("checksum_ok: %s\n", KzvChecksumIsGood(Memory) ? "yes" : "no");
    std::printf("crc32: %08X\n", Memory.RomCrc32);
    std::printf("chips: %s\n", KzvFormatChipList().c_str());
}
