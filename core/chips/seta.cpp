/*
 * Emulates three coprocessors that exchange data with the console through Memory.Sram. An ST010
 * command runs to its end inside the write that starts it, taking its inputs from save RAM and
 * leaving its results there. The ST011 and ST018 parts follow the byte protocol: they count
 * command and parameter bytes and supply replies. KzvSelectSetaHandlers connects the ST010 or
 * ST011 functions to the shared read and write entry points and clears the state of all three.
 */
#include "core/chips/seta.h"

#include <cmath>
#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sine entries that differ from the rounded curve.
constexpr struct {
    uint8_t index;
    int16_t value;
} kSineExceptions[] = {
    {120, 6392},   {131, -2411},  {147, -14733}, {163, -24812}, {206, -30851}, {227, -21402},
    {231, -18867}, {234, -16845}, {238, -14009}, {239, -13278}, {241, -11792}, {244, -9511},
    {246, -7961},  {248, -6392},  {252, -3211},  {254, -1607},
};

// Factor for each of the 176 words that CommandMode7Tables writes per table.
constexpr uint16_t kMode7Scale[176] = {
    896, 805, 730, 668, 616, 571, 533, 499, 469, 443, 419, 398, 379, 362, 346, 331, 318, 306, 294, 284, 274, 265,
    256, 248, 240, 233, 227, 220, 214, 209, 203, 198, 193, 189, 184, 180, 176, 172, 168, 165, 162, 158, 155, 152,
    149, 147, 144, 141, 139, 136, 134, 132, 130, 128, 126, 124, 122, 120, 118, 116, 115, 113, 111, 110, 108, 107,
    105, 104, 103, 101, 100, 99,  98,  96,  95,  94,  93,  92,  91,  90,  89,  88,  87,  86,  85,  84,  83,  82,
    81,  81,  80,  79,  78,  77,  77,  76,  75,  75,  74,  73,  72,  72,  71,  71,  70,  69,  69,  68,  68,  67,
    66,  66,  65,  65,  64,  64,  63,  63,  62,  62,  61,  61,  60,  60,  59,  59,  58,  58,  58,  57,  57,  56,
    56,  56,  55,  55,  54,  54,  54,  53,  53,  53,  52,  52,  52,  51,  51,  51,  50,  50,  50,  49,  49,  49,
    48,  48,  48,  48,  47,  47,  47,  46,  46,  46,  46,  45,  45,  45,  45,  44,  44,  44,  44,  43,  43,  43,
};

// The ST010 sorts at most this many words (the save RAM holds 4 KiB).
constexpr uint32_t kMaxSortWords = 2048;

// The sine table covers a full turn in 256 steps. The arctangent table is indexed x * 32 + y and
// counts 128 units per half turn from the y axis: x = 1, y = 1 gives 32, and x = 1, y = 0 gives
// 64.
struct St010Tables {
    int16_t sine[256];
    uint8_t arctan[32 * 32];
    St010Tables()
    {
        for (int i = 0; i < 256; ++i)
            sine[i] = static_cast<int16_t>(std::lround(32767.0 * std::sin(2 * kPi * i / 256)));
        // The exceptions must follow the loop, which would otherwise overwrite them.
        for (const auto &e : kSineExceptions)
            sine[e.index] = e.value;
        for (int x = 0; x < 32; ++x)
            for (int y = 0; y < 32; ++y)
                arctan[x * 32 + y] = static_cast<uint8_t>(std::lround(std::atan2(x, y) * 128 / kPi));
        // The formula gives 34 and 54 for these two cells, so they too are set after the loop.
        arctan[10 * 32 + 9] = 32;
        arctan[31 * 32 + 8] = 53;
    }
};

const St010Tables &Tables()
{
    // Built on first use, so callers do not depend on the order in which static objects are
    // initialised.
    static const St010Tables t;
    return t;
}

// ---- Save RAM words -----------------------------------------------------------------------

