/*
 * Reduces each finished frame to two 64-bit FNV-1a hashes and writes the list as text, with equal
 * neighbours folded into one line. KzvrunHashFrame reads the picture from the globals Gfx and
 * PpuInternals, so it has to run after a frame ends and before the next one draws. The samples
 * come from the caller.
 */
#include "kzvrun_hash.h"

#include <cinttypes>
#include <cstdio>

#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"

namespace {

// The standard 64-bit FNV parameters. Another value would change the hashes and break comparison
// with saved files.
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Values go in as little-endian 16-bit words, so the hash does not depend on the host.
uint64_t HashWord(uint64_t h, uint16_t v)
{
    // Low byte first: 0x1234 feeds in 0x34, then 0x12.
    h = (h ^ (v & 0xFF)) * kFnvPrime;
    return (h ^ (v >> 8)) * kFnvPrime;
}

} // namespace

KzvrunFrameHash KzvrunHashFrame(const std::vector<int16_t> &frameAudio)
{
    KzvrunFrameHash out;
    out.width = PpuInternals.FrameWidth > kFramePixelPitch ? kFramePixelPitch : PpuInternals.FrameWidth;
    out.height = PpuInternals.FrameHeight > kFrameMaxLines ? kFrameMaxLines : PpuInternals.FrameHeight;
    uint64_t h = kFnvOffset;
    // Without a screen the picture hash stays at the start value, as the audio hash does for a
    // frame without samples.
    if (Gfx.MainScreen)
        for (uint32_t y = 0; y < out.height; ++y) {
            // Rows lie PixelPitch apart, so pixels beyond the width stay out of the hash.
            const uint16_t *row = Gfx.MainScreen + size_t(y) * Gfx.PixelPitch;
            for (uint32_t x = 0; x < out.width; ++x)
                h = HashWord(h, row[x]);
        }
    out.picture = h;
    h = kFnvOffset;
    for (int16_t s : frameAudio)
        h = HashWord(h, uint16_t(s));
    out.audio = h;
    return out;
}

std::string KzvrunFormatHashRuns(const std::vector<KzvrunFrameHash> &frames)
{
    std::string text;
    for (size_t first = 0; first < frames.size();) {
        size_t last = first;
        // Frames A A B give the lines "0 1 ..." and "2 2 ...". The comparison includes the size,
        // so a change of resolution also starts a new line.
        while (last + 1 < frames.size() && frames[last + 1] == frames[first])
            ++last;
        const KzvrunFrameHash &f = frames[first];
        char line[96];
        std::snprintf(line, sizeof line, "%zu %zu %ux%u %016" PRIx64 " %016" PRIx64 "\n", first, last, f.width,
                      f.height, f.picture, f.audio);
        text += line;
        first = last + 1;
    }
    return text;
}

bool KzvrunWriteHashRuns(const std::string &path, const std::vector<KzvrunFrameHash> &frames)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::string text = KzvrunFormatHashRuns(frames);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes the last bytes, so its result counts too. It comes first so that the file is
    // closed even after a short write.
    return std::fclose(f) == 0 && ok;
}
