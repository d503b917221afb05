// Clock link, ports and resets of the sound unit; the sound block of save states; the SPC dump.
#include "core/apu/apu.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"
#include "libretro/core_services.h"

ApuClockLink ApuLink = {0, 0, 256, 15664, 328125};

namespace {
constexpr uint32_t kNtscNumerator = 15664, kNtscDenominator = 328125;
constexpr uint32_t kPalNumerator = 34176, kPalDenominator = 709379;
// Offsets inside the sound block.
constexpr size_t kDspPartOffset = kSpcStateImageSize;
constexpr size_t kGlueOffset = kDspPartOffset + kDspStateSize; // 66,342
constexpr size_t kOldGlueOffset = 66214;
constexpr size_t kOldReadImageOffset = 66213;
// A loaded pending step count beyond this is not a state the machine can reach.
constexpr int32_t kPendingClamp = 1 << 16;
// About 50 ms of master cycles.
constexpr int64_t kMaxSyncDelta = 1 << 20;

int32_t Clamp(int64_t v, int32_t bound) {
    return int32_t(v < -bound ? -bound : v > bound ? bound : v);
}

// SPC700 cycles owed for the master cycles since the last synchronisation, and the new remainder.
uint64_t CyclesOwed(uint32_t* remainder) {
    int64_t delta = int64_t(Cpu.Cycles) - int64_t(int32_t(ApuLink.SyncReference));
    if (delta < 0) delta = 0; // the counter never runs backwards between two synchronisations
    // A link that was not synchronised for a long time (no line ends) catches up a bounded time.
    if (delta > kMaxSyncDelta) delta = kMaxSyncDelta;
    const uint64_t d = uint64_t(delta) * ApuLink.Numerator + ApuLink.Remainder;
    *remainder = uint32_t(d % ApuLink.Denominator);
    return d / ApuLink.Denominator;
}

void PutWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
uint32_t GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Clock link and ports

void KzvApuSyncToCpu() {
    uint32_t remainder;
    const uint64_t owed = CyclesOwed(&remainder);
    ApuLink.Remainder = remainder;
    Spc.Cycles = Clamp(int64_t(Spc.Cycles) - int64_t(owed), INT32_MAX);
    Spc.Run();
    ApuLink.SyncReference = uint32_t(Cpu.Cycles);
}

void KzvApuSetSpeedHack(int32_t speedup) {
    Dsp.RunDeferred();
    if (speedup != 0) std::printf("APU speedup hack: %d\n", speedup);
    ApuLink.SpeedFactor = 256 - speedup;
    // A speed-up of 256 or more would make the ratio meaningless (and divide by zero).
    if (ApuLink.SpeedFactor < 1) ApuLink.SpeedFactor = 1;
    if (ApuLink.SpeedFactor > 256) ApuLink.SpeedFactor = 256;
    const bool pal = Settings.RegionPal;
    ApuLink.Numerator = pal ? kPalNumerator : kNtscNumerator;
    ApuLink.Denominator = uint32_t(((pal ? kPalDenominator : kNtscDenominator) * uint64_t(ApuLink.SpeedFactor)) >> 8);
    KzvUpdateResampleRatio();
}

int32_t KzvApuSpeedFactor() { return ApuLink.SpeedFactor; }

void KzvApuSetCycleReference(int32_t cycle) { ApuLink.SyncReference = uint32_t(cycle); }

void KzvApuEndScanline() {
    KzvApuSyncToCpu();
    // A listener for buffered samples, or MSU-1 audio mixed in per sample, sees every line end.
    Dsp.EndLine(!Settings.HasMsu1 && !KzvSamplesAvailableWatched());
    if (DspRing.Used() >= 48) KzvNotifySamplesAvailable();
}

void KzvApuRunDeferredSound() { Dsp.RunDeferred(); }

uint8_t KzvApuReadPort(uint8_t port) {
    KzvApuSyncToCpu();
    return Spc.ReadPort(port & 3);
}

void KzvApuWritePort(uint8_t port, uint8_t value) {
    KzvApuSyncToCpu();
    ApuInputPorts[port & 3] = value;
}

namespace {
void ResetLinkAndPorts() {
    ApuLink.SyncReference = 0;
    ApuLink.Remainder = 0;
    std::memset(ApuInputPorts, 0, sizeof ApuInputPorts);
}
} // namespace

void KzvApuReset() {
    Dsp.RunDeferred();
    ResetLinkAndPorts();
    Spc.Power();
    Dsp.Reset();
    Dsp.SetKeyOnHook(KzvSpcDumpOnKeyOn);
    KzvClearSoundBuffers();
}

void KzvApuSoftReset() {
    Dsp.RunDeferred();
    ResetLinkAndPorts();
    Spc.Reset();
    Dsp.SoftReset();
    KzvClearSoundBuffers();
}

// ---------------------------------------------------------------------------------------------
// Sound block

void KzvApuSaveState(uint8_t* block) {
    Dsp.RunDeferred();
    std::memset(block, 0, kApuBlockSize);
    uint8_t* cursor = block;
    Spc.SaveState(cursor);
    Dsp.SaveState(cursor, block + kApuBlockSize);
    PutWord(block + kGlueOffset, ApuLink.SyncReference);
    PutWord(block + kGlueOffset + 4, ApuLink.Remainder);
    PutWord(block + kGlueOffset + 8, uint32_t(Dsp.PendingSteps));
    std::memcpy(block + kGlueOffset + 12, ApuInputPorts, 4);
}

namespace {

// Loads the DSP part into a scratch copy of the live DSP; null when the part is damaged. The
// scratch copy is kept from load to load: a fresh one would be 64 KiB of new memory each time.
const SoundDsp* LoadDspPart(const uint8_t* block, size_t size) {
    if (!block || size < kApuBlockSize) return nullptr;
    Dsp.RunDeferred();
    static const auto scratch = std::make_unique<SoundDsp>();
    *scratch = Dsp;
    uint8_t* cursor = const_cast<uint8_t*>(block) + kDspPartOffset;
    if (!scratch->LoadState(cursor, block + kGlueOffset)) return nullptr;
    return scratch.get();
}

} // namespace

bool KzvApuCheckState(const uint8_t* block, size_t size) { return LoadDspPart(block, size) != nullptr; }

bool KzvApuLoadState(const uint8_t* block, size_t size) {
    // The DSP part is checked in a scratch copy first, so a damaged block changes nothing.
    const SoundDsp* dsp = LoadDspPart(block, size);
    if (!dsp) return false;
    const uint8_t* spcCursor = block;
    Spc.LoadState(spcCursor);
    Dsp = *dsp;
    ApuLink.SyncReference = GetWord(block + kGlueOffset);
    ApuLink.Remainder = GetWord(block + kGlueOffset + 4);
    if (ApuLink.Remainder >= ApuLink.Denominator) ApuLink.Remainder %= ApuLink.Denominator;
    Dsp.PendingSteps = Clamp(int32_t(GetWord(block + kGlueOffset + 8)), kPendingClamp);
    std::memcpy(ApuInputPorts, block + kGlueOffset + 12, 4);
    return true;
}

void KzvApuAdjustOldBlock(uint8_t* block) {
    std::memmove(block + kGlueOffset, block + kOldGlueOffset, 16);
    std::memcpy(block + kOldReadImageOffset, block + kDspPartOffset, 128);
}

namespace {

bool LoadOldState(const uint8_t* block, size_t size, bool apply) {
    if (!block) return false;
    Dsp.RunDeferred();
    DspStateCopier c{CopyFromBuffer, const_cast<uint8_t*>(block), block + size};
    std::vector<uint8_t> ram(65536);
    uint8_t io1[16], io2[16];
    c.CopyBytes(ram.data(), ram.size());
    c.CopyBytes(io1, 16);
    c.CopyBytes(io2, 16);
    const uint16_t pc = uint16_t(c.CopyInt(0, 2));
    const uint8_t a = uint8_t(c.CopyInt(0, 1)), x = uint8_t(c.CopyInt(0, 1)), y = uint8_t(c.CopyInt(0, 1));
    const uint8_t psw = uint8_t(c.CopyInt(0, 1)), sp = uint8_t(c.CopyInt(0, 1));
    c.SkipExtra();
    const int32_t spcTime = int32_t(c.CopyInt(0, 2));
    const int32_t dspTime = int32_t(c.CopyInt(0, 2));
    if (c.Overrun) return false;

    uint32_t unusedRemainder;
    const int64_t owed = int64_t(CyclesOwed(&unusedRemainder));

    auto dsp = std::make_unique<SoundDsp>(Dsp);
    DspStateCopier dc{CopyFromBuffer, c.Cursor, c.End};
    dsp->CopyState(dc);
    if (dc.Overrun || !dsp->StateIsValid()) return false;
    c.Cursor = dc.Cursor;
    int32_t next[3];
    uint8_t stage2[3], output[3];
    for (int t = 0; t < 3; t++) {
        next[t] = int32_t(c.CopyInt(0, 2));
        stage2[t] = uint8_t(c.CopyInt(0, 1));
        output[t] = uint8_t(c.CopyInt(0, 1));
        c.SkipExtra();
    }
    c.SkipExtra();
    uint8_t link[8];
    c.CopyBytes(link, 8);
    if (c.Overrun) return false;
    if (!apply) return true;

    std::memcpy(ApuRam, ram.data(), ram.size());
    Spc.Ram = ApuRam;
    Spc.PC = pc;
    Spc.A = a;
    Spc.X = x;
    Spc.Y = y;
    Spc.SP = sp;
    Spc.SetPsw(psw);
    Spc.Opcode = 0;
    Spc.Step = 0;
    std::memset(Spc.Temp, 0, sizeof Spc.Temp);
    Spc.Cycles = Clamp(int64_t(spcTime) - owed, 1 << 16);
    Spc.IplEnable = io1[1] >> 7;
    Spc.DspAddress = io1[2];
    Spc.SpareF8 = io2[8];
    Spc.SpareF9 = io2[9];
    for (int t = 0; t < 3; t++) {
        SpcTimer& timer = Spc.Timers[t];
        const int32_t period = t == 2 ? 16 : 128;
        timer.Enable = (io1[1] >> t) & 1;
        timer.Target = io1[0xA + t];
        const int64_t q = (int64_t(next[t]) - owed) / period;
        timer.Stage1 = uint8_t(int64_t(period) - q);
        timer.Stage2 = stage2[t];
        timer.Output = output[t];
    }
    Dsp = *dsp;
    Dsp.PendingSteps = Clamp(-int64_t(dspTime), kPendingClamp);
    ApuLink.SyncReference = GetWord(link);
    ApuLink.Remainder = GetWord(link + 4) % ApuLink.Denominator;
    std::memcpy(ApuInputPorts, io2 + 4, 4);
    return true;
}

} // namespace

bool KzvApuCheckOldState(const uint8_t* block, size_t size) { return LoadOldState(block, size, false); }

bool KzvApuLoadOldState(const uint8_t* block, size_t size) { return LoadOldState(block, size, true); }

// ---------------------------------------------------------------------------------------------
// SPC dump

void KzvApuArmSpcDump() {
    Dsp.RunDeferred();
    Dsp.ArmKeyOnHook();
}

void KzvSpcDumpOnKeyOn() {
    const std::string name = KzvMakeNumberedFilename(".spc");
    if (KzvApuWriteSpcFile(name.c_str())) std::printf("Dumped key-on triggered spc snapshot.\n");
}

bool KzvApuWriteSpcFile(const char* path) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "Couldn't open file %s.\n", path);
        return false;
    }
    const uint8_t wasMuted = Settings.SoundMuted;
    Settings.SoundMuted = 1;
    std::vector<uint8_t> image(kSpcFileSize);
    Spc.DumpSpcFile(image.data());
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) std::fprintf(stderr, "Couldn't write file %s.\n", path);
    // An earlier mute stays; so does the mute of a sound output that is not open.
    Settings.SoundMuted = wasMuted || !KzvSoundOutputOpen();
    return written && closed;
}