uint8_t &SramByte(uint32_t offset) { return Memory.Sram[offset & Memory.SramMask]; }
// Low byte first. Each byte is masked on its own, so a word that crosses the end of the mask
// continues at offset 0.
uint16_t Word(uint32_t o) { return static_cast<uint16_t>(SramByte(o) | SramByte(o + 1) << 8); }
int16_t SWord(uint32_t o) { return static_cast<int16_t>(Word(o)); }
void SetWord(uint32_t o, uint32_t v)
{
    SramByte(o) = static_cast<uint8_t>(v);
    SramByte(o + 1) = static_cast<uint8_t>(v >> 8);
}
uint32_t Dword(uint32_t o) { return Word(o) | static_cast<uint32_t>(Word(o + 2)) << 16; }
void SetDword(uint32_t o, uint32_t v)
{
    SetWord(o, v);
    SetWord(o + 2, v >> 16);
}

// The product is formed in 64 bits and cut to its low 32, which avoids signed overflow.
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * b)); }
// Only the high byte of an angle counts. The cosine reads 64 entries, a quarter turn, further on:
// angle $4000 gives sine 32767 and cosine 0.
int16_t Sine(uint16_t angle) { return Tables().sine[angle >> 8]; }
int16_t Cosine(uint16_t angle) { return Tables().sine[((angle >> 8) + 64) & 0xFF]; }

// ---- ST010 commands -----------------------------------------------------------------------

struct AngleResult {
    int16_t x1, y1;
    uint16_t quadrant, angle;
};

// Turns the vector into the quadrant where both parts are positive or zero, shrinks it to the
// table's range and adds the quadrant back. The final XOR turns the result by half a circle: (100,
// 0) shrinks to (25, 0), reads 64 and gives $C000.
AngleResult VectorAngle(int16_t x, int16_t y)
{
    int16_t x1, y1;
    uint16_t quadrant;
    auto neg = [](int16_t v) { return static_cast<int16_t>(-static_cast<int32_t>(v)); };
    if (x <= 0 && y < 0) {
        x1 = neg(x), y1 = neg(y), quadrant = 0x8000;
    } else if (x < 0) {
        x1 = y, y1 = neg(x), quadrant = 0xC000;
    } else if (y < 0) {
        x1 = neg(y), y1 = x, quadrant = 0x4000;
    } else {
        x1 = x, y1 = y, quadrant = 0;
    }
    // Halving both parts roughly keeps their ratio. A part stops at 1 so that it does not vanish:
    // (1000, 3) ends as (31, 1).
    while (x1 > 31 || y1 > 31) {
        if (x1 > 1)
            x1 = static_cast<int16_t>(x1 >> 1);
        if (y1 > 1)
            y1 = static_cast<int16_t>(y1 >> 1);
    }
    // Negating -32768 in 16 bits leaves it negative; the masks keep the index inside the table
    // even then.
    const uint16_t angle =
        static_cast<uint16_t>((Tables().arctan[(x1 & 31) * 32 + (y1 & 31)] << 8 | quadrant) ^ 0x8000);
    return {x1, y1, quadrant, angle};
}

void CommandVectorAngle()
{
    // Saves the original y at $06 before the result overwrites $02.
    SramByte(0x06) = SramByte(0x02);
    SramByte(0x07) = SramByte(0x03);
    const int16_t x = SWord(0x00), y = SWord(0x02);
    AngleResult r = VectorAngle(x, y);
    // Only the stored quadrant changes here. The angle was already computed with $8000 and comes
    // out as 0.
    if (x == 0 && y < 0)
        r.quadrant = 0x4000;
    SetWord(0x00, static_cast<uint16_t>(r.x1));
    SetWord(0x02, static_cast<uint16_t>(r.y1));
    SetWord(0x04, r.quadrant);
    SetWord(0x10, r.angle);
}

