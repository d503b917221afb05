// Allocates the core's memory once for the memory tests and gives each test fresh settings.
#pragma once
#include <gtest/gtest.h>

#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace kzvtest {

class MemoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
    }

    // The byte of a 24-bit address through the read map (null for a block code).
    static uint8_t *ReadByte(uint32_t address)
    {
        const uint64_t e = Memory.ReadMap[KzvMapIndex(address)];
        return KzvIsBlockCode(e) ? nullptr : KzvMapEntryByte(e, address);
    }
    static uint8_t *WriteByte(uint32_t address)
    {
        const uint64_t e = Memory.WriteMap[KzvMapIndex(address)];
        return KzvIsBlockCode(e) ? nullptr : KzvMapEntryByte(e, address);
    }
};

} // namespace kzvtest
