// Idle loops (WAI among them) run with the shortcut and with it off must give the same machine:
// the same state at every line end and every frame end (with the frame's picture, and a whole save
// state at the end), the same sequence of events, and the shortcut must stay out of loops whose
// read has a side effect. The frame loop, which skips the interrupt tests at boundaries where they
// cannot act, must also match the run pass by pass, whose every boundary tests everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu/cpu_state.h"
#include "core/cpu/idle_loop.h"
#include "core/cpu/run_loop.h"
#include "core/cpu/scheduler.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/services/snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kNmiHandler = 0x9000;
constexpr uint16_t kIrqHandler = 0x9100;

// A 32 KiB LoROM cartridge: the program at $8000 (emulation mode after the reset), the handlers
// at $9000 (NMI) and $9100 (IRQ).
bool LoadCart(const Bytes &program, const Bytes &nmi = {0x40}, const Bytes &irq = {0x40})
{
    Bytes image(0x8000, 0);
    const char title[] = "KZV IDLE LOOP TEST   ";
    for (int i = 0; i < 21; ++i)
        image[0x7FC0 + i] = static_cast<uint8_t>(title[i]);
    image[0x7FD5] = 0x20;
    image[0x7FD7] = 0x05;
    std::copy(program.begin(), program.end(), image.begin());
    std::copy(nmi.begin(), nmi.end(), image.begin() + (kNmiHandler - 0x8000));
    std::copy(irq.begin(), irq.end(), image.begin() + (kIrqHandler - 0x8000));
    const auto vector = [&](uint32_t at, uint16_t target) {
        image[at] = static_cast<uint8_t>(target);
        image[at + 1] = static_cast<uint8_t>(target >> 8);
    };
    vector(0x7FFC, 0x8000);
    vector(0x7FFA, kNmiHandler);
    vector(0x7FFE, kIrqHandler);
    vector(0x7FEA, kNmiHandler);
    vector(0x7FEE, kIrqHandler);
    image[0x7FDC] = 0xFF;
    image[0x7FDD] = 0xFF;
    uint32_t sum = 0;
    for (uint8_t b : image)
        sum += b;
    sum &= 0xFFFF;
    image[0x7FDE] = static_cast<uint8_t>(sum);
    image[0x7FDF] = static_cast<uint8_t>(sum >> 8);
    image[0x7FDC] = static_cast<uint8_t>(~sum);
    image[0x7FDD] = static_cast<uint8_t>(~sum >> 8);
    KzvResetCoreSettings();
    static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    return ready && KzvLoadRomFromMemory(Memory, image.data(), image.size(), "idleloop.sfc");
}

// The processor as the program and the scheduler see it.
std::string CpuLine()
{
    const KzvCpuRegisters &r = Registers;
    char text[256];
    std::snprintf(text, sizeof text,
                  "V%d c%d ev%d@%d pc%02X:%04X a%04X x%04X y%04X s%04X d%04X db%02X p%03X %d%d%d%d ob%02X "
                  "nmi%d@%d irq%d/%d@%d flags%X 4210=%02X w%02X%02X%02X",
                  Cpu.V_Counter, Cpu.Cycles, Cpu.WhichEvent, Cpu.NextEvent, r.PB, r.PC, r.A, r.X, r.Y, r.S,
                  r.D, r.DB, r.P, FlagCache.C, FlagCache.Z, FlagCache.N, FlagCache.V, CpuOpenBus,
                  Cpu.NMIPending, Timings.NMITriggerPos, Cpu.IRQLine, Cpu.IRQExternal, Timings.NextIRQTimer,
                  Cpu.Flags, Memory.IoRegisters[0x4210], Memory.Wram[0x10], Memory.Wram[0x11], Memory.Wram[0x12]);
    return text;
}

// The picture of the frame just finished.
std::string PictureHash()
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint32_t i = 0; i < kFramePixelCount; ++i)
        hash = (hash ^ Gfx.MainScreen[i]) * 0x100000001B3u;
    return std::to_string(hash);
}

std::vector<std::string> *gTrace = nullptr;

