// The quiet boundaries' handlers, which add time without event tests where no scanline event can
// fall due before they end, against the tested handlers they stand for: from the same machine,
// with the next event placed at every distance that matters, both must leave the same registers,
// flags, time, open-bus byte and memory, and run the event at the same cycle. No handler may take
// more time than the bound its event-free run relies on.
#include "cpu_fixture.h"

#include <algorithm>
#include <random>

#include "core/cpu/main_cpu.h"
#include "core/cpu/scheduler.h"

using namespace cputest;

namespace {

constexpr int32_t kStart = 100;

// Every bank shows the same 64 KiB, so that one buffer holds all a handler can change; the
// $6000-$6FFF block of every bank reads open bus and drops writes through the register path.
std::vector<uint8_t> &Mirror()
{
    static std::vector<uint8_t> mirror(0x10000);
    return mirror;
}

void MapMirror()
{
    MapFlat();
    const uint64_t plain = KzvMapEntryFor(Mirror().data(), 0);
    for (uint32_t i = 0; i < kMapEntries; ++i)
        Memory.ReadMap[i] = Memory.WriteMap[i] = (i & 0xF) == 6 ? uint64_t{BlockNone} : plain;
}

// Bytes that lead addresses into the 12-cycle region $4000-$41FF and to bank and page ends.
uint8_t EdgeByte(std::mt19937 &rng)
{
    static constexpr uint8_t kEdges[7] = {0x00, 0x40, 0x41, 0xFF, 0x80, 0x01, 0x7F};
    const uint32_t r = rng();
    return (r & 7) == 7 ? static_cast<uint8_t>(r >> 8) : kEdges[r & 7];
}

// A machine state reaching the slow edges: the 12-cycle region for code, direct page, stack and
// operands, a direct page off its page start, indexes crossing pages. The memory image is shared;
// each start has operand bytes of its own.
struct Start {
    Regs In;
    uint16_t PC;
    uint8_t Operands[3];
};

Start MakeStart(std::mt19937 &rng, int table)
{
    const auto pick = [&](std::initializer_list<uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
    };
    const auto any = [&](uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(rng); };
    static constexpr uint16_t kModes[5] = {kE | kM | kX, kM | kX, kM, kX, 0};
    Start s;
    Regs &r = s.In;
    r.P = static_cast<uint16_t>(kModes[table] | (any(256) & 0xCF));
    const bool e = table == kzvop::TableE1;
    r.A = static_cast<uint16_t>(any(0x10000));
    const uint32_t indexRange = (kModes[table] & kX) ? 0x100 : 0x200;
    r.X = static_cast<uint16_t>(any(indexRange));
    r.Y = static_cast<uint16_t>(any(indexRange));
    r.S = static_cast<uint16_t>(e ? 0x0100 | any(0x100) : pick({0x41F0, 0x4100, 0x01FF, any(0x10000)}));
    r.D = static_cast<uint16_t>(pick({0x0000, 0x4101, 0x41F7, 0x4000, any(0x10000)}));
    r.DB = static_cast<uint8_t>(pick({0x00, 0x00, 0x7E, any(256)}));
    s.PC = static_cast<uint16_t>(pick({0x4000 + any(0x1F0), 0x8000 + any(0x7FF0), 0x40F8 + any(8)}));
    for (uint8_t &b : s.Operands)
        b = EdgeByte(rng);
    return s;
}

std::vector<uint8_t> &Image()
{
    static std::vector<uint8_t> image(0x10000);
    return image;
}

// The machine after the opcode fetch of `opcode`, with the next event at `eventAt` (an H-blank
// start, after which none follows).
void Enter(const Start &s, uint8_t opcode, int32_t eventAt)
{
    std::memcpy(Mirror().data(), Image().data(), Mirror().size());
    Mirror()[s.PC] = opcode;
    for (int i = 0; i < 3; ++i)
        Mirror()[static_cast<uint16_t>(s.PC + 1 + i)] = s.Operands[i];
    PrepareProcessor(s.In, s.PC);
    Cpu.QuietUntil = kCheckNow;
    Cpu.NextEvent = eventAt;
    Timings.HDMAStart = kNoEvents;
    CpuOpenBus = opcode;
    Cpu.Cycles = kStart + Cpu.MemSpeed;
    Registers.PC++;
}

std::vector<int32_t> &EventCycles()
{
    static std::vector<int32_t> cycles;
    return cycles;
}

void RecordEvent()
{
    EventCycles().push_back(Cpu.Cycles);
}

// Everything a handler may change.
struct Outcome {
    KzvCpuRegisters Regs;
    uint8_t C, Z, N, V;
    uint32_t ShiftedPB, ShiftedDB;
    const KzvOpcodeHandler *Table;
    int32_t Cycles, MemSpeed, IRQFlagChanging;
    uint8_t OpenBus, Waiting;
    uint32_t Flags;
    std::vector<int32_t> Events;
    std::vector<uint8_t> Bytes;
};

Outcome RunHandler(KzvOpcodeHandler handler)
{
    EventCycles().clear();
    KzvLineEventObserver = RecordEvent;
    handler();
    KzvLineEventObserver = nullptr;
    return {Registers,        FlagCache.C,     FlagCache.Z,      FlagCache.N,
            FlagCache.V,      FlagCache.ShiftedPB, FlagCache.ShiftedDB, FlagCache.CurrentOpcodeTable,
            Cpu.Cycles,       Cpu.MemSpeed,    Timings.IRQFlagChanging, CpuOpenBus,
            Cpu.WaitingForInterrupt, Cpu.Flags, EventCycles(),    Mirror()};
}

void ExpectSame(const Outcome &tested, const Outcome &free)
{
    EXPECT_EQ(free.Regs.A, tested.Regs.A);
    EXPECT_EQ(free.Regs.X, tested.Regs.X);
    EXPECT_EQ(free.Regs.Y, tested.Regs.Y);
    EXPECT_EQ(free.Regs.S, tested.Regs.S);
    EXPECT_EQ(free.Regs.D, tested.Regs.D);
    EXPECT_EQ(free.Regs.DB, tested.Regs.DB);
    EXPECT_EQ(free.Regs.P, tested.Regs.P);
    EXPECT_EQ(free.Regs.PB, tested.Regs.PB);
    EXPECT_EQ(free.Regs.PC, tested.Regs.PC);
    EXPECT_EQ(free.C, tested.C);
    EXPECT_EQ(free.Z, tested.Z);
    EXPECT_EQ(free.N, tested.N);
    EXPECT_EQ(free.V, tested.V);
    EXPECT_EQ(free.ShiftedPB, tested.ShiftedPB);
    EXPECT_EQ(free.ShiftedDB, tested.ShiftedDB);
    EXPECT_EQ(free.Table, tested.Table);
    EXPECT_EQ(free.Cycles, tested.Cycles) << "cycles";
    EXPECT_EQ(free.MemSpeed, tested.MemSpeed);
    EXPECT_EQ(free.IRQFlagChanging, tested.IRQFlagChanging);
    EXPECT_EQ(free.OpenBus, tested.OpenBus) << "open bus";
    EXPECT_EQ(free.Waiting, tested.Waiting);
    EXPECT_EQ(free.Flags, tested.Flags);
    EXPECT_EQ(free.Events, tested.Events) << "event cycles";
    EXPECT_TRUE(free.Bytes == tested.Bytes) << "memory";
}

int32_t Bound(int table, unsigned opcode)
{
    return kzvop::MaxHandlerCycles(opcode, kzvop::CanonicalMode(kzvop::kSharingPattern[opcode] - '0', table),
                                   KzvMainCpu::kWaitCycles, KzvMainCpu::kLongJumpExtraCycles);
}

} // namespace

