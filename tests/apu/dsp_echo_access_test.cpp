// The SPC700 and the S-DSP share the echo buffer, the sample directory and the BRR blocks: a
// read of the echo buffer sees the DSP's echo write of the step before the read, and the DSP's
// reads of a step before an SPC700 write see the bytes as they were. Nothing else (no line end, no register
// access) brings the DSP up to date here.
#include <gtest/gtest.h>

#include <vector>

#include "spc_harness.h"

using namespace apu_test;

namespace {

// MOV $F2,#reg / MOV $F3,#value: the value lands at the instruction's fifth cycle.
std::vector<uint8_t> DspWrites(std::initializer_list<std::pair<uint8_t, uint8_t>> regs) {
    std::vector<uint8_t> bytes;
    for (const auto& [reg, value] : regs) bytes.insert(bytes.end(), {0x8F, reg, 0xF2, 0x8F, value, 0xF3});
    return bytes;
}

void Start(const std::vector<uint8_t>& program) {
    PowerWithoutIpl();
    Poke(0x0200, program);
    Spc.PC = 0x0200;
}

TEST(DspEchoAccess, SpcReadSeesTheEchoWriteOfTheSampleItFallsIn) {
    // ESA $30, EDL 0 (one 4-byte entry), echo writes on; no voice sounds, so the echo writes
    // store zeros over the $55 bytes. An access at cycle c meets the DSP after its steps 0 to
    // c - 1. ESA, written at cycle 10, is latched at step 29 and addresses the echo from step
    // 54 on; FLG, written at cycle 30, is latched at step 60, so the first echo write is step
    // 61's. The loop reads $3000 at cycles 38, 48, 58 and 68: the fourth read sees it.
    std::vector<uint8_t> program = DspWrites({{0x6D, 0x30}, {0x7D, 0x00}, {0x6C, 0x00}});
    program.insert(program.end(), {0xCD, 0x00,         // MOV X,#0
                                   0x3D,               // loop: INC X
                                   0xE5, 0x00, 0x30,   // MOV A,$3000
                                   0xD0, 0xFA,         // BNE loop
                                   0x2F, 0xFE});       // BRA *
    Start(program);
    Poke(0x3000, {0x55, 0x55, 0x55, 0x55});
    RunCycles(400);
    EXPECT_EQ(Spc.PC, 0x0200 + 18 + 8) << "the loop never saw the echo write";
    EXPECT_EQ(Spc.X, 4);
    EXPECT_EQ(ApuRam[0x3000], 0);
    EXPECT_EQ(ApuRam[0x3001], 0);
}

TEST(DspEchoAccess, EchoReadBeforeAnSpcWriteSeesTheOldBytes) {
    // ESA $30, EDL 0, echo writes off. ESA, written at cycle 10, addresses the echo read of
    // step 54 and every 32 steps after. The SPC700 writes $3000 at cycle 67 and reads a DSP
    // register at cycle 70, which brings the DSP up to date: step 54 must have read the old
    // $1122, and step 86 reads the new $1144.
    std::vector<uint8_t> program = DspWrites({{0x6D, 0x30}, {0x7D, 0x00}});
    program.insert(program.end(), {0xE8, 0x44});       // MOV A,#$44 (cycles 21-22)
    program.insert(program.end(), 20, 0x00);           // 20 NOPs (cycles 23-62)
    program.insert(program.end(), {0xC5, 0x00, 0x30,   // MOV $3000,A (write at cycle 67)
                                   0xE4, 0xF3,         // MOV A,$F3 (read at cycle 70)
                                   0x2F, 0xFE});       // BRA *
    Start(program);
    Poke(0x3000, {0x22, 0x11, 0x00, 0x00});
    Dsp.WriteRegister(0x6C, 0x20);
    RunCycles(72);
    ASSERT_EQ(Spc.PC, 0x0200 + 12 + 2 + 20 + 5);
    EXPECT_EQ(Dsp.EchoHistory[Dsp.EchoHistoryPos][0], 0x1122 >> 1);
    RunCycles(40);
    Dsp.CatchUp();
    EXPECT_EQ(Dsp.EchoHistory[Dsp.EchoHistoryPos][0], 0x1144 >> 1);
}

TEST(DspEchoAccess, DirectoryFetchBeforeAnSpcWriteSeesTheOldEntry) {
    // DIR $0F, written at cycle 10, is latched at step 28; voice 0's directory address is taken
    // at step 52 and its entry's loop word (no key-on) fetched at step 53, and again 32 steps on.
    // The SPC700 writes the entry's loop word at cycle 61 and reads a DSP register at cycle 64,
    // which brings the DSP up to date: step 53 must have fetched the old $1234, step 85 the new.
    std::vector<uint8_t> program = DspWrites({{0x5D, 0x0F}});
    program.insert(program.end(), {0xE8, 0x56});       // MOV A,#$56 (cycles 11-12)
    program.insert(program.end(), 22, 0x00);           // 22 NOPs (cycles 13-56)
    program.insert(program.end(), {0xC5, 0x02, 0x0F,   // MOV $0F02,A (write at cycle 61)
                                   0xE4, 0xF3,         // MOV A,$F3 (read at cycle 64)
                                   0x2F, 0xFE});       // BRA *
    Start(program);
    Poke(0x0F00, {0x00, 0x20, 0x34, 0x12});
    RunCycles(66);
    ASSERT_EQ(Spc.PC, 0x0200 + 6 + 2 + 22 + 5);
    EXPECT_EQ(Dsp.BrrNextAddress, 0x1234);
    RunCycles(40);
    Dsp.CatchUp();
    EXPECT_EQ(Dsp.BrrNextAddress, 0x1256);
}

TEST(DspEchoAccess, BrrHeaderReadBeforeAnSpcWriteSeesTheOldHeader) {
    // Voice 0 rests on the block at $3000; its header is read at step 25 of every sample. The
    // SPC700 writes the header at cycle 59 and reads a DSP register at cycle 62, which brings
    // the DSP up to date: step 57 must have read the old $B0, step 89 reads the new $B4.
    std::vector<uint8_t> program = DspWrites({{0x6C, 0x20}});
    program.insert(program.end(), {0xE8, 0xB4});       // MOV A,#$B4 (cycles 11-12)
    program.insert(program.end(), 21, 0x00);           // 21 NOPs (cycles 13-54)
    program.insert(program.end(), {0xC5, 0x00, 0x30,   // MOV $3000,A (write at cycle 59)
                                   0xE4, 0xF3,         // MOV A,$F3 (read at cycle 62)
                                   0x2F, 0xFE});       // BRA *
    Start(program);
    Dsp.Voices[0].BrrAddress = 0x3000;
    ApuRam[0x3000] = 0xB0;
    RunCycles(64);
    ASSERT_EQ(Spc.PC, 0x0200 + 6 + 2 + 21 + 5);
    EXPECT_EQ(Dsp.BrrHeaderLatch, 0xB0);
    Dsp.Run(89 + 1 - 62); // on to step 89
    EXPECT_EQ(Dsp.BrrHeaderLatch, 0xB4);
}

} // namespace
