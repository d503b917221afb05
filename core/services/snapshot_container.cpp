/*
 * Turns state records and raw bytes into tagged blocks on a stream and back. On the way out a
 * record is measured, packed big-endian through its field table, and written behind an 11-byte
 * header. On the way in a block is read into a buffer first and unpacked into a record as a
 * separate step, so a caller can stage the result. Packing, unpacking and measuring must agree on
 * the length of every field, since blocks carry no field markers. The read functions put the
 * stream back when the expected block is not there, which lets a caller try another tag.
 */
#include "core/services/snapshot_container.h"

#include <cstdio>
#include <cstring>

uint8_t DroppedFieldScratch[kDroppedFieldScratchSize];

namespace {

// Bytes one field takes in a block.
int64_t FieldLength(const FieldDescriptor &f)
{
    // For the array kinds size counts elements, so 8 words take 16 bytes. A pointer takes 4 bytes
    // on every host because only a distance is stored.
    switch (f.kind) {
    case FieldWords:
    case FieldWordsAt:
        return int64_t(f.size) * 2;
    case FieldDwords:
    case FieldDwordsAt:
        return int64_t(f.size) * 4;
    case FieldPointer:
        return 4;
    default:
        return f.size;
    }
}

bool IsAtKind(int32_t kind)
{
    // For these kinds the record holds a pointer at the offset, and the data lies where it points,
    // outside the record.
    return kind == FieldBytesAt || kind == FieldWordsAt || kind == FieldDwordsAt;
}

uint64_t LoadHostInt(const uint8_t *p, int size)
{
    // memcpy reads the value in host byte order without requiring an aligned address. Sizes other
    // than 1, 2, 4 and 8 read as 0.
    switch (size) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case 8: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
    }
}

void StoreHostInt(uint8_t *p, int size, uint64_t v)
{
    switch (size) {
    case 1: p[0] = uint8_t(v); break;
    case 2: { const uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
    case 4: { const uint32_t w = uint32_t(v); std::memcpy(p, &w, 4); break; }
    case 8: std::memcpy(p, &v, 8); break;
    default: break;
    }
}

void PutBigEndian(uint8_t *out, int size, uint64_t v)
{
    // Filling from the last byte backwards puts the low byte last: 0x1234 in two bytes becomes 12
    // 34.
    for (int i = size - 1; i >= 0; --i) {
        out[i] = uint8_t(v);
        v >>= 8;
    }
}

uint64_t GetBigEndian(const uint8_t *in, int size)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | in[i];
    return v;
}

uint8_t *PointerAt(uint8_t *record, int32_t offset)
{
    uint8_t *p;
    std::memcpy(&p, record + offset, sizeof p);
    return p;
}

// Element width of the array kinds.
int ElementWidth(int32_t kind)
{
    return (kind == FieldWords || kind == FieldWordsAt) ? 2 : (kind == FieldDwords || kind == FieldDwordsAt) ? 4 : 1;
}

// Header text: tag, ':', six digits or "--" and a big-endian 32-bit length, ':'.
void FormatBlockHeader(char *header, const char *tag, uint32_t length)
{
    std::memcpy(header, tag, 3);
    header[3] = ':';
    // A length of 1000000 no longer fits six digits and is stored as "--" followed by the bytes 00
    // 0F 42 40.
    if (length > uint32_t(kLongestShortFormLength)) {
        header[4] = header[5] = '-';
        PutBigEndian(reinterpret_cast<uint8_t *>(header + 6), 4, length);
    } else {
        // Digits are filled from the right and padded with zeros, so 65536 becomes "065536".
        for (int i = 9; i >= 4; --i) {
            header[i] = char('0' + length % 10);
            length /= 10;
        }
    }
    header[10] = ':';
}

// The stored length of a header, or -1 when the digits are not a length.
int64_t StoredLength(const uint8_t *header)
{
    // The first dash alone selects the binary form. The result is 64 bits wide so that a large
    // unsigned length cannot be mistaken for the -1 of a bad header.
    if (header[4] == '-')
        return int64_t(GetBigEndian(header + 6, 4));
    int64_t v = 0;
    int digits = 0;
    // Parsing ends at the first character that is not a digit, so fewer than six digits still give
    // a length.
    for (int i = 4; i < 10 && header[i] >= '0' && header[i] <= '9'; ++i, ++digits)
        v = v * 10 + (header[i] - '0');
    return digits == 0 ? -1 : v;
}

bool HeaderMatches(const uint8_t *header, const char *tag, int64_t length)
{
    // A length of 0 never matches, and neither does the -1 of an unreadable one.
    return std::memcmp(header, tag, 3) == 0 && header[3] == ':' && length > 0;
}

