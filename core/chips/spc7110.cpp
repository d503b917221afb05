// SPC7110 registers, banks and clock.
#include "core/chips/spc7110.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/chips/rtc.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace {

// Emulates the chip's register window: writes latch bytes in reg, and the last byte of an operand
// group starts the work, whose results and ready flags are read back from the same array. Data
// reads reach the data ROM either through the stepping port or through banks $D0-$FF, whose
// offsets are reduced when a bank register is written. The clock is a small state machine on
// $4840-$4842 over RtcData, moved forward from host time. Snapshots pass through the staging
// struct gSnapshot. The image size must be known before Power runs, because the bank offsets are
// derived from it.
constexpr uint32_t kDataRomStart = 0x100000;
constexpr uint32_t kUnitSize = 0x100000;
constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kSmallImageLimit = 0x500000;
constexpr uint16_t kLastClockRegister = 0x4842;
constexpr uint16_t kLastPlainRegister = 0x483F;

// Clock digit bytes of RtcData.
enum ClockByte { SecUnits = 0, SecTens = 1, MinUnits = 2, MinTens = 3, HourUnits = 4, HourTens = 5, DayUnits = 6,
                 DayTens = 7, MonUnits = 8, MonTens = 9, YearUnits = 10, YearTens = 11, Weekday = 12,
                 RegD = 13, RegE = 14, RegF = 15 };

// Wraps an offset into the data ROM; the zero test keeps an image without data ROM from dividing
// by zero. With 2 MiB of data, offset $300000 becomes $100000.
uint32_t Reduce(uint32_t offset)
{
    const uint32_t l = Spc7110DataRomLength();
    return l == 0 ? 0 : offset % l;
}

// Reads the low 16 bits as two's complement: $FFFF becomes -1 and $8000 becomes -32768.
int32_t Sign16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

} // namespace

Spc7110Chip Spc7110;

// The larger image class changes the length but not the start, which stays at 1 MiB: a 3 MiB image
// has 2 MiB of data, a 7 MiB image 5 MiB.
uint32_t Spc7110DataRomLength()
{
    const uint32_t size = Memory.CalculatedSize;
    const uint32_t program = size <= kSmallImageLimit ? kUnitSize : 2 * kUnitSize;
    return size > program ? size - program : 0;
}

// Accepts any 32-bit offset, since the wrap comes before the 1 MiB start is added; callers that
// walk tables or add pointers need no range check of their own.
uint8_t Spc7110DataRomByte(uint32_t offset) { return Memory.Rom[kDataRomStart + Reduce(offset)]; }

// ---- Data port ---------------------------------------------------------------------------------

uint32_t Spc7110Chip::Adr() const { return reg[0x11] | reg[0x12] << 8 | static_cast<uint32_t>(reg[0x13]) << 16; }

// Bit 3 of $4818 makes the offset signed, so $FFFE counts as -2 instead of 65534.
int32_t Spc7110Chip::Ofs() const
{
    const uint32_t v = reg[0x14] | reg[0x15] << 8;
    return (reg[0x18] & 0x08) ? Sign16(v) : static_cast<int32_t>(v);
}

// The step is 1 unless bit 0 of $4818 selects $4816/$4817; bit 2 makes it signed. The sign test
// also covers the fixed step, where it changes nothing.
int32_t Spc7110Chip::Step() const
{
    const uint32_t v = (reg[0x18] & 0x01) ? static_cast<uint32_t>(reg[0x16] | reg[0x17] << 8) : 1u;
    return (reg[0x18] & 0x04) ? Sign16(v) : static_cast<int32_t>(v);
}

// Drops everything above bit 23, so the pointer wraps at 16 MiB and a negative step can be added
// as an unsigned value: 0 plus -1 is stored as $FFFFFF.
void Spc7110Chip::SetAdr(uint32_t adr)
{
    reg[0x11] = static_cast<uint8_t>(adr);
    reg[0x12] = static_cast<uint8_t>(adr >> 8);
    reg[0x13] = static_cast<uint8_t>(adr >> 16);
}

// Keeps 16 bits, so an offset stepped past $FFFF starts again at 0.
void Spc7110Chip::SetOfs(uint32_t ofs)
{
    reg[0x14] = static_cast<uint8_t>(ofs);
    reg[0x15] = static_cast<uint8_t>(ofs >> 8);
}

