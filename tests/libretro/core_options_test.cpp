// Core options: registration in both forms, the reading order, each option's effect on the
// settings, defaults without answers, the visibility groups and the NTSC table builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/apu/sound_dsp.h"
#include "core/memory/settings.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "libretro/core_options.h"
#include "libretro/libretro_state.h"
#include "test_frontend.h"

namespace {

using kzvtest::TestFrontEnd;

// The options end up in globals that outlive a test, so TearDown shuts the core down after each
// one, while the front end f still exists. Tests call f.Start() first, then set answers in
// f.variables and call Read() to apply them.
class CoreOptions : public ::testing::Test {
protected:
    TestFrontEnd f;
    void TearDown() override { retro_deinit(); }
    // Reads the options once with the front end's current answers.
    void Read()
    {
        // Start-up may ask for options as well; clearing the list leaves just the keys of this one
        // pass.
        f.asked.clear();
        libretro_read_core_options();
    }
};

// The older interface gets one string per option: the description, a semicolon, then the values
// with the default first. That is why 100% stands before 50% in the SuperFX list. The two options
// that only show or hide others are left out, which takes the 41 rows of the full table down to
// 39.
TEST_F(CoreOptions, LegacyFrontEndGetsThirtyNineVariables)
{
    f.Start();
    ASSERT_EQ(f.legacyVariables.size(), 39u);
    EXPECT_EQ(f.legacyVariables[0].first, "kezvar_region");
    EXPECT_EQ(f.legacyVariables[0].second, "Console Region (Reload Core); auto|ntsc|pal");
    EXPECT_EQ(f.legacyVariables[2].second, "Crop Overscan; enabled|disabled|auto");
    EXPECT_EQ(f.legacyVariables[8].second,
              "SuperFX Overclocking; 100%|50%|60%|70%|80%|90%|150%|200%|250%|300%|350%|400%|450%|500%");
    // 38 characters reach to the first letter of the third value: enough to check that the default
    // and its blended form lead the list.
    EXPECT_EQ(f.legacyVariables[19].second.substr(0, 38), "Justifier 1 Color; Blue|Blue (blend)|V");
    for (const auto &v : f.legacyVariables) {
        EXPECT_NE(v.first, "kezvar_show_lightgun_settings");
        EXPECT_NE(v.first, "kezvar_show_advanced_av_settings");
    }
    EXPECT_EQ(f.legacyVariables.back().first, "kezvar_sndchan_8");
}

TEST_F(CoreOptions, InternationalTableHoldsFortyOneRows)
{
    // Version 1 makes the core send the structured table in place of the plain strings. Turkish is
    // set to show that even a language other than English gets no local table.
    f.optionsVersion = 1;
    f.language = RETRO_LANGUAGE_TURKISH;
    f.Start();
    ASSERT_TRUE(f.gotIntl);
    EXPECT_EQ(f.intl.local, nullptr); // no translated texts are carried
    const retro_core_option_definition *rows = f.intl.us;
    int n = 0;
    // The table has no stored length; a row with a null key ends it.
    while (rows[n].key)
        ++n;
    EXPECT_EQ(n, 41);
    EXPECT_STREQ(rows[17].key, "kezvar_superscope_crosshair");
    // The sizes "0" to "16" take indexes 0 to 16, so the null value that ends the list is at 17.
    EXPECT_STREQ(rows[17].values[16].value, "16");
    EXPECT_EQ(rows[17].values[17].value, nullptr);
    EXPECT_STREQ(rows[22].key, "kezvar_justifier2_color");
    EXPECT_STREQ(rows[22].default_value, "Pink");
    EXPECT_STREQ(rows[22].values[1].value, "Pink (blend)");
    EXPECT_STREQ(rows[22].values[29].value, "Violet (blend)");
    EXPECT_STREQ(rows[1].values[1].label, "4:3 (Preserved)");
    EXPECT_EQ(rows[26].info, nullptr);
    EXPECT_STREQ(rows[5].desc, "Ondrix NTSC Filter");
}

TEST_F(CoreOptions, KeysAreAskedInTheReadingOrder)
{
    f.Start();
    Read();
    const std::vector<std::string> expected = {
        "kezvar_hires_blend", "kezvar_overclock_superfx", "kezvar_up_down_allowed", "kezvar_sndchan_1",
        "kezvar_sndchan_2", "kezvar_sndchan_3", "kezvar_sndchan_4", "kezvar_sndchan_5", "kezvar_sndchan_6",
        "kezvar_sndchan_7", "kezvar_sndchan_8", "kezvar_layer_1", "kezvar_layer_2", "kezvar_layer_3",
        "kezvar_layer_4", "kezvar_layer_5", "kezvar_gfx_clip", "kezvar_gfx_transp", "kezvar_audio_interpolation",
        "kezvar_overclock_cycles", "kezvar_reduce_sprite_flicker", "kezvar_randomize_memory", "kezvar_overscan",
        "kezvar_aspect", "kezvar_region", "kezvar_lightgun_mode", "kezvar_superscope_reverse_buttons",
        "kezvar_superscope_crosshair", "kezvar_superscope_color", "kezvar_justifier1_crosshair",
        "kezvar_justifier1_color", "kezvar_justifier2_crosshair", "kezvar_justifier2_color",
        "kezvar_rifle_crosshair", "kezvar_rifle_color", "kezvar_block_invalid_vram_access",
        "kezvar_echo_buffer_hack", "kezvar_ondrix", "kezvar_show_lightgun_settings",
        "kezvar_show_advanced_av_settings"};
    // The comparison is exact, so a key that is moved, dropped, added or asked twice fails. The
    // list has 40 keys against the 41 rows of the table; the two counts need not agree.
    EXPECT_EQ(f.asked, expected);
}

TEST_F(CoreOptions, NoAnswersGiveTheDeclaredDefaults)
{
    f.Start();
    EXPECT_EQ(Settings.SpriteTileBudget, 0u); // before the first read
    Read();
    EXPECT_EQ(Settings.SpriteTileBudget, 34u);
    EXPECT_EQ(Settings.SoundInterpolation, 2u);
    EXPECT_EQ(Settings.SuperFxClockPercent, 100u);
    EXPECT_EQ(Settings.ColourMathOn, 1);
    EXPECT_EQ(Settings.VramBlockingOption, 1);
    EXPECT_EQ(Settings.LayerMask, 0);
    // The two masks work in opposite directions: a set bit keeps a voice sounding but switches a
    // layer off. With everything on, VoiceMask is 0xFFFF and LayerMask is 0.
    EXPECT_EQ(Dsp.VoiceMask, 0xFFFFu);
    EXPECT_EQ(KzvOverscanMode, 0);
    EXPECT_EQ(KzvAspectMode, 0);
    EXPECT_EQ(KzvNtscMode, 0);
    EXPECT_EQ(KzvHiResBlend, 0);
}

TEST_F(CoreOptions, EachAnswerChangesItsSetting)
{
    f.Start();
    struct Case {
        const char *key, *value;
        // Looks at the globals when called, after Read() has applied the answer, so the lambdas
        // need no captures.
        std::function<bool()> holds;
    };
    // The masks follow from the option numbers. Channel 3 is bit 2, cleared in both bytes of the
    // voice mask: 0xFFFF without 0x0404 is 0xFBFB. Layer 5 is bit 4, which gives 0x10. Region sets
    // one force flag and clears the other, so the pal and ntsc rows check both.
    const Case cases[] = {
        {"kezvar_hires_blend", "blur", [] { return KzvHiResBlend == 1; }},
        {"kezvar_hires_blend", "merge", [] { return KzvHiResBlend == 2; }},
        {"kezvar_overclock_superfx", "500%", [] { return Settings.SuperFxClockPercent == 500; }},
        {"kezvar_up_down_allowed", "enabled", [] { return Settings.OpposingDirections == 1; }},
        {"kezvar_sndchan_3", "disabled", [] { return Dsp.VoiceMask == 0xFBFBu; }},
        {"kezvar_layer_5", "disabled", [] { return Settings.LayerMask == 0x10; }},
        {"kezvar_gfx_clip", "disabled", [] { return Settings.ClipWindowsOff == 1; }},
        {"kezvar_gfx_transp", "disabled", [] { return Settings.ColourMathOn == 0; }},
        {"kezvar_audio_interpolation", "sinc", [] { return Settings.SoundInterpolation == 4; }},
        {"kezvar_audio_interpolation", "none", [] { return Settings.SoundInterpolation == 0; }},
        {"kezvar_overclock_cycles", "compatible",
         [] { return KzvCpuAccessCycles.Fast == 4 && KzvCpuAccessCycles.Slow == 5 && KzvCpuAccessCycles.ExtraSlow == 6; }},
        {"kezvar_reduce_sprite_flicker", "enabled", [] { return Settings.SpriteTileBudget == 128; }},
        {"kezvar_randomize_memory", "enabled", [] { return KzvRandomizeMemory; }},
        {"kezvar_overscan", "disabled", [] { return KzvOverscanMode == 1; }},
        {"kezvar_overscan", "auto", [] { return KzvOverscanMode == 2; }},
        {"kezvar_aspect", "4:3 scaled", [] { return KzvAspectMode == 1; }},
        {"kezvar_aspect", "auto", [] { return KzvAspectMode == 5; }},
        {"kezvar_region", "pal", [] { return Settings.RegionForcePal == 1 && Settings.RegionForceNtsc == 0; }},
        {"kezvar_region", "ntsc", [] { return Settings.RegionForcePal == 0 && Settings.RegionForceNtsc == 1; }},
        {"kezvar_lightgun_mode", "Touchscreen", [] { return KzvLightGunMode == 1; }},
        {"kezvar_superscope_reverse_buttons", "enabled", [] { return KzvSuperScopeReverseButtons; }},
        {"kezvar_block_invalid_vram_access", "disabled", [] { return Settings.VramBlockingOption == 0; }},
        {"kezvar_echo_buffer_hack", "enabled", [] { return Settings.EchoBufferSeparate == 1; }},
        {"kezvar_ondrix", "rgb", [] { return KzvNtscMode == 5; }},
    };
    for (const Case &c : cases) {
        // Only the key under test has an answer, so the result cannot come from an answer left by
        // the row before.
        f.variables.clear();
        f.variables[c.key] = c.value;
        Read();
        EXPECT_TRUE(c.holds()) << c.key << " = " << c.value;
    }
}

TEST_F(CoreOptions, CrosshairOptionsReachEachGun)
{
    f.Start();
    struct Case {
        const char *sizeKey, *colourKey;
        int device; // crosshair device: 2 Super Scope, 3 and 4 the Justifiers, 5 the rifle
        const char *size, *colour, *foreground, *background;
    };
    // A "(blend)" colour selects the names that begin with t for foreground and background alike,
    // so "Pink (blend)" becomes tMagicPink on tBlack. Chartreuse gets no colour of its own and
    // ends as White on Black.
    const Case cases[] = {
        {"kezvar_superscope_crosshair", "kezvar_superscope_color", 2, "7", "Purple", "Purple", "Black"},
        {"kezvar_justifier1_crosshair", "kezvar_justifier1_color", 3, "0", "25% Grey (blend)", "t25Grey", "tBlack"},
        {"kezvar_justifier2_crosshair", "kezvar_justifier2_color", 4, "16", "Pink (blend)", "tMagicPink", "tBlack"},
        {"kezvar_rifle_crosshair", "kezvar_rifle_color", 5, "3", "Chartreuse", "White", "Black"},
    };
    for (const Case &c : cases) {
        f.variables = {{c.sizeKey, c.size}, {c.colourKey, c.colour}};
        Read();
        const CrosshairSetting &x = KzvCrosshairOf(c.device);
        // The size text is itself the image number, so "16" means image 16.
        EXPECT_EQ(x.Image, std::atoi(c.size)) << c.sizeKey;
        EXPECT_EQ(x.Foreground, KzvCrosshairColourIndex(c.foreground)) << c.colour;
        EXPECT_EQ(x.Background, KzvCrosshairColourIndex(c.background)) << c.colour;
    }
    // A size that is not a number 0-16 keeps the image.
    f.variables = {{"kezvar_superscope_crosshair", "17"}};
    // The 7 dates from the first row of the table. The three rows after it gave no answer for this
    // key, so the image has to survive a missing answer as well as a bad one.
    Read();
    EXPECT_EQ(KzvCrosshairOf(2).Image, 7);
    f.variables = {{"kezvar_superscope_crosshair", "x"}};
    Read();
    EXPECT_EQ(KzvCrosshairOf(2).Image, 7);
}

TEST_F(CoreOptions, UnlistedValuesKeepTheCurrentSetting)
{
    f.Start();
    // 150% and cubic both differ from the defaults, 100 and 2, so a fall back to the default would
    // be noticed in the loop below.
    f.variables["kezvar_overclock_superfx"] = "150%";
    f.variables["kezvar_audio_interpolation"] = "cubic";
    Read();
    ASSERT_EQ(Settings.SuperFxClockPercent, 150u);
    // Covers zero, plain text, a number too large for 32 bits, a missing percent sign and an empty
    // answer. The same strings go to the interpolation option, which must stay at 3, the value of
    // cubic.
    for (const char *junk : {"0%", "junk", "99999999999%", "150", ""}) {
        f.variables["kezvar_overclock_superfx"] = junk;
        f.variables["kezvar_audio_interpolation"] = junk;
        Read();
        EXPECT_EQ(Settings.SuperFxClockPercent, 150u) << junk;
        EXPECT_EQ(Settings.SoundInterpolation, 3u) << junk;
    }
}

TEST_F(CoreOptions, GeometryIsDirtyOnlyWhenTheModeChanges)
{
    f.Start();
    // Cleared by hand, so that only the reads below can set it. "4:3" is the mode already in force
    // and must leave it false; "4:3 scaled" changes mode 0 to 1.
    KzvGeometryDirty = false;
    f.variables["kezvar_aspect"] = "4:3";
    Read();
    EXPECT_FALSE(KzvGeometryDirty);
    f.variables["kezvar_aspect"] = "4:3 scaled";
    Read();
    EXPECT_TRUE(KzvGeometryDirty);
    retro_system_av_info av;
    retro_get_system_av_info(&av);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 1.3229166f);
}

