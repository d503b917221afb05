/*
 * Works out how a cartridge image in the ROM buffer is laid out, puts its blocks in order and
 * reads its header fields. KzvDetectRomLayout drives the work: it drops a copier header, rounds
 * the size, scores the LoROM and HiROM header positions, reorders blocks where needed, scores
 * again and ends in KzvFinishLoad. The scorers and the parser share one view of a header, `h`,
 * which starts at $xFB0, so h[0x25] is the map byte at $xFD5. Switches in Settings can override
 * the scores, and a failed second scoring changes them for the next attempt.
 */
#include "core/memory/header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/memory/cart_init.h"
#include "core/memory/settings.h"
#include "libretro/core_services.h"

namespace {

// Map-mode/type keys of LoROM boards that may exceed 4 MiB without an extended layout.
constexpr uint16_t kLargeLoRomKeys[] = {0x1320, 0x1420, 0x1520, 0x1A20, 0x3423, 0x3523, 0x4332, 0x4532};
// In both key tables the type byte ($xFD6) is the high half and the map byte ($xFD5) the low half:
// 0xF93A means type 0xF9 with map 0x3A.
constexpr uint16_t kLargeHiRomKeys[] = {0xF93A, 0xF53A};

constexpr uint32_t kMiB = 0x100000;

uint16_t Word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Gives 0, -1 or -2: one point is lost for each of the two text areas, however many bad bytes it
// holds.
int UnprintablePenalty(const uint8_t *h)
{
    auto bad = [](uint8_t c) { return c < 0x20 || c > 0x7E; };
    int score = 0;
    if (std::any_of(h, h + 6, bad))
        --score;
    if (std::any_of(h + 0x10, h + 0x10 + 22, bad))
        --score;
    return score;
}

// A zero checksum with complement 0xFFFF still adds up but earns one point less. An area of zeros
// sums to 0 and earns nothing.
int ChecksumTerms(const uint8_t *h)
{
    const uint32_t complement = Word(h + 0x2C), checksum = Word(h + 0x2E);
    if (checksum + complement != 0xFFFF)
        return 0;
    return checksum != 0 ? 3 : 2;
}

// The vector at $xFFC must point into the upper half of the bank, where both layouts show ROM. The
// two deductions exclude each other, as a value above 0xFFB0 has bit 15 set.
int ResetVectorTerms(const uint8_t *h)
{
    const uint16_t reset = Word(h + 0x4C);
    int score = 0;
    if (!(reset & 0x8000))
        score -= 6;
    if (reset > 0xFFB0)
        score -= 2;
    return score;
}

void Report(int type, int number, const char *text) { KzvLogMessage(type, number, text); }

// Exchanges two adjacent areas [0, first) and [first, first + second) of `area` through a spare
// buffer of the smaller one; without the buffer nothing happens.
bool RotateAreas(uint8_t *area, uint32_t first, uint32_t second)
{
    // Only the smaller area is saved and the larger one slides over it, with memmove because its
    // old and new places can overlap. For areas of 2 and 4 MiB, the 2 MiB are saved, the 4 MiB
    // move to offset 0 and the saved part lands at 4 MiB.
    const uint32_t smaller = std::min(first, second);
    std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[smaller]);
    if (!spare)
        return false;
    if (second <= first) {
        std::memcpy(spare.get(), area + first, second);
        std::memmove(area + second, area, first);
        std::memcpy(area, spare.get(), second);
    } else {
        std::memcpy(spare.get(), area, first);
        std::memmove(area, area + first, second);
        std::memcpy(area + second, spare.get(), first);
    }
    return true;
}