// Bubble sort into descending unsigned order of the words at $40, moving the words at $80 along
// with them. Keys 3, 9, 5 end as 9, 5, 3. Counts of 0 and 1 leave the data alone.
void CommandSort()
{
    uint32_t n = Word(0x24);
    if (n > kMaxSortWords)
        n = kMaxSortWords;
    while (n >= 2) {
        bool swapped = false;
        for (uint32_t j = 0; j + 1 < n; ++j) {
            const uint32_t a = 0x40 + 2 * j, b = 0x80 + 2 * j;
            // The strict comparison keeps equal keys in their order and lets a pass end without
            // swaps.
            if (Word(a) < Word(a + 2)) {
                const uint16_t t = Word(a);
                SetWord(a, Word(a + 2));
                SetWord(a + 2, t);
                const uint16_t u = Word(b);
                SetWord(b, Word(b + 2));
                SetWord(b + 2, u);
                swapped = true;
            }
        }
        // The pass has carried the smallest key to the end, so the next one can stop a word
        // earlier.
        --n;
        if (!swapped)
            break;
    }
}

// Approximates the vector length without a square root, as about 0.96 times the larger part plus
// 0.40 times the smaller. The 32768 rounds the 16 fraction bits: (300, 400) gives 504, where the
// exact length is 500.
void CommandLength()
{
    const uint16_t a = static_cast<uint16_t>(std::abs(static_cast<int32_t>(SWord(0x00))));
    const uint16_t b = static_cast<uint16_t>(std::abs(static_cast<int32_t>(SWord(0x02))));
    const int16_t l = static_cast<int16_t>(a > b ? a : b), s = static_cast<int16_t>(a > b ? b : a);
    const uint32_t sum = static_cast<uint32_t>(Mul(l, 62944)) + static_cast<uint32_t>(Mul(s, 26072)) + 32768u;
    SetWord(0x10, static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16));
}

// Fills four adjacent tables of 352 bytes: scaled cosine at $F0, sine at $250, inverted sine at
// $3B0 and the cosine again at $510. At angle 0 the first cosine is 896 * 32767 >> 15 = 895.
void CommandMode7Tables()
{
    const uint16_t a = Word(0x00);
    const int16_t s = Sine(a), c = Cosine(a);
    for (uint32_t k = 0; k < 176; ++k) {
        const int32_t f = kMode7Scale[k];
        const uint16_t cs = static_cast<uint16_t>(Mul(f, c) >> 15);
        const uint16_t sn = static_cast<uint16_t>(Mul(f, s) >> 15);
        SetWord(0x00F0 + 2 * k, cs);
        SetWord(0x0510 + 2 * k, cs);
        SetWord(0x0250 + 2 * k, sn);
        // The complement is one less than the negative value: 5 becomes $FFFA. Zero is kept apart
        // because its complement would be $FFFF.
        SetWord(0x03B0 + 2 * k, sn != 0 ? static_cast<uint16_t>(~sn) : 0);
    }
    // Moves the angle's high byte down and clears the upper byte, which must wait until the angle
    // has been read.
    SramByte(0x00) = SramByte(0x01);
    SramByte(0x01) = 0;
}

void CommandRotate()
{
    const uint16_t a = Word(0x04);
    const int16_t x = SWord(0x00), y = SWord(0x02), s = Sine(a), c = Cosine(a);
    // Each product is shifted before the sum, so each is rounded down separately. At angle $4000
    // the point (100, 0) becomes (0, -99).
    SetWord(0x10, static_cast<uint16_t>((Mul(y, s) >> 15) + (Mul(x, c) >> 15)));
    SetWord(0x12, static_cast<uint16_t>((Mul(y, c) >> 15) - (Mul(x, s) >> 15)));
}

