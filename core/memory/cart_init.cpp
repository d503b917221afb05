/*
 * Turns a detected ROM image into a configured machine and describes the result as text.
 * KzvFinishLoad drives a load: KzvInitCartridge parses the header, sets the chip flags in
 * Settings, builds one memory map, then works out checksums, region and timings, and the power-on
 * reset and cheat file follow. The steps talk through shared globals (Settings, Timings,
 * MultiCart) and the cartridge record, so their order matters: chip flags choose the map, and the
 * region must be known before the timings. Per-title overrides come after the general timings,
 * which would otherwise overwrite them.
 */
#include "core/memory/cart_init.h"

#include <cstdio>
#include <cstring>

#include "core/apu/apu.h"
#include "core/chips/bsx.h"
#include "core/chips/dsp.h"
#include "core/chips/msu1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/reset.h"
#include "core/memory/checksum.h"
#include "core/memory/header.h"
#include "core/memory/layouts.h"
#include "core/memory/memory_map.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/services/cheats.h"
#include "core/services/controls.h"
#include "core/services/movie.h"
#include "core/superfx/superfx.h"
#include "libretro/core_services.h"

namespace {

constexpr uint32_t kMiB = 0x100000;

// A title whose render-line event is moved from the usual cycle 512 to renderPos. With palOnly the
// move applies only when Settings.RegionPal is set.
struct RenderPosTitle {
    const char *title;
    int32_t renderPos;
    bool palOnly;
};
constexpr RenderPosTitle kRenderPosTitles[] = {
    {"Sugoro Quest++", 128, false},     {"DERBY STALLION 98", 128, false}, {"AIR STRIKE PATROL", 128, false},
    {"DESERT FIGHTER", 128, false},     {"FULL THROTTLE RACING", 128, false},
    {"FIREPOWER 2000", 32, false},      {"SUPER SWIV", 32, false},         {"NHL '94", 32, false},
    {"NHL PROHOCKEY'94", 32, false},    {"ADVENTURES OF FRANKEN", 32, true},
};

// A title shorter than the prefix does not match, because its terminator differs from the prefix
// character at that place. Trailing padding does not matter, so this works before TrimTitle has
// run.
bool TitleBegins(const KzvCartMemory &m, const char *prefix)
{
    return std::strncmp(m.RomTitle, prefix, std::strlen(prefix)) == 0;
}

bool TitleIs(const KzvCartMemory &m, const char *title) { return std::strcmp(m.RomTitle, title) == 0; }

// h points at the start of the header block, so h[0x2A] is ROM offset 0x7FDA when the header is at
// 0x7FB0. Types other than 3 and 5 give chip 0. For type 5, map byte 0x30 gives chip 3 if that
// byte is 0xB2 and chip 1 otherwise.
void RecogniseDsp(KzvCartMemory &m, const uint8_t *h)
{
    uint8_t chip = 0;
    if (m.RomType == 3)
        chip = m.RomMapByte == 0x30 ? 4 : 1;
    else if (m.RomType == 5) {
        if (m.RomMapByte == 0x20)
            chip = 2;
        else if (m.RomMapByte == 0x30 && h[0x2A] == 0xB2)
            chip = 3;
        else
            chip = 1;
    }
    Settings.DspChipNumber = chip;
    switch (chip) {
    case 1:
        // Chip 1 is the only one whose bus configuration depends on the board: HiROM is tested
        // first, then size, and a LoROM image of exactly 1 MiB still takes the small
        // configuration.
        if (m.LayoutHiRom)
            DspBusConfig = {2, 0x7000};
        else if (m.CalculatedSize <= kMiB)
            DspBusConfig = {0, 0xC000};
        else
            DspBusConfig = {1, 0x4000};
        break;
    case 2:
        DspBusConfig = {3, 0x10000};
        break;
    case 3:
        DspBusConfig = {4, 0xC000};
        break;
    case 4:
        DspBusConfig = {5, 0xC000};
        break;
    default:
        break;
    }
    // Runs for chip 0 too, in which case DspBusConfig keeps its earlier value.
    KzvSelectDspHandlers(chip);
}

// Only sets flags and never clears them, so KzvInitCartridge must zero them first. Some cases also
// replace the header's save-RAM size code, which is why the mask is derived later.
void RecogniseChips(KzvCartMemory &m)
{
    const uint8_t *rom = m.Rom;
    // The key holds the type in the high byte and the map byte in the low one: type 0x13 with map
    // byte 0x20 gives 0x1320.
    switch (m.RomType << 8 | m.RomMapByte) {
    case 0x1320: case 0x1330: case 0x1420: case 0x1430:
    case 0x1520: case 0x1530: case 0x1A20: case 0x1A30:
        Settings.HasSuperFX = 1;
        KzvZeroSuperFXState();
        // The size byte at 0x7FBD is used only when 0x7FDA holds 0x33. Otherwise code 5 applies,
        // for which KzvSramMaskFor gives 0x7FFF, that is 32 KiB.
        m.SramSizeCode = rom[0x7FDA] == 0x33 ? rom[0x7FBD] : 5;
        break;
    case 0x2530:
        Settings.HasObc1 = 1;
        break;
    case 0x3423: case 0x3523:
        Settings.HasSa1 = 1;
        break;
    case 0xF320:
        Settings.HasCx4 = 1;
        break;
    case 0x4332: case 0x4532:
        Settings.HasSdd1 = 1;
        break;
    case 0x5535:
        Settings.HasSrtc = 1;
        SrtcInit();
        break;
    case 0xF530:
        Settings.SetaChipKind = 3;
        KzvSelectSetaHandlers(0);
        m.SramSizeCode = 2;
        break;
    case 0xF53A:
        Settings.HasSpc7110 = 1;
        Spc7110Init();
        break;
    case 0xF93A:
        // Both flags are set, so code that tests only HasSpc7110, such as BuildLayout, covers this
        // variant as well.
        Settings.HasSpc7110Rtc = 1;
        Settings.HasSpc7110 = 1;
        Spc7110Init();
        break;
    case 0xF630:
        Settings.SetaChipKind = rom[0x7FD7] == 9 ? 2 : 1;
        KzvSelectSetaHandlers(Settings.SetaChipKind);
        m.SramSizeCode = 2;
        break;
    default:
        break;
    }
}

// Picks at most one map builder, and the first match wins: chip flags come before LayoutKind, and
// that before most title and slot tests. With HasBsx set it returns without building a map here.
void BuildLayout(KzvCartMemory &m)
{
    KzvSetLayoutName("");
    if (m.LayoutHiRom) {
        if (Settings.HasBsx)
            return;
        if (Settings.HasSpc7110)
            Map_SPC7110HiROMMap(m);
        else if (m.LayoutKind != 0)
            Map_ExtendedHiROMMap(m);
        else if (MultiCart.MultiCartType == 3)
            Map_BSCartHiROMMap(m);
        else
            Map_HiROMMap(m);
        return;
    }
    const bool bs24Mbit = TitleBegins(m, "SOUND NOVEL-TCOOL") || TitleBegins(m, "DERBY STALLION 96");
    if (Settings.HasBsx)
        return;
    if (Settings.SetaChipKind == 1 || Settings.SetaChipKind == 2)
        Map_SetaDSPLoROMMap(m);
    else if (Settings.HasSuperFX)
        Map_SuperFXLoROMMap(m);
    else if (Settings.HasSa1) {
        if (MultiCart.MultiCartType == 5)
            Map_BSSA1LoROMMap(m);
        else
            Map_SA1LoROMMap(m);
    } else if (Settings.HasSdd1)
        Map_SDD1LoROMMap(m);
    else if (m.LayoutKind != 0)
        Map_JumboLoROMMap(m);
    else if (TitleBegins(m, "WANDERERS FROM YS"))
        Map_NoMAD1LoROMMap(m);
    else if (MultiCart.MultiCartType == 3)
        Map_BSCartLoROMMap(m, bs24Mbit);
    else if (bs24Mbit)
        Map_ROM24MBSLoROMMap(m);
    else if (TitleBegins(m, "THOROUGHBRED BREEDER3") || TitleBegins(m, "RPG-TCOOL 2"))
        Map_SRAM512KLoROMMap(m);
    else if (!TitleBegins(m, "ADD-ON BASE CASSETE"))
        Map_LoROMMap(m);
    else if (MultiCart.MultiCartType == 4) {
        m.SramSizeCode = static_cast<uint8_t>(MultiCart.SlotASramCode);
        Map_SufamiTurboLoROMMap(m);
    } else {
        m.SramSizeCode = 5;
        Map_SufamiTurboPseudoLoROMMap(m);
    }
}

// Cuts the padding so that the exact comparisons in TitleIs can match. A 22-character title with a
// space at index 20 first loses its last character, then its trailing spaces; a title of spaces
// alone becomes empty.
void TrimTitle(KzvCartMemory &m)
{
    m.RomTitle[22] = 0;
    if (std::strlen(m.RomTitle) > 21 && m.RomTitle[20] == ' ')
        m.RomTitle[21] = 0;
    for (size_t n = std::strlen(m.RomTitle); n > 0 && m.RomTitle[n - 1] == ' '; --n)
        m.RomTitle[n - 1] = 0;
}

uint8_t VersionByte(const KzvCartMemory &m)
{
    if (!m.LayoutHiRom)
        return m.Rom[0x7FDB];
    // The extended header starts at 0x40FFB0 and the ordinary one at 0xFFB0; the version is byte
    // 0x2B of either.
    return m.LayoutKind != 0 ? m.Rom[0x40FFDB] : m.Rom[0xFFDB];
}

} // namespace

