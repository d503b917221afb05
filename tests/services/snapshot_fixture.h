// Helpers for the snapshot tests: a test ROM loaded and run a few frames, snapshots taken into
// byte vectors, and the block list of a snapshot read straight from its bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/stream.h"
#include "core/services/snapshot.h"
#include "support/rom_session.h"
#include "support/testroms.h"

namespace kzvtest {

inline std::vector<uint8_t> TakeSnapshot()
{
    std::vector<uint8_t> bytes(KzvSerializedSize());
    EXPECT_TRUE(KzvSerializeState(bytes.data(), bytes.size()));
    return bytes;
}

// Bytes the writer puts into a stream with room to spare: what KzvSerializedSize must give.
inline uint64_t WrittenSnapshotLength()
{
    std::vector<uint8_t> room(8u << 20);
    memStream stream(room.data(), room.size());
    EXPECT_TRUE(KzvWriteSnapshot(stream));
    return stream.Tell();
}

inline int LoadSnapshot(const std::vector<uint8_t> &bytes)
{
    return KzvUnserializeState(bytes.data(), bytes.size());
}

struct BlockRef {
    std::string tag;
    size_t data; // offset of the data in the snapshot
    size_t length;
};

// Parses the 11-byte headers after the 14-byte header line (decimal lengths only).
inline std::vector<BlockRef> ListBlocks(const std::vector<uint8_t> &bytes)
{
    std::vector<BlockRef> blocks;
    size_t at = 14;
    while (at + 11 <= bytes.size()) {
        BlockRef b;
        b.tag.assign(reinterpret_cast<const char *>(&bytes[at]), 3);
        b.length = std::stoul(std::string(reinterpret_cast<const char *>(&bytes[at + 4]), 6));
        b.data = at + 11;
        blocks.push_back(b);
        at = b.data + b.length;
    }
    return blocks;
}

inline BlockRef FindBlock(const std::vector<uint8_t> &bytes, const std::string &tag)
{
    for (const BlockRef &b : ListBlocks(bytes))
        if (b.tag == tag)
            return b;
    ADD_FAILURE() << "no block " << tag;
    return {};
}

// Replaces a block's data (and its header's length).
inline std::vector<uint8_t> ReplaceBlock(const std::vector<uint8_t> &bytes, const std::string &tag,
                                         const std::vector<uint8_t> &data)
{
    const BlockRef b = FindBlock(bytes, tag);
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + long(b.data - 11));
    char header[12];
    std::snprintf(header, sizeof header, "%s:%06zu:", tag.c_str(), data.size());
    out.insert(out.end(), header, header + 11);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), bytes.begin() + long(b.data + b.length), bytes.end());
    return out;
}

inline std::vector<uint8_t> BlockData(const std::vector<uint8_t> &bytes, const std::string &tag)
{
    const BlockRef b = FindBlock(bytes, tag);
    return std::vector<uint8_t>(bytes.begin() + long(b.data), bytes.begin() + long(b.data + b.length));
}

inline std::filesystem::path RomPath(const std::string &relative) { return TestRomDir() / relative; }

// Loads a test ROM and runs it for some frames.
inline bool StartRom(const std::string &relative, int frames)
{
    if (!LoadRomSession(RomPath(relative)))
        return false;
    RunFrames(frames);
    return true;
}

} // namespace kzvtest

namespace kzvtest {

// "" when equal, else the first differing block and offset ("PPU+123"), for failure messages.
inline std::string FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a == b)
        return "";
    const auto blocks = ListBlocks(a);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i])
            continue;
        for (const BlockRef &r : blocks)
            if (i >= r.data && i < r.data + r.length)
                return r.tag + "+" + std::to_string(i - r.data);
        return "offset " + std::to_string(i);
    }
    return "length " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

} // namespace kzvtest
