// Serial and automatic reads: the bit stream of every device through $4016/$4017, the multitap
// by the I/O line, the latch edges, the automatic read into $4218-$421F, the gun latch.
#include "controls_fixture.h"

#include "core/cpu/io_registers.h"

namespace {

using kzvtest::ControlsTest;

void LatchPulse()
{
    KzvSetJoypadLatch(1);
    KzvSetJoypadLatch(0);
}

// Bit `bit` of n serial reads of a port.
std::string Bits(int port, int n, int bit = 0)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + ((KzvReadJoypadPort(static_cast<uint16_t>(0x4016 + port)) >> bit) & 1));
    return s;
}

uint16_t Word(uint32_t address)
{
    return static_cast<uint16_t>(Memory.IoRegisters[address] | (Memory.IoRegisters[address + 1] << 8));
}

struct Stream {
    const char *name;
    int kind, id;
    void (*set)();
    const char *bits; // 40 reads of port 1 after a latch pulse
};

const Stream kStreams[] = {
    {"joypad A+Start", ControllerJoypad, 2, [] { Controls.Joypads[2].Buttons = kButtonA | kButtonStart; },
     "0001000010000000" "111111111111111111111111"},
    {"joypad B+R", ControllerJoypad, 2, [] { Controls.Joypads[2].Buttons = kButtonB | kButtonR; },
     "1000000000010000" "111111111111111111111111"},
    {"mouse", ControllerMouse, 1,
     [] {
         MouseState &m = Controls.Mice[1];
         m.Buttons = 0x61; // left, speed 2
         m.X = 5;          // right by 5
         m.Y = -3;         // up by 3
     },
     "00000000" "01100001" "10000011" "00000101" "11111111"},
    {"super scope", ControllerSuperScope, 0, [] { Controls.SuperScope.Pending = kScopeFire | kScopePause; },
     "10010000" "11111111111111111111111111111111"},
    {"one justifier", ControllerJustifier, 0,
     [] { Controls.Justifier.Buttons = 0x80 | 0x40 | 0x20 | 0x10; }, // select becomes 1 at the latch
     "000000000000111001010101" "10101000" "11111111"},
    {"justifier pair", ControllerJustifier, 1, [] { Controls.Justifier.Buttons = 0x80 | 0x40 | 0x10; },
     "000000000000111001010101" "11011000" "11111111"},
    {"macs rifle", ControllerMacsRifle, 0, [] { Controls.MacsRifle.Buttons = 1; },
     "1111111111111111111111111111111111111111"},
    {"nothing", ControllerNone, 0, [] {}, "0000000000000000000000000000000000000000"},
};

TEST_F(ControlsTest, SerialBitStreamsOfEveryDevice)
{
    for (const Stream &s : kStreams) {
        SetUp();
        KzvSetController(1, s.kind, static_cast<int8_t>(s.id));
        KzvControlsStopMultis();
        s.set();
        LatchPulse();
        EXPECT_EQ(Bits(1, 40), s.bits) << s.name;
    }
}

TEST_F(ControlsTest, DeviceChangedWhileTheLatchIsHeldReadsAsFreshlyPlugged)
{
    // The game raises the latch through $4016 and holds it; the front end then plugs another
    // device into port 1. The new device is latched: while the line stays high every read gives
    // its first bit and nothing shifts; once the game lowers the line it sends its whole report.
    for (const Stream &s : kStreams) {
        SetUp();
        Controls.Joypads[1].Buttons = kButtonY | kButtonSelect; // the device before the change
        s.set();
        KzvWriteCpuRegister(1, 0x4016);
        KzvSetController(1, s.kind, static_cast<int8_t>(s.id));
        KzvControlsStopMultis();
        if (s.kind != ControllerMouse) { // a mouse read under the latch steps its speed instead
            EXPECT_EQ(Bits(1, 3), std::string(3, s.bits[0])) << s.name << ": reads with the latch held";
        }
        KzvWriteCpuRegister(0, 0x4016);
        EXPECT_EQ(Bits(1, 40), s.bits) << s.name;
    }
}

TEST_F(ControlsTest, ResetWithTheLatchHeldLeavesItLow)
{
    // A reset clears the $4016 image with the line: the next read shifts without a new latch.
    Controls.Joypads[0].Buttons = kButtonB | kButtonY;
    KzvWriteCpuRegister(1, 0x4016);
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    KzvControlsStopMultis();
    EXPECT_EQ(Controls.JoypadStrobe, 0);
    EXPECT_EQ(Bits(0, 3), "110");
}

