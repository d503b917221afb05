// The Win32 host's process-wide state and the calls between its parts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_store.h"
#include "host/presentation.h"

// Start-up (startup.cpp).
extern std::wstring HostDataFolder;
extern std::vector<uint8_t> HostGameImage;
void InitDataFolder();
std::wstring HostFilePath(const wchar_t *name);
// Fills HostGameImage with an accepted cartridge image; false when the user cancels.
bool FindGameRom();
// A resource of type RCDATA; false when the executable does not carry it.
bool LoadResourceBytes(int id, std::vector<uint8_t> &bytes);
// A message box of the start-up phase: no owner, caption "Quillrock".
void StartupMessage(const wchar_t *text, UINT icon);

// Window, keys and settings (window.cpp).
extern HWND HostWindow;
extern bool HostRunning;
extern bool HostActive;
extern uint8_t HostKeyState[256];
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
