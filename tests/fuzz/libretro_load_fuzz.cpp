// Fuzzes the loads of the libretro interface: the Sufami Turbo and BS-X tests of retro_load_game,
// and retro_load_game_special with its header trimming and record table. The first byte picks the
// road and game type, the second where the input is cut into records; then a frame runs and
// a save state makes a round trip: it must load, and a save right after must give it back. The
// game's files are looked for and written in the target's scratch folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libretro.h>

#include "fuzz_scratch.h"
#include "libretro_fuzz_common.h"

namespace {

bool Environment(unsigned command, void *data)
{
    if (command == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT)
        return true;
    if (command == RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE) {
        *static_cast<bool *>(data) = false;
        return true;
    }
    if (command == RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY || command == RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY) {
        static const std::string dir = kzvfuzz::ScratchDirectory().string();
        *static_cast<const char **>(data) = dir.c_str();
        return true;
    }
    return false;
}
constexpr unsigned kTypes[4] = {0x1101, 0x1102, 0x1103, 0x1105};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kzvfuzz::SetUpLibretroOnce(Environment);
    if (size < 3)
        return 0;
    const uint8_t road = data[0];
    const size_t cut = size > 2 ? 2 + (data[1] * (size - 2)) / 255 : 2;
    // Kept from input to input, so that no load needs fresh memory.
    static std::vector<uint8_t> first, second;
    first.assign(data + 2, data + cut);
    second.assign(data + cut, data + size);
    // Sufami Turbo and BS-X images are large: tile the first record up to 512 KiB or 1 MiB at times.
    if ((road & 0x30) == 0x30 && !first.empty()) {
        const size_t target = (road & 0x40) ? 0x100000 : 0x80000;
        size_t filled = first.size();
        first.resize(target);
        for (; filled < target; filled *= 2)
            std::memcpy(first.data() + filled, first.data(), std::min(filled, target - filled));
    }
    bool loaded;
    if (road & 0x80) {
        retro_game_info records[3] = {{nullptr, first.data(), first.size(), nullptr},
                                      {nullptr, second.data(), second.size(), nullptr},
                                      {nullptr, nullptr, 0, nullptr}};
        loaded = retro_load_game_special(kTypes[road & 3], records, 1 + ((road >> 2) & 3));
    } else {
        static const std::string path = (kzvfuzz::ScratchDirectory() / "fuzz.sfc").string();
        retro_game_info game{path.c_str(), first.data(), first.size(), nullptr};
        loaded = retro_load_game(&game);
    }
    if (!loaded)
        return 0;
    retro_run(); // the state is taken mid-run, not straight after the load
    kzvfuzz::CheckStateRoundTrip();
    retro_unload_game();
    return 0;
}
