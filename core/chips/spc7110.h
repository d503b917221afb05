// SPC7110: three switchable 1 MiB data-ROM units in banks $D0-$FF, a stepping data port, the
// graphics decompressor, a multiplier and divider, and on some boards a real-time clock.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"

// The decompressor: an adaptive binary arithmetic decoder with 32 contexts feeding a 64-byte ring.
class Spc7110Decomp {
public:
    static constexpr int kRingSize = 64;
    static constexpr int kContexts = 32;
    struct Context {
        uint8_t index;  // row of the probability table, 0-52
        uint8_t invert; // 0 or 1
    };

    Spc7110Decomp();
    // Power-on and both resets: idle, ring empty (contexts and offset kept).
    void Reset();
    // Starts a stream of mode 0-2 at a data-ROM offset and drops `skip` bytes; another mode idles.
    void Start(uint32_t mode, uint32_t offset, uint32_t skip);
    // The next decompressed byte; 0 while idle with an empty ring.
    uint8_t ReadByte();

    uint32_t mode = 3;
    uint32_t offset = 0;
    uint8_t ring[kRingSize] = {};
    uint32_t rdoffset = 0, wroffset = 0, length = 0;
    Context context[kContexts] = {};

private:
    uint8_t NextDataByte();
    void InitCoder();
    int DecodeBit(int k);
    void Push(uint8_t byte);
    void DecodeBlock();
    void Mode0Block();
    void Mode1Block();
    void Mode2Block();

    // Coder state (not saved).
    uint32_t top_ = 0, val_ = 0;
    uint32_t in_ = 0;
    int inBits_ = 0;
    uint32_t invHistory_ = 0, lpsHistory_ = 0;
    uint32_t out_ = 0;
    uint32_t pix_ = 0, above_ = 0;
    uint8_t order_[16] = {};
    uint8_t planes_[16] = {};
    int planeIndex_ = 0;
};

class Spc7110Chip {
public:
    void Power();
    uint8_t Read(uint16_t address);
    void Write(uint8_t value, uint16_t address);
    uint8_t ReadBankByte(uint32_t address) const;
    uint32_t BankOffset(uint32_t address) const;
    // Advances the clock to the host's time minus `backdate` seconds and takes that as the new base.
    void UpdateRtc(int64_t backdate);
    // $4830 bit 7: the save RAM at $00/$30:6000-$7FFF writable, else read-only.
    void SetSramWritableFromRegister(uint8_t value);
    void SetSramWritable(bool writable);
    bool SramWritable() const;

    uint8_t reg[0x50] = {}; // $4800-$484F
    uint8_t r481x = 0;
    uint8_t r4814_latch = 0, r4815_latch = 0;
    uint32_t dx_offset = 0, ex_offset = 0, fx_offset = 0;
    int32_t rtc_state = 0, rtc_mode = 3, rtc_index = 0;
    Spc7110Decomp decomp;

private:
    uint8_t &R(uint16_t address) { return reg[address - 0x4800]; }
    uint32_t Adr() const;
    int32_t Ofs() const;
    int32_t Step() const;
    void SetAdr(uint32_t adr);
    void SetOfs(uint32_t ofs);
    void LatchedAdd();
    uint8_t DataPort1();
    uint8_t DataPort2();
    void StartDecompression(uint8_t value);
    void Multiply(uint8_t value);
    void Divide(uint8_t value);
    void ClockWrite(uint8_t value);
};

extern Spc7110Chip Spc7110;

// Data-ROM length: the image after its first 1 MiB (2 MiB for images over 5 MiB); 0 for none.
uint32_t Spc7110DataRomLength();
// The data-ROM byte at an offset, reduced into the data ROM.
uint8_t Spc7110DataRomByte(uint32_t offset);

// Puts the SPC7110 in its power-on state and clears its clock data.
void Spc7110Init();

// Registers $4800-$484F.
uint8_t Spc7110ReadRegister(uint16_t address);
void Spc7110WriteRegister(uint8_t value, uint16_t address);
// The next decompressed byte (one call per byte of a DMA from the decompressor).
uint8_t Spc7110DecompReadByte();
// Lowers the remaining-count register pair $4809/$480A by a DMA's count.
void Spc7110ReduceRemainingCount(uint32_t count);

// Data-ROM byte through the bank registers (block code 10).
uint8_t Spc7110ReadDataRom(uint32_t address);
// Biased base (as a map entry) of the data-ROM bank that serves the address; 0 for none.
uint64_t Spc7110BankPointer(uint32_t address);
// Both resets.
void Spc7110Reset();

void Spc7110PreSave();
void Spc7110PostLoad(int version);

extern const SnapshotChipBlock kSpc7110SnapshotBlock;
