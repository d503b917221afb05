/*
 * Searches for patch files and applies them to the image in Memory.Rom. KzvApplyPatchFilesForRom
 * fills the shared g_search record and tries two directory kinds, in each BPS, then UPS, then IPS,
 * then the numbered IPS series; the first success ends the search. The appliers read the whole
 * patch and check it before they change the image, and they update the image size and
 * Settings.PatchKind only on success. A numbered series also keeps a journal, reached through
 * g_search, so that a failing member can be rolled back with its predecessors. Because of that
 * shared record, one search must finish before another begins.
 */
#include "core/memory/patches.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/checksum.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"

namespace {

// The image bytes the IPS members of a numbered series replaced, in the order they were
// replaced, so that a failed member can undo the series without a copy of the whole buffer.
// Records may overlap without limit, so once the kept bytes would outgrow the buffer, the
// buffer as it was before the series is rebuilt from them and kept whole instead.
class IpsJournal {
public:
    // Must run before the bytes are overwritten, since it saves what the image holds at that
    // moment.
    void Keep(uint32_t position, uint32_t length)
    {
        if (!whole_.empty())
            return;
        if (bytes_.size() + length > kRomBufferSize) {
            // The order matters: the copy still contains the earlier changes, so they are undone
            // in it before the entries are dropped. A filled whole_ then stands for the state
            // before the series, and nothing more needs keeping.
            whole_.assign(Memory.Rom, Memory.Rom + kRomBufferSize);
            UndoInto(whole_.data());
            entries_.clear();
            bytes_.clear();
            return;
        }
        // The start is kept as an index because bytes_ may move in memory as it grows.
        entries_.push_back({position, length, bytes_.size()});
        bytes_.insert(bytes_.end(), Memory.Rom + position, Memory.Rom + position + length);
    }
    void Undo() const
    {
        if (!whole_.empty()) {
            std::memcpy(Memory.Rom, whole_.data(), kRomBufferSize);
            KzvNoteRomBufferWrite(Memory, kRomBufferSize);
        }
        else
            UndoInto(Memory.Rom);
    }

private:
    struct Entry {
        uint32_t position;
        uint32_t length;
        size_t saved; // where the replaced bytes start in bytes_
    };
    // Latest first, so that bytes two members replaced get their first value back.
    void UndoInto(uint8_t *image) const
    {
        // If one byte went from 1 to 2 to 3, the saved values are 1 and 2. Writing back 2 and then
        // 1 restores the first; the other order would leave 2.
        for (auto e = entries_.rbegin(); e != entries_.rend(); ++e)
            std::memcpy(image + e->position, bytes_.data() + e->saved, e->length);
    }
    std::vector<Entry> entries_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> whole_;
};

// The image size and header offset shared by one search.
struct PatchSearch {
    int32_t headerOffset = 0;
    uint32_t *imageSize = nullptr;
    // RunApplier only ever sets this; the series code clears it to learn whether its own members
    // changed anything.
    bool applied = false;
    IpsJournal *journal = nullptr; // set while a numbered series runs
};
PatchSearch g_search;

// The top byte is cast before the shift so that it does not reach the sign bit of an int.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Variable-length number of UPS and BPS; false when it would not fit 32 bits' worth of image.
bool ReadNumber(const std::vector<uint8_t> &data, size_t end, size_t &pos, uint64_t &value)
{
    value = 0;
    uint64_t factor = 1;
    while (pos < end) {
        const uint8_t b = data[pos++];
        // Seven bits per byte, lowest first, and a set high bit ends the number. Each further byte
        // also adds its factor, so that no value has two spellings: 0x05 0x81 gives 5 + 128 + 128
        // = 261.
        value += (b & 0x7F) * factor;
        if (b & 0x80)
            return value <= 0xFFFFFFFFull;
        factor <<= 7;
        value += factor;
        // Stops long runs of continuation bytes before the 64-bit arithmetic could overflow.
        if (factor > (1ull << 35) || value > 0xFFFFFFFFull)
            return false;
    }
    return value <= 0xFFFFFFFFull;
}

// Opens the file of `path`; when it is missing, a file whose name differs only in the case of
// the suffix (the last `suffixLength` characters) is taken instead.
FILE *OpenPatch(const std::string &path, size_t suffixLength)
{
    if (FILE *f = std::fopen(path.c_str(), "rb"))
        return f;
    namespace fs = std::filesystem;
    const fs::path p(path);
    const std::string wanted = p.filename().string();
    if (wanted.size() < suffixLength)
        return nullptr;
    const std::string stem = wanted.substr(0, wanted.size() - suffixLength);
    const std::string suffix = wanted.substr(wanted.size() - suffixLength);
    std::error_code ec;
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    // The error-code forms make an unreadable directory end the search quietly instead of
    // throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The stem must match exactly, case included, so a patch for a similarly named image is
        // not picked up. If several files qualify, the first one the directory delivers is taken.
        if (name.size() == wanted.size() && name.compare(0, stem.size(), stem) == 0 &&
            KzvEqualsIgnoreCase(name.substr(stem.size()), suffix) && it->is_regular_file(ec))
            return std::fopen(it->path().string().c_str(), "rb");
    }
    return nullptr;
}

