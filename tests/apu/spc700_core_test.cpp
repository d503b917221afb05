// SPC700 core: boot ROM and its upload protocol, I/O registers, timers, ports, stepping inside
// instructions and the state image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/apu/apu.h"
#include "core/cpu/cpu_state.h"
#include "spc_harness.h"

using namespace apu_test;

namespace {

// The main processor's side of the upload: every port access advances its clock a little, as the
// polling loops of a game do.
struct MainSide {
    int polls = 0;
    uint8_t Read(int port) {
        Cpu.Cycles += 48;
        return KzvApuReadPort(uint8_t(port));
    }
    void Write(int port, uint8_t v) {
        Cpu.Cycles += 48;
        KzvApuWritePort(uint8_t(port), v);
    }
    bool WaitFor(int port, uint8_t v) {
        for (int i = 0; i < 200000; i++)
            if (Read(port) == v) return true;
        return false;
    }
};

bool Upload(MainSide& cpu, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks, uint16_t entry) {
    if (!cpu.WaitFor(0, 0xAA) || !cpu.WaitFor(1, 0xBB)) return false;
    uint8_t kick = 0xCC;
    for (const auto& [address, data] : blocks) {
        cpu.Write(2, uint8_t(address));
        cpu.Write(3, uint8_t(address >> 8));
        cpu.Write(1, 1);
        cpu.Write(0, kick);
        if (!cpu.WaitFor(0, kick)) return false;
        uint8_t index = 0;
        for (uint8_t b : data) {
            cpu.Write(1, b);
            cpu.Write(0, index);
            if (!cpu.WaitFor(0, index)) return false;
            index++;
        }
        kick = uint8_t(index + 1);
        if (kick == 0) kick = 1;
    }
    cpu.Write(2, uint8_t(entry));
    cpu.Write(3, uint8_t(entry >> 8));
    cpu.Write(1, 0);
    cpu.Write(0, kick);
    return cpu.WaitFor(0, kick);
}

void ResetLink() {
    Cpu.Cycles = 0;
    KzvApuReset();
    KzvApuSetSpeedHack(0);
}

TEST(Spc700Core, BootRomUploadsBlocksAndJumps) {
    ResetLink();
    MainSide cpu;
    // Block 1: a program that reports through port 0 and spins. Block 2 (300 bytes, so the index
    // wraps and the pointer's high byte advances): data.
    const std::vector<uint8_t> program = {0xE5, 0x00, 0x04, // MOV A,$0400
                                          0xC4, 0xF4,       // MOV $F4,A
                                          0xE8, 0x77,       // MOV A,#$77
                                          0xC4, 0xF5,       // MOV $F5,A
                                          0x2F, 0xFE};      // BRA *
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
    data[0] = 0x5A;
    ASSERT_TRUE(Upload(cpu, {{0x0300, program}, {0x0400, data}}, 0x0300));
    for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(ApuRam[0x400 + i], data[i]) << i;
    for (size_t i = 0; i < program.size(); i++) ASSERT_EQ(ApuRam[0x300 + i], program[i]);
    EXPECT_TRUE(cpu.WaitFor(1, 0x77));
    EXPECT_EQ(cpu.Read(0), 0x5A);
    // The boot program cleared the direct page below $F0 apart from its pointer.
    EXPECT_EQ(ApuRam[0x20], 0);
}

TEST(Spc700Core, BootRomMappingAndRamBeneath) {
    PowerWithoutIpl();
    Spc.IplEnable = 1;
    EXPECT_EQ(Spc.PC, 0xFFC0);
    // Writes under the ROM reach RAM and show once the ROM is unmapped by $F1 bit 7.
    Spc.PC = 0x0200;
    Poke(0x0200, {0xE8, 0x99,             // MOV A,#$99
                  0xC5, 0xC0, 0xFF,       // MOV $FFC0,A
                  0xE5, 0xC0, 0xFF,       // MOV A,$FFC0   (ROM byte)
                  0xFD,                   // MOV Y,A
                  0x8F, 0x00, 0xF1,       // MOV $F1,#$00  (unmap)
                  0xE5, 0xC0, 0xFF});     // MOV A,$FFC0   (RAM byte)
    for (int i = 0; i < 4; i++) RunOneInstruction();
    EXPECT_EQ(Spc.Y, IplBootRom[0]);
    RunOneInstruction();
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0x99);
    EXPECT_EQ(Spc.IplEnable, 0);
    // TCALL 0 with the ROM mapped takes its vector from the ROM's $FFDE-$FFDF.
    PowerWithoutIpl();
    Spc.IplEnable = 1;
    Poke(0x0200, {0x01});
    ApuRam[0xFFDE] = 0x11; ApuRam[0xFFDF] = 0x22;
    Spc.PC = 0x200;
    RunOneInstruction();
    EXPECT_EQ(Spc.PC, IplBootRom[0x1E] | IplBootRom[0x1F] << 8);
}

