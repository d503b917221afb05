/*
 * Builds IPS, UPS and BPS patches byte by byte and checks what the core makes of them. PatchTest
 * hands a patch straight to one applier, working on a small image in Memory.Rom; PatchFileTest
 * writes patches beside a game file and goes through the whole load, including the search for
 * patch files. The builders use the bitwise CRC-32 and not the core's own. A good patch must give
 * the exact target and size, and a bad one must leave image, size and Settings.PatchKind as they
 * were. As PatchKind is global, tests set it to 0 before they expect a failure to leave it at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/cart_init.h"
#include "core/memory/loader.h"
#include "core/memory/patches.h"
#include "core/memory/stream.h"
#include "memory_fixture.h"
#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using kzvtest::BitwiseCrc32;

// Appends the characters without a terminating zero, as the magic words and end markers need.
void Append(Bytes &out, const std::string &text) { out.insert(out.end(), text.begin(), text.end()); }
void Be24(Bytes &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Be16(Bytes &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
// Least significant byte first, for the checksums in the footers; the IPS fields use the
// big-endian helpers above.
void Le32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
// The variable-length number of UPS and BPS.
void Number(Bytes &out, uint64_t v)
{
    // Seven bits go out per byte, lowest first, and bit 7 marks the last byte. The decrement
    // between bytes gives each value a single form: 127 becomes FF, and 128 becomes 00 80, because
    // the carried 1 drops to 0.
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --v;
    }
}

struct IpsRecord {
    uint32_t offset;
    Bytes data;            // empty: a run
    uint32_t runLength = 0;
    uint8_t runValue = 0;
};

// A negative truncate writes no cut size after the end marker, while 0 is a real value and would
// be written. Records keep the order given, so a test can place a bad one after a good one.
Bytes Ips(const std::vector<IpsRecord> &records, int64_t truncate = -1)
{
    Bytes p;
    Append(p, "PATCH");
    for (const IpsRecord &r : records) {
        Be24(p, r.offset);
        if (r.data.empty()) {
            // A length of 0 tells a run from plain data; the real count and the fill byte come
            // after it.
            Be16(p, 0);
            Be16(p, r.runLength);
            p.push_back(r.runValue);
        } else {
            // The length field has 16 bits, so a record can hold at most 0xFFFF bytes; anything
            // longer would be cut to its low bits here.
            Be16(p, uint32_t(r.data.size()));
            p.insert(p.end(), r.data.begin(), r.data.end());
        }
    }
    Append(p, "EOF");
    if (truncate >= 0)
        Be24(p, uint32_t(truncate));
    return p;
}

// Adds 12 bytes: two given checksums, then the patch's own. The last one is worked out before its
// bytes are appended, so it covers everything in front of it, including the first two.
void Footer(Bytes &p, uint32_t a, uint32_t b)
{
    Le32(p, a);
    Le32(p, b);
    Le32(p, BitwiseCrc32(p));
}

// Encodes the target as differences from the source: a distance, the XOR of each differing byte,
// then a zero. For a difference at 5 and 6 only, it writes 5, two XOR bytes and 0, and the next
// distance counts from 8.
Bytes Ups(const Bytes &source, const Bytes &target)
{
    Bytes p;
    Append(p, "UPS1");
    Number(p, source.size());
    Number(p, target.size());
    const size_t span = std::max(source.size(), target.size());
    // Past its end a file reads as 0, so bytes that only the longer one has are stored as they
    // are.
    auto at = [](const Bytes &v, size_t i) -> uint8_t { return i < v.size() ? v[i] : 0; };
    size_t last = 0;
    for (size_t pos = 0; pos < span;) {
        if (at(source, pos) == at(target, pos)) {
            ++pos;
            continue;
        }
        Number(p, pos - last);
        // The run covers differing bytes only, so no XOR value is 0 and the zero after it can end
        // the hunk.
        while (pos < span && at(source, pos) != at(target, pos)) {
            p.push_back(at(source, pos) ^ at(target, pos));
            ++pos;
        }
        p.push_back(0);
        // The closing zero stands for one position as well, so the next distance starts one byte
        // past the run.
        last = ++pos;
    }
    Footer(p, BitwiseCrc32(source), BitwiseCrc32(target));
    return p;
}

struct BpsAction {
    int kind; // 0 source read, 1 target read, 2 source copy, 3 target copy
    uint32_t length;
    int64_t offset = 0; // copies: relative move; target read: first byte of `data`
    Bytes data = {};
};

// Sizes and checksums are taken as given and not worked out from the actions, which lets the
// bad-patch tests build files that contradict themselves.
Bytes Bps(uint32_t sourceSize, uint32_t targetSize, const std::vector<BpsAction> &actions, uint32_t sourceCrc,
          uint32_t targetCrc)
{
    Bytes p;
    Append(p, "BPS1");
    Number(p, sourceSize);
    Number(p, targetSize);
    // The metadata length: these patches carry none, so the actions follow at once.
    Number(p, 0);
    for (const BpsAction &a : actions) {
        // The low two bits hold the kind and the rest holds length - 1: a source read of 16 bytes
        // gives 15 << 2 = 60. A length of 0 would wrap round, so each action needs at least 1.
        Number(p, (uint64_t(a.length - 1) << 2) | uint64_t(a.kind));
        if (a.kind == 1)
            p.insert(p.end(), a.data.begin(), a.data.end());
        // The sign sits in bit 0 below the magnitude: a move of 19 is written as 38, a move of -1
        // as 3.
        if (a.kind >= 2)
            Number(p, (uint64_t(a.offset < 0 ? -a.offset : a.offset) << 1) | (a.offset < 0 ? 1 : 0));
    }
    Footer(p, sourceCrc, targetCrc);
    return p;
}

void WriteFile(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class PatchTest : public kzvtest::MemoryFixture {
protected:
    Bytes image_;
    // The appliers change this through their last argument, so after Apply it is the size of the
    // patched image.
    uint32_t size_ = 0;

    void SetImage(uint32_t size)
    {
        image_.resize(size);
        for (uint32_t i = 0; i < size; ++i)
            image_[i] = uint8_t(i * 13 + 1);
        // Clears the 128 KiB window that ExpectUntouched looks at, so nothing from an earlier case
        // stays behind the new image. The image must fit in that window.
        std::memset(Memory.Rom, 0, 0x20000);
        std::memcpy(Memory.Rom, image_.data(), size);
        size_ = size;
    }
    bool Apply(KzvPatchApplier applier, const Bytes &patch, int32_t headerOffset = 0)
    {
        // The stream reads from the patch's own bytes, which stay alive for the whole call.
        memStream stream(patch.data(), patch.size());
        return applier(stream, headerOffset, size_);
    }
    // The image in the buffer is exactly the one given to SetImage.
    void ExpectUntouched(const char *what)
    {
        EXPECT_EQ(size_, image_.size()) << what;
        EXPECT_EQ(std::memcmp(Memory.Rom, image_.data(), image_.size()), 0) << what;
        // Bytes behind the image must still be 0, which shows that a failed patch did not leave a
        // grown part behind.
        for (uint32_t i = uint32_t(image_.size()); i < 0x20000; ++i)
            ASSERT_EQ(Memory.Rom[i], 0) << what << " at " << i;
        EXPECT_EQ(Settings.PatchKind, 0) << what;
    }
    Bytes Current() const { return Bytes(Memory.Rom, Memory.Rom + size_); }
};

TEST_F(PatchTest, IpsRecordsRunsAndTruncation)
{
    SetImage(0x80);
    // A patch without records is valid: it counts as applied, though no byte changes.
    ASSERT_TRUE(Apply(KzvApplyIpsPatch, Ips({})));
    EXPECT_EQ(Settings.PatchKind, 1);
    EXPECT_EQ(Current(), image_);

    ASSERT_TRUE(Apply(KzvApplyIpsPatch, Ips({{0x100, {}, 4, 0xAA}, {0x10, {1, 2, 3}}})));
    // The run starts at 0x100, past the 0x80-byte image, so the image grows to 0x100 + 4. The
    // second record lies lower than the first, so records need not be sorted.
    EXPECT_EQ(size_, 0x104u);
    for (uint32_t i = 0x100; i < 0x104; ++i)
        EXPECT_EQ(Memory.Rom[i], 0xAA);
    EXPECT_EQ(Memory.Rom[0x10], 1);
    EXPECT_EQ(Memory.Rom[0x12], 3);

    SetImage(0x80);
    ASSERT_TRUE(Apply(KzvApplyIpsPatch, Ips({}, 0x40)));
    EXPECT_EQ(size_, 0x40u);
    // A copier header moves every record down by 512 bytes.
    SetImage(0x9000);
    ASSERT_TRUE(Apply(KzvApplyIpsPatch, Ips({{0x8200, {0x5A}}}), 512));
    EXPECT_EQ(Memory.Rom[0x8000], 0x5A);
    EXPECT_EQ(size_, 0x9000u);
}

TEST_F(PatchTest, BadIpsPatchesLeaveTheImage)
{
    Bytes truncatedRecord = Ips({{0x10, {1, 2, 3, 4}}});
    // Magic, offset and length take 10 bytes; two of the four data bytes remain.
    truncatedRecord.resize(5 + 3 + 2 + 2); // record data cut short
    Bytes noEof = Ips({{0x10, {1}}});
    noEof.resize(noEof.size() - 3);
    Bytes cutRun = Ips({{0x10, {}, 8, 1}});
    // Stops after the first of the two bytes of the run length.
    cutRun.resize(5 + 3 + 2 + 1);
    struct Case {
        const char *name;
        Bytes patch;
        int32_t header;
    } cases[] = {
        {"empty", {}, 0},
        {"short magic", {'P', 'A', 'T', 'C'}, 0},
        {"wrong magic", Ips({}).size() ? Bytes{'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'} : Bytes{}, 0},
        {"magic only", {'P', 'A', 'T', 'C', 'H'}, 0},
        {"truncated record", truncatedRecord, 0},
        {"truncated run", cutRun, 0},
        {"missing EOF", noEof, 0},
        {"past the buffer", Ips({{0x10, {9}}, {0xBFFFFF, {1, 2}}}), 0},
        {"run past the buffer", Ips({{0x10, {9}}, {0xBFFF00, {}, 0x200, 7}}), 0},
        {"before the copier header", Ips({{0x10, {9}}, {0x100, {1}}}), 512},
    };
    // Several cases put a good record in front of the bad one, so its byte must not stay in the
    // image. The write at 0xBFFFFF has two bytes and the buffer ends at 0xC00000, so only its
    // second byte is outside. With a 512-byte header, offset 0x100 would land at -0x100.
    for (const Case &c : cases) {
        SetImage(0x1000);
        Settings.PatchKind = 0;
        EXPECT_FALSE(Apply(KzvApplyIpsPatch, c.patch, c.header)) << c.name;
        ExpectUntouched(c.name);
    }
}

TEST_F(PatchTest, UpsBothWays)
{
    SetImage(0x800);
    Bytes target = image_;
    // Covers a run of two, a single byte far away and growth by 0x200 bytes, so the patch holds
    // three hunks.
    target[5] ^= 0x11;
    target[6] ^= 0x22;
    target[0x700] = 0;
    target.resize(0xA00, 0x3C);
    const Bytes patch = Ups(image_, target);
    ASSERT_TRUE(Apply(KzvApplyUpsPatch, patch));
    EXPECT_EQ(Settings.PatchKind, 3);
    EXPECT_EQ(Current(), target);
    // Applied to its own output it restores the input and its size.
    Settings.PatchKind = 0;
    // XOR undoes itself, so the patched image is now the input and the 0x800-byte original must
    // come out.
    ASSERT_TRUE(Apply(KzvApplyUpsPatch, patch));
    EXPECT_EQ(Current(), image_);
    EXPECT_EQ(Memory.Rom[0x900], 0) << "bytes beyond the restored image are cleared";
}

TEST_F(PatchTest, BadUpsPatchesLeaveTheImage)
{
    SetImage(0x400);
    Bytes target = image_;
    target[3] ^= 0xFF;
    const Bytes good = Ups(image_, target);
    Bytes badPatchCrc = good;
    badPatchCrc.back() ^= 1;
    Bytes other(0x400, 0x77);
    Bytes wrongSource = Ups(other, target);
    // Right patch checksum, wrong output checksum: the result does not check out.
    Bytes wrongResult(good.begin(), good.end() - 12);
    // The old 12-byte footer is replaced whole, so the patch's own checksum is right again and
    // only the output checksum is off by one bit.
    Footer(wrongResult, BitwiseCrc32(image_), BitwiseCrc32(target) ^ 1);
    // A hunk that runs past the end of the result.
    Bytes pastEnd;
    Append(pastEnd, "UPS1");
    Number(pastEnd, 0x400);
    Number(pastEnd, 0x400);
    Number(pastEnd, 0x3FF);
    // After a skip of 0x3FF only the first of these four bytes fits into the 0x400-byte result.
    pastEnd.insert(pastEnd.end(), {1, 2, 3, 4, 0});
    Footer(pastEnd, BitwiseCrc32(image_), 0);
    // A result larger than the ROM buffer.
    Bytes huge;
    Append(huge, "UPS1");
    Number(huge, 0x400);
    Number(huge, kRomBufferSize + 1);
    Footer(huge, BitwiseCrc32(image_), 0);
    // The shortest possible UPS file has 18 bytes: 4 of magic, two one-byte sizes and the 12-byte
    // footer. The 17-byte case is one short, while the wrong-magic case is long enough to be
    // judged by its magic.
    struct Case {
        const char *name;
        Bytes patch;
    } cases[] = {
        {"empty", {}},       {"too short", Bytes(good.begin(), good.begin() + 17)},
        {"wrong magic", Bytes{'U', 'P', 'S', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"patch checksum", badPatchCrc}, {"source checksum", wrongSource}, {"result checksum", wrongResult},
        {"past the end", pastEnd},       {"too large", huge},
    };
    for (const Case &c : cases) {
        SetImage(0x400);
        Settings.PatchKind = 0;
        EXPECT_FALSE(Apply(KzvApplyUpsPatch, c.patch)) << c.name;
        ExpectUntouched(c.name);
    }
}

TEST_F(PatchTest, BpsActions)
{
    SetImage(0x100);
    // Target: source[0..16), "HELLO", source[0x80..0x90), seven bytes copied from the target at
    // 16, then a copy of the last two bytes that overlaps what it writes (a repeating pair).
    Bytes target(image_.begin(), image_.begin() + 16);
    Append(target, "HELLO");
    target.insert(target.end(), image_.begin() + 0x80, image_.begin() + 0x90);
    for (int i = 0; i < 7; ++i)
        target.push_back(target[16 + i]);
    // From the third round on, this reads bytes that the loop itself has just added, so the pair
    // at 42 and 43 repeats. A copy done as one block would not give that result.
    for (int i = 0; i < 6; ++i)
        target.push_back(target[42 + i]);
    // Each copy kind keeps its own position, starting at 0 and moved by the offset. The first
    // target copy goes to 16 and ends at 23, so reaching 42 takes a move of 19. The lengths add up
    // to 50 bytes.
    const std::vector<BpsAction> actions = {
        {0, 16}, {1, 5, 0, Bytes{'H', 'E', 'L', 'L', 'O'}}, {2, 16, 0x80}, {3, 7, 16}, {3, 6, 42 - 23},
    };
    const Bytes patch = Bps(0x100, uint32_t(target.size()), actions, BitwiseCrc32(image_), BitwiseCrc32(target));
    ASSERT_TRUE(Apply(KzvApplyBpsPatch, patch));
    EXPECT_EQ(Settings.PatchKind, 2);
    EXPECT_EQ(Current(), target);
    EXPECT_EQ(Memory.Rom[target.size()], 0) << "the rest of the old image is cleared";

    // For another image the source checksum fails; ignored on request it applies.
    SetImage(0x100);
    Settings.PatchKind = 0;
    Memory.Rom[0] ^= 1;
    // Flipped in the test's copy too, so ExpectUntouched compares with the changed image and not
    // with the one SetImage made.
    image_[0] ^= 1;
    EXPECT_FALSE(Apply(KzvApplyBpsPatch, patch));
    ExpectUntouched("other image");
    Settings.PatchChecksumIgnored = 1;
    // The flipped byte also reaches the output, so the target checksum does not match either, and
    // the patch must still apply.
    EXPECT_TRUE(Apply(KzvApplyBpsPatch, patch));
    Settings.PatchChecksumIgnored = 0;
}

TEST_F(PatchTest, BadBpsPatchesLeaveTheImage)
{
    SetImage(0x100);
    const uint32_t src = BitwiseCrc32(image_);
    Bytes target(image_.begin(), image_.begin() + 0x20);
    const Bytes good = Bps(0x100, 0x20, {{0, 0x20}}, src, BitwiseCrc32(target));
    Bytes badPatchCrc = good;
    badPatchCrc.back() ^= 0x80;
    // Announces 0x20 literal bytes but brings only 4, so the read would run on into the footer.
    Bytes cutTargetRead = Bps(0x100, 0x20, {{1, 0x20, 0, Bytes(4, 1)}}, src, 0);
    // The shortest BPS file has 19 bytes: 4 of magic, three one-byte numbers and the 12-byte
    // footer; 18 bytes are one too few. The range cases miss by little: a source copy of 0x20 from
    // 0xF0 ends at 0x110 in a 0x100-byte image, and a target copy from 4 starts at the first byte
    // not yet written.
    struct Case {
        const char *name;
        Bytes patch;
    } cases[] = {
        {"empty", {}},
        {"too short", Bytes(good.begin(), good.begin() + 18)},
        {"wrong magic", Bytes{'B', 'P', 'S', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"patch checksum", badPatchCrc},
        {"target checksum", Bps(0x100, 0x20, {{0, 0x20}}, src, BitwiseCrc32(target) ^ 1)},
        {"source read past the image", Bps(0x100, 0x200, {{0, 0x200}}, src, 0)},
        {"write past the target", Bps(0x100, 0x10, {{0, 0x20}}, src, 0)},
        {"source copy before the image", Bps(0x100, 0x20, {{2, 0x20, -1}}, src, 0)},
        {"source copy past the image", Bps(0x100, 0x20, {{2, 0x20, 0xF0}}, src, 0)},
        {"target copy of unwritten bytes", Bps(0x100, 0x20, {{0, 4}, {3, 4, 4}}, src, 0)},
        {"target copy before the target", Bps(0x100, 0x20, {{0, 4}, {3, 4, -2}}, src, 0)},
        {"target read cut short", cutTargetRead},
        {"target larger than the buffer", Bps(0x100, kRomBufferSize + 1, {}, src, 0)},
    };
    for (const Case &c : cases) {
        SetImage(0x100);
        Settings.PatchKind = 0;
        EXPECT_FALSE(Apply(KzvApplyBpsPatch, c.patch)) << c.name;
        ExpectUntouched(c.name);
    }
}

class PatchFileTest : public PatchTest {
protected:
    fs::path dir_;
    Bytes rom_;
    void SetUp() override
    {
        // The base must run first, because it clears KzvGameDirectory, which is set below.
        PatchTest::SetUp();
        dir_ = kzvtest::MakeTempDir("patches");
        rom_ = kzvtest::MakeImage({});
        WriteFile(dir_ / "game.sfc", rom_);
        KzvGameDirectory = dir_.string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    bool LoadGame() { return KzvLoadRomFromFile(Memory, (dir_ / "game.sfc").string()); }
};

TEST_F(PatchFileTest, EachFormatBesideTheImage)
{
    Bytes target = rom_;
    target[0x1234] ^= 0x5A;
    // The file names mix upper and lower case, so the search has to find the extension in either.
    struct Case {
        const char *file;
        Bytes patch;
        uint8_t kind;
        const char *infoEnd;
    } cases[] = {
        {"game.IPS", Ips({{0x1234, {target[0x1234]}}}), 1, "IPS patched"},
        {"game.ups", Ups(rom_, target), 3, "UPS patched"},
        {"game.Bps", Bps(uint32_t(rom_.size()), uint32_t(target.size()), {{0, 0x1234}, {1, 1, 0, {target[0x1234]}},
                          {0, uint32_t(rom_.size()) - 0x1235}}, BitwiseCrc32(rom_), BitwiseCrc32(target)), 2,
         "BPS patched"},
    };
    for (const Case &c : cases) {
        WriteFile(dir_ / c.file, c.patch);
        ASSERT_TRUE(LoadGame()) << c.file;
        EXPECT_EQ(Settings.PatchKind, c.kind) << c.file;
        EXPECT_EQ(Memory.Rom[0x1234], target[0x1234]) << c.file;
        EXPECT_EQ(Settings.OsdTextColour, 0xD6BF) << c.file;
        const std::string info = KzvFormatRomInfo();
        // Compares only the tail of the text. The text must be at least as long as the expected
        // ending, otherwise the subtraction wraps and substr throws.
        EXPECT_EQ(info.substr(info.size() - std::strlen(c.infoEnd)), c.infoEnd) << c.file;
        // Only one patch may lie beside the image at a time, or the next round could pick up this
        // one.
        fs::remove(dir_ / c.file);
    }
    // No patch: the image as it is, patch kind cleared.
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Settings.PatchKind, 0);
    EXPECT_EQ(std::memcmp(Memory.Rom, rom_.data(), rom_.size()), 0);
}

TEST_F(PatchFileTest, BpsWinsAndAFailedPatchLeavesTheImage)
{
    WriteFile(dir_ / "game.ips", Ips({{0x10, {0xEE}}}));
    Bytes badBps = Bps(1, 1, {{0, 1}}, 0, 0); // wrong source checksum
    WriteFile(dir_ / "game.bps", badBps);
    // The failing BPS is reported and the search goes on to the IPS patch.
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Settings.PatchKind, 1);
    EXPECT_EQ(Memory.Rom[0x10], 0xEE);
    // A failed IPS patch after a good record leaves nothing of it behind.
    fs::remove(dir_ / "game.bps");
    // The first record is good and the second runs one byte past the buffer, so the byte at 0x10
    // has to be put back.
    WriteFile(dir_ / "game.ips", Ips({{0x10, {0xEE}}, {0xBFFFFF, {1, 2}}}));
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Settings.PatchKind, 0);
    EXPECT_EQ(std::memcmp(Memory.Rom, rom_.data(), rom_.size()), 0);
}

TEST_F(PatchFileTest, NumberedIpsSeriesStopsAtTheFirstMissingFile)
{
    WriteFile(dir_ / "game.000.ips", Ips({{0x20, {0x01}}}));
    WriteFile(dir_ / "game.001.ips", Ips({{0x21, {0x02}}}));
    // Number 002 is missing, so this file must never be reached and offset 0x22 keeps the image's
    // byte.
    WriteFile(dir_ / "game.003.ips", Ips({{0x22, {0x03}}}));
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Memory.Rom[0x20], 0x01);
    EXPECT_EQ(Memory.Rom[0x21], 0x02);
    EXPECT_EQ(Memory.Rom[0x22], rom_[0x22]);
    // A single patch wins over the series.
    WriteFile(dir_ / "game.ips", Ips({{0x30, {0x04}}}));
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Memory.Rom[0x30], 0x04);
    // Each load starts again from the file, so nothing of the series applied before is left.
    EXPECT_EQ(Memory.Rom[0x20], rom_[0x20]);
}

TEST_F(PatchFileTest, NumberedIpsSeriesFailingAtALaterMemberAppliesNone)
{
    // Offset 0x100010 lies past the 1 MiB image, so undoing this member means taking back the size
    // as well as the bytes.
    WriteFile(dir_ / "game.000.ips", Ips({{0x20, {0x01}}, {0x100010, {0x07}}})); // also grows the image
    Bytes damaged = Ips({{0x21, {0x02}}});
    damaged.resize(damaged.size() - 2); // cut inside the end marker
    WriteFile(dir_ / "game.001.ips", damaged);
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Settings.PatchKind, 0);
    EXPECT_EQ(std::memcmp(Memory.Rom, rom_.data(), rom_.size()), 0);
    EXPECT_EQ(Memory.Rom[0x100010], 0);
    EXPECT_EQ(Memory.CalculatedSize, rom_.size());
    // The next series form is still tried.
    WriteFile(dir_ / "game.ips0", Ips({{0x22, {0x03}}}));
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Settings.PatchKind, 1);
    EXPECT_EQ(Memory.Rom[0x22], 0x03);
    EXPECT_EQ(Memory.Rom[0x20], rom_[0x20]);
}

// The undo gives back every byte of the buffer, also where members wrote over each other's
// bytes, and also when the members replace more bytes than the buffer holds.
TEST_F(PatchFileTest, FailedNumberedIpsSeriesLeavesTheWholeBufferAsWithoutPatches)
{
    // No patch file exists yet, so this load gives the picture that each failed series must return
    // to.
    ASSERT_TRUE(LoadGame());
    const Bytes unpatched(Memory.Rom, Memory.Rom + kRomBufferSize);
    const uint32_t unpatchedSize = Memory.CalculatedSize;
    std::vector<IpsRecord> everywhere;
    // This makes 383 runs of 65,535 bytes, about 25 million replaced bytes in a buffer of
    // 12,582,912. Runs that overlap have different fill values, so the order in which they are
    // undone matters.
    for (uint32_t at = 0; at + 0xFFFF <= kRomBufferSize; at += 0x8000) // twice over every byte
        everywhere.push_back({at, {}, 0xFFFF, uint8_t(at >> 15)});
    const std::vector<std::vector<IpsRecord>> firstMembers = {
        {{0x20, {0x01, 0x02, 0x03, 0x04}}, {0x7FF0, {}, 0x40, 0xA5}, {0x200000, {0x07}}},
        everywhere,
    };
    Bytes damaged = Ips({{0x24, {0x09}}});
    damaged.resize(damaged.size() - 2); // cut inside the end marker
    for (const auto &first : firstMembers) {
        WriteFile(dir_ / "game.000.ips", Ips(first));
        // Writes 0x22 to 0x25 over the first list's 0x20 to 0x23, and a run inside its run at
        // 0x7FF0. The undo must bring back the image's bytes, not those of the first member.
        WriteFile(dir_ / "game.001.ips", Ips({{0x22, {0x11, 0x12, 0x13, 0x14}}, {0x7FF8, {}, 0x10, 0x5A}}));
        WriteFile(dir_ / "game.002.ips", damaged);
        ASSERT_TRUE(LoadGame());
        EXPECT_EQ(Settings.PatchKind, 0);
        EXPECT_EQ(Memory.CalculatedSize, unpatchedSize);
        EXPECT_TRUE(std::equal(unpatched.begin(), unpatched.end(), Memory.Rom)) << first.size() << " records";
    }
}

TEST_F(PatchFileTest, CopierHeaderMovesIpsOffsets)
{
    // The header is 512 zero bytes in front of the image. The patch counts it in its offsets, so
    // 0x8200 in the file is 0x8000 in the buffer.
    Bytes headered(512, 0);
    headered.insert(headered.end(), rom_.begin(), rom_.end());
    WriteFile(dir_ / "game.sfc", headered);
    WriteFile(dir_ / "game.ips", Ips({{0x8200, {0x99}}}));
    ASSERT_TRUE(LoadGame());
    EXPECT_EQ(Memory.CopierHeaderCount, 1);
    EXPECT_EQ(Memory.Rom[0x8000], 0x99);
}

} // namespace