TEST_F(ControlsTest, PortByteCarriesOpenBusAndFixedBits)
{
    CpuOpenBus = 0xE3;
    Controls.Joypads[0].Buttons = kButtonB;
    LatchPulse();
    EXPECT_EQ(KzvReadJoypadPort(0x4016), 0xE1);
    EXPECT_EQ(KzvReadJoypadPort(0x4017), 0xE0 | 0x1C);
    EXPECT_EQ(KzvReadJoypadPort(1), 0xE0 | 0x1C) << "1 names port 1 too";
    EXPECT_EQ(KzvReadJoypadPort(0x4018), 0xE3) << "another address is refused";
    // With the latch held high the counters stay and B answers.
    KzvSetJoypadLatch(1);
    EXPECT_EQ(Bits(0, 3), "111");
    KzvSetJoypadLatch(0);
    EXPECT_EQ(Bits(0, 2), "10");
}

TEST_F(ControlsTest, ReadCountersStopAt255)
{
    LatchPulse();
    for (int i = 0; i < 300; ++i)
        KzvReadJoypadPort(0x4017); // joypad 2, nothing held
    EXPECT_EQ(Controls.port2_read_idx[0], 255);
    EXPECT_EQ(Bits(0, 17), "00000000000000001");
}

TEST_F(ControlsTest, MultitapSlotsByTheIoLine)
{
    KzvSetController(1, ControllerMp5, 0, -1, 2, 3);
    KzvControlsStopMultis();
    Controls.Joypads[0].Buttons = kButtonB | kButtonA;
    Controls.Joypads[2].Buttons = kButtonY;
    Controls.Joypads[3].Buttons = kButtonSelect;
    Memory.IoRegisters[0x4213] = 0x80; // port 1's line high: slots 0 and 1
    LatchPulse();
    EXPECT_EQ(Bits(1, 18, 0), "100000001000000011");
    EXPECT_EQ(Controls.port2_read_idx[0], 18);
    Memory.IoRegisters[0x4213] = 0x00; // low: slots 2 and 3, on the second counter
    EXPECT_EQ(Bits(1, 17, 0), "01000000000000001");
    LatchPulse();
    EXPECT_EQ(Bits(1, 17, 1), "00100000000000001");
    EXPECT_EQ(Bits(1, 1, 1), "1");
    // The slot-1 bit stays 0 for an empty slot; the latch held high answers bit 1.
    Memory.IoRegisters[0x4213] = 0x80;
    LatchPulse();
    EXPECT_EQ(Bits(1, 20, 1), "00000000000000000000");
    KzvSetJoypadLatch(1);
    EXPECT_EQ(KzvReadJoypadPort(0x4017) & 3, 2);
}

TEST_F(ControlsTest, NewSelectionWaitsForTheFallingLatch)
{
    KzvSetController(0, ControllerMouse, 0);
    Controls.Joypads[0].Buttons = kButtonB;
    EXPECT_EQ(Controls.CurrentDevices[0], 0);
    KzvSetJoypadLatch(1);
    EXPECT_EQ(Controls.CurrentDevices[0], 0);
    EXPECT_EQ(Bits(0, 1), "1") << "still the joypad";
    KzvSetJoypadLatch(0);
    EXPECT_EQ(Controls.CurrentDevices[0], DeviceMouse1);
}

TEST_F(ControlsTest, LatchHighCyclesMouseSpeedAndJustifierSelectAlternates)
{
    Select(ControllerMouse, 0, ControllerJustifier, 0);
    KzvSetJoypadLatch(1);
    std::string speeds;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KzvReadJoypadPort(0x4016) & 1, 0);
        speeds += static_cast<char>('0' + ((Controls.Mice[0].Buttons >> 4) & 3));
    }
    EXPECT_EQ(speeds, "1201");
    KzvSetJoypadLatch(0);
    EXPECT_EQ(Controls.Justifier.Buttons & kJustifierSelect, kJustifierSelect);
    LatchPulse();
    EXPECT_EQ(Controls.Justifier.Buttons & kJustifierSelect, 0);
}

TEST_F(ControlsTest, MouseMotionIsReportedAt127CountsALatch)
{
    Select(ControllerMouse, 0, ControllerNone, 0);
    Controls.Mice[0].X = 300;
    std::vector<int> deltas;
    for (int i = 0; i < 3; ++i) {
        LatchPulse();
        deltas.push_back(Controls.Mice[0].DeltaX);
    }
    EXPECT_EQ(deltas, (std::vector<int>{0x7F, 0x7F, 0x2E}));
    Controls.Mice[0].X = 300 - 200;
    LatchPulse();
    EXPECT_EQ(Controls.Mice[0].DeltaX, 0xFF);
    LatchPulse();
    EXPECT_EQ(Controls.Mice[0].DeltaX, 0x80 + 73);
    LatchPulse();
    EXPECT_EQ(Controls.Mice[0].DeltaX, 0);
}

