// Services of the libretro interface that the core calls.
#pragma once
#include <cstdint>
#include <string>

class Stream;

// Message types: 2 warn, 3 info, 4 error, anything else debug.
constexpr int kLogWarn = 2;
constexpr int kLogInfo = 3;
constexpr int kLogError = 4;
// Passes the text, followed by a line break, to the front end's log; dropped without one.
void KzvLogMessage(int type, int number, const char *text);

// Directory in which the core looks for and writes files named after the game: kind 10 is the
// firmware (system) directory, every other kind the game's directory.
std::string KzvDirectoryFor(int kind);

// The directory part of the path the front end gave with the game ("" for a bare name), and the
// front end's system directory ("." when it gives none). Strings, never fixed buffers.
extern std::string KzvGameDirectory;
extern std::string KzvSystemDirectory;

// Hands the frame's buffered stereo samples to the front end (first line of V-blank).
void libretro_push_frame_audio();

// Frame hand-over: MainScreen (RGB565, 1024-byte rows) of the given size to the front end, after
// the overscan cut, hi-res blend or NTSC filter. Always true.
bool KzvPresentFrame(uint32_t width, uint32_t height);
bool KzvSendFrameToHost(uint32_t width, uint32_t height);
// Asked at each frame start whether to draw the coming frame.
bool KzvFrameStartHook();
// Called when the save-RAM auto-save countdown runs out.
void KzvSramAutoSaveHook();

struct ControlCommand;
// The front end's current state of a control id, for controls marked as polled: a button's
// pressed flag in `value`, an axis position in `value`, a pointer's x and y. False: no state.
bool KzvPollControl(uint32_t id, int16_t &value, int16_t &value2);
// Receives controller commands of types 249-251 with their two values.
void KzvPortCommandHook(const ControlCommand &command, int16_t value, uint16_t value2);

// Save-state files: a file stream opened "rb" or "wb" (null and false when it cannot be opened),
// and its close, which also deletes the stream.
bool KzvOpenSnapshotStream(const std::string &path, bool forReading, Stream *&stream);
void KzvCloseSnapshotStream(Stream *stream);

// Name of a numbered output file of the loaded game (empty: the libretro build names none).
std::string KzvMakeNumberedFilename(const char *extension);

// Port hooks of the emulator commands: ExitEmu, the sound channel toggles (channel 0-8) and the
// text prompt of SeekToFrame (returns the answer; here the prompt itself).
void KzvPortExitHook();
void KzvPortSoundChannelHook(int channel);
std::string KzvPortTextPrompt(const std::string &prompt);
