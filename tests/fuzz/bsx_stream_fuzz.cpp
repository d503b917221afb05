// Fuzzes the Satellaview receiver's stream file reader: the input is split into a register
// script and two stream files of one channel, written to a scratch directory, then the script
// drives $2188-$219F.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/chips/bsx.h"
#include "fuzz_scratch.h"
#include "libretro/core_services.h"

namespace {

namespace fs = std::filesystem;

const fs::path &ScratchDirectory() { return kzvfuzz::ScratchDirectory(); }

void PutFile(const fs::path &path, const uint8_t *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t scriptLength = std::min<size_t>(data[0] * 2u, size - 2);
    const uint8_t *script = data + 2;
    const uint8_t *files = script + scriptLength;
    const size_t filesSize = size - 2 - scriptLength;
    const size_t split = filesSize ? data[1] % (filesSize + 1) : 0;

    KzvGameDirectory = ScratchDirectory().string();
    PutFile(ScratchDirectory() / "BSX0101-0.bin", files, split);
    PutFile(ScratchDirectory() / "BSX0101-1.bin", files + split, filesSize - split);

    KzvBsxCloseStreams();
    std::memset(&BsxState, 0, sizeof BsxState);
    KzvBsxSetPpuRegister(0x01, 0x2188);
    KzvBsxSetPpuRegister(0x01, 0x2189);
    for (size_t i = 0; i + 1 < scriptLength; i += 2) {
        const uint16_t address = static_cast<uint16_t>(0x2188 + (script[i] & 0x7F) % 24);
        if (script[i] & 0x80) {
            KzvBsxSetPpuRegister(script[i + 1], address);
            continue;
        }
        const uint8_t value = KzvBsxGetPpuRegister(address);
        if ((address == 0x218A || address == 0x2190) && value > 0x7F)
            std::abort(); // the queue size reads at most $7F
        if (BsxState.out_index >= kBsxTimePacketLength)
            std::abort();
    }
    KzvBsxCloseStreams();
    return 0;
}
