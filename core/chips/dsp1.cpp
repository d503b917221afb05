// DSP-1 byte port: a command byte, its parameter bytes, then result bytes read back. The
// computation runs inside the write of the last parameter byte, so results are there at once.
#include "core/chips/dsp1.h"

#include <cstring>

#include "core/chips/dsp.h"
#include "core/chips/dsp1_math.h"
#include "core/memory/settings.h"

KzvDsp1State Dsp1State;

namespace {

constexpr uint8_t kRasterCommand = 0x0A;
constexpr uint8_t kRasterAlias = 0x1A;
constexpr uint8_t kDumpCommand = 0x1F;
constexpr int32_t kDumpBytes = 2048;
// Answer of a read when no result byte is pending, and of a read at or past the window's Boundary.
constexpr uint8_t kNoResult = 0x80;
constexpr uint8_t kFirstDroppedCode = 0x40;

// One row per command code. The counts drive the port and run does the maths; a null run marks a
// dump, whose bytes ResultByte takes straight from the data ROM.
struct Dsp1Command {
    uint8_t parameterBytes;
    uint16_t resultBytes; // 0: the command has none and leaves the pending count alone
    Dsp1Computation run;
};

// By command code $00-$3F.
constexpr Dsp1Command kCommands[64] = {
    /* $00 */ {4, 2, Dsp1Multiply},    {8, 0, Dsp1AttitudeA},   {14, 8, Dsp1Parameter},   {6, 6, Dsp1SubjectiveA},
    /* $04 */ {4, 4, Dsp1Triangle},    {8, 0, Dsp1AttitudeA},   {6, 6, Dsp1Project},      {2, 2, Dsp1MemoryTest},
    /* $08 */ {6, 4, Dsp1Radius},      {6, 6, Dsp1ObjectiveA},  {2, 8, Dsp1RasterStart},  {6, 2, Dsp1ScalarA},
    /* $0C */ {6, 4, Dsp1Rotate},      {6, 6, Dsp1ObjectiveA},  {4, 4, Dsp1Target},       {2, 2, Dsp1MemoryTest},
    /* $10 */ {4, 4, Dsp1InverseCommand}, {8, 0, Dsp1AttitudeB}, {14, 8, Dsp1Parameter},  {6, 6, Dsp1SubjectiveB},
    /* $14 */ {12, 6, Dsp1Gyrate},     {8, 0, Dsp1AttitudeB},   {6, 6, Dsp1Project},      {2, 2048, nullptr},
    /* $18 */ {8, 2, Dsp1Range},       {6, 6, Dsp1ObjectiveB},  {2, 8, Dsp1RasterStart},  {6, 2, Dsp1ScalarB},
    /* $1C */ {12, 6, Dsp1Polar},      {6, 6, Dsp1ObjectiveB},  {4, 4, Dsp1Target},       {2, 2048, nullptr},
    /* $20 */ {4, 2, Dsp1MultiplyPlusOne}, {8, 0, Dsp1AttitudeC}, {14, 8, Dsp1Parameter}, {6, 6, Dsp1SubjectiveC},
    /* $24 */ {4, 4, Dsp1Triangle},    {8, 0, Dsp1AttitudeC},   {6, 6, Dsp1Project},      {2, 2, Dsp1MemorySize},
    /* $28 */ {6, 2, Dsp1Distance},    {6, 6, Dsp1ObjectiveC},  {2, 8, Dsp1RasterStart},  {6, 2, Dsp1ScalarC},
    /* $2C */ {6, 4, Dsp1Rotate},      {6, 6, Dsp1ObjectiveC},  {4, 4, Dsp1Target},       {2, 2, Dsp1MemorySize},
    /* $30 */ {4, 4, Dsp1InverseCommand}, {8, 0, Dsp1AttitudeA}, {14, 8, Dsp1Parameter},  {6, 6, Dsp1SubjectiveA},
    /* $34 */ {12, 6, Dsp1Gyrate},     {8, 0, Dsp1AttitudeA},   {6, 6, Dsp1Project},      {2, 2048, nullptr},
    /* $38 */ {8, 2, Dsp1RangePlusOne}, {6, 6, Dsp1ObjectiveA}, {2, 8, Dsp1RasterStart},  {6, 2, Dsp1ScalarA},
    /* $3C */ {12, 6, Dsp1Polar},      {6, 6, Dsp1ObjectiveA},  {4, 4, Dsp1Target},       {2, 2048, nullptr},
};

// A raster code taken through the port is stored as $0A or $1A, because FoldCommand turns $2A and
// $3A into $1A.
bool IsRaster(uint8_t command) { return command == kRasterCommand || command == kRasterAlias; }

// Codes that share one behaviour are stored as one: the raster aliases as $1A, the dump as $1F.
uint8_t FoldCommand(uint8_t code)
{
    if (code == 0x1A || code == 0x2A || code == 0x3A)
        return kRasterAlias;
    if (code == 0x17 || code == 0x37 || code == 0x3F)
        return kDumpCommand;
    return code;
}

void TakeCommand(KzvDsp1State &s, uint8_t code)
{
    // A dump's unread rest goes with a new command: its count reaches past the output buffer,
    // which a command without results would otherwise leave pending.
    if (s.command == kDumpCommand)
        s.out_count = s.out_index = 0;
    s.command = FoldCommand(code);
    s.in_index = 0;
    // Codes from $40 up have no table row. The byte is stored but starts nothing: no parameters
    // are expected, and the next write is taken as a command again.
    if (code >= kFirstDroppedCode) {
        s.in_count = 0;
        s.waiting4command = 1;
        s.first_parameter = 0;
        return;
    }
    s.waiting4command = 0;
    s.first_parameter = 1;
    // Indexed by the code as written, not as folded. Aliases share their counts, so both would
    // give the same number.
    s.in_count = kCommands[code].parameterBytes;
}

void RunCommand(KzvDsp1State &s)
{
    s.waiting4command = 1;
    s.out_index = 0;
    // The mask keeps the index within the 64 rows. A dump has no routine, so setting its count of
    // 2048 is its entire run and its two parameter bytes go unused.
    const Dsp1Command &c = kCommands[s.command & 0x3F];
    if (c.run)
        c.run(s);
    if (c.resultBytes)
        s.out_count = c.resultBytes;
}

// Collects bytes until in_count reaches zero. Multiply expects 4: the first three writes leave 3,
// 2 and 1, the fourth leaves 0 and runs the command before the write returns. The bound keeps the
// store inside the buffer.
void TakeParameter(KzvDsp1State &s, uint8_t value)
{
    if (s.in_index >= 0 && s.in_index < static_cast<int32_t>(sizeof s.parameters))
        s.parameters[s.in_index] = value;
    ++s.in_index;
    s.first_parameter = 0;
    // Without this return a zero count would fall to -1 and count away from the value that starts
    // the command.
    if (s.in_count == 0)
        return;
    if (--s.in_count == 0)
        RunCommand(s);
}

uint8_t ResultByte(const KzvDsp1State &s)
{
    if (s.command == kDumpCommand) {
        // Words go out low byte first: index 4 gives the low byte of word 2 and index 5 its high
        // byte, so 2048 bytes cover the 1024 words.
        const uint16_t word = Dsp1DataRomWord(static_cast<uint32_t>(s.out_index) >> 1);
        return static_cast<uint8_t>((s.out_index & 1) ? word >> 8 : word);
    }
    return s.output[s.out_index];
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A loaded record must keep every index inside its buffer and dispatch only known commands.
bool CheckDsp1(const void *staged, int)
{
    const KzvDsp1State &s = *static_cast<const KzvDsp1State *>(staged);
    const int32_t outLimit = s.command == kDumpCommand ? kDumpBytes : static_cast<int32_t>(sizeof s.output);
    if (s.waiting4command > 1 || s.first_parameter > 1)
        return false;
    // Bytes received and bytes still expected are limited together, so collection cannot run past
    // the buffer: with 500 received, at most 12 may be outstanding.
    if (!InRange(s.in_index, 0, 512) || !InRange(s.in_count, 0, 512 - s.in_index))
        return false;
    // A record in the middle of its parameters must expect at least one more, since TakeParameter
    // runs a command when the count drops from 1 to 0, and its code must have a table row.
    if (s.waiting4command == 0 && (s.in_count == 0 || s.command >= kFirstDroppedCode))
        return false;
    // The index may reach 2048 because a fully read dump stops there with a count of 0; with
    // nothing pending it is not used for a read.
    if (!InRange(s.out_count, 0, outLimit) || !InRange(s.out_index, 0, kDumpBytes))
        return false;
    // The pending bytes must end within their source: 2048 bytes for a dump, 512 for the output
    // buffer.
    return s.out_count == 0 || s.out_index <= outLimit - s.out_count;
}

bool Dsp1Present() { return Settings.DspChipNumber == 1; }

#define DP1_INT(member) KZV_INT_FIELD(KzvDsp1State, member)
#define DP1_ROW(member) KZV_FIELD(KzvDsp1State, member, FieldWords, 3, 6, kFieldNotDropped)

// Matrix rows are listed as row 0 of A, B and C, then row 1, then row 2, which is not their order
// in the struct.
const FieldDescriptor kDsp1Fields[] = {
    DP1_INT(waiting4command), DP1_INT(first_parameter), DP1_INT(command), DP1_INT(in_count), DP1_INT(in_index),
    DP1_INT(out_count), DP1_INT(out_index),
    KZV_FIELD(KzvDsp1State, parameters, FieldBytes, 512, 6, kFieldNotDropped),
    KZV_FIELD(KzvDsp1State, output, FieldBytes, 512, 6, kFieldNotDropped),
    DP1_INT(CentreX), DP1_INT(CentreY), DP1_INT(VOffset), DP1_INT(VPlane_C), DP1_INT(VPlane_E), DP1_INT(SinAas),
    DP1_INT(CosAas), DP1_INT(SinAzs), DP1_INT(CosAzs), DP1_INT(SinAZS), DP1_INT(CosAZS), DP1_INT(SecAZS_C1),
    DP1_INT(SecAZS_E1), DP1_INT(SecAZS_C2), DP1_INT(SecAZS_E2), DP1_INT(Nx), DP1_INT(Ny), DP1_INT(Nz), DP1_INT(Gx),
    DP1_INT(Gy), DP1_INT(Gz), DP1_INT(C_Les), DP1_INT(E_Les), DP1_INT(G_Les),
    DP1_ROW(matrixA[0]), DP1_ROW(matrixB[0]), DP1_ROW(matrixC[0]), DP1_ROW(matrixA[1]), DP1_ROW(matrixB[1]),
    DP1_ROW(matrixC[1]), DP1_ROW(matrixA[2]), DP1_ROW(matrixB[2]), DP1_ROW(matrixC[2]),
    DP1_INT(Op00Multiplicand), DP1_INT(Op00Multiplier), DP1_INT(Op00Result), DP1_INT(Op20Multiplicand),
    DP1_INT(Op20Multiplier), DP1_INT(Op20Result), DP1_INT(Op10Coefficient), DP1_INT(Op10Exponent),
    DP1_INT(Op10CoefficientR), DP1_INT(Op10ExponentR), DP1_INT(Op04Angle), DP1_INT(Op04Radius), DP1_INT(Op04Sin),
    DP1_INT(Op04Cos), DP1_INT(Op0CA), DP1_INT(Op0CX1), DP1_INT(Op0CY1), DP1_INT(Op0CX2), DP1_INT(Op0CY2),
    DP1_INT(Op02FX), DP1_INT(Op02FY), DP1_INT(Op02FZ), DP1_INT(Op02LFE), DP1_INT(Op02LES), DP1_INT(Op02AAS),
    DP1_INT(Op02AZS), DP1_INT(Op02VOF), DP1_INT(Op02VVA), DP1_INT(Op02CX), DP1_INT(Op02CY), DP1_INT(Op0AVS),
    DP1_INT(Op0AA), DP1_INT(Op0AB), DP1_INT(Op0AC), DP1_INT(Op0AD), DP1_INT(Op06X), DP1_INT(Op06Y), DP1_INT(Op06Z),
    DP1_INT(Op06H), DP1_INT(Op06V), DP1_INT(Op06M), DP1_INT(Op01m), DP1_INT(Op01Zr), DP1_INT(Op01Xr),
    DP1_INT(Op01Yr), DP1_INT(Op11m), DP1_INT(Op11Zr), DP1_INT(Op11Xr), DP1_INT(Op11Yr), DP1_INT(Op21m),
    DP1_INT(Op21Zr), DP1_INT(Op21Xr), DP1_INT(Op21Yr), DP1_INT(Op0DX), DP1_INT(Op0DY), DP1_INT(Op0DZ),
    DP1_INT(Op0DF), DP1_INT(Op0DL), DP1_INT(Op0DU), DP1_INT(Op1DX), DP1_INT(Op1DY), DP1_INT(Op1DZ), DP1_INT(Op1DF),
    DP1_INT(Op1DL), DP1_INT(Op1DU), DP1_INT(Op2DX), DP1_INT(Op2DY), DP1_INT(Op2DZ), DP1_INT(Op2DF), DP1_INT(Op2DL),
    DP1_INT(Op2DU), DP1_INT(Op03F), DP1_INT(Op03L), DP1_INT(Op03U), DP1_INT(Op03X), DP1_INT(Op03Y), DP1_INT(Op03Z),
    DP1_INT(Op13F), DP1_INT(Op13L), DP1_INT(Op13U), DP1_INT(Op13X), DP1_INT(Op13Y), DP1_INT(Op13Z), DP1_INT(Op23F),
    DP1_INT(Op23L), DP1_INT(Op23U), DP1_INT(Op23X), DP1_INT(Op23Y), DP1_INT(Op23Z), DP1_INT(Op14Zr),
    DP1_INT(Op14Xr), DP1_INT(Op14Yr), DP1_INT(Op14U), DP1_INT(Op14F), DP1_INT(Op14L), DP1_INT(Op14Zrr),
    DP1_INT(Op14Xrr), DP1_INT(Op14Yrr), DP1_INT(Op0EH), DP1_INT(Op0EV), DP1_INT(Op0EX), DP1_INT(Op0EY),
    DP1_INT(Op0BX), DP1_INT(Op0BY), DP1_INT(Op0BZ), DP1_INT(Op0BS), DP1_INT(Op1BX), DP1_INT(Op1BY), DP1_INT(Op1BZ),
    DP1_INT(Op1BS), DP1_INT(Op2BX), DP1_INT(Op2BY), DP1_INT(Op2BZ), DP1_INT(Op2BS), DP1_INT(Op28X), DP1_INT(Op28Y),
    DP1_INT(Op28Z), DP1_INT(Op28R), DP1_INT(Op1CX), DP1_INT(Op1CY), DP1_INT(Op1CZ), DP1_INT(Op1CXBR),
    DP1_INT(Op1CYBR), DP1_INT(Op1CZBR), DP1_INT(Op1CXAR), DP1_INT(Op1CYAR), DP1_INT(Op1CZAR), DP1_INT(Op1CX1),
    DP1_INT(Op1CY1), DP1_INT(Op1CZ1), DP1_INT(Op1CX2), DP1_INT(Op1CY2), DP1_INT(Op1CZ2), DP1_INT(Op0FRamsize),
    DP1_INT(Op0FPass), DP1_INT(Op2FUnknown), DP1_INT(Op2FSize), DP1_INT(Op08X), DP1_INT(Op08Y), DP1_INT(Op08Z),
    DP1_INT(Op08Ll), DP1_INT(Op08Lh), DP1_INT(Op18X), DP1_INT(Op18Y), DP1_INT(Op18Z), DP1_INT(Op18R),
    DP1_INT(Op18D), DP1_INT(Op38X), DP1_INT(Op38Y), DP1_INT(Op38Z), DP1_INT(Op38R), DP1_INT(Op38D),
};
// Adding or dropping a field without changing this count stops the build.
static_assert(sizeof kDsp1Fields / sizeof kDsp1Fields[0] == 194);

#undef DP1_INT
#undef DP1_ROW

} // namespace

const SnapshotChipBlock kDsp1SnapshotBlock = {
    "DP1", Dsp1Present, &Dsp1State, sizeof(KzvDsp1State), kDsp1Fields,
    static_cast<int>(sizeof kDsp1Fields / sizeof kDsp1Fields[0]), nullptr, 0, nullptr, CheckDsp1, nullptr,
};

void Dsp1Reset()
{
    // This also clears the matrices and the projection, so commands that depend on them work with
    // zeros until they are set up again.
    std::memset(&Dsp1State, 0, sizeof Dsp1State);
    Dsp1State.waiting4command = 1;
    Dsp1State.first_parameter = 1;
}

void Dsp1WritePort(uint8_t value, uint16_t offset)
{
    KzvDsp1State &s = Dsp1State;
    if (offset >= DspBusConfig.Boundary)
        return;
    // A raster sequence ends through writes: each one drops a pending result byte.
    if (IsRaster(s.command) && s.out_count != 0) {
        // Dropping the last byte computes no further line, as reading it would. With 8 bytes
        // pending, eight writes are swallowed and the ninth is taken as a command.
        --s.out_count;
        ++s.out_index;
        return;
    }
    if (s.waiting4command)
        TakeCommand(s, value);
    else
        TakeParameter(s, value);
}

uint8_t Dsp1ReadPort(uint16_t offset)
{
    KzvDsp1State &s = Dsp1State;
    if (offset >= DspBusConfig.Boundary || s.out_count == 0)
        return kNoResult;
    // The byte is fetched before the raster step below, which overwrites the output buffer with
    // the next line.
    const uint8_t value = ResultByte(s);
    ++s.out_index;
    --s.out_count;
    // Reading a line's eighth byte computes the next line at once, so a raster sequence keeps
    // delivering until writes drain it.
    if (s.out_count == 0 && IsRaster(s.command)) {
        Dsp1RasterStep(s);
        s.out_count = 8;
        s.out_index = 0;
    }
    // A delivered byte also ends any parameter collection in progress: the next write that is not
    // swallowed as a raster byte is a command.
    s.waiting4command = 1;
    return value;
}
