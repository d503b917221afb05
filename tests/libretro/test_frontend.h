// A small libretro front end for the tests: it records every environment command, answers the
// ones a test chooses, keeps each video frame and audio batch, and plays scripted joypad input.
#pragma once
#include <libretro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kzvtest {

// One picture as the core delivered it, with the row padding removed: pixel (x, y) is pixels[y *
// width + x]. pitch keeps the core's own row distance in bytes and does not describe this copy.
struct VideoFrame {
    std::vector<uint16_t> pixels; // packed rows
    unsigned width = 0, height = 0;
    size_t pitch = 0;
};

struct LogLine {
    retro_log_level level;
    std::string text;
};

// libretro callbacks carry no user pointer, so the static functions below find their object
// through Current(). One front end is active at a time, the last one installed. Set the answers
// before Start, because the core may ask for them while it is being installed or initialised.
struct TestFrontEnd {
    std::vector<unsigned> commands;          // every environment command, in order
    bool giveLog = true;                     // answers GET_LOG_INTERFACE
    bool echoLog = false;                    // also writes each log line to standard error
    unsigned optionsVersion = 0;             // 0: GET_CORE_OPTIONS_VERSION unanswered
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    bool acceptPixelFormat = true;
    int avEnable = -1;                       // -1: GET_AUDIO_VIDEO_ENABLE unanswered
    const char *systemDirectory = nullptr;
    // The core receives a pointer into the stored text, so changing or erasing an entry ends the
    // life of a value already handed out.
    std::map<std::string, std::string> variables; // answered GET_VARIABLE keys
    bool variablesUpdated = false;
    std::vector<std::string> asked; // keys of GET_VARIABLE, in order

    // What the core declared.
    std::vector<std::pair<std::string, std::string>> legacyVariables;
    // A shallow copy: the tables it points to still belong to the core. The descriptor, controller
    // and subsystem pointers below are borrowed in the same way.
    retro_core_options_intl intl{};
    bool gotIntl = false;
    std::vector<retro_core_option_display> displays;
    const retro_input_descriptor *descriptors = nullptr;
    const retro_controller_info *controllers = nullptr;
    const retro_subsystem_info *subsystems = nullptr;
    std::vector<retro_game_geometry> geometries;
    std::vector<LogLine> log;

    std::vector<VideoFrame> frames;
    std::vector<std::vector<int16_t>> audio; // one entry per batch call
    uint16_t buttons[8] = {};                // held joypad buttons per port (bit = RETRO_DEVICE_ID_JOYPAD_*)
    // When set, it answers every input query with (port, device, index, id), and buttons is
    // ignored.
    std::function<int16_t(unsigned, unsigned, unsigned, unsigned)> inputOverride;
    int polls = 0;

    // Returns a reference to the pointer so that Install can assign it.
    static TestFrontEnd *&Current()
    {
        static TestFrontEnd *current = nullptr;
        return current;
    }

