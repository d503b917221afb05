// Satellaview unit: cartridge set-up, the BIOS file, reset and the BSX snapshot block.
#include "core/chips/bsx.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chips/bsx_internal.h"
#include "core/memory/cart_memory.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "libretro/core_services.h"

namespace {

// The 21 characters fill the title field exactly, so comparisons use kTitleLength and leave out
// the terminating zero.
constexpr char kBiosTitle[] = "Satellaview BS-X     "; // 21 bytes at $7FC0
constexpr uint32_t kTitleLength = 21;
constexpr uint32_t kLoRomHeader = 0x7FC0;
constexpr uint32_t kHiRomHeader = 0xFFC0;
constexpr int kFirmwareDirectoryKind = 10;
constexpr const char *kBiosFileNames[] = {"BS-X.bin", "BS-X.bios"};

// MMC registers whose reset value is $80.
constexpr uint8_t kMmcSetAtReset[] = {0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0E};

// The image must hold at least $7FD5 bytes, since no length is checked here; both callers pass a
// buffer of kBsxBiosSize bytes or more.
bool HoldsBiosTitle(const uint8_t *image) { return std::memcmp(image + kLoRomHeader, kBiosTitle, kTitleLength) == 0; }

// Reads one firmware file of exactly `size` bytes; false when it cannot be opened (`opened`
// false) or has another length.
bool ReadExactFile(const std::string &path, std::vector<uint8_t> &out, size_t size, bool &opened)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    opened = file != nullptr;
    if (!file)
        return false;
    out.assign(size, 0);
    const size_t got = std::fread(out.data(), 1, size, file);
    // One more read tells a file of exactly `size` bytes from a longer one, which fread alone
    // would accept.
    const bool longer = std::fgetc(file) != EOF;
    std::fclose(file);
    return got == size && !longer;
}

// Shifts the header byte right until its bit 0 is set or it is 0.
void NormaliseBlockByte(uint8_t &byte)
{
    // For example $30 becomes $03 after four shifts. The test for 0 is what ends the loop when no
    // bit is set.
    while (byte != 0 && !(byte & 1))
        byte >>= 1;
}

// Takes an image as a memory pack only if a header check gives exactly 1; an empty header (2) is
// not enough, and then nothing is changed.
void SetUpPack(KzvCartMemory &m)
{
    // The size test stands first so that a short image is never read past its end: the header at
    // $7FC0 needs $7FE0 bytes.
    const bool lo = m.CalculatedSize >= kLoRomHeader + 0x20 && KzvBsxCheckHeader(m.Rom + kLoRomHeader) == 1;
    const bool hi = m.CalculatedSize >= kHiRomHeader + 0x20 && KzvBsxCheckHeader(m.Rom + kHiRomHeader) == 1;
    if (!lo && !hi)
        return;
    Settings.HasBsx = 1;
    if (lo)
        m.LayoutLoRom = 1;
    if (hi)
        m.LayoutHiRom = 1;
    // Changes the loaded image in place, at $7FD0 or $FFD0. With both headers present, both layout
    // flags are set but just the lower header is adjusted.
    NormaliseBlockByte(m.Rom[(lo ? kLoRomHeader : kHiRomHeader) + 0x10]);
    BsxState.bootup = Settings.BsxBootBios;
    // A failed load leaves the BIOS area as it was, so a BIOS already there still counts if its
    // title matches. Otherwise the area is zeroed and booting through the BIOS is turned off,
    // whatever the setting asks.
    if (!KzvBsxLoadBios() && !HoldsBiosTitle(m.BsxBios)) {
        BsxState.bootup = 0;
        std::memset(m.BsxBios, 0, kBsxBiosSize);
    }
}

} // namespace

KzvBsxState BsxState;

// Decides between two cases: an image of exactly 1 MiB with the BIOS title is the BIOS itself,
// anything else is tried as a memory pack. HasBsx is cleared first, so it stays 0 when neither
// fits.
void KzvInitBsx()
{
    KzvCartMemory &m = Memory;
    Settings.HasBsx = 0;
    BsxForgetMap();
    if (m.CalculatedSize == kBsxBiosSize && HoldsBiosTitle(m.Rom)) {
        Settings.HasBsx = 1;
        Settings.BsxBiosIsCartridge = 1;
        m.LayoutLoRom = 1;
        m.LayoutHiRom = 0;
        // The copy must be made here, because KzvBsxReset zeroes the first 1 MiB of Rom when the
        // BIOS is the cartridge; from then on the BIOS lives in BsxBios alone.
        std::memcpy(m.BsxBios, m.Rom, kBsxBiosSize);
        BsxState.bootup = 1;
    } else {
        Settings.BsxBiosIsCartridge = 0;
        SetUpPack(m);
    }
}

