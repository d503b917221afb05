// DSP-2 byte port and its pixel commands. Pixels are 4-bit colours, two to a byte, the left one
// in the high nibble.
#include "core/chips/dsp2.h"

#include <cstring>

#include "core/memory/settings.h"

// Turns bytes written to a port into tiles, pixel rows or products and hands the results back
// through reads. Dsp2WritePort takes a command byte, gathers in_count parameter bytes and then
// calls Run, whose handler fills output and sets out_count for Dsp2ReadPort to drain. Overlay,
// Mirror and Scale pass through Run twice, first with the length and then with the row, and their
// HasLen flags tell the two passes apart. The whole exchange lives in the single record Dsp2State,
// which Dsp2Reset must prepare before the first write.
KzvDsp2State Dsp2State;

namespace {

constexpr uint8_t kOutsideWindow = 0x80;
constexpr uint8_t kNothingPending = 0xFF;
// This bound keeps rows inside the 512-byte buffers: the overlay's two rows take at most 2 * 255 =
// 510 parameter bytes.
constexpr int32_t kMaxLength = 255; // lengths arrive as single bytes

// Parameter bytes of the first phase by command; -1: runs at once without effect.
int32_t FirstPhaseBytes(uint8_t command)
{
    switch (command) {
    case 0x01:
        return 32;
    case 0x03:
    case 0x05:
    case 0x06:
        return 1;
    case 0x09:
        return 4;
    case 0x0D:
        return 2;
    default:
        return -1;
    }
}

bool InWindow(uint16_t offset) { return (offset >= 0x6000 && offset <= 0x6FFF) || (offset >= 0x8000 && offset <= 0xBFFF); }

// Two pixels share row[p >> 1]: for $3A, pixel 0 is 3 and pixel 1 is $A.
uint8_t Pixel(const uint8_t *row, uint32_t p) { return (p & 1) ? row[p >> 1] & 0x0F : row[p >> 1] >> 4; }

// 8 x 8 packed pixels to four bit planes: bytes 2r/2r+1 hold planes 0/1 of row r, 16+2r/17+2r
// planes 2/3; pixel x at bit 7 - x.
void TileConversion(KzvDsp2State &s)
{
    s.out_count = 32;
    // The loop below can only set bits, so what an earlier result left here has to go first.
    std::memset(s.output, 0, 32);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t c = Pixel(s.parameters + 4 * r, x);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> x);
            // With a first byte of $1F and the rest of row 0 zero, pixel 0 sets bit 7 of byte 0
            // and pixel 1 sets bit 6 of bytes 0, 1, 16 and 17, which gives $C0, $40, $40 and $40.
            const uint32_t plane[4] = {2 * r, 2 * r + 1, 16 + 2 * r, 17 + 2 * r};
            for (int b = 0; b < 4; ++b)
                if (c & (1 << b))
                    s.output[plane[b]] |= bit;
        }
}

// In the second phase parameters holds the lower row and, straight after it, the upper one. A
// nibble of the upper row equal to the transparent colour lets the lower one through: with colour
// 0, $12 under $30 gives $32.
void Overlay(KzvDsp2State &s)
{
    if (!s.Op05HasLen) {
        s.Op05Len = s.parameters[0];
        s.in_index = 0;
        s.in_count = 2 * s.Op05Len;
        s.Op05HasLen = 1;
        // Run has already set waiting4command to 1. Clearing it makes the next write a row byte,
        // while a zero length leaves the port waiting for a command.
        if (s.Op05Len)
            s.waiting4command = 0;
        return;
    }
    s.Op05HasLen = 0;
    s.out_count = s.Op05Len;
    const uint8_t clear = s.Op05Transparent & 0x0F;
    const uint8_t *a = s.parameters, *b = s.parameters + s.Op05Len;
    for (int32_t i = 0; i < s.Op05Len; ++i) {
        const uint8_t hi = (b[i] >> 4) == clear ? (a[i] & 0xF0) : (b[i] & 0xF0);
        const uint8_t lo = (b[i] & 0x0F) == clear ? (a[i] & 0x0F) : (b[i] & 0x0F);
        s.output[i] = static_cast<uint8_t>(hi | lo);
    }
}

