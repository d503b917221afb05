// The callbacks the core calls from inside retro_run, and the XAudio2 output they feed.
#include <windows.h>
#include <mmdeviceapi.h>
#include <xaudio2.h>
#include <xinput.h>

#include <libretro.h>

#include "host/audio_ring.h"
#include "host/input_map.h"
#include "host/win32/host_state.h"

// Connects the core to Windows: one group of functions is registered with the core and takes its
// pictures, sound and input requests, the other opens, starts, stops and closes the audio voice.
// Pictures land in HostFrameStore, from which HostPresentFrame draws them. Sound passes through
// HostAudioRing into HostSourceVoice, and the pad mask written by the poll callback is what the
// state callback reads. A null HostSourceVoice means there is no sound output; the game then runs
// silent and the main loop paces itself by the clock.
HostFrame HostFrameStore;

namespace {

constexpr UINT32 kVoiceNoSamplesPlayed = 0x0100; // XAUDIO2_VOICE_NOSAMPLESPLAYED
constexpr DWORD kXAudio2Version = 0x0A000010;     // the NTDDI version handed to the engine
constexpr UINT32 kSampleRate = 32040;

uint16_t HostJoypadMask = 0;
AudioRing HostAudioRing;

HMODULE HostAudioLibrary = nullptr;
IXAudio2 *HostAudioEngine = nullptr;
IXAudio2MasteringVoice *HostMasteringVoice = nullptr;
IXAudio2SourceVoice *HostSourceVoice = nullptr;
bool HostVoiceStarted = false;

bool HostEnvironment(unsigned command, void *data)
{
    switch (command) {
    // With true here the core may pass null data to repeat the last picture; HostVideoRefresh
    // hands that null on to HostStoreFrame.
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool *>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        // HostStoreFrame is told nothing about the pixel layout, so a core that asks for any other
        // format has to be refused here.
        return *static_cast<const retro_pixel_format *>(data) == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = false;
        return true;
    default:
        return false;
    }
}

void HostVideoRefresh(const void *data, unsigned width, unsigned height, size_t pitch)
{
    HostStoreFrame(HostFrameStore, data, width, height, pitch);
}

// A slot with no controller returns false and leaves the reading untouched.
bool ReadPad(unsigned pad, PadReading &reading)
{
    XINPUT_STATE state{};
    if (XInputGetState(pad, &state) != ERROR_SUCCESS)
        return false;
    reading = {state.Gamepad.wButtons, state.Gamepad.sThumbLX, state.Gamepad.sThumbLY};
    return true;
}

// The devices are read once per poll, so all the HostInputState calls that follow answer from the
// same snapshot.
void HostInputPoll() { HostJoypadMask = PollJoypadMask(HostKeys.active, HostKeys.held, ReadPad); }

int16_t HostInputState(unsigned port, unsigned device, unsigned index, unsigned id)
{
    return JoypadState(HostJoypadMask, port, device, index, id);
}

// Submits frames to the voice unless every ring buffer is still queued: a voice that stopped
// playing must not read a buffer while it is being overwritten.
void SubmitFrames(const int16_t *frames, size_t count)
{
    // This test must come before Fill, which writes into ring memory. With the queue full the new
    // samples are dropped, so the core never waits inside its callback.
    if (HostQueuedBuffers() >= kAudioRingBuffers)
        return;
    const AudioRing::Filled filled = HostAudioRing.Fill(frames, count);
    XAUDIO2_BUFFER buffer{};
    // One stereo frame is two 16-bit samples, 4 bytes: 500 frames make 2000 bytes.
    buffer.AudioBytes = UINT32(filled.frames * 4);
    buffer.pAudioData = reinterpret_cast<const BYTE *>(filled.samples);
    // XAudio2 copies this small descriptor but not the samples it points to, so the local may go
    // out of scope while the ring memory must stay unchanged until played.
    HostSourceVoice->SubmitSourceBuffer(&buffer);
}

size_t HostAudioSampleBatch(const int16_t *frames, size_t count)
{
    if (HostSourceVoice && count != 0)
        SubmitFrames(frames, count);
    // The full count is reported even when samples were dropped or there is no voice, so the core
    // does not offer them again.
    return count;
}

void HostAudioSample(int16_t left, int16_t right)
{
    if (!HostSourceVoice)
        return;
    const int16_t frame[2] = {left, right};
    SubmitFrames(frame, 1);
}

// Wine's XAudio2 fails inside CreateMasteringVoice when there is no output device, so the
// default render endpoint is asked for first.
bool HasAudioEndpoint()
{
    // COM must already be initialised on this thread; wWinMain does that before it opens the
    // audio.
    IMMDeviceEnumerator *enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void **>(&enumerator))))
        return false;
    IMMDevice *device = nullptr;
    const bool found = SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device;
    if (device)
        device->Release();
    enumerator->Release();
    return found;
}

