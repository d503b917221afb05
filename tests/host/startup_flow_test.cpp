/*
 * Drives the path from program start to a playable image, with FakePlatform standing in for files,
 * resources, dialogs and messages. The flow tests fill the fake, call ObtainGameImage through
 * Start, or FindGameRom and CheckGameLoaded directly, and compare the result with what the fake
 * recorded. Messages, dialogs and the writing of the path share one event list, so a step that
 * moves to another place fails the comparison. kRight and kCrc belong together, as do kPatch and
 * kPatched: a change to one needs a change to the other.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/startup_flow.h"

namespace {

// Takes a std::string and not a C string, so that data built with an explicit length keeps its
// zero bytes, as the patches here need.
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds the byte form in which the path file is stored: two bytes per unit, low byte first and no
// byte order mark, so u"C" becomes 43 00.
std::vector<uint8_t> Utf16Le(const std::u16string &text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

// The right image is the standard check string, whose CRC-32 is CBF43926.
constexpr uint32_t kCrc = 0xCBF43926u;
const std::vector<uint8_t> kRight = Bytes("123456789");
const std::vector<uint8_t> kWrong = Bytes("987654321");
// Rewrites byte 2 with 'X'.
const std::vector<uint8_t> kPatch = Bytes(std::string("PATCH\0\0\x02\0\x01X", 11) + "EOF");
// kRight after kPatch: offset 2 counts from zero, so the '3' is the byte replaced.
const std::vector<uint8_t> kPatched = Bytes("12X456789");

const std::u16string kFirstRun =
    u"Для игры нужен ваш ром Quillrock (USA) для SNES — файл .sfc или .smc.\n\nСейчас откроется окно выбора "
    u"файла. Русский перевод накладывается автоматически, сам файл рома не изменяется. Путь запоминается, "
    u"спрашивать снова не будем.\n\nМожно и просто положить ром рядом с Quillrock.exe.";
const std::u16string kWrongImage =
    u"Это не тот ром. Нужна американская версия Quillrock (USA) для SNES без изменений (CRC32 CBF43926). "
    u"Европейская и японская версии, а также уже переведённые ромы не подходят.";

// A platform whose files, resources and dialog answers are set by each test; what the user sees
// and what is written is recorded as a list of events.
struct FakePlatform final : StartupPlatform {
    std::map<int, std::vector<uint8_t>> resources;
    std::map<std::u16string, std::vector<uint8_t>> files;
    // Empty until a test sets it or the flow writes it. ReadRomPathFile returns no bytes in that
    // case, so an absent file and an empty one look the same to the flow.
    std::optional<std::vector<uint8_t>> romPathFile;
    std::map<std::u16string, std::vector<std::u16string>> listings; // pattern -> names beside the exe
    std::deque<std::optional<std::u16string>> dialogAnswers;       // nullopt: cancel
    std::vector<std::u16string> events;

    bool LoadResource(int id, std::vector<uint8_t> &bytes) override
    {
        const auto found = resources.find(id);
        if (found == resources.end())
            return false;
        bytes = found->second;
        return true;
    }
    bool ReadImageFile(const std::u16string &path, std::vector<uint8_t> &bytes) override
    {
        const auto found = files.find(path);
        if (found == files.end())
            return false;
        bytes = found->second;
        return true;
    }
    std::vector<uint8_t> ReadRomPathFile() override { return romPathFile.value_or(std::vector<uint8_t>{}); }
    void WriteRomPathFile(const std::vector<uint8_t> &bytes) override
    {
        romPathFile = bytes;
        events.push_back(u"remember");
    }
    // There is no trailing backslash, so the flow has to put one between this folder and a found
    // name to get a key such as C:\Games\right.sfc.
    std::u16string ExeDirectory() override { return u"C:\\Games"; }
    std::vector<std::u16string> FindFiles(const std::u16string &folder, const char16_t *pattern) override
    {
        EXPECT_EQ(folder, u"C:\\Games");
        // A pattern that a test did not set yields an empty list, since operator[] inserts one.
        return listings[pattern];
    }
    bool ChooseFile(std::u16string &path) override
    {
        events.push_back(u"dialog");
        // A queue that has run out counts as a cancel, so a flow that asks again after each wrong
        // choice still ends. Clearing the queue makes every later call a cancel too.
        if (dialogAnswers.empty() || !dialogAnswers.front()) {
            dialogAnswers.clear();
            return false;
        }
        path = *dialogAnswers.front();
        dialogAnswers.pop_front();
        return true;
    }
    void Message(const std::u16string &text, MessageIcon icon) override
    {
        // The icon goes into the event as a prefix, so one string comparison checks both the kind
        // of message and its text.
        const char16_t *kind = icon == MessageIcon::Error ? u"error: " : icon == MessageIcon::Warning ? u"warning: " : u"information: ";
        events.push_back(kind + text);
    }
};

// An empty exit means that the program goes on to play the image; a number is the code it ends
// with.
struct Outcome {
    std::optional<int> exit;
    std::vector<uint8_t> image;
};

Outcome Start(FakePlatform &platform)
{
    Outcome outcome;
    outcome.exit = ObtainGameImage(platform, kCrc, outcome.image);
    return outcome;
}

TEST(StartupFlow, ReadyImageIsPlayedAsItIs)
{
    FakePlatform p;
    // 101 holds an image to play as it stands, 102 the patch. Both are set here to show that 101
    // wins: a checksum test would reject kWrong, and patching would turn it into 98X654321.
    p.resources[101] = kWrong; // no check, no patch
    p.resources[102] = kPatch;
    const Outcome o = Start(p);
    EXPECT_FALSE(o.exit.has_value());
    EXPECT_EQ(o.image, kWrong);
    EXPECT_TRUE(p.events.empty());
}

TEST(StartupFlow, WithoutPatchTheProgramSaysSoAndEnds)
{
    FakePlatform p;
    p.files[u"C:\\Games\\right.sfc"] = kRight;
    p.listings[u"*.sfc"] = {u"right.sfc"};
    const Outcome o = Start(p);
    EXPECT_EQ(o.exit, 1);
    // The single event shows that the missing patch ends the flow before any search: the right
    // image lies beside the exe, yet no path is remembered and no dialog opens.
    EXPECT_EQ(p.events, (std::vector<std::u16string>{u"error: В exe нет данных перевода."}));
}

TEST(StartupFlow, ImageSources)
{
    struct Case {
        const char *what;
        std::optional<std::u16string> remembered;
        std::vector<std::u16string> sfc, smc;
        std::deque<std::optional<std::u16string>> dialog;
        std::optional<int> exit;
        std::vector<std::u16string> events;
        std::u16string rememberedAfter;
    };
    const Case cases[] = {
        {"the remembered path, not rewritten", u"D:\\roms\\right.smc", {u"right.sfc"}, {}, {}, std::nullopt, {},
         u"D:\\roms\\right.smc"},
        {"a remembered wrong file: the right one beside the exe", u"D:\\roms\\wrong.sfc", {u"right.sfc"}, {}, {},
         std::nullopt, {u"remember"}, u"C:\\Games\\right.sfc"},
        {"a wrong .sfc before the right .smc", std::nullopt, {u"wrong.sfc"}, {u"right.smc"}, {}, std::nullopt,
         {u"remember"}, u"C:\\Games\\right.smc"},
        {"a remembered file that is gone: the dialog", u"D:\\roms\\gone.sfc", {}, {}, {u"D:\\roms\\right.smc"},
         std::nullopt, {u"information: " + kFirstRun, u"dialog", u"remember"}, u"D:\\roms\\right.smc"},
        {"a wrong choice, then the right one", std::nullopt, {u"wrong.sfc"}, {},
         {u"C:\\Games\\wrong.sfc", u"D:\\roms\\right.smc"}, std::nullopt,
         {u"information: " + kFirstRun, u"dialog", u"warning: " + kWrongImage, u"dialog", u"remember"},
         u"D:\\roms\\right.smc"},
        {"cancelled at once: exit 0 without a message", std::nullopt, {}, {}, {std::nullopt}, 0,
         {u"information: " + kFirstRun, u"dialog"}, u""},
        {"cancelled after a wrong choice", std::nullopt, {}, {}, {u"C:\\Games\\wrong.sfc", std::nullopt}, 0,
         {u"information: " + kFirstRun, u"dialog", u"warning: " + kWrongImage, u"dialog"}, u""},
        {"a chosen file that cannot be read", std::nullopt, {}, {}, {u"D:\\missing.sfc", std::nullopt}, 0,
         {u"information: " + kFirstRun, u"dialog", u"warning: " + kWrongImage, u"dialog"}, u""},
    };
    for (const Case &c : cases) {
        FakePlatform p;
        p.resources[102] = kPatch;
        // The same files exist in every case. Those in C:\Games are found beside the exe only if
        // the case lists them, so the listings decide which source supplies the image.
        p.files[u"D:\\roms\\right.smc"] = kRight;
        p.files[u"D:\\roms\\wrong.sfc"] = kWrong;
        p.files[u"C:\\Games\\right.sfc"] = kRight;
        p.files[u"C:\\Games\\right.smc"] = kRight;
        p.files[u"C:\\Games\\wrong.sfc"] = kWrong;
        if (c.remembered)
            p.romPathFile = Utf16Le(*c.remembered);
        p.listings[u"*.sfc"] = c.sfc;
        p.listings[u"*.smc"] = c.smc;
        p.dialogAnswers = c.dialog;
        const Outcome o = Start(p);
        EXPECT_EQ(o.exit, c.exit) << c.what;
        EXPECT_EQ(p.events, c.events) << c.what;
        // An empty rememberedAfter encodes to no bytes, which equals a path file that was never
        // written; the cancelled cases rely on this.
        EXPECT_EQ(p.romPathFile.value_or(std::vector<uint8_t>{}), Utf16Le(c.rememberedAfter)) << c.what;
        if (!c.exit) {
            EXPECT_EQ(o.image, kPatched) << c.what << ": the accepted image, patched";
        }
    }
}

TEST(StartupFlow, CopierHeaderIsDroppedBeforeTheCheck)
{
    FakePlatform p;
    p.resources[102] = kPatch;
    std::vector<uint8_t> headed(512, 0xAA);
    // resize fills only the added bytes, so the file is 512 bytes of 0xAA followed by 1024 of
    // 0x55, 1536 in all.
    headed.resize(1024 + 512, 0x55);
    std::vector<uint8_t> body(headed.begin() + 512, headed.end());
    p.files[u"C:\\Games\\headed.smc"] = headed;
    p.listings[u"*.smc"] = {u"headed.smc"};
    std::vector<uint8_t> image;
    const uint32_t bodyCrc = 0x6BE062A7u; // CRC-32 of 1024 bytes of 0x55
    // FindGameRom is called directly, so the result is the bare image before patching. The
    // checksum covers the 1024 bytes after the header, not the whole file.
    EXPECT_TRUE(FindGameRom(p, bodyCrc, image));
    EXPECT_EQ(image, body);
}

TEST(StartupFlow, FailuresAfterTheImageWasFound)
{
    FakePlatform p;
    p.resources[102] = Bytes(std::string("PATCH\0\0\x02\0\x05XY", 12)); // record cut short
    p.listings[u"*.sfc"] = {u"right.sfc"};
    p.files[u"C:\\Games\\right.sfc"] = kRight;
    EXPECT_EQ(Start(p).exit, 1);
    // The path is remembered before the patch is applied, so a failing patch does not undo it. The
    // record announces 5 bytes and only 2 follow.
    EXPECT_EQ(p.events, (std::vector<std::u16string>{u"remember", u"error: Не удалось наложить перевод."}));

    FakePlatform q;
    EXPECT_EQ(CheckGameLoaded(q, true), std::nullopt);
    EXPECT_TRUE(q.events.empty());
    EXPECT_EQ(CheckGameLoaded(q, false), 1);
    EXPECT_EQ(q.events, (std::vector<std::u16string>{u"error: Не удалось запустить игру."}));
}

TEST(StartupFlow, WrongImageTextQuotesTheExpectedChecksum)
{
    // A checksum other than kCrc shows that the number is put into the text, as eight upper-case
    // hex digits.
    EXPECT_EQ(WrongImageText(0x3B91D27Eu),
              u"Это не тот ром. Нужна американская версия Quillrock (USA) для SNES без изменений (CRC32 3B91D27E). "
              u"Европейская и японская версии, а также уже переведённые ромы не подходят.");
    EXPECT_EQ(FirstRunText(), kFirstRun);
}

} // namespace
