/*
 * Turns cheat text into address and byte patches, and patches back into one canonical text. A
 * group's text is cut at each '+', and every piece is tried as a Game Genie code, then as eight
 * plain hexadecimal digits, then against the scanned forms. Address 0 marks a piece that none of
 * them could use, and the group functions rely on that mark to drop or report pieces. Groups with
 * at least one code are appended to the process-wide list, whose indexes the callers use, and
 * duplicates are found by comparing canonical texts instead of what the user typed.
 */
#include "core/services/cheat_codes.h"

#include <cstdio>

KzvCheatList CheatList;

namespace {

// Game Genie letters in the order of the hexadecimal digits they stand for.
constexpr char kGameGenieAlphabet[] = "DF4709156BC8A23E";
// Counts the dash: four letters, the dash at index 4, four letters.
constexpr std::size_t kGameGenieLength = 9;
constexpr std::size_t kGameGenieDash = 4;
constexpr std::size_t kProActionReplayLength = 8;

// The scanned forms, in the order they are tried. A blank matches any run of white space.
struct ScanForm {
    const char *pattern;
    int numbers;
    bool conditional;
};
// The two-number forms cannot swallow a longer code: for "7E0010=05?09" the form "%x = %x" stops
// before '?', which is a joiner, and so refuses.
constexpr ScanForm kScanForms[] = {
    {"%x = %x ? %x", 3, true},
    {"%x = %x", 2, false},
    {"%x / %x / %x", 3, true},
    {"%x : %x", 2, false},
    {"%x / %x", 2, false},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One hexadecimal number at `at` (white space before it skipped, an optional 0x prefix); false
// when there is none or it does not fit in 32 bits.
bool ScanHex(const std::string &text, std::size_t &at, uint32_t &value)
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    // The prefix is skipped only when a digit follows it. In "0xZZ" the number read is the single
    // 0, and scanning stops at the 'x'.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        HexDigit(text[at + 2]) >= 0)
        at += 2;
    std::size_t digits = 0;
    // 64 bits wide so that a ninth significant digit shows up as a value above 0xFFFFFFFF instead
    // of being shifted out. Leading zeros do not count against the limit.
    uint64_t v = 0;
    while (at < text.size() && HexDigit(text[at]) >= 0) {
        v = (v << 4) | static_cast<uint64_t>(HexDigit(text[at]));
        if (v > 0xFFFFFFFFu)
            return false;
        ++at;
        ++digits;
    }
    value = static_cast<uint32_t>(v);
    return digits > 0;
}

// Characters that join the numbers of a form. After the last number one of them can only begin
// a further number that did not read (as in "7E0010=05?zz"), and taking the code without it would
// change its meaning; any other text there is a comment and is ignored.
constexpr char kFormJoiners[] = "=?/:";

// Scans a form; true when every number was read and no joiner follows the last one.
bool ScanWithForm(const std::string &text, const ScanForm &form, uint32_t (&numbers)[3])
{
    std::size_t at = 0;
    int count = 0;
    for (const char *p = form.pattern; *p; ++p) {
        if (*p == '%') {
            // Every '%' in the table is followed by 'x', and no form has more than three of them,
            // which keeps the index into numbers in range.
            ++p; // the 'x'
            if (!ScanHex(text, at, numbers[count]))
                return false;
            ++count;
        } else if (*p == ' ') {
            while (at < text.size() && IsSpace(text[at]))
                ++at;
        } else if (at < text.size() && text[at] == *p) {
            ++at;
        } else {
            return false;
        }
    }
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    // The length leaves out the terminating zero, so a zero byte in the text does not count as a
    // joiner.
    if (at < text.size() && std::char_traits<char>::find(kFormJoiners, sizeof kFormJoiners - 1, text[at]))
        return false;
    return count == form.numbers;
}

// The alphabet is a permutation of the sixteen hexadecimal digits, so checking for hexadecimal
// digits also proves that each letter will be found in it. The length test comes first and keeps
// the index and both substr calls within the text.
bool FitsGameGenie(const std::string &text)
{
    return text.size() == kGameGenieLength && text[kGameGenieDash] == '-' &&
           IsHexString(text.substr(0, kGameGenieDash)) && IsHexString(text.substr(kGameGenieDash + 1));
}

uint32_t Bits(uint32_t v, int first, int count) { return (v >> first) & ((1u << count) - 1); }

// The width of six is a minimum. An address above 24 bits prints up to eight digits, which still
// fits the buffer.
std::string CodeText(const CheatCode &code)
{
    char text[40];
    if (code.Conditional)
        std::snprintf(text, sizeof text, "%06x=%02x?%02x", code.Address, code.ConditionByte, code.Byte);
    else
        std::snprintf(text, sizeof text, "%06x=%02x", code.Address, code.Byte);
    return text;
}

} // namespace

// True for an empty text, so callers that need digits check the length themselves.
bool IsHexString(const std::string &text)
{
    for (char c : text)
        if (HexDigit(c) < 0)
            return false;
    return true;
}