// Instruction bytes are read through the bus path wherever they lie: an operand byte at $FFC0
// comes from the boot ROM while it is mapped, one at $00F0 from the register ($F0 reads 0), and
// the offset of DBNZ is fetched after its write, which may just have mapped the ROM. Each case
// runs in one run of its cycles and with one cycle per run (stepped ones stop inside).
TEST(Spc700Core, CodeAtTheEdgesOfTheBootRomAndTheIoPage) {
    struct Case {
        const char* Name;
        uint16_t At;
        std::vector<uint8_t> Code;
        uint8_t Ipl;
        int Cycles;
        uint16_t Pc; // after the instruction
        int A;       // expected A, or -1
    };
    const Case cases[] = {
        // MOV A,#imm at $FFBF: the immediate is the ROM's first byte, or the RAM byte beneath.
        {"imm from rom", 0xFFBF, {0xE8, 0x11}, 1, 2, 0xFFC1, IplBootRom[0]},
        {"imm from ram", 0xFFBF, {0xE8, 0x11}, 0, 2, 0xFFC1, 0x11},
        // MOV A,!abs at $FFBE: the high address byte at $FFC0. $CD44 / $0344 hold the markers.
        {"abs high from rom", 0xFFBE, {0xE5, 0x44, 0x03}, 1, 4, 0xFFC1, 0x5B},
        {"abs high from ram", 0xFFBE, {0xE5, 0x44, 0x03}, 0, 4, 0xFFC1, 0x6C},
        // MOV A,!abs at $00EE: the high byte at $00F0 reads 0, so $0044 is read.
        {"abs high from the io page", 0x00EE, {0xE5, 0x44, 0x03}, 0, 4, 0x00F1, 0x7D},
        // MOV A,!abs as the last bytes of RAM, and across its end: the PC wraps to $0000.
        {"abs at the top of ram", 0xFFFD, {0xE5, 0x44, 0x03}, 0, 4, 0x0000, 0x6C},
        {"abs across the top of ram", 0xFFFE, {0xE5, 0x44, 0x03}, 0, 4, 0x0001, 0x6C},
        // DBNZ $F1,rel at $FFFD: $F1 reads 0 and is written $FF (the ROM mapped), so the offset
        // comes from the ROM's last byte ($FF, -1) and the branch from $0000 lands on $FFFF.
        {"dbnz maps the rom", 0xFFFD, {0x6E, 0xF1, 0x10}, 0, 7, 0xFFFF, -1},
    };
    for (const Case& c : cases) {
        for (bool stepwise : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (stepwise ? " step by step" : " in one run"));
            PowerWithoutIpl();
            Poke(c.At, c.Code);
            ApuRam[0xCD44] = 0x5B;
            ApuRam[0x0344] = 0x6C;
            ApuRam[0x0044] = 0x7D;
            Spc.IplEnable = c.Ipl;
            Spc.PC = c.At;
            if (stepwise) {
                EXPECT_EQ(RunOneInstruction(), c.Cycles);
            } else {
                RunCycles(c.Cycles);
                EXPECT_EQ(Spc.Cycles, 0);
                EXPECT_EQ(Spc.Step, 0u);
            }
            EXPECT_EQ(Spc.PC, c.Pc);
            if (c.A >= 0) {
                EXPECT_EQ(Spc.A, c.A);
            }
        }
    }
    EXPECT_EQ(Spc.IplEnable, 1); // the last case mapped the ROM
    // The run goes on at $0000 after an instruction that ends at the top of RAM: INC A there.
    PowerWithoutIpl();
    Poke(0xFFFD, {0xE5, 0x44, 0x03, 0xBC});
    ApuRam[0x0344] = 0x6C;
    Spc.PC = 0xFFFD;
    RunCycles(6);
    EXPECT_EQ(Spc.A, 0x6D);
    EXPECT_EQ(Spc.PC, 0x0001);
}

