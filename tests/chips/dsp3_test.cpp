#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/dsp_cart.h"
#include "core/chips/dsp3.h"

namespace {

using kzvtest::DspCartFixture;

constexpr uint32_t kData = 0x208000;
constexpr uint32_t kStatus = 0x20C000;

class Dsp3Test : public DspCartFixture {
protected:
    void SetUp() override { LoadCart(kzvtest::kDsp3Cart); }

    static void Byte(uint8_t v) { Write(kData, v); }
    static void Word(int v)
    {
        Write(kData, static_cast<uint8_t>(v));
        Write(kData, static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
    }
    static int ReadWord()
    {
        const uint8_t lo = Read(kData);
        return lo | (Read(kData) << 8);
    }
    static uint8_t Status() { return Read(kStatus); }
    static void SetBoard(int width, int height)
    {
        Byte(0x06);
        Word(width | height << 8);
    }
    // Plays the game's side of the decoder: a stream word whenever the status asks for one
    // (zeros after the end), a decoded word whenever one is offered, until the chip is idle.
    static std::vector<int> Decode(const std::vector<int> &stream)
    {
        std::vector<int> got;
        size_t next = 0;
        for (int guard = 0; guard < 100 && Status() != 0x84; ++guard) {
            if (Status() == 0xC0)
                Word(next < stream.size() ? stream[next++] : 0);
            else
                got.push_back(ReadWord());
        }
        return got;
    }
};

TEST_F(Dsp3Test, IdleAfterReset)
{
    EXPECT_EQ(Status(), 0x84);
    EXPECT_EQ(Read(kData), 0x80);
    EXPECT_EQ(Status(), 0x84);
    Byte(0x55); // not a command
    EXPECT_EQ(Status(), 0x84);
}

TEST_F(Dsp3Test, BoardCellsAndSteps)
{
    SetBoard(16, 32);
    EXPECT_EQ(Dsp3State.boardWidth, 16);
    EXPECT_EQ(Dsp3State.boardHeight, 32);
    EXPECT_EQ(Status(), 0x84);
    Byte(0x03);
    EXPECT_EQ(Status(), 0x80);
    Word(0x0203);
    EXPECT_EQ(ReadWord(), 35);
    EXPECT_EQ(Status(), 0x84);

    struct Step {
        uint8_t direction;
        int from, to, cell;
    } steps[] = {
        {2, 0x0503, 0x0604, 16 * 6 + 4}, // odd column: one row down as well
        {2, 0x0502, 0x0503, 16 * 5 + 3},
        {4, 0x0000, 0x000F, 15},         // wraps to column 15
        {0, 0x0007, 0x1F07, 16 * 31 + 7}, // and to row 31
        {3, 0x1F07, 0x0007, 7},
    };
    for (const Step &s : steps) {
        Byte(0x07);
        Byte(s.direction); // still 8-bit
        EXPECT_EQ(Status(), 0x80);
        Word(s.from);
        EXPECT_EQ(ReadWord(), s.to) << int(s.direction) << " from " << s.from;
        EXPECT_EQ(ReadWord(), s.cell) << int(s.direction) << " from " << s.from;
        EXPECT_EQ(Status(), 0x84);
    }
}

TEST_F(Dsp3Test, CellNumbersKeepFifteenBits)
{
    SetBoard(200, 200);
    Byte(0x03);
    Word(0xC8C7); // (199, 200): 200 x 200 + 199 = $9D07 -> 15 bits $1D07
    EXPECT_EQ(ReadWord(), 0x1D07);
    Byte(0x03);
    Word(0x5000); // (0, 80): 16000 = $3E80
    EXPECT_EQ(ReadWord(), 0x3E80);
    Byte(0x03);
    Word(0x5A00); // (0, 90): 18000 = $4650: bit 14 copied into bit 15
    EXPECT_EQ(ReadWord(), 0xC650);
}

TEST_F(Dsp3Test, Transpose)
{
    Byte(0x18);
    Word(2); // two blocks
    Word(0x0001);
    Word(0);
    Word(0);
    Word(0);
    EXPECT_EQ(ReadWord(), 0x0080);
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(ReadWord(), 0);
    Word(0);
    Word(0);
    Word(0);
    Word(0x8000); // input byte 7 = $80
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(ReadWord(), 0x0100); // output byte 7 = $01
    EXPECT_EQ(Status(), 0x84);
}

TEST_F(Dsp3Test, DataRomDump)
{
    Byte(0x1F);
    ReadWord(); // the first access only starts the dump
    std::vector<int> words;
    for (int i = 0; i < 1024; ++i)
        words.push_back(ReadWord());
    EXPECT_EQ(Status(), 0x84);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(words[k], 0x8000 >> k) << k;
    const int directions[9][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    for (int d = 0; d < 9; ++d) {
        EXPECT_EQ(static_cast<int16_t>(words[946 + 2 * d]), directions[d][0]) << d;
        EXPECT_EQ(static_cast<int16_t>(words[947 + 2 * d]), directions[d][1]) << d;
    }
    EXPECT_EQ(words[1023], 0xFFFF);
}

TEST_F(Dsp3Test, SmallCommands)
{
    // $02 keeps two words and hands them back after a 1.
    Byte(0x02);
    Word(1);
    Word(2);
    Word(3);
    Word(0x1111);
    Word(0x2222);
    EXPECT_EQ(ReadWord(), 1);
    EXPECT_EQ(ReadWord(), 0x1111);
    EXPECT_EQ(ReadWord(), 0x2222);
    Word(5);
    Word(0xFFFF); // third step of the cycle: ends
    EXPECT_EQ(Status(), 0x84);
    // $0C and $0F: one zero word.
    for (uint8_t code : {0x0C, 0x0F}) {
        Byte(code);
        Word(0x7777);
        EXPECT_EQ(ReadWord(), 0);
        EXPECT_EQ(Status(), 0x84) << int(code);
    }
    // $10 runs until a $FFFF word.
    Byte(0x10);
    Word(0x1234);
    Word(0);
    EXPECT_EQ(Status(), 0x80);
    Word(0xFFFF);
    EXPECT_EQ(Status(), 0x84);
    // $1C: two words in, two zero words out.
    Byte(0x1C);
    Word(0x1234);
    Word(0x5678);
    EXPECT_EQ(ReadWord(), 0x5678); // the third step clears the register after this read
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(Status(), 0x80);
    EXPECT_EQ(ReadWord(), 0);
    EXPECT_EQ(Status(), 0x84);
}

// Bits written most significant first into 16-bit words.
struct BitStream {
    std::vector<int> words;
    int used = 16;
    void Put(const std::string &bits)
    {
        for (char c : bits) {
            if (used == 16) {
                words.push_back(0);
                used = 0;
            }
            if (c == '1')
                words.back() |= 0x8000 >> used;
            ++used;
        }
    }
};

TEST_F(Dsp3Test, DecoderTablesGroupsSymbolsAndEscapes)
{
    BitStream bits;
    bits.Put("00" "000000101"); // entry 0: 5
    bits.Put("00" "100101100"); // entry 1: 300
    bits.Put("01");             // entry 2: 301 (previous + 1)
    bits.Put("10" "1");         // entry 3: 304 (previous + 2 + 1)
    bits.Put("11" "0011");      // entry 4: 311 (previous + 4 + 3)
    bits.Put("0");              // four groups, 2-bit numbers
    bits.Put("000" "001" "000" "000"); // lengths 1, 2, 1, 1: bases 0, 2, 6, 8
    bits.Put("00" "0");         // group 0, code 0: entry 0
    bits.Put("00" "1");         // entry 1 = 300: escaped, then 8 raw bits
    bits.Put("0" "10101010");
    bits.Put("01" "10");        // group 1, code 2: entry 4 = 311, 12 raw bits
    bits.Put("1" "101011001110");
    bits.Put("00" "0");         // entry 0 again
    Byte(0x38);
    Word(5); // table entries
    Word(4); // symbols (an escaped one counts once, with its raw bits)
    const std::vector<int> got = Decode(bits.words);
    EXPECT_EQ(Status(), 0x84);
    EXPECT_EQ(got, (std::vector<int>{5, 300 + 0x7F02, 0xAA, 311 + 0x7F02, 0xACE, 5}));
    EXPECT_EQ(Dsp3State.symbols[2], 301);
    EXPECT_EQ(Dsp3State.symbols[3], 304);
}

TEST_F(Dsp3Test, DecoderIndexesFromGameDataStayInTheTables)
{
    BitStream bits;
    bits.Put("1");                         // eight groups, 3-bit numbers
    for (int g = 0; g < 8; ++g)
        bits.Put("111");                   // length 8 each: bases up to 7 x 256
    bits.Put("111" "11111111");            // group 7, code 255: index 2047
    Byte(0x38);
    Word(0);     // no table entries
    Word(1);     // one symbol
    const std::vector<int> got = Decode(bits.words);
    EXPECT_EQ(got, std::vector<int>{0}) << "an index past the symbol table reads 0";
    // A table count far above the 512 entries: the entries past the table are dropped.
    Byte(0x38);
    Word(0xFFFF);
    Word(1);
    for (int i = 0; i < 400; ++i)
        Word(0x5555); // code 1 eight times a word
    EXPECT_EQ(Dsp3State.stepCounter, 400 * 8);
    EXPECT_EQ(Dsp3State.symbols[511], 512);
}

// Start cell (3, 3) of an 8 x 8 board; one ring: the six neighbours of an odd column.
TEST_F(Dsp3Test, RangeSearchRingByRing)
{
    SetBoard(8, 8);
    Byte(0x3E);
    Word(0x0303);
    EXPECT_EQ(ReadWord(), 27);
    EXPECT_EQ(Status(), 0x84);
    const std::vector<int> ring1 = {19, 28, 36, 35, 34, 26};
    const int flags[6] = {0, 1, 0, 0, 0, 0}; // the second cell is blocked
    const int costs[6] = {5, 6, 7, 8, 9, 10};

    Byte(0x1E);
    Word(0x0101); // rings 1 to 1
    for (size_t i = 0; i < ring1.size(); ++i) {
        EXPECT_EQ(ReadWord(), ring1[i]) << i;
        EXPECT_EQ(Status(), 0x84);
        Byte(static_cast<uint8_t>(flags[i]));
        Byte(static_cast<uint8_t>(costs[i]));
        EXPECT_EQ(Status(), 0x80);
    }
    EXPECT_EQ(ReadWord(), 0xFFFF);
    Word(0x0101); // output pass
    for (size_t i = 0; i < ring1.size(); ++i) {
        EXPECT_EQ(ReadWord(), ring1[i]) << i;
        EXPECT_EQ(Read(kData), flags[i] ? 255 : costs[i]) << i;
    }
    EXPECT_EQ(ReadWord(), 0xFFFF);
    EXPECT_EQ(Status(), 0x84);
}

// Rings 1-2, every cell cost 3. The relaxation walks ring 1 from the cell above the start; its
// up-going offsets of 255 never land on the board, so it only reaches (2, 4) and (3, 5): (2, 4)
// takes its ring-1 neighbour (3, 4) plus its own cost, 6; (3, 5) takes (3, 6) and (4, 6), never
// announced and so still 0, plus its own, 3.
TEST_F(Dsp3Test, RangeSearchRelaxesPathCosts)
{
    SetBoard(8, 8);
    Byte(0x3E);
    Word(0x0303);
    ReadWord();
    Byte(0x1E);
    Word(0x0201); // rings 1 to 2
    std::vector<int> cells;
    for (int guard = 0; guard < 40; ++guard) {
        const int cell = ReadWord();
        if (cell == 0xFFFF)
            break;
        cells.push_back(cell);
        Byte(0);
        Byte(3);
    }
    // Each side: one cell of ring 1, then two of ring 2.
    ASSERT_EQ(cells.size(), 18u);
    EXPECT_EQ(cells[12], 34);
    EXPECT_EQ(cells[10], 43);
    Word(0x0201);
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(ReadWord(), cells[i]);
        const int expected = cells[i] == 34 ? 6 : cells[i] == 43 ? 3 : i % 3 == 0 ? 3 : 255;
        EXPECT_EQ(Read(kData), expected) << "cell " << cells[i];
    }
    EXPECT_EQ(ReadWord(), 0xFFFF);
    EXPECT_EQ(Status(), 0x84);
}

TEST_F(Dsp3Test, OversizedBoardStaysInsideTheCellTables)
{
    SetBoard(255, 255); // 65025 cells, far past the 8192 of the tables
    Byte(0x3E);
    Word(0xF0F0);
    EXPECT_EQ(ReadWord(), 0xF000); // 255 x 240 + 240 = $F000, bit 14 kept in bit 15
    Byte(0x1E);
    Word(0x0201);
    int announced = 0;
    for (int guard = 0; guard < 40; ++guard) {
        if (ReadWord() == 0xFFFF)
            break;
        ++announced;
        Byte(0);
        Byte(1);
    }
    EXPECT_EQ(announced, 18);
    Word(0x0201);
    for (int i = 0; i < announced; ++i) {
        ReadWord();
        EXPECT_EQ(Read(kData), 255) << "cells off the tables read as blocked";
    }
    EXPECT_EQ(ReadWord(), 0xFFFF);
}

} // namespace
