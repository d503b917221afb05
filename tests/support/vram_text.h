// Text that test programs print on BG1 as ASCII tile numbers: the low byte of each tile-map
// entry is the character code. The programs scroll BG1 to keep the newest line in view, so the
// 32 rows of the tile map are read from the row at the top of the screen on, wrapping.
#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kzvtest {

// The 32 rows of BG1's first tile-map screen from the top of the screen on: codes $20-$7E as
// characters, any other byte as a space, trailing spaces removed.
std::vector<std::string> Bg1TextLines();

// The non-empty rows of Bg1TextLines() joined by newlines, for failure messages.
std::string Bg1Text();

// True when some row starts with `word`.
bool HasLineStartingWith(const std::vector<std::string> &lines, std::string_view word);

enum class PrintedVerdict { None, Passed, Failed };

inline std::ostream &operator<<(std::ostream &os, PrintedVerdict v)
{
    return os << (v == PrintedVerdict::Passed ? "Passed" : v == PrintedVerdict::Failed ? "Failed" : "no verdict");
}

// Passed when a row starts with "Passed" or "PASSED", Failed when one starts with "Failed" or
// "FAILED" (a failure wins over an earlier pass), else None.
PrintedVerdict VerdictOf(const std::vector<std::string> &lines);

// Runs whole frames until the screen shows a verdict, looking every `every` frames, at most
// maxFrames in all; returns the verdict then shown.
PrintedVerdict RunUntilVerdict(int maxFrames, int every = 30);

} // namespace kzvtest
