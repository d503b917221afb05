// Cartridges carrying one of the bus-answering chips (OBC1, Cx4, Seta, S-RTC, S-DD1, SPC7110),
// loaded into the core; the tests then talk to the chip through the main processor's bus.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/chips/rtc.h"
#include "core/cpu/bus.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "memory/memory_fixture.h"

namespace kzvtest {

inline ImageSpec ChipSpec(uint8_t map, uint8_t type, uint32_t size = 0x100000, bool hiRom = false)
{
    ImageSpec spec;
    spec.size = size;
    spec.hiRom = hiRom;
    spec.title = "CHIP CART";
    spec.map = map;
    spec.type = type;
    return spec;
}

// A host clock the tests move by hand.
inline int64_t gTestClock = 0;
inline int64_t TestClock() { return gTestClock; }

class ChipCartFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
        ASSERT_TRUE(ready);
    }
    void SetUp() override
    {
        gTestClock = 1000000000;
        KzvRtcHostTime = TestClock;
    }

    static void LoadCart(const ImageSpec &spec, const std::vector<uint8_t> *image = nullptr)
    {
        KzvResetCoreSettings();
        const std::vector<uint8_t> made = image ? *image : MakeImage(spec);
        ASSERT_TRUE(KzvLoadRomFromMemory(Memory, made.data(), made.size(), "chip.sfc"));
    }

    static void Write(uint32_t address, uint8_t value) { KzvCpuWriteByte(value, address); }
    static uint8_t Read(uint32_t address) { return KzvCpuReadByte(address); }
};

} // namespace kzvtest
