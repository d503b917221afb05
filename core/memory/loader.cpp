/*
 * Brings cartridge images into the ROM buffer and passes them on to layout detection or, for sets,
 * to KzvFinishLoad. A single image, from memory or from a file, loses its copier header, is
 * refused when empty or too large, and is placed again for as long as KzvDetectRomLayout returns
 * false. A set is laid out as BIOS, slot A, slot B, and its offsets and sizes go into the shared
 * MultiCart record. KzvInitMultiCart then reads that record, picks the kind of set and settles the
 * final offsets, so the record must be filled before it runs.
 */
#include "core/memory/loader.h"

#include <cstdio>
#include <cstring>

#include "core/memory/cart_init.h"
#include "core/memory/header.h"
#include "core/memory/patches.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/memory/stream.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

namespace {

// Only this exact size passes as a BIOS, so slot images can start right behind it at 0x40000.
constexpr uint32_t kStBiosSize = 0x40000;
constexpr size_t kCopierHeaderSize = 512;

// The reasons of both load roads, from a file and from memory.
constexpr const char *kEmptyImage = "The ROM image file is empty.";
constexpr const char *kTooLarge = "The ROM image file is larger than 12 MiB.";
constexpr const char *kOnlyHeader = "The ROM image file holds nothing but a copier header.";
constexpr const char *kHeaderFound = "Found ROM file header (and ignored it).";
constexpr const char *kNoHeader = "No ROM file header found.";
constexpr uint32_t kMiB = 0x100000;

// Neither tag test knows the size of its data: callers must first make sure of 14 bytes here and
// 16 + 14 = 30 bytes for the backup tag.
bool BeginsSfcAdx(const uint8_t *data) { return std::memcmp(data, "BANDAI SFC-ADX", 14) == 0; }
bool HoldsBackupTag(const uint8_t *data) { return std::memcmp(data + 16, "SFC-ADX BACKUP", 14) == 0; }

// The size test comes first because it guards the three reads. For base 0x7FB0 it asks for more
// than 0x7FDB bytes, and the furthest read is at 0x7FDA.
bool BsSlotHeaderAt(const uint8_t *image, size_t size, uint32_t base)
{
    return size > base + 0x2B && image[base + 0x02] == 'Z' && image[base + 0x05] != ' ' && image[base + 0x2A] == 0x33;
}

// Set while a multi-cartridge load runs with a BIOS given by the caller.
bool g_biosGiven = false;

// Longer names are cut to 260 characters; the terminating zero is always written.
void SetName(char (&field)[261], const char *text) { std::snprintf(field, sizeof field, "%s", text); }

} // namespace

bool KzvIsSufamiTurboBios(const uint8_t *data, size_t size)
{
    return data && size == kStBiosSize && BeginsSfcAdx(data) && HoldsBackupTag(data);
}

// A cartridge shares its first tag with the BIOS, so the missing backup tag tells them apart.
// Sizes from 512 KiB to 1 MiB inclusive are accepted.
bool KzvIsSufamiTurboCart(const uint8_t *data, size_t size)
{
    return data && size >= 0x80000 && size <= 0x100000 && BeginsSfcAdx(data) && !HoldsBackupTag(data);
}

// More than a test: on success it also sets the LoROM and HiROM flags, which KzvInitMultiCart uses
// later to find the save-RAM code. The LoROM position wins when both match, and a failed test
// leaves the flags alone.
bool KzvHasBsSlotHeader(KzvCartMemory &m, const uint8_t *image, size_t size)
{
    if (BsSlotHeaderAt(image, size, 0x7FB0)) {
        m.LayoutLoRom = 1;
        m.LayoutHiRom = 0;
        return true;
    }
    if (BsSlotHeaderAt(image, size, 0xFFB0)) {
        m.LayoutHiRom = 1;
        m.LayoutLoRom = 0;
        return true;
    }
    return false;
}

