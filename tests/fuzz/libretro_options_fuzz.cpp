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
#include "snapshot_compare.h"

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
void Video(const void *, unsigned, unsigned, size_t) {}
size_t Audio(const int16_t *, size_t frames) { return frames; }
void Poll() {}
int16_t Input(unsigned, unsigned, unsigned, unsigned) { return 0; }

// A 256 KiB LoROM image whose code loops at the reset vector; the other bytes vary so that cheat
// codes have something to replace.
const std::vector<uint8_t> &Image()
{
    static const std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> r(0x40000);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = uint8_t(i * 7 + (i >> 9));
        r[0] = 0x80; // BRA to itself at $8000
        r[1] = 0xFE;
        std::memcpy(&r[0x7FC0], "KZV OPTIONS FUZZ     ", 21);
        r[0x7FD5] = 0x20;
        r[0x7FD6] = 0x02; // ROM and save RAM
        r[0x7FD7] = 0x08;
        r[0x7FD8] = 0x03;
        r[0x7FDC] = r[0x7FDD] = 0xFF;
        r[0x7FDE] = r[0x7FDF] = 0x00;
        r[0x7FFC] = 0x00;
        r[0x7FFD] = 0x80;
        return r;
    }();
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
    static bool ready = [] {
        retro_set_environment(Environment);
        retro_set_video_refresh(Video);
        retro_set_audio_sample_batch(Audio);
        retro_set_input_poll(Poll);
        retro_set_input_state(Input);
        retro_init();
        return true;
    }();
    (void)ready;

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

    static std::vector<uint8_t> state, again;
    state.resize(retro_serialize_size());
    if (state.empty() || !retro_serialize(state.data(), state.size()))
        std::abort(); // a loaded game always has a state
    if (!retro_unserialize(state.data(), state.size()))
        std::abort(); // its own state just saved was refused
    again.resize(state.size());
    if (!retro_serialize(again.data(), again.size()))
        std::abort();
    kzvfuzz::CheckSameSnapshot(again, state, "a save right after the load differs from the loaded state");
    retro_unload_game();
    return 0;
}
