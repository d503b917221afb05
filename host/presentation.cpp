#include "host/presentation.h"

namespace {

constexpr double kAspect = 1.1428571428571428; // 8:7, the console's pixel shape times 256:224

const std::u16string kFilterNames[kFilterCount] = {
    u"Чёткие пиксели",
    u"Сглаживание (xBRZ)",
    u"Телевизор (NTSC)",
};

} // namespace

TargetRect HostTargetRect(int cw, int ch)
{
    int dw = cw;
    int dh = int(cw / kAspect);
    if (ch < dh) {
        dh = ch;
        dw = int(ch * kAspect);
    }
    return {(cw - dw) / 2, (ch - dh) / 2, dw, dh};
}

const std::u16string &HostFilterName(int filter) { return kFilterNames[FilterFromSetting(filter)]; }

int NextFilter(int filter) { return (FilterFromSetting(filter) + 1) % kFilterCount; }

int FilterFromSetting(int value)
{
    return unsigned(value) < unsigned(kFilterCount) ? value : kDefaultFilter;
}

void OsdMessage::Show(const std::u16string &message, uint32_t now)
{
    text = message;
    expiry = now + kMessageMilliseconds;
}

bool OsdMessage::Visible(uint32_t now) const
{
    return !text.empty() && int32_t(now - expiry) < 0;
}

std::u16string FilterMessage(int filter)
{
    return u"Картинка: " + HostFilterName(filter) + u" (F2 — сменить)";
}