// Line ends run at the same access inside the same instruction either way, so the whole state is
// recorded there; the other events only by kind and line (passive ones may be taken at the end of
// the instruction that crosses them).
void RecordEvent()
{
    if (Cpu.WhichEvent == EventLineEnd)
        gTrace->push_back(CpuLine());
    else
        gTrace->push_back("event " + std::to_string(Cpu.WhichEvent) + " line " + std::to_string(Cpu.V_Counter));
}

Bytes Snapshot()
{
    Bytes bytes(KzvSerializedSize());
    EXPECT_TRUE(KzvSerializeState(bytes.data(), bytes.size()));
    return bytes;
}

struct LoopRun {
    std::vector<std::string> Trace;
    Bytes FinalState;
    uint64_t Skipped;      // cycles
    uint64_t SkippedLater; // cycles after the first frame
};

enum class Loop { Frame, PassByPass };

// Runs frames from the current machine with the shortcut on or off, through the frame loop or
// one pass at a time (which never takes the shortcut).
LoopRun RunFrames(int frames, bool skip, Loop loop = Loop::Frame)
{
    LoopRun run;
    gTrace = &run.Trace;
    KzvLineEventObserver = RecordEvent;
    KzvIdleLoopSkip = skip;
    const uint64_t skippedBefore = KzvIdleLoopSkippedCycles;
    uint64_t afterFirst = skippedBefore;
    for (int f = 0; f < frames; ++f) {
        if (loop == Loop::Frame) {
            KzvRunCpuToFrameEnd();
        } else {
            Cpu.Flags &= ~kCpuFlagFrameDone;
            while (KzvRunCpuPass()) {
            }
        }
        run.Trace.push_back("frame end " + CpuLine() + " picture " + PictureHash());
        if (f == 0)
            afterFirst = KzvIdleLoopSkippedCycles;
    }
    KzvLineEventObserver = nullptr;
    KzvIdleLoopSkip = true;
    run.Skipped = KzvIdleLoopSkippedCycles - skippedBefore;
    run.SkippedLater = KzvIdleLoopSkippedCycles - afterFirst;
    run.FinalState = Snapshot();
    return run;
}

void ExpectSameRuns(const LoopRun &skipped, const LoopRun &plain)
{
    for (size_t i = 0; i < plain.Trace.size() && i < skipped.Trace.size(); ++i)
        ASSERT_EQ(skipped.Trace[i], plain.Trace[i]) << "at record " << i;
    ASSERT_EQ(skipped.Trace.size(), plain.Trace.size());
    EXPECT_TRUE(skipped.FinalState == plain.FinalState) << "save states differ";
}

// Loads the program, runs it both ways and compares; gives the shortcut's run.
LoopRun CompareProgram(const Bytes &program, int frames, const Bytes &nmi = {0x40}, const Bytes &irq = {0x40})
{
    EXPECT_TRUE(LoadCart(program, nmi, irq));
    const LoopRun plain = RunFrames(frames, false);
    EXPECT_EQ(plain.Skipped, 0u);
    EXPECT_TRUE(LoadCart(program, nmi, irq));
    const LoopRun skipped = RunFrames(frames, true);
    ExpectSameRuns(skipped, plain);
    return skipped;
}

// INC $10; RTI
const Bytes kCountingHandler = {0xE6, 0x10, 0x40};

// The program with a table after it at $8040.
Bytes WithTableAt8040(Bytes program, const Bytes &table)
{
    program.resize(0x40, 0xEA);
    program.insert(program.end(), table.begin(), table.end());
    return program;
}

enum class Skips { Yes, Never, NotAfterFirstFrame };

struct LoopCase {
    const char *Name;
    Bytes Program;
    Skips Expected;
    Bytes Nmi = {0x40};
    Bytes Irq = {0x40};
};

