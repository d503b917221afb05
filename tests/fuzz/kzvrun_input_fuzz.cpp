// The runner's input scripts: any text is read or refused with a reason; an accepted script's
// events name ports 1-8 and frames in order within the runner's range, and the script printed
// back in its own syntax reads as the same events.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kzvrun/kzvrun_input.h"

namespace {

constexpr const char *kButtonNames[12] = {"B", "Y", "Select", "Start", "Up", "Down",
                                          "Left", "Right", "A", "X", "L", "R"};

std::string Print(const std::vector<KzvrunInputEvent> &events)
{
    std::string text;
    for (const KzvrunInputEvent &e : events) {
        text += std::to_string(e.Frame) + " " + std::to_string(e.Port) + " ";
        std::string buttons;
        for (int i = 0; i < 12; ++i)
            if (e.Buttons & (0x8000 >> i))
                buttons += (buttons.empty() ? "" : ",") + std::string(kButtonNames[i]);
        text += (buttons.empty() ? "-" : buttons) + "\n";
    }
    return text;
}

bool Same(const std::vector<KzvrunInputEvent> &a, const std::vector<KzvrunInputEvent> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Frame != b[i].Frame || a[i].Port != b[i].Port || a[i].Buttons != b[i].Buttons)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<KzvrunInputEvent> events;
    std::string error;
    if (!KzvrunParseInputScript(text, "script", events, error)) {
        if (error.rfind("script:", 0) != 0)
            std::abort(); // a refusal names the script and the line
        return 0;
    }
    long last = 0;
    for (const KzvrunInputEvent &e : events) {
        if (e.Port < 1 || e.Port > 8 || e.Frame < last || e.Frame > kKzvrunMostFrames || (e.Buttons & 0x000F))
            std::abort();
        last = e.Frame;
    }
    std::vector<KzvrunInputEvent> again;
    if (!KzvrunParseInputScript(Print(events), "printed", again, error) || !Same(events, again))
        std::abort();
    return 0;
}
