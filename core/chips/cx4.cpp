// Cx4 bus window, ROM transfer and command dispatch. Every RAM and ROM access goes through
// bounded accessors: requests that reach past the 8 KiB RAM or the ROM buffer are clipped there.
#include "core/chips/cx4.h"

#include <cmath>
#include <cstring>

#include "core/chips/cx4_internal.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace {

// Maps the cartridge window onto the chip's 8 KiB RAM area and runs a command within the bus write
// that asks for it. Bus reads and writes go through Decode, which turns an address into a RAM
// offset plus the bits kept there. A write to $7F47 starts the ROM copy, and a write to $7F4F runs
// the command named by its value; the parameters must therefore be in RAM before either write.
// Commands take their input from that RAM and leave results there, so the RAM, the ROM and the
// sine table are their working data.
constexpr uint16_t kWindowBase = 0x6000;
constexpr uint16_t kRegisterFirst = 0x7F40;
constexpr uint16_t kRegisterLast = 0x7F5E;
constexpr uint16_t kStatus = 0x7F5E;
// The chip's 3 KiB of RAM at $6000-$6BFF, seen again at $7000-$7BFF.
constexpr uint16_t kRamEnd = 0x6C00;
constexpr uint16_t kRamMirror = 0x7000;
constexpr uint16_t kRamMirrorEnd = 0x7C00;
// $7F40-$7F7F: the registers and 32 bytes after them; $7F80-$7FAF, seen again at $7FC0-$7FEF,
// hold the commands' parameters and results.
constexpr uint16_t kRegisterWindow = 0x7F40;
constexpr uint16_t kParameters = 0x7F80;
constexpr uint16_t kParametersEnd = 0x7FB0;
constexpr uint16_t kParameterMirror = 0x7FC0;
constexpr uint16_t kParameterMirrorEnd = 0x7FF0;