const std::vector<LoopCase> kCases = {
    // NMI on, then JMP to itself; the handler counts frames.
    {"jmp to itself, NMI mid-loop", {0xA9, 0x80, 0x8D, 0x00, 0x42, 0x4C, 0x05, 0x80}, Skips::Yes, kCountingHandler},
    {"bra to itself", {0xA9, 0x80, 0x8D, 0x00, 0x42, 0x80, 0xFE}, Skips::Yes, kCountingHandler},
    {"brl to itself", {0xA9, 0x80, 0x8D, 0x00, 0x42, 0x82, 0xFD, 0xFF}, Skips::Yes, kCountingHandler},
    // Poll the NMI flag ($4210, cleared by its read), count, then wait for the end of V-blank.
    {"nmi flag and v-blank polls",
     {0x2C, 0x10, 0x42, 0x10, 0xFB, 0xE6, 0x10, 0x2C, 0x12, 0x42, 0x30, 0xFB, 0x80, 0xF2},
     Skips::Yes},
    // Wait for H-blank, count the line, wait for its end: the value read changes at H-blank.
    {"h-blank polls", {0x2C, 0x12, 0x42, 0x50, 0xFB, 0xE6, 0x10, 0x2C, 0x12, 0x42, 0x70, 0xFB, 0x80, 0xF2}, Skips::Yes},
    // In native mode (CLC; XCE): LDA $00:4212; AND #$80; BEQ, count, then the same with BNE.
    {"v-blank polls through the accumulator",
     {0x18, 0xFB, 0xAF, 0x12, 0x42, 0x00, 0x29, 0x80, 0xF0, 0xF8, 0xE6, 0x10, 0xAF, 0x12, 0x42, 0x00, 0x29,
      0x80, 0xD0, 0xF8, 0x80, 0xEC},
     Skips::Yes},
    // The H/V timer IRQ at line 100, dot 200 arrives while the program polls work RAM ($11) that
    // the handler sets: LDA $4211; INC $11; RTI.
    {"timer IRQ mid-loop releases a work-RAM poll",
     {0xA9, 0xC8, 0x8D, 0x07, 0x42, 0xA9, 0x64, 0x8D, 0x09, 0x42, 0xA9, 0x30, 0x8D, 0x00, 0x42, 0x58,
      0xA5, 0x11, 0xF0, 0xFC, 0x64, 0x11, 0xE6, 0x10, 0x80, 0xF6},
     Skips::Yes, {0x40}, {0xAD, 0x11, 0x42, 0xE6, 0x11, 0x40}},
    // Polls that compare A with memory the NMI handler changes (INC $10): LDA $10, then CMP $10
    // (direct); LDA $10, then CMP $0010 (absolute).
    {"direct and absolute compare polls",
     {0xA9, 0x80, 0x8D, 0x00, 0x42, 0xA5, 0x10, 0xC5, 0x10, 0xF0, 0xFC, 0xA5, 0x10, 0xCD, 0x10, 0x00, 0xF0, 0xFB,
      0x80, 0xF1},
     Skips::Yes, kCountingHandler},
    // LDA $10; CMP $7E0010; BEQ back to the CMP; INC $11; BRA to the LDA (8-bit A).
    {"long compare poll, 8-bit",
     {0xA9, 0x80, 0x8D, 0x00, 0x42, 0xA5, 0x10, 0xCF, 0x10, 0x00, 0x7E, 0xF0, 0xFA, 0xE6, 0x11, 0x80, 0xF4},
     Skips::Yes, kCountingHandler},
    // Native, 16-bit A: LDA $10; INC A; CMP $7E0010; BNE back to the CMP; BRA to the LDA. The
    // handler's INC $10 is 16-bit too, and the wait ends once the word is one more.
    {"long compare poll, 16-bit",
     {0x18, 0xFB, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0xC2, 0x20, 0xA5, 0x10, 0x1A, 0xCF, 0x10, 0x00, 0x7E, 0xD0, 0xFA,
      0x80, 0xF5},
     Skips::Yes, kCountingHandler},
    // NMI and the automatic joypad read on ($4200 = $81); status bits of $4212 shifted into the
    // carry: ASL; BCC until V-blank, LSR; BCS while the joypad read runs, INC $11, ASL; BCS until
    // V-blank ends.
    {"v-blank and joypad-read polls through a shift",
     {0xA9, 0x81, 0x8D, 0x00, 0x42, 0xAD, 0x12, 0x42, 0x0A, 0x90, 0xFA, 0xAD, 0x12, 0x42, 0x4A, 0xB0, 0xFA, 0xE6,
      0x11, 0xAD, 0x12, 0x42, 0x0A, 0xB0, 0xFA, 0x80, 0xEA},
     Skips::Yes, kCountingHandler},
    // WAI; BRA back, released by every NMI.
    {"wai released by the NMI", {0xA9, 0x80, 0x8D, 0x00, 0x42, 0xCB, 0x80, 0xFD}, Skips::Yes, kCountingHandler},
    // I set (SEI), the V timer at line 100 ($4209, $4200 = $20): every IRQ releases the WAI, which
    // continues without the handler: LDA $4211 lowers the line, INC $10, BRA back to the WAI.
    {"wai released by a masked timer IRQ",
     {0x78, 0xA9, 0x64, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0xCB, 0xAD, 0x11, 0x42,
      0xE6, 0x10, 0x80, 0xF8},
     Skips::Yes},
    // The same without LDA $4211: from the first IRQ on the line stays high, and every WAI is
    // released at once (WAI; INC $10; BRA back).
    {"wai with I set and the IRQ line left high",
     {0x78, 0xA9, 0x64, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9, 0x20, 0x8D, 0x00, 0x42, 0xCB, 0xE6, 0x10, 0x80,
      0xFB},
     Skips::NotAfterFirstFrame},
    // The H and V timers at dot $40 of line $20, NMI, CLI: the handlers count (the IRQ one moves
    // the timer's dot); the main loop is WAI; BRA back.
    {"wai released by the timer IRQ and the NMI",
     {0xA9, 0x40, 0x8D, 0x07, 0x42, 0xA9, 0x20, 0x8D, 0x09, 0x42, 0xA9, 0xB0, 0x8D, 0x00, 0x42, 0x58, 0xCB, 0x80,
      0xFD},
     Skips::Yes, {0xE6, 0x12, 0x40}, {0xAD, 0x11, 0x42, 0xE6, 0x11, 0xA5, 0x11, 0x0A, 0x8D, 0x07, 0x42, 0x40}},
    // HDMA channel 0 to the fixed colour ($2132) from $00:8040 (a value for each of two runs of
    // 112 lines), NMI on, then WAI; BRA back: each line's HDMA point comes inside the wait.
    {"wai across HDMA lines",
     WithTableAt8040({0x9C, 0x00, 0x43, 0xA9, 0x32, 0x8D, 0x01, 0x43, 0xA9, 0x40, 0x8D, 0x02, 0x43, 0xA9, 0x80,
                      0x8D, 0x03, 0x43, 0x9C, 0x04, 0x43, 0xA9, 0x01, 0x8D, 0x0C, 0x42, 0xA9, 0x80, 0x8D, 0x00,
                      0x42, 0xCB, 0x80, 0xFD},
                     {0x70, 0x1F, 0x70, 0x3E, 0x00}),
     Skips::Yes, kCountingHandler},
    // Reads with side effects: the counter latch, the work-RAM port, the joypad port.
    {"counter latch read", {0xAD, 0x37, 0x21, 0x80, 0xFB}, Skips::Never},
    {"counter latch compare", {0xCF, 0x37, 0x21, 0x00, 0x80, 0xFA}, Skips::Never},
    {"work-RAM port read", {0xAD, 0x80, 0x21, 0x80, 0xFB}, Skips::Never},
    {"joypad port read", {0xAD, 0x16, 0x40, 0x80, 0xFB}, Skips::Never},
    // Once the timer IRQ has come, its line stays high with I clear ($4211 is never read) and
    // every boundary takes the IRQ.
    {"unacknowledged IRQ",
     {0x9C, 0x07, 0x42, 0x9C, 0x08, 0x42, 0xA9, 0x10, 0x8D, 0x00, 0x42, 0x58, 0x80, 0xFE},
     Skips::NotAfterFirstFrame},
};