TEST_F(ControlsTest, SuperScopeReportsPauseOncePerPress)
{
    Select(ControllerJoypad, 0, ControllerSuperScope, 0);
    MapButton(1, "Superscope Pause");
    MapButton(2, "Superscope Fire");
    Press(1);
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, kScopePause);
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, 0);
    // Fire held: reported once, unless turbo is on.
    Press(2);
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, kScopeFire);
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, 0);
    Controls.SuperScope.Held |= kScopeTurbo | kScopeOffscreen;
    Controls.SuperScope.Pending = kScopeFire;
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, kScopeFire | kScopeTurbo | kScopeOffscreen);
    LatchPulse();
    EXPECT_EQ(Controls.SuperScope.Report, kScopeFire | kScopeTurbo | kScopeOffscreen);
}

TEST_F(ControlsTest, AutomaticReadOfEveryDevice)
{
    const struct {
        const char *name;
        int kind, id;
        void (*set)();
        uint16_t joy, joyHigh;
        uint8_t counter;
    } cases[] = {
        {"joypad", ControllerJoypad, 1, [] { Controls.Joypads[1].Buttons = 0x8090; }, 0x8090, 0, 16},
        {"mouse", ControllerMouse, 0, [] { Controls.Mice[0].Buttons = 0x41; }, 0x0041, 0, 16},
        {"super scope", ControllerSuperScope, 0, [] { Controls.SuperScope.Pending = kScopeCursor; }, 0x40FF, 0, 16},
        {"justifier", ControllerJustifier, 0, [] {}, 0x000E, 0, 16},
        {"justifier pair", ControllerJustifier, 1, [] {}, 0x000E, 0, 16},
        {"rifle", ControllerMacsRifle, 0, [] { Controls.MacsRifle.Buttons = 1; }, 0x01FF, 0, 16},
        {"multitap", ControllerMp5, 4, [] { Controls.Joypads[4].Buttons = 0x1000; Controls.Joypads[5].Buttons = 0x20; },
         0x1000, 0x0020, 16},
        {"nothing", ControllerNone, 0, [] {}, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        Memory.IoRegisters[0x4213] = 0xC0;
        Memory.IoRegisters[0x421B] = Memory.IoRegisters[0x421F] = 0x55;
        if (c.kind == ControllerMp5)
            KzvSetController(1, c.kind, 4, 5, -1, -1);
        else
            KzvSetController(1, c.kind, static_cast<int8_t>(c.id));
        KzvControlsStopMultis(); // current before the read's latch pulse
        c.set();
        KzvAutoJoypadRead();
        EXPECT_EQ(Controls.CurrentDevices[1], Controls.SelectedDevices[1]) << c.name;
        EXPECT_EQ(Controls.JoypadStrobe, 0) << c.name;
        EXPECT_EQ(Word(0x421A), c.joy) << c.name;
        EXPECT_EQ(Word(0x421E), c.joyHigh) << c.name;
        EXPECT_EQ(Controls.port2_read_idx[0], c.counter) << c.name;
        EXPECT_EQ(Word(0x4218), 0) << "joypad 1 holds nothing";
    }
    // Serial reads continue at bit 16: the mouse's motion bytes follow.
    SetUp();
    Select(ControllerMouse, 0, ControllerNone, 0);
    Controls.Mice[0].X = 3;
    KzvAutoJoypadRead();
    EXPECT_EQ(Bits(0, 16), "0000000000000011");
    EXPECT_EQ(Bits(0, 2), "11");
}

TEST_F(ControlsTest, GunLatchPositionIsClamped)
{
    const struct {
        int x, y, h, v;
    } cases[] = {{-5, 300, 40, 224}, {0, 0, 40, 1}, {100, 50, 140, 51}, {255, 223, 295, 224}, {400, -9, 295, 1}};
    for (const auto &c : cases) {
        KzvLatchGunPosition(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y));
        EXPECT_EQ(Ppu.GunHLatch, c.h) << c.x;
        EXPECT_EQ(Ppu.GunVLatch, c.v) << c.y;
    }
    Ppu.ScreenHeight = 239;
    KzvLatchGunPosition(0, 300);
    EXPECT_EQ(Ppu.GunVLatch, 239);
}

} // namespace