// The bits each register of $7F40-$7F5F keeps; the others read back 0.
constexpr uint8_t kRegisterBits[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0x7F, 0xFF,
    0x77, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// What a bus address of the window reaches: a RAM offset with the bits it keeps, nothing (open
// bus), or a byte that reads 0 and ignores writes.
enum class Cell : uint8_t { Ram, OpenBus, Zero };
// The offset and bits count only when the cell is Ram; the other two kinds leave them 0, and
// callers must test the cell first.
struct Place {
    Cell cell;
    uint32_t offset;
    uint8_t bits;
};

// The tests run in ascending address order, and later ones rely on earlier ones having returned.
Place Decode(uint16_t a)
{
    if (a >= kWindowBase && a < kRamEnd)
        return {Cell::Ram, static_cast<uint32_t>(a - kWindowBase), 0xFF};
    if (a >= kRamMirror && a < kRamMirrorEnd)
        return {Cell::Ram, static_cast<uint32_t>(a - kRamMirror), 0xFF};
    // With both RAM blocks already handled, this takes the gaps $6C00-$6FFF and $7C00-$7F3F as
    // well as addresses below the window.
    if (a < kRegisterWindow)
        return {Cell::OpenBus, 0, 0};
    if (a < kRegisterWindow + sizeof kRegisterBits)
        return {Cell::Ram, static_cast<uint32_t>(a - kWindowBase), kRegisterBits[a - kRegisterWindow]};
    if (a < kParametersEnd)
        return {Cell::Ram, static_cast<uint32_t>(a - kWindowBase), 0xFF};
    // The mirror folds onto the parameters: $7FC3 less 0x40 is $7F83, RAM offset 0x1F83.
    if (a >= kParameterMirror && a < kParameterMirrorEnd)
        return {Cell::Ram, static_cast<uint32_t>(a - (kParameterMirror - kParameters) - kWindowBase), 0xFF};
    return {Cell::Zero, 0, 0};
}

constexpr uint8_t kTestPattern[48] = {
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
    0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0xFF, 0x7F,
    0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x00,
};

// $7F5F is outside this range although it has an entry in kRegisterBits.
bool IsRegister(uint16_t address) { return address >= kRegisterFirst && address <= kRegisterLast; }

// Copies ROM bytes to RAM from the 24-bit source at 0x1F40, the length at 0x1F43 and the
// destination at 0x1F45. All three are read before the loop, because a copy that reaches 0x1F40
// overwrites them. A length of 0 copies nothing, and the copy stops at the end of RAM instead of
// wrapping.
void RomTransfer()
{
    const uint32_t source = Cx4RomOffset(Cx4Get24(0x1F40));
    const uint32_t length = Cx4Word(0x1F43);
    const uint32_t dest = Cx4Word(0x1F45) & 0x1FFF;
    for (uint32_t i = 0; i < length && dest + i < kCx4RamSize; ++i)
        Cx4Ram(dest + i) = Cx4RomByte(source + i);
}

// Values without a case change nothing beyond the register byte that the caller has already
// stored.
void RunCommand(uint8_t value)
{
    // While 0x1F4D holds 0x0E, multiples of 4 below 0x40 return a quarter of themselves, so 0x3C
    // gives 0x0F. This must precede the switch, since 0x00 and 0x10 are also commands there.
    if (Cx4Ram(0x1F4D) == 0x0E && value < 0x40 && (value & 3) == 0) {
        Cx4Ram(0x1F80) = static_cast<uint8_t>(value / 4);
        return;
    }
    switch (value) {
    case 0x00:
        switch (Cx4Ram(0x1F4D)) {
        case 0x00: Cx4BuildOam(); break;
        case 0x03: Cx4ScaleRotate(0); break;
        case 0x05: Cx4TransformLines(); break;
        case 0x07: Cx4ScaleRotate(64); break;
        case 0x08: Cx4DrawWireframe(); break;
        case 0x0B: Cx4Disintegrate(); break;
        case 0x0C: Cx4BitplaneWave(); break;
        default: break;
        }
        break;
    case 0x01:
        // Clears the whole 96 x 96 bitmap: 96 * 96 pixels at two bits each are 0x900 bytes. Value
        // 0x00 with 0x08 in 0x1F4D draws over the existing bitmap instead.
        std::memset(&Cx4Ram(0x0300), 0, 0x0C00 - 0x0300);
        Cx4DrawWireframe();
        break;
    case 0x05: {
        const uint32_t w = Cx4Word(0x1F83);
        // The reciprocal is truncated before the multiplication, which affects the result: 300
        // over 3 gives 21845 * 300 >> 8 = 25599, not 25600. A zero divisor gives 0.
        const uint32_t r = w == 0 ? 0 : static_cast<uint32_t>(static_cast<int32_t>((65536u / w) * Cx4Word(0x1F81)) >> 8);
        Cx4SetWord(0x1F80, r);
        break;
    }
    case 0x0D: Cx4ScaleVector(); break;
    // Turns an angle and a signed radius into x and y. Doubling and shifting by 16 divides by
    // 32768; the sine table peaks at 32767, so even a radius of -32768 stays within 32 bits.
    // Radius 100 at angle 0 gives x = 99.
    case 0x10: {
        const int32_t r = Cx4SWord(0x1F83);
        const int a = Cx4Word(0x1F80) & 0x1FF;
        const int32_t c = Cx4Mul(Cx4Mul(Cx4Cosine(a), r), 2) >> 16;
        int32_t s = Cx4Mul(Cx4Mul(Cx4Sine(a), r), 2) >> 16;
        // Takes a further 1/64 off y only; x keeps its full size.
        s -= s >> 6;
        Cx4Set24(0x1F86, static_cast<uint32_t>(c));
        Cx4Set24(0x1F89, static_cast<uint32_t>(s));
        break;
    }
    // As command 0x10, but with an unsigned radius and 8 fraction bits kept: radius 100 at angle 0
    // gives 25599, just under 100 * 256. Products of large radii wrap in Cx4Mul.
    case 0x13: {
        const int32_t r = static_cast<int32_t>(Cx4Word(0x1F83));
        const int a = Cx4Word(0x1F80) & 0x1FF;
        Cx4Set24(0x1F86, static_cast<uint32_t>(Cx4Mul(Cx4Mul(Cx4Cosine(a), r), 2) >> 8));
        Cx4Set24(0x1F89, static_cast<uint32_t>(Cx4Mul(Cx4Mul(Cx4Sine(a), r), 2) >> 8));
        break;
    }
    case 0x15: {
        const double x = Cx4SWord(0x1F80), y = Cx4SWord(0x1F83);
        Cx4SetWord(0x1F80, static_cast<uint32_t>(Cx4Trunc(std::sqrt(x * x + y * y))));
        break;
    }
    case 0x1F: Cx4SetWord(0x1F86, Cx4VectorAngle(Cx4SWord(0x1F80), Cx4SWord(0x1F83))); break;
    case 0x22: Cx4Trapezoid(); break;
    // The 32-bit product may wrap, but the low 24 bits that are stored stay exact.
    case 0x25: Cx4Set24(0x1F80, Cx4Get24(0x1F80) * Cx4Get24(0x1F83)); break;
    case 0x2D: {
        const Cx4Rotation rot{Cx4Ram(0x1F89), Cx4Ram(0x1F8A), Cx4Ram(0x1F8B), Cx4SWord(0x1F90)};
        // The point is computed before anything is stored, since the result words at 0x1F80 and
        // 0x1F83 overlap the inputs at 0x1F81 and 0x1F84.
        const Cx4Point p = Cx4TransformFlat(rot, Cx4SWord(0x1F81), Cx4SWord(0x1F84), Cx4SWord(0x1F87));
        Cx4SetWord(0x1F80, static_cast<uint32_t>(p.x));
        Cx4SetWord(0x1F83, static_cast<uint32_t>(p.y));
        break;
    }
    case 0x40: {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 0x800; ++i)
            sum += Cx4Ram(i);
        // The sum can reach 0x800 * 255 = 522240; its low 16 bits are kept.
        Cx4SetWord(0x1F80, sum);
        break;
    }
    case 0x54: {
        uint32_t raw = Cx4Get24(0x1F80);
        // Sign-extends the 24-bit value so that its square is exact in 48 bits: 0x800000 becomes
        // -8388608, whose square is stored as low part 0 and high part 0x400000.
        const int64_t v = (raw & 0x800000) ? static_cast<int64_t>(raw) - 0x1000000 : raw;
        const uint64_t p = static_cast<uint64_t>(v * v);
        Cx4Set24(0x1F83, static_cast<uint32_t>(p));
        Cx4Set24(0x1F86, static_cast<uint32_t>(p >> 24));
        break;
    }
    case 0x5C: std::memcpy(&Cx4Ram(0), kTestPattern, sizeof kTestPattern); break;
    case 0x89:
        Cx4Ram(0x1F80) = 0x36;
        Cx4Ram(0x1F81) = 0x43;
        Cx4Ram(0x1F82) = 0x05;
        break;
    default:
        break;
    }
}

