// The 41 core options: their table, registration in the international or the legacy form, and
// the reader that applies the front end's answers to the settings and the output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/apu/resampler.h"
#include "core/memory/settings.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "libretro/core_options.h"
#include "libretro/libretro_state.h"

// Describes each user-facing setting in one table, built on first use, and offers it to the front
// end as structured records or as flattened text. Answers come back as strings: the reader asks
// for a key, compares the text with the offered values and stores the result in Settings, in Kzv
// globals or in the crosshair setup, so spellings must agree between table and reader. Overscan
// and aspect changes also raise KzvGeometryDirty, which retro_run tests right after it calls the
// reader. The table holds bare pointers, so the strings behind them have static storage. The
// visibility switches and the NTSC preset compare with their last state and act on a change.
KzvAccessCycles KzvCpuAccessCycles = {6, 8, 12};

namespace {

using ValueList = std::initializer_list<std::pair<const char *, const char *>>;

// The order fixes the list order of the colour options, and AddColour takes a start index into it:
// 0 is White, 7 Blue, 9 Pink.
const char *const kCrosshairColours[15] = {"White",  "Red",    "Orange", "Yellow",   "Green",
                                           "Cyan",   "Sky",    "Blue",   "Violet",   "Pink",
                                           "Purple", "Black",  "25% Grey", "50% Grey", "75% Grey"};

// Built once by its constructor, one Add call per option in display order. The records point at
// literals or at static strings, so nothing here owns or frees text.
struct OptionTable {
    // One row more than there are options, for the all-zero record that ends the table. A new
    // option needs kCoreOptionCount raised with it, or the Add calls and the terminator run past
    // the array.
    retro_core_option_definition rows[kCoreOptionCount + 1];

    // Next free row; after the last Add it is the index of the terminator.
    int n = 0;
    // Takes the next row and copies the value and label pointers into it. A null label is allowed
    // and leaves the front end to display the value itself.
    void Add(const char *key, const char *desc, const char *info, ValueList values, const char *def)
    {
        retro_core_option_definition &r = rows[n++];
        // Zeroing first is what ends the value list: the entry after the last one written stays
        // null, and SuperFxSpeed and the registration loops stop there.
        std::memset(&r, 0, sizeof r);
        r.key = key;
        r.desc = desc;
        r.info = info;
        int i = 0;
        for (const auto &v : values)
            r.values[i++] = {v.first, v.second};
        r.default_value = def;
    }
    // enabledFirst sets just the listing order; the default is given separately. The light gun
    // visibility switch, for example, lists enabled first but defaults to disabled.
    void AddSwitch(const char *key, const char *desc, const char *info, bool enabledFirst, const char *def)
    {
        if (enabledFirst)
            Add(key, desc, info, {{"enabled", nullptr}, {"disabled", nullptr}}, def);
        else
            Add(key, desc, info, {{"disabled", nullptr}, {"enabled", nullptr}}, def);
    }
    // Offers the sizes 0 to 16, the same range ApplyCrosshairSize accepts; widening one without
    // the other would list sizes that are then ignored.
    void AddCrosshair(const char *key, const char *desc, const char *def)
    {
        retro_core_option_definition &r = rows[n++];
        std::memset(&r, 0, sizeof r);
        r.key = key;
        r.desc = desc;
        r.info = "Change the crosshair size on screen.";
        for (int i = 0; i <= 16; ++i)
            r.values[i] = {Number(i), nullptr};
        r.default_value = def;
    }
    // Lists the 15 colours twice over, each plain and then blended, beginning at the start colour,
    // which is also the default.
    void AddColour(const char *key, const char *desc, int start)
    {
        retro_core_option_definition &r = rows[n++];
        std::memset(&r, 0, sizeof r);
        r.key = key;
        r.desc = desc;
        r.info = "Change the crosshair color on screen.";
        for (int i = 0; i < 30; ++i) {
            // i / 2 moves to the next colour after each plain and blended pair, and the modulo
            // wraps the list. With start 9, i = 12 gives (9 + 6) % 15 = 0, plain White, and i = 13
            // gives White (blend).
            const int colour = (start + i / 2) % 15;
            r.values[i] = {(i & 1) ? Blended(colour) : kCrosshairColours[colour], nullptr};
        }
        r.default_value = kCrosshairColours[start];
    }
    // Returns text that outlives the call, since the table keeps the pointer. Each number has its
    // own three-byte slot, enough for two digits and the terminator, so the range is 0 to 16.
    static const char *Number(int i)
    {
        static char numbers[17][3];
        std::snprintf(numbers[i], sizeof numbers[i], "%d", i);
        return numbers[i];
    }
    // Builds the blended name on first request and reuses it for later options. The array is
    // static and a filled string is not changed again, so pointers already stored in rows stay
    // valid. The suffix must match kCrosshairColourNames exactly, or the choice falls back to
    // White.
    static const char *Blended(int colour)
    {
        static std::string blended[15];
        if (blended[colour].empty())
            blended[colour] = std::string(kCrosshairColours[colour]) + " (blend)";
        return blended[colour].c_str();
    }