std::string TrimWhitespace(const std::string &text)
{
    const char *space = " \t\n\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Emptiness is tested before trimming: "a++b" gives two pieces, while "a+ +b" gives three, the
// middle one empty. An empty text gives no pieces.
std::vector<std::string> SplitAndTrim(const std::string &text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(TrimWhitespace(text.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

bool KzvDecodeGameGenie(const std::string &text, uint32_t &address, uint8_t &byte)
{
    if (!FitsGameGenie(text))
        return false;
    uint32_t v = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == kGameGenieDash)
            continue;
        // The alphabet holds capitals only.
        char c = text[i];
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        // A letter's position in the alphabet is its digit value: D is 0, F is 1, 4 is 2.
        const char *at = std::char_traits<char>::find(kGameGenieAlphabet, 16, c);
        v = (v << 4) | static_cast<uint32_t>(at - kGameGenieAlphabet);
    }
    const uint32_t w = v & 0xFFFFFF;
    byte = static_cast<uint8_t>(v >> 24);
    // Puts the scrambled address bits back in order; the seven fields use each of the 24 bits
    // once. "DF47-0915" reads as the digits 01234567, so byte is 0x01, w is 0x234567 and the
    // address comes out as 0x192D35.
    address = Bits(w, 6, 4) | Bits(w, 16, 4) << 4 | Bits(w, 14, 2) << 8 | Bits(w, 0, 2) << 10 |
              Bits(w, 20, 4) << 12 | Bits(w, 2, 4) << 16 | Bits(w, 10, 4) << 20;
    return true;
}

CheatCode KzvParseCheatCode(const std::string &text)
{
    CheatCode code;
    if (text.size() > kMaxCheatCodeLength)
        return code;
    // The outputs stay untouched on failure, so the address is still 0 when the next form is
    // tried.
    if (KzvDecodeGameGenie(text, code.Address, code.Byte))
        return code;
    // "7E001005" splits into address 7E0010 and byte 05. The test guarantees digits only and at
    // most 32 bits, so stoul has nothing to throw about.
    if (text.size() == kProActionReplayLength && IsHexString(text)) {
        const uint32_t v = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        code.Address = v >> 8;
        code.Byte = static_cast<uint8_t>(v);
        return code;
    }
    for (const ScanForm &form : kScanForms) {
        // Cleared for each form, because a form that fails may already have stored its first
        // numbers.
        uint32_t n[3] = {0, 0, 0};
        if (!ScanWithForm(text, form, n))
            continue;
        code.Address = n[0];
        code.Conditional = form.conditional;
        // In a three-number form the middle number is the byte to compare with and the last is the
        // byte to write.
        if (form.conditional) {
            code.ConditionByte = static_cast<uint8_t>(n[1]);
            code.Byte = static_cast<uint8_t>(n[2]);
        } else {
            code.Byte = static_cast<uint8_t>(n[1]);
        }
        return code;
    }
    return code;
}

CheatGroup KzvParseCheatGroup(const std::string &name, const std::string &codeText)
{
    // An overlong text gives a group with its name but no codes, which callers recognise by the
    // empty Codes.
    CheatGroup group;
    group.Name = name;
    if (codeText.size() > kMaxCheatTextLength)
        return group;
    for (const std::string &piece : SplitAndTrim(codeText, '+')) {
        const CheatCode code = KzvParseCheatCode(piece);
        if (code.Address != 0)
            group.Codes.push_back(code);
    }
    return group;
}

std::vector<std::string> KzvUnrecognisedCheatCodes(const std::string &codeText)
{
    // Matches KzvParseCheatGroup, which takes no code from such a text: the whole of it is
    // reported as one refused piece.
    if (codeText.size() > kMaxCheatTextLength)
        return {codeText};
    std::vector<std::string> refused;
    for (const std::string &piece : SplitAndTrim(codeText, '+'))
        if (KzvParseCheatCode(piece).Address == 0)
            refused.push_back(piece);
    return refused;
}

int32_t KzvAddCheatGroup(const std::string &name, const std::string &codeText)
{
    CheatGroup group = KzvParseCheatGroup(name, codeText);
    if (group.Codes.empty())
        return -1;
    CheatList.Groups.push_back(std::move(group));
    // The index stays valid until all groups are removed together, since the list only grows at
    // its end.
    return static_cast<int32_t>(CheatList.Groups.size() - 1);
}

std::string KzvCheatGroupToText(const CheatGroup &group)
{
    std::string text;
    for (const CheatCode &code : group.Codes) {
        if (!text.empty())
            text += '+';
        text += CodeText(code);
    }
    return text;
}

bool KzvCheatGroupExists(const std::string &name, const std::string &codeText)
{
    // Both sides go through the same formatter, so "7E001005" matches a stored "7E0010=05". A text
    // without codes becomes empty and matches nothing, because listed groups always hold a code.
    const std::string canonical = KzvCheatGroupToText(KzvParseCheatGroup(name, codeText));
    for (const CheatGroup &group : CheatList.Groups)
        if (group.Name == name && KzvCheatGroupToText(group) == canonical)
            return true;
    return false;
}
