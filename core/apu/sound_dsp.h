// The S-DSP: eight BRR voices with envelopes and interpolation, the 8-tap echo, and one stereo
// sample per 32 steps of its sample clock. It runs lazily: the SPC700 adds one pending step per
// cycle and CatchUp() runs them when the DSP's state is observed.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstddef>
#include <cstdint>

class Resampler;

inline constexpr size_t kDspStateSize = 642;

struct DspVoice {
    int32_t Samples[24]; // twelve decoded samples, stored twice in a row
    int32_t RingIndex;   // 0, 4 or 8
    int32_t Position;    // interpolation position 0..0x7FFF
    int32_t BrrAddress;
    int32_t BrrOffset;   // 1, 3, 5 or 7
    uint8_t* Regs;       // the voice's 16 registers in the register file
    int32_t Bit;
    int32_t KeyOnDelay;  // 5..0
    int32_t EnvMode;     // 0 release, 1 attack, 2 decay, 3 sustain
    int32_t EnvLevel;    // 0..0x7FF
    int32_t HiddenEnv;
    int32_t LastEnvx;
    int32_t Index;
};

// Byte copier shared by the save and the load of the DSP state: one copy function, a cursor and the
// end of the bytes it may touch. Running past the end sets Overrun and copies nothing more.
struct DspStateCopier {
    using CopyFn = void (*)(uint8_t*& cursor, void* buffer, size_t n);
    CopyFn Copy;
    uint8_t* Cursor;
    const uint8_t* End;
    bool Overrun = false;

    void CopyBytes(void* buffer, size_t n);
    uint32_t CopyInt(uint32_t value, size_t n);
    void SkipExtra();
};
void CopyIntoBuffer(uint8_t*& cursor, void* buffer, size_t n);
void CopyFromBuffer(uint8_t*& cursor, void* buffer, size_t n);

enum DspEnvMode : int32_t { EnvRelease = 0, EnvAttack = 1, EnvDecay = 2, EnvSustain = 3 };

class SoundDsp {
public:
    // Usable before the first reset: powered on as by Reset().
    SoundDsp() { Reset(); }

    int32_t PendingSteps;
    uint32_t VoiceMask;
    bool KeyOnHookArmed;
    void (*KeyOnHook)();
    Resampler* Output;
    uint8_t Regs[128];
    int16_t EchoHistory[16][2]; // eight entries stored twice in a row
    int32_t EchoHistoryPos;
    int32_t KonToggle;
    int32_t KonInProgress;
    int32_t Noise;
    int32_t RateCounter;
    int32_t EchoOffset;
    int32_t EchoLength;
    uint32_t ClockPhase;
    int32_t NewKeyOn;
    int32_t EndxLatch, EnvxLatch, OutxLatch;
    int32_t PmonLatch, NonLatch, EonLatch, DirLatch, KofLatch;
    int32_t BrrNextAddress;
    int32_t Adsr1Latch;
    int32_t BrrHeaderLatch, BrrDataLatch;
    int32_t SrcnLatch, EsaLatch, FlgLatch;
    int32_t DirAddress;
    int32_t Pitch;
    int32_t VoiceOutput;
    int32_t LoopedVoices;
    int32_t EchoAddress;
    int32_t MainSum[2];
    int32_t EchoSum[2];
    int32_t EchoInput[2];
    DspVoice Voices[8];
    uint8_t* Ram;
    uint8_t EchoArea[65536];
    uint8_t ReadImage[128];
    // A key-on hook fired inside Run() is deferred to the end of the catch-up, so that the hook
    // (the SPC dump) sees the DSP between runs, never nested inside one.
    bool KeyOnHookDue;

    // Performs n (>= 1) steps of the sample clock; a count of 0 or less does nothing.
    void Run(int32_t n);
    // Whole samples with every voice at rest taken at once (on by default): tests turn it off to
    // compare against the plain steps. QuietSamples counts them (a statistic, not state).
    bool SkipQuietSamples = true;
    uint64_t QuietSamples = 0;
    // Whole samples of sounding voices taken in one pass over the voices (on by default): tests
    // turn it off to compare against the plain steps. WholeSamplesTaken counts them (a statistic).
    bool WholeSamples = true;
    uint64_t WholeSamplesTaken = 0;
    // Steps 22-31 taken in one go (under WholeSamples too); a statistic.
    uint64_t SampleTailsTaken = 0;
    // Passes over some of the voices of a sample, for runs entered or ending inside steps 0-21
    // (under WholeSamples too); a statistic.
    uint64_t PartSamplesTaken = 0;
    // Renders of a voice in its ADSR sustain with no key, noise or pitch event take a shortcut
    // (on by default): tests turn it off to compare against the full render.
    bool SustainShortcut = true;
    // Whole samples taken in a loop of samples, every voice in its ADSR sustain with no key, noise
    // or pitch event (under WholeSamples and SustainShortcut); a statistic.
    uint64_t SteadySamplesTaken = 0;
    // Runs the pending steps when there are any, then a deferred key-on hook.
    void CatchUp();

