// Drawing the frame and the on-screen message, the picture-mode key, the help box and the quick
// save slot.
#include <windows.h>

#include <libretro.h>

#include <cstdio>

#include "filters/picture_chain.h"
#include "host/quick_save.h"
#include "host/win32/host_state.h"

// Draws the stored frame and the on-screen message into the window, and carries out the key
// commands for picture mode, help and quick save. HostPresentFrame is called after each frame by
// the main loop and again for WM_PAINT, so it draws from stored state alone and never runs the
// core. The commands report back through ShowMessage, whose text the next drawing picks up. Quick
// saves join the core's serialise functions to the slot's file functions and leave the decisions
// to SaveToSlot and LoadFromSlot.
int HostFilter = kDefaultFilter;
OsdMessage HostOsdMessage;

namespace {

PictureChainBuffers HostPictureBuffers;

const wchar_t kHelpText[] =
    L"Стрелки — движение\nV — кнопка A (действие, разговор, подсказки)\nC — кнопка B\n"
    L"X — кнопка Y (атака, приём бринтака)\nD — кнопка X (применить вещь)\n"
    L"A / S — кнопки L / R (сменить бринтака)\nEnter — Select (инвентарь)\n"
    L"Пробел — Start (пауза, выбор в меню)\n\nГеймпад Xbox/XInput работает сразу.\n\n"
    L"F2 — картинка: чёткие пиксели / сглаживание / телевизор\nF5 — сохранить, F9 — загрузить\n"
    L"Alt+Enter или F11 — полный экран / окно\nAlt+F4 — выход\n\n"
    L"В начале каждого уровня игра показывает пароль — его можно ввести в меню «ПАРОЛЬ».";

void FillBlack(HDC dc, int left, int top, int right, int bottom)
{
    // Bars that have no width or height are skipped, so the caller can pass all four without
    // checking which exist.
    if (right <= left || bottom <= top)
        return;
    const RECT rect = {left, top, right, bottom};
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

HFONT CreateMessageFont(int height)
{
    // The negative height asks for the height of the characters, not of the whole line cell. The
    // caller owns the font and must delete it.
    return CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Segoe UI");
}

// The layout of the message last drawn, kept while neither the text nor the picture changes, so a
// message shown over many frames is measured once.
struct CachedLayout {
    std::u16string text;
    int width = -1, height = -1;
    MessageLayout layout;
};

const MessageLayout &MessageLayoutFor(HDC dc, const TargetRect &target)
{
    static CachedLayout cached;
    // Width and height start at -1, which no real target has, so the first call always measures.
    // The result refers to the static cache and changes with the next new message or size.
    if (cached.text != HostOsdMessage.text || cached.width != target.width || cached.height != target.height) {
        cached.layout = LayoutMessage(HostOsdMessage.text, target, [dc](const std::u16string &text, int font) {
            HFONT measured = CreateMessageFont(font);
            HGDIOBJ previous = SelectObject(dc, measured);
            const std::wstring wide = Wide(text);
            SIZE extent{};
            GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &extent);
            // GDI does not delete an object that is still selected, so the old font goes back
            // first.
            SelectObject(dc, previous);
            DeleteObject(measured);
            return int(extent.cx);
        });
        cached.text = HostOsdMessage.text;
        cached.width = target.width;
        cached.height = target.height;
    }
    return cached.layout;
}

void DrawMessage(HDC dc, const TargetRect &target)
{
    const MessageLayout &layout = MessageLayoutFor(dc, target);
    HFONT font = CreateMessageFont(layout.fontHeight);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    // Opaque mode paints the black background behind the letters, which keeps white text readable
    // on a bright picture.
    SetBkMode(dc, OPAQUE);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    int y = target.y + layout.margin;
    for (const std::u16string &line : layout.lines) {
        const std::wstring text = Wide(line);
        TextOutW(dc, target.x + layout.margin, y, text.c_str(), int(text.size()));
        // Lines are spaced by the real height of the font: with a margin of 8 and a height of 20
        // they start 8, 28 and 48 below the picture's top edge.
        y += metrics.tmHeight;
    }
    SelectObject(dc, previous);
    DeleteObject(font);
}

// The slot is replaced only once the whole state is on disk, so a failed F5 keeps the old save.
bool WriteSaveFile(const std::vector<uint8_t> &state)
{
    return WriteFileWhole(HostDataFiles(), Utf16(HostFilePath(kQuickSaveFile)), state);
}

SlotRead ReadSaveFile(std::vector<uint8_t> &state)
{
    std::FILE *file = _wfopen(HostFilePath(kQuickSaveFile).c_str(), L"rb");
    if (!file)
        return SlotRead::Missing;
    const bool sized = _fseeki64(file, 0, SEEK_END) == 0;
    // A failed seek or tell gives -1, which the next test turns into Unusable.
    const long long size = sized ? _ftelli64(file) : -1;
    // The limit is applied before the resize, so an oversized file is turned down without
    // allocating for it.
    bool ok = size >= 0 && size_t(size) <= kQuickSaveMaxBytes && _fseeki64(file, 0, SEEK_SET) == 0;
    if (ok) {
        state.resize(size_t(size));
        ok = std::fread(state.data(), 1, state.size(), file) == state.size();
    }
    std::fclose(file);
    return ok ? SlotRead::Read : SlotRead::Unusable;
}

// Saving and loading see the core and the slot only through these function pointers, so their
// logic needs neither Win32 nor libretro calls.
const QuickSaveCore HostSaveCore{retro_serialize_size, retro_serialize, retro_unserialize};
const QuickSaveSlot HostSaveSlot{WriteSaveFile, ReadSaveFile};

} // namespace