TEST(Spc700Core, IoRegisterReadsAndWrites) {
    PowerWithoutIpl();
    // $F0, $F1, $FA-$FC read as 0 even right after a write; the written byte stays in RAM.
    for (uint16_t r : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) {
        Spc.WriteIo(r, 0x5A);
        ApuRam[r] = 0x5A;
        EXPECT_EQ(Spc.ReadIo(r), 0) << r;
    }
    Spc.WriteIo(0xF1, 0x00);
    // $F8/$F9 are plain registers; $F2 the DSP address.
    Spc.WriteIo(0xF8, 0x12);
    Spc.WriteIo(0xF9, 0x34);
    EXPECT_EQ(Spc.ReadIo(0xF8), 0x12);
    EXPECT_EQ(Spc.ReadIo(0xF9), 0x34);
    // A $F3 write with the DSP address $80-$FF changes nothing; a read of $85 gives register $05.
    Spc.WriteIo(0xF2, 0x05);
    Spc.WriteIo(0xF3, 0x3C);
    Spc.WriteIo(0xF2, 0x85);
    Spc.WriteIo(0xF3, 0x77);
    EXPECT_EQ(Dsp.Regs[0x05], 0x3C);
    EXPECT_EQ(Spc.ReadIo(0xF3), 0x3C);
    // With P = 1, MOV A,$F4 reads RAM $01F4, not the port.
    ApuInputPorts[0] = 0x11;
    ApuRam[0x01F4] = 0x22;
    Poke(0x200, {0xE4, 0xF4});
    Spc.PC = 0x200;
    Spc.P = 1;
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0x22);
}

TEST(Spc700Core, PortsInBothDirections) {
    ResetLink();
    KzvApuWritePort(0x2141 & 3, 0x42); // $2141 reaches port 1
    EXPECT_EQ(ApuInputPorts[1], 0x42);
    EXPECT_EQ(Spc.ReadIo(0xF5), 0x42);
    // The SPC700's output byte lives in RAM $F4-$F7 and is what the main processor reads.
    ApuRam[0xF5] = 0x99;
    EXPECT_EQ(KzvApuReadPort(0x2145 & 3), 0x99);
    EXPECT_EQ(Spc.ReadIo(0xF5), 0x42);
    // $F1 bits 4 and 5 clear the bytes the main processor wrote.
    for (int p = 0; p < 4; p++) ApuInputPorts[p] = uint8_t(p + 1);
    Spc.WriteIo(0xF1, 0x10);
    EXPECT_EQ(ApuInputPorts[0], 0);
    EXPECT_EQ(ApuInputPorts[1], 0);
    EXPECT_EQ(ApuInputPorts[2], 3);
    Spc.WriteIo(0xF1, 0x20);
    EXPECT_EQ(ApuInputPorts[3], 0);
}