// Adds the offset registers to the address as a side effect of writing them. It needs both
// latches, bit 1 of $4818 set and bit 4 clear. The latches stay set afterwards, so a further write
// to $4814 or $4815 adds again until a write to $4818 clears them.
void Spc7110Chip::LatchedAdd()
{
    if (!(r4814_latch && r4815_latch) || (reg[0x18] & 0x12) != 0x02)
        return;
    const uint8_t how = reg[0x18] & 0x60;
    // Bits 5 and 6 choose the width: $20 adds $4814 alone, $40 adds the whole 16-bit offset. With
    // $60 nothing is added here, because DataPort2 moves the pointer for that setting.
    if (how == 0x20) {
        // Bit 3 of $4818 also governs the 8-bit form: $F0 in $4814 adds -16 when it is set and 240
        // when it is clear.
        const int32_t add = (reg[0x18] & 0x08) ? static_cast<int8_t>(reg[0x14]) : reg[0x14];
        SetAdr(Adr() + static_cast<uint32_t>(add));
    } else if (how == 0x40) {
        SetAdr(Adr() + static_cast<uint32_t>(Ofs()));
    }
}

// Reads a byte first and steps afterwards. The port returns 0 until $4811, $4812 and $4813 have
// each been written, which r481x records as three bits.
uint8_t Spc7110Chip::DataPort1()
{
    if (r481x != 7)
        return 0;
    // With bit 1 set the byte comes from address plus offset, and the offset moves by 1 whatever
    // the step registers hold.
    if (reg[0x18] & 0x02) {
        const uint8_t v = Spc7110DataRomByte((Adr() + static_cast<uint32_t>(Ofs())) & 0xFFFFFF);
        SetOfs(static_cast<uint32_t>(Ofs() + 1));
        return v;
    }
    const uint8_t v = Spc7110DataRomByte(Adr());
    // Bit 4 sends the step to the offset and leaves the address alone, although this read did not
    // use the offset.
    if (reg[0x18] & 0x10)
        SetOfs(static_cast<uint32_t>(Ofs() + Step()));
    else
        SetAdr(Adr() + static_cast<uint32_t>(Step()));
    return v;
}

// Reads at address plus offset whatever bit 1 of $4818 says, under the same three-byte condition
// as DataPort1.
uint8_t Spc7110Chip::DataPort2()
{
    if (r481x != 7)
        return 0;
    const uint32_t at = (Adr() + static_cast<uint32_t>(Ofs())) & 0xFFFFFF;
    const uint8_t v = Spc7110DataRomByte(at);
    // The pointer moves only with bits 5 and 6 both set. With bit 4 clear the address takes over
    // the sum just read from, so the next read lies one more offset further on.
    if ((reg[0x18] & 0x60) == 0x60) {
        if (reg[0x18] & 0x10)
            SetOfs(static_cast<uint32_t>(Ofs() + Ofs()));
        else
            SetAdr(at);
    }
    return v;
}

// ---- Decompression, arithmetic ---------------------------------------------------------------

void Spc7110Chip::StartDecompression(uint8_t value)
{
    // The directory holds 4-byte entries: a mode byte, then a 24-bit data-ROM offset with its high
    // byte first. Table $001000 with index 3 reads the entry at $00100C.
    const uint32_t table = reg[0x01] | reg[0x02] << 8 | static_cast<uint32_t>(reg[0x03]) << 16;
    const uint32_t entry = table + reg[0x04] * 4u;
    const uint32_t mode = Spc7110DataRomByte(entry);
    const uint32_t offset = static_cast<uint32_t>(Spc7110DataRomByte(entry + 1)) << 16 |
                            static_cast<uint32_t>(Spc7110DataRomByte(entry + 2)) << 8 | Spc7110DataRomByte(entry + 3);
    const uint32_t count = static_cast<uint32_t>(value) << 8 | reg[0x05];
    // The count is in units that grow with the mode, so it is shifted to get bytes: $0010 skips 16
    // bytes in mode 0, 32 in mode 1 and 64 in mode 2. The mode byte comes from ROM and may be up
    // to 255, so larger modes pass 0 instead of shifting by an out-of-range amount.
    decomp.Start(mode, offset, mode <= 2 ? count << mode : 0);
    // Bit 7 reports the stream as ready; reading $480C returns it once and clears it.
    reg[0x0C] = 0x80;
}

// Runs when the high byte of the multiplier arrives at $4825, so $4820, $4821 and $4824 must
// already be written. The product goes to $4828-$482B, low byte first.
void Spc7110Chip::Multiply(uint8_t value)
{
    const uint32_t a = reg[0x20] | reg[0x21] << 8;
    const uint32_t b = reg[0x24] | static_cast<uint32_t>(value) << 8;
    // Bit 0 of $482E selects signed operands: $FFFF times 2 gives $0001FFFE unsigned and $FFFFFFFE
    // signed. Both forms fit in 32 bits.
    const uint32_t product = (reg[0x2E] & 1) ? static_cast<uint32_t>(Sign16(a) * Sign16(b)) : a * b;
    for (int i = 0; i < 4; ++i)
        reg[0x28 + i] = static_cast<uint8_t>(product >> (8 * i));
    reg[0x2F] = 0x80;
}