// The start time comes from the same tick counter that HostPresentFrame passes to Visible.
void ShowMessage(const std::u16string &text) { HostOsdMessage.Show(text, GetTickCount()); }

void HostPresentFrame(HDC dc)
{
    RECT client;
    GetClientRect(HostWindow, &client);
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    // A minimised window has an empty client area, and there is nothing to scale into it.
    if (cw <= 0 || ch <= 0)
        return;
    const TargetRect t = HostTargetRect(cw, ch);
    // Only the bars around the picture are painted, so the picture itself never flashes black. For
    // a 1440 x 1080 target at x = 240 in a 1920 x 1080 window, the top and bottom bars are empty
    // and the side bars cover 0 to 240 and 1680 to 1920.
    FillBlack(dc, 0, 0, cw, t.y);
    FillBlack(dc, 0, t.y + t.height, cw, ch);
    FillBlack(dc, 0, t.y, t.x, t.y + t.height);
    FillBlack(dc, t.x + t.width, t.y, cw, t.y + t.height);

    const HostFrame &frame = HostFrameStore;
    const PictureView picture = RunPictureChain(HostPictureBuffers, HostFilter, frame.xrgb8888.data(),
                                                frame.rgb565.data(), int(frame.width), int(frame.height),
                                                t.width, t.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    // A negative height marks the rows as stored from the top down; a positive one would show the
    // picture upside down.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // If the picture still differs from the target in size, GDI repeats or drops pixels and does
    // not blend them.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, t.x, t.y, t.width, t.height, 0, 0, picture.width, picture.height, picture.pixels, &info,
                  DIB_RGB_COLORS, SRCCOPY);

    // Drawn last, since the picture would cover it.
    if (HostOsdMessage.Visible(GetTickCount()))
        DrawMessage(dc, t);
}

void CycleFilter()
{
    HostFilter = NextFilter(HostFilter);
    ShowMessage(FilterMessage(HostFilter));
    // Asks for a repaint, so the new mode shows even while no frames are being run.
    InvalidateRect(HostWindow, nullptr, FALSE);
}

// Keys arrive through message handling, outside retro_run, so the core is serialised between
// frames and not in the middle of one.
void QuickSave() { ShowMessage(SaveToSlot(HostSaveCore, HostSaveSlot)); }

void QuickLoad() { ShowMessage(LoadFromSlot(HostSaveCore, HostSaveSlot)); }

// The box runs its own message loop and the game stands still until it closes; the window is still
// repainted and the save timer still fires.
void ShowHelp() { MessageBoxW(HostWindow, kHelpText, L"Управление", MB_ICONINFORMATION | MB_OK); }