    static void Log(retro_log_level level, const char *format, ...)
    {
        // Longer messages are cut to 2047 characters. A trailing newline is kept, and Logged needs
        // it in the text it looks for.
        char text[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (Current()->echoLog)
            std::fputs(text, stderr);
        Current()->log.push_back({level, text});
    }

    static bool Environment(unsigned cmd, void *data)
    {
        TestFrontEnd &f = *Current();
        // Recorded before the answer is chosen, so Sent is also true for commands that are
        // refused.
        f.commands.push_back(cmd);
        switch (cmd) {
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            if (!f.giveLog)
                return false;
            static_cast<retro_log_callback *>(data)->log = &TestFrontEnd::Log;
            return true;
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            if (!f.systemDirectory)
                return false;
            *static_cast<const char **>(data) = f.systemDirectory;
            return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            if (!f.optionsVersion)
                return false;
            *static_cast<unsigned *>(data) = f.optionsVersion;
            return true;
        case RETRO_ENVIRONMENT_GET_LANGUAGE:
            *static_cast<unsigned *>(data) = f.language;
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
            f.intl = *static_cast<const retro_core_options_intl *>(data);
            f.gotIntl = true;
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            f.legacyVariables.clear();
            // The array ends at the entry with a null key.
            for (auto *v = static_cast<const retro_variable *>(data); v->key; ++v)
                f.legacyVariables.emplace_back(v->key, v->value);
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY:
            f.displays.push_back(*static_cast<const retro_core_option_display *>(data));
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto *var = static_cast<retro_variable *>(data);
            // Noted before the lookup, so keys without an answer appear in asked too.
            f.asked.push_back(var->key);
            auto it = f.variables.find(var->key);
            if (it == f.variables.end())
                return false;
            var->value = it->second.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool *>(data) = f.variablesUpdated;
            // An update is reported once; a test sets the flag again for the next one.
            f.variablesUpdated = false;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            // Video copies two bytes per pixel, so no format but RGB565 is accepted.
            return f.acceptPixelFormat && *static_cast<retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_RGB565;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            f.descriptors = static_cast<const retro_input_descriptor *>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
            f.controllers = static_cast<const retro_controller_info *>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO:
            f.subsystems = static_cast<const retro_subsystem_info *>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
            f.geometries.push_back(*static_cast<const retro_game_geometry *>(data));
            return true;
        case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
            if (f.avEnable < 0)
                return false;
            *static_cast<int *>(data) = f.avEnable;
            return true;
        default:
            return false;
        }
    }

    // Copies row by row because pitch may exceed the visible width: at 256 pixels and a pitch of
    // 1024, 512 bytes are taken from each 1024-byte row. data must point to a picture; Environment
    // does not grant GET_CAN_DUPE, which would allow null for a repeated frame.
    static void Video(const void *data, unsigned width, unsigned height, size_t pitch)
    {
        VideoFrame frame;
        frame.width = width;
        frame.height = height;
        frame.pitch = pitch;
        frame.pixels.resize(static_cast<size_t>(width) * height);
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(&frame.pixels[static_cast<size_t>(y) * width],
                        static_cast<const uint8_t *>(data) + y * pitch, width * 2);
        Current()->frames.push_back(std::move(frame));
    }
    // Sound sent one sample at a time is dropped; audio holds batches alone.
    static void AudioSample(int16_t, int16_t) {}
    static size_t AudioBatch(const int16_t *data, size_t frames)
    {
        // A frame is a left and right pair, so 800 frames store 1600 values. Returning frames
        // tells the core that the whole batch was taken.
        Current()->audio.emplace_back(data, data + 2 * frames);
        return frames;
    }
    static void Poll() { ++Current()->polls; }
    static int16_t Input(unsigned port, unsigned device, unsigned index, unsigned id)
    {
        TestFrontEnd &f = *Current();
        if (f.inputOverride)
            return f.inputOverride(port, device, index, id);
        // Port and id are bounded by the size of buttons and its 16 bits. With buttons[0] =
        // 0x0100, id 8 on port 0 gives 1 and the other ids give 0.
        if (device == RETRO_DEVICE_JOYPAD && port < 8 && id < 16)
            return (f.buttons[port] >> id) & 1;
        return 0;
    }

    // Installs the callbacks (environment first, as front ends do).
    void Install()
    {
        // Must come first: a core may send commands from within retro_set_environment, and
        // Environment dereferences Current(). The object must then stay in place for as long as
        // the core can call back.
        Current() = this;
        retro_set_environment(&TestFrontEnd::Environment);
        retro_set_video_refresh(&TestFrontEnd::Video);
        retro_set_audio_sample(&TestFrontEnd::AudioSample);
        retro_set_audio_sample_batch(&TestFrontEnd::AudioBatch);
        retro_set_input_poll(&TestFrontEnd::Poll);
        retro_set_input_state(&TestFrontEnd::Input);
    }
    // Installs and starts the core.
    void Start()
    {
        Install();
        retro_init();
    }
    bool Sent(unsigned cmd) const
    {
        for (unsigned c : commands)
            if (c == cmd)
                return true;
        return false;
    }
    // Needs the exact text and level; part of a line does not match.
    bool Logged(const std::string &text, retro_log_level level) const
    {
        for (const LogLine &l : log)
            if (l.text == text && l.level == level)
                return true;
        return false;
    }
};

// A LoROM image that shows the joypad: every NMI copies the automatic read of pad 1 ($4218/$4219)
// into colour 0, so the backdrop's colour is the held button word (A gives green 4, Right green 8).
inline std::vector<uint8_t> JoypadColourRom()
{
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const uint8_t reset[] = {0x78, 0xA9, 0x0F, 0x8D, 0x00, 0x21, 0xA9, 0x81, 0x8D, 0x00, 0x42, 0xCB, 0x80, 0xFD};
    const uint8_t nmi[] = {0x9C, 0x21, 0x21, 0xAD, 0x18, 0x42, 0x8D, 0x22, 0x21,
                           0xAD, 0x19, 0x42, 0x8D, 0x22, 0x21, 0x40};
    // In the LoROM layout file offset 0 appears at $8000 and offset 0x100 at $8100, the addresses
    // that the vectors at the end of the image name.
    std::memcpy(rom.data(), reset, sizeof reset);
    std::memcpy(&rom[0x100], nmi, sizeof nmi);
    // The 21 characters fill 0x7FC0 to 0x7FD4 without a terminating zero, right up to the map byte
    // at 0x7FD5.
    std::memcpy(&rom[0x7FC0], "KZV JOYPAD COLOUR    ", 21);
    rom[0x7FD5] = 0x20;
    rom[0x7FD7] = 0x08;
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    rom[0x7FFA] = 0x00; // emulation NMI $8100
    rom[0x7FFB] = 0x81;
    rom[0x7FFC] = 0x00; // reset $8000
    rom[0x7FFD] = 0x80;
    return rom;
}

// FNV-1a over bytes.
inline uint64_t Hash(const void *data, size_t size, uint64_t h = 1469598103934665603ull)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace kzvtest
