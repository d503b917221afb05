// Fuzzes the ROM-file road of the loader: the file read with its size limit and copier header,
// then the patch search beside it (BPS, UPS, IPS, and the two numbered IPS series, whose failed
// member undoes the series). The first byte picks which patch files lie beside the image, the
// next seven (bit 7: no copier-header test) where the input is cut into the image and the patches. Each file is written into
// the target's scratch folder. Then: the image file on disk is unchanged, the loaded size fits
// the buffer, and loading the same files again gives the same image (nothing of the first load,
// the undo above all, carries into the second).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/checksum.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "fuzz_scratch.h"

namespace {

// Patch files the first byte can place beside the image, one bit each.
const char *const kPatchSuffixes[7] = {".bps", ".ups", ".ips", ".000.ips", ".001.ips", ".ips0", ".ips1"};

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    if (!out)
        std::abort();
}

// The file's bytes in one read (a byte-by-byte stream iterator cost a third of each input).
const std::vector<uint8_t> &ReadFile(const std::string &path)
{
    static std::vector<uint8_t> bytes;
    bytes.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return bytes;
    bytes.resize(size_t(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size())))
        std::abort();
    return bytes;
}

struct Loaded {
    bool ok = false;
    uint32_t size = 0;
    uint32_t crc = 0;
};

// The loader clears its load switches after every load: each load sets them anew.
Loaded Load(const std::string &path, bool noCopierHeader)
{
    Loaded l;
    Settings.LoadForceNoCopierHeader = noCopierHeader;
    l.ok = KzvLoadRomFromFile(Memory, path);
    if (!l.ok)
        return l;
    l.size = Memory.CalculatedSize;
    if (l.size > kRomBufferSize)
        std::abort(); // the image outgrew its buffer
    l.crc = KzvCrc32(Memory.Rom, l.size);
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        KzvResetCoreSettings();
        kzvfuzz::KeepFilesInScratch();
        return KzvAllocateCartMemory(Memory);
    }();
    if (!ready)
        std::abort();
    if (size < 9)
        return 0;
    const uint8_t present = data[0];
    const uint8_t *cuts = data + 1;
    data += 8;
    size -= 8;

    static const std::string dir = kzvfuzz::ScratchDirectory().string();
    static const std::string image = dir + "/game.sfc";
    // The image takes the first share, each present patch a share of the rest, the last one all
    // that is left.
    size_t at = 0;
    size_t end = size * (1 + cuts[0]) / 256;
    const std::vector<uint8_t> written(data, data + end);
    WriteFile(image, written.data(), written.size());
    const unsigned patches = present & 0x7F;
    for (int i = 0; i < 7; ++i) {
        const std::string patch = dir + "/game" + kPatchSuffixes[i];
        if (!(patches & (1u << i))) {
            std::remove(patch.c_str());
            continue;
        }
        at = end;
        const bool last = (patches >> (i + 1)) == 0;
        end = last ? size : at + (size - at) * cuts[i] / 255;
        WriteFile(patch, data + at, end - at);
    }
    const bool noCopierHeader = present & 0x80;

    const Loaded first = Load(image, noCopierHeader);
    if (ReadFile(image) != written)
        std::abort(); // loading changed the file on disk
    const Loaded second = Load(image, noCopierHeader);
    if (first.ok != second.ok || first.size != second.size || first.crc != second.crc)
        std::abort(); // the same files gave another image
    return 0;
}
