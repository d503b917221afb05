/*
 * Drives SaveRamFile through a game's run against an in-memory folder: Open loads the file into
 * the save RAM, Observe runs once a frame and writes changes after a pause, and Flush writes what
 * is left at the end. SaveRamFile and the test share the RAM buffer and the MemoryFiles object, so
 * a test changes f.ram or a failure flag directly and the next call sees it. Writes go through a
 * .tmp file that then replaces the real one, so a failed step can leave the old file intact.
 * Returned text is a message to show, empty when there is none.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/save_ram_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::u16string kSrm = u"data\\QuillrockRU.srm";
const std::u16string kBak = u"data\\QuillrockRU.srm.bak";
const std::u16string kTmp = u"data\\QuillrockRU.srm.tmp";
const std::u16string kMisfit = u"Файл сохранений не подошёл — оставлен как QuillrockRU.srm.bak";
const std::u16string kWriteFailed = u"Не удалось записать сохранения игры";

// A data folder in memory: its files, ones that cannot be read, and a write or a replace step
// that can be made to fail. Every operation is counted.
struct MemoryFiles final : HostFiles {
    std::map<std::u16string, Bytes> disk;
    std::set<std::u16string> unreadable;
    bool writeFails = false, replaceFails = false;
    int operations = 0, writes = 0;

    FileRead Read(const std::u16string &path, size_t maxBytes, Bytes &bytes) override
    {
        ++operations;
        // Cleared first, so Missing and Unusable leave no old bytes behind.
        bytes.clear();
        const auto found = disk.find(path);
        if (found == disk.end())
            return FileRead::Missing;
        if (unreadable.count(path) || found->second.size() > maxBytes)
            return FileRead::Unusable;
        bytes = found->second;
        return FileRead::Read;
    }
    // The target is overwritten even when the write fails, so writing straight to the .srm would
    // lose the old save.
    bool Write(const std::u16string &path, const Bytes &bytes) override
    {
        ++operations;
        ++writes;
        // A full disk: the file is made, and only part of the bytes reach it.
        disk[path] = writeFails ? Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2) : bytes;
        return !writeFails;
    }
    bool Replace(const std::u16string &from, const std::u16string &to) override
    {
        ++operations;
        const auto found = disk.find(from);
        if (replaceFails || found == disk.end())
            return false;
        // Inserting into a std::map keeps its iterators valid, so found can still be read here.
        disk[to] = found->second;
        disk.erase(from);
        // The mark belongs to the file moved away; a new file at the old path is readable.
        unreadable.erase(from);
        return true;
    }
    void Remove(const std::u16string &path) override
    {
        ++operations;
        disk.erase(path);
    }
};

// A cartridge's 8 KiB save RAM as the core powers it up, the folder, and a clock in frames.
struct Fixture {
    MemoryFiles files;
    Bytes ram = Bytes(8192, 0x55);
    SaveRamFile saves{files, kSrm};
    uint32_t now = 5000;

    // SaveRamFile keeps using this buffer after Open, so ram must not be resized or reallocated
    // afterwards.
    std::u16string Open() { return saves.Open(ram.data(), ram.size()); }
    // Frames of about 16 ms until `ms` have passed; the messages they gave.
    std::vector<std::u16string> Run(uint32_t ms)
    {
        std::vector<std::u16string> messages;
        // The step is 16, so Run(500) ends after 32 frames, at 512 ms. now + ms must not pass
        // 2^32, or no frame would run.
        for (const uint32_t end = now + ms; now < end;) {
            now += 16;
            if (std::u16string m = saves.Observe(now); !m.empty())
                messages.push_back(m);
        }
        return messages;
    }
    // Frames until the file changes; the time that took (ms after the call), or -1.
    int UntilWritten(uint32_t limitMs)
    {
        // A missing file counts as empty, so creating it with bytes in it is a change.
        const Bytes before = files.disk.count(kSrm) ? files.disk[kSrm] : Bytes();
        const uint32_t start = now;
        // Unsigned subtraction gives the right elapsed time even when now wraps past 0.
        while (now - start < limitMs) {
            now += 16;
            saves.Observe(now);
            // count comes first because disk[kSrm] would create an empty entry.
            if (files.disk.count(kSrm) && files.disk[kSrm] != before)
                return int(now - start);
        }
        return -1;
    }
};

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    // 7 is odd, so 256 bytes in a row all differ, and another seed gives another byte at each
    // position.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

TEST(SaveRamFile, AFittingFileIsLoadedBeforeTheFirstFrame)
{
    Fixture f;
    f.files.disk[kSrm] = Pattern(8192, 3);
    EXPECT_EQ(f.Open(), u"");
    EXPECT_EQ(f.ram, Pattern(8192, 3));
    EXPECT_TRUE(f.Run(10000).empty());
    EXPECT_EQ(f.files.writes, 0) << "the bytes just loaded are not written back";
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.writes, 0);
}

TEST(SaveRamFile, AFileThatDoesNotFitIsKeptAsBakAndNotLoaded)
{
    struct Case {
        const char *what;
        Bytes file;
        bool unreadable;
    };
    const Case cases[] = {
        {"a byte short", Pattern(8191, 1), false},
        {"a byte more", Pattern(8193, 1), false},
        {"empty", {}, false},
        {"another game's 32 KiB", Pattern(32768, 1), false},
        {"unreadable", Pattern(8192, 1), true},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.files.disk[kSrm] = c.file;
        f.files.disk[kBak] = Bytes{9, 9, 9}; // an older .bak is replaced
        if (c.unreadable)
            f.files.unreadable.insert(kSrm);
        EXPECT_EQ(f.Open(), kMisfit) << c.what;
        EXPECT_EQ(f.ram, Bytes(8192, 0x55)) << c.what << ": the save RAM stays as powered up";
        EXPECT_EQ(f.files.disk.count(kSrm), 0u) << c.what;
        EXPECT_EQ(f.files.disk[kBak], c.file) << c.what << ": the file is kept whole as the .bak";
        EXPECT_TRUE(f.Run(5000).empty()) << c.what << ": nothing is written while the game saves nothing";
        EXPECT_EQ(f.files.disk.count(kSrm), 0u) << c.what;

        f.ram[0] = 1;
        EXPECT_GT(f.UntilWritten(3000), 0) << c.what;
        EXPECT_EQ(f.files.disk[kSrm], f.ram) << c.what << ": the game's new save is written";
        EXPECT_EQ(f.files.disk[kBak], c.file) << c.what;
    }
}

TEST(SaveRamFile, AMisfitThatCannotBeMovedAsideIsNeverOverwritten)
{
    Fixture f;
    f.files.disk[kSrm] = Pattern(100, 4);
    f.files.replaceFails = true;
    EXPECT_EQ(f.Open(), kWriteFailed);
    f.ram[7] = 7;
    EXPECT_TRUE(f.Run(5000).empty()) << "the failure was told once already";
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.disk[kSrm], Pattern(100, 4));
    EXPECT_EQ(f.files.disk.count(kBak), 0u);

    f.files.replaceFails = false;
    // Flush moves the misfit aside now that it can, then writes the RAM; the write must not come
    // first.
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.disk[kBak], Pattern(100, 4));
    EXPECT_EQ(f.files.disk[kSrm], f.ram);
}

TEST(SaveRamFile, NoFileAndNoSaveWritesNothing)
{
    Fixture f;
    EXPECT_EQ(f.Open(), u"");
    EXPECT_EQ(f.ram, Bytes(8192, 0x55));
    EXPECT_TRUE(f.Run(10000).empty());
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.writes, 0);
    EXPECT_TRUE(f.files.disk.empty());
}

TEST(SaveRamFile, AChangeIsWrittenAfterASecondOfQuiet)
{
    Fixture f;
    // Loading fills the RAM with zeros, so each of the five bytes set below is a real change.
    f.files.disk[kSrm] = Bytes(8192, 0);
    f.Open();
    f.Run(500);
    // A game writes its save over a few frames.
    for (int frame = 0; frame < 5; ++frame) {
        f.ram[100 + frame] = uint8_t(frame + 1);
        f.Run(16);
    }
    const Bytes saved = f.ram;
    const int after = f.UntilWritten(5000);
    // Counted from the last change seen. In 16 ms frames the two limits admit 992 and 1008 ms,
    // that is 62 or 63 frames.
    EXPECT_GE(after, 1000 - 16) << "written only after a second without change";
    EXPECT_LE(after, 1000 + 16);
    EXPECT_EQ(f.files.disk[kSrm], saved);
    EXPECT_EQ(f.files.disk.count(kTmp), 0u);
    const int writes = f.files.writes;
    EXPECT_TRUE(f.Run(10000).empty());
    EXPECT_EQ(f.files.writes, writes) << "written once";
}

TEST(SaveRamFile, AGameThatKeepsWritingIsSavedWithinThreeSeconds)
{
    Fixture f;
    f.Open();
    // The first change is seen one frame from now.
    const uint32_t first = f.now + 16;
    std::vector<uint32_t> written;
    for (int frame = 0; frame < 600; ++frame) { // about ten seconds, a change every frame
        // The first 64 values, 0 to 63, differ from 0x55, and later a byte gets a value 64 higher
        // than before, so each frame really changes something.
        f.ram[frame % 64] = uint8_t(frame);
        const int before = f.files.writes;
        f.Run(16);
        if (f.files.writes != before) {
            written.push_back(f.now);
            EXPECT_EQ(f.files.disk[kSrm], f.ram) << "the file holds the save RAM of the frame that wrote it";
        }
    }
    // 600 frames last 9600 ms. A write comes at most 3008 ms after its first change, and the next
    // change is one frame later, so three writes are due by 3024, 6048 and 9072 ms.
    ASSERT_GE(written.size(), 3u);
    // Within the frame that passes 3 s from the first change not yet written.
    EXPECT_GE(written[0] - first, 3000u);
    EXPECT_LT(written[0] - first, 3000u + 16);
    // The next change is seen one frame after a write, hence the + 16 on the earlier time.
    for (size_t i = 1; i < written.size(); ++i)
        EXPECT_LT(written[i] - (written[i - 1] + 16), 3000u + 16) << "write " << i;
}

TEST(SaveRamFile, ChangesUndoneBeforeTheirWriteWriteNothing)
{
    Fixture f;
    f.files.disk[kSrm] = Bytes(8192, 0x55);
    f.Open();
    f.ram[5] = 1;
    // Long enough for the change to be seen, too short for the second of quiet to pass.
    f.Run(200);
    f.ram[5] = 0x55;
    f.Run(5000);
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.writes, 0);
}

TEST(SaveRamFile, TheEndWritesAChangeAtOnce)
{
    Fixture f;
    f.files.disk[kSrm] = Bytes(8192, 0x55);
    f.Open();
    f.Run(100);
    // No Observe runs after this, so Flush must compare the RAM itself. 8191 is also the last
    // byte.
    f.ram[8191] = 2; // changed in the last frame before the window closed
    EXPECT_EQ(f.saves.Flush(), u"");
    EXPECT_EQ(f.files.disk[kSrm], f.ram);
    EXPECT_EQ(f.files.disk.count(kTmp), 0u);
}

TEST(SaveRamFile, AFailedWriteKeepsTheOldFileTellsOnceAndIsTriedAgain)
{
    for (const bool replaceStepFails : {true, false}) {
        const char *what = replaceStepFails ? "the replace step fails" : "the disk is full";
        Fixture f;
        f.files.disk[kSrm] = Pattern(8192, 9);
        f.Open();
        // A reference, so setting fails switches the flag inside files.
        bool &fails = replaceStepFails ? f.files.replaceFails : f.files.writeFails;
        fails = true;
        f.ram[0] = 1;
        EXPECT_EQ(f.Run(2000), std::vector<std::u16string>{kWriteFailed}) << what;
        EXPECT_EQ(f.files.disk[kSrm], Pattern(8192, 9)) << what << ": the old file is byte-identical";
        EXPECT_EQ(f.files.disk.count(kTmp), 0u) << what << ": no temporary file is left";
        const int tries = f.files.writes;
        EXPECT_TRUE(f.Run(5000).empty()) << what;
        EXPECT_EQ(f.files.writes, tries) << what << ": not tried again before the next change";

        f.ram[1] = 1; // the next change: tried again, told no second time
        EXPECT_TRUE(f.Run(2000).empty()) << what;
        EXPECT_EQ(f.files.writes, tries + 1) << what;
        EXPECT_EQ(f.saves.Flush(), u"") << what;
        // The RAM still differs from the file, so Flush tries without waiting for another change,
        // and stays silent.
        EXPECT_EQ(f.files.writes, tries + 2) << what << ": and again at the end";
        EXPECT_EQ(f.files.disk[kSrm], Pattern(8192, 9)) << what;
        EXPECT_EQ(f.files.disk.count(kTmp), 0u) << what;

        fails = false;
        // Success re-arms the message, as the next failure below shows.
        EXPECT_EQ(f.saves.Flush(), u"") << what;
        EXPECT_EQ(f.files.disk[kSrm], f.ram) << what;
        fails = true;
        f.ram[2] = 1;
        EXPECT_EQ(f.Run(2000), std::vector<std::u16string>{kWriteFailed})
            << what << ": a failure after a good write is told again";
    }
}

TEST(SaveRamFile, AGameWithoutSaveRamTouchesNoFile)
{
    MemoryFiles files;
    files.disk[kSrm] = Pattern(8192, 1);
    SaveRamFile saves{files, kSrm};
    // Gives Open a valid pointer while the size is 0.
    uint8_t none = 0;
    EXPECT_EQ(saves.Open(&none, 0), u"");
    for (uint32_t t = 0; t < 5000; t += 16)
        EXPECT_EQ(saves.Observe(t), u"");
    EXPECT_EQ(saves.Flush(), u"");
    // operations counts reads too, so not even a look at the file is allowed.
    EXPECT_EQ(files.operations, 0);
    EXPECT_EQ(files.disk[kSrm], Pattern(8192, 1));
}

TEST(SaveRamFile, TheTickCountWrappingDoesNotHoldOrHurryAWrite)
{
    Fixture f;
    // The change is seen less than 400 ms before the wrap to 0, so the second of quiet runs across
    // it.
    f.now = 0xFFFFFFFFu - 400;
    f.Open();
    f.ram[3] = 3;
    f.Run(16);
    const int after = f.UntilWritten(5000);
    EXPECT_GE(after, 1000 - 16);
    EXPECT_LE(after, 1000 + 16);
}

TEST(WriteFileWhole, TheFileIsTheOldOneOrTheNewOneWhole)
{
    struct Case {
        const char *what;
        bool writeFails, replaceFails, written;
    };
    const Case cases[] = {
        {"written", false, false, true},
        {"full disk", true, false, false},
        {"replace step fails", false, true, false},
    };
    const std::u16string path = u"data\\quicksave.state";
    for (const Case &c : cases) {
        MemoryFiles files;
        // Old and new differ in size and seed, so a mixture matches neither. On the full disk 250
        // of the 500 new bytes reach the .tmp file, which must then be removed.
        files.disk[path] = Pattern(300, 1);
        files.writeFails = c.writeFails;
        files.replaceFails = c.replaceFails;
        EXPECT_EQ(WriteFileWhole(files, path, Pattern(500, 2)), c.written) << c.what;
        EXPECT_EQ(files.disk[path], c.written ? Pattern(500, 2) : Pattern(300, 1)) << c.what;
        EXPECT_EQ(files.disk.count(u"data\\quicksave.state.tmp"), 0u) << c.what;
        // One entry: neither a .tmp nor a .bak stays beside the file.
        EXPECT_EQ(files.disk.size(), 1u) << c.what;
    }
}

} // namespace