void SecondInterleaveScheme(KzvCartMemory &m)
{
    Settings.OsdTextColour = 0xFB86;
    // Only defined for images of at least 64 KiB: E must stay above 0.
    if (m.CalculatedSize < 0x10000)
        return;
    uint32_t e = 64;
    // Ends with e as the largest power of two below the number of 64 KiB blocks, but at least 1.
    // An image of 2 MiB has 32 blocks, so e = 16 and count = 32; one of 3 MiB has 48, so e = 32
    // and count = 64.
    while (e >= m.CalculatedSize / 65536 && e > 1)
        e >>= 1;
    const uint32_t count = 2 * e;
    // The table may name blocks beyond the image; never move past the ROM buffer.
    if (count * 0x10000 > kRomBufferSize)
        return;
    KzvNoteRomBufferWrite(m, uint64_t(count) * 0x10000); // the table reaches past the image
    std::vector<uint32_t> t(count);
    // t[j] names the block that belongs at place j, found by exchanging bits 0-1 of j with bits
    // 2-3: place 1 takes block 4, place 6 takes block 9.
    for (uint32_t j = 0; j < count; ++j)
        t[j] = ((j >> 2) & 3) | ((j & 3) << 2) | (j & 0xF0);
    std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[0x10000]);
    if (!spare)
        return;
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t k = p;
        // Finds the place k that still wants the block now at p. The swap moves that block to
        // t[p], so t[k] must take over t[p] before t[p] is marked as settled. Places whose partner
        // lies outside the table are skipped.
        while (k < count && t[k] != p)
            ++k;
        if (k == count || t[p] >= count)
            continue;
        uint8_t *a = m.Rom + p * 0x10000, *b = m.Rom + t[p] * 0x10000;
        std::memcpy(spare.get(), a, 0x10000);
        std::memcpy(a, b, 0x10000);
        std::memcpy(b, spare.get(), 0x10000);
        t[k] = t[p];
        t[p] = p;
    }
}

} // namespace

// Both scorers read up to h + 0x4D, so the buffer must reach that far past `base`, even for a
// short image. They weigh the same header bytes in opposite ways, so their results are meant to be
// compared with each other. Map 0x23 is odd and misses the 3 points for an even map, but regains 2
// here.
int KzvScoreLoRomHeader(const KzvCartMemory &m, bool copierHeader, uint32_t base)
{
    const uint8_t *h = m.Rom + base + 0x7FB0 + (copierHeader ? 0x200 : 0);
    const uint8_t map = h[0x25];
    int score = (map & 1) ? 0 : 3;
    if (map == 0x23)
        score += 2;
    score += ChecksumTerms(h);
    if (h[0x2A] == 0x33)
        score += 2;
    if ((map & 0x0F) < 4)
        score += 2;
    score += ResetVectorTerms(h);
    if (m.CalculatedSize <= 16 * kMiB)
        score += 2;
    // Size codes 7 to 12 give 1 to 32 and pass; code 13 gives 64 and costs a point. The mask keeps
    // the shift defined for any byte: code 0 shifts by 25 and is penalised, while code 6 shifts by
    // 31, turns negative and is not.
    const int32_t sizeBits = static_cast<int32_t>(1u << ((h[0x27] - 7u) & 31));
    if (sizeBits > 48)
        --score;
    return score + UnprintablePenalty(h);
}

int KzvScoreRomHeader(const KzvCartMemory &m, bool copierHeader, uint32_t base)
{
    const uint8_t *h = m.Rom + base + 0xFFB0 + (copierHeader ? 0x200 : 0);
    const uint8_t map = h[0x25];
    int score = (h[0x27] == 0x0D && m.CalculatedSize > 4 * kMiB) ? 3 : 0;
    if (map & 1)
        score += 2;
    if (map == 0x23)
        score -= 2;
    // The last byte of the 21-character title, which is a space when a shorter title has been
    // padded.
    if (h[0x24] == 0x20)
        score += 2;
    score += ChecksumTerms(h);
    if (h[0x2A] == 0x33)
        score += 2;
    if ((map & 0x0F) < 4)
        score += 2;
    score += ResetVectorTerms(h);
    if (m.CalculatedSize > 3 * kMiB)
        score += 4;
    if (h[0x27] > 12)
        --score;
    return score + UnprintablePenalty(h);
}

