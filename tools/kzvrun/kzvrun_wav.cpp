/*
 * Collects the core's samples after each frame and writes them as a 16-bit stereo WAV file.
 * KzvrunCollectFrameAudio appends, so repeated calls build up the whole recording for
 * KzvrunWriteWav.
 */
#include "kzvrun_wav.h"

#include <cstdio>

#include "core/apu/resampler.h"

void KzvrunCollectFrameAudio(std::vector<int16_t>& samples) {
    // Rounds down to whole left/right pairs: 1069 becomes 1068. An odd count would swap the
    // channels from there on.
    const int32_t n = KzvGetSampleCount() & ~1;
    if (n <= 0) return;
    const size_t at = samples.size();
    samples.resize(at + size_t(n));
    // On failure the vector gets its old length back, so no run of zeros stays in it.
    if (!KzvMixSamples(samples.data() + at, n)) samples.resize(at);
}

namespace {
void Put16(std::FILE* f, uint32_t v) {
    std::fputc(int(v & 0xFF), f);
    std::fputc(int((v >> 8) & 0xFF), f);
}
void Put32(std::FILE* f, uint32_t v) {
    Put16(f, v & 0xFFFF);
    Put16(f, v >> 16);
}
} // namespace

bool KzvrunWriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t rate = 32040, channels = 2, bits = 16;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows this field: 36 bytes of headers plus the samples.
    Put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1); // PCM
    Put16(f, channels);
    Put32(f, rate);
    // 32040 * 2 * 16 / 8 = 128160 bytes a second.
    Put32(f, rate * channels * bits / 8);
    Put16(f, channels * bits / 8);
    Put16(f, bits);
    std::fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
    for (int16_t s : samples) Put16(f, uint16_t(s));
    // The stream's error flag stays set, so one test covers all the writes above.
    const bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}
