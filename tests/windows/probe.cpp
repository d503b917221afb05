// Test helper of the end-to-end test, cross-built beside the program and run under the same wine:
//   probe box CAPTION_FILE OUT_FILE TIMEOUT_MS [press]
//       waits for a visible dialog box whose caption is the UTF-8 text of CAPTION_FILE and writes
//       its static texts and button texts to OUT_FILE as JSON (exit 1 when none comes in time);
//       with "press" it then clicks the box's OK button and waits until the box is gone
//   probe osd IN_FILE OUT_FILE
//       IN_FILE holds lines "HEIGHT<TAB>TEXT" (UTF-8): for each, the on-screen message drawn as a
//       message over a picture of that height is drawn here: a bold "Segoe UI" of character
//       height HEIGHT / 20, white on an opaque black background, at (HEIGHT / 40, HEIGHT / 40).
//       Drawn twice, over black and over white; OUT_FILE gets both as hexadecimal RGB rows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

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

// One message drawn over a plain background of `background`: hexadecimal RGB of every pixel.
std::string DrawMessage(const std::wstring &text, int height, COLORREF background, SIZE &extent, int &width,
                        int &rows)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-(height / 20), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Segoe UI");
    HGDIOBJ previousFont = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    const int margin = height / 40;
    // Room on the right and below for anything drawn past the text's cell.
    width = margin + extent.cx + 2 * extent.cy;
    rows = margin + extent.cy + extent.cy / 2;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    const RECT all = {0, 0, width, rows};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    TextOutW(dc, margin, margin, text.c_str(), int(text.size()));
    GdiFlush();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size_t(width) * rows * 6);
    const auto *pixels = static_cast<const uint32_t *>(bits);
    for (int i = 0; i < width * rows; ++i) {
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
    DeleteDC(dc);
    return hex;
}

int Osd(const wchar_t *inFile, const wchar_t *outFile)
{
    std::string input;
    if (!ReadFile(inFile, input))
        return 2;
    std::string json = "[";
    size_t at = 0;
    bool first = true;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const int height = std::atoi(line.substr(0, tab).c_str());
        const std::wstring text = Wide(line.substr(tab + 1));
        SIZE extent{};
        int width = 0, rows = 0;
        const std::string black = DrawMessage(text, height, RGB(0, 0, 0), extent, width, rows);
        const std::string white = DrawMessage(text, height, RGB(255, 255, 255), extent, width, rows);
        json += std::string(first ? "" : ",\n") + "{\"height\": " + std::to_string(height) +
                ", \"text\": " + JsonString(text) + ", \"x\": " + std::to_string(height / 40) +
                ", \"y\": " + std::to_string(height / 40) + ", \"cx\": " + std::to_string(extent.cx) +
                ", \"cy\": " + std::to_string(extent.cy) + ", \"width\": " + std::to_string(width) +
                ", \"rows\": " + std::to_string(rows) + ", \"over_black\": \"" + black + "\", \"over_white\": \"" +
                white + "\"}";
        first = false;
    }
    json += "]\n";
    return WriteFile(outFile, json) ? 0 : 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if ((argc == 5 || (argc == 6 && lstrcmpW(argv[5], L"press") == 0)) && lstrcmpW(argv[1], L"box") == 0)
        return Box(argv[2], argv[3], DWORD(_wtoi(argv[4])), argc == 6);
    if (argc == 4 && lstrcmpW(argv[1], L"osd") == 0)
        return Osd(argv[2], argv[3]);
    return 2;
}