    // Row order matters beyond display: SuperFxSpeed finds its values by row index.
    OptionTable()
    {
        Add("kezvar_region", "Console Region (Reload Core)",
            "Specify which region the system is from. 'PAL' is 50hz, 'NTSC' is 60hz. Games will run faster or "
            "slower than normal if the incorrect region is selected.",
            {{"auto", "Auto"}, {"ntsc", "NTSC"}, {"pal", "PAL"}}, "auto");
        Add("kezvar_aspect", "Preferred Aspect Ratio",
            "Choose the preferred content aspect ratio. This will only apply when RetroArch's aspect ratio is set "
            "to 'Core provided' in the Video settings.",
            {{"4:3", nullptr},
             {"4:3 scaled", "4:3 (Preserved)"},
             {"uncorrected", "Uncorrected"},
             {"auto", "Auto"},
             {"ntsc", "NTSC"},
             {"pal", "PAL"}},
            "4:3");
        Add("kezvar_overscan", "Crop Overscan",
            "Remove the ~8 pixel borders at the top and bottom of the screen, typically unused by games and hidden "
            "by the bezel of a standard-definition television. 'Auto' will attempt to detect and crop overscan "
            "based on the current content.",
            {{"enabled", nullptr}, {"disabled", nullptr}, {"auto", "Auto"}}, "enabled");
        AddSwitch("kezvar_gfx_hires", "Enable Hi-Res Mode",
                  "Allow games to switch to hi-res mode (512x448) or force all content to output at 256x224 (with "
                  "crushed pixels).",
                  true, "enabled");
        Add("kezvar_hires_blend", "Hi-Res Blending",
            "Blend adjacent pixels when game switches to hi-res mode (512x448). Required for certain games that "
            "use hi-res mode to produce transparency effects (Kirby's Dream Land, Jurassic Park...).",
            {{"disabled", nullptr}, {"merge", "Merge"}, {"blur", "Blur"}}, "disabled");
        Add("kezvar_ondrix", "Ondrix NTSC Filter", "Apply a video filter to mimic various NTSC TV signals.",
            {{"disabled", nullptr},
             {"monochrome", "Monochrome"},
             {"rf", "RF"},
             {"composite", "Composite"},
             {"s-video", "S-Video"},
             {"rgb", "RGB"}},
            "disabled");
        Add("kezvar_audio_interpolation", "Audio Interpolation",
            "Apply an audio filter. 'Gaussian' reproduces the bass-heavy sound of the original hardware. 'Cubic' "
            "and 'Sinc' are less accurate, and preserve more of the high range.",
            {{"gaussian", "Gaussian"}, {"cubic", "Cubic"}, {"sinc", "Sinc"}, {"none", "None"}, {"linear", "Linear"}},
            "gaussian");
        AddSwitch("kezvar_up_down_allowed", "Allow Opposing Directions",
                  "Enabling this will allow pressing / quickly alternating / holding both left and right (or up and "
                  "down) directions at the same time. This may cause movement-based glitches.",
                  false, "disabled");
        // This must stay the ninth row, index 8, because SuperFxSpeed reads the permitted values
        // from there. Inserting an option above it means changing that index too.
        Add("kezvar_overclock_superfx", "SuperFX Overclocking",
            "SuperFX coprocessor frequency multiplier. Can improve frame rate or cause timing errors. Values under "
            "100% can improve game performance on slow devices.",
            {{"50%", nullptr},
             {"60%", nullptr},
             {"70%", nullptr},
             {"80%", nullptr},
             {"90%", nullptr},
             {"100%", nullptr},
             {"150%", nullptr},
             {"200%", nullptr},
             {"250%", nullptr},
             {"300%", nullptr},
             {"350%", nullptr},
             {"400%", nullptr},
             {"450%", nullptr},
             {"500%", nullptr}},
            "100%");
        Add("kezvar_overclock_cycles", "Reduce Slowdown (Hack, Unsafe)",
            "Overclock SNES CPU. May cause games to crash! Use 'Light' for shorter loading times, 'Compatible' for "
            "most games exhibiting slowdown and 'Max' only if absolutely required (Gradius 3, Super R-type...).",
            {{"disabled", nullptr}, {"light", "Light"}, {"compatible", "Compatible"}, {"max", "Max"}}, "disabled");
        AddSwitch("kezvar_reduce_sprite_flicker", "Reduce Flickering (Hack, Unsafe)",
                  "Increases number of sprites that can be drawn simultaneously on screen.", false, "disabled");
        AddSwitch("kezvar_randomize_memory", "Randomize Memory (Unsafe)",
                  "Randomizes system RAM upon start-up. Some games such as 'Super Off Road' use system RAM as a "
                  "random number generator for item placement and AI behavior, to make gameplay more "
                  "unpredictable.",
                  false, "disabled");
        AddSwitch("kezvar_block_invalid_vram_access", "Block Invalid VRAM Access",
                  "Some homebrew/ROM hacks require this option to be disabled for correct operation.", true,
                  "enabled");
        AddSwitch("kezvar_echo_buffer_hack", "Echo Buffer Hack (Unsafe, only enable for old addmusic hacks)",
                  "Some homebrew/ROM hacks require this option to be enabled for correct operation.", false,
                  "disabled");
        // Shown or hidden by this switch are the keys in kLightGunOptionKeys; a new light gun
        // option has to be added to that list as well.
        AddSwitch("kezvar_show_lightgun_settings", "Show Light Gun Settings",
                  "Enable configuration of Super Scope / Justifier / M.A.C.S. rifle input. NOTE: Quick Menu must be "
                  "toggled for this setting to take effect.",
                  true, "disabled");
        Add("kezvar_lightgun_mode", "Light Gun Mode", "Use a mouse-controlled 'Light Gun' or 'Touchscreen' input.",
            {{"Lightgun", "Light Gun"}, {"Touchscreen", nullptr}}, "Lightgun");
        AddSwitch("kezvar_superscope_reverse_buttons", "Super Scope Reverse Trigger Buttons",
                  "Swap the positions of the Super Scope 'Fire' and 'Cursor' buttons.", false, "disabled");
        AddCrosshair("kezvar_superscope_crosshair", "Super Scope Crosshair", "2");
        AddColour("kezvar_superscope_color", "Super Scope Color", 0);
        AddCrosshair("kezvar_justifier1_crosshair", "Justifier 1 Crosshair", "4");
        AddColour("kezvar_justifier1_color", "Justifier 1 Color", 7);
        AddCrosshair("kezvar_justifier2_crosshair", "Justifier 2 Crosshair", "4");
        AddColour("kezvar_justifier2_color", "Justifier 2 Color", 9);
        AddCrosshair("kezvar_rifle_crosshair", "M.A.C.S. Rifle Crosshair", "2");
        AddColour("kezvar_rifle_color", "M.A.C.S. Rifle Color", 0);
        AddSwitch("kezvar_show_advanced_av_settings", "Show Advanced Audio/Video Settings",
                  "Enable configuration of low-level video layer / GFX effect / audio channel parameters. NOTE: Quick "
                  "Menu must be toggled for this setting to take effect.",
                  true, "disabled");
        static const char *const layerKeys[5] = {"kezvar_layer_1", "kezvar_layer_2", "kezvar_layer_3",
                                                 "kezvar_layer_4", "kezvar_layer_5"};
        static const char *const layerNames[5] = {"Show Layer 1", "Show Layer 2", "Show Layer 3", "Show Layer 4",
                                                  "Show Sprite Layer"};
        for (int i = 0; i < 5; ++i)
            AddSwitch(layerKeys[i], layerNames[i], nullptr, true, "enabled");
        AddSwitch("kezvar_gfx_clip", "Enable Graphic Clip Windows", nullptr, true, "enabled");
        AddSwitch("kezvar_gfx_transp", "Enable Transparency Effects", nullptr, true, "enabled");
        // Static because the rows keep c_str() pointers into these strings. Fixed arrays do not
        // move their elements, so filling later entries leaves earlier pointers valid.
        static std::string channelKeys[8], channelNames[8];
        for (int i = 0; i < 8; ++i) {
            channelKeys[i] = "kezvar_sndchan_" + std::to_string(i + 1);
            channelNames[i] = "Enable Sound Channel " + std::to_string(i + 1);
            AddSwitch(channelKeys[i].c_str(), channelNames[i].c_str(), nullptr, true, "enabled");
        }
        // The null key of this record is what stops loops over the table, such as those in the
        // legacy registration.
        std::memset(&rows[n], 0, sizeof rows[n]);
    }
};

// The static local delays construction to the first call and makes every caller share one table,
// so the pointers handed out remain valid until the program ends.
const OptionTable &Options()
{
    static const OptionTable table;
    return table;
}

// The switch that controls these keys is not among them, so hiding the group leaves a way to bring
// it back. The length is repeated as the count passed to ApplyVisibility.
const char *const kLightGunOptionKeys[10] = {
    "kezvar_lightgun_mode",        "kezvar_superscope_reverse_buttons", "kezvar_superscope_crosshair",
    "kezvar_superscope_color",     "kezvar_justifier1_crosshair",       "kezvar_justifier1_color",
    "kezvar_justifier2_crosshair", "kezvar_justifier2_color",           "kezvar_rifle_crosshair",
    "kezvar_rifle_color"};
const char *const kAdvancedAvOptionKeys[15] = {
    "kezvar_layer_1",   "kezvar_layer_2",   "kezvar_layer_3",   "kezvar_layer_4",   "kezvar_layer_5",
    "kezvar_gfx_clip",  "kezvar_gfx_transp", "kezvar_sndchan_1", "kezvar_sndchan_2", "kezvar_sndchan_3",
    "kezvar_sndchan_4", "kezvar_sndchan_5", "kezvar_sndchan_6", "kezvar_sndchan_7", "kezvar_sndchan_8"};

// The visibility last announced to the front end. Starting at true means a first answer of enabled
// sends nothing, while a first answer of disabled hides the group.
bool KzvShowLightGunSettings = true;
bool KzvShowAdvancedAvSettings = true;

// False both when no callback is set and when the front end refuses the command, so callers treat
// the two cases alike.
bool Environment(unsigned command, void *data)
{
    return KzvFrontEndCallbacks.Environment && KzvFrontEndCallbacks.Environment(command, data);
}

// The front end's value of a key, or null when it gives none.
const char *Ask(const char *key)
{
    retro_variable var{key, nullptr};
    if (Environment(RETRO_ENVIRONMENT_GET_VARIABLE, &var) && var.value)
        return var.value;
    return nullptr;
}

// A null value matches nothing. A missing answer therefore counts as not disabled, which is how
// unanswered layers and sound channels stay on.
bool Is(const char *value, const char *text) { return value && std::strcmp(value, text) == 0; }

// Pairs an option value with the colour name given to the controller code. The names of blended
// colours start with a small t, and ApplyCrosshairColour relies on that letter.
struct ColourName {
    const char *value;
    const char *name;
};
const ColourName kCrosshairColourNames[30] = {
    {"Black", "Black"},       {"Black (blend)", "tBlack"},       {"25% Grey", "25Grey"},
    {"25% Grey (blend)", "t25Grey"}, {"50% Grey", "50Grey"},     {"50% Grey (blend)", "t50Grey"},
    {"75% Grey", "75Grey"},   {"75% Grey (blend)", "t75Grey"},   {"White", "White"},
    {"White (blend)", "tWhite"}, {"Red", "Red"},                 {"Red (blend)", "tRed"},
    {"Orange", "Orange"},     {"Orange (blend)", "tOrange"},     {"Yellow", "Yellow"},
    {"Yellow (blend)", "tYellow"}, {"Green", "Green"},           {"Green (blend)", "tGreen"},
    {"Cyan", "Cyan"},         {"Cyan (blend)", "tCyan"},         {"Sky", "Sky"},
    {"Sky (blend)", "tSky"},  {"Blue", "Blue"},                  {"Blue (blend)", "tBlue"},
    {"Violet", "Violet"},     {"Violet (blend)", "tViolet"},     {"Pink", "MagicPink"},
    {"Pink (blend)", "tMagicPink"}, {"Purple", "Purple"},        {"Purple (blend)", "tPurple"},
};

// Translates the answer through the table and picks a background to suit: Red gives Red on Black,
// Red (blend) gives tRed on tBlack. An unlisted value ends up as White on Black. The value must
// not be null, since strcmp reads it directly.
void ApplyCrosshairColour(int target, const char *value)
{
    const char *foreground = "White";
    for (const ColourName &c : kCrosshairColourNames)
        if (std::strcmp(c.value, value) == 0)
            foreground = c.name;
    KzvSetControllerCrosshair(target, 255, foreground, foreground[0] == 't' ? "tBlack" : "Black");
}

void ApplyCrosshairSize(int target, const char *value)
{
    // Only the listed sizes 0-16; anything else keeps the current image.
    char *end = nullptr;
    // The end pointer separates a real number from text without digits and from trailing
    // characters: "12" is accepted, while "" and "12x" are rejected. The range check comes before
    // the cast, so a value such as 258 cannot wrap round to 2.
    const long size = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || size < 0 || size > 16)
        return;
    KzvSetControllerCrosshair(target, static_cast<uint8_t>(size), nullptr, nullptr);
}

