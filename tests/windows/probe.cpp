// Test helper of the end-to-end test, cross-built beside the program and run under the same wine:
//   probe box CAPTION_FILE OUT_FILE TIMEOUT_MS [press]
//       waits for a visible dialog box whose caption is the UTF-8 text of CAPTION_FILE and writes
//       its static texts and button texts to OUT_FILE as JSON (exit 1 when none comes in time);
//       with "press" it then clicks the box's OK button and waits until the box is gone
//   probe osd IN_FILE OUT_FILE
//       IN_FILE holds lines "HEIGHT<TAB>WIDTH<TAB>TEXT" (UTF-8): for each, the on-screen message
//       over a picture of that size is drawn here as the program should draw it: white bold
//       "Segoe UI" on an opaque black background, each line at the picture's margin, in the font
//       and on the lines that the message layout gives. Drawn twice, over black and over white;
//       OUT_FILE gets both as hexadecimal RGB rows, with the font, the lines and their widths.
//   probe size WIDTH HEIGHT OUT_FILE
//       asks the program's window to take that outer size and writes the client size it then
//       has to OUT_FILE ("WIDTH HEIGHT"); exit 1 when the window is not found
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/presentation.h"

namespace {

std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string &text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

bool ReadFile(const wchar_t *path, std::string &bytes)
{
    std::FILE *file = _wfopen(path, L"rb");
    if (!file)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    std::fclose(file);
    return true;
}

bool WriteFile(const wchar_t *path, const std::string &bytes)
{
    std::FILE *file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string JsonString(const std::wstring &text)
{
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Read without sending the window a message (a long text for the static of a message box).
std::wstring WindowText(HWND window)
{
    std::wstring text(4096, L'\0');
    text.resize(size_t(InternalGetWindowText(window, text.data(), int(text.size()))));
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct BoxSearch {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<BoxSearch *>(data);
    if (IsWindowVisible(window) && ClassName(window) == L"#32770" && WindowText(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct BoxTexts {
    std::vector<std::wstring> statics, buttons;
};

BOOL CALLBACK CollectTexts(HWND child, LPARAM data)
{
    auto *texts = reinterpret_cast<BoxTexts *>(data);
    const std::wstring name = ClassName(child), text = WindowText(child);
    if (text.empty() || !IsWindowVisible(child))
        return TRUE;
    if (lstrcmpiW(name.c_str(), L"Static") == 0)
        texts->statics.push_back(text);
    else if (lstrcmpiW(name.c_str(), L"Button") == 0)
        texts->buttons.push_back(text);
    return TRUE;
}

std::string JsonList(const std::vector<std::wstring> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

int Box(const wchar_t *captionFile, const wchar_t *outFile, DWORD timeoutMs, bool press)
{
    std::string caption;
    if (!ReadFile(captionFile, caption))
        return 2;
    BoxSearch search;
    search.caption = Wide(caption);
    const DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            break;
        if (GetTickCount() - start > timeoutMs)
            return 1;
        Sleep(50);
    }
    BoxTexts texts;
    EnumChildWindows(search.found, CollectTexts, reinterpret_cast<LPARAM>(&texts));
    const std::string json = "{\"caption\": " + JsonString(WindowText(search.found)) +
                             ", \"texts\": " + JsonList(texts.statics) + ", \"buttons\": " + JsonList(texts.buttons) + "}\n";
    if (!WriteFile(outFile, json))
        return 2;
    if (press) {
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
        const DWORD pressed = GetTickCount();
        while (IsWindow(search.found) && IsWindowVisible(search.found)) {
            if (GetTickCount() - pressed > 20000)
                return 3;
            Sleep(50);
        }
    }
    return 0;
}

HFONT MessageFont(int height)
{
    return CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Segoe UI");
}

struct DrawnMessage {
    MessageLayout layout;
    std::vector<SIZE> extents; // of each line
    int oneLine = 0;           // of the whole text on one line in the picture's own font
    int lineHeight = 0;
    int width = 0, rows = 0; // of the drawing
};

DrawnMessage Measure(HDC dc, const std::wstring &text, int height, int width)
{
    DrawnMessage m;
    const TargetRect picture{0, 0, width, height};
    const auto measure = [dc](const std::u16string &line, int font) {
        HFONT f = MessageFont(font);
        HGDIOBJ previous = SelectObject(dc, f);
        SIZE extent{};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t *>(line.c_str()), int(line.size()), &extent);
        SelectObject(dc, previous);
        DeleteObject(f);
        return int(extent.cx);
    };
    const std::u16string message(text.begin(), text.end());
    m.layout = LayoutMessage(message, picture, measure);
    m.oneLine = measure(message, height / 20);
    HFONT font = MessageFont(m.layout.fontHeight);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    m.lineHeight = metrics.tmHeight;
    int widest = 0;
    for (const std::u16string &line : m.layout.lines) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t *>(line.c_str()), int(line.size()), &extent);
        m.extents.push_back(extent);
        widest = extent.cx > widest ? extent.cx : widest;
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    // Room on the right and below for anything drawn past the text's cells.
    m.width = m.layout.margin + widest + 2 * m.lineHeight;
    m.rows = m.layout.margin + int(m.layout.lines.size()) * m.lineHeight + m.lineHeight / 2;
    return m;
}

// The message drawn over a plain background of `background`: hexadecimal RGB of every pixel.
std::string DrawMessage(HDC dc, const DrawnMessage &m, COLORREF background)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m.width;
    info.bmiHeader.biHeight = -m.rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    const RECT all = {0, 0, m.width, m.rows};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    HFONT font = MessageFont(m.layout.fontHeight);
    HGDIOBJ previousFont = SelectObject(dc, font);
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    int y = m.layout.margin;
    for (const std::u16string &line : m.layout.lines) {
        TextOutW(dc, m.layout.margin, y, reinterpret_cast<const wchar_t *>(line.c_str()), int(line.size()));
        y += m.lineHeight;
    }
    GdiFlush();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size_t(m.width) * m.rows * 6);
    const auto *pixels = static_cast<const uint32_t *>(bits);
    for (int i = 0; i < m.width * m.rows; ++i) {
        const uint32_t p = pixels[i];
        for (int shift : {16, 8, 0}) {
            const unsigned byte = (p >> shift) & 0xFF;
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
    }
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    SelectObject(dc, previousFont);
    DeleteObject(font);
    return hex;
}

int Osd(const wchar_t *inFile, const wchar_t *outFile)
{
    std::string input;
    if (!ReadFile(inFile, input))
        return 2;
    HDC dc = CreateCompatibleDC(nullptr);
    std::string json = "[";
    size_t at = 0;
    bool first = true;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t'), tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (tab2 == std::string::npos)
            continue;
        const int height = std::atoi(line.substr(0, tab).c_str());
        const int width = std::atoi(line.substr(tab + 1, tab2 - tab - 1).c_str());
        const std::wstring text = Wide(line.substr(tab2 + 1));
        const DrawnMessage m = Measure(dc, text, height, width);
        const std::string black = DrawMessage(dc, m, RGB(0, 0, 0));
        const std::string white = DrawMessage(dc, m, RGB(255, 255, 255));
        std::vector<std::wstring> lines;
        std::string widths = "[";
        int cx = 0;
        for (size_t i = 0; i < m.layout.lines.size(); ++i) {
            lines.emplace_back(m.layout.lines[i].begin(), m.layout.lines[i].end());
            widths += (i ? ", " : "") + std::to_string(m.extents[i].cx);
            cx = m.extents[i].cx > cx ? m.extents[i].cx : cx;
        }
        widths += "]";
        json += std::string(first ? "" : ",\n") + "{\"height\": " + std::to_string(height) +
                ", \"picture_width\": " + std::to_string(width) + ", \"text\": " + JsonString(text) +
                ", \"font\": " + std::to_string(m.layout.fontHeight) + ", \"lines\": " + JsonList(lines) +
                ", \"line_widths\": " + widths + ", \"one_line\": " + std::to_string(m.oneLine) + ", \"line_height\": " + std::to_string(m.lineHeight) +
                ", \"x\": " + std::to_string(m.layout.margin) + ", \"y\": " + std::to_string(m.layout.margin) +
                ", \"cx\": " + std::to_string(cx) + ", \"cy\": " +
                std::to_string(m.lineHeight * int(m.layout.lines.size())) + ", \"width\": " +
                std::to_string(m.width) + ", \"rows\": " + std::to_string(m.rows) + ", \"over_black\": \"" + black +
                "\", \"over_white\": \"" + white + "\"}";
        first = false;
    }
    DeleteDC(dc);
    json += "]\n";
    return WriteFile(outFile, json) ? 0 : 2;
}

// The program's window at an outer size of its choosing: the size it keeps is its own affair.
int Size(int width, int height, const wchar_t *outFile)
{
    HWND window = FindWindowW(L"QuillrockRU", nullptr);
    if (!window)
        return 1;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    const std::string size = std::to_string(client.right - client.left) + " " + std::to_string(client.bottom - client.top);
    return WriteFile(outFile, size + "\n") ? 0 : 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if ((argc == 5 || (argc == 6 && lstrcmpW(argv[5], L"press") == 0)) && lstrcmpW(argv[1], L"box") == 0)
        return Box(argv[2], argv[3], DWORD(_wtoi(argv[4])), argc == 6);
    if (argc == 4 && lstrcmpW(argv[1], L"osd") == 0)
        return Osd(argv[2], argv[3]);
    if (argc == 5 && lstrcmpW(argv[1], L"size") == 0)
        return Size(_wtoi(argv[2]), _wtoi(argv[3]), argv[4]);
    return 2;
}
