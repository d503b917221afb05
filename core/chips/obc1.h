// OBC1 sprite-attribute chip: 8 KiB of RAM behind $6000-$7FFF with entry registers at $7FF0-$7FF6.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

struct Obc1State {
    uint16_t address; // selected entry, 0-127
    uint16_t basePtr; // RAM offset of the entry table: $1800 or $1C00
    uint16_t shift;   // bit position of the entry's 2-bit field in its packed byte: 0, 2, 4, 6
};
extern Obc1State Obc1;

// OBC1 registers and RAM behind block code 14.
uint8_t KzvObc1Read(uint16_t address);
void KzvObc1Write(uint8_t value, uint16_t address);
// Biased base (as a map entry) of the OBC1 RAM window for fetches and DMA; 0 for the registers.
uint64_t KzvObc1BlockPointer(uint32_t address);
// Host pointer to an OBC1 RAM byte; null for the registers.
uint8_t *KzvObc1AddressPointer(uint16_t address);
// Both resets.
void KzvObc1Reset();

extern const SnapshotChipBlock kObc1SnapshotBlock;    // OBC: the registers
extern const SnapshotChipBlock kObc1RamSnapshotBlock; // OBM: the 8 KiB RAM
