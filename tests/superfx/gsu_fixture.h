// A SuperFX on its own: the cartridge memory allocated once, the GSU reset with 32 ROM banks, and
// helpers to place a program in ROM bank 0 (the LoROM view), set registers through the window and
// run lines. Programs here end with STOP, NOP.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/superfx/gsu_state.h"
#include "core/superfx/superfx.h"
#include "support/console_setup.h"

namespace kzvtest {

constexpr uint32_t kLoRomView = 0x800000;
constexpr uint16_t kSfrZ = 0x02, kSfrCy = 0x04, kSfrS = 0x08, kSfrOv = 0x10, kSfrGo = 0x20;
constexpr uint8_t kScmrRon = 0x10, kScmrRan = 0x08;

class GsuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool ready = KzvAllocateCartMemory(Memory);
        ASSERT_TRUE(ready);
        KzvResetCoreSettings();
        Settings.HasSuperFX = 1;
        SetNtscTimings();
        Memory.FrameRate = 60;
        Cpu = {};
        std::memset(Memory.Rom, 0, kRomBufferSize);
        std::memset(Memory.Sram, 0, kSramStoreSize);
        GsuHostLink.nRomBanks = 32;
        KzvRestartSuperFX();
    }

    // ROM bank 0 as the GSU sees it (bank k of the LoROM view).
    static uint8_t *Bank(uint32_t k = 0) { return Memory.Rom + kLoRomView + k * 0x10000; }

    static void Load(std::initializer_list<uint8_t> code, uint32_t at = 0, uint32_t bank = 0)
    {
        std::copy(code.begin(), code.end(), Bank(bank) + at);
    }

    static uint8_t &Window(uint32_t offset) { return Memory.IoRegisters[0x3000 + offset]; }
    static void SetReg(int n, uint16_t v)
    {
        Window(2 * n) = static_cast<uint8_t>(v);
        Window(2 * n + 1) = static_cast<uint8_t>(v >> 8);
    }
    static uint16_t Reg(int n) { return static_cast<uint16_t>(Window(2 * n) | (Window(2 * n + 1) << 8)); }
    static uint16_t Sfr() { return Reg(0x18); }
    static void SetSfrFlags(uint8_t flags) { Window(0x30) = static_cast<uint8_t>((Window(0x30) & kSfrGo) | flags); }

    // Starts at R15 = pc (the write of R15's high byte sets GO and runs one budget) with the ROM
    // enabled; clears the line flag afterwards as the line end does.
    static void Start(uint16_t pc = 0, uint8_t scmr = kScmrRon)
    {
        Window(0x3A) = scmr;
        KzvWriteSuperFXPort(static_cast<uint8_t>(pc), 0x301E);
        KzvWriteSuperFXPort(static_cast<uint8_t>(pc >> 8), 0x301F);
        GsuHostLink.bRanThisLine = 0;
    }

    static void RunLine() { KzvRunSuperFXLine(); }
};

} // namespace kzvtest