// Sends one display command per key, but only when the state differs from the one remembered in
// shown, so rereading the options does not repeat the messages.
void ApplyVisibility(const char *value, bool &shown, const char *const *keys, int count)
{
    const bool visible = !Is(value, "disabled");
    if (visible == shown)
        return;
    shown = visible;
    for (int i = 0; i < count; ++i) {
        retro_core_option_display display{keys[i], visible};
        Environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
    }
}

// Turns the filter off, or prepares the table for a preset and then turns it on. Switching off
// keeps the allocated table for later use; choosing a preset again after that refills it, because
// the mode has gone back to 0.
void ApplyNtscOption(const char *value)
{
    if (Is(value, "disabled")) {
        KzvNtscMode = 0;
        return;
    }
    struct Preset {
        const char *value;
        NtscPreset preset;
    };
    // Position plus one is the number stored in KzvNtscMode, leaving 0 for off: rf is at index 1,
    // so it becomes mode 2.
    static constexpr Preset kPresets[5] = {{"monochrome", NtscPreset::Monochrome},
                                           {"rf", NtscPreset::Rf},
                                           {"composite", NtscPreset::Composite},
                                           {"s-video", NtscPreset::SVideo},
                                           {"rgb", NtscPreset::Rgb}};
    int mode = 0;
    for (int i = 0; i < 5; ++i)
        if (Is(value, kPresets[i].value))
            mode = i + 1;
    // An unknown value leaves the present filter alone, and an unchanged preset skips the table
    // rebuild.
    if (mode == 0 || mode == KzvNtscMode)
        return;
    if (!KzvCoreNtscTable) {
        KzvCoreNtscTable = new (std::nothrow) NtscTable;
        if (!KzvCoreNtscTable)
            return; // no room for the table: the picture stays unfiltered
    }
    const NtscOptions options = NtscPresetOptions(kPresets[mode - 1].preset);
    NtscInit(KzvCoreNtscTable, &options);
    ++KzvNtscTableBuilds;
    // Set after NtscInit, so a failed allocation leaves the mode as it was and KzvSendFrameToHost
    // does not filter with a missing table.
    KzvNtscMode = mode;
}