TEST(IdleLoop, SameMachineWithAndWithoutTheShortcut)
{
    for (const LoopCase &c : kCases) {
        SCOPED_TRACE(c.Name);
        const LoopRun run = CompareProgram(c.Program, 3, c.Nmi, c.Irq);
        switch (c.Expected) {
        case Skips::Yes:
            EXPECT_GT(run.SkippedLater, 0u);
            break;
        case Skips::Never:
            EXPECT_EQ(run.Skipped, 0u);
            break;
        case Skips::NotAfterFirstFrame:
            EXPECT_EQ(run.SkippedLater, 0u);

            break;
        }
    }
}

// IRQ handler: LDA $4211; INC $11; then the timer's dot moves to twice the count (LDA $11; ASL;
// STA $4207), so that the next IRQ comes sometimes later in the same line; RTI.
// NMI handler: INC $12; RTI.
const Bytes kMovingTimerIrq = {0xAD, 0x11, 0x42, 0xE6, 0x11, 0xA5, 0x11, 0x0A, 0x8D, 0x07, 0x42, 0x40};
const Bytes kCountingNmi = {0xE6, 0x12, 0x40};

// The timer at dot $40 of line $20, $4200 as given, CLI; then a loop that counts, works the
// multiplier, masks and unmasks IRQs (SEI; CLI) and, when asked, waits for an interrupt (WAI) on
// every sixteenth round (the loop then keeps step with the timer; without it, it drifts across it).
Bytes TimerProgram(uint8_t interruptEnable, bool wait)
{
    const uint8_t wai = wait ? 0xCB : 0xEA;
    return {0x78, 0xEA, 0xEA,                    // SEI; NOP; NOP
            0xA9, 0x40, 0x8D, 0x07, 0x42,        // LDA #$40; STA $4207
            0xA9, 0x20, 0x8D, 0x09, 0x42,        // LDA #$20; STA $4209
            0xA9, interruptEnable, 0x8D, 0x00, 0x42, // STA $4200
            0x58,                                // CLI
            0xE6, 0x10, 0xA5, 0x10,              // INC $10; LDA $10
            0x8D, 0x02, 0x42, 0x8D, 0x03, 0x42,  // STA $4202; STA $4203
            0xAD, 0x16, 0x42, 0x85, 0x13,        // LDA $4216; STA $13
            0x78, 0x58,                          // SEI; CLI
            0x29, 0x0F, 0xD0, 0x01, wai,         // AND #$0F; BNE +1; WAI (or NOP)
            0x80, 0xE8};                         // BRA to INC $10
}

