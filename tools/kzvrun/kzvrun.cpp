// kzvrun: headless runner for integration tests and benchmarks.
//   kzvrun ROM [--info] [--frames N] [--reset-at FRAME] [--png FILE] [--dump DIR] [--wav FILE]
//              [--input SCRIPT] [--hashes FILE] [--interpolation MODE] [--bench]
// MODE is the S-DSP's sample interpolation: none (the runner's default), linear, gaussian (the
// console's), cubic or sinc.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "kzvrun_hash.h"
#include "kzvrun_input.h"
#include "kzvrun_load.h"
#include "kzvrun_picture.h"
#include "kzvrun_run.h"
#include "kzvrun_wav.h"
#include "core/apu/resampler.h"
#include "core/memory/settings.h"
#include "core/services/controls.h"

namespace {

// Everything the command line can ask for. The defaults double as "not given": -1 for the numbers,
// an empty string for the ROM and the file options, and main tests for exactly these values.
struct Options {
    std::string rom;
    bool info = false;
    long frames = -1;
    // -1 matches no frame, since the run counts frames from 0, so by default no reset happens.
    long resetAt = -1;
    std::string png, dump, wav, input, hashes;
    bool bench = false;
    int interpolation = -1; // -1: left as the core settings' reset leaves it (none)
};

// Settings.SoundInterpolation's number for a mode name, -1 for an unknown name.
int InterpolationNumber(const std::string &name)
{
    // These numbers go straight into Settings.SoundInterpolation, so they have to keep the core's
    // numbering. Names match exactly, case included.
    static constexpr std::pair<const char *, int> kModes[] = {
        {"none", 0}, {"linear", 1}, {"gaussian", 2}, {"cubic", 3}, {"sinc", 4}};
    for (const auto &m : kModes)
        if (name == m.first)
            return m.second;
    return -1;
}

// Returns 2, the exit status main gives for whatever stops it before the run: bad arguments, a bad
// script or a ROM that does not load. Status 1 is for output that cannot be written.
int Usage()
{
    std::fprintf(stderr,
                 "usage: kzvrun ROM [--info] [--frames N] [--reset-at FRAME] [--png FILE] [--dump DIR] [--wav FILE]"
                 " [--input SCRIPT] [--hashes FILE] [--interpolation none|linear|gaussian|cubic|sinc] [--bench]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures `i` by reference, so taking a value also moves the loop past it: for "--frames
        // 60" at i = 1, it reads argv[2] and the loop goes on at 3. When the option is the last
        // argument it returns false and leaves `out` alone.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--info")
            opt.info = true;
        else if (arg == "--bench")
            opt.bench = true;
        else if (arg == "--frames") {
            if (!value(v))
                return Usage();
            // The parser takes digits alone, so "-5" is refused and a negative count can only be
            // the default.
            if (!KzvrunParseNumber(v, 0, kKzvrunMostFrames, opt.frames)) {
                std::fprintf(stderr, "bad frame count \"%s\" (0-%ld)\n", v.c_str(), kKzvrunMostFrames);
                return 2;
            }
        } else if (arg == "--reset-at") {
            if (!value(v))
                return Usage();
            if (!KzvrunParseNumber(v, 0, kKzvrunMostFrames, opt.resetAt)) {
                std::fprintf(stderr, "bad reset frame \"%s\" (0-%ld)\n", v.c_str(), kKzvrunMostFrames);
                return 2;
            }
        } else if (arg == "--png") {
            if (!value(opt.png))
                return Usage();
        } else if (arg == "--dump") {
            if (!value(opt.dump))
                return Usage();
        } else if (arg == "--wav") {
            if (!value(opt.wav))
                return Usage();
        } else if (arg == "--input") {
            if (!value(opt.input))
                return Usage();
        } else if (arg == "--hashes") {
            if (!value(opt.hashes))
                return Usage();
        } else if (arg == "--interpolation") {
            if (!value(v))
                return Usage();
            // An unknown name gives -1, the same value as "not given", so it has to be refused
            // here and not left for the check after loading.
            opt.interpolation = InterpolationNumber(v);
            if (opt.interpolation < 0) {
                std::fprintf(stderr, "bad interpolation \"%s\" (none, linear, gaussian, cubic, sinc)\n", v.c_str());
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else if (opt.rom.empty())
            opt.rom = arg;
        else
            return Usage();
    }
    // Tested after the loop because options may stand before or after the ROM.
    if (opt.rom.empty())
        return Usage();
    std::vector<KzvrunInputEvent> input;
    // The script is parsed before the core starts, so a mistake in it is reported without loading
    // a ROM.
    if (!opt.input.empty()) {
        std::string error;
        if (!KzvrunReadInputScript(opt.input, input, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    if (!KzvrunLoad(opt.rom))
        return 2;
    // Has to follow KzvrunLoad, which resets the core settings and would undo an earlier choice.
    if (opt.interpolation >= 0)
        Settings.SoundInterpolation = static_cast<uint32_t>(opt.interpolation);
    // Joypads on both ports from the first frame, as a front end's core start selects them.
    KzvrunSetUpControls(input);
    KzvControlsStopMultis();
    if (opt.info)
        KzvrunPrintInfo();
    // An explicit "--frames 0" stays 0 even with --bench. Without either option the count stays -1
    // and no frame runs, which suits a plain --info.
    if (opt.bench && opt.frames < 0)
        opt.frames = 300;
    KzvInitSound(32);
    std::vector<int16_t> audio;
    std::vector<KzvrunFrameHash> hashes;
    // A null pointer switches that part of the work off, so samples and hashes pile up in memory
    // only when a file was asked for.
    if (opt.frames > 0)
        KzvrunFrames(opt.frames, opt.resetAt, opt.bench, opt.wav.empty() ? nullptr : &audio,
                     opt.input.empty() ? nullptr : &input, opt.hashes.empty() ? nullptr : &hashes);
    // The outputs are written in a fixed order, and the first failure ends the program with the
    // later ones unwritten. If no frame ran, the hash file is created empty.
    if (!opt.hashes.empty() && !KzvrunWriteHashRuns(opt.hashes, hashes)) {
        std::fprintf(stderr, "cannot write %s\n", opt.hashes.c_str());
        return 1;
    }
    // KzvrunWriteFrame and KzvrunDump print their own errors. The hash and WAV writers just return
    // false, so main prints the message for those two.
    if (!opt.png.empty() && !KzvrunWriteFrame(opt.png))
        return 1;
    if (!opt.dump.empty() && !KzvrunDump(opt.dump))
        return 1;
    if (!opt.wav.empty() && !KzvrunWriteWav(opt.wav, audio)) {
        std::fprintf(stderr, "cannot write %s\n", opt.wav.c_str());
        return 1;
    }
    return 0;
}
