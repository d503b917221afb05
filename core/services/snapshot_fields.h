// Save-state field descriptors: how a component's state record is packed into a snapshot block.
// Every saved component owns a static table of these, in block order.
#pragma once
#include <cstddef>
#include <cstdint>

// The snapshot version this core writes.
constexpr uint16_t kSnapshotVersion = 12;
// dropped_in of a field that every version from debuted_in on holds.
constexpr uint16_t kFieldNotDropped = 9999;

enum FieldKind : int32_t {
    FieldInt = 0,      // size bytes (1, 2, 4 or 8), most significant first
    FieldBytes = 1,    // size bytes as they are
    FieldWords = 2,    // size 16-bit elements, each high byte first
    FieldDwords = 3,   // size 32-bit elements, each most significant byte first
    FieldBytesAt = 4,  // as FieldBytes, through the pointer stored at offset
    FieldWordsAt = 5,  // as FieldWords, through the pointer stored at offset
    FieldDwordsAt = 6, // as FieldDwords, through the pointer stored at offset
    FieldPointer = 7,  // 4 bytes: signed distance of the pointer at offset from the one at base_offset
};

struct FieldDescriptor {
    int32_t offset;      // bytes from the record's start; -1: read and discarded
    int32_t base_offset; // FieldPointer: offset of the base pointer field; 0 otherwise
    int32_t size;        // integer width, byte count or element count (4 for FieldPointer)
    int32_t kind;        // FieldKind
    uint16_t debuted_in; // first version that holds the field
    uint16_t dropped_in; // first version that no longer holds it
    const char *name;    // the field's key; not written
};

// Table entry helpers: KZV_FIELD(Record, member, kind, size, debuted, dropped).
#define KZV_FIELD(Record, member, kind, size, debuted, dropped)                                     \
    FieldDescriptor { static_cast<int32_t>(offsetof(Record, member)), 0, (size), (kind), (debuted), \
                      (dropped), #member }
#define KZV_INT_FIELD(Record, member)                                                               \
    KZV_FIELD(Record, member, FieldInt, static_cast<int32_t>(sizeof(Record::member)), 6,            \
              kFieldNotDropped)

#include <deque>
#include <string>
#include <vector>

// Builds a table at start-up for records with arrays of like elements, whose keys carry the
// element index ("BG[2].SCBase", "dma[7].DoTransfer"). The table lives as long as the builder.
class FieldTableBuilder {
public:
    void Add(size_t offset, int32_t size, FieldKind kind, std::string name, uint16_t debuted = 6,
             uint16_t dropped = kFieldNotDropped)
    {
        names_.push_back(std::move(name));
        fields_.push_back(FieldDescriptor{static_cast<int32_t>(offset), 0, size, kind, debuted, dropped,
                                          names_.back().c_str()});
    }
    // An integer field of the given width.
    void AddInt(size_t offset, size_t width, std::string name, uint16_t debuted = 6)
    {
        Add(offset, static_cast<int32_t>(width), FieldInt, std::move(name), debuted);
    }
    const FieldDescriptor *Table() const { return fields_.data(); }
    int Count() const { return static_cast<int>(fields_.size()); }

private:
    std::vector<FieldDescriptor> fields_;
    std::deque<std::string> names_; // stable addresses for the keys
};

// Offset and width of a member reached through an expression on a record type, e.g.
// KZV_MEMBER(KzvPpuState, VMA.Address).
#define KZV_MEMBER(Record, expr) offsetof(Record, expr), sizeof(static_cast<Record *>(nullptr)->expr)
