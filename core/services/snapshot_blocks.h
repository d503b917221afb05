// The blocks of a snapshot in the writer's order, shared by the writer and the loader.
#pragma once
#include <cstdint>

#include "core/services/snapshot_chips.h"
#include "core/services/snapshot_fields.h"

// Blocks that every snapshot holds: NAM, then these in order, then the chip blocks of
// kSnapshotChipBlocks, then SHO, MOV and MID.
enum class CoreBlock { Cpu, Registers, Ppu, Dma, Vram, Wram, Sram, IoRegisters, Sound, Controls, Timings, Count };

struct CoreBlockInfo {
    char tag[4];
    // Described blocks: the live record and its table.
    void *record;
    size_t record_size;
    const FieldDescriptor *fields;
    int field_count;
    // Raw blocks: the live area (null for SND, which goes through the sound unit) and its length.
    uint8_t *area;
    int32_t length;
};

// Fills the table from the live records (their addresses are fixed, the save RAM's after start-up).
CoreBlockInfo KzvCoreBlock(CoreBlock block);

// Block NAM names the loaded game: "CRC32:" and the image's CRC-32 in eight upper-case
// hexadecimal digits, " Title:" and the header title, then a zero byte. Older snapshots hold
// "Removed", which names no game.
constexpr int32_t kNameBlockExpected = 260;
// The text and its zero byte; returns its length (at most kNameBlockExpected).
int32_t KzvFormatNameBlock(char (&text)[kNameBlockExpected]);
// True when the block names a game other than the loaded one.
bool KzvNameBlockNamesOtherGame(const uint8_t *data, size_t length);

// The movie size record of block MOV.
struct MovieSizeRecord {
    uint32_t MovieInputDataSize;
};
extern const FieldDescriptor kMovieSizeFields[];
constexpr int kMovieSizeFieldCount = 1;
extern const FieldDescriptor kScreenshotFields[];
constexpr int kScreenshotFieldCount = 4;