bool KzvLoadRomFromMemory(KzvCartMemory &m, const uint8_t *data, size_t size, const char *name)
{
    if (!m.Rom || !data)
        return false;
    if (size == 0) {
        KzvLogMessage(kLogError, 1, kEmptyImage);
        return false;
    }
    // As from a file: the copier-header rule first, then the size rule on what is left.
    m.CopierHeaderCount = 0;
    // One header above the buffer size is the most that can still fit after stripping. Anything
    // larger keeps its full size and is refused below. The header is skipped by moving the
    // pointer, so the caller's data stays untouched.
    if (size <= kRomBufferSize + kCopierHeaderSize && KzvHasCopierHeader(size)) {
        data += kCopierHeaderSize;
        size -= kCopierHeaderSize;
        ++m.CopierHeaderCount;
    }
    if (size == 0) {
        KzvLogMessage(kLogError, 1, kOnlyHeader);
        return false;
    }
    if (size > kRomBufferSize) {
        KzvLogMessage(kLogError, 1, kTooLarge);
        return false;
    }
    m.RomFileName = name ? name : "MemoryROM";
    // A false result asks for another round. The image is placed anew from the caller's data, with
    // the same pointer and size each time.
    do
        KzvPlaceRomImage(m, data, size);
    while (!KzvDetectRomLayout(m, static_cast<uint32_t>(size)));
    return true;
}

uint32_t KzvReadRomFile(KzvCartMemory &m, uint8_t *buffer, const std::string &path, uint32_t maxSize)
{
    m.CopierHeaderCount = 0;
    const PathParts parts = KzvBreakPath(path);
    if (parts.HasExtension(".zip") || parts.HasExtension(".msu1")) {
        KzvLogMessage(kLogError, 1, "This binary was not created with Zip support.");
        return 0;
    }
    if (parts.HasExtension(".jma")) {
        KzvLogMessage(kLogError, 1, "This binary was not created with JMA support.");
        return 0;
    }
    fStream *stream = OpenFileStream(path, "rb");
    if (!stream)
        return 0;
    m.RomFileName = path;
    // One byte more than fits tells a too-large file from one that fills the buffer exactly.
    const uint32_t limit = maxSize + 512;
    size_t length = stream->Read(buffer, limit);
    // The target may be a buffer other than the main ROM, and then there is no ROM write to
    // record.
    if (buffer == m.Rom)
        KzvNoteRomBufferWrite(m, length);
    bool tooLarge = false;
    // Only a completely filled read can leave bytes behind. With maxSize 0x100000 the limit is
    // 0x100200: a file of 0x100201 bytes delivers the probe byte and is refused.
    if (length == limit) {
        uint8_t extra;
        tooLarge = stream->Read(&extra, 1) == 1;
    }
    stream->Close();
    if (length == 0) {
        KzvLogMessage(kLogError, 1, kEmptyImage);
        return 0;
    }
    if (tooLarge) {
        KzvLogMessage(kLogError, 1, kTooLarge);
        return 0;
    }
    uint32_t size = KzvStripCopierHeader(static_cast<uint32_t>(length), buffer);
    KzvLogMessage(kLogInfo, 2, m.CopierHeaderCount ? kHeaderFound : kNoHeader);
    if (size == 0) {
        KzvLogMessage(kLogError, 1, kOnlyHeader);
        return 0;
    }
    // The read allowed 512 bytes extra for a header. A headerless file of maxSize + 100 bytes gets
    // through the probe above and is stopped here.
    if (size > maxSize) {
        // Without a copier header to drop, only maxSize bytes are an image.
        KzvLogMessage(kLogError, 1, kTooLarge);
        return 0;
    }
    return size;
}

bool KzvLoadRomFromFile(KzvCartMemory &m, const std::string &path)
{
    if (path.empty() || !m.Rom)
        return false;
    // Stands outside the loop so that it runs once, before the ROM buffer is cleared.
    KzvAutoSaveOops(0);
    do {
        // Patches change the image in the buffer, so another round must start from the file again
        // rather than patch a patched image.
        KzvClearRomBuffer(m);
        uint32_t length = KzvReadRomFile(m, m.Rom, path, kRomBufferSize);
        if (length == 0)
            return false;
        // The length goes in by reference: a patch can grow or shrink the image, even to nothing,
        // hence the second zero test.
        KzvApplyPatchFilesForRom(m.CopierHeaderCount != 0, length);
        if (length == 0)
            return false;
        if (!KzvDetectRomLayout(m, length))
            continue;
        return true;
    } while (true);
}

