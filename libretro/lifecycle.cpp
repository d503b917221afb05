// The core's lifecycle through the libretro interface: callbacks, start-up and shutdown, game
// loads in every form, system and audio/video information.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/apu/resampler.h"
#include "core/chips/bsx.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/reset.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/services/controls.h"
#include "core/services/control_mapping.h"
#include "libretro/core_info.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"

// These globals are the core's shared state. The retro_set_ functions fill the callbacks,
// retro_init brings the rest to a known start, and the load functions set KzvGameLoaded and the
// game's name.
KzvFrontEndCallbackSet KzvFrontEndCallbacks;
std::string KzvSaveDirectory = ".";
std::string KzvGameBaseName;
bool KzvGameLoaded;
bool KzvGeometryDirty;
bool KzvRandomizeMemory;
KzvGeometry KzvReportedGeometry = {256, 224};
int KzvOverscanMode;
int KzvAspectMode;
// This pointer owns the allocation. KzvNtscOutputRows points kNtscOutputLeadIn bytes into the same
// block, so it is cleared together with this one and must not be freed itself.
uint8_t *KzvNtscOutputBuffer;
uint16_t *KzvNtscOutputRows;
int KzvPortDevices[8];
// A set flag makes retro_init behave as if that allocation had failed, without attempting it, and
// so leads to FailStartup.
KzvStartupFaultSet KzvStartupFaults;

namespace {

// One size serves both firmware files. The assertion below stops the build if either outgrows the
// buffer that LoadFirmwareImage is handed.
constexpr uint32_t kFirmwareBufferSize = 0x100000;
static_assert(kKzvSufamiFirmwareSize <= kFirmwareBufferSize && kKzvBsxFirmwareSize <= kFirmwareBufferSize);
constexpr size_t kMaxSpecialRecords = 3;
// The front end passes a subsystem's id back as the type in retro_load_game_special, so these
// values must agree with the ids in KzvSubsystemInfoTable.
constexpr unsigned kGameTypeBsx = 0x1101;
constexpr unsigned kGameTypeLink = 0x1102;
constexpr unsigned kGameTypeSufami = 0x1103;
constexpr unsigned kGameTypeMultiCart = 0x1105;

constexpr double kNtscFps = 60.098811862348406;
constexpr double kPalFps = 50.006978908188586;
constexpr double kSampleRate = 32040.0;

// Calls through the stored pointer without testing it, so retro_set_environment must have run
// first.
bool Environment(unsigned command, void *data)
{
    return KzvFrontEndCallbacks.Environment && KzvFrontEndCallbacks.Environment(command, data);
}

// The front end may refuse the command, or accept it and still leave the pointer null; both give
// the current directory. The result is a copy, so it does not depend on how long the front end
// keeps its string.
std::string AskDirectory(unsigned command)
{
    const char *dir = nullptr;
    if (Environment(command, &dir) && dir)
        return std::string(dir).substr(0, 4095);
    return ".";
}

// Reached from three points in retro_init, at which different parts have been set up. Each release
// call must therefore cope with a part that was not started yet; std::free accepts the null
// buffer. It ends the process, so the code after each check in retro_init can rely on success.
[[noreturn]] void FailStartup()
{
    KzvFreeCartMemory(Memory);
    KzvDeinitSound();
    KzvFreeGraphics();
    std::free(KzvNtscOutputBuffer);
    KzvNtscOutputBuffer = nullptr;
    KzvNtscOutputRows = nullptr;
    KzvRetroLog(RETRO_LOG_ERROR, "Failed to init Memory or APU.\n");
    std::exit(1);
}

bool IsSufamiTurboCart(const uint8_t *data, size_t size)
{
    // The size test comes first because it keeps both comparisons inside the image. Sizes from 512
    // KiB to 1 MiB inclusive pass, and an image with the second text at offset 16 is turned down
    // although it starts with the first.
    return size >= 0x80000 && size <= 0x100000 && std::memcmp(data, "BANDAI SFC-ADX", 14) == 0 &&
           std::memcmp(data + 16, "SFC-ADX BACKUP", 14) != 0;
}

// One valid header is enough. An image of exactly 0x8000 bytes can only be tested at 0x7FC0, since
// 0xFFC0 needs 0x10000 bytes; anything below 0x8000 gives false.
bool IsBsxCart(const uint8_t *data, size_t size)
{
    // Both header positions must lie inside the image; a shorter image is no BS-X cartridge.
    for (size_t at : {size_t{0xFFC0}, size_t{0x7FC0}})
        if (size >= at + 0x20 && KzvBsxCheckHeader(data + at) == 1)
            return true;
    return false;
}

// Game directory and base name of a path: the last '/' first, else the last '\'.
void TakeGameName(const char *path)
{
    const std::string full = std::string(path).substr(0, 1023);
    size_t cut = full.rfind('/');
    if (cut == std::string::npos)
        cut = full.rfind('\\');
    // For "/roms/a.b/game.v1.sfc" the directory is "/roms/a.b" and the base name "game.v1": only
    // the last extension goes, and dots in the directory do not count because the name is cut out
    // first. A bare "game.sfc" gives an empty directory.
    KzvGameDirectory = cut == std::string::npos ? std::string() : full.substr(0, cut);
    std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    KzvGameBaseName = name;
}

bool AcceptPixelFormat()
{
    retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
    return Environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
}

// Last step of both load functions, called once the loader has succeeded. It can still turn the
// load into a failure, so its result must be returned to the front end.
bool FinishLoad(bool randomize)
{
    libretro_reset_frame_output();
    if (!AcceptPixelFormat()) {
        // Without the pixel format nothing can be shown: the game does not count as loaded.
        KzvGameLoaded = false;
        return false;
    }
    KzvGeometryDirty = true;
    // Only retro_load_game asks for this; special loads pass false and leave Wram as the loader
    // left it. The seed is the time in seconds, so two loads within one second get the same bytes.
    if (randomize && KzvRandomizeMemory) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (uint8_t &byte : Memory.Wram)
            byte = static_cast<uint8_t>(std::rand());
    }
    return true;
}