// Also undoes the render position, DMA sync and sound speed-up that an earlier title may have set.
// Settings.RegionPal must be final before the call.
void KzvSetRegionTimings()
{
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.HBlankStart = 1096;
    Timings.HBlankEnd = 4;
    Timings.HDMAInit = 20;
    Timings.HDMAStart = 1106;
    Timings.RenderPos = 512;
    // The scheduler reloads V_Max from V_Max_Master at each frame wrap and may add a line when
    // interlaced, so the master value must stay unmodified.
    Timings.V_Max_Master = Timings.V_Max = Settings.RegionPal ? 312 : 262;
    Timings.DMACPUSync = 18;
    Timings.NMIDMADelay = 24;
    Timings.IRQTriggerCycles = 14;
    Timings.APUSpeedup = 0;
    KzvApuSetSpeedHack(0);
}

std::string KzvPrintableTitle(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E)
            c = '_';
    return out;
}

void KzvInitCartridge(KzvCartMemory &m)
{
    const uint32_t s = m.CalculatedSize;
    // Recognition only turns chips on, so a flag left from the last game would select the wrong
    // map or handlers.
    Settings.HasSuperFX = Settings.DspChipNumber = Settings.HasSa1 = Settings.HasCx4 = 0;
    Settings.HasSdd1 = Settings.HasSpc7110 = Settings.HasSpc7110Rtc = Settings.HasObc1 = 0;
    Settings.SetaChipKind = Settings.HasSrtc = Settings.HasBsx = Settings.HasMsu1 = 0;
    // Counts 32 KiB banks: a 1 MiB image gives 32.
    GsuHostLink.nRomBanks = s / 0x8000;
    std::memset(m.RomId, 0, sizeof m.RomId);

    // After detection an extended image of either kind keeps its header in the upper part.
    uint32_t header = m.LayoutKind != 0 ? 0x407FB0 : 0x7FB0;
    if (m.LayoutHiRom)
        header += 0x8000;

    KzvInitBsx();
    KzvParseCartHeader(m, header);
    RecogniseDsp(m, m.Rom + header);
    RecogniseChips(m);
    Settings.HasMsu1 = KzvMsu1FilePresent();

    KzvClearMaps(m);
    m.CalculatedChecksum = 0;
    BuildLayout(m);

    m.CalculatedChecksum = KzvImageChecksum(m);
    m.RomCrc32 = KzvImageCrc32(m);
    const bool checksumGood = KzvChecksumIsGood(m);

    // Forcing NTSC beats forcing PAL, and either beats the header. Without a forced region, codes
    // 2 to 12 and 18 mean PAL, unless HasBsx is set.
    const bool pal = !Settings.RegionForceNtsc &&
                     (Settings.RegionForcePal ||
                      (!Settings.HasBsx && ((m.RomRegion >= 2 && m.RomRegion <= 12) || m.RomRegion == 18)));
    Settings.RegionPal = pal;
    Settings.FrameTimeCurrent = pal ? Settings.FrameTimePal : Settings.FrameTimeNtsc;
    m.FrameRate = pal ? 50 : 60;

    TrimTitle(m);
    // Must follow RecogniseChips and BuildLayout, since both may replace the size code.
    m.SramMask = KzvSramMaskFor(m.SramSizeCode);

    // Code 7 gives 128 KiB and code 10 gives 1 MiB. For a code below 7 the subtraction wraps: 6
    // becomes a shift by 31, the result no longer fits in 32 bits and is cut to 0, so any
    // non-empty image counts as larger than its header says.
    const uint32_t headerSize = static_cast<uint32_t>((1ull << ((m.RomSizeCode - 7u) & 31)) << 17);
    // Later tests override earlier ones, so a Sufami Turbo load keeps its colour even when patched
    // or with a bad checksum.
    if (!checksumGood || s > headerSize)
        Settings.OsdTextColour = 0xFFE0;
    if (Settings.PatchKind != 0)
        Settings.OsdTextColour = 0xD6BF;
    if (MultiCart.MultiCartType == 4)
        Settings.OsdTextColour = 0x043F;

    KzvSetRegionTimings();
    PpuInternals.FrameCounter = 0; // the frame-rate overlay counts from the new game's start
    KzvApplyGameSpecificSettings(m);

    const std::string id = KzvPrintableTitle(m.RomId);
    // The cleaned ID goes through a separate string because snprintf must not read from the array
    // it writes.
    std::snprintf(m.RomId, sizeof m.RomId, "%s", id.c_str());
    KzvLogMessage(kLogInfo, 1, KzvFormatRomInfo().c_str());

    KzvClearLoadSwitches();
    // The forced region lasts for one load; its outcome stays in RegionPal.
    Settings.RegionForcePal = Settings.RegionForceNtsc = 0;
    Settings.ScreenshotPending = 0;
    if (KzvMovieActive())
        KzvMovieStop(1);
    KzvVerifyControllers();
}