bool Present() { return Settings.HasCx4 != 0; }
uint8_t *RamArea() { return Memory.Cx4Ram; }

} // namespace

// ---- Shared helpers ----------------------------------------------------------------------------

uint8_t &Cx4Ram(uint32_t offset)
{
    // Static because a reference to it is returned. It is zeroed on each use, so an earlier stray
    // write can't be read back. Block operations on &Cx4Ram(x) bypass this check and must limit
    // their own length.
    static uint8_t sink;
    if (offset >= kCx4RamSize) {
        sink = 0;
        return sink; // outside the RAM: reads give 0, writes vanish
    }
    return Memory.Cx4Ram[offset];
}

// Low byte first. Each byte is checked separately, so a word at the last RAM offset has a high
// byte of 0.
uint32_t Cx4Word(uint32_t o) { return Cx4Ram(o) | static_cast<uint32_t>(Cx4Ram(o + 1)) << 8; }
int16_t Cx4SWord(uint32_t o) { return static_cast<int16_t>(Cx4Word(o)); }
void Cx4SetWord(uint32_t o, uint32_t v)
{
    Cx4Ram(o) = static_cast<uint8_t>(v);
    Cx4Ram(o + 1) = static_cast<uint8_t>(v >> 8);
}
uint32_t Cx4Get24(uint32_t o) { return Cx4Word(o) | static_cast<uint32_t>(Cx4Ram(o + 2)) << 16; }
void Cx4Set24(uint32_t o, uint32_t v)
{
    Cx4SetWord(o, v);
    Cx4Ram(o + 2) = static_cast<uint8_t>(v >> 16);
}