// Takes over the open file, which is closed through the stream whether or not the patch applies.
// g_search.imageSize must be set, because the applier changes the size through it.
bool RunApplier(FILE *file, const char *kindText, const std::string &path, KzvPatchApplier applier)
{
    std::printf("Using %s patch %s", kindText, path.c_str());
    fStream *stream = new fStream(file);
    const bool ok = applier(*stream, g_search.headerOffset, *g_search.imageSize);
    stream->Close();
    if (ok) {
        std::printf("!\n");
        g_search.applied = true;
    } else
        std::printf(" failed!\n");
    return ok;
}

struct IpsRecord {
    uint32_t position;
    uint32_t length;
    size_t data; // offset in the patch; run records use `value`
    bool run;
    uint8_t value;
};

} // namespace

bool KzvApplyIpsPatch(Stream &stream, int32_t headerOffset, uint32_t &imageSize)
{
    // The whole patch is checked before the first byte of the image changes.
    const std::vector<uint8_t> p = KzvReadWholeStream(stream);
    if (p.size() < 5 || std::memcmp(p.data(), "PATCH", 5) != 0)
        return false;
    std::vector<IpsRecord> records;
    uint32_t newSize = imageSize;
    size_t pos = 5;
    auto need = [&](size_t n) { return pos + n <= p.size(); };
    for (;;) {
        if (!need(3))
            return false;
        // Offsets are 24 bits, high byte first.
        const uint32_t offset = p[pos] << 16 | p[pos + 1] << 8 | p[pos + 2];
        pos += 3;
        // These three bytes spell "EOF". An optional 24-bit size may follow; it can only shorten
        // the image, and a larger value is ignored.
        if (offset == 0x454F46) {
            if (need(3)) {
                const int64_t t = int64_t(p[pos] << 16 | p[pos + 1] << 8 | p[pos + 2]) - headerOffset;
                if (t >= 0 && t < newSize)
                    newSize = static_cast<uint32_t>(t);
            }
            break;
        }
        // Patches made for an image with a copier header count from that header: with 512 removed,
        // offset 0x200 means byte 0. A record that reaches into the removed header makes the whole
        // patch fail.
        const int64_t position = int64_t(offset) - headerOffset;
        if (position < 0 || !need(2))
            return false;
        IpsRecord r{static_cast<uint32_t>(position), uint32_t(p[pos] << 8 | p[pos + 1]), 0, false, 0};
        pos += 2;
        // Length 0 marks a run: a two-byte count and one fill value follow instead of data bytes.
        if (r.length != 0) {
            if (!need(r.length))
                return false;
            r.data = pos;
            pos += r.length;
        } else {
            if (!need(3))
                return false;
            r.run = true;
            r.length = p[pos] << 8 | p[pos + 1];
            r.value = p[pos + 2];
            pos += 3;
        }
        // Tested in 64 bits for each record, so the 32-bit sums below and the writes in the second
        // pass stay within the buffer.
        if (uint64_t(r.position) + r.length > kRomBufferSize)
            return false;
        records.push_back(r);
        if (r.position + r.length > newSize)
            newSize = r.position + r.length;
    }
    // Records are applied in file order, so a later one wins where they overlap. The journal has
    // to save the old bytes before the write.
    for (const IpsRecord &r : records) {
        if (g_search.journal)
            g_search.journal->Keep(r.position, r.length);
        KzvNoteRomBufferWrite(Memory, uint64_t(r.position) + r.length);
        if (r.run)
            std::memset(Memory.Rom + r.position, r.value, r.length);
        else
            std::memcpy(Memory.Rom + r.position, p.data() + r.data, r.length);
    }
    imageSize = newSize;
    Settings.PatchKind = 1;
    return true;
}

