// What the core asks of its surroundings in a libretro build (log, directories, firmware files,
// snapshot streams, file names, frame hooks) and the exports that reach the core's memory, save
// states and cheats.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/chips/srtc.h"
#include "core/memory/cart_memory.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/memory/stream.h"
#include "core/services/cheats.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"

std::string KzvGameDirectory;
std::string KzvSystemDirectory = ".";

namespace {

constexpr int kFirmwareDirectoryKind = 10;
constexpr uint32_t kLargestSramRegion = 0x20000;
constexpr uint32_t kSramSizeCodeLimit = 7; // 1024 << 7 = 128 KiB
constexpr size_t kCheatTextLimit = 255;

uint32_t SramRegionSize(uint32_t code, uint32_t storeLimit)
{
    if (code == 0)
        return 0;
    const uint32_t size = 1024u << (code < kSramSizeCodeLimit ? code : kSramSizeCodeLimit);
    return size < storeLimit ? size : storeLimit;
}

bool FastStateQuery()
{
    int flags = -1;
    if (KzvFrontEndCallbacks.Environment &&
        KzvFrontEndCallbacks.Environment(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &flags)) {
        Settings.FastSavestate = (flags >> 2) & 1;
        return true;
    }
    return false;
}

} // namespace

void KzvLogMessage(int type, int, const char *text)
{
    if (!KzvFrontEndCallbacks.LogPrintf)
        return;
    retro_log_level level = RETRO_LOG_DEBUG;
    if (type == kLogWarn)
        level = RETRO_LOG_WARN;
    else if (type == kLogInfo)
        level = RETRO_LOG_INFO;
    else if (type == kLogError)
        level = RETRO_LOG_ERROR;
    KzvFrontEndCallbacks.LogPrintf(level, "%s\n", text ? text : "");
}

std::string KzvDirectoryFor(int kind) { return kind == kFirmwareDirectoryKind ? KzvSystemDirectory : KzvGameDirectory; }

bool LoadFirmwareImage(uint8_t *buffer, const char *name, uint32_t size)
{
    // The game's directory (or, with none, the current directory) first, then the system
    // directory; a short file counts as a failure.
    std::FILE *file = std::fopen(KzvAssemblePath("", KzvGameDirectory, name, "").c_str(), "rb");
    if (!file)
        file = std::fopen(KzvAssemblePath("", KzvSystemDirectory, name, "").c_str(), "rb");
    if (!file)
        return false;
    const size_t read = std::fread(buffer, 1, size, file);
    std::fclose(file);
    return read == size;
}

bool KzvOpenSnapshotStream(const std::string &path, bool forReading, Stream *&stream)
{
    stream = OpenFileStream(path, forReading ? "rb" : "wb");
    return stream != nullptr;
}

void KzvCloseSnapshotStream(Stream *stream)
{
    if (stream)
        stream->Close();
}

std::string KzvMakeNumberedFilename(const char *) { return std::string(); }
void KzvSramAutoSaveHook() {}
bool KzvFrameStartHook() { return true; }
// A libretro core leaves quitting to the front end and chooses voices through its options; the
// prompt answers with its own text.
void KzvPortExitHook() {}
void KzvPortSoundChannelHook(int) {}
std::string KzvPortTextPrompt(const std::string &prompt) { return prompt; }

void *retro_get_memory_data(unsigned id)
{
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM:
    case kMemorySufamiSlotA:
        return Memory.Sram;
    case kMemorySufamiSlotB:
        return MultiCart.SlotBSram;
    case RETRO_MEMORY_RTC:
        return RtcData;
    case RETRO_MEMORY_SYSTEM_RAM:
        return Memory.Wram;
    case RETRO_MEMORY_VIDEO_RAM:
        return Memory.Vram;
    default:
        return nullptr;
    }
}

size_t retro_get_memory_size(unsigned id)
{
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM:
    case kMemorySufamiSlotA:
        return Memory.Sram ? SramRegionSize(Memory.SramSizeCode, kLargestSramRegion) : 0;
    case kMemorySufamiSlotB: {
        if (MultiCart.MultiCartType != 4 || !MultiCart.SlotBSram || !Memory.Sram)
            return 0;
        // Slot B's save RAM lives inside the save-RAM store: never reach past its end.
        const size_t used = static_cast<size_t>(MultiCart.SlotBSram - Memory.Sram);
        const size_t room = used < kSramStoreSize ? kSramStoreSize - used : 0;
        return SramRegionSize(MultiCart.SlotBSramCode, static_cast<uint32_t>(room));
    }
    case RETRO_MEMORY_RTC:
        return (Settings.HasSrtc || Settings.HasSpc7110Rtc) ? sizeof RtcData : 0;
    case RETRO_MEMORY_SYSTEM_RAM:
        return kWramSize;
    case RETRO_MEMORY_VIDEO_RAM:
        return kVramSize;
    default:
        return 0;
    }
}

size_t retro_serialize_size() { return KzvGameLoaded ? KzvSerializedSize() : 0; }

bool retro_serialize(void *data, size_t size)
{
    FastStateQuery();
    // The fast-state flag may have changed since the size query: measure again.
    if (!KzvGameLoaded || !data || size < KzvSerializedSize())
        return false;
    return KzvSerializeState(static_cast<uint8_t *>(data), size);
}

bool retro_unserialize(const void *data, size_t size)
{
    FastStateQuery();
    if (!KzvGameLoaded || !data)
        return false;
    return KzvUnserializeState(static_cast<const uint8_t *>(data), size) == 1;
}

void retro_cheat_reset() { KzvDeleteCheatGroups(); }

void retro_cheat_set(unsigned, bool enabled, const char *code)
{
    if (!code)
        return;
    // Longer texts are cut at the working length, as a part cut short would not parse anyway.
    const std::string text = std::string(code).substr(0, kCheatTextLimit);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("+,.; ", at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (part.empty())
            continue;
        if (part.size() == 9 && part[6] == ':')
            part.erase(6, 1);
        const int group = KzvAddCheatGroup("retro", part);
        if (group < 0)
            std::printf("CHEAT: Failed to recognize %s\n", part.c_str());
        else if (enabled)
            KzvEnableCheatGroup(static_cast<uint32_t>(group));
    }
    KzvCheatsEnable();
}
