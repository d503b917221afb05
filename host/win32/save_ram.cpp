// The game's battery save RAM and QuillrockRU.srm: read after the load, compared once a frame,
// written when due, at the end of play and when Windows ends the session. The decisions are in
// host/save_ram_file.cpp.
#include <windows.h>

#include <libretro.h>

#include <memory>

#include "host/save_ram_file.h"
#include "host/win32/host_state.h"

namespace {

// While a write is due and no frame runs (another application active, a modal loop such as the
// help box or a window drag), the timer still brings it to the disk.
constexpr UINT_PTR kSaveRamTimer = 1;
constexpr UINT kSaveRamTimerMs = 250;

std::unique_ptr<SaveRamFile> HostSaveRam;
bool HostSaveRamTimerSet = false;

void Show(const std::u16string &message)
{
    if (!message.empty())
        ShowMessage(message);
}

void KeepTimerFor(const SaveRamFile &saves)
{
    const bool due = saves.WriteDue();
    if (due == HostSaveRamTimerSet)
        return;
    HostSaveRamTimerSet = due;
    if (due)
        SetTimer(HostWindow, kSaveRamTimer, kSaveRamTimerMs, nullptr);
    else
        KillTimer(HostWindow, kSaveRamTimer);
}

} // namespace

std::u16string OpenSaveRam()
{
    HostSaveRam = std::make_unique<SaveRamFile>(HostDataFiles(), Utf16(HostFilePath(kSaveRamFile)));
    return HostSaveRam->Open(static_cast<uint8_t *>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM)),
                             retro_get_memory_size(RETRO_MEMORY_SAVE_RAM));
}

void ObserveSaveRam()
{
    if (!HostSaveRam)
        return;
    Show(HostSaveRam->Observe(GetTickCount()));
    KeepTimerFor(*HostSaveRam);
}

bool IsSaveRamTimer(UINT_PTR id) { return id == kSaveRamTimer; }

void FlushSaveRam()
{
    if (!HostSaveRam)
        return;
    Show(HostSaveRam->Flush());
    KeepTimerFor(*HostSaveRam);
}