TEST_F(CoreOptions, AspectRatiosOfEveryMode)
{
    f.Start();
    struct Case {
        int aspect, overscan;
        float ratio;
    };
    // Modes 2 to 4 scale the picture's width over its height. Mode 2 is 256/224 = 1.142857, or
    // 256/239 = 1.071130 with overscan shown; mode 3 multiplies by 8/7, giving 1.306122 and
    // 1.224148. Mode 5 is expected to match mode 3 here.
    for (const Case &c : {Case{0, 1, 1.3333334f}, Case{1, 1, 1.2447916f}, Case{2, 0, 1.1428572f},
                          Case{2, 1, 1.0711297f}, Case{3, 0, 1.3061224f}, Case{3, 1, 1.2241482f},
                          Case{4, 0, 1.5842160f}, Case{4, 1, 1.4847882f}, Case{5, 0, 1.3061224f}}) {
        // The modes are set directly, without a read of the options, so the geometry has to be
        // worked out from the globals on each call.
        KzvAspectMode = c.aspect;
        KzvOverscanMode = c.overscan;
        retro_system_av_info av;
        retro_get_system_av_info(&av);
        EXPECT_NEAR(av.geometry.aspect_ratio, c.ratio, 1e-6) << c.aspect << "/" << c.overscan;
        EXPECT_EQ(av.geometry.base_height, c.overscan ? 239u : 224u);
    }
}