bool KzvApplyUpsPatch(Stream &stream, int32_t, uint32_t &imageSize)
{
    const std::vector<uint8_t> p = KzvReadWholeStream(stream);
    // The smallest patch has 4 tag bytes, two one-byte sizes and a 12-byte footer of three
    // checksums.
    if (p.size() < 18 || std::memcmp(p.data(), "UPS1", 4) != 0)
        return false;
    const size_t footer = p.size() - 12;
    const uint32_t crcA = Le32(&p[footer]), crcB = Le32(&p[footer + 4]), crcPatch = Le32(&p[footer + 8]);
    // The last four bytes are the patch's own checksum, so they are left out of the sum. This test
    // holds even when PatchChecksumIgnored is set.
    if (KzvCrc32(p.data(), p.size() - 4) != crcPatch)
        return false;
    // UPS data is an XOR and works in both directions, so the image may match either checksum.
    const uint32_t r = KzvCrc32(Memory.Rom, imageSize);
    if (!Settings.PatchChecksumIgnored && r != crcA && r != crcB)
        return false;
    size_t pos = 4;
    uint64_t x = 0, y = 0;
    if (!ReadNumber(p, footer, pos, x) || !ReadNumber(p, footer, pos, y))
        return false;
    // An image of the first size becomes the second; any other size leads to the first.
    const uint64_t target = imageSize == x ? y : x;
    if (target > kRomBufferSize)
        return false;

    // Build the result apart; the image changes only when it checks out.
    const uint32_t span = std::max<uint32_t>(imageSize, static_cast<uint32_t>(target));
    std::vector<uint8_t> work(span, 0);
    if (span)
        std::memcpy(work.data(), Memory.Rom, std::min<uint32_t>(imageSize, span));
    uint64_t at = 0;
    while (pos < footer) {
        uint64_t skip = 0;
        if (!ReadNumber(p, footer, pos, skip))
            return false;
        // Skips count from the end of the previous hunk, its terminator included. From position 0,
        // a skip of 4 and the bytes 01 02 00 change positions 4 and 5, and the next skip counts
        // from 7.
        at += skip;
        if (pos >= footer)
            break;
        while (pos < footer) {
            const uint8_t b = p[pos++];
            if (b == 0) { // the hunk's terminator changes nothing, even past the end
                ++at;
                break;
            }
            if (at >= span)
                return false;
            work[at++] ^= b;
        }
    }
    const uint32_t n = KzvCrc32(work.data(), static_cast<size_t>(target));
    // The checksum before and the one after must be the two different ends of the patch, which
    // also confirms the direction.
    if (!Settings.PatchChecksumIgnored && !((r == crcA && n == crcB) || (r == crcB && n == crcA))) {
        std::fprintf(stderr, "WARNING: UPS patching failed.\nROM has not been altered.\n");
        return false;
    }
    KzvNoteRomBufferWrite(Memory, span);
    if (span)
        std::memcpy(Memory.Rom, work.data(), span);
    // Clears what is left of a longer image behind its new end.
    if (target < span)
        std::memset(Memory.Rom + target, 0, span - target);
    imageSize = static_cast<uint32_t>(target);
    Settings.PatchKind = 3;
    return true;
}