void Rewind(Stream &stream, size_t count)
{
    stream.Seek(0, int32_t(int64_t(stream.Tell()) - int64_t(count)));
}

} // namespace

int32_t DescribedBlockLength(const FieldDescriptor *table, int count, int version)
{
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        // The version decides which fields count, so one table yields different lengths for
        // different versions.
        if (FieldInVersion(table[i], version))
            total += FieldLength(table[i]);
    }
    return int32_t(total);
}

bool WriteSnapshotBlock(Stream &stream, const char *tag, const uint8_t *data, uint32_t length)
{
    char header[kBlockHeaderLength];
    FormatBlockHeader(header, tag, length);
    bool ok = stream.Write(header, sizeof header) == sizeof header;
    if (length)
        ok = stream.Write(data, length) == length && ok;
    return ok;
}

void PackDescribedBlock(const void *recordIn, const FieldDescriptor *table, int count, uint8_t *out)
{
    // The cast only serves PointerAt, which takes a mutable pointer; packing reads the record and
    // does not write to it.
    uint8_t *record = static_cast<uint8_t *>(const_cast<void *>(recordIn));
    for (int i = 0; i < count; ++i) {
        const FieldDescriptor &f = table[i];
        if (!FieldInVersion(f, kSnapshotVersion))
            continue;
        // A negative offset marks a field with no place in the record. Its bytes are written as
        // zeros so that the fields after it keep their positions.
        if (f.offset < 0) {
            std::memset(out, 0, size_t(FieldLength(f)));
            out += FieldLength(f);
            continue;
        }
        uint8_t *field = IsAtKind(f.kind) ? PointerAt(record, f.offset) : record + f.offset;
        switch (f.kind) {
        case FieldInt:
            PutBigEndian(out, f.size, LoadHostInt(field, f.size));
            out += f.size;
            break;
        case FieldBytes:
        case FieldBytesAt:
            std::memcpy(out, field, size_t(f.size));
            out += f.size;
            break;
        case FieldWords:
        case FieldWordsAt:
        case FieldDwords:
        case FieldDwordsAt: {
            const int w = ElementWidth(f.kind);
            for (int e = 0; e < f.size; ++e, out += w)
                PutBigEndian(out, w, LoadHostInt(field + e * w, w));
            break;
        }
        case FieldPointer: {
            // Only the distance from the base pointer is stored, as an address means nothing in
            // another run. A pointer at 0x1234 with its base at 0x1000 gives 0x234. One below its
            // base wraps around and is read back as a negative distance.
            const uintptr_t p = uintptr_t(PointerAt(record, f.offset));
            const uintptr_t base = uintptr_t(PointerAt(record, f.base_offset));
            PutBigEndian(out, 4, uint32_t(p) - uint32_t(base));
            out += 4;
            break;
        }
        default:
            out += FieldLength(f);
            break;
        }
    }
}

bool WriteDescribedBlock(Stream &stream, const char *tag, const void *record, const FieldDescriptor *table,
                         int count)
{
    for (int i = 0; i < count; ++i) {
        // The message does not stop the write: FieldInVersion leaves such a field out of both the
        // length and the packed data.
        if (table[i].debuted_in > kSnapshotVersion)
            std::fprintf(stderr, "%s[%p]: field has bad debuted_in value %d, > %d.", tag,
                         static_cast<const void *>(table), table[i].debuted_in, kSnapshotVersion);
    }
    const int32_t length = DescribedBlockLength(table, count, kSnapshotVersion);
    uint8_t stackBuffer[4096];
    // Blocks of up to 4096 bytes avoid the heap; a larger buffer is released below.
    uint8_t *buffer = length <= int32_t(sizeof stackBuffer) ? stackBuffer : new uint8_t[size_t(length)];
    PackDescribedBlock(record, table, count, buffer);
    const bool ok = WriteSnapshotBlock(stream, tag, buffer, uint32_t(length));
    if (buffer != stackBuffer)
        delete[] buffer;
    return ok;
}

bool PeekSnapshotBlock(Stream &stream, const char *tag, int32_t &length)
{
    length = 0;
    uint8_t header[kBlockHeaderLength];
    const size_t got = stream.Read(header, sizeof header);
    // Going back by the bytes actually read also restores the position when the stream ends inside
    // the header.
    Rewind(stream, got);
    if (got != sizeof header)
        return false;
    const int64_t stored = StoredLength(header);
    // A bad length is reported as 0, while the match below still sees the -1 and fails.
    length = int32_t(stored < 0 ? 0 : stored);
    return HeaderMatches(header, tag, stored);
}

