/*
 * Works out where the picture and its short message go and what the message says, drawing nothing
 * itself. FilterFromSetting guards both the name lookup and the step to the next mode, so an
 * out-of-range number cannot index past the name table. LayoutMessage tries fonts from large to
 * small and, for each, asks Fit for one line before a split in two.
 */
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
    // Full width is tried first. A 1920x1080 area would need a height of about 1680, so the height
    // becomes 1080, the width 1234 and the left bar 343.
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
    // The cast turns a negative value into a huge one, so a single comparison rejects both ends.
    return unsigned(value) < unsigned(kFilterCount) ? value : kDefaultFilter;
}

void OsdMessage::Show(const std::u16string &message, uint32_t now)
{
    text = message;
    expiry = now + kMessageMilliseconds;
}

bool OsdMessage::Visible(uint32_t now) const
{
    // A message shown at tick 4294967040 expires at 1744, after the wrap; the difference at the
    // start is still -2000. At the expiry itself it is 0 and the text is hidden.
    return !text.empty() && int32_t(now - expiry) < 0;
}

std::u16string FilterMessage(int filter)
{
    return u"Картинка: " + HostFilterName(filter) + u" (F2 — сменить)";
}

namespace {

// Blanks a text may break at, the last first; with `outsideBrackets` only those between brackets.
std::vector<size_t> BreakPoints(const std::u16string &text, bool outsideBrackets)
{
    std::vector<size_t> points;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0)
            --depth;
        else if (c == u' ' && i > 0 && i + 1 < text.size() && (!outsideBrackets || depth == 0))
            points.insert(points.begin(), i);
    }
    return points;
}

// The longest first line whose rest fits as well, or false.
bool SplitInTwo(const std::u16string &text, int font, int room, const MessageMeasure &measure, bool outsideBrackets,
                std::vector<std::u16string> &lines)
{
    for (const size_t at : BreakPoints(text, outsideBrackets)) {
        std::u16string first = text.substr(0, at), second = text.substr(at + 1);
        if (measure(first, font) <= room && measure(second, font) <= room) {
            lines = {std::move(first), std::move(second)};
            return true;
        }
    }
    return false;
}

bool Fit(const std::u16string &text, int font, int room, const MessageMeasure &measure,
         std::vector<std::u16string> &lines)
{
    if (measure(text, font) <= room) {
        lines = {text};
        return true;
    }
    return SplitInTwo(text, font, room, measure, true, lines) || SplitInTwo(text, font, room, measure, false, lines);
}

} // namespace

MessageLayout LayoutMessage(const std::u16string &text, const TargetRect &picture, const MessageMeasure &measure)
{
    MessageLayout layout;
    layout.margin = picture.height / 40;
    const int room = picture.width - 2 * layout.margin;
    const int largest = picture.height / 20;
    // A picture under 120 pixels high gives a largest font below 6, so the loop does not run and
    // the fallback below applies.
    for (int font = largest; font >= kSmallestMessageFont; --font) {
        if (Fit(text, font, room, measure, layout.lines)) {
            layout.fontHeight = font;
            return layout;
        }
    }
    // A picture too small for any readable font: the size of the picture, on one line.
    layout.fontHeight = largest;
    layout.lines = {text};
    return layout;
}