bool KzvApplyBpsPatch(Stream &stream, int32_t, uint32_t &imageSize)
{
    const std::vector<uint8_t> p = KzvReadWholeStream(stream);
    // The smallest patch has 4 tag bytes, three one-byte numbers and the 12-byte footer.
    if (p.size() < 19 || std::memcmp(p.data(), "BPS1", 4) != 0)
        return false;
    const size_t footer = p.size() - 12;
    const uint32_t sourceCrc = Le32(&p[footer]), targetCrc = Le32(&p[footer + 4]), patchCrc = Le32(&p[footer + 8]);
    if (KzvCrc32(p.data(), p.size() - 4) != patchCrc)
        return false;
    // Unlike UPS, this format works one way only, so the image must match the source checksum
    // unless checksums are ignored.
    if (!Settings.PatchChecksumIgnored && KzvCrc32(Memory.Rom, imageSize) != sourceCrc)
        return false;
    size_t pos = 4;
    uint64_t sourceSize = 0, targetSize = 0, metadata = 0;
    if (!ReadNumber(p, footer, pos, sourceSize) || !ReadNumber(p, footer, pos, targetSize) ||
        !ReadNumber(p, footer, pos, metadata))
        return false;
    // The metadata length is compared with what remains before the footer, so the skip below
    // cannot pass it.
    if (targetSize > kRomBufferSize || metadata > footer - pos)
        return false;
    pos += metadata;

    // The result is built apart because source commands need the original image until the last one
    // has run.
    std::vector<uint8_t> target(targetSize, 0);
    uint64_t out = 0;
    int64_t sourceRel = 0, targetRel = 0;
    auto signedOffset = [&](int64_t &into) {
        uint64_t n = 0;
        if (!ReadNumber(p, footer, pos, n))
            return false;
        // The lowest bit is the sign and the rest the distance: 4 moves the cursor forward by 2, 5
        // moves it back by 2. Source and target copies have separate cursors.
        into += (n & 1) ? -int64_t(n >> 1) : int64_t(n >> 1);
        return true;
    };
    while (pos < footer) {
        uint64_t d = 0;
        if (!ReadNumber(p, footer, pos, d))
            return false;
        // The low two bits pick the command and the rest is the length less one: 13 means a target
        // read of 4 bytes.
        const uint64_t length = (d >> 2) + 1;
        // out never exceeds targetSize, so the subtraction cannot wrap, whereas adding a huge
        // length could.
        if (length > targetSize - out)
            return false; // would write past the target
        switch (d & 3) {
        // Takes the bytes from the same position in the source that is being written in the
        // target.
        case 0: // source read
            if (out + length > imageSize)
                return false;
            std::memcpy(&target[out], Memory.Rom + out, length);
            break;
        case 1: // target read
            if (length > footer - pos)
                return false;
            std::memcpy(&target[out], &p[pos], length);
            pos += length;
            break;
        case 2: // source copy
            if (!signedOffset(sourceRel) || sourceRel < 0 || uint64_t(sourceRel) + length > imageSize)
                return false;
            std::memcpy(&target[out], Memory.Rom + sourceRel, length);
            // The cursor moves past the copied bytes, so the next source offset counts from their
            // end.
            sourceRel += length;
            break;
        case 3: // target copy, may overlap what it writes
            if (!signedOffset(targetRel) || targetRel < 0 || uint64_t(targetRel) >= out)
                return false;
            // Copies byte by byte so that a range may feed on its own output: starting at out - 1
            // with length 5 repeats the last byte five times. A block copy would not allow the
            // overlap.
            for (uint64_t i = 0; i < length; ++i)
                target[out + i] = target[targetRel++];
            break;
        }
        out += length;
    }
    if (!Settings.PatchChecksumIgnored && KzvCrc32(target.data(), target.size()) != targetCrc) {
        std::fprintf(stderr, "WARNING: BPS patching failed.\nROM has not been altered.\n");
        return false;
    }
    // The image is written only after all checks have passed; if it shrank, the old tail is
    // cleared.
    KzvNoteRomBufferWrite(Memory, target.size());
    if (!target.empty())
        std::memcpy(Memory.Rom, target.data(), target.size());
    if (target.size() < imageSize)
        std::memset(Memory.Rom + target.size(), 0, imageSize - target.size());
    imageSize = static_cast<uint32_t>(targetSize);
    Settings.PatchKind = 2;
    return true;
}