TEST(Spc700Core, TimersCountWithTheirDividers) {
    PowerWithoutIpl();
    // Timer 0 target 4: one output tick per 4 * 128 cycles; timer 2 target 2: per 2 * 16.
    Spc.WriteIo(0xFA, 4);
    Spc.WriteIo(0xFC, 2);
    Spc.WriteIo(0xF1, 0x05);
    for (int i = 0; i < 512 * 3; i++) Spc.Tick();
    EXPECT_EQ(Spc.Timers[0].Output, 3);
    EXPECT_EQ(Spc.Timers[2].Output, (512 * 3 / 32) & 15);
    EXPECT_EQ(Spc.Timers[1].Output, 0); // disabled
    // Reading gives the count and clears it.
    EXPECT_EQ(Spc.ReadIo(0xFD), 3);
    EXPECT_EQ(Spc.ReadIo(0xFD), 0);
    // The 4-bit output wraps from 15 to 0.
    for (int i = 0; i < 512 * 17; i++) Spc.Tick();
    EXPECT_EQ(Spc.ReadIo(0xFD), 1);
    // Setting an enable that is already set restarts nothing; clearing and setting again resets
    // stage 2 and the output but not stage 1.
    for (int i = 0; i < 128 * 2 + 5; i++) Spc.Tick();
    const uint8_t stage1 = Spc.Timers[0].Stage1;
    Spc.WriteIo(0xF1, 0x05);
    EXPECT_EQ(Spc.Timers[0].Stage2, 2);
    Spc.WriteIo(0xF1, 0x04);
    Spc.WriteIo(0xF1, 0x05);
    EXPECT_EQ(Spc.Timers[0].Stage2, 0);
    EXPECT_EQ(Spc.Timers[0].Stage1, stage1);
    // Target 0 counts 256 stage-2 ticks: one output tick per 32,768 cycles.
    PowerWithoutIpl();
    Spc.WriteIo(0xF1, 0x02);
    for (int i = 0; i < 32767; i++) Spc.Tick();
    EXPECT_EQ(Spc.Timers[1].Output, 0);
    Spc.Tick();
    EXPECT_EQ(Spc.Timers[1].Output, 1);
}

TEST(Spc700Core, StepsStopAndResumeInsideInstructions) {
    // A budget of 1 cycle at MOV A,$F4 ends after the fetch and the operand (counter +1); the port
    // is read in the next call, after the main processor's write in between.
    PowerWithoutIpl();
    Poke(0x200, {0xE4, 0xF4, 0x04, 0xF4});
    Spc.PC = 0x200;
    ApuInputPorts[0] = 1;
    RunCycles(1);
    EXPECT_EQ(Spc.Cycles, 1);
    EXPECT_EQ(Spc.Step, 1u);
    ApuInputPorts[0] = 2;
    RunCycles(2);
    EXPECT_EQ(Spc.Step, 0u);
    EXPECT_EQ(Spc.A, 2);
    // OR A,$F4 runs whole (3 cycles) within a budget of 1.
    Spc.Cycles = 0;
    RunCycles(1);
    EXPECT_EQ(Spc.Cycles, 2);
    EXPECT_EQ(Spc.PC, 0x204);
    // MOV $FD,A clears timer 0's output through its read-before-write cycle.
    Poke(0x204, {0xC4, 0xFD, 0x8F, 0x00, 0xFD});
    Spc.Timers[0].Output = 5;
    RunOneInstruction();
    EXPECT_EQ(Spc.Timers[0].Output, 0);
    Spc.Timers[0].Output = 5;
    RunOneInstruction();
    EXPECT_EQ(Spc.Timers[0].Output, 0);
}