// Needs the trimmed title, the final region and the timings from KzvSetRegionTimings.
// TitleHacksOff skips everything except the VRAM setting.
void KzvApplyGameSpecificSettings(KzvCartMemory &m)
{
    Settings.VramAccessBlocking = Settings.VramBlockingOption;
    if (Settings.TitleHacksOff)
        return;
    if (TitleIs(m, "CIRCUIT USA"))
        Timings.APUSpeedup = 3;
    KzvApuSetSpeedHack(Timings.APUSpeedup);
    if (TitleIs(m, "BATTLE GRANDPRIX") || TitleIs(m, "KORYU NO MIMI ENG")) {
        Timings.DMACPUSync = 20;
        std::printf("DMA sync: %d\n", 20);
    }
    if (TitleIs(m, "HITOMI3")) {
        // The mask has already been derived by now, so code and mask are changed together: code 1
        // corresponds to 2 KiB, mask 0x7FF.
        m.SramSizeCode = 1;
        m.SramMask = 0x7FF;
    }
    if (TitleBegins(m, "UNIRACERS")) {
        Timings.HdmaOamAddressHack = 1;
        std::printf("Applied Uniracers hack.\n");
    }
    for (const RenderPosTitle &t : kRenderPosTitles)
        if (TitleIs(m, t.title) && (!t.palOnly || Settings.RegionPal))
            Timings.RenderPos = t.renderPos;
}