// Reversing the bytes would still leave the two pixels inside a byte in their old order, so the
// nibbles trade places too: $12 $34 becomes $43 $21.
void Mirror(KzvDsp2State &s)
{
    if (!s.Op06HasLen) {
        s.Op06Len = s.parameters[0];
        s.in_count = s.Op06Len;
        s.in_index = 0;
        s.Op06HasLen = 1;
        if (s.Op06Len)
            s.waiting4command = 0;
        return;
    }
    s.Op06HasLen = 0;
    s.out_count = s.Op06Len;
    for (int32_t i = 0; i < s.Op06Len; ++i) {
        const uint8_t v = s.parameters[i];
        s.output[s.Op06Len - 1 - i] = static_cast<uint8_t>((v << 4) | (v >> 4));
    }
}

void Multiply(KzvDsp2State &s)
{
    s.Op09Word1 = static_cast<uint16_t>(s.parameters[0] | (s.parameters[1] << 8));
    s.Op09Word2 = static_cast<uint16_t>(s.parameters[2] | (s.parameters[3] << 8));
    s.out_count = 4;
    // The cast keeps the product unsigned. Two uint16_t factors would be promoted to int, which
    // $FFFF * $FFFF overflows.
    const uint32_t product = uint32_t(s.Op09Word1) * s.Op09Word2;
    for (int i = 0; i < 4; ++i)
        s.output[i] = static_cast<uint8_t>(product >> (8 * i));
}

void Scale(KzvDsp2State &s)
{
    if (!s.Op0DHasLen) {
        s.Op0DInLen = s.parameters[0];
        s.Op0DOutLen = s.parameters[1];
        s.in_index = 0;
        // The source length counts pixels, so an odd one rounds up to a whole byte: 5 pixels take
        // 3 bytes.
        s.in_count = (s.Op0DInLen + 1) / 2;
        s.Op0DHasLen = 1;
        if (s.Op0DInLen && s.Op0DOutLen)
            s.waiting4command = 0;
        return;
    }
    s.Op0DHasLen = 0;
    s.out_count = s.Op0DOutLen;
    // Lengths compared in pixels: a row that does not shrink is copied pixel for pixel.
    const uint32_t step = s.Op0DInLen <= 2 * s.Op0DOutLen
                              ? 0x10000u
                              : uint32_t(s.Op0DInLen) * 0x20000u / uint32_t(2 * s.Op0DOutLen + 1);
    // A pixel index with 16 fraction bits, so a step of $10000 moves on by one pixel.
    uint32_t position = 0;
    for (int32_t j = 0; j < s.Op0DOutLen; ++j) {
        const uint8_t left = Pixel(s.parameters, position >> 16);
        position += step;
        const uint8_t right = Pixel(s.parameters, position >> 16);
        position += step;
        s.output[j] = static_cast<uint8_t>((left << 4) | right);
    }
}