// A program mixing stepped and whole instructions, I/O and S-DSP register accesses.
void LoadMixedProgram() {
    PowerWithoutIpl();
    const std::vector<uint8_t> program = {
        0x8F, 0x03, 0xF1,       // MOV $F1,#$03   timers 0 and 1 on
        0x8F, 0x10, 0xFA,       // MOV $FA,#$10
        0x8F, 0x4C, 0xF2,       // MOV $F2,#$4C  (KON)
        0xCD, 0x00,             // MOV X,#0
        0xE4, 0xF4,             // loop: MOV A,$F4
        0xD5, 0x00, 0x30,       // MOV $3000+X,A
        0xE4, 0xFD,             // MOV A,$FD
        0xC4, 0xF3,             // MOV $F3,A      write a DSP register
        0xBA, 0xF2,             // MOVW YA,$F2
        0xDA, 0x40,             // MOVW $40,YA
        0xFA, 0x40, 0x42,       // MOV $42,$40
        0xF7, 0x40,             // MOV A,[$40]+Y
        0xCA, 0x42, 0x60,       // MOV1 $0042.3,C
        0xAA, 0x42, 0x60,       // MOV1 C,$0042.3
        0xD6, 0x00, 0x31,       // MOV $3100+Y,A
        0xAF,                   // MOV (X)+,A
        0x3D,                   // INC X
        0xCF,                   // MUL YA
        0x2F, 0xE0,             // BRA loop
    };
    Poke(0x0200, program);
    Spc.PC = 0x0200;
    ApuInputPorts[0] = 0x37;
}

std::vector<uint8_t> SpcImage() {
    std::vector<uint8_t> image(kSpcStateImageSize);
    uint8_t* p = image.data();
    Spc.SaveState(p);
    return image;
}

TEST(Spc700Core, SlicedRunMatchesWholeRun) {
    constexpr int kTotal = 3000;
    LoadMixedProgram();
    RunCycles(kTotal);
    Dsp.CatchUp();
    const std::vector<uint8_t> whole = SpcImage();
    const uint32_t wholePhase = Dsp.ClockPhase;
    const std::vector<uint8_t> wholeDsp(Dsp.ReadImage, Dsp.ReadImage + 128);
    for (int slice = 1; slice <= 40; slice++) {
        LoadMixedProgram();
        int given = 0;
        while (given < kTotal) {
            const int n = std::min(slice, kTotal - given);
            RunCycles(n);
            given += n;
        }
        Dsp.CatchUp();
        ASSERT_EQ(SpcImage(), whole) << "slice " << slice;
        ASSERT_EQ(Dsp.ClockPhase, wholePhase);
        ASSERT_EQ(std::vector<uint8_t>(Dsp.ReadImage, Dsp.ReadImage + 128), wholeDsp);
    }
}

TEST(Spc700Core, StateImageRoundTripInsideAStep) {
    PowerWithoutIpl();
    Poke(0x200, {0xE5, 0x34, 0x12});
    ApuRam[0x1234] = 0x66;
    Spc.PC = 0x200;
    RunCycles(1); // fetch and low operand: step 1 done
    ASSERT_EQ(Spc.Step, 1u);
    std::vector<uint8_t> image = SpcImage();
    EXPECT_EQ(image.size(), kSpcStateImageSize);
    PowerWithoutIpl();
    const uint8_t* p = image.data();
    Spc.LoadState(p);
    EXPECT_EQ(p - image.data(), ptrdiff_t(kSpcStateImageSize));
    EXPECT_EQ(Spc.Cycles, 1);
    RunCycles(3);
    EXPECT_EQ(Spc.Step, 0u);
    EXPECT_EQ(Spc.A, 0x66);
    EXPECT_EQ(Spc.Cycles, 0); // exactly the two cycles still owed
    // Words are loaded by their width: a flag word of 2 is 1, a PC word of $0001FFC0 is $FFC0.
    image[0x10000 + 8 * 4] = 2;          // N
    image[0x1000C] = 0xC0; image[0x1000D] = 0xFF; image[0x1000E] = 0x01;
    p = image.data();
    Spc.LoadState(p);
    EXPECT_TRUE(Spc.FlagN());
    EXPECT_EQ(Spc.PC, 0xFFC0);
}