// Runs when the high byte of the divisor arrives at $4827. It shares $4820/$4821 and the result
// registers with Multiply, so a quotient replaces an earlier product.
void Spc7110Chip::Divide(uint8_t value)
{
    const uint32_t dividend = reg[0x20] | reg[0x21] << 8 | reg[0x22] << 16 | static_cast<uint32_t>(reg[0x23]) << 24;
    const uint32_t divisor = reg[0x26] | static_cast<uint32_t>(value) << 8;
    uint32_t quotient, remainder;
    // Division by zero is a defined result, quotient 0 and the low 16 bits of the dividend as
    // remainder, and this test also keeps the host from trapping.
    if (divisor == 0) {
        quotient = 0;
        remainder = dividend & 0xFFFF;
    } else if (reg[0x2E] & 1) {
        // 64-bit so that $80000000 / -1 wraps as the chip's 32-bit register does, without a trap.
        const int64_t n = static_cast<int32_t>(dividend), d = Sign16(divisor);
        // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 / 2
        // gives quotient -3 and remainder -1, stored as $FFFF.
        quotient = static_cast<uint32_t>(n / d);
        remainder = static_cast<uint32_t>(n % d);
    } else {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
    }
    for (int i = 0; i < 4; ++i)
        reg[0x28 + i] = static_cast<uint8_t>(quotient >> (8 * i));
    // Two bytes are enough, because a remainder is smaller in size than its 16-bit divisor.
    reg[0x2C] = static_cast<uint8_t>(remainder);
    reg[0x2D] = static_cast<uint8_t>(remainder >> 8);
    reg[0x2F] = 0x80;
}

// ---- Banks, save RAM ---------------------------------------------------------------------------

uint32_t Spc7110Chip::BankOffset(uint32_t address) const
{
    const uint32_t bank = (address >> 16) & 0xFF;
    // Each group of 16 banks has its own offset and the low digit of the bank picks 64 KiB inside
    // the unit. With ex_offset at $200000, $E3:1234 reads image byte $231234. Banks below $D0
    // would fall into the dx_offset case, so callers must sort them out first.
    const uint32_t base = bank >= 0xF0 ? fx_offset : bank >= 0xE0 ? ex_offset : dx_offset;
    return base + (bank & 0x0F) * kBankSize;
}

uint8_t Spc7110Chip::ReadBankByte(uint32_t address) const
{
    // No wrap happens here; the bound comes from the bank offsets, which the bank registers reduce
    // on writing and Check tests in a snapshot.
    return Memory.Rom[BankOffset(address) + (address & 0xFFFF)];
}

void Spc7110Chip::SetSramWritable(bool writable)
{
    // The protection lives in the memory map rather than in a flag, so both maps must carry the
    // same block code. The index is the bank times 16 plus the 4 KiB block: $30:7000 is entry
    // $307.
    const uint64_t code = writable ? BlockHiRomSram : BlockHiRomSramReadOnly;
    for (uint32_t bank : {0x00u, 0x30u})
        for (uint32_t block = 6; block <= 7; ++block) {
            Memory.ReadMap[bank * 16 + block] = code;
            Memory.WriteMap[bank * 16 + block] = code;
        }
}

// One entry stands for all, since SetSramWritable gives the same code to both blocks of both
// banks.
bool Spc7110Chip::SramWritable() const { return Memory.WriteMap[6] != BlockHiRomSramReadOnly; }

// ---- Clock -------------------------------------------------------------------------------------