// One step of an object towards a target: turn the heading at $CC, adjust the speed at $D4, move
// the position at $C4 and $C8, then test for arrival. The order matters, since the move uses the
// new heading and speed.
void CommandSteer()
{
    // $C6 and $CA are the upper words of the 32-bit positions at $C4 and $C8, so the distances
    // ignore the fraction.
    const int16_t d1 = static_cast<int16_t>(Word(0xC0) - Word(0xC6));
    const int16_t d2 = static_cast<int16_t>(Word(0xC2) - Word(0xCA));
    SetWord(0xD0, static_cast<uint16_t>(d1));
    SetWord(0xD2, static_cast<uint16_t>(d2));
    const uint16_t target = VectorAngle(d1, d2).angle;
    uint16_t heading = Word(0xCC);
    const int16_t diff = static_cast<int16_t>(target - heading);
    SetWord(0xCE, static_cast<uint16_t>(diff));
    // A difference of 0 to 255 leaves the heading alone. Other values turn it by a fixed 640, even
    // when less remains.
    if (static_cast<uint16_t>(diff) & 0xFF00)
        heading = static_cast<uint16_t>(heading + (diff < 0 ? -640 : 640));
    SetWord(0xCC, heading);

    const int16_t m = static_cast<int16_t>(static_cast<int16_t>(std::abs(static_cast<int32_t>(diff))) >> 4);
    uint16_t speed = Word(0xD4);
    // m is below 256 when the heading was less than 4096, a sixteenth of a turn, off target; then
    // the object speeds up. Otherwise it brakes by m, stopping at 0: a difference of $4000 takes
    // 1024 off the speed.
    if (static_cast<uint16_t>(m) < 256) {
        // The chip adds in 16 bits: a sum past $FFFF wraps before the top-speed limit.
        const uint16_t faster = static_cast<uint16_t>(speed + Word(0xD6));
        speed = faster < Word(0xD8) ? faster : Word(0xD8);
    } else {
        const int32_t slower = static_cast<int32_t>(speed) - m;
        speed = static_cast<uint16_t>(slower > 0 ? slower : 0);
    }
    SetWord(0xD4, speed);

    const uint8_t h = static_cast<uint8_t>(heading >> 8), v = static_cast<uint8_t>(speed >> 8);
    const int32_t s = Tables().sine[h], c = Tables().sine[(h + 64) & 0xFF];
    // Subtracting moves towards the target because VectorAngle's result is turned by half a
    // circle: a target at d1 = 100, d2 = 0 gives $C000, whose sine is -32767. Only the speed's
    // high byte counts, so a speed below 256 does not move the object. The mask keeps positions to
    // 29 bits.
    SetDword(0xC4, (Dword(0xC4) - static_cast<uint32_t>(Mul((s >> 4) & ~1, v))) & 0x1FFFFFFF);
    SetDword(0xC8, (Dword(0xC8) - static_cast<uint32_t>(Mul((c >> 4) & ~1, v))) & 0x1FFFFFFF);

    // The sign of $DA selects the axis that gets the wider tolerance of 128. The distances are
    // those from before the move.
    const bool wide = SWord(0xDA) < 0;
    const int ad1 = std::abs(static_cast<int>(d1)), ad2 = std::abs(static_cast<int>(d2));
    const bool arrived = wide ? (ad1 < 8 && ad2 < 128) : (ad1 < 128 && ad2 < 8);
    if (arrived) {
        // Loads the next target. The top bit of $E0 is spread over $DA: $8123 gives target $0123
        // and flag $FFFF.
        SetWord(0xC0, Word(0xDE));
        SetWord(0xC2, Word(0xE0) & 0x0FFF);
        SetWord(0xDA, static_cast<uint16_t>(SWord(0xE0) >> 15));
        SetWord(0xDC, Word(0xDC) | 0x0008);
    }
}

void RunSt010Command(uint8_t op)
{
    switch (op) {
    case 1: CommandVectorAngle(); break;
    case 2: CommandSort(); break;
    case 3: {
        const int32_t m = SWord(0x04);
        // The product is taken in 64 bits because -32768 * -32768 * 2 is 2147483648, one more than
        // int32_t can hold.
        SetDword(0x10, static_cast<uint32_t>(static_cast<int64_t>(SWord(0x00)) * m * 2));
        SetDword(0x14, static_cast<uint32_t>(static_cast<int64_t>(SWord(0x02)) * m * 2));
        break;
    }
    case 4: CommandLength(); break;
    case 5: CommandSteer(); break;
    case 6: SetDword(0x10, static_cast<uint32_t>(static_cast<int64_t>(SWord(0x00)) * SWord(0x02) * 2)); break;
    case 7: CommandMode7Tables(); break;
    case 8: CommandRotate(); break;
    default: break;
    }
}

// ---- ST011 and ST018 exchanges ----------------------------------------------------------------