std::string KzvFormatChipList()
{
    if (Memory.RomType == 0 && !Settings.HasBsx)
        return "ROM";
    // The first match names the chip. The SPC7110 with clock is tested before the plain one
    // because it sets both flags.
    std::string suffix;
    if (Settings.HasBsx)
        suffix = "+BS";
    else if (Settings.HasSuperFX)
        suffix = "+Super FX";
    else if (Settings.HasSdd1)
        suffix = "+S-DD1";
    else if (Settings.HasObc1)
        suffix = "+OBC1";
    else if (Settings.HasSa1)
        suffix = "+SA-1";
    else if (Settings.HasSpc7110Rtc)
        suffix = "+SPC7110+RTC";
    else if (Settings.HasSpc7110)
        suffix = "+SPC7110";
    else if (Settings.HasSrtc)
        suffix = "+S-RTC";
    else if (Settings.HasCx4)
        suffix = "+C4";
    else if (Settings.SetaChipKind >= 1 && Settings.SetaChipKind <= 3) {
        static const char *const kSeta[] = {"+ST-010", "+ST-011", "+ST-018"};
        suffix = kSeta[Settings.SetaChipKind - 1];
    } else if (Settings.DspChipNumber)
        suffix = "+DSP-" + std::to_string(Settings.DspChipNumber);
    if (Settings.HasMsu1)
        suffix += "+MSU-1";
    static const char *const kTypeNames[] = {"ROM", "ROM+RAM", "ROM+RAM+BAT"};
    // The low digit of the type modulo 3 picks the name: 0x13 gives "ROM", 0x34 "ROM+RAM" and 0x15
    // "ROM+RAM+BAT".
    return std::string(kTypeNames[(Memory.RomType & 15) % 3]) + suffix;
}

