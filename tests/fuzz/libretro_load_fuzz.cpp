// Fuzzes the loads of the libretro interface: the Sufami Turbo and BS-X tests of retro_load_game,
// and retro_load_game_special with its header trimming and record table. The first byte picks the
// road and game type, the second where the input is cut into records; then three frames run and
// a save state makes a round trip.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <libretro.h>

namespace {

bool Environment(unsigned command, void *data)
{
    if (command == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT)
        return true;
    if (command == RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE) {
        *static_cast<bool *>(data) = false;
        return true;
    }
    return false;
}
void Video(const void *, unsigned, unsigned, size_t) {}
size_t Audio(const int16_t *, size_t frames) { return frames; }
void Poll() {}
int16_t Input(unsigned, unsigned, unsigned, unsigned) { return 0; }

constexpr unsigned kTypes[4] = {0x1101, 0x1102, 0x1103, 0x1105};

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
    if (size < 3)
        return 0;
    const uint8_t road = data[0];
    const size_t cut = size > 2 ? 2 + (data[1] * (size - 2)) / 255 : 2;
    std::vector<uint8_t> first(data + 2, data + cut), second(data + cut, data + size);
    // Sufami Turbo and BS-X images are large: tile the first record up to 512 KiB or 1 MiB at times.
    if ((road & 0x30) == 0x30 && !first.empty()) {
        const size_t target = (road & 0x40) ? 0x100000 : 0x80000;
        while (first.size() < target)
            first.insert(first.end(), first.begin(), first.begin() + std::min(first.size(), target - first.size()));
    }
    bool loaded;
    if (road & 0x80) {
        retro_game_info records[3] = {{nullptr, first.data(), first.size(), nullptr},
                                      {nullptr, second.data(), second.size(), nullptr},
                                      {nullptr, nullptr, 0, nullptr}};
        loaded = retro_load_game_special(kTypes[road & 3], records, 1 + ((road >> 2) & 3));
    } else {
        retro_game_info game{"fuzz.sfc", first.data(), first.size(), nullptr};
        loaded = retro_load_game(&game);
    }
    if (!loaded)
        return 0;
    for (int i = 0; i < 3; ++i)
        retro_run();
    std::vector<uint8_t> state(retro_serialize_size());
    if (!state.empty() && retro_serialize(state.data(), state.size()))
        retro_unserialize(state.data(), state.size());
    return 0;
}