// Picks the loader by looking at the image: Sufami Turbo first, then BS-X, then a plain ROM. The
// first two need a firmware file, and if it cannot be read the load fails rather than falling
// through to the plain loader.
bool LoadFromMemory(const retro_game_info *game)
{
    const auto *data = static_cast<const uint8_t *>(game->data);
    const size_t size = game->size;
    if (!data || size == 0)
        return false;
    if (IsSufamiTurboCart(data, size)) {
        std::vector<uint8_t> firmware(kFirmwareBufferSize);
        return LoadFirmwareImage(firmware.data(), kKzvSufamiFirmware, kKzvSufamiFirmwareSize) &&
               KzvLoadMultiCartFromMemory(Memory, data, size, nullptr, 0, firmware.data(), kKzvSufamiFirmwareSize);
    }
    if (IsBsxCart(data, size)) {
        std::vector<uint8_t> firmware(kFirmwareBufferSize);
        // Here the firmware takes the first cartridge position and the image the second, whereas a
        // Sufami Turbo image goes first and its firmware is passed in the last pair of arguments.
        return LoadFirmwareImage(firmware.data(), kKzvBsxFirmware, kKzvBsxFirmwareSize) &&
               KzvLoadMultiCartFromMemory(Memory, firmware.data(), kKzvBsxFirmwareSize, data, size, nullptr, 0);
    }
    return KzvLoadRomFromMemory(Memory, data, size, KzvGameBaseName.c_str());
}

struct SpecialRecord {
    const uint8_t *data;
    size_t size;
};

// Returns a view into the front end's buffer with leading extras skipped; nothing is copied. A
// record without data comes back unchanged.
SpecialRecord TrimSpecialRecord(const retro_game_info &info)
{
    SpecialRecord r{static_cast<const uint8_t *>(info.data), info.size};
    if (!r.data || !r.size)
        return r;
    // A copier header shows as 512 bytes beyond a multiple of 8192: 0x100200 bytes leave a
    // remainder of 512 and become 0x100000. LoadForceCopierHeader strips 512 bytes whatever the
    // remainder, and wins if both settings are on. The inner test keeps a file of 512 bytes or
    // fewer from shrinking to nothing.
    if (((r.size % 8192) == 512 && !Settings.LoadForceNoCopierHeader) || Settings.LoadForceCopierHeader) {
        if (r.size > 512) {
            r.data += 512;
            r.size -= 512;
            KzvRetroLog(RETRO_LOG_INFO, "ROM header removed\n");
        }
    }
    // Must follow the header removal, as both offsets count from the start of the real image. The
    // signature at 0 and again at 0x100000 means another image precedes the game. An image of
    // 0x180000 bytes leaves 0x80000, the smallest size IsSufamiTurboCart accepts.
    if (r.size >= 0x100000 + 14 && std::memcmp(r.data, "BANDAI SFC-ADX", 14) == 0 &&
        std::memcmp(r.data + 0x100000, "BANDAI SFC-ADX", 14) == 0) {
        r.data += 0x100000;
        r.size -= 0x100000;
        KzvRetroLog(RETRO_LOG_INFO, "Sufami Turbo Multi-ROM bios removed\n");
    }
    return r;
}

} // namespace