TEST_F(CoreOptions, VisibilityIsSentOnlyWhenItChanges)
{
    f.Start();
    f.variables["kezvar_show_lightgun_settings"] = "disabled";
    f.variables["kezvar_show_advanced_av_settings"] = "disabled";
    Read();
    // The front end's list grows with every message. The first 10 entries are the light-gun group,
    // the next 15 the layers, sound channels and other advanced options, 25 in all.
    ASSERT_EQ(f.displays.size(), 25u);
    EXPECT_STREQ(f.displays[0].key, "kezvar_lightgun_mode");
    EXPECT_FALSE(f.displays[0].visible);
    EXPECT_STREQ(f.displays[10].key, "kezvar_layer_1");
    EXPECT_STREQ(f.displays[24].key, "kezvar_sndchan_8");
    Read();
    // The second read has the same answers, so nothing more is sent.
    EXPECT_EQ(f.displays.size(), 25u);
    f.variables["kezvar_show_lightgun_settings"] = "enabled";
    Read();
    // Only the light-gun group changed, so its 10 keys are sent again: 25 + 10 = 35, and index 34
    // is the last of them.
    ASSERT_EQ(f.displays.size(), 35u);
    EXPECT_TRUE(f.displays[34].visible);
    EXPECT_STREQ(f.displays[34].key, "kezvar_rifle_color");
}

