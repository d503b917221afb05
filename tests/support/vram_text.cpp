/*
 * Reads BG1's tile map straight out of VRAM as text and searches it for a verdict.
 * RunUntilVerdict() advances the emulation in batches of frames and after each batch hands a fresh
 * Bg1TextLines() to VerdictOf(). All of it works on the global Ppu and Memory, so the console must
 * be set up first.
 */
#include "vram_text.h"

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"

namespace kzvtest {

std::vector<std::string> Bg1TextLines()
{
    // SCBase is a VRAM word address; each entry is two bytes, the character in the low one.
    const unsigned base = (Ppu.BG[0].SCBase * 2u) & 0xFFFF;
    // VOffset is in pixels and a row is 8 high: VOffset 20 gives top 2, and r = 30 wraps to row 0.
    const unsigned top = (Ppu.BG[0].VOffset >> 3) & 31;
    std::vector<std::string> lines;
    for (unsigned r = 0; r < 32; ++r) {
        const unsigned row = (top + r) & 31;
        std::string line;
        for (unsigned col = 0; col < 32; ++col) {
            const uint8_t c = Memory.Vram[(base + (row * 32 + col) * 2) & 0xFFFF];
            line += (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
        }
        // On a blank row find_last_not_of() returns npos, and npos + 1 is 0, so the whole line
        // goes.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

std::string Bg1Text()
{
    std::string text;
    for (const std::string &line : Bg1TextLines())
        if (!line.empty())
            text += line + '\n';
    return text;
}

bool HasLineStartingWith(const std::vector<std::string> &lines, std::string_view word)
{
    for (const std::string &line : lines)
        if (std::string_view(line).substr(0, word.size()) == word)
            return true;
    return false;
}

PrintedVerdict VerdictOf(const std::vector<std::string> &lines)
{
    if (HasLineStartingWith(lines, "Failed") || HasLineStartingWith(lines, "FAILED"))
        return PrintedVerdict::Failed;
    if (HasLineStartingWith(lines, "Passed") || HasLineStartingWith(lines, "PASSED"))
        return PrintedVerdict::Passed;
    return PrintedVerdict::None;
}

PrintedVerdict RunUntilVerdict(int maxFrames, int every)
{
    PrintedVerdict verdict = PrintedVerdict::None;
    for (int done = 0; done < maxFrames && verdict == PrintedVerdict::None;) {
        // With maxFrames 70 and every 30 the batches are 30, 30 and 10 frames; `every` must be
        // positive, or done never advances.
        for (int f = 0; f < every && done < maxFrames; ++f, ++done)
            KzvRunCpuToFrameEnd();
        verdict = VerdictOf(Bg1TextLines());
    }
    return verdict;
}

} // namespace kzvtest
