// The Win32 host's process-wide state and the calls between its parts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_store.h"
#include "host/host_files.h"
#include "host/key_messages.h"
#include "host/presentation.h"
#include "host/startup_flow.h"

// Start-up (startup.cpp).
extern std::wstring HostDataFolder;
extern std::vector<uint8_t> HostGameImage;
void InitDataFolder();
std::wstring HostFilePath(const char16_t *name);
// The Win32 calls behind start-up's decisions.
StartupPlatform &HostStartupPlatform();

// The data folder's files, each written whole or not at all (files.cpp).
HostFiles &HostDataFiles();

// The game's battery save RAM in QuillrockRU.srm (save_ram.cpp): opened after the game is loaded
// (the message to show, or an empty text), observed after every frame and on its timer, flushed
// when play ends and when Windows ends the session.
std::u16string OpenSaveRam();
void ObserveSaveRam();
bool IsSaveRamTimer(UINT_PTR id);
void FlushSaveRam();

// Window, keys and settings (window.cpp).
extern HWND HostWindow;
extern bool HostRunning;
extern HostKeyboard HostKeys;
extern bool HostFullscreen;
extern bool HostDebugTiming;
bool CreateHostWindow(HINSTANCE instance);
void SetFullscreen(bool on);
void LoadSettings();
void SaveSettings();
void PumpMessages();

// Callbacks and audio (callbacks.cpp).
extern HostFrame HostFrameStore;
void InstallHostCallbacks();
void OpenAudioOutput();
void CloseAudioOutput();
bool HostHasVoice();
void HostStartVoice();
void HostStopVoice();
unsigned HostQueuedBuffers();

// Presentation, messages and quick save (present.cpp).
extern int HostFilter;
extern OsdMessage HostOsdMessage;
void ShowMessage(const std::u16string &text);
void HostPresentFrame(HDC dc);
void CycleFilter();
void QuickSave();
void QuickLoad();
void ShowHelp();

// UTF-16 text between the portable units (char16_t) and the platform (wchar_t, 16 bits here).
inline std::wstring Wide(const std::u16string &text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string Utf16(const std::wstring &text) { return std::u16string(text.begin(), text.end()); }