void KzvRetroLog(retro_log_level level, const char *format, ...)
{
    if (!KzvFrontEndCallbacks.LogPrintf)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again. Text beyond 1023 characters is cut off, and without a log callback messages are
    // dropped.
    KzvFrontEndCallbacks.LogPrintf(level, "%s", text);
}

unsigned retro_api_version() { return RETRO_API_VERSION; }

void retro_set_environment(retro_environment_t callback)
{
    // Stored first, because the Environment helper used below reads it from here.
    KzvFrontEndCallbacks.Environment = callback;
    Environment(RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO, const_cast<retro_subsystem_info *>(KzvSubsystemInfoTable));
    libretro_register_core_options(callback);
    Environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info *>(KzvControllerInfoTable));
}

void retro_set_video_refresh(retro_video_refresh_t callback) { KzvFrontEndCallbacks.VideoRefresh = callback; }
void retro_set_audio_sample(retro_audio_sample_t callback) { KzvFrontEndCallbacks.AudioSample = callback; }
void retro_set_audio_sample_batch(retro_audio_sample_batch_t callback)
{
    KzvFrontEndCallbacks.AudioSampleBatch = callback;
}
void retro_set_input_poll(retro_input_poll_t callback) { KzvFrontEndCallbacks.InputPoll = callback; }
void retro_set_input_state(retro_input_state_t callback) { KzvFrontEndCallbacks.InputState = callback; }

// Needs the environment callback. The log interface is fetched before anything that may report an
// error, then settings and state are reset, and only then are memory, sound and graphics set up.
void retro_init()
{
    retro_log_callback log{};
    KzvFrontEndCallbacks.LogPrintf = Environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr;
    KzvSystemDirectory = AskDirectory(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY);
    KzvSaveDirectory = AskDirectory(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY);
    bool achievements = true;
    Environment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);

    KzvResetCoreSettings();
    Cpu.Flags = 0;
    KzvOverscanMode = 0;
    KzvAspectMode = 0;
    KzvHiResBlend = 0;
    KzvNtscMode = 0;
    KzvLightGunMode = 0;
    KzvSuperScopeReverseButtons = false;
    KzvRandomizeMemory = false;
    KzvGameLoaded = false;
    KzvGameDirectory.clear();
    KzvGameBaseName.clear();

    // The chain stops at the first failure, so sound output is not opened without cartridge
    // memory.
    if (KzvStartupFaults.CartMemory || !KzvAllocateCartMemory(Memory) || !KzvOpenSoundOutput())
        FailStartup();
    KzvInitSound(32);
    KzvSetSoundMute(false);
    KzvSetSamplesAvailableCallback(nullptr, nullptr);

    KzvNtscOutputBuffer =
        KzvStartupFaults.NtscBuffer ? nullptr : static_cast<uint8_t *>(std::calloc(kNtscOutputBytes, 1));
    if (!KzvNtscOutputBuffer)
        FailStartup();
    KzvNtscOutputRows = reinterpret_cast<uint16_t *>(KzvNtscOutputBuffer + kNtscOutputLeadIn);
    if (KzvStartupFaults.Graphics || !KzvSetUpGraphics())
        FailStartup();

    KzvSetController(0, ControllerJoypad, 0, -1, -1, -1);
    KzvSetController(1, ControllerJoypad, 1, -1, -1, -1);
    std::memset(KzvPortDevices, 0, sizeof KzvPortDevices);
    // KzvPortDevices holds libretro device ids and must match the controllers plugged in just
    // above: joypads on ports 0 and 1, and 0 for the other six.
    KzvPortDevices[0] = KzvPortDevices[1] = RETRO_DEVICE_JOYPAD;
    KzvUnmapAllControls();
    libretro_bind_core_commands();
    libretro_reset_input_state();
    libretro_reset_frame_output();

    unsigned level = 12;
    Environment(RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL, &level);
}

