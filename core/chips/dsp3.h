// DSP-3: hex-board services of a strategy game (cell numbers, neighbour steps, a ring-by-ring
// range search with path costs), an 8 x 8 bit-matrix transpose and a variable-length code
// decoder. 16-bit words pass through one data register; a state machine runs one step after
// every completed access. Not saved in snapshots.
#pragma once
#include <cstdint>

constexpr int kDsp3Cells = 8192;
constexpr int kDsp3Symbols = 512;

struct KzvDsp3State {
    uint16_t dr; // data register
    uint16_t sr; // status: $80 ready, $04 8-bit mode, $10 byte phase, $40 wants a word
    uint16_t dumpIndex;
    uint16_t boardWidth, boardHeight;
    uint16_t stepX, stepY; // offsets of the last direction looked up
    // Decoder.
    uint16_t tableCount, symbolCount, codeValue, bitsLeft, stepCounter;
    uint16_t symbols[kDsp3Symbols];
    uint16_t bitsWanted, bitsValue, bitBuffer, codeType;
    uint8_t groupBits;
    uint16_t groupsLeft, group;
    uint8_t codeLengths[8];
    uint16_t codeBases[8];
    uint16_t escapePhase;
    uint8_t escapeBits;
    // Command $02.
    uint16_t saved1, saved2;
    // Transpose.
    uint8_t transposeIn[8], transposeOut[8];
    uint16_t transposeLength, transposePos, blockCount;
    // Range search.
    uint16_t startX, startY;
    uint16_t cellFlags[kDsp3Cells], cellCost[kDsp3Cells], pathCost[kDsp3Cells];
    uint16_t cell, direction, curX, curY;
    uint16_t ringFirst, ringLast, maxRingIn, maxRingOut, ring, stepsLeft, sidesLeft;
};
extern KzvDsp3State Dsp3State;

// The current state handler, run after every completed data-register access.
extern void (*Dsp3StepFn)();

// The handlers behind layout 4 (offset within the bank).
uint8_t Dsp3ReadPort(uint16_t offset);
void Dsp3WritePort(uint8_t value, uint16_t offset);
// 8-bit mode, waiting for a command byte.
void Dsp3GoIdle();
void Dsp3DecodeCommand();
// Cleared record, idle.
void Dsp3Reset();
// The chip's data ROM (1024 words; also what command $1F reads out).
uint16_t Dsp3DataRomWord(uint32_t index);