void Spc7110Chip::UpdateRtc(int64_t backdate)
{
    // A backdate leaves the base that many seconds behind the host, so the next update counts them
    // as elapsed time.
    const int64_t now = KzvRtcHostTime() - backdate;
    const int64_t elapsed = now - static_cast<int64_t>(KzvRtcTimeBase());
    uint8_t *r = RtcData;
    // Digits move only when at least a second has passed and the hold bits are clear: bit 0 of
    // register 13 and bits 0 and 1 of register 15.
    if (elapsed >= 1 && !(r[RegD] & 1) && !(r[RegF] & 3)) {
        KzvRtcDateTime t{};
        const int yy = r[YearUnits] + 10 * r[YearTens];
        // Two digits cover 1990 to 2089: 95 means 1995 and 05 means 2005.
        t.year = yy < 90 ? 2000 + yy : 1900 + yy;
        t.month = r[MonUnits] + 10 * r[MonTens];
        t.day = r[DayUnits] + 10 * r[DayTens];
        t.hour = r[HourUnits] + 10 * r[HourTens];
        t.minute = r[MinUnits] + 10 * r[MinTens];
        t.second = r[SecUnits] + 10 * r[SecTens];
        t.weekday = r[Weekday];
        KzvRtcAdvance(t, static_cast<uint64_t>(elapsed));
        const int year = static_cast<int>(t.year % 100);
        r[SecUnits] = static_cast<uint8_t>(t.second % 10);
        r[SecTens] = static_cast<uint8_t>(t.second / 10);
        r[MinUnits] = static_cast<uint8_t>(t.minute % 10);
        r[MinTens] = static_cast<uint8_t>(t.minute / 10);
        r[HourUnits] = static_cast<uint8_t>(t.hour % 10);
        r[HourTens] = static_cast<uint8_t>(t.hour / 10);
        r[DayUnits] = static_cast<uint8_t>(t.day % 10);
        r[DayTens] = static_cast<uint8_t>(t.day / 10);
        r[MonUnits] = static_cast<uint8_t>(t.month % 10);
        r[MonTens] = static_cast<uint8_t>(t.month / 10);
        r[YearUnits] = static_cast<uint8_t>(year % 10);
        r[YearTens] = static_cast<uint8_t>(year / 10);
        r[Weekday] = static_cast<uint8_t>(t.weekday);
    }
    // The base moves even when the digits did not, so time spent on hold is not caught up later,
    // and a host clock set back is simply accepted.
    KzvRtcSetTimeBase(now);
}

// Stores one digit or control register and steps the index. Work tied to control bits comes before
// the store, because UpdateRtc must still see the old hold bits.
void Spc7110Chip::ClockWrite(uint8_t value)
{
    uint8_t *r = RtcData;
    reg[0x42] = 0x80;
    const int index = rtc_index & 15;
    if (index == RegD) {
        if (value & 0x02)
            UpdateRtc(1);
        if (value & 0x08) {
            UpdateRtc(0);
            // Rounds to the nearest minute. At 12:34:45 the seconds become 0 and the base goes
            // back 60 seconds, so the next update of a running clock shows 12:35:00; at 12:34:20
            // the clock just returns to 12:34:00.
            const int seconds = r[SecUnits] + 10 * r[SecTens];
            r[SecUnits] = r[SecTens] = 0;
            if (seconds >= 30)
                UpdateRtc(60);
        }
    } else if (index == RegF) {
        // On the rising edge the elapsed time is credited before the hold bit is stored, since
        // later updates would discard it. Writing the bit again while it is set does nothing more.
        if ((value & 0x01) && !(r[RegF] & 0x01)) {
            UpdateRtc(0);
            r[SecUnits] = r[SecTens] = 0;
        }
        if ((value & 0x02) && !(r[RegF] & 0x02))
            UpdateRtc(0);
    }
    // Registers are 4 bits wide and the index wraps from 15 to 0, so a game can write the digits
    // in one run.
    r[index] = value & 15;
    rtc_index = (index + 1) & 15;
}

// ---- Register window ---------------------------------------------------------------------------

uint8_t Spc7110Chip::Read(uint16_t address)
{
    if (address < 0x4800 || address > kLastClockRegister)
        return CpuOpenBus;
    switch (address) {
    case 0x4800: {
        // Counts the byte in the remaining-count pair, which wraps from 0 to $FFFF and does not
        // stop the stream. DMA bypasses this path and lowers the pair through
        // Spc7110ReduceRemainingCount.
        const uint32_t count = static_cast<uint32_t>(reg[0x09] | reg[0x0A] << 8) - 1;
        reg[0x09] = static_cast<uint8_t>(count);
        reg[0x0A] = static_cast<uint8_t>(count >> 8);
        return decomp.ReadByte();
    }
    case 0x480C: {
        // The flag is returned before bit 7 is cleared, so a polling loop sees it set once. $482F
        // and $4842 work the same way.
        const uint8_t v = reg[0x0C];
        reg[0x0C] &= 0x7F;
        return v;
    }
    case 0x4810:
        return DataPort1();
    case 0x481A:
        return DataPort2();
    case 0x482F: {
        const uint8_t v = reg[0x2F];
        reg[0x2F] &= 0x7F;
        return v;
    }
    case 0x4841: {
        // Digits can be read once an index has been chosen, in either mode. They are as old as the
        // last UpdateRtc call, because reading does not advance the clock.
        if (rtc_state != 2 && rtc_state != 3)
            return 0;
        reg[0x42] = 0x80;
        const uint8_t v = RtcData[rtc_index & 15];
        rtc_index = (rtc_index + 1) & 15;
        return v;
    }
    case 0x4842: {
        const uint8_t v = reg[0x42];
        reg[0x42] &= 0x7F;
        return v;
    }
    default:
        break;
    }
    if ((address >= 0x4801 && address <= 0x480B) || (address >= 0x4811 && address <= 0x4818) ||
        (address >= 0x4820 && address <= 0x482E) || (address >= 0x4830 && address <= 0x4834) || address == 0x4840)
        return R(address);
    return CpuOpenBus;
}