TEST(Spc700Core, DamagedStateImagesAreMadeSafe) {
    PowerWithoutIpl();
    std::vector<uint8_t> image = SpcImage();
    auto put = [&](size_t word, uint32_t v) {
        for (int i = 0; i < 4; i++) image[0x10000 + word * 4 + i] = uint8_t(v >> (8 * i));
    };
    put(0, 0x80000001u); // cycle counter near -2^31
    put(1, 0x1E4);       // opcode above 255
    put(2, 3);           // a step
    put(17, 0x12345685); // DSP address wider than a byte
    const uint8_t* p = image.data();
    Spc.LoadState(p);
    EXPECT_GE(Spc.Cycles, -(1 << 16));
    EXPECT_EQ(Spc.Step, 0u);
    EXPECT_LE(Spc.Opcode, 0xFFu);
    EXPECT_EQ(Spc.DspAddress, 0x85u);
    EXPECT_EQ(Spc.ReadIo(0xF3), Dsp.ReadImage[0x05]);
    // A step an opcode does not have (MOV A,dp has two) restarts at the boundary.
    put(0, 0);
    put(1, 0xE4);
    put(2, 2);
    p = image.data();
    Spc.LoadState(p);
    EXPECT_EQ(Spc.Step, 0u);
    Spc.Run(); // returns at once with a counter of 0
    Spc.Cycles = -(1 << 16);
    Spc.Run();
    EXPECT_GE(Spc.Cycles, 0);
}

// Timers running under the instruction engine, in budgets of every size: after N cycles of NOPs
// a timer of period P and target T has stage 1 = N mod P, stage 2 = (N / P) mod T (T = 0 counts
// 256) and output = (N / P / T) mod 16; a disabled timer turns stage 1 only.
TEST(Spc700Core, TimersUnderTheEngineFollowTheCycleCount) {
    struct Case {
        int Timer, Period, Target, Enable, Total, Slice;
    };
    const Case cases[] = {
        {2, 16, 1, 1, 4000, 4000}, {2, 16, 3, 1, 4000, 7},  {2, 16, 0, 1, 9000, 1},
        {0, 128, 2, 1, 20000, 13}, {1, 128, 5, 1, 20002, 1000}, {0, 128, 1, 0, 3000, 31},
    };
    for (const Case& c : cases) {
        PowerWithoutIpl(); // RAM of NOPs (2 cycles each) from $0200 on
        Spc.PC = 0x200;
        Spc.WriteIo(uint16_t(0xFA + c.Timer), uint8_t(c.Target));
        Spc.WriteIo(0xF1, uint8_t(c.Enable << c.Timer));
        for (int given = 0; given < c.Total; given += c.Slice) RunCycles(std::min(c.Slice, c.Total - given));
        const SpcTimer& t = Spc.Timers[c.Timer];
        const int target = c.Target ? c.Target : 256;
        const int wraps = c.Total / c.Period;
        EXPECT_EQ(t.Stage1, c.Total % c.Period) << c.Timer << " " << c.Slice;
        EXPECT_EQ(t.Stage2, c.Enable ? wraps % target : 0) << c.Timer << " " << c.Slice;
        EXPECT_EQ(t.Output, c.Enable ? (wraps / target) % 16 : 0) << c.Timer << " " << c.Slice;
    }
}

// A program reading a timer sees every cycle before its read: MOV A,$FF after k NOPs (2 cycles
// each) reads on the 3rd cycle of the MOV, so after 2k + 3 cycles; the read clears the output.
TEST(Spc700Core, TimerReadInsideARunSeesEveryCycleBeforeIt) {
    for (int k : {0, 5, 7, 8, 40, 333}) {
        PowerWithoutIpl();
        Spc.WriteIo(0xFC, 1);
        Spc.WriteIo(0xF1, 0x04);
        Poke(uint16_t(0x200 + k), {0xE4, 0xFF, 0x2F, 0xFE}); // MOV A,$FF; BRA *
        Spc.PC = 0x200;
        RunCycles(4000);
        const int read = 2 * k + 3;
        const int total = read + 4 * ((4000 - read + 3) / 4); // then whole 4-cycle BRAs
        EXPECT_EQ(Spc.A, (read / 16) % 16) << k;
        EXPECT_EQ(Spc.Timers[2].Output, (total / 16 - read / 16) % 16) << k;
    }
}

