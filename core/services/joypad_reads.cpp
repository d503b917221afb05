/*
 * Models the two controller ports as the game reads them. Raising the latch clears the bit
 * counters and freezes or refreshes each device's report; reads with the latch low then hand out
 * that report bit by bit. The automatic read performs the same latch itself, writes the first 16
 * bits to the result registers and leaves the counters at 16, so manual reads carry on behind
 * them. A newly selected device becomes current only when the latch falls, so a report is not
 * switched to another device halfway.
 */
#include "core/services/joypad_reads.h"

#include <algorithm>
#include <cstdio>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"
#include "core/services/command_execution.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "core/services/movie.h"

namespace {

// Fixed first 24 bits of a Justifier, lowest bit first.
constexpr uint32_t kJustifierSignature = 0xAA7000;
constexpr uint8_t kJustifierOneMask = 0xA8; // trigger 1, start 1, select
constexpr uint8_t kPort1Bits = 0x1C;        // $4017 bits 2-4 read as 1
constexpr uint16_t kGunLeft = 40, kGunRight = 295;

// The I/O line of a port picks which pair of multitap joypads answers: bit 6 for port 0, bit 7 for
// port 1.
bool IoLine(int port)
{
    return (Memory.IoRegisters[0x4213] >> (port == 0 ? 6 : 7)) & 1;
}

uint8_t &Counter(int port, int line)
{
    return KzvReadCounters(port)[line];
}

// Returns the count from before the step. It stops at 255, so a game that reads on and on keeps
// getting the bits past the end instead of the report starting again.
uint8_t Advance(uint8_t &counter)
{
    const uint8_t c = counter;
    if (counter < 255)
        ++counter;
    return c;
}

// Bit c of a joypad's 16-bit report, 1 past it.
uint8_t PadBit(int pad, uint8_t c)
{
    // An empty slot reads 0 at any count, while a connected pad reads 1 after its 16 bits; the
    // difference shows that a pad is there.
    if (pad < 0 || pad >= kJoypadCount)
        return 0;
    return c < 16 ? (Controls.Joypads[pad].Buttons >> (15 - c)) & 1 : 1;
}

void LatchDevice(int port)
{
    const PortDevice device = Controls.CurrentDevices[port];
    switch (device) {
    case DeviceMp5:
        for (const int8_t pad : Controls.Mp5Pads[port])
            if (pad >= 0 && pad < kJoypadCount)
                KzvPollDeviceSlot(pad);
        break;
    case DeviceMouse1:
    case DeviceMouse2:
        KzvPollDeviceSlot(device);
        // During movie playback the motion in place is kept, not recomputed from the pointer.
        if (!KzvMoviePlaying())
            KzvUpdateMouseDelta(device);
        break;
    case DeviceSuperScope: {
        SuperScopeState &s = Controls.SuperScope;
        // Builds the report from the pending buttons. A shot takes the held turbo bit, and a shot
        // or cursor press takes the held off-screen bit. Pause is reported once. Fire and cursor
        // are also dropped unless turbo is held: pending 0x80 with held 0x80 reports 0x80 and
        // leaves 0, but with held 0xA0 it reports 0xA0 and keeps it for the next latch.
        uint8_t r = s.Pending;
        if (r & kScopeFire)
            r = static_cast<uint8_t>((r & ~kScopeTurbo) | (s.Held & kScopeTurbo));
        if (r & (kScopeFire | kScopeCursor))
            r = static_cast<uint8_t>((r & ~kScopeOffscreen) | (s.Held & kScopeOffscreen));
        s.Report = r;
        s.Pending = r & ~kScopePause;
        if (!(s.Held & kScopeTurbo))
            s.Pending &= ~(kScopeFire | kScopeCursor);
        KzvPollDeviceSlot(DeviceSuperScope);
        break;
    }
    case DeviceJustifier:
        // Each latch flips the select bit, which is part of the report, so the two guns take
        // turns.
        Controls.Justifier.Buttons ^= kJustifierSelect;
        KzvPollDeviceSlot(DeviceJustifier);
        break;
    case DeviceJustifierPair:
        // One slot is polled before the flip and the other after it, so each poll sees its own
        // state of the select bit.
        KzvPollDeviceSlot(DeviceJustifierPair);
        Controls.Justifier.Buttons ^= kJustifierSelect;
        KzvPollDeviceSlot(DeviceJustifier);
        break;
    default:
        if ((device >= 0 && device < kJoypadCount) || device == DeviceMacsRifle)
            KzvPollDeviceSlot(device);
        break;
    }
}

// A read with the latch held high: the counters stay.
uint8_t ReadLatched(int port)
{
    const PortDevice device = Controls.CurrentDevices[port];
    switch (device) {
    case DeviceMp5:
        // With the latch high a multitap raises only its second data line, which is how games
        // detect it.
        return 0x02;
    case DeviceMouse1:
    case DeviceMouse2: {
        uint8_t &buttons = Controls.Mice[device - DeviceMouse1].Buttons;
        const int speed = (buttons >> 4) & 3;
        // Each read with the latch high moves the mouse to its next speed: 0, 1, 2 and back to 0.
        // A stored 3 also goes to 0.
        buttons = static_cast<uint8_t>((buttons & ~0x30) | ((speed >= 2 ? 0 : speed + 1) << 4));
        return 0;
    }
    case DeviceSuperScope:
        return Controls.SuperScope.Report >> 7;
    case DeviceMacsRifle:
        // The rifle has no serial report: each read polls it and returns its live bit 0, and no
        // counter moves.
        KzvPollDeviceSlot(DeviceMacsRifle);
        return Controls.MacsRifle.Buttons & 1;
    default:
        return (device >= 0 && device < kJoypadCount) ? Controls.Joypads[device].Buttons >> 15 : 0;
    }
}

uint8_t ReadMp5(int port)
{
    // A high I/O line selects slots 0 and 1, a low one slots 2 and 3. Each pair has its own
    // counter, so switching the line between reads keeps both places. The second pad answers in
    // bit 1.
    const int line = IoLine(port) ? 0 : 1;
    const uint8_t c = Advance(Counter(port, line));
    const int8_t first = Controls.Mp5Pads[port][2 * line], second = Controls.Mp5Pads[port][2 * line + 1];
    return static_cast<uint8_t>(PadBit(first, c) | (PadBit(second, c) << 1));
}

// A read with the latch low: the next bit of the device's report.
uint8_t ReadSerial(int port)
{
    const PortDevice device = Controls.CurrentDevices[port];
    if (device == DeviceMp5)
        return ReadMp5(port);
    if (device == DeviceMacsRifle) {
        KzvPollDeviceSlot(DeviceMacsRifle);
        return Controls.MacsRifle.Buttons & 1;
    }
    const uint8_t c = Advance(Counter(port, 0));
    switch (device) {
    case DeviceMouse1:
    case DeviceMouse2: {
        const MouseState &m = Controls.Mice[device - DeviceMouse1];
        // The report is eight zeros, then buttons, vertical and horizontal motion, each high bit
        // first: count 16 returns bit 7 of DeltaY.
        if (c < 8)
            return 0;
        if (c < 16)
            return (m.Buttons >> (15 - c)) & 1;
        if (c < 24)
            return (m.DeltaY >> (23 - c)) & 1;
        if (c < 32)
            return (m.DeltaX >> (31 - c)) & 1;
        return 1;
    }
    case DeviceSuperScope:
        return c < 8 ? (Controls.SuperScope.Report >> (7 - c)) & 1 : 1;
    case DeviceJustifier:
    case DeviceJustifierPair: {
        // The signature goes out lowest bit first, the button byte highest bit first. With a
        // single gun, the second gun's bits are masked to 0.
        if (c < 24)
            return (kJustifierSignature >> c) & 1;
        if (c < 32) {
            const uint8_t mask = device == DeviceJustifier ? kJustifierOneMask : 0xFF;
            return ((Controls.Justifier.Buttons & mask) >> (31 - c)) & 1;
        }
        return 1;
    }
    default:
        return (device >= 0 && device < kJoypadCount) ? PadBit(device, c) : 0;
    }
}

void WriteWord(uint32_t address, uint16_t value)
{
    Memory.IoRegisters[address] = static_cast<uint8_t>(value);
    Memory.IoRegisters[address + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t PadButtons(int8_t pad)
{
    return (pad >= 0 && pad < kJoypadCount) ? Controls.Joypads[pad].Buttons : 0;
}

void AutoReadPort(int p)
{
    const PortDevice device = Controls.CurrentDevices[p];
    uint16_t first = 0, second = 0;
    int counter = 0; // line whose counter moves to 16, -1 none
    switch (device) {
    case DeviceNone:
        counter = -1;
        break;
    case DeviceMp5: {
        counter = IoLine(p) ? 0 : 1;
        first = PadButtons(Controls.Mp5Pads[p][2 * counter]);
        second = PadButtons(Controls.Mp5Pads[p][2 * counter + 1]);
        break;
    }
    case DeviceMouse1:
    case DeviceMouse2:
        // The first eight serial bits of a mouse are 0, so its buttons form the low byte.
        first = Controls.Mice[device - DeviceMouse1].Buttons;
        break;
    case DeviceSuperScope:
        // The scope sends its eight bits first and ones after them, hence the low byte of 0xFF.
        first = static_cast<uint16_t>(0xFF | (Controls.SuperScope.Report << 8));
        break;
    case DeviceJustifier:
    case DeviceJustifierPair:
        // The first 16 signature bits as they arrive: only counts 12, 13 and 14 are 1, which land
        // in bits 3, 2 and 1.
        first = 0x000E;
        break;
    case DeviceMacsRifle:
        first = static_cast<uint16_t>(0xFF | (Controls.MacsRifle.Buttons << 8));
        break;
    default:
        if (device >= 0 && device < kJoypadCount)
            first = Controls.Joypads[device].Buttons;
        else
            counter = -1;
        break;
    }
    // Port 0 fills $4218 and $421C, port 1 $421A and $421E; the second word is nonzero only for a
    // multitap.
    WriteWord(0x4218 + 2 * p, first);
    WriteWord(0x421C + 2 * p, second);
    if (counter >= 0)
        Counter(p, counter) = 16;
}

} // namespace

void KzvSetJoypadLatch(uint8_t level)
{
    if (!level) {
        // Only a real fall from high to low takes over the selected devices; further low writes do
        // nothing.
        if (Controls.JoypadStrobe) {
            Controls.JoypadStrobe = 0;
            Controls.CurrentDevices[0] = Controls.SelectedDevices[0];
            Controls.CurrentDevices[1] = Controls.SelectedDevices[1];
        }
        return;
    }
    // Repeated high writes must not latch again, or they would clear the counters and flip the
    // Justifier select bit once more.
    if (Controls.JoypadStrobe)
        return;
    for (int port = 0; port < kPortCount; ++port) {
        Counter(port, 0) = Counter(port, 1) = 0;
        LatchDevice(port);
    }
    Controls.JoypadStrobe = 1;
}

uint8_t KzvReadJoypadPort(uint16_t address)
{
    int port;
    if (address == 0x4016 || address == 0)
        port = 0;
    else if (address == 0x4017 || address == 1)
        port = 1;
    else {
        std::fprintf(stderr, "ERROR: KzvReadJoypadPort called with unknown port 0x%04x\n", address);
        return CpuOpenBus;
    }
    // The two data bits are cleared from the open bus value so that the device alone decides them.
    uint8_t result = static_cast<uint8_t>((CpuOpenBus & ~0x03) | (port == 1 ? kPort1Bits : 0));
    result |= Controls.JoypadStrobe ? ReadLatched(port) : ReadSerial(port);
    return result;
}

void KzvAutoJoypadRead()
{
    // Does nothing if the game already holds the latch high; the steps below then perform the fall
    // in either case.
    KzvSetJoypadLatch(1);
    Controls.CurrentDevices[0] = Controls.SelectedDevices[0];
    Controls.CurrentDevices[1] = Controls.SelectedDevices[1];
    Controls.JoypadStrobe = 0;
    // A state load takes the latch level from the register image: it must show the line low now,
    // also when the game's last $4016 write had raised it.
    Memory.IoRegisters[0x4016] &= ~1;
    // Runs after the latch and before the registers are written, so device state it changes still
    // reaches this frame's results.
    KzvMovieUpdateFrame(false);
    for (int p = 0; p < kPortCount; ++p)
        AutoReadPort(p);
}

void KzvLatchGunPosition(int16_t x, int16_t y)
{
    // Keeps the height at 1 or more, as clamp needs an upper bound not below 0. With 224 lines, y
    // 230 latches 224; x -5 latches 40 and x 255 latches 295.
    const int bottom = std::max<int>(Ppu.ScreenHeight, 1) - 1;
    Ppu.GunHLatch = static_cast<uint16_t>(std::clamp<int>(x + 40, kGunLeft, kGunRight));
    Ppu.GunVLatch = static_cast<uint16_t>(std::clamp<int>(y, 0, bottom) + 1);
}
