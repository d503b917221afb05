// Shifts, rotates, steps, TSB and TRB on the accumulator and on memory.
#include "cpu_fixture.h"

#include "core/ppu/ppu_state.h"

using namespace cputest;

TEST(ReadModifyWrite, AccumulatorAndMemoryForms)
{
    RunCases({
        {"ASL A 8", {kM1X1, 0x1281}, {0x0A}, {}, {.A = 0x1202, .P = kM1X1 | 1, .Cycles = 14}},
        {"LSR A 16", {kM0X1, 0x0001}, {0x4A}, {}, {.A = 0x0000, .P = kM0X1 | 3, .Cycles = 14}},
        {"ROL A 16 carry in", {kM0X1 | 1, 0x8000}, {0x2A}, {}, {.A = 0x0001, .P = kM0X1 | 1, .Cycles = 14}},
        {"ROR A 8 carry in", {kM1X1 | 1, 0x5502}, {0x6A}, {}, {.A = 0x5581, .P = kM1X1 | 0x80, .Cycles = 14}},
        {"INC A 8 wraps", {kM1X1, 0x12FF}, {0x1A}, {}, {.A = 0x1200, .P = kM1X1 | 2, .Cycles = 14}},
        {"DEC A 16", {kM0X1, 0x0000}, {0x3A}, {}, {.A = 0xFFFF, .P = kM0X1 | 0x80, .Cycles = 14}},
        {"ROL d 8 $80 C=1", {kM1X1 | 1}, {0x26, 0x10}, {{0x10, 0x80}},
         {.P = kM1X1 | 1, .Cycles = 38, .OpenBus = 0x01, .Memory = {{0x10, 0x01}}}},
        {"ROL d 8 $7F C=0", {kM1X1}, {0x26, 0x10}, {{0x10, 0x7F}},
         {.P = kM1X1 | 0x80, .Cycles = 38, .Memory = {{0x10, 0xFE}}}},
        {"ROR a 16 $0001 C=1", {kM0X1 | 1, 0, 0, 0, 0x1FF, 0, 0x7E}, {0x6E, 0x00, 0x30}, {{0x7E3000, 0x01}},
         {.P = kM0X1 | 0x81, .Cycles = 62, .Memory = {{0x7E3000, 0x00}, {0x7E3001, 0x80}}}},
        {"INC d 8 $FF keeps C", {kM1X1 | 1}, {0xE6, 0x10}, {{0x10, 0xFF}},
         {.P = kM1X1 | 3, .Cycles = 38, .Memory = {{0x10, 0x00}}}},
        {"DEC a 16 $0000", {kM0X1, 0, 0, 0, 0x1FF, 0, 0x7E}, {0xCE, 0x00, 0x30}, {},
         {.P = kM0X1 | 0x80, .Cycles = 62, .Memory = {{0x7E3000, 0xFF}, {0x7E3001, 0xFF}}}},
        {"INC a 16 result $1234", {kM0X1, 0, 0, 0, 0x1FF, 0, 0x7E}, {0xEE, 0x00, 0x30}, {{0x7E3000, 0x33}, {0x7E3001, 0x12}},
         {.Cycles = 62, .OpenBus = 0x34, .Memory = {{0x7E3000, 0x34}, {0x7E3001, 0x12}}}},
        {"INC a,X 16", {kM0X1, 0, 0x01, 0, 0x1FF, 0, 0x7E}, {0xFE, 0x00, 0x30}, {}, {.Cycles = 68, .Memory = {{0x7E3001, 1}}}},
        {"ASL a,X 8 page crossed costs the same", {kM1X1, 0, 0x20, 0, 0x1FF, 0, 0x7E}, {0x1E, 0xF0, 0x12},
         {{0x7E1310, 0x01}}, {.Cycles = 52, .Memory = {{0x7E1310, 0x02}}}},
        {"ASL a,X 8 same page", {kM1X1, 0, 0x05, 0, 0x1FF, 0, 0x7E}, {0x1E, 0xF0, 0x12},
         {{0x7E12F5, 0x01}}, {.Cycles = 52, .Memory = {{0x7E12F5, 0x02}}}},
        {"ASL d,X emu page wrap", {kEmu, 0, 0x20}, {0x16, 0xF0}, {{0x10, 0x40}}, {.Cycles = 44, .Memory = {{0x10, 0x80}}}},
        {"TRB d 8", {kM1X1 | 0xC1, 0x0F}, {0x14, 0x10}, {{0x10, 0x3C}},
         {.P = kM1X1 | 0xC1, .Cycles = 38, .Memory = {{0x10, 0x30}}}},
        {"TSB a 16 zero", {kM0X1, 0x0000, 0, 0, 0x1FF, 0, 0x7E}, {0x0C, 0x00, 0x30}, {{0x7E3000, 0x12}, {0x7E3001, 0x80}},
         {.P = kM0X1 | 2, .Cycles = 62, .Memory = {{0x7E3000, 0x12}, {0x7E3001, 0x80}}}},
        // 16-bit INC $FF with D = $FF00: bank-wrapped word, written high byte first.
        {"INC d 16 wraps bank", {kM0X1, 0, 0, 0, 0x1FF, 0xFF00}, {0xE6, 0xFF}, {{0x00FFFF, 0xFF}, {0x000000, 0x00}},
         {.Cycles = 54, .Memory = {{0x00FFFF, 0x00}, {0x000000, 0x01}}}},
        {"ASL a 16 at $FFFF carries into next bank", {kM0X1, 0, 0, 0, 0x1FF, 0, 0x7E}, {0x0E, 0xFF, 0xFF},
         {{0x7EFFFF, 0x01}, {0x7F0000, 0x00}, {0x7E0000, 0x55}},
         {.Cycles = 62, .Memory = {{0x7EFFFF, 0x02}, {0x7F0000, 0x00}, {0x7E0000, 0x55}}}},
    });
}

// The write-back order of a 16-bit read-modify-write: high byte first. Seen through the VRAM
// data port stepping after its high byte: INC $2118 writes $2119 first (which steps the address),
// so the low byte lands in the next word; low byte first would fill one word.
TEST(ReadModifyWrite, WordWriteBackIsHighByteFirst)
{
    Prepare({"INC $2118 16", {kM0X1, 0, 0, 0, 0x1FF, 0, 0x00}, {0xEE, 0x18, 0x21}, {}, {}});
    KzvSoftResetPpu();
    Memory.ReadMap[0x002] = Memory.WriteMap[0x002] = BlockPpuIo;
    Ppu.ForcedBlanking = 1;
    Ppu.VMA.High = 1;
    Ppu.VMA.Increment = 1;
    Ppu.VMA.Address = 0x0100;
    Ppu.OpenBus1 = 0x12; // what the write-only ports read back: the word $1212, written as $1213
    std::memset(Memory.Vram + 0x200, 0xAA, 4);
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Memory.Vram[0x200], 0xAA);
    EXPECT_EQ(Memory.Vram[0x201], 0x12);
    EXPECT_EQ(Memory.Vram[0x202], 0x13);
    EXPECT_EQ(Memory.Vram[0x203], 0xAA);
    EXPECT_EQ(Ppu.VMA.Address, 0x0101);
    MapFlat();
}