    // Line ends may leave their catch-up for later: DeferredSteps of the pending steps are owed
    // up to the last line end. Running them at any later moment leaves the DSP as that line end
    // would have, as long as the SPC700 has not touched a RAM byte the DSP uses meanwhile: the
    // guard marks, per RAM page, what the DSP may do there before the steps are run.
    static constexpr int32_t kMaxDeferredSteps = 8192;
    static constexpr uint8_t kDspReadsPage = 1, kDspWritesPage = 2;
    int32_t DeferredSteps;
    uint8_t DeferGuard[256];
    // The start of the lowest page the DSP may write while steps wait ($10000 when none).
    uint32_t DeferReadLimit;
    // At a line end, with the SPC700 there: defers the pending steps when allowed and the guard
    // can be set, else catches up.
    void EndLine(bool mayDefer);
    // Runs the steps owed up to the last line end, when a line end left some.
    void RunDeferred() {
        if (DeferredSteps) RunDeferredSteps();
    }
    // An SPC700 write to `address` and a read from it, outside the instruction engine: the steps
    // owed up to the last line end run first where they could tell.
    void BeforeSpcWrite(uint32_t address) {
        if (DeferGuard[(address >> 8) & 0xFF] & kDeferPages) [[unlikely]] RunDeferredSteps();
    }
    void BeforeSpcRead(uint32_t address) {
        if (DeferGuard[(address >> 8) & 0xFF] & kDspWritesPage) [[unlikely]] RunDeferredSteps();
    }

    // The DSP reads the sample directory and reads and writes the echo buffer at its own steps,
    // so an SPC700 access to them must meet the DSP caught up to the access's cycle: a read sees
    // the echo write of a step before it, a write comes after the DSP's reads of the steps
    // before it. The guard marks the pages either DIR (register and latch) reaches over the
    // 256 entries, and those either ESA (register and latch) reaches over the longer of the
    // buffer's length and EDL's (kLiveReadPage; kLiveWrittenPage for the echo buffer while
    // echo writes are on); DspReadsLive and DspWritesLive tell the bytes exactly. The
    // instruction engine tests the guard at each RAM access and, where a byte is hit, settles
    // its cycles and catches up.
    static constexpr uint8_t kLiveReadPage = 4, kLiveWrittenPage = 8;
    static constexpr uint8_t kDeferPages = kDspReadsPage | kDspWritesPage;
    static constexpr uint32_t kDirectorySpan = 256 * 4;
    uint32_t EchoStart[2];
    uint32_t EchoSpan;
    uint32_t DirStart[2];
    uint64_t LiveGuardKey;
    // The BRR blocks the voices read: each voice's block and the one after it, and the block at
    // the latched next address (kBrrPage). A page stays marked for a while after its voice has
    // moved on: the marks are cleared and made again every kBrrMarkRuns runs.
    static constexpr uint8_t kBrrPage = 16;
    static constexpr uint32_t kBrrMarkRuns = 256;
    uint32_t BrrMarkAge;
    // Whether an SPC700 write to `address` and a read of it meet what the DSP reads or writes.
    bool DspReadsLive(uint32_t address) const {
        const uint8_t g = DeferGuard[(address >> 8) & 0xFF];
        return ((g & kLiveReadPage) && (InEcho(address) || InDirectory(address))) || ((g & kBrrPage) && InBrr(address));
    }
    bool DspWritesLive(uint32_t address) const {
        return (DeferGuard[(address >> 8) & 0xFF] & kLiveWrittenPage) && InEcho(address);
    }
    // Marks the pages again when DIR, ESA, EDL, FLG or their latches moved the directory or echo.
    void UpdateLiveGuard();

    void WriteRegister(uint8_t index, uint8_t value);
    uint8_t ReadRegister(uint8_t index) const { return ReadImage[index & 0x7F]; }

