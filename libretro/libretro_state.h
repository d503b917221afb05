// State of the libretro layer shared by its files: the front end's callbacks, directories, the
// loaded game's name, output geometry and the modes set by the core options.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <libretro.h>

#include "core/memory/core_linkage.h"
#include "filters/ntsc.h"

struct KzvFrontEndCallbackSet {
    retro_environment_t Environment;
    retro_video_refresh_t VideoRefresh;
    retro_audio_sample_t AudioSample;
    retro_audio_sample_batch_t AudioSampleBatch;
    retro_input_poll_t InputPoll;
    retro_input_state_t InputState;
    retro_log_printf_t LogPrintf; // null when the front end gave no log interface
};
extern KzvFrontEndCallbackSet KzvFrontEndCallbacks KZV_CORE_LOCAL;

// Save directory of the front end ("." when it gives none); nothing reads it.
extern std::string KzvSaveDirectory;
// File name of the game's path without directory and last extension.
extern std::string KzvGameBaseName;

extern bool KzvGameLoaded;
extern bool KzvGeometryDirty;
extern bool KzvRandomizeMemory;

struct KzvGeometry {
    int32_t Width;
    int32_t Height;
};
extern KzvGeometry KzvReportedGeometry;

extern int KzvOverscanMode; // 0 crop, 1 pad, 2 keep
extern int KzvAspectMode;   // 0 4:3, 1 4:3 scaled, 2 uncorrected, 3 ntsc, 4 pal, 5 auto
extern int KzvHiResBlend;   // 0 off, 1 blur, 2 merge
extern int KzvNtscMode;     // 0 off, 1-5 a preset

// Output of the core's NTSC option: 602 pixels per row, 1208-byte pitch, up to 478 rows after
// 8 rows of lead-in.
constexpr uint32_t kNtscOutputBytes = 596752;
constexpr uint32_t kNtscOutputPitch = 1208;
constexpr uint32_t kNtscOutputLeadIn = 9664;
extern uint8_t *KzvNtscOutputBuffer;
extern uint16_t *KzvNtscOutputRows;
extern NtscTable *KzvCoreNtscTable; // allocated by the first NTSC preset; never freed

extern int KzvPortDevices[8];
extern int KzvLightGunMode; // 0 light gun, 1 touchscreen
extern bool KzvSuperScopeReverseButtons;

// Access costs the overclock option chooses (the bus keeps its fixed costs).
struct KzvAccessCycles {
    uint32_t Fast, Slow, ExtraSlow;
};
extern KzvAccessCycles KzvCpuAccessCycles;

// Start-up faults a test may inject: each makes retro_init act as on a failed allocation.
struct KzvStartupFaultSet {
    bool CartMemory;
    bool Graphics;
    bool NtscBuffer;
};
extern KzvStartupFaultSet KzvStartupFaults;

// Device ids offered to the front end.
constexpr unsigned kDeviceMultitap = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned kDeviceSuperScope = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 0);
constexpr unsigned kDeviceJustifier = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 1);
constexpr unsigned kDeviceJustifierPair = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 2);
constexpr unsigned kDeviceMacsRifle = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 3);

// Memory ids of the two Sufami Turbo slots.
constexpr unsigned kMemorySufamiSlotA = 0x300;
constexpr unsigned kMemorySufamiSlotB = 0x400;

// Writes a message of the layer itself to the front end's log (dropped without one).
void KzvRetroLog(retro_log_level level, const char *format, ...);

// Core options (core_options.cpp).
void libretro_register_core_options(retro_environment_t environment);
void libretro_read_core_options();

// Controller ports (input_ports.cpp).
void libretro_declare_input_descriptors();
void libretro_bind_core_commands();
void libretro_report_input();
void libretro_reset_input_state();
extern const retro_controller_info KzvControllerInfoTable[9];
extern const retro_subsystem_info KzvSubsystemInfoTable[2];

// Firmware file (frontend_services.cpp): looked for in the game's directory, then in the system
// directory; true only when size bytes were read.
bool LoadFirmwareImage(uint8_t *buffer, const char *name, uint32_t size);

// Frame hand-over (frame_output.cpp): forgets the last frame (at start-up and each load).
void libretro_reset_frame_output();