void Spc7110Chip::Write(uint8_t v, uint16_t address)
{
    if (address < 0x4800 || address > kLastClockRegister)
        return;
    switch (address) {
    case 0x4801: case 0x4802: case 0x4803: case 0x4804: case 0x4805:
    case 0x4807: case 0x4808: case 0x4809: case 0x480A: case 0x480B:
    case 0x4816: case 0x4817:
    case 0x4820: case 0x4821: case 0x4822: case 0x4823: case 0x4824: case 0x4826:
    case 0x4830: case 0x4834:
        R(address) = v;
        break;
    case 0x4806:
        R(address) = v;
        StartDecompression(v);
        break;
    case 0x4811: case 0x4812: case 0x4813:
        R(address) = v;
        // One bit per address byte, so rewriting a byte does not count twice: $4813 sets bit 2,
        // and 7 means that all three have arrived.
        r481x |= static_cast<uint8_t>(1u << (address - 0x4811));
        break;
    case 0x4814:
        R(address) = v;
        // The register must be stored before this call, because LatchedAdd takes the new byte from
        // reg.
        r4814_latch = 1;
        LatchedAdd();
        break;
    case 0x4815:
        R(address) = v;
        r4815_latch = 1;
        LatchedAdd();
        break;
    case 0x4818:
        // The mode is ignored until the full address has been given. An accepted write also makes
        // the next add wait for fresh writes to both offset bytes.
        if (r481x == 7) {
            R(address) = v;
            r4814_latch = r4815_latch = 0;
        }
        break;
    case 0x4825:
        R(address) = v;
        Multiply(v);
        break;
    case 0x4827:
        R(address) = v;
        Divide(v);
        break;
    case 0x482E:
        // Clears $4820-$482D, operands and results alike, so the sign mode has to be chosen before
        // the operands are written. The ready flag in $482F is left as it was.
        std::memset(&reg[0x20], 0, 0x0E);
        R(address) = v;
        break;
    case 0x4831:
        R(address) = v;
        // Three bits select a 1 MiB unit and Reduce mirrors units beyond the data ROM: with 2 MiB
        // of data, value 3 selects the same unit as value 1.
        dx_offset = kDataRomStart + Reduce((v & 7u) * kUnitSize);
        break;
    case 0x4832:
        R(address) = v;
        ex_offset = kDataRomStart + Reduce((v & 7u) * kUnitSize);
        break;
    case 0x4833:
        R(address) = v;
        fx_offset = kDataRomStart + Reduce((v & 7u) * kUnitSize);
        break;
    case 0x4840:
        R(address) = v;
        // Dropping bit 0 ends the clock session from any state and brings the digits up to host
        // time; setting it starts over at the mode byte.
        if (!(v & 1)) {
            rtc_state = 0;
            UpdateRtc(0);
        } else {
            rtc_state = 1;
            reg[0x42] = 0x80;
        }
        break;
    case 0x4841:
        R(address) = v;
        if (rtc_state == 1) {
            // State 1 waits for a mode byte, $03 or $0C, and ignores other values. State 2 takes
            // an index, and state 3 takes data. For example 1 to $4840, then $03, $0D and $01 to
            // $4841 puts 1 in register 13 and leaves the index at 14.
            if (v == 0x03 || v == 0x0C) {
                rtc_mode = v;
                rtc_index = 0;
                rtc_state = 2;
                reg[0x42] = 0x80;
            }
        } else if (rtc_state == 2) {
            rtc_index = v & 15;
            reg[0x42] = 0x80;
            // Only mode $03 goes on to data writes; in mode $0C a further write picks another
            // index.
            if (rtc_mode == 0x03)
                rtc_state = 3;
        } else if (rtc_state == 3) {
            ClockWrite(v);
        }
        break;
    default:
        break;
    }
}