// The S-DSP has run every cycle up to a $F3 access inside a run, that access's own cycle
// included: after k NOPs (2 cycles each) MOV $F3,A catches it up at its D cycle (2k + 3) and at
// its write (2k + 4); the cycles of the BRA * after it are only pending when the run ends.
TEST(Spc700Core, DspRegisterAccessInsideARunSeesEveryCycleBeforeIt) {
    struct Case {
        int Nops, After; // cycles given past the write (whole 4-cycle BRAs)
        uint8_t Op;      // MOV $F3,A or MOV A,$F3
        int Access;      // cycle of the last $F3 access, counted from the run's start
    };
    const Case cases[] = {{0, 0, 0xC4, 4}, {5, 8, 0xC4, 14}, {16, 4, 0xC4, 36}, {40, 12, 0xC4, 84},
                          {0, 4, 0xE4, 3}, {7, 0, 0xE4, 17}, {29, 8, 0xE4, 61}};
    for (const Case& c : cases) {
        PowerWithoutIpl();
        Spc.DspAddress = 0x0C; // MVOLL
        Spc.A = 0x40;
        Poke(uint16_t(0x200 + c.Nops), {c.Op, 0xF3, 0x2F, 0xFE});
        Spc.PC = 0x200;
        RunCycles(c.Access + c.After);
        EXPECT_EQ(Dsp.ClockPhase, uint32_t(c.Access % 32)) << c.Nops << " " << int(c.Op);
        EXPECT_EQ(Dsp.PendingSteps, c.After) << c.Nops << " " << int(c.Op);
    }
}

// A key-on taken by the S-DSP while it catches up at a $F3 read inside a run: the SPC file the
// key-on hook writes holds the program's place at that read (PC past its operand), not the one
// the run started from.
TEST(Spc700Core, KeyOnDumpInsideARunHoldsTheCurrentPc) {
    static uint8_t dump[kSpcFileSize];
    for (int nops : {70, 100}) {
        PowerWithoutIpl();
        Poke(0x200, {0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3}); // MOV $F2,#$4C; MOV $F3,#$01 (KON voice 0)
        for (int i = 0; i < nops; i++) ApuRam[0x206 + i] = 0x00; // NOP: the S-DSP only falls behind
        const uint16_t read = uint16_t(0x206 + nops);
        Poke(read, {0xE4, 0xF3, 0x2F, 0xFE}); // MOV A,$F3; BRA *
        std::memset(dump, 0, sizeof dump);
        Dsp.SetKeyOnHook([] { Spc.DumpSpcFile(dump); });
        Dsp.ArmKeyOnHook();
        Spc.PC = 0x200;
        RunCycles(10 + 2 * nops + 3 + 8);
        EXPECT_EQ(dump[0x25] | dump[0x26] << 8, read + 2) << nops;
    }
    Dsp.SetKeyOnHook(nullptr);
}

// A loaded stage 1 at or past its period counts one wrap per access at most, the byte wrapping.
TEST(Spc700Core, LoadedStageOnePastItsPeriodWrapsOncePerAccess) {
    struct Case {
        uint8_t Start;
        int Nops;
        uint8_t Stage1, Output;
    };
    // One NOP is two single-cycle accesses (the opcode read and an internal cycle).
    const Case cases[] = {{250, 1, 124, 1}, {250, 3, 0, 2}, {255, 1, 1, 0}, {128, 1, 2, 1}};
    for (const Case& c : cases) {
        PowerWithoutIpl();
        Spc.PC = 0x200;
        Spc.Timers[0].Enable = 1;
        Spc.Timers[0].Target = 1;
        Spc.Timers[0].Stage1 = c.Start;
        RunCycles(2 * c.Nops);
        EXPECT_EQ(Spc.Timers[0].Stage1, c.Stage1) << int(c.Start) << " " << c.Nops;
        EXPECT_EQ(Spc.Timers[0].Output, c.Output) << int(c.Start) << " " << c.Nops;
    }
}

} // namespace

