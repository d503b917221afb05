// The H/V timer through the run loop: a small program enables the timer and waits in a loop; the
// IRQ entry must come after the first instruction whose last bus cycle begins at or after the
// cycle where the timer's IRQ line rises, on the right line, and $4211 acknowledges it.
#include "ppu/ppu_register_fixture.h"

#include <vector>

#include "core/cpu/bus.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/run_loop.h"
#include "core/memory/memory_map.h"

namespace {

constexpr uint16_t kHandler = 0x9000;

class HvTimerIrqTest : public kzvtest::MappedConsoleFixture {
protected:
    void SetUp() override
    {
        kzvtest::MappedConsoleFixture::SetUp();
        // 32 KiB of "ROM" at $00:8000-$FFFF (read map only; the program never writes it).
        rom_.assign(0x8000, 0xEA);
        Memory.ReadMap[KzvMapIndex(0x8000)] = 0;
        for (uint32_t a = 0x8000; a < 0x10000; a += 0x1000) {
            Memory.ReadMap[KzvMapIndex(a)] = KzvMapEntryFor(rom_.data(), 0x8000);
        }
        // Emulation-mode IRQ vector; the handler acknowledges and returns.
        Put(0xFFFE, {kHandler & 0xFF, kHandler >> 8});
        Put(kHandler, {0xAD, 0x11, 0x42, 0x40}); // LDA $4211; RTI
    }

    void Put(uint16_t address, std::vector<uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), rom_.begin() + (address - 0x8000));
    }

    // Starts the program: CLI, the timer registers, then BRA to itself.
    void Start(uint16_t dot, uint16_t line, uint8_t enable)
    {
        Put(0x8000, {0x58,                                       // CLI
                     0xA9, static_cast<uint8_t>(dot), 0x8D, 0x07, 0x42,  // LDA #dot; STA $4207
                     0xA9, static_cast<uint8_t>(dot >> 8), 0x8D, 0x08, 0x42,
                     0xA9, static_cast<uint8_t>(line), 0x8D, 0x09, 0x42,
                     0xA9, static_cast<uint8_t>(line >> 8), 0x8D, 0x0A, 0x42,
                     0xA9, enable, 0x8D, 0x00, 0x42,             // LDA #enable; STA $4200
                     0x80, 0xFE});                               // BRA *
        Registers = {};
        Registers.P = 0x134;
        Registers.S = 0x1FF;
        KzvUnpackStatus(FlagCache, Registers.P);
        KzvSelectOpcodeTable();
        Cpu.Cycles = 0;
        Cpu.V_Counter = 20;
        Cpu.WhichEvent = EventRenderLine;
        Cpu.NextEvent = Timings.RenderPos;
        KzvSetProgramCounter(0x008000);
    }

    // Runs until a pass enters the handler (the entry and the handler's first instruction run in
    // one pass); gives the line and cycle at which that pass began. False when it does not come
    // within the given lines.
    bool RunToHandler(int maxLines, int32_t &line, int32_t &cycle)
    {
        const int32_t lastLine = Cpu.V_Counter + maxLines;
        while (Cpu.V_Counter < lastLine) {
            line = Cpu.V_Counter;
            cycle = Cpu.Cycles;
            if (!KzvRunCpuPass()) {
                return false;
            }
            if (Registers.PC == kHandler + 3 && Registers.PB == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<uint8_t> rom_;
};

TEST_F(HvTimerIrqTest, IrqEntryAtTheTimerPosition)
{
    struct Case {
        uint16_t dot, line;
        uint8_t enable;
        int32_t line0; // expected line of the entry
        int32_t cycle; // expected cycle of the IRQ line within that line
    } cases[] = {
        // The line rises at HTIME x 4 + 18 (14 for HTIME 0); after the two long dots of a
        // line (323 and 327) a dot begins 4 cycles later.
        {100, 0, 0x10, 20, 418},  // H only, the dot is still ahead in this line
        {10, 0, 0x10, 21, 58},    // H only, passed while the program set up: next line
        {330, 0, 0x10, 20, 1342},
        {50, 23, 0x30, 23, 218},  // H and V
        {0, 25, 0x20, 25, 14},    // V only: cycle 14 of the line
    };
    for (const Case &c : cases) {
        Start(c.dot, c.line, c.enable);
        int32_t line = 0, cycle = 0;
        ASSERT_TRUE(RunToHandler(10, line, cycle)) << c.dot << "/" << c.line;
        // The waiting loop's BRA takes 22 cycles, its last one (internal) the final 6: the entry
        // comes at the first boundary whose BRA began that cycle at or after the line rose.
        EXPECT_EQ(line, c.line0) << c.dot << "/" << c.line;
        EXPECT_GE(cycle, c.cycle + 6) << c.dot << "/" << c.line;
        EXPECT_LT(cycle, c.cycle + 6 + 22) << c.dot << "/" << c.line;
        // LDA $4211 saw the flag and lowered the line.
        EXPECT_EQ(Registers.A & 0x80, 0x80);
        EXPECT_EQ(Cpu.IRQLine, 0);
        KzvWriteCpuRegister(0x00, 0x4200);
    }
}

} // namespace