// Each bank holds 32 KiB and bit 15 is ignored: 0x028123 gives 2 * 0x8000 + 0x123 = 0x10123.
uint32_t Cx4RomOffset(uint32_t address) { return ((address >> 16) & 0xFF) * 0x8000u + (address & 0x7FFF); }

uint8_t Cx4RomByte(uint32_t offset) { return offset < kRomBufferSize ? Memory.Rom[offset] : 0; }

// Multiplies as unsigned because signed overflow is undefined; the product wraps to its low 32
// bits.
int32_t Cx4Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

int32_t Cx4Trunc(double v)
{
    // Truncation of an infinite, undefined or out-of-range value is undefined: such results give 0.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return 0;
    return static_cast<int32_t>(v);
}

// A full turn is 512 steps, and the mask accepts negative or larger angles: -1 reads entry 511.
// The table is built on the first call.
int16_t Cx4Sine(int angle)
{
    static const auto table = [] {
        struct {
            int16_t v[512];
        } t{};
        for (int i = 0; i < 512; ++i)
            t.v[i] = static_cast<int16_t>(static_cast<int>(32768.0 * std::sin(2 * 3.14159265358979323846 * i / 512)));
        // The peak of 32768 does not fit in int16_t and would turn negative; the trough is set to
        // match.
        t.v[128] = 32767;
        t.v[384] = -32767;
        return t;
    }();
    return table.v[angle & 511];
}

int16_t Cx4Cosine(int angle) { return Cx4Sine((angle & 511) + 128); }

uint16_t Cx4VectorAngle(int16_t x, int16_t y)
{
    // A zero x can't be divided by. It gives a quarter turn for positive y and three quarters
    // otherwise, including for (0, 0).
    if (x == 0)
        return y > 0 ? 0x0080 : 0x0180;
    int32_t angle = Cx4Trunc(std::atan(static_cast<double>(y) / x) / 6.2831853 * 512);
    // The arctangent covers only the half circle with x > 0, so negative x adds half a turn: (-1,
    // 1) gives -64 + 256 = 192.
    if (x < 0)
        angle += 0x100;
    return static_cast<uint16_t>(angle & 0x1FF);
}

// ---- Bus ---------------------------------------------------------------------------------------

uint8_t KzvCx4GetByte(uint32_t address)
{
    const uint16_t a = static_cast<uint16_t>(address);
    // A command has finished before its write returns, so the status reads 0 whatever byte is
    // stored there.
    if (a == kStatus)
        return 0;
    const Place p = Decode(a);
    switch (p.cell) {
    case Cell::Ram:
        return static_cast<uint8_t>(Cx4Ram(p.offset) & p.bits);
    case Cell::OpenBus:
        return CpuOpenBus;
    default:
        return 0;
    }
}

void KzvCx4SetByte(uint8_t value, uint16_t address)
{
    const Place p = Decode(address);
    if (p.cell != Cell::Ram)
        return;
    // The byte is stored before the command runs, so a result written to the same place is not
    // overwritten by it.
    Cx4Ram(p.offset) = static_cast<uint8_t>(value & p.bits);
    if (address == 0x7F4F)
        RunCommand(value);
    else if (address == 0x7F47)
        RomTransfer();
}

// Only the block at $6000 is RAM in address order; the one at $7000 holds mirrors and registers.
uint64_t KzvCx4GetBasePointer(uint32_t address)
{
    const uint16_t a = static_cast<uint16_t>(address);
    if (a < kWindowBase || a >= kRamMirror)
        return 0;
    return KzvMapEntryFor(Memory.Cx4Ram, kWindowBase);
}

uint8_t *KzvCx4GetMemPointer(uint16_t address)
{
    // A raw pointer bypasses the register masks and command dispatch, so registers are refused by
    // address; many keep all eight bits and would pass the test below.
    if (IsRegister(address) || address < kWindowBase)
        return nullptr;
    const Place p = Decode(address);
    if (p.cell != Cell::Ram || p.bits != 0xFF)
        return nullptr;
    return Memory.Cx4Ram + p.offset;
}

void KzvCx4Reset() { std::memset(Memory.Cx4Ram, 0, kCx4RamSize); }

const SnapshotChipBlock kCx4SnapshotBlock = {
    "CX4", Present, nullptr, 0, nullptr, 0, RamArea, static_cast<int32_t>(kCx4RamSize), nullptr, nullptr, nullptr};
