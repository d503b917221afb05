// The game's cheat file: a markup document of "cheat" nodes, or an older file of 28-byte records.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/services/cheats.h"
#include "libretro/core_services.h"

namespace {

constexpr int kCheatMessage = 20;
constexpr std::size_t kShownCodeLength = 40;
// Set in a record whose cheat is to be loaded switched off.
constexpr uint8_t kRecordOffFlag = 0x04;
constexpr std::size_t kRecordNameOffset = 8;
constexpr std::size_t kRecordNameLength = 20;

enum class ReadResult { Ok, CannotOpen, TooLarge, ReadError };

ReadResult ReadWholeFile(const std::string &path, std::string &bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return ReadResult::CannotOpen;
    // In pieces, up to one byte past the limit: a small file (the usual case, read at every game
    // load) costs no buffer of the largest size.
    bytes.clear();
    char piece[16384];
    // A file of exactly the limit gets one more read, which finds the end. Only a further byte
    // takes the size past the limit.
    while (bytes.size() <= kMaxCheatFileSize) {
        file.read(piece, static_cast<std::streamsize>(sizeof piece));
        // Appended before the stream is tested, because the last, short read sets the fail state
        // and still delivers bytes.
        bytes.append(piece, static_cast<std::size_t>(file.gcount()));
        if (!file)
            break;
    }
    // Reaching the end sets only the eof and fail bits; bad means that the read itself went wrong.
    if (file.bad())
        return ReadResult::ReadError;
    if (bytes.size() > kMaxCheatFileSize)
        return ReadResult::TooLarge;
    return ReadResult::Ok;
}

void Report(int type, const std::string &text) { KzvLogMessage(type, kCheatMessage, text.c_str()); }

// Shows at most kShownCodeLength characters of outside text, unprintable bytes as '?'.
std::string Shown(const std::string &text)
{
    std::string shown;
    // A byte from 0x80 up fails one of the two tests whether char is signed or not, so it also
    // becomes '?'.
    for (std::size_t i = 0; i < text.size() && i < kShownCodeLength; ++i)
        shown += (text[i] >= 0x20 && text[i] < 0x7F) ? text[i] : '?';
    if (text.size() > kShownCodeLength)
        shown += "...";
    return shown;
}

void ReportRefusedCodes(const std::string &codeText)
{
    for (const std::string &piece : KzvUnrecognisedCheatCodes(codeText))
        Report(kLogWarn, "Cheat file: \"" + Shown(piece) + "\" is not a cheat code; left out.");
}

// A file that cannot be opened returns false without a message; the other two failures are logged.
bool ReportRefusedFile(ReadResult result, const std::string &path)
{
    if (result == ReadResult::TooLarge)
        Report(kLogError, "Cheat file " + path + " is larger than 1 MiB; no cheats loaded.");
    else if (result == ReadResult::ReadError)
        Report(kLogError, "Cheat file " + path + " could not be read; no cheats loaded.");
    return result == ReadResult::Ok;
}

bool IsCheatNodeName(const std::string &name)
{
    static const char kCheat[] = "cheat";
    // Equal length keeps the index into kCheat in range below.
    if (name.size() != sizeof kCheat - 1)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kCheat[i])
            return false;
    }
    return true;
}

// The group has to be in the list first, since enabling works by index. Dropping empty groups here
// keeps the rule that a listed group has at least one code.
void AddAndMaybeEnable(CheatGroup group, bool enable)
{
    if (group.Codes.empty())
        return;
    CheatList.Groups.push_back(std::move(group));
    if (enable)
        KzvEnableCheatGroup(static_cast<uint32_t>(CheatList.Groups.size() - 1));
}

// Little-endian: the bytes 10 00 7E give 0x7E0010. The caller makes sure that count bytes exist
// from at onward.
uint32_t Le(const std::string &bytes, std::size_t at, int count)
{
    uint32_t v = 0;
    for (int k = count - 1; k >= 0; --k)
        v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
    return v;
}

// One group per whole record; the bytes after the last whole record are ignored.
void ImportRecords(const std::string &bytes)
{
    // The subtraction cannot wrap, because at advances only after a whole record was found to
    // remain. Fewer than 28 bytes give no group.
    for (std::size_t at = 0; bytes.size() - at >= kCheatRecordSize; at += kCheatRecordSize) {
        const uint8_t flags = static_cast<uint8_t>(bytes[at]);
        const uint32_t address = Le(bytes, at + 2, 3);
        char code[24];
        // The record is turned into text such as "7e0010=5" so that it takes the same path as
        // typed codes. A record with address 0 therefore yields no code and is dropped.
        std::snprintf(code, sizeof code, "%x=%x", address, static_cast<uint8_t>(bytes[at + 1]));
        AddAndMaybeEnable(KzvParseCheatGroup(bytes.substr(at + kRecordNameOffset, kRecordNameLength), code),
                          (flags & kRecordOffFlag) == 0);
    }
}

} // namespace

void KzvImportMarkupCheats(const MarkupNode &document)
{
    for (const MarkupNode &node : document.Children) {
        if (!IsCheatNodeName(node.Name))
            continue;
        const MarkupNode *code = node.FindChild("code");
        if (!code)
            continue;
        const MarkupNode *name = node.FindChild("name");
        const std::string cheatName = name ? name->Value : std::string();
        // Loading the same document twice adds nothing the second time. The test comes before the
        // report, so a cheat already listed does not repeat its warnings.
        if (KzvCheatGroupExists(cheatName, code->Value))
            continue;
        ReportRefusedCodes(code->Value);
        // Only the presence of an "enable" child counts; its value is not read.
        AddAndMaybeEnable(KzvParseCheatGroup(cheatName, code->Value), node.FindChild("enable") != nullptr);
    }
}

bool KzvLoadOldCheatFile(const std::string &path)
{
    std::string bytes;
    if (!ReportRefusedFile(ReadWholeFile(path, bytes), path))
        return false;
    ImportRecords(bytes);
    return true;
}

bool KzvLoadCheatFile(const std::string &path)
{
    std::string bytes;
    if (!ReportRefusedFile(ReadWholeFile(path, bytes), path))
        return false;
    MarkupNode document;
    std::istringstream text(bytes);
    const MarkupStatus status = document.Parse(text);
    // This failure ends the load, whereas any other parse failure falls through to the record
    // reader.
    if (status == MarkupStatus::TooDeep) {
        Report(kLogError, "Cheat file " + path + " nests deeper than " + std::to_string(kMaxMarkupDepth) +
                          " levels; no cheats loaded.");
        return false;
    }
    if (status == MarkupStatus::Ok && document.FindChild("cheat")) {
        KzvImportMarkupCheats(document);
        return true;
    }
    // Reached when the text did not parse or has no cheat node. The stream worked on its own copy,
    // so bytes still holds the file as read.
    ImportRecords(bytes);
    return true;
}