TEST(EventFreeHandlers, MatchTheTestedHandlersWhereverTheNextEventFalls)
{
    MapMirror();
    std::mt19937 rng(30);
    for (int table = kzvop::TableE1; table <= kzvop::TableM0X0; ++table) {
        for (uint8_t &b : Image())
            b = EdgeByte(rng);
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const int32_t bound = Bound(table, static_cast<int>(opcode));
            for (int n = 0; n < 16; ++n) {
                const Start s = MakeStart(rng, table);
                Enter(s, static_cast<uint8_t>(opcode), kNoEvents);
                const int32_t entry = Cpu.Cycles;
                const Outcome alone = RunHandler(CpuOpcodeTables[table][opcode]);
                const int32_t took = alone.Cycles - entry;
                if (bound >= 0) {
                    ASSERT_LE(took, bound) << "table " << table << " opcode " << std::hex << opcode;
                }
                // The event just at the entry, inside, at the end, just past the bound, far off.
                const int32_t last = std::max(bound, took);
                for (int32_t at : {0, took / 2, took, took + 1, last + 1}) {
                    SCOPED_TRACE(testing::Message() << "table " << table << " opcode " << std::hex << opcode
                                                    << std::dec << " event " << at << " after entry, took " << took);
                    Enter(s, static_cast<uint8_t>(opcode), entry + at);
                    const Outcome tested = RunHandler(CpuOpcodeTables[table][opcode]);
                    Enter(s, static_cast<uint8_t>(opcode), entry + at);
                    const Outcome free = RunHandler(CpuEventFreeOpcodeTables[table][opcode]);
                    ExpectSame(tested, free);
                    if (testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
}
