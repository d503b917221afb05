// Satellaview (BS-X) base unit: the memory controller (MMC registers at $01-$0E:5000) placing the
// BIOS, the flash memory pack and the PSRAM, the flash command interface, and the satellite
// receiver registers $2188-$219F with their two data streams read from files.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

constexpr uint32_t kBsxFlashSize = 0x100000;
constexpr uint32_t kBsxBiosSize = 0x100000;
constexpr uint32_t kBsxPsramSize = 0x80000;
// Bytes of one receiver packet in a stream file.
constexpr uint32_t kBsxPacketSize = 22;
// Bytes of the time packet delivered on channel 0 (indexes 0-22).
constexpr uint8_t kBsxTimePacketLength = 23;

struct KzvBsxState {
    // Saved, in block order.
    uint8_t dirty;  // an MMC register other than $0E changed since the last map build
    uint8_t dirty2; // carried; cleared at every map build
    uint8_t bootup;
    uint8_t flash_enable; // reads of $5555 give $80
    uint8_t write_enable; // the next flash write programs a byte
    uint8_t read_enable;  // reads of $FF00-$FF12 give the identification bytes
    uint32_t flash_command; // the last four command bytes, newest in the low byte
    uint32_t old_write;
    uint32_t new_write;
    uint8_t out_index; // position in the time packet, 0-22
    uint8_t output[32];
    uint8_t PPU[32];     // receiver registers $2180-$219F
    uint8_t MMC[16];     // memory-controller registers as last written
    uint8_t prevMMC[16]; // the values the current map was built from
    uint8_t test2192[32]; // the time packet
    // Not saved.
    uint8_t compatible_status; // the next flash read gives $80 once
    uint8_t global_status;     // reads of $0004/$8004 give $82
    uint8_t page_status;       // reads of $0002/$8002 give $C0
};
extern KzvBsxState BsxState;

// Recognises the Satellaview BIOS image or a memory-pack image at the start of cartridge
// initialisation; sets HasBsx, BsxBiosIsCartridge and, for a pack, the layout flags.
void KzvInitBsx();
// Reads "BS-X.bin", else "BS-X.bios", from the firmware directory into the BIOS area; true only
// for a file of exactly 1 MiB (the BIOS area is left untouched otherwise).
bool KzvBsxLoadBios();

// Satellite registers $2188-$219F.
uint8_t KzvBsxGetPpuRegister(uint16_t address);
void KzvBsxSetPpuRegister(uint8_t value, uint16_t address);
// Opens stream file `number` of stream 0 or 1 (its channel's file in the game's directory).
void KzvBsxOpenStreamFile(int stream, uint8_t number);
// The next byte of the time packet (host local time), advancing the packet position.
uint8_t KzvBsxTimePacketByte();
// Closes both stream files and clears the stream states.
void KzvBsxCloseStreams();

// Satellaview registers, streams and map (resets).
void KzvBsxReset();
// Builds the memory map from the MMC registers.
void KzvBsxMapMemory();
// After a snapshot load: the map from the loaded prevMMC, keeping the loaded MMC and dirty flags.
void KzvBsxPostLoadState();
// Memory pack and registers behind block code 17.
uint8_t KzvBsxGetByte(uint32_t address);
void KzvBsxSetByte(uint8_t value, uint32_t address);
// Biased base (as a map entry) for opcode fetches from Satellaview memory; 0 for none.
uint64_t KzvBsxGetBasePointer(uint32_t address);

// Satellaview flash-cartridge header at image offset $7FC0 or $FFC0: 1 when present, 2 for an
// empty header, 0 when absent. The header must hold at least $20 bytes.
int KzvBsxCheckHeader(const uint8_t *header);

// The BSX block: BsxState's saved fields.
extern const SnapshotChipBlock kBsxSnapshotBlock;
