// Fuzzes the texts a front end hands the libretro interface once a game is loaded: core option
// values (every key the core asks for gets the next of the input's values) and cheat codes
// through retro_cheat_set. The input is cut at '\n' into values; a value starting with '!' is a
// cheat code instead (the byte after it says whether it is enabled). Two frames run with them;
// then the cheats are reset, and a save state must make a round trip: it loads, and a save
// right after gives it back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libretro.h>

#include "fuzz_scratch.h"
#include "libretro_fuzz_common.h"
#include "lorom_image.h"

namespace {

std::vector<std::string> g_values;
size_t g_next = 0;
bool g_updated = false;

bool Environment(unsigned command, void *data)
{
    switch (command) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = g_updated;
        g_updated = false;
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *var = static_cast<retro_variable *>(data);
        if (g_values.empty())
            return false;
        var->value = g_values[g_next++ % g_values.size()].c_str();
        return true;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: {
        static const std::string dir = kzvfuzz::ScratchDirectory().string();
        *static_cast<const char **>(data) = dir.c_str();
        return true;
    }
    default:
        return false;
    }
}
const std::vector<uint8_t> &Image()
{
    static const std::vector<uint8_t> rom = kzvfuzz::LoopingLoRomImage("KZV OPTIONS FUZZ     ");
    return rom;
}

bool LoadGame()
{
    static const std::string path = (kzvfuzz::ScratchDirectory() / "options.sfc").string();
    retro_game_info game{path.c_str(), Image().data(), Image().size(), nullptr};
    return retro_load_game(&game);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kzvfuzz::SetUpLibretroOnce(Environment);

    g_values.clear();
    g_next = 0;
    std::vector<std::string> cheats;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string value = text.substr(at, end - at);
        at = end + 1;
        if (!value.empty() && value[0] == '!')
            cheats.push_back(value.substr(1));
        else
            g_values.push_back(value.c_str()); // a value ends at its first NUL, as a C string does
    }

    // Options are read at the load, then again at a frame once the front end says they changed.
    if (!LoadGame())
        return 0;
    g_updated = true;
    for (size_t i = 0; i < cheats.size(); ++i) {
        const std::string &c = cheats[i];
        const bool enabled = !c.empty() && (c[0] & 1);
        retro_cheat_set(unsigned(i), enabled, c.empty() ? "" : c.c_str() + 1);
    }
    retro_run();
    retro_run();
    retro_cheat_reset();

    kzvfuzz::CheckStateRoundTrip();
    retro_unload_game();
    return 0;
}