int ReadSnapshotBlock(Stream &stream, const char *tag, uint8_t *buffer, int32_t expected, bool keepTail)
{
    const uint64_t start = stream.Tell();
    uint8_t header[kBlockHeaderLength];
    const size_t got = stream.Read(header, sizeof header);
    const int64_t stored = got == sizeof header ? StoredLength(header) : -1;
    if (got != sizeof header || !HeaderMatches(header, tag, stored)) {
        Rewind(stream, got);
        return -1;
    }
    if (expected < 0)
        expected = 0;
    // Clearing waits until the header has matched, so a wrong tag leaves the buffer untouched. A
    // read that fails later may leave it cleared or partly filled.
    if (!keepTail && expected > 0)
        std::memset(buffer, 0, size_t(expected));
    // With 8 bytes expected, a stored length of 6 reads 6 and leaves the last two as they are,
    // while a stored length of 10 reads 8 and drops 2.
    const int64_t wanted = stored < expected ? stored : expected;
    if (stream.Read(buffer, size_t(wanted)) != size_t(wanted)) {
        stream.Seek(0, int32_t(start));
        return -1;
    }
    // The excess may be as long as the header allows; it is read and dropped piece by piece.
    int64_t excess = stored - wanted;
    uint8_t sink[4096];
    while (excess > 0) {
        const size_t n = excess < int64_t(sizeof sink) ? size_t(excess) : sizeof sink;
        // A header that claims more data than the stream holds fails here, and the whole block
        // counts as unread.
        if (stream.Read(sink, n) != n) {
            stream.Seek(0, int32_t(start));
            return -1;
        }
        excess -= int64_t(n);
    }
    return 1;
}

bool SkipSnapshotBlock(Stream &stream, const char *tag)
{
    // With nothing expected the null buffer receives no bytes, and the whole block goes through
    // the excess loop.
    return ReadSnapshotBlock(stream, tag, nullptr, 0) == 1;
}

void UnpackDescribedBlock(void *recordIn, const FieldDescriptor *table, int count, const uint8_t *data, int version,
                          PointerFields pointers)
{
    uint8_t *record = static_cast<uint8_t *>(recordIn);
    for (int i = 0; i < count; ++i) {
        const FieldDescriptor &f = table[i];
        if (!FieldInVersion(f, version))
            continue;
        const int64_t length = FieldLength(f);
        // Such a field exists in the snapshot's version but not in the current one, so its offset
        // no longer refers to the live record.
        const bool dropped = f.dropped_in <= kSnapshotVersion;
        // These fields are stepped over without a write. A dropped field must fit the scratch
        // area: offset 12 with 4 bytes ends at 16 and is kept, offset 14 with 4 bytes would end at
        // 18 and is skipped. Skip mode does not cover FieldPointer, which changes only the pointer
        // in the record and not what it points to.
        if (f.offset < 0 || (IsAtKind(f.kind) && (pointers == PointerFields::Skip || dropped)) ||
            (dropped && (f.kind == FieldPointer || uint64_t(f.offset) + uint64_t(length) > kDroppedFieldScratchSize))) {
            data += length;
            continue;
        }
        uint8_t *target = dropped ? DroppedFieldScratch : record;
        uint8_t *field = IsAtKind(f.kind) ? PointerAt(target, f.offset) : target + f.offset;
        switch (f.kind) {
        case FieldInt:
            StoreHostInt(field, f.size, GetBigEndian(data, f.size));
            break;
        case FieldBytes:
        case FieldBytesAt:
            std::memcpy(field, data, size_t(f.size));
            break;
        case FieldWords:
        case FieldWordsAt:
        case FieldDwords:
        case FieldDwordsAt: {
            const int w = ElementWidth(f.kind);
            for (int e = 0; e < f.size; ++e)
                StoreHostInt(field + e * w, w, GetBigEndian(data + e * w, w));
            break;
        }
        case FieldPointer: {
            // The stored 32 bits are taken as signed, so FFFFFFFC means 4 bytes below the base.
            // The base is read from the record as it stands now and must already be valid there.
            const int32_t distance = int32_t(uint32_t(GetBigEndian(data, 4)));
            const uintptr_t base = uintptr_t(PointerAt(target, f.base_offset));
            const uintptr_t p = base + uintptr_t(intptr_t(distance));
            std::memcpy(field, &p, sizeof p);
            break;
        }
        default:
            break;
        }
        // The step is the field's stored length, whatever was written, which keeps the next field
        // aligned with its data.
        data += length;
    }
}
