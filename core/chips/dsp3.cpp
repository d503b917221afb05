// DSP-3 data register, command state machine and its board, transpose and decoder services.
// Cell numbers, table indexes and code bases come from game data: every table access is
// bounded (cells off the tables read as blocked and are not written).
#include "core/chips/dsp3.h"

#include <array>
#include <cstring>

#include "core/chips/dsp.h"

// Runs a command processor in which data passes through one register, dr, and progress is held in
// one function pointer, Dsp3StepFn. A finished transfer, a byte or a word as sr selects, calls the
// current step; that step takes its input from dr or leaves a result there, and names its
// successor. Dsp3GoIdle and Dsp3DecodeCommand close the cycle between commands. The board commands
// share size, start cell and cell tables, so $06 and then $3E have to come before the range search
// $1E. Dsp3Reset must run before the first transfer.
KzvDsp3State Dsp3State;
void (*Dsp3StepFn)();

namespace {

KzvDsp3State &S = Dsp3State;

constexpr uint16_t kReady = 0x80;
constexpr uint16_t kByteMode = 0x04;
constexpr uint16_t kBytePhase = 0x10;
constexpr uint16_t kWantsWord = 0x40;
// kReady | kByteMode: the port is idle and the next transfer is a single byte.
constexpr uint16_t kIdleStatus = 0x84;
// Marks a code type or group that has not been read yet. Real values come from fields of at most 3
// bits and cannot equal it.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kEndOfPass = 0xFFFF;
constexpr uint16_t kBlockedCell = 0x00FF; // what a cell off the tables reads as

// Direction d: row offset dy at word (2d - 78) & $3FF, column offset dx at the next word.
constexpr uint32_t kDirectionTable = 946;
// Rows are {dy, dx}. Rows 6-8 repeat rows 0-2, so the ring walk can use direction + 2, and step on
// to direction 6 after the last side, without a modulo.
constexpr int16_t kDirections[9][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
constexpr uint32_t kFilledTail = 964; // words from here to the end read $FFFF

// Words 0-15 hold one bit each, from $8000 down to $0001. Words that none of the loops sets stay
// zero.
constexpr std::array<uint16_t, 1024> MakeDataRom()
{
    std::array<uint16_t, 1024> rom{};
    for (uint32_t k = 0; k < 16; ++k)
        rom[k] = static_cast<uint16_t>(0x8000u >> k);
    for (uint32_t d = 0; d < 9; ++d) {
        rom[kDirectionTable + 2 * d] = static_cast<uint16_t>(kDirections[d][0]);
        rom[kDirectionTable + 2 * d + 1] = static_cast<uint16_t>(kDirections[d][1]);
    }
    for (uint32_t i = kFilledTail; i < 1024; ++i)
        rom[i] = 0xFFFF;
    return rom;
}
constexpr std::array<uint16_t, 1024> kDataRom = MakeDataRom();

// Hex steps of the cost relaxation, d = 1-6: DyEven(d) = [d], DyOdd(d) = [8 + d], Dx(d) = [16 + d].
constexpr uint16_t kHexOffsets[24] = {0, 255, 0, 1, 1, 1, 0, 0, 0, 255, 255, 0, 1, 0, 255, 0,
                                      0, 0,   1, 1, 0, 255, 255, 0};

// The mask wraps an index into the 1024 words, so a direction number straight from game data
// cannot read outside the table.
uint16_t Rom(uint32_t index) { return kDataRom[index & 0x3FF]; }

// Dsp3StepFn is null until the first Dsp3GoIdle, and a transfer before that runs nothing.
void Run() {
    if (Dsp3StepFn)
        Dsp3StepFn();
}

// ---- Cells ----

uint16_t CellNumber(int x, int y)
{
    // Cells are numbered row by row, so on a board 16 wide (3, 2) is cell 35. The number is kept
    // to 15 bits, and bit 14 is then copied into bit 15: $4000 becomes $C000.
    uint16_t v = static_cast<uint16_t>(S.boardWidth * y + x) & 0x7FFF;
    if (v & 0x4000)
        v |= 0x8000;
    return v;
}

uint16_t CellValue(const uint16_t *table, uint16_t cell) { return cell < kDsp3Cells ? table[cell] : kBlockedCell; }
void SetCell(uint16_t *table, uint16_t cell, uint16_t value)
{
    if (cell < kDsp3Cells)
        table[cell] = value;
}

// Corrects by one board size at most, so v must lie from -size to 2 * size - 1. With size 10, -1
// gives 9 and 10 gives 0.
int WrapOnce(int v, int size) { return v < 0 ? v + size : v >= size ? v - size : v; }

// Moves the position (curX, curY) one cell in direction d, wrapping round the board once.
void Move(uint32_t d)
{
    const uint32_t at = (2 * d - 78) & 0x3FF;
    S.stepY = Rom(at);
    S.stepX = Rom(at + 1);
    const int dx = static_cast<int16_t>(S.stepX), dy = static_cast<int16_t>(S.stepY);
    const int x = S.curX & 0xFF, y = S.curY & 0xFF;
    // Odd columns sit half a cell lower, so a sideways step out of one gains a row. In direction 1
    // on a large enough board, (2, 4) leads to (3, 3) but (3, 4) leads to (4, 4).
    const int odd = (x & 1) && (dx & 1) ? 1 : 0;
    S.curX = static_cast<uint16_t>(WrapOnce(x + dx, S.boardWidth));
    S.curY = static_cast<uint16_t>(WrapOnce(y + dy + odd, S.boardHeight));
}

// The cells are stepped one by one because the row change depends on whether the column just left
// is odd, so times * step would miss the target.
void MoveFromStart(uint32_t times, uint32_t d)
{
    S.curX = S.startX;
    S.curY = S.startY;
    for (uint32_t i = 0; i < times; ++i)
        Move(d);
}

// ---- Small commands ----

void Command02()
{
    switch (++S.stepCounter) {
    case 3:
        if (S.dr == 0xFFFF)
            Dsp3GoIdle();
        break;
    case 4:
        S.saved1 = S.dr;
        break;
    case 5:
        S.saved2 = S.dr;
        S.dr = 1;
        break;
    case 6:
        S.dr = S.saved1;
        break;
    case 7:
        S.dr = S.saved2;
        S.stepCounter = 0;
        break;
    default:
        break;
    }
}

void Command03()
{
    S.dr = CellNumber(S.dr & 0xFF, S.dr >> 8);
    // Going idle is put off by one step, because Dsp3GoIdle overwrites dr and the result has to be
    // read first.
    Dsp3StepFn = Dsp3GoIdle;
}

void Command06()
{
    S.boardWidth = S.dr & 0xFF;
    S.boardHeight = S.dr >> 8;
    Dsp3GoIdle();
}

void Command07Cell()
{
    S.dr = CellNumber(S.curX, S.curY);
    Dsp3StepFn = Dsp3GoIdle;
}

// Takes x in the low byte and y in the high byte, and answers with the new position packed the
// same way. Command07Cell follows with its cell number once that word has been read.
void Command07Move()
{
    S.curX = S.dr & 0xFF;
    S.curY = S.dr >> 8;
    const int dx = static_cast<int16_t>(S.stepX), dy = static_cast<int16_t>(S.stepY);
    const int x = S.curX, y = S.curY;
    const int odd = (x & 1) && (dx & 1) ? 1 : 0;
    const int nx = WrapOnce(x + dx, S.boardWidth), ny = WrapOnce(y + dy + odd, S.boardHeight);
    S.curX = static_cast<uint16_t>(nx);
    S.curY = static_cast<uint16_t>(ny);
    S.dr = static_cast<uint16_t>(nx + 256 * ny);
    Dsp3StepFn = Command07Cell;
}

void Command07()
{
    const uint32_t at = (2 * uint32_t(S.dr & 0xFF) - 78) & 0x3FF;
    S.stepY = Rom(at);
    S.stepX = Rom(at + 1);
    // The direction came as a byte; dropping the byte-mode bit makes the position that follows a
    // full word.
    S.sr = kReady;
    Dsp3StepFn = Command07Move;
}

void ZeroThenIdle()
{
    S.dr = 0;
    Dsp3StepFn = Dsp3GoIdle;
}

// Swallows words without acting on them until $FFFF arrives.
void Command10()
{
    if (S.dr == 0xFFFF)
        Dsp3GoIdle();
}

void Command1C()
{
    switch (++S.stepCounter) {
    case 3:
    case 4:
        S.dr = 0;
        break;
    case 5:
        Dsp3GoIdle();
        break;
    default:
        break;
    }
}

void DumpNext()
{
    // Tested before loading, so the command ends on the step after word 1023 has been read.
    if (S.dumpIndex >= 1024) {
        Dsp3GoIdle();
        return;
    }
    S.dr = Rom(S.dumpIndex++);
}

void Command1F()
{
    S.dr = Rom(0);
    S.dumpIndex = 1;
    Dsp3StepFn = DumpNext;
}

// ---- $18: 8 x 8 bit-matrix transpose ----

void TransposeInput();

void TransposeOutput()
{
    // TransposeInput has already put out word 0. This sends words 1-3, and the step after them
    // starts the next block or ends the command.
    if (++S.transposePos < 4) {
        S.dr = static_cast<uint16_t>(S.transposeOut[2 * S.transposePos] | (S.transposeOut[2 * S.transposePos + 1] << 8));
        return;
    }
    if (S.blockCount == 0) {
        Dsp3GoIdle();
        return;
    }
    S.transposeLength = 0;
    Dsp3StepFn = TransposeInput;
}

void TransposeInput()
{
    // Words arrive low byte first. The mask keeps the index within the 8-byte block.
    S.transposeIn[S.transposeLength++ & 7] = static_cast<uint8_t>(S.dr);
    S.transposeIn[S.transposeLength++ & 7] = static_cast<uint8_t>(S.dr >> 8);
    if (S.transposeLength < 8)
        return;
    // Bit k of input byte i becomes bit 7 - i of output byte k: a lone $01 in byte 0 gives $80 in
    // output byte 0.
    for (int k = 0; k < 8; ++k) {
        uint8_t out = 0;
        for (int i = 0; i < 8; ++i)
            if (S.transposeIn[i] & (1 << k))
                out |= static_cast<uint8_t>(0x80 >> i);
        S.transposeOut[k] = out;
    }
    --S.blockCount;
    S.transposePos = 0;
    S.dr = static_cast<uint16_t>(S.transposeOut[0] | (S.transposeOut[1] << 8));
    Dsp3StepFn = TransposeOutput;
}

void Command18()
{
    S.blockCount = S.dr;
    S.transposeLength = 0;
    Dsp3StepFn = TransposeInput;
}

// ---- $38: variable-length code decoder ----

// Reads n bits from the bit buffer into bitsValue; a field cut short by the end of the buffer
// asks for the next word and resumes at the next step.
bool ReadBits(uint16_t n)
{
    // A zero width would otherwise count bitsWanted down past zero.
    if (n == 0) {
        S.bitsValue = 0;
        return true;
    }
    if (S.bitsWanted == 0) {
        S.bitsWanted = n;
        S.bitsValue = 0;
    }
    while (S.bitsLeft != 0) {
        S.bitsValue = static_cast<uint16_t>((S.bitsValue << 1) | (S.bitBuffer >> 15));
        S.bitBuffer = static_cast<uint16_t>(S.bitBuffer << 1);
        --S.bitsLeft;
        if (--S.bitsWanted == 0)
            return true;
    }
    S.sr = kReady | kWantsWord;
    return false;
}

void Deliver(uint16_t value)
{
    S.dr = value;
    S.sr = kReady;
    // The last value still has to be read, so idling waits for the next step.
    if (S.symbolCount == 0)
        Dsp3StepFn = Dsp3GoIdle;
}

// A symbol is a group number followed by a code of that group's length, and codeBases[g] + code
// indexes the symbol table. Group and escape phase are kept in the record, so a call cut short by
// ReadBits re-enters at the field it was reading.
void DecodeSymbol()
{
    if (S.escapePhase == 1) {
        if (!ReadBits(1))
            return;
        S.escapeBits = S.bitsValue ? 12 : 8;
        S.escapePhase = 2;
    }
    if (S.escapePhase == 2) {
        if (!ReadBits(S.escapeBits))
            return;
        --S.symbolCount;
        S.escapePhase = 0;
        Deliver(S.bitsValue);
        return;
    }
    if (S.group == kNone) {
        if (!ReadBits(S.groupBits))
            return;
        S.group = S.bitsValue;
    }
    const uint16_t g = S.group & 7;
    if (!ReadBits(S.codeLengths[g]))
        return;
    const uint32_t index = uint32_t(S.codeBases[g]) + S.bitsValue;
    uint16_t symbol = index < kDsp3Symbols ? S.symbols[index] : 0;
    S.group = kNone;
    // Entries from 256 up are escapes: 256 is delivered as $8002, and the next value is read raw,
    // 8 or 12 bits wide. The pair counts as one symbol, so symbolCount drops when the raw value is
    // delivered.
    if (symbol >= 256) {
        symbol = static_cast<uint16_t>(symbol + 0x7F02);
        S.escapePhase = 1;
    } else {
        --S.symbolCount;
    }
    Deliver(symbol);
}

void DecodeSymbolStep()
{
    if (S.bitsLeft == 0) {
        // With the request bit clear, the transfer that led here was the read of a symbol and dr
        // holds no new bits. Ask for a word and load it at the next step.
        if (!(S.sr & kWantsWord)) {
            S.sr = kReady | kWantsWord;
            return;
        }
        S.bitBuffer = S.dr;
        S.bitsLeft = 16;
    }
    DecodeSymbol();
}

void DecodeGroups()
{
    // Zero means that the leading flag bit is still to come; it selects 8 groups with 3-bit
    // numbers or 4 groups with 2-bit numbers.
    if (S.groupsLeft == 0) {
        if (!ReadBits(1))
            return;
        S.groupBits = S.bitsValue ? 3 : 2;
        S.groupsLeft = S.bitsValue ? 8 : 4;
    }
    while (S.groupsLeft != 0) {
        if (!ReadBits(3))
            return;
        const int index = (S.groupBits == 3 ? 8 : 4) - S.groupsLeft;
        const uint16_t length = static_cast<uint16_t>(S.bitsValue + 1);
        S.codeLengths[index & 7] = static_cast<uint8_t>(length);
        // A group of length L owns 2^L consecutive symbols. Lengths 2 and 3 give bases 0 and 4, so
        // code 5 of group 1 is symbol 9.
        S.codeBases[index & 7] = S.codeValue;
        S.codeValue = static_cast<uint16_t>(S.codeValue + (1u << length));
        --S.groupsLeft;
    }
    S.group = kNone;
    S.escapePhase = 0;
    Dsp3StepFn = DecodeSymbolStep;
    if (S.bitsLeft != 0)
        DecodeSymbol();
}

void DecodeGroupStep()
{
    if (S.bitsLeft == 0) {
        S.bitBuffer = S.dr;
        S.bitsLeft = 16;
    }
    DecodeGroups();
}

void DecodeTableStep()
{
    S.bitBuffer = S.dr;
    S.bitsLeft = static_cast<uint16_t>(S.bitsLeft + 16);
    // An entry is stored whole in 9 bits or as a distance from the one before: 1, 2-3 or 4-19.
    // After entry 10, type 3 with bits 0101 gives 10 + 4 + 5 = 19. codeType stays set while its
    // field is incomplete, so the next word resumes in the same case.
    while (S.stepCounter < S.tableCount) {
        if (S.codeType == kNone) {
            if (!ReadBits(2))
                return;
            S.codeType = S.bitsValue;
        }
        uint16_t entry;
        switch (S.codeType) {
        case 0:
            if (!ReadBits(9))
                return;
            entry = S.bitsValue;
            break;
        case 1:
            entry = static_cast<uint16_t>(S.codeValue + 1);
            break;
        case 2:
            if (!ReadBits(1))
                return;
            entry = static_cast<uint16_t>(S.codeValue + 2 + S.bitsValue);
            break;
        default:
            if (!ReadBits(4))
                return;
            entry = static_cast<uint16_t>(S.codeValue + 4 + S.bitsValue);
            break;
        }
        S.codeValue = entry;
        // Entries beyond the table are still decoded and counted, which keeps the bit stream in
        // step.
        if (S.stepCounter < kDsp3Symbols)
            S.symbols[S.stepCounter] = entry;
        ++S.stepCounter;
        S.codeType = kNone;
    }
    // codeValue changes its role here, from the previous table entry to the running base of the
    // groups.
    S.stepCounter = S.codeValue = S.groupsLeft = 0;
    Dsp3StepFn = DecodeGroupStep;
    if (S.bitsLeft != 0)
        DecodeGroups();
}

void DecodeSymbolCount()
{
    S.symbolCount = S.dr;
    S.codeValue = S.bitsLeft = S.bitsWanted = S.stepCounter = 0;
    S.codeType = kNone;
    S.sr = kReady | kWantsWord;
    Dsp3StepFn = DecodeTableStep;
}

void Command38()
{
    S.tableCount = S.dr;
    Dsp3StepFn = DecodeSymbolCount;
}

// ---- $3E and $1E: range search over rings of cells round a start cell ----

void Command3E()
{
    S.startX = S.dr & 0xFF;
    S.startY = S.dr >> 8;
    const uint16_t cell = CellNumber(S.startX, S.startY);
    S.dr = cell;
    SetCell(S.cellFlags, cell, 0);
    // A cost of 128 or more makes RelaxCell pass over a cell, so the start keeps the path cost 0
    // from which the search spreads.
    SetCell(S.cellCost, cell, 255);
    SetCell(S.pathCost, cell, 0);
    // With no rings done, the next passes may begin at ring 1 again.
    S.maxRingIn = S.maxRingOut = 0;
    Dsp3StepFn = Dsp3GoIdle;
}

void RangeInputCellRead();
void RangeInputDone();
void RangeOutputCellRead();

// After each cell: the next cell of the side, the next ring, or the next side; then announce.
void WalkOn(bool output)
{
    if (S.stepsLeft == 0) {
        ++S.ring;
        S.stepsLeft = S.ring;
        MoveFromStart(S.ring, S.direction);
        if (S.ring > S.ringLast) {
            ++S.direction;
            --S.sidesLeft;
            S.ring = S.stepsLeft = S.ringFirst;
            MoveFromStart(S.ringFirst, S.direction);
        }
    }
    S.sr = kReady;
    if (S.sidesLeft == 0) {
        S.dr = kEndOfPass;
        Dsp3StepFn = output ? Dsp3GoIdle : RangeInputDone;
        return;
    }
    S.cell = CellNumber(S.curX, S.curY);
    S.dr = S.cell;
    Dsp3StepFn = output ? RangeOutputCellRead : RangeInputCellRead;
}

void StartPass(uint16_t &maxRing, bool output)
{
    S.ringLast = S.dr >> 8;
    uint16_t first = S.dr & 0xFF;
    if (first == 0)
        first = 1;
    // Rings covered by an earlier pass are skipped. With maxRing 2 and the word $0401, the pass
    // covers rings 3 and 4 and announces 6 * (3 + 4) = 42 cells.
    if (maxRing >= first)
        first = static_cast<uint16_t>(maxRing + 1);
    S.ringFirst = first;
    if (S.ringLast > maxRing)
        maxRing = S.ringLast;
    S.sidesLeft = 6;
    S.direction = 0;
    S.ring = S.stepsLeft = S.ringFirst;
    MoveFromStart(S.ringFirst, 0);
    WalkOn(output);
}

void RangeInputCost()
{
    const uint16_t cost = S.dr & 0xFF;
    SetCell(S.cellCost, S.cell, cost);
    // Cells next to the start can be entered at their own cost unless flag bit 0 is set; the
    // others begin at 255, which stands for not reached.
    const bool open = S.ring == 1 && (CellValue(S.cellFlags, S.cell) & 1) == 0;
    SetCell(S.pathCost, S.cell, open ? cost : 255);
    Move(S.direction + 2u);
    --S.stepsLeft;
    WalkOn(false);
}

void RangeInputFlags()
{
    SetCell(S.cellFlags, S.cell, S.dr & 0xFF);
    Dsp3StepFn = RangeInputCost;
}

void RangeInputCellRead()
{
    // Flags and cost are single bytes, so the port leaves word mode until WalkOn announces the
    // next cell.
    S.sr = kIdleStatus;
    Dsp3StepFn = RangeInputFlags;
}

// The hex neighbour of (px, py) in direction d (1-6), as 16-bit sums without wrapping.
void HexNeighbour(uint16_t px, uint16_t py, uint32_t d, uint16_t &nx, uint16_t &ny)
{
    // Both inputs are cut to 8 bits, so the sums returned by one call can be fed into the next.
    const uint16_t x = px & 0xFF;
    uint16_t y = py & 0xFF;
    const bool odd = x & 1;
    const uint16_t dy = kHexOffsets[(odd ? 8 : 0) + d], dx = kHexOffsets[16 + d];
    if (odd)
        y = static_cast<uint16_t>(y + (dx & 1));
    nx = static_cast<uint16_t>(x + dx);
    ny = static_cast<uint16_t>(y + dy);
}

bool OnBoard(uint16_t x, uint16_t y) { return x < S.boardWidth && y < S.boardHeight; }

// Lowers each reachable cell's path cost to its cheapest neighbour's plus its own.
void RelaxCell(uint16_t x, uint16_t y)
{
    const uint16_t cell = CellNumber(x, y);
    if (CellValue(S.cellCost, cell) >= 128 || CellValue(S.cellFlags, cell) >= 64)
        return;
    uint16_t best = 255;
    for (uint32_t d : {6u, 5u, 4u, 3u, 2u, 1u}) {
        uint16_t ax, ay;
        HexNeighbour(x, y, d, ax, ay);
        if (!OnBoard(ax, ay))
            continue;
        const uint16_t neighbour = CellNumber(ax, ay);
        const uint16_t cost = CellValue(S.pathCost, neighbour);
        // A neighbour with flag bit 7 set counts only at path cost 0. Cells off the tables read
        // 255 for both values and so add nothing.
        if (CellValue(S.cellFlags, neighbour) < 128) {
            if (cost < best)
                best = cost;
        } else if (cost == 0) {
            best = 0;
        }
    }
    // With no reached neighbour the cell keeps its value. Otherwise the sum is stored without
    // comparing it to the old path cost: best 3 and own cost 2 give 5.
    if (best != 255)
        SetCell(S.pathCost, cell, static_cast<uint16_t>(best + CellValue(S.cellCost, cell)));
}

void Relax()
{
    static constexpr uint16_t kSides[6] = {5, 4, 3, 2, 1, 6};
    // Rings 1 to ringLast - 1 are swept once, innermost first, so a ring can build on costs set
    // for the one inside it. The sweep uses ring, direction and the current position as scratch,
    // and StartPass sets them again for the output pass.
    for (S.ring = 1; S.ring < S.ringLast; ++S.ring) {
        S.curY = static_cast<uint16_t>(S.curY - 1);
        for (uint16_t side : kSides) {
            S.direction = side;
            for (uint16_t n = 0; n < S.ring; ++n) {
                uint16_t nx, ny;
                HexNeighbour(S.curX, S.curY, side, nx, ny);
                S.curX = nx;
                S.curY = ny;
                if (OnBoard(nx, ny))
                    RelaxCell(nx, ny);
            }
        }
    }
}

void RangeOutputStart() { StartPass(S.maxRingOut, true); }

void RangeInputDone()
{
    S.curX = S.startX;
    S.curY = S.startY;
    Relax();
    Dsp3StepFn = RangeOutputStart;
}

void RangeOutputCostRead() { WalkOn(true); }

void RangeOutputCellRead()
{
    // The cost is fetched by the cell number already announced, before Move leads on to the next
    // position.
    S.dr = CellValue(S.pathCost, S.cell);
    Move(S.direction + 2u);
    --S.stepsLeft;
    S.sr = kIdleStatus;
    Dsp3StepFn = RangeOutputCostRead;
}

void RangeInputStart() { StartPass(S.maxRingIn, false); }

struct Dsp3Command {
    uint8_t code;
    void (*first)();
};

constexpr Dsp3Command kCommands[] = {
    {0x02, Command02}, {0x03, Command03}, {0x06, Command06}, {0x0C, ZeroThenIdle},    {0x0F, ZeroThenIdle},
    {0x10, Command10}, {0x18, Command18}, {0x1C, Command1C}, {0x1E, RangeInputStart}, {0x1F, Command1F},
    {0x38, Command38}, {0x3E, Command3E},
};

} // namespace

uint16_t Dsp3DataRomWord(uint32_t index) { return Rom(index); }

void Dsp3GoIdle()
{
    // $80 matches no command code, so a data read while idle decodes to nothing and leaves the
    // port idle.
    S.dr = 0x0080;
    S.sr = kIdleStatus;
    Dsp3StepFn = Dsp3DecodeCommand;
}

void Dsp3DecodeCommand()
{
    const uint8_t code = static_cast<uint8_t>(S.dr);
    // Handled ahead of the table, because a match there switches the port to word mode.
    if (code == 0x07) {
        Dsp3StepFn = Command07; // stays in 8-bit mode for the direction byte
        return;
    }
    // An unknown code falls through with status and step unchanged, so the next byte is decoded as
    // a command.
    for (const Dsp3Command &c : kCommands)
        if (c.code == code) {
            Dsp3StepFn = c.first;
            S.sr = kReady;
            S.stepCounter = 0;
            return;
        }
}

void Dsp3Reset()
{
    std::memset(&Dsp3State, 0, sizeof Dsp3State);
    Dsp3GoIdle();
}

uint8_t Dsp3ReadPort(uint16_t offset)
{
    if (offset >= DspBusConfig.Boundary)
        return static_cast<uint8_t>(S.sr);
    if (S.sr & kByteMode) {
        // Copied before Run, because the step may replace dr with the next result.
        const uint8_t value = static_cast<uint8_t>(S.dr);
        Run();
        return value;
    }
    // The phase bit is set after the low byte and clear after the high byte, and the step runs on
    // the high byte alone. Reads and writes share this bit, so a word has to be completed before
    // the direction changes.
    S.sr ^= kBytePhase;
    if (S.sr & kBytePhase)
        return static_cast<uint8_t>(S.dr);
    const uint8_t value = static_cast<uint8_t>(S.dr >> 8);
    Run();
    return value;
}

void Dsp3WritePort(uint8_t value, uint16_t offset)
{
    if (offset >= DspBusConfig.Boundary)
        return;
    if (S.sr & kByteMode) {
        // The value goes into dr before Run, since the step takes its input from there.
        S.dr = static_cast<uint16_t>((S.dr & 0xFF00) | value);
        Run();
        return;
    }
    S.sr ^= kBytePhase;
    if (S.sr & kBytePhase) {
        S.dr = static_cast<uint16_t>((S.dr & 0xFF00) | value);
        return;
    }
    S.dr = static_cast<uint16_t>((S.dr & 0x00FF) | (value << 8));
    Run();
}
