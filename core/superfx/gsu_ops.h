// Steps shared by the GSU instruction handlers: the finish, the result store, flags, operand
// bytes and RAM words. Internal to core/superfx.
#pragma once
#include <cstdint>

#include "core/superfx/gsu_state.h"

namespace gsu {

inline uint32_t &Reg(int n)
{
    return GsuState.avReg[n];
}

// Source operand: the low 16 bits of Sreg.
inline uint32_t Source()
{
    return *GsuState.pvSreg & 0xFFFF;
}

inline void ResetPrefixes()
{
    GsuState.vStatusReg &= ~kSfrPrefixBits;
    GsuState.pvSreg = GsuState.pvDreg = &GsuState.avReg[0];
}

// Clears ALT1, ALT2 and B, steps R15, and points Sreg and Dreg back at R0.
inline void Finish()
{
    ResetPrefixes();
    ++GsuState.avReg[15];
}

// Stores into a register cell; a store into R14 reloads the ROM buffer.
inline void Store(uint32_t *cell, uint32_t value)
{
    *cell = value;
    if (cell == &GsuState.avReg[14])
        GsuReloadRomBuffer();
}

// Finish, then Dreg = r (after the R15 step, so a result into R15 jumps past the delay byte).
inline void Result(uint32_t r)
{
    uint32_t *const d = GsuState.pvDreg;
    Finish();
    Store(d, r);
}

inline void SetSignZero(uint32_t r)
{
    GsuState.vSign = r;
    GsuState.vZero = r;
}

// vOverflow value for a set or clear OV.
inline uint32_t OverflowFlag(bool set)
{
    return set ? 0x10000u : 0u;
}

// One operand byte consumed: R15 steps and the pipe refills from it.
inline void Advance()
{
    KzvGsuState &g = GsuState;
    ++g.avReg[15];
    g.vPipe = GsuFetchInstructionByte();
}

inline uint8_t &RamByte(uint32_t address)
{
    return GsuState.pvRamBank[address & 0xFFFF];
}

// A word at a: low byte at a, high byte at a XOR 1.
inline uint32_t RamWord(uint32_t address)
{
    return RamByte(address) | (RamByte(address ^ 1) << 8);
}

inline void PutRamWord(uint32_t address, uint32_t value)
{
    RamByte(address) = static_cast<uint8_t>(value);
    RamByte(address ^ 1) = static_cast<uint8_t>(value >> 8);
}

} // namespace gsu