// Serves both power-on and reset, so it leaves RtcData alone; Spc7110Init clears that itself.
// Zeroing $4830 here does not touch the save-RAM map either.
void Spc7110Chip::Power()
{
    std::memset(&reg[0x01], 0, 0x0C);         // $4801-$480C
    std::memset(&reg[0x11], 0, 0x30 - 0x11 + 1); // $4811-$4830
    r4814_latch = r4815_latch = 0;
    r481x = 0;
    decomp.Reset();
    // Goes through Write so that the offsets are reduced for the current image and agree with
    // their registers. A 2 MiB image, with a single data unit, gets the same unit in all three
    // groups.
    Write(0, 0x4831);
    Write(1, 0x4832);
    Write(2, 0x4833);
    reg[0x34] = 0;
    reg[0x40] = reg[0x41] = reg[0x42] = 0;
    if (Settings.HasSpc7110Rtc) {
        rtc_state = 0;
        rtc_mode = 3;
        rtc_index = 0;
    }
}

// ---- Bus and lifecycle -------------------------------------------------------------------------

void Spc7110Init()
{
    Spc7110.Power();
    std::memset(RtcData, 0, sizeof RtcData);
}

void Spc7110Reset() { Spc7110.Power(); }

uint8_t Spc7110ReadRegister(uint16_t address)
{
    // Boards without the clock show open bus from $4840 up and ignore writes there, so the clock
    // state cannot be started on them.
    if (!Settings.HasSpc7110Rtc && address > kLastPlainRegister)
        return CpuOpenBus;
    return Spc7110.Read(address);
}

void Spc7110WriteRegister(uint8_t value, uint16_t address)
{
    if (!Settings.HasSpc7110Rtc && address > kLastPlainRegister)
        return;
    // The map change happens here and not in Spc7110Chip::Write, which just stores $4830; code
    // that calls Write directly leaves the protection as it was.
    if (address == 0x4830)
        Spc7110.SetSramWritableFromRegister(value);
    Spc7110.Write(value, address);
}

uint8_t Spc7110DecompReadByte() { return Spc7110.decomp.ReadByte(); }

void Spc7110ReduceRemainingCount(uint32_t count)
{
    // Subtracts modulo 65536: a count of $0010 lowered by $0020 becomes $FFF0.
    const uint32_t left = static_cast<uint32_t>(Spc7110.reg[0x09] | Spc7110.reg[0x0A] << 8) - count;
    Spc7110.reg[0x09] = static_cast<uint8_t>(left);
    Spc7110.reg[0x0A] = static_cast<uint8_t>(left >> 8);
}

uint8_t Spc7110ReadDataRom(uint32_t address) { return Spc7110.ReadBankByte(address); }

uint64_t Spc7110BankPointer(uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    // BankOffset would treat lower banks as part of the $D0 group, so they are turned away first.
    if (bank < 0xD0)
        return 0;
    return KzvMapEntryFor(Memory.Rom + Spc7110.BankOffset(address), 0);
}

// ---- Snapshot ----------------------------------------------------------------------------------

namespace {

// The S71 block, in key order.
struct Spc7110Snapshot {
    uint8_t r4801_480c[12];
    uint8_t r4811_4818[8];
    uint8_t r481x, r4814_latch, r4815_latch;
    uint8_t r4820_4834[21];
    uint32_t dx_offset, ex_offset, fx_offset;
    uint8_t r4840_4842[3];
    int32_t rtc_state, rtc_mode, rtc_index;
    uint32_t decomp_mode, decomp_offset;
    uint8_t decomp_buffer[Spc7110Decomp::kRingSize];
    uint32_t decomp_buffer_rdoffset, decomp_buffer_wroffset, decomp_buffer_length;
    uint8_t context[Spc7110Decomp::kContexts][2]; // index, invert
    // The save-RAM write protection at the save (a game that never wrote $4830 has writable save
    // RAM whatever $4830 holds): 1 writable, 2 read-only; 0 in blocks written before this byte
    // existed, which are one byte shorter and so read it as zero.
    uint8_t sram_protection;
};

enum SramProtection : uint8_t { kSramNotRecorded = 0, kSramWritable = 1, kSramReadOnly = 2 };

// Staging copy between the live chip and the snapshot code: PreSave fills it and PostLoad reads
// it. A new field needs a struct member, a table entry, both copies and a new field count in the
// block below.
Spc7110Snapshot gSnapshot;

// Builds the descriptors at run time because most names are numbered. The descriptors point into
// the strings of this same object, so it must stay in place as long as they are used.
struct FieldTable {
    std::vector<std::string> names;
    std::vector<FieldDescriptor> fields;

