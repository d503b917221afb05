// The poll-loop shortcut of the SPC700: every scenario runs twice from the same start, with the
// shortcut off (the plain path) and on, and the whole state is compared after every run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "spc_harness.h"

using namespace apu_test;

namespace {

// One run of the scenario: something done between runs, then a budget of cycles.
struct Slice {
    int Budget;
    std::function<void()> Between;
};

struct Outcome {
    std::vector<std::vector<uint8_t>> States;
    uint64_t Skipped = 0;
};

std::vector<uint8_t> StateNow() {
    std::vector<uint8_t> image(kSpcStateImageSize + 16);
    uint8_t* cursor = image.data();
    Spc.SaveState(cursor);
    uint8_t* tail = image.data() + kSpcStateImageSize;
    std::memcpy(tail, &Dsp.PendingSteps, 4);
    std::memcpy(tail + 4, ApuInputPorts, 4);
    std::memcpy(tail + 8, &Spc.Cycles, 4);
    return image;
}

Outcome Play(bool skip, const std::function<void()>& setup, const std::vector<Slice>& slices) {
    std::memset(Spc.Temp, 0, sizeof Spc.Temp); // resets leave the step temporaries as they are
    setup();
    Spc.SkipPollLoops = skip;
    Spc.PollCyclesSkipped = 0;
    Outcome out;
    for (const Slice& s : slices) {
        if (s.Between) s.Between();
        RunCycles(s.Budget);
        out.States.push_back(StateNow());
    }
    out.Skipped = Spc.PollCyclesSkipped;
    Spc.SkipPollLoops = true;
    return out;
}

// Runs both ways, expects the same state after every slice, and returns the cycles skipped.
uint64_t SameBothWays(const std::function<void()>& setup, const std::vector<Slice>& slices) {
    const Outcome plain = Play(false, setup, slices);
    const Outcome fast = Play(true, setup, slices);
    EXPECT_EQ(plain.Skipped, 0u);
    for (size_t i = 0; i < slices.size(); i++) {
        const auto& a = plain.States[i];
        const auto& b = fast.States[i];
        size_t first = 0;
        while (first < a.size() && a[first] == b[first]) first++;
        EXPECT_EQ(first, a.size()) << "slice " << i << ": first difference at byte " << first;
    }
    return fast.Skipped;
}

// Budgets that stop at every kind of point: inside a stepped load, after a branch, far on.
const std::vector<int> kBudgets = {1, 2, 3, 7, 9, 10, 64, 65, 66, 1000, 4097, 17, 30000, 5};

std::vector<Slice> Budgets(const std::vector<int>& budgets = kBudgets) {
    std::vector<Slice> s;
    for (int b : budgets) s.push_back({b, nullptr});
    return s;
}

void Program(uint16_t at, std::initializer_list<uint8_t> code) {
    PowerWithoutIpl();
    Poke(at, code);
    Spc.PC = at;
}

TEST(Spc700PollLoop, BootRomWaitAndUploadMatchThePlainPath) {
    auto setup = [] {
        Spc.Power();
        Dsp.Reset();
        std::memset(ApuInputPorts, 0, sizeof ApuInputPorts);
    };
    std::vector<Slice> slices = Budgets();
    // The handshake, a one-byte block to $0300 and the jump: the waits end at port changes made
    // between runs, as the main processor makes them.
    auto port = [](int p, uint8_t v) { return [p, v] { ApuInputPorts[p] = v; }; };
    for (auto [p, v, budget] : std::vector<std::tuple<int, uint8_t, int>>{
             {2, 0x00, 50}, {3, 0x03, 50}, {1, 0x01, 50}, {0, 0xCC, 700}, {1, 0x2F, 100},
             {0, 0x00, 700}, {1, 0xFE, 100}, {0, 0x01, 700}, {2, 0x00, 40}, {1, 0x00, 40},
             {0, 0x03, 5000}})
        slices.push_back({budget, port(p, v)});
    for (int b : kBudgets) slices.push_back({b, nullptr});
    EXPECT_GT(SameBothWays(setup, slices), 30000u);
    // The uploaded BRA * ran at $0300 and the boot ROM's loops were left.
    EXPECT_EQ(ApuRam[0x0300], 0x2F);
    EXPECT_GE(Spc.PC, 0x0300);
    EXPECT_LE(Spc.PC, 0x0301);
}

TEST(Spc700PollLoop, TimersAndPendingDspStepsAdvanceAsIterationByIteration) {
    // Timer 0 (target 3) and timer 2 (target 1) count while the loop spins; timer 1 disabled.
    auto setup = [] {
        Program(0x0400, {0xE4, 0xF4,    // loop: MOV A,$F4
                         0x68, 0x5A,    // CMP A,#$5A
                         0xD0, 0xFA,    // BNE loop
                         0x2F, 0xFE});  // BRA *
        Spc.WriteIo(0xFA, 3);
        Spc.WriteIo(0xFC, 1);
        Spc.WriteIo(0xF1, 0x05);
        for (int i = 0; i < 77; i++) Spc.Tick();
        ApuInputPorts[0] = 0;
    };
    std::vector<Slice> slices = Budgets();
    slices.push_back({20000, [] { ApuInputPorts[0] = 0x5A; }});
    EXPECT_GT(SameBothWays(setup, slices), 20000u);
    EXPECT_EQ(Spc.PC, 0x0406);
}

TEST(Spc700PollLoop, LoopsThatMustRunPlainly) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Code; // at $0400
        std::function<void()> Extra;
    };
    const std::vector<Case> cases = {
        // A DSP register read: the DSP runs.
        {"dsp read", {0xE4, 0xF3, 0xF0, 0xFC}, [] { Spc.DspAddress = 0x7C; }},
        // A store in the body.
        {"store", {0xC4, 0x10, 0xE4, 0xF4, 0xF0, 0xFA}, nullptr},
        // A register that changes every iteration.
        {"counter", {0x3D, 0xE4, 0xF4, 0xF0, 0xFB}, nullptr},
        // A stage 1 beyond its period (a loaded state) counts by the per-access rule.
        {"odd stage 1", {0xE4, 0xF4, 0xF0, 0xFC}, [] { Spc.Timers[2].Stage1 = 250; Spc.Timers[2].Enable = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto setup = [&c] {
            PowerWithoutIpl();
            Poke(0x0400, c.Code);
            Spc.PC = 0x0400;
            std::memset(ApuInputPorts, 0, sizeof ApuInputPorts);
            if (c.Extra) c.Extra();
        };
        const uint64_t skipped = SameBothWays(setup, Budgets({1, 3, 300, 5000}));
        if (std::string(c.Name) == "odd stage 1") EXPECT_GT(skipped, 0u); // once stage 1 is back
        else EXPECT_EQ(skipped, 0u);
    }
}

TEST(Spc700PollLoop, TimerWaitsPassUpToTheNextOutputTick) {
    // Reading a timer output clears it; while it is 0 that changes nothing. Each program ends in
    // INC X / BRA back, which never qualifies, so only the timer waits are let pass.
    struct Case {
        const char* Name;
        std::vector<uint8_t> Code; // at $0400
        uint8_t Enable, Target;    // $F1, and the target of the timer read
        uint64_t AtLeast;          // cycles the shortcut must let pass
    };
    const std::vector<Case> cases = {
        // BBC $FD.0,* / DEC A / BNE: a delay of 40 ticks of timer 0 (8 x 128 cycles each).
        {"bbc", {0x13, 0xFD, 0xFD, 0x9C, 0xD0, 0xFA, 0x3D, 0x2F, 0xFD}, 0x01, 8, 30000},
        // MOV A,$FF / BEQ: one tick of timer 2 (256 x 16 cycles), then the count stored.
        {"mov beq", {0xE4, 0xFF, 0xF0, 0xFC, 0xC4, 0x20, 0x3D, 0x2F, 0xFD}, 0x04, 0, 2000},
        // MOV X,$FE / MOV A,$F4 / CBNE $F5: timer 1's output read into X while the loop waits
        // for port 1 to equal port 0; a tick every 256 x 128 cycles.
        {"read into x", {0xF8, 0xFE, 0xE4, 0xF4, 0x2E, 0xF5, 0xF9, 0x3D, 0x2F, 0xFD}, 0x02, 0, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto setup = [&c] {
            PowerWithoutIpl();
            Poke(0x0400, c.Code);
            Spc.PC = 0x0400;
            Spc.A = 40;
            std::memset(ApuInputPorts, 0, sizeof ApuInputPorts);
            ApuInputPorts[1] = 0x33;
            for (uint16_t r : {0xFA, 0xFB, 0xFC}) Spc.WriteIo(r, c.Target);
            Spc.WriteIo(0xF1, c.Enable);
            for (int i = 0; i < 200; i++) Spc.Tick();
        };
        std::vector<Slice> slices = Budgets();
        for (int b : {3000, 9000, 40000, 70000}) slices.push_back({b, nullptr});
        slices.push_back({500, [] { ApuInputPorts[1] = 0; }});
        EXPECT_GT(SameBothWays(setup, slices), c.AtLeast);
        EXPECT_GE(Spc.PC, 0x0400 + c.Code.size() - 3); // the waits ended
    }
}

TEST(Spc700PollLoop, TickDuringTheLearningIterationIsNotLearnt) {
    // MOV A,$FF / CMP A,#1 / BEQ back: it spins while each read finds exactly one tick of timer
    // 2 (one per 16 cycles; 9 cycles an iteration), so a read of 1 keeps it going and a read of
    // 0 ends it. An iteration that read a tick proves nothing about one that reads 0.
    for (int phase = 0; phase < 16; phase++) {
        SCOPED_TRACE(phase);
        auto setup = [phase] {
            Program(0x0400, {0xE4, 0xFF, 0x68, 0x01, 0xF0, 0xFA, 0x3D, 0x2F, 0xFD});
            Spc.A = 1;
            Spc.SetFlagsNZ(false, true);
            Spc.WriteIo(0xFC, 1);
            Spc.WriteIo(0xF1, 0x04);
            for (int i = 0; i < phase; i++) Spc.Tick();
            Spc.Timers[2].Output = 1;
        };
        SameBothWays(setup, Budgets({40, 200}));
        SameBothWays(setup, Budgets({5, 9, 13, 40, 200}));
    }
}

TEST(Spc700PollLoop, TicksAroundTheRecordedIterationAndShortRuns) {
    // MOV A,$FF / MOV A,$F4 / CMP A,#$77 / BNE back: the timer read is overwritten at once, so
    // iterations with and without a tick end alike, but the point after the read differs. Timer
    // 2 ticks every 32 cycles, an iteration takes 12: short runs stop at every point.
    for (int phase = 0; phase < 32; phase++) {
        SCOPED_TRACE(phase);
        auto setup = [phase] {
            Program(0x0400, {0xE4, 0xFF, 0xE4, 0xF4, 0x68, 0x77, 0xD0, 0xF8, 0x3D, 0x2F, 0xFD});
            ApuInputPorts[0] = 0;
            Spc.WriteIo(0xFC, 2);
            Spc.WriteIo(0xF1, 0x04);
            for (int i = 0; i < phase; i++) Spc.Tick();
        };
        std::vector<int> budgets;
        for (int i = 0; i < 40; i++) budgets.push_back(1 + (i * 7) % 13);
        budgets.push_back(100);
        for (int i = 0; i < 40; i++) budgets.push_back(1 + (i * 5) % 11);
        SameBothWays(setup, Budgets(budgets));
    }
}

TEST(Spc700PollLoop, ChangedBytesEndTheShortcut) {
    // With P = 1 the loop reads RAM $01F4, which is changed from outside between runs; the loop
    // body itself is rewritten from outside once.
    auto setup = [] {
        Program(0x0400, {0x40,          // SETP
                         0xE4, 0xF4,    // loop: MOV A,$F4 (RAM $01F4)
                         0x68, 0x55,    // CMP A,#$55
                         0xD0, 0xFA,    // BNE loop
                         0xC4, 0x20,    // MOV $20,A ($0120)
                         0x2F, 0xFE});  // BRA *
        ApuInputPorts[0] = 0x55; // the port is not what the loop reads
    };
    std::vector<Slice> slices = Budgets({100, 7, 3000});
    slices.push_back({3000, [] { ApuRam[0x0404] = 0x68; }});       // CMP A,#$68 from now on
    slices.push_back({3000, [] { ApuRam[0x01F4] = 0x55; }});       // not the value awaited now
    slices.push_back({3000, [] { ApuRam[0x01F4] = 0x68; }});       // the value: the loop ends
    EXPECT_GT(SameBothWays(setup, slices), 6000u);
    EXPECT_EQ(ApuRam[0x0120], 0x68);
}

TEST(Spc700PollLoop, BranchToItselfAndTwoBranchLoop) {
    // BRA * spins with no read at all.
    EXPECT_GT(SameBothWays([] { Program(0x0200, {0x2F, 0xFE}); }, Budgets()), 30000u);
    // The boot ROM's block loop shape: CMP Y,$F4 / BEQ out / BPL back, left by a port change.
    auto setup = [] {
        Program(0x0200, {0x8D, 0x05,    // MOV Y,#5
                         0x7E, 0xF4,    // next: CMP Y,$F4
                         0xF0, 0x02,    // BEQ done
                         0x10, 0xFA,    // BPL next
                         0x2F, 0xFE});  // done: BRA *
        ApuInputPorts[0] = 1;
    };
    std::vector<Slice> slices = Budgets();
    slices.push_back({500, [] { ApuInputPorts[0] = 5; }});
    EXPECT_GT(SameBothWays(setup, slices), 30000u);
    EXPECT_EQ(Spc.PC, 0x0208);
}

TEST(Spc700PollLoop, RejectedLoopBranchInsideACandidateBody) {
    // The inner loop (INC $20 / DEC X / BNE) stores, so it never qualifies; its branch lies in
    // the body of the port wait that follows it, which qualifies. Each wait iteration goes round
    // the inner loop 256 times and leaves $20 one lower: no two iterations are the same.
    auto setup = [] {
        Program(0x0200, {0xCD, 0x02,    // MOV X,#2
                         0xAB, 0x20,    // inner: INC $20
                         0x1D,          // wait: DEC X
                         0xD0, 0xFB,    // BNE inner
                         0xE4, 0xF4,    // MOV A,$F4
                         0x68, 0x55,    // CMP A,#$55
                         0xD0, 0xF7,    // BNE wait
                         0x2F, 0xFE});  // BRA *
        ApuInputPorts[0] = 0;
    };
    std::vector<Slice> slices = Budgets({50, 3000, 9000, 20000, 20000});
    slices.push_back({20000, [] { ApuInputPorts[0] = 0x55; }});
    SameBothWays(setup, slices);
    EXPECT_EQ(Spc.PC, 0x020D);
}

TEST(Spc700PollLoop, CodeInTheIoPageIsNotTaken) {
    // BRA * fetched from the spare registers $F8/$F9: code read through the I/O registers.
    auto setup = [] {
        PowerWithoutIpl();
        Spc.SpareF8 = 0x2F;
        Spc.SpareF9 = 0xFE;
        Spc.PC = 0x00F8;
    };
    EXPECT_EQ(SameBothWays(setup, Budgets({3, 50, 1000})), 0u);
    EXPECT_EQ(Spc.PC, 0x00F8);
}

} // namespace