TEST(FrameLoop, SameMachineAsPassByPass)
{
    const struct {
        const char *Name;
        uint8_t InterruptEnable;
        bool Wait;
    } cases[] = {
        {"H timer on every line, NMI", 0x90, false},
        {"H timer on every line, NMI, WAI", 0x90, true},
        {"V timer once a frame, NMI", 0xA0, false},
        {"H and V timer, NMI, WAI", 0xB0, true},
        {"H timer, no NMI", 0x10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(LoadCart(TimerProgram(c.InterruptEnable, c.Wait), kCountingNmi, kMovingTimerIrq));
        const LoopRun frames = RunFrames(3, false);
        ASSERT_TRUE(LoadCart(TimerProgram(c.InterruptEnable, c.Wait), kCountingNmi, kMovingTimerIrq));
        const LoopRun passes = RunFrames(3, false, Loop::PassByPass);
        ExpectSameRuns(frames, passes);
        EXPECT_NE(Memory.Wram[0x11], 0) << "the IRQ handler ran";
    }
}

TEST(IdleLoop, CountsWhatThePlainLoopCounts)
{
    // Independent of the shortcut: three frames of the NMI counter and of the line counter.
    ASSERT_TRUE(LoadCart(kCases[0].Program, kCountingHandler));
    RunFrames(1, true);
    const uint8_t nmis = Memory.Wram[0x10];
    RunFrames(3, true);
    EXPECT_EQ(Memory.Wram[0x10], nmis + 3) << "one NMI per frame";
    ASSERT_TRUE(LoadCart(kCases[4].Program));
    RunFrames(1, true);
    const uint8_t afterOne = Memory.Wram[0x10];
    RunFrames(1, true);
    EXPECT_EQ(static_cast<uint8_t>(Memory.Wram[0x10] - afterOne), 262 % 256) << "one count per line of a frame";
}

TEST(IdleLoop, SaveStateTakenInsideTheLoop)
{
    // Stop between BIT $4210 and BPL, in the middle of a frame, and save there.
    const LoopCase &c = kCases[3];
    ASSERT_TRUE(LoadCart(c.Program));
    RunFrames(2, true);
    Cpu.Flags &= ~kCpuFlagFrameDone;
    for (int i = 0; i < 100000 && !(Registers.PC == 0x8003 && Cpu.V_Counter == 100); ++i)
        ASSERT_TRUE(KzvRunCpuPass()) << CpuLine();
    ASSERT_EQ(Registers.PC, 0x8003);
    ASSERT_EQ(Cpu.V_Counter, 100);
    const Bytes saved = Snapshot();
    const LoopRun skipped = RunFrames(2, true);
    ASSERT_EQ(KzvUnserializeState(saved.data(), saved.size()), kSnapshotLoaded);
    const LoopRun plain = RunFrames(2, false);
    ExpectSameRuns(skipped, plain);
    EXPECT_GT(skipped.Skipped, 0u);
}

TEST(IdleLoop, SaveStateTakenDuringAWait)
{
    // Stop while WAI waits for the NMI, in the middle of a frame, and save there: the state holds
    // the wait, and both ways on from it give the same machine.
    const auto wai = std::find_if(kCases.begin(), kCases.end(),
                                  [](const LoopCase &c) { return std::string(c.Name) == "wai released by the NMI"; });
    ASSERT_NE(wai, kCases.end());
    ASSERT_TRUE(LoadCart(wai->Program, wai->Nmi));
    RunFrames(2, true);
    Cpu.Flags &= ~kCpuFlagFrameDone;
    for (int i = 0; i < 100000 && !(Cpu.WaitingForInterrupt && Cpu.V_Counter == 100); ++i)
        ASSERT_TRUE(KzvRunCpuPass()) << CpuLine();
    ASSERT_TRUE(Cpu.WaitingForInterrupt);
    ASSERT_EQ(Registers.PC, 0x8005);
    // The open-bus byte is not part of a state: both runs start from the load with the byte of
    // the save.
    const Bytes saved = Snapshot();
    const uint8_t openBus = CpuOpenBus;
    ASSERT_EQ(KzvUnserializeState(saved.data(), saved.size()), kSnapshotLoaded);
    CpuOpenBus = openBus;
    const LoopRun skipped = RunFrames(2, true);
    ASSERT_EQ(KzvUnserializeState(saved.data(), saved.size()), kSnapshotLoaded);
    CpuOpenBus = openBus;
    const LoopRun plain = RunFrames(2, false);
    ExpectSameRuns(skipped, plain);
    EXPECT_GT(skipped.Skipped, 0u);
}

} // namespace