    void Add(std::string name, size_t offset, int32_t size, int32_t kind = FieldInt)
    {
        names.push_back(std::move(name));
        fields.push_back({static_cast<int32_t>(offset), 0, size, kind, 6, kFieldNotDropped, nullptr});
    }
    FieldTable()
    {
        char name[32];
        for (int i = 0; i < 12; ++i) {
            std::snprintf(name, sizeof name, "r48%02x", 0x01 + i);
            Add(name, offsetof(Spc7110Snapshot, r4801_480c) + static_cast<size_t>(i), 1);
        }
        for (int i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "r48%02x", 0x11 + i);
            Add(name, offsetof(Spc7110Snapshot, r4811_4818) + static_cast<size_t>(i), 1);
        }
        Add("r481x", offsetof(Spc7110Snapshot, r481x), 1);
        Add("r4814_latch", offsetof(Spc7110Snapshot, r4814_latch), 1);
        Add("r4815_latch", offsetof(Spc7110Snapshot, r4815_latch), 1);
        for (int i = 0; i < 21; ++i) {
            std::snprintf(name, sizeof name, "r48%02x", 0x20 + i);
            Add(name, offsetof(Spc7110Snapshot, r4820_4834) + static_cast<size_t>(i), 1);
        }
        Add("dx_offset", offsetof(Spc7110Snapshot, dx_offset), 4);
        Add("ex_offset", offsetof(Spc7110Snapshot, ex_offset), 4);
        Add("fx_offset", offsetof(Spc7110Snapshot, fx_offset), 4);
        for (int i = 0; i < 3; ++i) {
            std::snprintf(name, sizeof name, "r48%02x", 0x40 + i);
            Add(name, offsetof(Spc7110Snapshot, r4840_4842) + static_cast<size_t>(i), 1);
        }
        Add("rtc_state", offsetof(Spc7110Snapshot, rtc_state), 4);
        Add("rtc_mode", offsetof(Spc7110Snapshot, rtc_mode), 4);
        Add("rtc_index", offsetof(Spc7110Snapshot, rtc_index), 4);
        Add("decomp_mode", offsetof(Spc7110Snapshot, decomp_mode), 4);
        Add("decomp_offset", offsetof(Spc7110Snapshot, decomp_offset), 4);
        Add("decomp_buffer", offsetof(Spc7110Snapshot, decomp_buffer), Spc7110Decomp::kRingSize, FieldBytes);
        Add("decomp_buffer_rdoffset", offsetof(Spc7110Snapshot, decomp_buffer_rdoffset), 4);
        Add("decomp_buffer_wroffset", offsetof(Spc7110Snapshot, decomp_buffer_wroffset), 4);
        Add("decomp_buffer_length", offsetof(Spc7110Snapshot, decomp_buffer_length), 4);
        for (int i = 0; i < Spc7110Decomp::kContexts; ++i) {
            std::snprintf(name, sizeof name, "context[%d].index", i);
            Add(name, offsetof(Spc7110Snapshot, context) + static_cast<size_t>(i) * 2, 1);
            std::snprintf(name, sizeof name, "context[%d].invert", i);
            Add(name, offsetof(Spc7110Snapshot, context) + static_cast<size_t>(i) * 2 + 1, 1);
        }
        Add("sram_protection", offsetof(Spc7110Snapshot, sram_protection), 1);
        // Names are linked once the list is complete: growing the vector moves its strings, which
        // would leave earlier pointers dangling.
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i].name = names[i].c_str();
    }
};

const FieldTable &Table()
{
    // A local static is built on first use, so the table is ready when the block at the end of the
    // file asks for it during static initialisation.
    static const FieldTable table;
    return table;
}

bool Present() { return Settings.HasSpc7110 != 0; }

// The upper limit leaves room for a whole 1 MiB unit, because BankOffset adds up to $F0000 and the
// low 16 address bits without a further check.
bool OffsetInRom(uint32_t offset) { return offset >= kDataRomStart && offset <= kRomBufferSize - kUnitSize; }

bool Check(const void *staged, int)
{
    const auto *s = static_cast<const Spc7110Snapshot *>(staged);
    return OffsetInRom(s->dx_offset) && OffsetInRom(s->ex_offset) && OffsetInRom(s->fx_offset) &&
           s->sram_protection <= kSramReadOnly;
}

void PostLoad(int version) { Spc7110PostLoad(version); }

const FieldDescriptor *Fields() { return Table().fields.data(); }

} // namespace