// `header` is the offset of the $xFB0 area, not of the title. The title stops at the first zero
// byte, and clearing the field first removes what an earlier load left behind.
void KzvParseCartHeader(KzvCartMemory &m, uint32_t header)
{
    const uint8_t *h = m.Rom + header;
    std::memset(m.RomTitle, 0, sizeof m.RomTitle);
    for (int i = 0; i < 22 && h[0x10 + i]; ++i)
        m.RomTitle[i] = static_cast<char>(h[0x10 + i]);
    if (Settings.HasBsx && !Settings.BsxBiosIsCartridge) {
        for (int i = 16; i < 22; ++i)
            m.RomTitle[i] = ' ';
        const bool small = h[0x29] & 0x20;
        if (small ? m.CalculatedSize >= kMiB : m.CalculatedSize != kMiB)
            std::printf("BS: Size mismatch\n");
        // A pack's size code comes from the image and not from its header. The loop finds the
        // smallest power of two that holds it: 1 MiB gives n = 20 and code 10, which
        // KzvRomSizeText shows as 8 Mbit.
        int n = 0;
        while (n < 31 && (1u << n) < m.CalculatedSize)
            ++n;
        m.RomSizeCode = static_cast<uint8_t>(n - 10);
        m.SramSizeCode = 5;
        m.RomMapByte = h[0x28];
        m.RomType = 0xE5;
        m.RomRegion = 0;
    } else {
        m.RomSizeCode = h[0x27];
        m.SramSizeCode = h[0x28];
        m.RomMapByte = h[0x25];
        m.RomType = h[0x26];
        m.RomRegion = h[0x29];
    }
    m.HeaderChecksum = Word(h + 0x2E);
    m.HeaderComplement = Word(h + 0x2C);
    std::memcpy(m.RomId, h + 0x02, 4);
    m.RomId[4] = 0;
}

// Works on whole 64 KiB units, so a remainder at the end of `size` stays where it is. If the spare
// block can't be allocated, the area is left unchanged.
void KzvDeinterleaveRom(uint32_t size, uint8_t *area)
{
    Settings.OsdTextColour = 0x07E0;
    const uint32_t n = size / 65536;
    if (n == 0)
        return;
    std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[0x8000]);
    if (!spare)
        return;
    // Permutation: new block 2i = old n + i, new 2i + 1 = old i. Follow each cycle once.
    const uint32_t blocks = 2 * n;
    std::vector<uint32_t> source(blocks);
    for (uint32_t i = 0; i < n; ++i) {
        source[2 * i] = n + i;
        source[2 * i + 1] = i;
    }
    std::vector<uint8_t> done(blocks, 0);
    for (uint32_t start = 0; start < blocks; ++start) {
        if (done[start] || source[start] == start) {
            done[start] = 1;
            continue;
        }
        std::memcpy(spare.get(), area + start * 0x8000, 0x8000);
        uint32_t at = start;
        // Each place is filled from its source, which then becomes the next place to fill; the
        // saved first block closes the cycle. With n = 2 the sources are 2, 0, 3, 1, so one cycle
        // visits places 0, 2, 3 and 1, and a single spare block is enough.
        while (source[at] != start) {
            std::memcpy(area + at * 0x8000, area + source[at] * 0x8000, 0x8000);
            done[at] = 1;
            at = source[at];
        }
        std::memcpy(area + at * 0x8000, spare.get(), 0x8000);
        done[at] = 1;
    }
}

// The "no header" switch cancels the size test but not the forcing switch. Both tests imply at
// least 512 bytes, which the subtraction in KzvStripCopierHeader relies on.
bool KzvHasCopierHeader(uint64_t length)
{
    return ((length % 8192) == 512 && !Settings.LoadForceNoCopierHeader) ||
           (Settings.LoadForceCopierHeader && length >= 512);
}

uint32_t KzvStripCopierHeader(uint32_t length, uint8_t *buffer)
{
    if (KzvHasCopierHeader(length)) {
        std::memmove(buffer, buffer + 512, length - 512);
        std::memset(buffer + length - 512, 0, 512);
        // A count above zero stops KzvDetectRomLayout from dropping another 512 bytes by its own
        // guess.
        ++Memory.CopierHeaderCount;
        return length - 512;
    }
    return length;
}

std::string KzvRomSizeText()
{
    if (MultiCart.MultiCartType == 4)
        return "N/A";
    // Keeps the shift below between 0 and 23.
    if (Memory.RomSizeCode < 7 || Memory.RomSizeCode > 30)
        return "Corrupt";
    char text[32];
    std::snprintf(text, sizeof text, "%d Mbit", 1 << (Memory.RomSizeCode - 7));
    return text;
}

