// Snapshot container: the 14-byte header line, the 11-byte tagged block headers, and the packing
// of a state record into a described block (big-endian, field by field, by its descriptor table).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory/stream.h"
#include "core/services/snapshot_fields.h"

constexpr char kSnapshotMagic[] = "#!kzvsnp";
constexpr int kSnapshotMagicLength = 8;
constexpr int kSnapshotHeaderLength = 14; // magic, ':', four digits, line feed
constexpr int kBlockHeaderLength = 11;    // tag, ':', six digits (or "--" and 32 bits), ':'
constexpr int32_t kLongestShortFormLength = 999999;

// True when the field is stored in snapshots of that version.
inline bool FieldInVersion(const FieldDescriptor &f, int version)
{
    return f.debuted_in <= version && version < f.dropped_in;
}

// Bytes the fields of the table take in a block of that version.
int32_t DescribedBlockLength(const FieldDescriptor *table, int count, int version);

// Writes the 11-byte block header and the data; true when the stream took every byte.
bool WriteSnapshotBlock(Stream &stream, const char *tag, const uint8_t *data, uint32_t length);

// Packs the current-version fields of the record into `out` (DescribedBlockLength bytes).
void PackDescribedBlock(const void *record, const FieldDescriptor *table, int count, uint8_t *out);

// Packs and writes the record as block `tag`; true when the stream took every byte.
bool WriteDescribedBlock(Stream &stream, const char *tag, const void *record, const FieldDescriptor *table,
                         int count);

// True when the next block is `tag` with a length above 0; the stream does not move. `length`
// receives the stored length whatever the tag (0 when no whole header could be read).
bool PeekSnapshotBlock(Stream &stream, const char *tag, int32_t &length);

// Reads the next block, which must be `tag`, into `expected` bytes of buffer: a shorter block
// leaves the rest zero (unless `keepTail`, which leaves it as it was), a longer block is consumed
// and its excess dropped. 1 on success; -1 otherwise, with the stream back where it stood.
int ReadSnapshotBlock(Stream &stream, const char *tag, uint8_t *buffer, int32_t expected, bool keepTail = false);

// Moves the stream past the next block, which must be `tag`; false (stream unmoved) otherwise.
bool SkipSnapshotBlock(Stream &stream, const char *tag);

// How pointer fields are treated while unpacking.
enum class PointerFields {
    Follow, // the At kinds write through the pointer stored in the record (the live load)
    Skip,   // the At kinds are consumed and nothing is written through a pointer (a staged copy)
};

// Unpacks the fields of that version from data (DescribedBlockLength bytes) into the record.
// Fields that the current version no longer holds go to DroppedFieldScratch at their offset.
// FieldPointer values become the base pointer's value in the record plus the stored distance.
void UnpackDescribedBlock(void *record, const FieldDescriptor *table, int count, const uint8_t *data, int version,
                          PointerFields pointers = PointerFields::Follow);

// Where dropped fields land while unpacking (the CPU block's "CPU_IRQActive" at offset 0).
constexpr size_t kDroppedFieldScratchSize = 16;
extern uint8_t DroppedFieldScratch[kDroppedFieldScratchSize];