bool KzvLoadMultiCartFromMemory(KzvCartMemory &m, const uint8_t *slotA, size_t slotASize, const uint8_t *slotB,
                                size_t slotBSize, const uint8_t *bios, size_t biosSize)
{
    if (!m.Rom)
        return false;
    KzvClearRomBuffer(m);
    KzvNoteRomBufferWrite(m, kRomBufferSize); // slot images, a BIOS, the slot fill
    if (!slotA)
        slotASize = 0;
    if (!slotB)
        slotBSize = 0;
    if (!bios)
        biosSize = 0;
    // Summed in 64 bits so that large sizes cannot wrap, and tested before anything is copied.
    if (uint64_t(slotASize) + slotBSize + biosSize > kRomBufferSize)
        return false;
    uint32_t offset = 0;
    if (biosSize) {
        // Passing this test also proves that biosSize equals kStBiosSize, which the fixed-size
        // copy relies on.
        if (!KzvIsSufamiTurboBios(bios, biosSize))
            return false;
        std::memcpy(m.Rom, bios, kStBiosSize);
        offset = kStBiosSize;
    }
    // With a BIOS and a slot A image of 0x80000 bytes, slot A lands at 0x40000 and slot B at
    // 0xC0000.
    if (slotASize) {
        std::memcpy(m.Rom + offset, slotA, slotASize);
        MultiCart.SlotAOffset = offset;
        MultiCart.SlotASize = static_cast<uint32_t>(slotASize);
        SetName(MultiCart.SlotAName, "MemCartA");
        offset += static_cast<uint32_t>(slotASize);
    }
    if (slotBSize) {
        std::memcpy(m.Rom + offset, slotB, slotBSize);
        MultiCart.SlotBOffset = offset;
        MultiCart.SlotBSize = static_cast<uint32_t>(slotBSize);
        SetName(MultiCart.SlotBName, "MemCartB");
    }
    // Tells KzvInitMultiCart that the BIOS is already in place. It is cleared right after, so that
    // a later direct call reads the firmware file again.
    g_biosGiven = biosSize != 0;
    const bool ok = KzvInitMultiCart(m);
    g_biosGiven = false;
    return ok;
}