// The file is read into a temporary buffer and copied only once its length has proved right.
bool KzvBsxLoadBios()
{
    std::vector<uint8_t> bios;
    for (const char *name : kBiosFileNames) {
        bool opened = false;
        const std::string path = KzvAssemblePath("", KzvDirectoryFor(kFirmwareDirectoryKind), name, "");
        const bool ok = ReadExactFile(path, bios, kBsxBiosSize, opened);
        if (ok)
            std::memcpy(Memory.BsxBios, bios.data(), kBsxBiosSize);
        // The first name that opens decides the result: a BS-X.bin of the wrong length ends the
        // search, and BS-X.bios is not tried.
        if (opened)
            return ok;
    }
    return false;
}

void KzvBsxReset()
{
    KzvBsxState &s = BsxState;
    if (Settings.BsxBiosIsCartridge && Memory.Rom)
        std::memset(Memory.Rom, 0, kBsxFlashSize);
    s.dirty = s.dirty2 = s.flash_enable = s.write_enable = s.read_enable = 0;
    s.flash_command = s.old_write = s.new_write = 0;
    s.out_index = 0;
    std::memset(s.output, 0, sizeof s.output);
    std::memset(s.PPU, 0, sizeof s.PPU);
    std::memset(s.MMC, 0, sizeof s.MMC);
    std::memset(s.prevMMC, 0, sizeof s.prevMMC);
    // With these values the first map has HiROM flash, the BIOS in both halves of the address
    // space, and PSRAM in the low half only. Registers $05 and $06 both set give choice 3, so
    // PSRAM lands in banks $30-$37 and $70-$77.
    for (uint8_t r : kMmcSetAtReset)
        s.MMC[r] = 0x80;
    s.PPU[0x16] = 0x10;
    s.PPU[0x17] = 0x80;
    KzvBsxCloseStreams();
    // Comes last because the map is built from the MMC values set above.
    if (Settings.HasBsx)
        KzvBsxMapMemory();
}

// The map builder reads MMC, so prevMMC is put there for the build and the loaded values return
// afterwards. If register $02 was changed but not yet committed when the state was saved, the old
// layout is mapped and dirty stays 1, so the next write to register $0E still applies the change.
void KzvBsxPostLoadState()
{
    KzvBsxState &s = BsxState;
    uint8_t kept[sizeof s.MMC];
    std::memcpy(kept, s.MMC, sizeof kept);
    // The builder clears both flags, so they have to be kept across the call.
    const uint8_t dirty = s.dirty, dirty2 = s.dirty2;
    std::memcpy(s.MMC, s.prevMMC, sizeof s.MMC);
    KzvBsxMapMemory();
    std::memcpy(s.MMC, kept, sizeof kept);
    s.dirty = dirty;
    s.dirty2 = dirty2;
}

namespace {

#define BSX_BYTES(member) KZV_FIELD(KzvBsxState, member, FieldBytes, sizeof(KzvBsxState::member), 6, kFieldNotDropped)

const FieldDescriptor kBsxFields[] = {
    KZV_INT_FIELD(KzvBsxState, dirty),
    KZV_INT_FIELD(KzvBsxState, dirty2),
    KZV_INT_FIELD(KzvBsxState, bootup),
    KZV_INT_FIELD(KzvBsxState, flash_enable),
    KZV_INT_FIELD(KzvBsxState, write_enable),
    KZV_INT_FIELD(KzvBsxState, read_enable),
    KZV_INT_FIELD(KzvBsxState, flash_command),
    KZV_INT_FIELD(KzvBsxState, old_write),
    KZV_INT_FIELD(KzvBsxState, new_write),
    KZV_INT_FIELD(KzvBsxState, out_index),
    BSX_BYTES(output),
    BSX_BYTES(PPU),
    BSX_BYTES(MMC),
    BSX_BYTES(prevMMC),
    BSX_BYTES(test2192),
};

#undef BSX_BYTES

bool Present() { return Settings.HasBsx != 0; }

// The only saved value that indexes anything is the time-packet position.
bool Check(const void *staged, int)
{
    return static_cast<const KzvBsxState *>(staged)->out_index < kBsxTimePacketLength;
}

void PostLoad(int) { KzvBsxPostLoadState(); }

} // namespace

const SnapshotChipBlock kBsxSnapshotBlock = {
    "BSX", Present, &BsxState, sizeof(KzvBsxState), kBsxFields,
    static_cast<int>(sizeof kBsxFields / sizeof kBsxFields[0]), nullptr, 0, nullptr, Check, PostLoad};