namespace {

// A state saved with $F2 at $80 or above: $F2 reads it back, $F3 reads the register it mirrors
// ($9C shows $1C), a write through $F3 changes no DSP register, and the state saves unchanged.
TEST(Spc700Core, LoadedDspAddressAboveTheRegisterFile) {
    PowerWithoutIpl();
    Dsp.WriteRegister(0x1C, 0x5A);
    std::vector<uint8_t> image = SpcImage();
    for (int i = 0; i < 4; i++) image[0x10000 + 17 * 4 + i] = i == 0 ? 0x9C : 0;
    PowerWithoutIpl();
    Dsp.WriteRegister(0x1C, 0x5A);
    const uint8_t* p = image.data();
    Spc.LoadState(p);
    EXPECT_EQ(Spc.ReadIo(0xF2), 0x9C);
    EXPECT_EQ(Spc.ReadIo(0xF3), 0x5A);
    const std::vector<uint8_t> dspBefore(Dsp.ReadImage, Dsp.ReadImage + 128);
    Spc.WriteIo(0xF3, 0x11);
    EXPECT_EQ(std::vector<uint8_t>(Dsp.ReadImage, Dsp.ReadImage + 128), dspBefore);
    EXPECT_EQ(SpcImage(), image);
}

// A state saved while the boot program this core carried before waited for the main processor
// (its loops: $FFCF MOV A,$F4 / $FFD1 CMP A,#$CC / $FFD3 BNE for $CC; $FFF1 CMP Y,$F4 / $FFF3 BEQ /
// $FFF5 BPL for the next index) goes on with the upload in the chip's program.
TEST(Spc700Core, StateSavedInAnEarlierBootProgramsWaitGoesOnWithTheUpload) {
    auto reload = [](uint16_t pc, uint8_t opcode, uint32_t step, uint8_t y) {
        PowerWithoutIpl();
        Spc.IplEnable = 1;
        Spc.PC = pc;
        Spc.Opcode = opcode;
        Spc.Step = step;
        Spc.Y = y;
        ApuRam[0x00] = 0x00; // the block's destination, $0300
        ApuRam[0x01] = 0x03;
        std::vector<uint8_t> image(kSpcStateImageSize);
        uint8_t* out = image.data();
        Spc.SaveState(out);
        Spc.Power();
        const uint8_t* in = image.data();
        Spc.LoadState(in);
        std::memset(ApuInputPorts, 0, sizeof ApuInputPorts);
    };
    // Waiting for $CC, after CMP A,#$CC: a command to receive a block at $0400 is echoed.
    reload(0xFFD3, 0x68, 0, 0);
    ApuInputPorts[2] = 0x00;
    ApuInputPorts[3] = 0x04;
    ApuInputPorts[1] = 0x01;
    ApuInputPorts[0] = 0xCC;
    RunCycles(200);
    EXPECT_EQ(Spc.ReadPort(0), 0xCC);
    EXPECT_EQ(ApuRam[0x01], 0x04);
    // Waiting for index 5, inside CMP Y,$F4: byte 5 is stored at $0305 and acknowledged.
    reload(0xFFF3, 0x7E, 1, 5);
    ApuInputPorts[1] = 0x77;
    ApuInputPorts[0] = 0x05;
    RunCycles(200);
    EXPECT_EQ(ApuRam[0x0305], 0x77);
    EXPECT_EQ(Spc.ReadPort(0), 0x05);
    // The same address after MOVW YA,$F6 is a state of the chip's program, left as it is.
    reload(0xFFF1, 0xBA, 0, 0);
    EXPECT_EQ(Spc.PC, 0xFFF1);
}

} // namespace