    void SetOutput(Resampler* ring) { Output = ring; }
    void SetKeyOnHook(void (*hook)()) { KeyOnHook = hook; }
    void ArmKeyOnHook() { KeyOnHookArmed = true; }
    void SetMuteMask(uint32_t mask) { VoiceMask = mask & 0xFFFF; }

    void Init();
    void Reset();
    void SoftReset();
    void SoftResetCommon();

    void SaveState(uint8_t*& cursor, const uint8_t* end);
    // Loads the DSP part; false when the bytes run out or a field is outside its range (the
    // record is then partly loaded: callers load into a scratch copy).
    bool LoadState(uint8_t*& cursor, const uint8_t* end);
    void CopyState(DspStateCopier& copier);
    bool StateIsValid() const;

    // Voice actions (called by the sample clock).
    void VoiceWriteOutx(int v);
    void VoiceWriteEnvx(int v);
    void VoiceRender(DspVoice& voice);
    void VoiceDecodeStep(DspVoice& voice);
    void VoiceMixOutput(const DspVoice& voice, int channel);
    void DecodeBrr(DspVoice& voice);
    int32_t Interpolate(const DspVoice& voice) const;
    void RunEnvelope(DspVoice& voice);

private:
    bool InBrr(uint32_t address) const {
        for (const DspVoice& v : Voices)
            if (((address - uint32_t(v.BrrAddress)) & 0xFFFF) < 18) return true;
        return ((address - uint32_t(BrrNextAddress)) & 0xFFFF) < 9;
    }
    void MarkBrrPages();
    bool InDirectory(uint32_t address) const {
        return ((address - DirStart[0]) & 0xFFFF) < kDirectorySpan || ((address - DirStart[1]) & 0xFFFF) < kDirectorySpan;
    }
    bool InEcho(uint32_t address) const {
        return ((address - EchoStart[0]) & 0xFFFF) < EchoSpan || ((address - EchoStart[1]) & 0xFFFF) < EchoSpan;
    }
    void RunDeferredSteps();
    void DropDeferral();
    bool GuardDeferral();
    void GuardRange(uint32_t address, uint32_t length, uint8_t what);
    void DirectoryAddress(int nextSrcnVoice);
    void DirectoryFetch(int v);
    void PitchHighAndBrrFetch(int v);
    void EndxLatchUpdate(int v);
    void EndxPublish(int v);
    void WriteOutxReg(int v);
    void WriteEnvxReg(int v);
    uint8_t* EchoMemory();
    int32_t EchoRead16(uint32_t address);
    void EchoWrite16(uint32_t address, int32_t value);
    void EchoStep1();
    void EchoStep2();
    void EchoStep3();
    void EchoStep4();
    void MixStep();
    void OutputStep();
    void EchoOffsetStep();
    void EchoWrite(int channel);
    void KeyOnSampling();
    void KeyOnTaking();
    void Step28Latches();
    void Step29Latches();
    void NoiseStep();
    bool VoicesAtRest() const;
    void QuietSample();
    // Mode: an interpolation mode, or a variant of the step machine (see sound_dsp.cpp).
    template <int Mode> void Steps(int32_t n, uint32_t phase);
    void MixVoice(int v, int channel);
    template <int Interp> void RenderVoice(int v);
    void DecodeVoice(int v);
    void EnvelopeStep(int v);
    template <int Mode> void Mix(int v, int channel);
    template <int Mode> void Render(int v);
    template <int Mode> void Decode(int v);
    template <int Mode> void WriteOutx(int v);
    template <int Mode> void WriteEnvx(int v);
    template <int Interp, int First, int Last> void WholeSampleVoices();
    template <int Interp, int Pass> void WholeSampleVoicesWith(int first, int last);
    template <int Mode> void SampleTail();
    bool SteadyVoices() const;
    template <int Interp> int32_t SteadySamples(int32_t samples);
};

extern SoundDsp Dsp KZV_CORE_LOCAL;

// Interpolation tables.
extern const int16_t GaussTable[512] KZV_CORE_LOCAL;
extern const int16_t (&CubicTableX)[257];
extern const int16_t (&CubicTableY)[257];
extern const int16_t (&SincTable)[256][8];
// Rate counter period and offset per envelope/noise rate.
extern const uint16_t DspCounterPeriod[32] KZV_CORE_LOCAL;
extern const uint16_t DspCounterOffset[32] KZV_CORE_LOCAL;