using CreateWithVersionInfo = HRESULT(WINAPI *)(IXAudio2 **, UINT32, XAUDIO2_PROCESSOR, DWORD);
using Create = HRESULT(WINAPI *)(IXAudio2 **, UINT32, XAUDIO2_PROCESSOR);

bool CreateEngine()
{
    // The search is limited to the system folder, so a DLL of the same name beside the program is
    // not picked up. The library stays loaded because the engine's code lives in it.
    HostAudioLibrary = LoadLibraryExA("xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!HostAudioLibrary)
        return false;
    // Entry points are looked up at run time, so the program still starts where the library is
    // absent. The plain XAudio2Create is tried only if this export is missing, not if the call
    // fails.
    if (auto create = reinterpret_cast<CreateWithVersionInfo>(
            reinterpret_cast<void *>(GetProcAddress(HostAudioLibrary, "XAudio2CreateWithVersionInfo"))))
        return SUCCEEDED(create(&HostAudioEngine, 0, XAUDIO2_DEFAULT_PROCESSOR, kXAudio2Version));
    if (auto create = reinterpret_cast<Create>(
            reinterpret_cast<void *>(GetProcAddress(HostAudioLibrary, "XAudio2Create"))))
        return SUCCEEDED(create(&HostAudioEngine, 0, XAUDIO2_DEFAULT_PROCESSOR));
    return false;
}

} // namespace

// Must run before retro_init: libretro requires the environment callback to be set by then.
void InstallHostCallbacks()
{
    retro_set_environment(HostEnvironment);
    retro_set_video_refresh(HostVideoRefresh);
    retro_set_audio_sample(HostAudioSample);
    retro_set_audio_sample_batch(HostAudioSampleBatch);
    retro_set_input_poll(HostInputPoll);
    retro_set_input_state(HostInputState);
}

// Any failure just returns with HostSourceVoice null. What was already created stays in its global
// for CloseAudioOutput to free.
void OpenAudioOutput()
{
    if (!HasAudioEndpoint() || !CreateEngine() || !HostAudioEngine)
        return;
    if (FAILED(HostAudioEngine->CreateMasteringVoice(&HostMasteringVoice, XAUDIO2_DEFAULT_CHANNELS,
                                                      XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                                      AudioCategory_GameEffects))) {
        HostMasteringVoice = nullptr;
        return;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kSampleRate;
    format.wBitsPerSample = 16;
    // The derived fields must agree with the others or the voice is refused: 2 channels x 16 bits
    // / 8 = 4 bytes a frame, and 32040 x 4 = 128160 bytes a second.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kSampleRate * 4;
    if (FAILED(HostAudioEngine->CreateSourceVoice(&HostSourceVoice, &format, 0, 2.0f, nullptr, nullptr, nullptr)))
        HostSourceVoice = nullptr;
}

// The order follows the audio graph: the source voice feeds the mastering voice, which cannot be
// destroyed while something still sends to it, and both belong to the engine.
void CloseAudioOutput()
{
    if (HostSourceVoice)
        HostSourceVoice->DestroyVoice();
    if (HostMasteringVoice)
        HostMasteringVoice->DestroyVoice();
    if (HostAudioEngine)
        HostAudioEngine->Release();
    HostSourceVoice = nullptr;
    HostMasteringVoice = nullptr;
    HostAudioEngine = nullptr;
}

bool HostHasVoice() { return HostSourceVoice != nullptr; }

void HostStartVoice()
{
    // The flag lets the main loop call this every frame while Start is issued only after a stop.
    if (HostSourceVoice && !HostVoiceStarted) {
        HostSourceVoice->Start(0);
        HostVoiceStarted = true;
    }
}

void HostStopVoice()
{
    if (HostSourceVoice && HostVoiceStarted) {
        // Stop keeps the queued buffers and the play position, so a later start goes on where the
        // sound broke off.
        HostSourceVoice->Stop(0);
        HostVoiceStarted = false;
    }
}

unsigned HostQueuedBuffers()
{
    if (!HostSourceVoice)
        return 0;
    XAUDIO2_VOICE_STATE state{};
    // The flag skips the played-samples count, which makes the query cheaper; only BuffersQueued
    // is used.
    HostSourceVoice->GetState(&state, kVoiceNoSamplesPlayed);
    return state.BuffersQueued;
}