// Releases what retro_init took. The buffer pointers are nulled, so a second call frees nothing
// twice and a later retro_init starts from a clean state.
void retro_deinit()
{
    KzvDeinitSound();
    KzvFreeCartMemory(Memory);
    KzvFreeGraphics();
    KzvUnmapAllControls();
    std::free(KzvNtscOutputBuffer);
    KzvNtscOutputBuffer = nullptr;
    KzvNtscOutputRows = nullptr;
    KzvGameLoaded = false;
}

void retro_get_system_info(retro_system_info *info)
{
    std::memset(info, 0, sizeof *info);
    info->library_name = kKzvCoreName;
    info->library_version = kKzvCoreVersion;
    info->valid_extensions = kKzvCoreExtensions;
    // Decides which way retro_load_game usually goes: when true the front end hands over a path
    // and leaves the data to the core, otherwise it reads the file itself.
    info->need_fullpath = kKzvCoreNeedsFullpath;
    info->block_extract = false;
}

void retro_get_system_av_info(retro_system_av_info *info)
{
    std::memset(info, 0, sizeof *info);
    // Modes 0 and 1 fix the height; any other mode follows the height the PPU has at the moment of
    // the call. That can be 0, so hd takes its place as the divisor below.
    const unsigned h = KzvOverscanMode == 0 ? 224 : KzvOverscanMode == 1 ? 239 : Ppu.ScreenHeight;
    const double hd = h ? h : 224;
    info->geometry.base_width = 256;
    info->geometry.base_height = h;
    // The front end may size its buffers by these limits, so no frame sent to it may be larger.
    info->geometry.max_width = 604;
    info->geometry.max_height = 478;
    float aspect;
    switch (KzvAspectMode) {
    case 0:
        aspect = 4.0f / 3.0f;
        break;
    case 1:
        // The cast to int keeps the subtraction signed, as h is unsigned. Height 224 gives 254 * 4
        // / 768, about 1.323, and 239 gives about 1.245.
        aspect = static_cast<float>(478 - static_cast<int>(h)) * 4.0f / 768.0f;
        break;
    case 2:
        aspect = 256.0f / static_cast<float>(hd);
        break;
    case 3:
        // At height 224 this is about 1.306, and mode 4 gives about 1.584; mode 2 is the bare 256
        // / 224, about 1.143.
        aspect = static_cast<float>(12272727.0 * 0.5 / 5369318.181818 * 256.0 / hd);
        break;
    case 4:
        aspect = static_cast<float>(14750000.0 * 0.5 / 5320342.5 * 256.0 / hd);
        break;
    default:
        // Follows the region of the loaded game: the quarter clocks equal the divisors of modes 4
        // and 3, so PAL gives the result of mode 4 and NTSC that of mode 3.
        aspect = Settings.RegionPal ? static_cast<float>(14750000.0 * 0.5 / (21281370.0 * 0.25) * 256.0 / hd)
                                    : static_cast<float>(12272727.0 * 0.5 / (21477272.727272 * 0.25) * 256.0 / hd);
        break;
    }
    info->geometry.aspect_ratio = aspect;
    info->timing.fps = Settings.RegionPal ? kPalFps : kNtscFps;
    info->timing.sample_rate = kSampleRate;
    KzvReportedGeometry = {256, static_cast<int32_t>(h)};
}

unsigned retro_get_region() { return Settings.RegionPal ? RETRO_REGION_PAL : RETRO_REGION_NTSC; }

bool retro_load_game(const retro_game_info *game)
{
    libretro_declare_input_descriptors();
    libretro_read_core_options();
    // Cleared before the first check, so that a failed load does not leave an earlier game marked
    // as loaded.
    KzvGameLoaded = false;
    if (!game || (!game->data && !game->path)) {
        KzvRetroLog(RETRO_LOG_ERROR, "ROM loading failed...\n");
        return false;
    }
    // Both roads take the game's directory and name, so that files named after the game (patches,
    // cheats, MSU-1 data) are found beside it.
    if (game->path)
        TakeGameName(game->path);
    // The path is not null here, since the check above demands data or a path. Null data with a
    // size other than 0 goes to LoadFromMemory, which refuses it.
    if (!game->data && game->size == 0)
        KzvGameLoaded = KzvLoadRomFromFile(Memory, game->path);
    else
        KzvGameLoaded = LoadFromMemory(game);
    if (!KzvGameLoaded) {
        KzvRetroLog(RETRO_LOG_ERROR, "ROM loading failed...\n");
        return false;
    }
    return FinishLoad(true);
}

