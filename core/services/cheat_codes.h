// Cheat codes, their text forms and the process-wide list of cheat groups.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A code text longer than this is not a code (the longest form, with 0x prefixes and blanks
// around every sign, is far shorter); a group's code text longer than the second bound yields
// no codes at all.
constexpr std::size_t kMaxCheatCodeLength = 64;
constexpr std::size_t kMaxCheatTextLength = 4096;

// One byte patch on the 24-bit bus.
struct CheatCode {
    uint32_t Address = 0; // bank in bits 16-23; 0 means "not a code"
    uint8_t Byte = 0;
    uint8_t SavedByte = 0; // found at the address when the code last took over; given back on disable
    bool Conditional = false;
    bool ConditionMet = false;
    uint8_t ConditionByte = 0;
    bool Active = false;
};

// One cheat as the user sees it.
struct CheatGroup {
    std::string Name;
    bool Enabled = false;
    std::vector<CheatCode> Codes; // never empty for a group in the list
};

// What the cheat engine last wrote at one address, and the game's byte it wrote over. Codes that
// share an address find each other's bytes there; this tells those apart from the game's own.
struct CheatHold {
    uint8_t Written = 0;
    uint8_t GameByte = 0;
};

struct KzvCheatList {
    std::vector<CheatGroup> Groups; // appended only; removed only all together
    bool CheatsOn = false;          // turned on by KzvCheatsEnable, never off again
    std::unordered_map<uint32_t, CheatHold> Holds; // by 24-bit address, while a code holds it
};
extern KzvCheatList CheatList;

// Game Genie ("DF47-0915"), Pro Action Replay ("7E001005") and the forms address=byte,
// address=condition?byte, address/condition/byte, address:byte and address/byte. Address 0:
// the text is not a code (also when it is too long, a number has more than 32 bits, or
// something other than white space follows the last number).
CheatCode KzvParseCheatCode(const std::string &text);
// Fills both outputs from a Game Genie text; false (outputs untouched) for any other text.
bool KzvDecodeGameGenie(const std::string &text, uint32_t &address, uint8_t &byte);
// Group of the codes of a '+'-joined code text; pieces that are not codes are left out.
CheatGroup KzvParseCheatGroup(const std::string &name, const std::string &codeText);
// The pieces of a code text that are not codes, in order (what a caller reports).
std::vector<std::string> KzvUnrecognisedCheatCodes(const std::string &codeText);
// Appends the parsed group (enabled clear); its index, or -1 when it has no code.
int32_t KzvAddCheatGroup(const std::string &name, const std::string &codeText);
// Canonical text: "%06x=%02x" or "%06x=%02x?%02x" per code, joined by '+'.
std::string KzvCheatGroupToText(const CheatGroup &group);
// A group of exactly this name whose canonical text equals that of the parsed code text.
bool KzvCheatGroupExists(const std::string &name, const std::string &codeText);

bool IsHexString(const std::string &text);
// Pieces between delimiters, each trimmed; empty pieces (before trimming) are skipped.
std::vector<std::string> SplitAndTrim(const std::string &text, char delimiter);
// Copy without leading and trailing blanks, tabs, LF and CR.
std::string TrimWhitespace(const std::string &text);