void Spc7110Chip::SetSramWritableFromRegister(uint8_t value) { SetSramWritable((value & 0x80) != 0); }

// Copies the live chip into gSnapshot. The protection is taken from the memory map, since register
// $4830 alone cannot tell whether it was ever applied.
void Spc7110PreSave()
{
    Spc7110Snapshot &s = gSnapshot;
    const Spc7110Chip &c = Spc7110;
    std::memcpy(s.r4801_480c, &c.reg[0x01], 12);
    std::memcpy(s.r4811_4818, &c.reg[0x11], 8);
    s.r481x = c.r481x;
    s.r4814_latch = c.r4814_latch;
    s.r4815_latch = c.r4815_latch;
    std::memcpy(s.r4820_4834, &c.reg[0x20], 21);
    s.dx_offset = c.dx_offset;
    s.ex_offset = c.ex_offset;
    s.fx_offset = c.fx_offset;
    std::memcpy(s.r4840_4842, &c.reg[0x40], 3);
    s.rtc_state = c.rtc_state;
    s.rtc_mode = c.rtc_mode;
    s.rtc_index = c.rtc_index;
    s.decomp_mode = c.decomp.mode;
    s.decomp_offset = c.decomp.offset;
    std::memcpy(s.decomp_buffer, c.decomp.ring, sizeof s.decomp_buffer);
    s.decomp_buffer_rdoffset = c.decomp.rdoffset;
    s.decomp_buffer_wroffset = c.decomp.wroffset;
    s.decomp_buffer_length = c.decomp.length;
    for (int i = 0; i < Spc7110Decomp::kContexts; ++i) {
        s.context[i][0] = c.decomp.context[i].index;
        s.context[i][1] = c.decomp.context[i].invert;
    }
    s.sram_protection = c.SramWritable() ? kSramWritable : kSramReadOnly;
}

// Copies gSnapshot back and forces values used as indices or flags into range, so that a damaged
// block cannot index outside the ring or the probability table.
void Spc7110PostLoad(int)
{
    const Spc7110Snapshot &s = gSnapshot;
    Spc7110Chip &c = Spc7110;
    std::memcpy(&c.reg[0x01], s.r4801_480c, 12);
    std::memcpy(&c.reg[0x11], s.r4811_4818, 8);
    c.r481x = s.r481x & 7;
    c.r4814_latch = s.r4814_latch ? 1 : 0;
    c.r4815_latch = s.r4815_latch ? 1 : 0;
    std::memcpy(&c.reg[0x20], s.r4820_4834, 21);
    c.dx_offset = s.dx_offset;
    c.ex_offset = s.ex_offset;
    c.fx_offset = s.fx_offset;
    std::memcpy(&c.reg[0x40], s.r4840_4842, 3);
    c.rtc_state = s.rtc_state;
    c.rtc_mode = s.rtc_mode;
    c.rtc_index = s.rtc_index & 15;
    c.decomp.mode = s.decomp_mode;
    c.decomp.offset = s.decomp_offset;
    std::memcpy(c.decomp.ring, s.decomp_buffer, sizeof s.decomp_buffer);
    c.decomp.rdoffset = s.decomp_buffer_rdoffset % Spc7110Decomp::kRingSize;
    c.decomp.wroffset = s.decomp_buffer_wroffset % Spc7110Decomp::kRingSize;
    // The ring cannot hold more than 64 unread bytes, so a larger stored length is cut to that.
    c.decomp.length = s.decomp_buffer_length > Spc7110Decomp::kRingSize ? Spc7110Decomp::kRingSize : s.decomp_buffer_length;
    for (int i = 0; i < Spc7110Decomp::kContexts; ++i) {
        c.decomp.context[i].index = s.context[i][0] % 53;
        c.decomp.context[i].invert = s.context[i][1] & 1;
    }
    // Blocks without the protection byte fall back to bit 7 of $4830, which is why the registers
    // are restored before this test.
    if (s.sram_protection == kSramNotRecorded)
        c.SetSramWritableFromRegister(c.reg[0x30]);
    else
        c.SetSramWritable(s.sram_protection == kSramWritable);
    // Comes last, so the digits count the time from the current base to the host's present time,
    // unless a hold bit is set.
    c.UpdateRtc(0);
}

// The field count must equal the number of Add calls made by FieldTable, loops included: 60 single
// fields and 64 context bytes.
const SnapshotChipBlock kSpc7110SnapshotBlock = {
    "S71", Present, &gSnapshot, sizeof(Spc7110Snapshot), Fields(), 124, nullptr, 0, Spc7110PreSave, Check, PostLoad};
