// A console with work RAM, a ROM block at $00:8000, LoROM save RAM at $70:0000 and the register
// windows mapped, and an empty cheat list with cheats off.
#pragma once
#include <gtest/gtest.h>

#include "core/cpu/bus.h"
#include "core/services/cheats.h"
#include "support/console_setup.h"

namespace kzvtest {

constexpr uint32_t kRomAddress = 0x008000;
constexpr uint32_t kSramAddress = 0x700000;
constexpr uint32_t kWramAddress = 0x7E0010;

class CheatConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool allocated = KzvAllocateCartMemory(Memory);
        ASSERT_TRUE(allocated);
        ResetConsoleState();
        MapSystemAndWram();
        Memory.ReadMap[KzvMapIndex(kRomAddress)] = KzvMapEntryFor(Memory.Rom, kRomAddress & 0xF000);
        Memory.SramMask = 0x1FFF;
        Memory.ReadMap[KzvMapIndex(kSramAddress)] = BlockLoRomSram;
        CheatList = {};
    }
    void TearDown() override { CheatList = {}; }

    static uint8_t &Wram(uint32_t address) { return Memory.Wram[address & 0x1FFFF]; }
};

} // namespace kzvtest
