#include "core/ppu/counters.h"

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/ppu/ppu_state.h"

// The two long dots of a normal line begin at these cycles and last 6 cycles instead of 4.
static constexpr int32_t kLongDot1 = 1292;
static constexpr int32_t kLongDot2 = 1308;
// The counters latch 2 cycles into the bus cycle that asks for it.
static constexpr int32_t kLatchDelay = 2;

static inline bool GunPositionPassed()
{
    const int32_t gunLine = Ppu.GunVLatch;
    return Cpu.V_Counter > gunLine || (Cpu.V_Counter == gunLine && Cpu.Cycles >= 4 * Ppu.GunHLatch);
}

static inline bool LatchLineHigh(uint8_t force)
{
    return force || (Memory.IoRegisters[0x4213] & 0x80);
}

void KzvLatchCounters(uint8_t force)
{
    uint8_t *io = Memory.IoRegisters;
    if (LatchLineHigh(force)) {
        int32_t line = Cpu.V_Counter;
        int32_t c = Cpu.Cycles + kLatchDelay;
        if (c >= Timings.H_Max) { // the latch falls into the next line
            c -= Timings.H_Max;
            line = line + 1 < Timings.V_Max ? line + 1 : 0;
        }
        Ppu.VBeamPosLatched = static_cast<uint16_t>(line);
        Ppu.HVBeamCounterLatched = 1;
        if (Timings.H_Max == Timings.H_Max_Master) {
            if (c >= kLongDot1) {
                c -= 2;
            }
            if (c >= kLongDot2) {
                c -= 2;
            }
        }
        Ppu.HBeamPosLatched = static_cast<uint16_t>(c / 4);
        io[0x213F] |= 0x40;
    }
    if (GunPositionPassed()) {
        Ppu.GunVLatch = kNoGunLatch;
    }
}

void KzvApplyPendingGunLatch(uint8_t force)
{
    if (!GunPositionPassed()) {
        return;
    }
    if (LatchLineHigh(force)) {
        Ppu.HVBeamCounterLatched = 1;
        Ppu.VBeamPosLatched = Ppu.GunVLatch;
        Ppu.HBeamPosLatched = Ppu.GunHLatch;
        Memory.IoRegisters[0x213F] |= 0x40;
    }
    Ppu.GunVLatch = kNoGunLatch;
}