constexpr uint32_t kSt011Params = 128;
constexpr uint32_t kSt018Params = 512;

// While waiting is set, a byte written to offset 0 is a command; otherwise it is a parameter,
// until index reaches expected.
struct St011State {
    bool started = false;
    bool waiting = false;
    uint8_t command = 0;
    uint32_t expected = 0, index = 0;
    uint8_t params[kSt011Params] = {};
} gSt011;

// counter counts the bytes of a command, pass the rounds of a handshake. A replyCount of 0 means
// that no reply is pending.
struct St018State {
    bool started = false;
    bool waiting = false;
    uint8_t status = 0;
    uint32_t counter = 0;
    uint8_t pass = 0;
    uint32_t command = 0;
    uint32_t expected = 0, index = 0, replyCount = 0, replyIndex = 0;
    uint8_t params[kSt018Params] = {};
    uint8_t reply[3] = {};
} gSt018;

// The mask here is a fixed 64 KiB, not SramMask, so the buffer must be at least that large.
uint8_t &ExchangeByte(uint32_t address) { return Memory.Sram[address & 0xFFFF]; }

bool St018Handshake(uint32_t word)
{
    // Older bytes stay in the top of the command word, so only the last three are compared.
    const uint32_t low = word & 0xFFFFFF;
    return low == 0x000100 || low == 0x00FF00;
}

bool St010Present() { return Settings.SetaChipKind == 1; }

const FieldDescriptor kSt010Fields[] = {
    KZV_FIELD(St010State, input_params, FieldBytes, 16, 6, kFieldNotDropped),
    KZV_FIELD(St010State, output_params, FieldBytes, 16, 6, kFieldNotDropped),
    KZV_INT_FIELD(St010State, op_reg),
    KZV_INT_FIELD(St010State, execute),
    KZV_INT_FIELD(St010State, control_enable),
};

} // namespace

St010State St010;

int16_t St010Sine(uint8_t index) { return Tables().sine[index]; }
uint8_t St010ArcTan(int x, int y) { return Tables().arctan[(x & 31) * 32 + (y & 31)]; }

void KzvSelectSetaHandlers(uint8_t kind)
{
    if (kind == 1) {
        SetaReadHandler = KzvSt010Read;
        SetaWriteHandler = KzvSt010Write;
    } else if (kind == 2) {
        SetaReadHandler = KzvSt011Read;
        SetaWriteHandler = KzvSt011Write;
    } else {
        // With no handlers set, shared reads return 0 and shared writes are dropped.
        SetaReadHandler = nullptr;
        SetaWriteHandler = nullptr;
    }
    KzvResetSetaExchanges();
}

uint8_t KzvSetaDspRead(uint32_t address) { return SetaReadHandler ? SetaReadHandler(address) : 0; }

void KzvSetaDspWrite(uint8_t value, uint32_t address)
{
    if (SetaWriteHandler)
        SetaWriteHandler(value, address);
}

uint8_t KzvSt010Read(uint32_t address)
{
    // Address bit 19 selects save RAM; without it the read returns a constant status.
    if (!(address & 0x80000))
        return 0x80;
    switch (address & 0xFFF) {
    case 0x20: return St010.op_reg;
    case 0x21: return St010.execute;
    default: return SramByte(address);
    }
}

void KzvSt010Write(uint8_t value, uint32_t address)
{
    if (!(address & 0x80000)) {
        // A write to the lower half enables the two control registers, whatever its value.
        St010.control_enable = 1;
        return;
    }
    switch (address & 0xFFF) {
    case 0x20:
        if (St010.control_enable)
            St010.op_reg = value;
        SramByte(address) = value;
        break;
    // Once control is enabled, this byte goes only to the register and no longer to save RAM.
    case 0x21:
        if (St010.control_enable)
            St010.execute = value;
        else
            SramByte(address) = value;
        break;
    default:
        SramByte(address) = value;
        break;
    }
    // Clearing both registers afterwards keeps the next write from running the command again, and
    // a program that polls $21 sees bit 7 clear.
    if (St010.execute & 0x80) {
        RunSt010Command(St010.op_reg);
        St010.op_reg = 0;
        St010.execute = 0;
    }
}

