// The public interrupt-timing programs run to their verdict through the runner (kzvrun --frames N
// --dump DIR). CPUTest/Interrupts: colour 0 turns blue ($7C00) when every case passed (red at the
// first failing one, whose number stays in save RAM byte 0). CPUTest/Timing/dma_irq_test: the
// table it prints on BG1 (tile map at VRAM byte $C000, the low byte of each entry the character)
// holds the hardware's counts of instructions run after a $420B transfer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program and gives the folder of its dumps; empty when the run failed.
std::filesystem::path RunAndDump(const std::filesystem::path &rom, int frames)
{
    const auto dir = kzvtest::MakeTempDir("irq_rom_" + rom.stem().string());
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(frames), "--dump", dir.string()});
    if (run.exitCode != 0) {
        ADD_FAILURE() << "kzvrun failed: " << run.output;
        return {};
    }
    return dir;
}

class InterruptTestRoms : public ::testing::TestWithParam<const char *> {};

TEST_P(InterruptTestRoms, ColourZeroTurnsBlueWithNoFailingCase)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "CPUTest" / "Interrupts" / GetParam();
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    // Every case seeks its own frame; all are done well within 200 frames.
    const auto dir = RunAndDump(rom, 200);
    ASSERT_FALSE(dir.empty());
    const std::vector<uint8_t> cgram = ReadFile(dir / "cgram.bin");
    const std::vector<uint8_t> sram = ReadFile(dir / "sram.bin");
    ASSERT_GE(cgram.size(), 2u);
    ASSERT_GE(sram.size(), 1u);
    EXPECT_EQ(cgram[0] | cgram[1] << 8, 0x7C00) << "failing case " << int(sram[0]);
    EXPECT_EQ(sram[0], 0) << "failing case";
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptTestRoms,
                         ::testing::Values("test_irq.smc", "test_nmi.smc", "test_dma.smc"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(DmaIrqTestRom, PrintsTheHardwareCounts)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "CPUTest" / "Timing" / "dma_irq_test.sfc";
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    const auto dir = RunAndDump(rom, 120);
    ASSERT_FALSE(dir.empty());
    const std::vector<uint8_t> vram = ReadFile(dir / "vram.bin");
    ASSERT_EQ(vram.size(), 0x10000u);
    auto row = [&](int r) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            const uint8_t c = vram[0xC000 + (r * 32 + col) * 2];
            line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        return line;
    };
    // The counts a console shows (the test folder's README). With SEI first the IRQ never runs
    // and the value is the program's own marker, $FF, which it stores like every result as the
    // low byte of a word whose high byte it then clears (STA testResults,X : INX : STZ
    // testResults,X, nothing else writing there); the display prints that word. The README gives
    // $FFFF for these two rows, a word this image cannot print; they expect the marker's $00FF.
    const struct {
        const char *name, *count;
    } table[] = {
        {"IRQ - INC A", "$0002"},       {"IRQ - LDA IMM8", "$0002"},     {"IRQ - LDA16+INC", "$0001"},
        {"IRQ - INC+LDA16", "$0002"},   {"IRQ - CLI+INC", "$0001"},      {"IRQ - SEI+INC", "$00FF"},
        {"IRQ - SEI+CLI+INC", "$0001"}, {"NMI - INC A", "$0002"},        {"NMI - LDA IMM16", "$0001"},
        {"NMI - CLI+INC", "$0001"},     {"W16:IRQ - INC A", "$0001"},    {"W16:IRQ - LDA IMM8", "$0001"},
        {"W16:IRQ - LDA16+INC", "$0001"}, {"W16:IRQ - INC+LDA16", "$0001"}, {"W16:IRQ - CLI+INC", "$0001"},
        {"W16:IRQ - SEI+INC", "$00FF"}, {"W16:NMI - INC A", "$0001"},    {"W16:NMI - LDA IMM16", "$0001"},
        {"W16:NMI - CLI+INC", "$0000"},
    };
    constexpr int kFirstRow = 5, kNameColumn = 2, kCountColumn = 24;
    for (int i = 0; i < 19; ++i) {
        const std::string line = row(kFirstRow + i);
        SCOPED_TRACE(line);
        const std::string name = table[i].name;
        EXPECT_EQ(line.substr(kNameColumn, name.size()), name);
        EXPECT_EQ(line.substr(kCountColumn, 5), table[i].count);
    }
}

} // namespace