void Run(KzvDsp2State &s)
{
    // Set before the handler runs, because a handler that still needs its row clears it again.
    s.waiting4command = 1;
    s.out_index = 0;
    switch (s.command) {
    case 0x01:
        TileConversion(s);
        break;
    case 0x03:
        s.Op05Transparent = s.parameters[0];
        break;
    case 0x05:
        Overlay(s);
        break;
    case 0x06:
        Mirror(s);
        break;
    case 0x09:
        Multiply(s);
        break;
    case 0x0D:
        Scale(s);
        break;
    default:
        break;
    }
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

bool CheckDsp2(const void *staged, int)
{
    const KzvDsp2State &s = *static_cast<const KzvDsp2State *>(staged);
    if (s.waiting4command > 1 || s.Op05HasLen > 1 || s.Op06HasLen > 1 || s.Op0DHasLen > 1)
        return false;
    if (!InRange(s.Op05Len, 0, kMaxLength) || !InRange(s.Op06Len, 0, kMaxLength) ||
        !InRange(s.Op0DInLen, 0, kMaxLength) || !InRange(s.Op0DOutLen, 0, kMaxLength))
        return false;
    // While collecting, the next byte lands below in_count; results are read below out_count.
    if (!InRange(s.in_count, 0, 512) || !InRange(s.in_index, 0, 512))
        return false;
    // Dsp2WritePort stores first and then tests for equality, so a restored index already at the
    // count would step over it and run on through the buffer.
    if (s.waiting4command == 0 && s.in_index >= s.in_count)
        return false;
    if (!InRange(s.out_count, 0, 512) || !InRange(s.out_index, 0, 512))
        return false;
    // The read port also tests for equality after its increment, so a pending result needs an
    // index below its count.
    return s.out_count == 0 || s.out_index < s.out_count;
}

bool Dsp2Present() { return Settings.DspChipNumber == 2; }

#define DP2_INT(member) KZV_INT_FIELD(KzvDsp2State, member)

const FieldDescriptor kDsp2Fields[] = {
    DP2_INT(waiting4command), DP2_INT(command), DP2_INT(in_count), DP2_INT(in_index), DP2_INT(out_count),
    DP2_INT(out_index),
    KZV_FIELD(KzvDsp2State, parameters, FieldBytes, 512, 6, kFieldNotDropped),
    KZV_FIELD(KzvDsp2State, output, FieldBytes, 512, 6, kFieldNotDropped),
    DP2_INT(Op05HasLen), DP2_INT(Op05Len), DP2_INT(Op05Transparent), DP2_INT(Op06HasLen), DP2_INT(Op06Len),
    DP2_INT(Op09Word1), DP2_INT(Op09Word2), DP2_INT(Op0DHasLen), DP2_INT(Op0DOutLen), DP2_INT(Op0DInLen),
};
// A row added or lost without changing this number stops the build.
static_assert(sizeof kDsp2Fields / sizeof kDsp2Fields[0] == 18);

#undef DP2_INT

} // namespace

const SnapshotChipBlock kDsp2SnapshotBlock = {
    "DP2", Dsp2Present, &Dsp2State, sizeof(KzvDsp2State), kDsp2Fields,
    static_cast<int>(sizeof kDsp2Fields / sizeof kDsp2Fields[0]), nullptr, 0, nullptr, CheckDsp2, nullptr,
};

void Dsp2Reset()
{
    std::memset(&Dsp2State, 0, sizeof Dsp2State);
    // Without this the first byte after a reset would be stored as a parameter instead of starting
    // a command.
    Dsp2State.waiting4command = 1;
}

uint8_t Dsp2ReadPort(uint16_t offset)
{
    KzvDsp2State &s = Dsp2State;
    if (!InWindow(offset))
        return kOutsideWindow;
    if (s.out_count == 0)
        return kNothingPending;
    const uint8_t value = s.output[s.out_index++];
    // Clearing the count on the last byte makes later reads return $FF and keeps out_index from
    // passing the end of the result.
    if (s.out_index == s.out_count)
        s.out_count = 0;
    return value;
}

void Dsp2WritePort(uint8_t value, uint16_t offset)
{
    KzvDsp2State &s = Dsp2State;
    if (!InWindow(offset))
        return;
    if (s.waiting4command) {
        s.command = value;
        s.in_index = 0;
        s.waiting4command = 0;
        const int32_t bytes = FirstPhaseBytes(value);
        // A code without a first phase runs at once, and Run puts the port back to waiting for a
        // command.
        s.in_count = bytes < 0 ? 0 : bytes;
        if (bytes < 0)
            Run(s);
        return;
    }
    s.parameters[s.in_index++] = value;
    if (s.in_index == s.in_count)
        Run(s);
}