bool retro_load_game_special(unsigned type, const retro_game_info *info, size_t count)
{
    // KzvRetroLog takes these texts as its format, so they must not contain a percent sign. An
    // unknown type keeps this first text and fails further down, as no branch accepts it.
    const char *failure = "Multi-cart ROM loading failed...\n";
    switch (type) {
    case kGameTypeBsx:
        failure = "BSX ROM loading failed...\n";
        break;
    case kGameTypeLink:
    case kGameTypeMultiCart:
        failure = "Multirom loading failed...\n";
        break;
    case kGameTypeSufami:
        failure = "Sufami Turbo ROM loading failed...\n";
        break;
    default:
        break;
    }
    libretro_declare_input_descriptors();
    KzvGameLoaded = false;
    libretro_read_core_options();
    // At most three records, each present and holding data or a path.
    bool usable = info && count >= 1 && count <= kMaxSpecialRecords;
    // Stops at the first record with neither data nor path; a null info is not touched, because
    // usable is already false.
    for (size_t i = 0; usable && i < count; ++i)
        usable = info[i].data || info[i].path;
    if (!usable) {
        KzvRetroLog(RETRO_LOG_ERROR, failure);
        return false;
    }
    SpecialRecord rec[kMaxSpecialRecords] = {};
    for (size_t i = 0; i < count; ++i)
        rec[i] = TrimSpecialRecord(info[i]);

    // Stays false unless a branch below matches both type and count. Three records pass the check
    // above, but no branch takes them, so they end in the failure message.
    bool loaded = false;
    std::vector<uint8_t> firmware; // only the loads that read a firmware file take its memory
    // Sizes the vector on first use and returns its start. The later firmware.data() calls see the
    // same bytes, as nothing resizes it in between.
    auto firmwareBuffer = [&firmware] {
        firmware.resize(kFirmwareBufferSize);
        return firmware.data();
    };
    if (type == kGameTypeBsx && (count == 1 || count == 2)) {
        // The game is the last record: rec[0] of one, rec[1] of two, in which case the first is
        // not used.
        const SpecialRecord &r = rec[count - 1];
        loaded = KzvLoadRomFromMemory(Memory, r.data, r.size, nullptr);
    } else if ((type == kGameTypeLink || type == kGameTypeMultiCart) && count == 2) {
        // The data pointer is tested first because a record may carry only a path, and
        // IsSufamiTurboCart compares bytes without a null check. Only the first record decides
        // whether the pair is loaded with the Sufami Turbo firmware.
        if (rec[0].data && IsSufamiTurboCart(rec[0].data, rec[0].size)) {
            KzvRetroLog(RETRO_LOG_ERROR, "Cart is Sufami Turbo...\n");
            if (LoadFirmwareImage(firmwareBuffer(), kKzvSufamiFirmware, kKzvSufamiFirmwareSize)) {
                KzvRetroLog(RETRO_LOG_INFO, "Loading Sufami Turbo link game\n");
                loaded = KzvLoadMultiCartFromMemory(Memory, rec[0].data, rec[0].size, rec[1].data, rec[1].size,
                                                    firmware.data(), kKzvSufamiFirmwareSize);
            }
        } else {
            KzvRetroLog(RETRO_LOG_INFO, "Loading Multi-Cart link game\n");
            loaded = KzvLoadMultiCartFromMemory(Memory, rec[0].data, rec[0].size, rec[1].data, rec[1].size,
                                                nullptr, 0);
        }
    } else if (type == kGameTypeSufami && count == 2) {
        loaded = LoadFirmwareImage(firmwareBuffer(), kKzvSufamiFirmware, kKzvSufamiFirmwareSize) &&
                 KzvLoadMultiCartFromMemory(Memory, rec[0].data, rec[0].size, rec[1].data, rec[1].size,
                                            firmware.data(), kKzvSufamiFirmwareSize);
    }
    if (!loaded) {
        KzvRetroLog(RETRO_LOG_ERROR, failure);
        return false;
    }
    // Must precede FinishLoad, which clears the flag again if the front end refuses the pixel
    // format.
    KzvGameLoaded = true;
    return FinishLoad(false);
}

// Cartridge memory belongs to the core's lifetime, not the game's: retro_init allocates it and
// retro_deinit frees it, so the next load can use it again.
void retro_unload_game() {}

void retro_reset() { KzvWarmReset(); }