// Accepts just the percentages offered in the table and returns the current speed for anything
// else. atoi stops at the percent sign, so "150%" gives 150.
uint32_t SuperFxSpeed(const char *value, uint32_t current)
{
    const retro_core_option_definition &row = Options().rows[8];
    for (int i = 0; row.values[i].value; ++i)
        if (Is(value, row.values[i].value))
            return static_cast<uint32_t>(std::atoi(value));
    return current;
}

} // namespace

int KzvNtscTableBuilds;

const retro_core_option_definition *KzvCoreOptionDefinitions() { return Options().rows; }

// Asks which interface the front end supports. Version 1 or later receives the records with labels
// and descriptions; otherwise each option is flattened into one line of text. A null callback
// registers nothing.
void libretro_register_core_options(retro_environment_t environment)
{
    if (!environment)
        return;
    const OptionTable &table = Options();
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 1) {
        unsigned language = 0;
        environment(RETRO_ENVIRONMENT_GET_LANGUAGE, &language);
        // No translated table is carried: every language gets the English texts.
        retro_core_options_intl intl{const_cast<retro_core_option_definition *>(table.rows), nullptr};
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl);
        return;
    }
    // Owns the flattened lines, which list merely points into; both must live until the
    // SET_VARIABLES call has been made.
    std::vector<std::string> texts;
    std::vector<retro_variable> list;
    for (const retro_core_option_definition *row = table.rows; row->key; ++row) {
        // The visibility switches are left out of the legacy form. With no answer for them, the
        // reader skips ApplyVisibility and the options they govern stay shown.
        if (Is(row->key, "kezvar_show_lightgun_settings") || Is(row->key, "kezvar_show_advanced_av_settings"))
            continue;
        int def = 0;
        for (int i = 0; row->values[i].value; ++i)
            if (Is(row->values[i].value, row->default_value))
                def = i;
        // In the legacy format the first value is the default, so the default is moved to the
        // front and skipped in the loop below. The SuperFX row becomes "SuperFX Overclocking;
        // 100%|50%|60%|" and so on. A default missing from the values would fall back to the first
        // one.
        std::string text = std::string(row->desc) + "; " + row->values[def].value;
        for (int i = 0; row->values[i].value; ++i)
            if (i != def)
                text += std::string("|") + row->values[i].value;
        texts.push_back(std::move(text));
    }
    // A second pass, because growing texts can move its strings and invalidate c_str() pointers
    // taken earlier. It must skip the same rows as the first pass, or t would pair keys with the
    // wrong lines.
    size_t t = 0;
    for (const retro_core_option_definition *row = table.rows; row->key; ++row) {
        if (Is(row->key, "kezvar_show_lightgun_settings") || Is(row->key, "kezvar_show_advanced_av_settings"))
            continue;
        list.push_back({row->key, texts[t++].c_str()});
    }
    list.push_back({nullptr, nullptr});
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, list.data());
}