bool KzvInitMultiCart(KzvCartMemory &m)
{
    KzvNoteRomBufferWrite(m, kRomBufferSize); // images moved, a BIOS read, the slot fill
    m.CalculatedSize = 0;
    m.LayoutKind = 0;
    const uint8_t *slotA = MultiCart.SlotASize ? m.Rom + MultiCart.SlotAOffset : nullptr;
    const uint8_t *slotB = MultiCart.SlotBSize ? m.Rom + MultiCart.SlotBOffset : nullptr;
    int type = 0;
    // Slot A decides the kind when it is filled. Slot B alone is accepted only as a Sufami Turbo
    // cartridge, and two empty slots mean the BIOS by itself. Anything else leaves type 0, which
    // fails below.
    if (slotA) {
        if (KzvIsSufamiTurboCart(slotA, MultiCart.SlotASize))
            type = 4;
        else if (KzvHasBsSlotHeader(m, slotA, MultiCart.SlotASize)) {
            // The header test has proved more than 0x7FDB bytes, so these four exist. Types 3 and
            // 5 share the same setup below.
            const uint8_t *code = slotA + 0x7FB2;
            type = (std::memcmp(code, "ZBPJ", 4) == 0 || std::memcmp(code, "ZX3J", 4) == 0) ? 5 : 3;
        }
    } else if (slotB) {
        if (KzvIsSufamiTurboCart(slotB, MultiCart.SlotBSize))
            type = 4;
    } else
        type = 4;
    MultiCart.MultiCartType = type;

    if (type == 4) {
        // The BIOS occupies the first 256 KiB. A BIOS the caller gave stays; otherwise the slot
        // images move up behind the BIOS area (so that neither is overwritten) and the firmware
        // file is read there.
        if (!g_biosGiven) {
            const uint32_t end = MultiCart.SlotASize + MultiCart.SlotBSize; // placed from offset 0
            if (uint64_t(end) + kStBiosSize > kRomBufferSize)
                return false;
            // Source and destination can overlap, so this must be memmove. Two images of 0x80000
            // bytes at 0 and 0x80000 end up at 0x40000 and 0xC0000.
            std::memmove(m.Rom + kStBiosSize, m.Rom, end);
            std::memset(m.Rom, 0, kStBiosSize);
            if (MultiCart.SlotASize)
                MultiCart.SlotAOffset += kStBiosSize;
            if (MultiCart.SlotBSize)
                MultiCart.SlotBOffset += kStBiosSize;
            const std::string path = KzvAssemblePath("", KzvDirectoryFor(10), "STBIOS", ".bin");
            fStream *stream = OpenFileStream(path, "rb");
            if (!stream)
                return false;
            const size_t got = stream->Read(m.Rom, kStBiosSize);
            uint8_t extra;
            // A file that goes on past the BIOS size is refused; a short one fails the exact size
            // test below.
            const bool longer = stream->Read(&extra, 1) == 1;
            stream->Close();
            if (longer || !KzvIsSufamiTurboBios(m.Rom, got))
                return false;
            m.RomFileName = path;
        }
        if (!MultiCart.SlotASize)
            MultiCart.SlotAOffset = kStBiosSize;
        // The offsets may have moved since these pointers were first taken.
        slotA = MultiCart.SlotASize ? m.Rom + MultiCart.SlotAOffset : nullptr;
        slotB = MultiCart.SlotBSize ? m.Rom + MultiCart.SlotBOffset : nullptr;
        MultiCart.SlotBSram = m.Sram + 0x10000;
        if (slotA)
            MultiCart.SlotASramCode = 4;
        // A slot B image that is no Sufami Turbo cartridge counts as empty from here on.
        if (slotB && KzvIsSufamiTurboCart(slotB, MultiCart.SlotBSize)) {
            MultiCart.SlotBSramCode = 4;
            MultiCart.SlotBSramMask = 0x3FFF;
        } else
            MultiCart.SlotBSize = 0;
        m.LayoutLoRom = 1;
        m.LayoutHiRom = 0;
        m.CalculatedSize = kStBiosSize;
    } else if (type == 3 || type == 5) {
        MultiCart.SlotBSram = nullptr;
        MultiCart.SlotBSramCode = 0;
        MultiCart.SlotBSramMask = 0;
        // The save-RAM code sits in slot A's own header.
        const uint32_t at = MultiCart.SlotAOffset + (m.LayoutLoRom ? 0x7FD8 : 0xFFD8);
        MultiCart.SlotASramCode = at < kRomBufferSize ? m.Rom[at] : 0;
        m.CalculatedSize = MultiCart.SlotASize;
        // An empty slot B becomes 1 MiB of 0xFF behind slot A, provided that it ends by the 12 MiB
        // mark. CalculatedSize still covers slot A alone.
        if (!MultiCart.SlotBSize && MultiCart.SlotASize <= 11 * kMiB - MultiCart.SlotAOffset) {
            MultiCart.SlotBOffset = MultiCart.SlotAOffset + MultiCart.SlotASize;
            MultiCart.SlotBSize = kMiB;
            std::memset(m.Rom + MultiCart.SlotBOffset, 0xFF, kMiB);
        }
    } else {
        // Wiping the record keeps a refused set from leaving slot data behind.
        std::memset(&MultiCart, 0, sizeof MultiCart);
        return false;
    }
    if (MultiCart.SlotASize)
        m.RomFileName = MultiCart.SlotAName;
    else if (MultiCart.SlotBSize)
        m.RomFileName = MultiCart.SlotBName;
    KzvFinishLoad(m);
    return true;
}