namespace {

TEST(IdleLoop, HdmaRewritingTheLoopEndsTheSkip)
{
    // BRA to itself copied to work RAM at $0200, with INC $10; BRA to itself after it. An HDMA
    // channel, on from the next frame, writes through the work-RAM port into the branch's
    // displacement at $0201 during line 0, and the program leaves the loop there.
    Bytes program = {0xA2, 0x05,                   // LDX #5: copy five bytes from $8040 to $0200
                     0xBD, 0x3F, 0x80,             // LDA $803F,X
                     0x9D, 0xFF, 0x01,             // STA $01FF,X
                     0xCA, 0xD0, 0xF7,             // DEX; BNE
                     0xA9, 0x01, 0x8D, 0x81, 0x21, // port address $00:0201
                     0xA9, 0x02, 0x8D, 0x82, 0x21, 0x9C, 0x83, 0x21,
                     0x9C, 0x00, 0x43,             // channel 0: one byte, direct
                     0xA9, 0x80, 0x8D, 0x01, 0x43, // to $2180
                     0xA9, 0x48, 0x8D, 0x02, 0x43, // table at $00:8048
                     0xA9, 0x80, 0x8D, 0x03, 0x43, 0x9C, 0x04, 0x43,
                     0x2C, 0x10, 0x42, 0x10, 0xFB, // wait for V-blank
                     0xA9, 0x01, 0x8D, 0x0C, 0x42, // HDMA on from the next frame
                     0x4C, 0x00, 0x02};            // JMP $0200
    program.resize(0x40, 0xEA);
    for (uint8_t b : {0x80, 0xFE, 0xE6, 0x10, 0x80, 0xFE, 0xEA, 0xEA, 0x01, 0x00, 0x00})
        program.push_back(b); // the loop at $8040, the HDMA table at $8048
    const LoopRun run = CompareProgram(program, 3);
    EXPECT_GT(run.Skipped, 0u);
    EXPECT_NE(Memory.Wram[0x10], 0x55) << "the program must have left the first loop (work RAM starts 0x55)";
}

} // namespace