// Reads every setting again on each call. What a missing answer does varies: some settings return
// to a default, while those inside an if (v = Ask(...)) mostly keep their present value.
void libretro_read_core_options()
{
    const char *v = Ask("kezvar_hires_blend");
    // The numbers are those KzvSendFrameToHost tests: 1 blurs at full width, 2 merges pixel pairs
    // and halves the width to 256. No answer means no blending.
    KzvHiResBlend = Is(v, "blur") ? 1 : Is(v, "merge") ? 2 : 0;

    if ((v = Ask("kezvar_overclock_superfx")))
        Settings.SuperFxClockPercent = SuperFxSpeed(v, Settings.SuperFxClockPercent);

    v = Ask("kezvar_up_down_allowed");
    Settings.OpposingDirections = v && !Is(v, "disabled");

    // Channel n uses bit n - 1. With channels 1 and 3 disabled, muted is 0x05 and the inverted
    // mask passed on is 0xFA, where a set bit means audible.
    uint8_t muted = 0;
    for (int n = 1; n <= 8; ++n)
        if (Is(Ask(("kezvar_sndchan_" + std::to_string(n)).c_str()), "disabled"))
            muted |= static_cast<uint8_t>(1 << (n - 1));
    KzvSetSoundChannelMask(static_cast<uint8_t>(~muted));

    // Unlike the sound mask, this one is stored without inversion: a set bit hides the layer.
    // Disabling only the sprite layer, number 5, gives 0x10.
    uint8_t hidden = 0;
    for (int n = 1; n <= 5; ++n)
        if (Is(Ask(("kezvar_layer_" + std::to_string(n)).c_str()), "disabled"))
            hidden |= static_cast<uint8_t>(1 << (n - 1));
    Settings.LayerMask = hidden;

    Settings.ClipWindowsOff = Is(Ask("kezvar_gfx_clip"), "disabled");
    v = Ask("kezvar_gfx_transp");
    Settings.ColourMathOn = !v || !Is(v, "disabled");

    // Methods are matched by name, so their order here need not follow the table. An unknown name
    // keeps the current method, while no answer selects Gaussian.
    if ((v = Ask("kezvar_audio_interpolation"))) {
        static constexpr std::pair<const char *, uint32_t> kMethods[5] = {
            {"gaussian", 2}, {"linear", 1}, {"cubic", 3}, {"sinc", 4}, {"none", 0}};
        for (const auto &m : kMethods)
            if (Is(v, m.first))
                Settings.SoundInterpolation = m.second;
    } else {
        Settings.SoundInterpolation = 2;
    }

    v = Ask("kezvar_overclock_cycles");
    // Restored before the tests so that disabled, an unknown value or no answer undoes an earlier
    // overclock.
    KzvCpuAccessCycles = {6, 8, 12};
    if (Is(v, "max"))
        KzvCpuAccessCycles = {3, 3, 3};
    else if (Is(v, "compatible"))
        KzvCpuAccessCycles = {4, 5, 6};
    else if (Is(v, "light"))
        KzvCpuAccessCycles = {6, 6, 12};

    Settings.SpriteTileBudget = Is(Ask("kezvar_reduce_sprite_flicker"), "enabled") ? 128 : 34;
    KzvRandomizeMemory = Is(Ask("kezvar_randomize_memory"), "enabled");

    if ((v = Ask("kezvar_overscan"))) {
        const int mode = Is(v, "enabled") ? 0 : Is(v, "disabled") ? 1 : 2;
        // The flag is raised only on a real change, so rereading the options does not make
        // retro_run send the geometry again. Since retro_run tests it after this call, the new
        // size is announced before the same run's frame.
        if (mode != KzvOverscanMode) {
            KzvOverscanMode = mode;
            KzvGeometryDirty = true;
        }
    }
    if ((v = Ask("kezvar_aspect"))) {
        // Values other than the five named ones, auto among them, become 5.
        const int mode = Is(v, "ntsc")          ? 3
                         : Is(v, "pal")         ? 4
                         : Is(v, "4:3")         ? 0
                         : Is(v, "4:3 scaled")  ? 1
                         : Is(v, "uncorrected") ? 2
                                                : 5;
        if (mode != KzvAspectMode) {
            KzvAspectMode = mode;
            KzvGeometryDirty = true;
        }
    }
    // Both flags are written together, so forcing one region always releases the other; auto
    // releases both. An unknown value changes neither.
    if ((v = Ask("kezvar_region"))) {
        if (Is(v, "auto")) {
            Settings.RegionForcePal = Settings.RegionForceNtsc = 0;
        } else if (Is(v, "ntsc")) {
            Settings.RegionForceNtsc = 1;
            Settings.RegionForcePal = 0;
        } else if (Is(v, "pal")) {
            Settings.RegionForcePal = 1;
            Settings.RegionForceNtsc = 0;
        }
    }
    if ((v = Ask("kezvar_lightgun_mode")))
        KzvLightGunMode = Is(v, "Touchscreen") ? 1 : 0;
    if ((v = Ask("kezvar_superscope_reverse_buttons")))
        KzvSuperScopeReverseButtons = Is(v, "enabled");

    static const char *const kGunKeys[4][2] = {{"kezvar_superscope_crosshair", "kezvar_superscope_color"},
                                               {"kezvar_justifier1_crosshair", "kezvar_justifier1_color"},
                                               {"kezvar_justifier2_crosshair", "kezvar_justifier2_color"},
                                               {"kezvar_rifle_crosshair", "kezvar_rifle_color"}};
    for (int g = 0; g < 4; ++g) {
        // Targets run from 2 to 5 in the order of kGunKeys: Super Scope, Justifier 1, Justifier 2,
        // rifle. Reordering the rows would give one gun another's crosshair.
        const int target = 2 + g;
        if ((v = Ask(kGunKeys[g][0])))
            ApplyCrosshairSize(target, v);
        if ((v = Ask(kGunKeys[g][1])))
            ApplyCrosshairColour(target, v);
    }

    v = Ask("kezvar_block_invalid_vram_access");
    // The two compatibility options differ when unanswered: VRAM blocking is on, while the
    // separate echo buffer below is off.
    Settings.VramBlockingOption = !v || !Is(v, "disabled");
    v = Ask("kezvar_echo_buffer_hack");
    Settings.EchoBufferSeparate = v && !Is(v, "disabled");

    if ((v = Ask("kezvar_ondrix")))
        ApplyNtscOption(v);
    if ((v = Ask("kezvar_show_lightgun_settings")))
        ApplyVisibility(v, KzvShowLightGunSettings, kLightGunOptionKeys, 10);
    if ((v = Ask("kezvar_show_advanced_av_settings")))
        ApplyVisibility(v, KzvShowAdvancedAvSettings, kAdvancedAvOptionKeys, 15);
}
