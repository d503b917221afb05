// The public HDMA programs: once their tables are set up, one frame of HDMA is stepped line by
// line and the registers it drives are compared, after every line, with a model fed by an
// independent walk of the same tables (line bytes, direct and indirect data, the mode's pattern).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/cpu/dma.h"
#include "core/cpu/hdma.h"
#include "core/memory/memory_map.h"
#include "core/ppu/ppu_state.h"
#include "support/rom_session.h"
#include "support/testroms.h"

namespace {

// A LineWrites holds one list per screen line, with the writes of a channel in the order the
// transfer makes them.
struct Write {
    uint16_t reg;
    uint8_t value;
};
using LineWrites = std::vector<std::vector<Write>>;

// A byte of the A bus through the read map; tables and data of these programs lie in ROM or RAM.
bool Peek(uint32_t address, uint8_t &value)
{
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    // A block code has no byte behind it to point at, so the caller gets false and value is left
    // untouched.
    if (KzvIsBlockCode(entry)) {
        return false;
    }
    value = *KzvMapEntryByte(entry, address);
    return true;
}

::testing::AssertionResult WalkTable(const KzvDmaChannel &d, int lines, LineWrites &out)
{
    // Added to the B address for byte k of a unit. In mode 3 with B address $1B the four bytes go
    // to $211B, $211B, $211C, $211C. Zeros beyond the unit's length are padding and are not read.
    const uint8_t offsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                   {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
    const uint8_t units[8] = {1, 2, 2, 4, 4, 4, 2, 4};
    const uint32_t unit = units[d.TransferMode & 7];
    // Starting with an empty list for each line means lines after the end of a table expect no
    // writes.
    out.assign(static_cast<size_t>(lines), {});
    const uint32_t bank = static_cast<uint32_t>(d.ABank) << 16;
    // Sixteen bits wide, so stepping past $FFFF wraps inside the bank instead of carrying into it.
    uint16_t table = d.AAddress;
    int line = 0;
    auto read = [&](uint32_t address, uint8_t &v) { return Peek(address, v); };
    while (line < lines) {
        uint8_t lineByte;
        if (!read(bank | table, lineByte)) {
            return ::testing::AssertionFailure() << "table byte outside memory";
        }
        table = static_cast<uint16_t>(table + 1);
        if (lineByte == 0) {
            break;
        }
        // Bit 7 asks for a unit on every line, except in $80 itself. So $83 gives three lines with
        // a unit each, $03 one unit and two idle lines, and $80 one unit and 127 idle lines.
        const bool everyLine = (lineByte & 0x80) && lineByte != 0x80;
        const int count = lineByte == 0x80 ? 128 : lineByte & 0x7F;
        uint32_t dataBank = bank;
        uint16_t data = table;
        // In indirect mode the table holds a pointer, low byte first, and the data comes from its
        // own bank. In direct mode the data starts right after the line byte.
        if (d.HDMAIndirectAddressing) {
            uint8_t lo, hi;
            if (!read(bank | table, lo) || !read(bank | static_cast<uint16_t>(table + 1), hi)) {
                return ::testing::AssertionFailure() << "indirect address outside memory";
            }
            data = static_cast<uint16_t>(lo | hi << 8);
            dataBank = static_cast<uint32_t>(d.IndirectBank) << 16;
            table = static_cast<uint16_t>(table + 2);
        }
        // The second condition cuts off an entry that runs past the last line. An idle line still
        // advances both counters.
        for (int i = 0; i < count && line < lines; ++i, ++line) {
            if (i != 0 && !everyLine) {
                continue;
            }
            for (uint32_t k = 0; k < unit; ++k) {
                uint8_t v;
                if (!read(dataBank | static_cast<uint16_t>(data + k), v)) {
                    return ::testing::AssertionFailure() << "data outside memory";
                }
                out[static_cast<size_t>(line)].push_back(
                    {static_cast<uint16_t>(0x2100 + d.BAddress + offsets[d.TransferMode & 7][k]), v});
            }
            // Reached only after a transfer, so idle lines use up no data: a direct mode 2 entry
            // with line byte $03 takes three bytes in all.
            data = static_cast<uint16_t>(data + unit);
        }
        if (!d.HDMAIndirectAddressing) {
            table = data;
        }
    }
    return ::testing::AssertionSuccess();
}

// The registers these programs drive, as the PPU would hold them after a series of writes.
struct RegisterModel {
    // One latch shared by all six registers, so a write to one affects the next write to another.
    uint8_t m7byte;
    std::array<int16_t, 6> m7; // $211B-$2120
    uint8_t cgadd, cgflip, cgsaved;
    std::array<uint16_t, 256> cg;
    std::array<uint8_t, 4> windows; // $2126-$2129
    uint8_t brightness;

    // Copying the latches and half-finished colour writes too makes the model start level with the
    // PPU.
    static RegisterModel FromPpu()
    {
        RegisterModel m{};
        m.m7byte = Ppu.M7byte;
        m.m7 = {Ppu.MatrixA, Ppu.MatrixB, Ppu.MatrixC, Ppu.MatrixD, Ppu.CentreX, Ppu.CentreY};
        m.cgadd = Ppu.CGADD;
        m.cgflip = Ppu.CGFLIP;
        m.cgsaved = Ppu.CGSavedByte;
        std::copy(std::begin(Ppu.CGDATA), std::end(Ppu.CGDATA), m.cg.begin());
        m.windows = {Ppu.Window1Left, Ppu.Window1Right, Ppu.Window2Left, Ppu.Window2Right};
        m.brightness = Ppu.Brightness;
        return m;
    }

    void Apply(const Write &w)
    {
        if (w.reg >= 0x211B && w.reg <= 0x2120) {
            // The new byte goes on top of the previous one: $34 then $12 written to $211B leave
            // $1234. The register already changes on the first write.
            m7[w.reg - 0x211B] = static_cast<int16_t>(static_cast<uint16_t>(w.value << 8 | m7byte));
            m7byte = w.value;
        } else if (w.reg == 0x2121) {
            cgadd = w.value;
            cgflip = 0;
        } else if (w.reg == 0x2122) {
            // A colour needs two writes, low byte first; the second drops bit 7, stores the word
            // and moves on, with entry 255 followed by 0.
            if (!cgflip) {
                cgsaved = w.value;
                cgflip = 1;
            } else {
                cg[cgadd] = static_cast<uint16_t>((w.value & 0x7F) << 8 | cgsaved);
                cgadd = static_cast<uint8_t>(cgadd + 1);
                cgflip = 0;
            }
        } else if (w.reg >= 0x2126 && w.reg <= 0x2129) {
            windows[w.reg - 0x2126] = w.value;
        } else if (w.reg == 0x2100) {
            brightness = w.value & 15;
        }
    }

    // The latches are not compared, so a wrong one shows up only through a later write that uses
    // it.
    bool MatchesPpu() const
    {
        return m7 == std::array<int16_t, 6>{Ppu.MatrixA, Ppu.MatrixB, Ppu.MatrixC, Ppu.MatrixD, Ppu.CentreX,
                                            Ppu.CentreY} &&
               cgadd == Ppu.CGADD && std::equal(cg.begin(), cg.end(), std::begin(Ppu.CGDATA)) &&
               windows == std::array<uint8_t, 4>{Ppu.Window1Left, Ppu.Window1Right, Ppu.Window2Left,
                                                 Ppu.Window2Right} &&
               brightness == Ppu.Brightness;
    }
};

class HdmaTestRoms : public ::testing::TestWithParam<const char *> {};

TEST_P(HdmaTestRoms, PerLineRegisterValues)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / GetParam();
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    ASSERT_TRUE(kzvtest::LoadRomSession(rom));
    kzvtest::RunFrames(20);
    const uint8_t enabled = Memory.IoRegisters[0x420C];
    ASSERT_NE(enabled, 0) << "no HDMA channel set up";

    const int lines = Ppu.ScreenHeight + 1; // HDMA runs on lines 0 to ScreenHeight
    // The tables are walked before any line is stepped, from the channels as the program left
    // them. Disabled channels keep empty lines.
    std::vector<LineWrites> expected(8, LineWrites(static_cast<size_t>(lines)));
    for (int n = 0; n < 8; ++n) {
        if (enabled & (1 << n)) {
            ASSERT_TRUE(WalkTable(DmaChannels[n], lines, expected[static_cast<size_t>(n)])) << "channel " << n;
        }
    }

    RegisterModel model = RegisterModel::FromPpu();
    KzvStartHdmaFrame();
    int linesWithWrites = 0;
    for (int line = 0; line < lines; ++line) {
        bool any = false;
        // Channels apply in ascending order, which matters when two of them share a latch or the
        // colour address.
        for (int n = 0; n < 8; ++n) {
            for (const Write &w : expected[static_cast<size_t>(n)][static_cast<size_t>(line)]) {
                model.Apply(w);
                any = true;
            }
        }
        linesWithWrites += any;
        Ppu.HDMA = KzvRunHdmaLine(Ppu.HDMA);
        ASSERT_TRUE(model.MatchesPpu()) << GetParam() << ": registers differ after line " << line;
    }
    // Keeps the test from passing when the tables yield hardly any writes to compare.
    EXPECT_GE(linesWithWrites, 8);
}

INSTANTIATE_TEST_SUITE_P(All, HdmaTestRoms,
                         ::testing::Values("PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc",
                                           "PPU/HDMA/RedSpace9BitHDMA/RedSpace9BitHDMA.sfc",
                                           "PPU/HDMA/RedSpaceHDMA/RedSpaceHDMA.sfc",
                                           "PPU/HDMA/RedSpaceIndirectHDMA/RedSpaceIndirectHDMA.sfc",
                                           "PPU/Window/WindowHDMA/WindowHDMA.sfc"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may not contain slashes or dots, so only the bare file
                             // name is used, such as Mode7HDMA.
                             std::string name = std::filesystem::path(info.param).stem().string();
                             return name;
                         });

} // namespace