std::string KzvFormatRomInfo()
{
    const KzvCartMemory &m = Memory;
    char line[600];
    std::string text;
    std::snprintf(line, sizeof line, "\"%s\" (%s) version 1.%d\n", m.RomTitle, Settings.RegionPal ? "PAL" : "NTSC",
                  VersionByte(m));
    text += line;
    const char *layout = m.LayoutHiRom ? (m.LayoutKind != 0 ? "ExHiROM" : "HiROM") : "LoROM";
    std::string sram = "Corrupt";
    // Converts the byte mask to kilobits: 0x1FFF gives 65536 / 1024 = 64, and mask 0 gives 0.
    // Codes above 16 are shown as corrupt.
    if (m.SramSizeCode <= 16)
        sram = std::to_string((m.SramMask * 8 + 8) / 1024) + " Kbit";
    text += KzvFormatChipList() + ": " + layout + ": " + KzvRomSizeText() + ", SRAM: " + sram + "\n";
    const char *check = "Invalid Checksum";
    // A good checksum takes precedence, so a patched image with a valid sum is not reported as
    // patched.
    if (KzvChecksumIsGood(m))
        check = "Checksum OK";
    else if (Settings.PatchKind == 3)
        check = "UPS patched";
    else if (Settings.PatchKind == 2)
        check = "BPS patched";
    else if (Settings.PatchKind == 1)
        check = "IPS patched";
    std::snprintf(line, sizeof line, "ID: %s, CRC32: %08x, %s", m.RomId, m.RomCrc32, check);
    return text + line;
}

void KzvFinishLoad(KzvCartMemory &m)
{
    // Cleared before initialisation because only a matching title sets it, and KzvSetRegionTimings
    // does not reset it.
    Timings.HdmaOamAddressHack = 0;
    KzvInitCartridge(m);
    // Needs the finished maps and chip flags to find how far the ROM buffer may be written, which
    // limits what the next load has to clear.
    KzvSettleRomBufferExtent(m);
    KzvPowerOnReset();
    KzvDeleteCheatGroups();
    KzvLoadCheatFile(KzvPathInDirectory(".cht", 8));
}
