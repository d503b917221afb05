// DSP-4 byte protocol, short commands and sprite placement.
#include "core/chips/dsp4.h"

#include <cstring>

#include "core/chips/dsp.h"
#include "core/chips/dsp4_road.h"
#include "core/memory/settings.h"

// Collects a command word and its parameters a byte at a time, runs the command when the last
// parameter byte arrives, and hands the result bytes back one per read. Port writes pass through
// Dsp4TakeByte, which either builds the command word in TakeCommandByte or fills the parameter
// buffer and calls Run. Run carries out the short commands here and passes the long ones to
// Dsp4RunRoadCommand, which may ask for another block through the same byte path. Everything
// shares this one record, so unread results, the collection counters and the sprite tables carry
// over between calls. Pending results must be read or skipped before new bytes are accepted.
KzvDsp4State Dsp4State;

namespace {

constexpr uint8_t kStatusByte = 0x80;
constexpr uint8_t kNothingPending = 0xFF;
constexpr int kMaxSprites = 128;
constexpr int kHiddenRow = 235; // sprites at or below this row are off screen

struct Dsp4Command {
    uint16_t code;
    int16_t parameterBytes;
    // Set for the entries without parameters. Dsp4TakeByte compares the counts after storing a
    // byte, so a count of zero would not be matched there and TakeCommandByte has to start the run
    // itself.
    bool runsAtOnce;
};

// For the long commands the byte count covers the first block; later blocks are sized by
// Dsp4AskFor. The counts must agree with the offsets the handlers read.
constexpr Dsp4Command kCommands[] = {
    {0x0000, 4, false},  {0x0001, 44, false}, {0x0003, 0, true},   {0x0005, 0, true},  {0x0006, 0, true},
    {0x0007, 34, false}, {0x0008, 90, false}, {0x0009, 14, false}, {0x000A, 6, false}, {0x000B, 6, false},
    {0x000D, 42, false}, {0x000E, 0, true},   {0x000F, 46, false}, {0x0010, 36, false}, {0x0011, 8, false},
};

const Dsp4Command *FindCommand(uint16_t code)
{
    for (const Dsp4Command &c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

void Multiply(KzvDsp4State &s)
{
    // The folding changes one product: -32768 * -32768 = $40000000 becomes $C0000000, so the words
    // handed out are $0000 and $C000. The low word goes first.
    const int32_t product = int32_t(Dsp4Word(s, 0)) * Dsp4Word(s, 2);
    // Doubled and halved: bit 31 takes the value of bit 30.
    const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(product) << 1) >> 1;
    Dsp4EmitWord(s, static_cast<int16_t>(p));
    Dsp4EmitWord(s, static_cast<int16_t>(p >> 16));
}

// The limit is zero after Dsp4Reset, and Dsp4PlaceSprite then rejects whatever it is given, so one
// of the two commands that end up here has to come before sprites are placed.
void ResetRows(KzvDsp4State &s, int16_t rowMax)
{
    s.OAM_RowMax = rowMax;
    std::memset(s.OAM_Row, 0, sizeof s.OAM_Row);
}

// Restarts the attribute bits and the sprite total together, because the bit position follows the
// number of sprites placed. The band counters are left alone; ResetRows clears those.
void ClearSpriteTables(KzvDsp4State &s)
{
    s.OAM_index = s.OAM_bits = 0;
    std::memset(s.OAM_attr, 0, sizeof s.OAM_attr);
    s.sprite_count = 0;
}

// Sends all 16 words, 32 bytes, including those no sprite has touched, and leaves the table as it
// is.
void HandOutAttributes(KzvDsp4State &s)
{
    for (uint16_t word : s.OAM_attr)
        Dsp4EmitWord(s, static_cast<int16_t>(word));
}

// Offsets 0, 48, ... 336 and -384 ... -48 picked by the four nibbles of P1.
void OffsetLookup(KzvDsp4State &s)
{
    const uint16_t d = static_cast<uint16_t>(Dsp4Word(s, 2));
    // Reads a nibble as a signed 4-bit number and multiplies it by 48. For $1F08 the results in
    // output order are -48 (F), 48 (1), -384 (8) and 0: within each byte the low nibble goes
    // first, and the high byte comes before the low one.
    auto t = [](uint32_t n) { return static_cast<int16_t>(n < 8 ? 48 * int(n) : 48 * (int(n) - 16)); };
    Dsp4EmitWord(s, t((d >> 8) & 15));
    Dsp4EmitWord(s, t(d >> 12));
    Dsp4EmitWord(s, t(d & 15));
    Dsp4EmitWord(s, t((d >> 4) & 15));
}

void PackFour(KzvDsp4State &s)
{
    const int32_t p0 = Dsp4Word(s, 0), p1 = Dsp4Word(s, 2), p2 = Dsp4Word(s, 4), p3 = Dsp4Word(s, 6);
    // Each term keeps bits 14 to 17 of its parameter times 341, roughly the parameter divided by
    // 48, and the differing shifts drop them into separate nibbles. With p0 = 100 and p1 = 200,
    // 34100 gives 2 and 68200 gives 4, so the word is $0042 when the other two are zero.
    const int32_t v = (((p2 * 341) >> 6) & 0x0F00) | (((p1 * 341) >> 10) & 0x00F0) | (((p0 * 341) >> 14) & 0x000F) |
                      (((p3 * 341) >> 2) & 0xF000);
    Dsp4EmitWord(s, static_cast<int16_t>(v));
}

// Passes emptyEntry, so the game gets a zero word when the sprite is rejected and can tell that
// from a placed one.
void PlaceOneSprite(KzvDsp4State &s)
{
    bool visible = true;
    Dsp4PlaceSprite(s, Dsp4Word(s, 0), Dsp4Word(s, 2), Dsp4Word(s, 4), false, visible, true);
}

void Run(KzvDsp4State &s)
{
    // Assumes the command is finished. A long command undoes this in BeginRun and sets it again
    // through Dsp4EndCommand.
    s.waiting4command = 1;
    s.out_index = 0;
    s.in_index = 0;
    if (Dsp4IsRoadCommand(s.command)) {
        Dsp4RunRoadCommand(s);
        return;
    }
    s.out_count = 0;
    switch (s.command) {
    case 0x0000:
        Multiply(s);
        break;
    case 0x0003:
        ResetRows(s, 33);
        break;
    case 0x0005:
        ClearSpriteTables(s);
        break;
    case 0x0006:
        HandOutAttributes(s);
        break;
    case 0x000A:
        OffsetLookup(s);
        break;
    case 0x000B:
        PlaceOneSprite(s);
        break;
    case 0x000E:
        ResetRows(s, 16);
        break;
    case 0x0011:
        PackFour(s);
        break;
    default:
        break;
    }
}

// The low byte is parked in the command field until the high byte comes. An unknown word is
// dropped and the next byte is taken as the low half of a new one.
void TakeCommandByte(KzvDsp4State &s, uint8_t value)
{
    if (!s.half_command) {
        s.command = value;
        s.half_command = 1;
        return;
    }
    s.command = static_cast<uint16_t>(s.command | (value << 8));
    s.in_index = s.out_count = s.out_index = 0;
    s.Logic = 0;
    s.waiting4command = 0;
    s.half_command = 0;
    const Dsp4Command *c = FindCommand(s.command);
    if (!c) {
        s.waiting4command = 1;
        return;
    }
    s.in_count = c->parameterBytes;
    if (c->runsAtOnce)
        Run(s);
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Indexes inside their arrays, a known command while collecting, a resume point it has.
bool CheckDsp4(const void *staged, int)
{
    const KzvDsp4State &s = *static_cast<const KzvDsp4State *>(staged);
    if (s.waiting4command > 1 || s.half_command > 1 || s.sprite_size > 1)
        return false;
    // Reads wrap within the output, so any read position is safe.
    if (!InRange(s.in_count, 0, 512) || !InRange(s.in_index, 0, 512) || !InRange(s.out_count, 0, 512))
        return false;
    // Dsp4TakeByte tests the index for equality with the count, so an index already at or past the
    // count would miss the run. Short commands have no resume points and must therefore have Logic
    // at zero.
    if (s.waiting4command == 0) {
        const Dsp4Command *c = FindCommand(s.command);
        if (!c || s.in_index >= s.in_count)
            return false;
        const int last = Dsp4IsRoadCommand(s.command) ? Dsp4LastRoadState(s.command) : 0;
        if (s.Logic > last)
            return false;
    }
    // Index 16 is allowed: it means the attribute table is full, and Dsp4PlaceSprite then stops
    // recording bits. The bit position moves in steps of two, so an odd one would mix up the
    // pairs.
    return InRange(s.OAM_index, 0, 16) && InRange(s.OAM_bits, 0, 14) && (s.OAM_bits & 1) == 0;
}

bool Dsp4Present() { return Settings.DspChipNumber == 4; }

#define DP4_INT(member) KZV_INT_FIELD(KzvDsp4State, member)
#define DP4_PAIR(member) KZV_FIELD(KzvDsp4State, member, FieldWords, 2, 6, kFieldNotDropped)

const FieldDescriptor kDsp4Fields[] = {
    DP4_INT(waiting4command), DP4_INT(half_command), DP4_INT(command), DP4_INT(in_count), DP4_INT(in_index),
    DP4_INT(out_count), DP4_INT(out_index),
    KZV_FIELD(KzvDsp4State, parameters, FieldBytes, 512, 6, kFieldNotDropped),
    KZV_FIELD(KzvDsp4State, output, FieldBytes, 512, 6, kFieldNotDropped),
    DP4_INT(byte), DP4_INT(address), DP4_INT(Logic), DP4_INT(lcv), DP4_INT(distance), DP4_INT(raster),
    DP4_INT(segments), DP4_INT(world_x), DP4_INT(world_y), DP4_INT(world_dx), DP4_INT(world_dy), DP4_INT(world_ddx),
    DP4_INT(world_ddy), DP4_INT(world_xenv), DP4_INT(world_yofs), DP4_INT(view_x1), DP4_INT(view_y1),
    DP4_INT(view_x2), DP4_INT(view_y2), DP4_INT(view_dx), DP4_INT(view_dy), DP4_INT(view_xofs1),
    DP4_INT(view_yofs1), DP4_INT(view_xofs2), DP4_INT(view_yofs2), DP4_INT(view_yofsenv), DP4_INT(view_turnoff_x),
    DP4_INT(view_turnoff_dx), DP4_INT(viewport_cx), DP4_INT(viewport_cy), DP4_INT(viewport_left),
    DP4_INT(viewport_right), DP4_INT(viewport_top), DP4_INT(viewport_bottom), DP4_INT(sprite_x), DP4_INT(sprite_y),
    DP4_INT(sprite_attr), DP4_INT(sprite_size), DP4_INT(sprite_clipy), DP4_INT(sprite_count),
    DP4_PAIR(poly_clipLf[0]), DP4_PAIR(poly_clipRt[0]), DP4_PAIR(poly_ptr[0]), DP4_PAIR(poly_raster[0]),
    DP4_PAIR(poly_top[0]), DP4_PAIR(poly_bottom[0]), DP4_PAIR(poly_cx[0]), DP4_PAIR(poly_clipLf[1]),
    DP4_PAIR(poly_clipRt[1]), DP4_PAIR(poly_ptr[1]), DP4_PAIR(poly_raster[1]), DP4_PAIR(poly_top[1]),
    DP4_PAIR(poly_bottom[1]), DP4_PAIR(poly_cx[1]), DP4_PAIR(poly_start), DP4_PAIR(poly_plane),
    KZV_FIELD(KzvDsp4State, OAM_attr, FieldWords, 16, 6, kFieldNotDropped), DP4_INT(OAM_index), DP4_INT(OAM_bits),
    DP4_INT(OAM_RowMax), KZV_FIELD(KzvDsp4State, OAM_Row, FieldWords, 32, 6, kFieldNotDropped),
};
// Adding or dropping a descriptor has to be matched by a change to this count.
static_assert(sizeof kDsp4Fields / sizeof kDsp4Fields[0] == 70);

#undef DP4_INT
#undef DP4_PAIR

} // namespace

const SnapshotChipBlock kDsp4SnapshotBlock = {
    "DP4", Dsp4Present, &Dsp4State, sizeof(KzvDsp4State), kDsp4Fields,
    static_cast<int>(sizeof kDsp4Fields / sizeof kDsp4Fields[0]), nullptr, 0, nullptr, CheckDsp4, nullptr,
};

// Low byte first, read as signed. Offsets wrap at 512, so a word at 511 takes its high byte from
// offset 0.
int16_t Dsp4Word(const KzvDsp4State &s, int32_t offset)
{
    const uint32_t o = static_cast<uint32_t>(offset) & 0x1FF;
    return static_cast<int16_t>(s.parameters[o] | (s.parameters[(o + 1) & 0x1FF] << 8));
}

int32_t Dsp4Long(const KzvDsp4State &s, int32_t offset)
{
    // The low word goes through uint16_t first; otherwise a set bit 15 would spread into the high
    // half.
    return static_cast<int32_t>(static_cast<uint16_t>(Dsp4Word(s, offset)) |
                                (uint32_t(static_cast<uint16_t>(Dsp4Word(s, offset + 2))) << 16));
}

bool Dsp4EmitByte(KzvDsp4State &s, uint8_t value)
{
    if (s.out_count < 0 || s.out_count >= kDsp4OutputSize)
        return false;
    s.output[s.out_count++] = value;
    return true;
}

bool Dsp4EmitWord(KzvDsp4State &s, int16_t value)
{
    // Room for both bytes is checked up front, so a full output does not end in half a word.
    if (s.out_count < 0 || s.out_count + 2 > kDsp4OutputSize)
        return false;
    Dsp4EmitByte(s, static_cast<uint8_t>(value));
    Dsp4EmitByte(s, static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    return true;
}

// The next block overwrites the parameters from byte 0, so whatever a later step needs must
// already be in other fields of the record. Collection resumes only if waiting4command is clear,
// which BeginRun sees to.
void Dsp4AskFor(KzvDsp4State &s, int32_t bytes, uint8_t state)
{
    s.in_count = bytes;
    s.in_index = 0;
    s.Logic = state;
}

void Dsp4EndCommand(KzvDsp4State &s) { s.waiting4command = 1; }

// Tests the limits, then books the sprite in its bands and writes a 6-byte entry. The visible flag
// is cleared on rejection and not set again, so a caller that passes the same flag on has its
// later sprites rejected too.
void Dsp4PlaceSprite(KzvDsp4State &s, int16_t x, int16_t y, int16_t attribute, bool large, bool &visible,
                     bool emptyEntry)
{
    // Bands wrap around: y = 250 lies in band 31 and a large sprite there also counts in band 0.
    const int band = (y >> 3) & 31, next = (band + 1) & 31;
    // Negative rows pass, since such a sprite can still reach into the picture from above. Row 256
    // is rejected, which SpritePlace relies on to get its closing zero word.
    if (y >= 0 && (y & 0x1FF) >= kHiddenRow)
        visible = false;
    // A large sprite counts double in both bands, so both need two free places. With a limit of
    // 16, a count of 14 is accepted and becomes 16, while 15 is refused.
    if (large && (s.OAM_Row[band] + 1 >= s.OAM_RowMax || s.OAM_Row[next] + 1 >= s.OAM_RowMax))
        visible = false;
    if (!large && s.OAM_Row[band] >= s.OAM_RowMax)
        visible = false;
    if (s.sprite_count >= kMaxSprites)
        visible = false;
    if (!visible) {
        if (emptyEntry)
            Dsp4EmitWord(s, 0);
        return;
    }
    if (large) {
        s.OAM_Row[band] = static_cast<int16_t>(s.OAM_Row[band] + 2);
        s.OAM_Row[next] = static_cast<int16_t>(s.OAM_Row[next] + 2);
    } else {
        s.OAM_Row[band] = static_cast<int16_t>(s.OAM_Row[band] + 1);
    }
    const uint8_t entry[6] = {0x01,
                              0x00,
                              static_cast<uint8_t>(x),
                              static_cast<uint8_t>(y),
                              static_cast<uint8_t>(attribute),
                              static_cast<uint8_t>(static_cast<uint16_t>(attribute) >> 8)};
    if (s.out_count + 6 <= kDsp4OutputSize)
        for (uint8_t b : entry)
            Dsp4EmitByte(s, b);
    ++s.sprite_count;
    if (s.OAM_index < 16) {
        uint16_t &bits = s.OAM_attr[s.OAM_index];
        // The entry carries just the low 8 bits of x; this bit holds the rest. x = -5 gives $FB in
        // the entry and sets the bit. The bit above it marks a large sprite.
        if (static_cast<uint16_t>(x) > 255)
            bits = static_cast<uint16_t>(bits | (1u << s.OAM_bits));
        if (large)
            bits = static_cast<uint16_t>(bits | (1u << (s.OAM_bits + 1)));
    }
    s.OAM_bits = static_cast<int16_t>(s.OAM_bits + 2);
    if (s.OAM_bits >= 16) {
        ++s.OAM_index;
        s.OAM_bits = 0;
    }
}

void Dsp4Reset()
{
    std::memset(&Dsp4State, 0, sizeof Dsp4State);
    // With this left at zero, the first bytes would be stored as parameters instead of forming a
    // command.
    Dsp4State.waiting4command = 1;
}

uint8_t Dsp4ReadPort(uint16_t offset)
{
    KzvDsp4State &s = Dsp4State;
    // Offsets from the boundary up return the status and leave the record untouched.
    if (offset >= DspBusConfig.Boundary)
        return kStatusByte;
    s.address = offset;
    if (s.out_count == 0) {
        s.byte = kNothingPending;
        return kNothingPending;
    }
    s.byte = s.output[s.out_index & 0x1FF];
    ++s.out_index;
    // Clearing the count makes the next read return kNothingPending instead of running past the
    // results.
    if (s.out_index == s.out_count)
        s.out_count = 0;
    return s.byte;
}

void Dsp4WritePort(uint8_t value, uint16_t offset)
{
    if (offset >= DspBusConfig.Boundary)
        return;
    Dsp4State.byte = value;
    Dsp4State.address = offset;
    Dsp4TakeByte();
}

void Dsp4TakeByte()
{
    KzvDsp4State &s = Dsp4State;
    // Pending results first: a write skips one of them.
    if (static_cast<uint32_t>(s.out_index) < static_cast<uint32_t>(s.out_count)) {
        // The written byte is thrown away. After a multiply, four reads or writes must pass before
        // a new command byte counts.
        ++s.out_index;
        return;
    }
    if (s.waiting4command) {
        TakeCommandByte(s, s.byte);
        return;
    }
    if (s.in_index >= 0 && s.in_index < static_cast<int32_t>(sizeof s.parameters))
        s.parameters[s.in_index] = s.byte;
    ++s.in_index;
    if (s.in_index == s.in_count)
        Run(s);
}