TEST_F(CoreOptions, NtscTableIsBuiltOnlyWhenThePresetChanges)
{
    f.Start();
    // The counter is global and may already have counted builds of earlier tests, so only
    // differences from this value are checked.
    const int before = KzvNtscTableBuilds;
    f.variables["kezvar_ondrix"] = "composite";
    Read();
    Read();
    EXPECT_EQ(KzvNtscTableBuilds, before + 1);
    f.variables["kezvar_ondrix"] = "rf";
    Read();
    f.variables["kezvar_ondrix"] = "composite";
    Read();
    // rf and the return to composite cost one build each. Only the latest preset is kept, so going
    // back to an earlier one builds its table again.
    EXPECT_EQ(KzvNtscTableBuilds, before + 3);
    f.variables["kezvar_ondrix"] = "disabled";
    Read();
    EXPECT_EQ(KzvNtscMode, 0);
    // Switching the filter off sets the mode to 0 but does not take the table away.
    EXPECT_NE(KzvCoreNtscTable, nullptr);
    f.variables["kezvar_ondrix"] = "composite";
    Read();
    // Disabling and choosing composite again add one build between them, although composite was
    // also the last preset before the filter was switched off.
    EXPECT_EQ(KzvNtscTableBuilds, before + 4);
}

} // namespace