bool KzvTryPatchFile(const char *kindText, const std::string &path, KzvPatchApplier applier)
{
    // The 4 covers the dot and the three letters whose case may differ.
    FILE *file = OpenPatch(path, 4);
    if (!file)
        return false;
    return RunApplier(file, kindText, path, applier);
}

bool KzvTryNumberedIpsSeries(const char *format, int kind)
{
    // A series is one patch: when a later member fails, the members before it are undone too.
    const bool appliedBefore = g_search.applied;
    // Cleared so that only members of this series count; the earlier state is merged back at the
    // end.
    g_search.applied = false;
    IpsJournal journal;
    g_search.journal = &journal;
    const uint32_t sizeBefore = *g_search.imageSize;
    const auto kindBefore = Settings.PatchKind;
    bool failed = false;
    // Numbers must follow on from 0: the first missing file ends the series. Having no file at all
    // is no failure, but nothing was applied and the result is false.
    for (int i = 0; i < 1000; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, format, i);
        const std::string path = KzvPathInDirectory(suffix, kind);
        FILE *file = OpenPatch(path, std::strlen(suffix));
        if (!file)
            break;
        if (!RunApplier(file, "IPS", path, KzvApplyIpsPatch)) {
            failed = true;
            break;
        }
    }
    // The journal is a local object, so the shared pointer must be dropped before the function
    // returns.
    g_search.journal = nullptr;
    // If the first member fails, nothing has changed and there is nothing to undo.
    if (failed && g_search.applied) {
        journal.Undo();
        *g_search.imageSize = sizeBefore;
        Settings.PatchKind = kindBefore;
        g_search.applied = false;
        std::printf("IPS patch series undone: the image is as it was.\n");
    }
    const bool result = g_search.applied;
    g_search.applied = g_search.applied || appliedBefore;
    return result;
}

bool KzvTryPatchesForRom(int kind)
{
    // Evaluation stops at the first success, so at most one patch or series is applied. A patch
    // that is found but fails lets the next kind have its turn.
    return KzvTryPatchFile("BPS", KzvPathInDirectory(".bps", kind), KzvApplyBpsPatch) ||
           KzvTryPatchFile("UPS", KzvPathInDirectory(".ups", kind), KzvApplyUpsPatch) ||
           KzvTryPatchFile("IPS", KzvPathInDirectory(".ips", kind), KzvApplyIpsPatch) ||
           KzvTryNumberedIpsSeries(".%03d.ips", kind) || KzvTryNumberedIpsSeries(".ips%d", kind) ||
           KzvTryNumberedIpsSeries(".ip%d", kind);
}

void KzvApplyPatchFilesForRom(bool copierHeaderRemoved, uint32_t &imageSize)
{
    // Reset before the early return, so 0 means that no patch was applied: 1 stands for IPS, 2 for
    // BPS and 3 for UPS.
    Settings.PatchKind = 0;
    if (Settings.PatchingOff)
        return;
    g_search = PatchSearch{copierHeaderRemoved ? 512 : 0, &imageSize, false};
    // The second directory kind is searched only if the first yielded no applied patch.
    if (!KzvTryPatchesForRom(2))
        KzvTryPatchesForRom(9);
    // The pointer refers to the caller's variable, which may not outlive this call.
    g_search.imageSize = nullptr;
}
