// Fuzzes the controls: command descriptions (lines of text, each mapped to a control and
// pressed, released and run for a few frames; a mapping that is taken must be found again) and,
// behind a 0x00 first byte, a controls save-state record that is checked and, when accepted,
// loaded (saving at once must give the record back) and read through every device. Quick saves
// and loads go to the target's own scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "core/services/controls_frame.h"
#include "core/services/controls_snapshot.h"
#include "core/services/joypad_reads.h"
#include "fuzz_scratch.h"

namespace {

void Prepare()
{
    static const bool ready = [] {
        KzvResetCoreSettings();
        kzvfuzz::KeepFilesInScratch();
        return KzvAllocateCartMemory(Memory);
    }();
    if (!ready)
        __builtin_trap();
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    Ppu.ScreenHeight = 224;
    PpuInternals.RenderThisFrame = 0;
    KzvSetController(0, ControllerJoypad, 0);
    KzvSetController(1, ControllerJoypad, 1);
    KzvUnmapAllControls();
    Memory.RomFileName = "fuzz"; // names the quick-save files in the scratch folder
}

bool SameCommand(const ControlCommand &a, const ControlCommand &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both ports through every device kind: latch, 40 reads each, an automatic read and a frame.
void ReadEveryDevice(uint8_t seed)
{
    for (int kind = 0; kind <= 6; ++kind) {
        KzvSetController(0, kind, static_cast<int8_t>(seed & 7), 1, -1, 3);
        KzvSetController(1, 6 - kind, static_cast<int8_t>((seed >> 3) & 1), 4, 5, -1);
        Memory.IoRegisters[0x4213] = static_cast<uint8_t>(seed << kind);
        KzvSetJoypadLatch(1);
        KzvReadJoypadPort(0x4016);
        KzvSetJoypadLatch(0);
        for (int i = 0; i < 40; ++i) {
            KzvReadJoypadPort(0x4016);
            KzvReadJoypadPort(0x4017);
        }
        KzvAutoJoypadRead();
        KzvControlsEndFrame();
    }
}

void FuzzDescriptions(std::string_view text)
{
    ControlId id = 1;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const ControlCommand cmd = KzvParseCommandName(line);
        const int kind = KzvCommandKind(cmd.Type);
        bool mapped = true;
        if (kind == KindPointer)
            mapped = KzvMapPointer(id, cmd, true);
        else if (kind == KindAxis)
            ControlMap[id] = cmd;
        else
            mapped = KzvMapButton(id, cmd, true);
        if (mapped && !SameCommand(KzvFindMapping(id), cmd))
            std::abort(); // a mapping that was taken is lost
        KzvReportButton(id, true);
        KzvReportAxis(id, static_cast<int16_t>(id * 9001));
        KzvReportPointer(id, static_cast<int16_t>(id * 77 - 300), static_cast<int16_t>(id * 55 - 200));
        KzvControlsEndFrame();
        KzvReportButton(id, false);
        ++id;
    }
    for (int f = 0; f < 4; ++f)
        KzvControlsEndFrame();
    ReadEveryDevice(static_cast<uint8_t>(id));
}

void FuzzSnapshot(const uint8_t *data, size_t size)
{
    ControlsSnapshot record{};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    const int version = 6 + (size > sizeof record ? data[sizeof record] % 7 : 6);
    if (!KzvControlsCheckState(record, version))
        return;
    KzvControlsLoadState(record, version);
    ControlsSnapshot again{};
    KzvControlsSaveState(again);
    // Of a record as the writer lays it out, everything loaded is saved back unchanged; the
    // spare bytes are written as zero, and the mouse speeds and the Justifier select bit repeat
    // what `internal` holds, which is applied after them.
    ControlsSnapshot expected = record;
    std::memset(expected.dummy1, 0, sizeof expected.dummy1);
    std::memset(expected.dummy2, 0, sizeof expected.dummy2);
    std::memset(expected.dummy3, 0, sizeof expected.dummy3);
    std::memcpy(expected.mouse_speed, again.mouse_speed, sizeof expected.mouse_speed);
    expected.justifier_select = again.justifier_select;
    for (int slot = 0; slot < 4; ++slot) // -1 is read as the empty slot, which is saved as -2
        if (expected.internal[56 + slot] == 0xFF)
            expected.internal[56 + slot] = 0xFE;
    if (again.mouse_speed[0] > 3 || again.mouse_speed[1] > 3 || again.justifier_select > 1)
        std::abort();
    if (version >= 10 && record.ver == kControlsRecordVersion)
        for (size_t k = 0; k < sizeof again; ++k)
            if (reinterpret_cast<const uint8_t *>(&again)[k] != reinterpret_cast<const uint8_t *>(&expected)[k]) {
                std::fprintf(stderr, "record byte %zu saved as %02x after loading %02x\n", k,
                             reinterpret_cast<const uint8_t *>(&again)[k], reinterpret_cast<const uint8_t *>(&expected)[k]);
                std::abort();
            }
    ReadEveryDevice(record.pad_read);
    KzvControlsSaveState(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    Prepare();
    if (data[0] == 0)
        FuzzSnapshot(data + 1, size - 1);
    else
        FuzzDescriptions(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