uint8_t KzvSt011Read(uint32_t address)
{
    return (address & 0xFFFF) == 0x0001 ? 0xFF : ExchangeByte(address);
}

void KzvSt011Write(uint8_t value, uint32_t address)
{
    St011State &s = gSt011;
    if (!s.started) {
        s.started = true;
        s.waiting = true;
    }
    ExchangeByte(address) = value;
    if ((address & 0xFFFF) == 0) {
        if (s.waiting) {
            s.command = value;
            s.index = 0;
            s.waiting = false;
            switch (value) {
            case 0x01: s.expected = 128; break;
            // Four parameters follow through offset 0, and the fourth makes index equal expected
            // and completes the command. Commands that expect none complete in this same write.
            case 0x02: s.expected = 4; return;
            case 0x04: case 0x05: case 0x06: case 0x07: case 0x0E: s.expected = 0; break;
            // An unknown command leaves the exchange waiting, so the next byte at offset 0 is
            // again taken as a command.
            default: s.waiting = true; break;
            }
        } else if (s.index < kSt011Params) {
            s.params[s.index++] = value;
        }
    }
    if (s.index == s.expected) {
        if (s.command == 0x04 || s.command == 0x05) {
            ExchangeByte(0x012C) = 0;
            ExchangeByte(0x012E) = 0;
        } else if (s.command == 0x0E) {
            ExchangeByte(0x012C) = 0;
            ExchangeByte(0x012D) = 0;
        }
        s.waiting = true;
    }
}

uint8_t KzvSt018Read(uint16_t address)
{
    St018State &s = gSt018;
    if (address == 0x3804) {
        if (s.replyCount == 0)
            return 0x81;
        const uint8_t v = s.reply[s.replyIndex < 3 ? s.replyIndex : 2];
        // The last pending byte clears the count, after which reads return the idle value $81.
        if (++s.replyIndex >= s.replyCount)
            s.replyCount = 0;
        return v;
    }
    return address == 0x3800 ? s.status : 0;
}

void KzvSt018Write(uint8_t value, uint16_t address)
{
    St018State &s = gSt018;
    if (!s.started) {
        s.started = true;
        s.waiting = true;
        s.counter = 0;
    }
    ExchangeByte(address) = value;
    s.status = 0;
    if (address == 0x3804 && s.waiting) {
        s.command = s.command << 8 | value;
        if (s.counter < 2) {
            ++s.counter;
        } else {
            s.index = s.replyIndex = s.counter = 0;
            s.pass = 0;
            // Expecting no parameters makes the test below succeed in this same write, which
            // starts the first round.
            if (St018Handshake(s.command))
                s.expected = 0;
        }
    } else if (address == 0x3802) {
        if (s.index < kSt018Params)
            s.params[s.index] = value;
        ++s.index; // bytes past the buffer are counted but dropped
    }
    if (s.index == s.expected) {
        s.waiting = true;
        s.index = s.replyIndex = 0;
        if (St018Handshake(s.command)) {
            // The first round offers two reply bytes and the later ones three. Each further round
            // needs one byte at $3802, and the third accepts commands again.
            ++s.pass;
            s.waiting = false;
            s.reply[0] = s.reply[1] = 0x81;
            if (s.pass == 1) {
                s.expected = 1;
                s.replyCount = 2;
            } else {
                s.reply[2] = 0x81;
                s.replyCount = 3;
                if (s.pass == 3)
                    s.waiting = true;
            }
        }
    }
}

uint32_t KzvSt018ReplyCount() { return gSt018.replyCount; }

// Clearing started makes the next ST011 or ST018 write begin a new exchange.
void KzvResetSetaExchanges()
{
    St010 = St010State{};
    gSt011 = St011State{};
    gSt018 = St018State{};
}

const SnapshotChipBlock kSt010SnapshotBlock = {
    "ST0", St010Present, &St010, sizeof(St010State), kSt010Fields,
    static_cast<int>(sizeof kSt010Fields / sizeof kSt010Fields[0]), nullptr, 0, nullptr, nullptr, nullptr};
