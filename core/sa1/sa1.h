// What the rest of the core sees of the SA-1.
#pragma once
#include <cstdint>

// The SA-1's own read and write maps, in the entry format of the main processor's maps; the
// SA-1 gives codes 4, 7, 8 and 9 their BW-RAM meanings.
extern uint64_t Sa1ReadMap[4096];
extern uint64_t Sa1WriteMap[4096];

// SA-1 registers $2200-$23FF as the main processor writes and reads them.
void KzvSa1WriteRegister(uint8_t value, uint16_t address);
uint8_t KzvSa1ReadRegister(uint16_t address);

// The part of the SA-1's state record that the main processor reads.
struct KzvSa1State {
    int32_t Cycles;      // thirds of a master cycle; rebased by 3 x H_Max at every line end
    uint8_t in_char_dma; // a character-conversion DMA is armed
};
extern KzvSa1State Sa1State;

// Runs the SA-1 until its Cycles reaches three times the main processor's (after every
// main-processor instruction).
void KzvSa1RunSlice();
// SA-1 registers, processor, maps, timer and counters to their start values (both resets).
void KzvSa1Reset();