bool KzvDetectRomLayout(KzvCartMemory &m, uint32_t length)
{
    uint8_t *rom = m.Rom;
    Settings.OsdTextColour = 0xFFFF;
    // The scorers read this size. At zero, the size terms come out the same with and without a
    // copier header, so they don't sway the comparison below.
    m.CalculatedSize = 0;
    m.LayoutKind = 0;

    const int best = std::max(KzvScoreLoRomHeader(m, false, 0), KzvScoreRomHeader(m, false, 0));
    int hdr = std::max(KzvScoreLoRomHeader(m, true, 0), KzvScoreRomHeader(m, true, 0));
    // A copier header is expected to be mostly zeros, so fewer than 480 of them in 512 bytes count
    // against it. A length of 512 more than a multiple of 64 KiB counts for it by the same 4
    // points.
    const int zeros = static_cast<int>(std::count(rom, rom + 512, 0));
    if (((length - 512) & 0xFFFF) == 0)
        hdr += 4;
    if (zeros < 480)
        hdr -= 4;
    if (m.CopierHeaderCount == 0 && !Settings.LoadForceNoCopierHeader && hdr > best && length > 512) {
        std::memmove(rom, rom + 512, length - 512);
        std::memset(rom + length - 512, 0, 512);
        length -= 512;
        Report(kLogInfo, 22, "Try 'force no-header' option if the game doesn't work");
    }

    // Rounds up to a multiple of 8 KiB: 0x80001 becomes 0x82000.
    m.CalculatedSize = (length + 8191) & ~8191u;
    const uint32_t s = m.CalculatedSize;
    KzvNoteRomBufferWrite(m, s); // the repairs below move blocks within the rounded size
    if (s > 4 * kMiB) {
        const uint16_t loKey = static_cast<uint16_t>(rom[0x7FD6] << 8 | rom[0x7FD5]);
        const uint16_t hiKey = static_cast<uint16_t>(rom[0xFFD6] << 8 | rom[0xFFD5]);
        const bool known = std::find(std::begin(kLargeLoRomKeys), std::end(kLargeLoRomKeys), loKey) !=
                               std::end(kLargeLoRomKeys) ||
                           std::find(std::begin(kLargeHiRomKeys), std::end(kLargeHiRomKeys), hiKey) !=
                               std::end(kLargeHiRomKeys);
        // Kind 1 is provisional: the scoring below turns it into 2 when the header at 4 MiB does
        // at least as well as the one at the start, and into 3 otherwise.
        if (!known)
            m.LayoutKind = 1;
    }

    // With neither reset vector in the upper half of a bank, the halves are taken to be
    // interleaved. The repair comes before the scoring so that the scores see the reordered image.
    if (m.LayoutKind == 0 && Word(rom + 0x7FFC) < 0x8000 && Word(rom + 0xFFFC) < 0x8000 &&
        !Settings.LoadForceInterleaved && !Settings.LoadForbidInterleave)
        KzvDeinterleaveRom(length, rom);

    int lo = KzvScoreLoRomHeader(m, false, 0);
    int hi = KzvScoreRomHeader(m, false, 0);
    uint32_t base = 0;
    if (m.LayoutKind != 0) {
        const int loX = KzvScoreLoRomHeader(m, false, 0x400000);
        const int hiX = KzvScoreRomHeader(m, false, 0x400000);
        if (std::max(loX, hiX) >= std::max(lo, hi)) {
            m.LayoutKind = 2;
            lo = loX;
            hi = hiX;
            base = 0x400000;
        } else
            m.LayoutKind = 3;
    }

    bool interleaved = Settings.LoadForceInterleaved || Settings.LoadForceInterleave2 ||
                       Settings.LoadForceInterleaveGd24;
    bool exchanged = false;
    if (Settings.LoadForceLoRom || (!Settings.LoadForceHiRom && lo >= hi)) {
        m.LayoutLoRom = 1;
        m.LayoutHiRom = 0;
        const uint8_t map = rom[base + 0x7FD5];
        // Interleaving puts old block 0 at place 1, so a HiROM header from $FFB0 is found at
        // $7FB0. A HiROM map such as 0x21 at the LoROM position therefore reveals an interleaved
        // image; the HiROM branch makes the mirrored test.
        if ((map >> 4) == 2 || (map >> 4) == 3) {
            if ((map & 0x0F) == 1)
                interleaved = true;
            // An exchanged extended image must be larger than 4 MiB.
            else if ((map & 0x0F) == 5 && s > 4 * kMiB)
                interleaved = exchanged = true;
        }
    } else {
        m.LayoutHiRom = 1;
        m.LayoutLoRom = 0;
        const uint8_t map = rom[base + 0xFFD5];
        if (((map >> 4) == 2 || (map >> 4) == 3) && ((map & 0x0F) == 0 || (map & 0x0F) == 3))
            interleaved = true;
    }

    if (!Settings.LoadForceLoRom && !Settings.LoadForceHiRom &&
        (std::memcmp(rom + 0x7FC0, "YUYU NO QUIZ DE GO!GO!", 22) == 0 ||
         std::memcmp(rom + 0xFFC0, "BATMAN--REVENGE JOKER", 21) == 0)) {
        m.LayoutLoRom = 1;
        m.LayoutHiRom = 0;
        interleaved = exchanged = false;
    }

    if (interleaved && !Settings.LoadForbidInterleave) {
        Report(kLogInfo, 5, "ROM image is in interleaved format - converting...");
        // The 4 MiB part and the rest were interleaved separately, so each is reordered by itself.
        // Unless the kind is 2, an image of 6 MiB is treated as 2 MiB followed by 4 MiB.
        if (exchanged) {
            if (m.LayoutKind == 2) {
                KzvDeinterleaveRom(4 * kMiB, rom);
                KzvDeinterleaveRom(s - 4 * kMiB, rom + 4 * kMiB);
            } else {
                KzvDeinterleaveRom(s - 4 * kMiB, rom);
                KzvDeinterleaveRom(4 * kMiB, rom + s - 4 * kMiB);
            }
            m.LayoutLoRom = 0;
            m.LayoutHiRom = 1;
        } else if (Settings.LoadForceInterleaveGd24 && s == 3 * kMiB) {
            std::swap(m.LayoutLoRom, m.LayoutHiRom);
            Settings.OsdTextColour = 0x07FF;
            std::unique_ptr<uint8_t[]> spare(new (std::nothrow) uint8_t[0x80000]);
            if (spare) {
                // Exchanges the 512 KiB at 0x180000 with the 1 MiB behind it, which leaves the
                // block order that KzvDeinterleaveRom expects.
                std::memcpy(spare.get(), rom + 0x180000, 0x80000);
                std::memmove(rom + 0x180000, rom + 0x200000, 0x100000);
                std::memcpy(rom + 0x280000, spare.get(), 0x80000);
                KzvDeinterleaveRom(3 * kMiB, rom);
            }
        } else if (Settings.LoadForceInterleave2) {
            SecondInterleaveScheme(m);
        } else {
            std::swap(m.LayoutLoRom, m.LayoutHiRom);
            KzvDeinterleaveRom(s, rom);
        }
        lo = KzvScoreLoRomHeader(m, false, 0);
        hi = KzvScoreRomHeader(m, false, 0);
        // The layout chosen must win on the reordered image, with ties going to LoROM as in the
        // first choice. Otherwise the buffer already holds the wrong order, so the caller has to
        // load the image again; the switch set here keeps the next pass out of this branch.
        if ((m.LayoutHiRom && (lo >= hi || hi < 0)) || (m.LayoutLoRom && (hi > lo || lo < 0))) {
            Report(kLogInfo, 4, "ROM lied about its type! Trying again.");
            Settings.LoadForbidInterleave = 1;
            Settings.LoadForceInterleaved = 0;
            return false;
        }
    }

    // Map_ExtendedHiROMMap expects the first 4 MiB of the board at offset 0. An image of 6 MiB has
    // its leading 2 MiB moved behind the other 4.
    if ((m.LayoutKind == 3 || exchanged) && s > 4 * kMiB) {
        // The last 4 MiB come first, then the first S - 4 MiB.
        if (RotateAreas(rom, s - 4 * kMiB, 4 * kMiB))
            Report(kLogInfo, 5, "Fixing swapped ExHiROM...");
    }

    KzvFinishLoad(m);
    return true;
}
