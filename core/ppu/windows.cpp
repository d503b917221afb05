/*
 * Turns the PPU's window edges and enables into lists of the column spans to draw.
 * KzvComputeClipWindows cuts the line at the edges and describes each window as a byte whose bit i
 * stands for region i, so KzvWindowLogic can combine windows with plain bit operations. The colour
 * window comes first, since the draw modes it yields feed the backdrop and layer lists alike.
 * Inverted masks also set bits past the last region, which the loops bounded by the region count
 * ignore.
 */
#include "core/ppu/windows.h"

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"

namespace {

constexpr int kColourWindow = 5;

// Line boundaries cut by the window edges: Bound[0] = 0 < ... < Bound[count] = 256.
struct Regions {
    // Two windows add at most four edges, so five regions and six boundaries are enough.
    uint16_t Bound[6] = {0, 256, 256, 256, 256, 256};
    int Count = 1;

    // Inserts a boundary, scanning from `from`; returns its index.
    int Insert(uint16_t edge, int from)
    {
        int i = from;
        while (i <= Count && Bound[i] < edge)
            ++i;
        // An edge already present, 0 and 256 included, adds no boundary, so no region is ever
        // empty.
        if (i <= Count && Bound[i] == edge)
            return i;
        for (int j = Count + 1; j > i; --j)
            Bound[j] = Bound[j - 1];
        Bound[i] = edge;
        ++Count;
        return i;
    }

    int IndexOf(uint16_t edge) const
    {
        for (int i = 0; i <= Count; ++i)
            if (Bound[i] == edge)
                return i;
        return Count;
    }

    // Regions from the boundary at left up to the boundary at right + 1.
    uint8_t Mask(uint8_t left, uint8_t right) const
    {
        if (left > right)
            return 0;
        // Sets bits i to j - 1. With windows 50-99 and 80-255 the boundaries are 0, 50, 80, 100,
        // 256; the first window has i = 1 and j = 3, giving 8 - 2 = 6, regions 1 and 2.
        const int i = IndexOf(left);
        const int j = IndexOf(static_cast<uint16_t>(right + 1));
        return static_cast<uint8_t>((1u << j) - (1u << i));
    }
};

// Set bits mark regions switched off: for 0 to 3 nowhere, outside the colour window, inside it, or
// everywhere.
uint8_t SelectByCgwsel(uint32_t bits, uint8_t cw)
{
    switch (bits & 3) {
    case 0:
        return 0;
    case 1:
        return static_cast<uint8_t>(~cw);
    case 2:
        return cw;
    default:
        return 0xFF;
    }
}

// Appends region [left, right) with a draw mode, merging with the previous span when they touch
// and share the mode.
void AddSpan(ClipSpanList &list, uint16_t left, uint16_t right, uint8_t mode)
{
    if (list.Count > 0 && list.Right[list.Count - 1] == left && list.DrawMode[list.Count - 1] == mode) {
        list.Right[list.Count - 1] = right;
        return;
    }
    list.DrawMode[list.Count] = mode;
    list.Left[list.Count] = left;
    list.Right[list.Count] = right;
    ++list.Count;
}

} // namespace

uint8_t KzvWindowLogic(int layer, uint8_t w1, uint8_t w2)
{
    const bool e1 = Ppu.ClipWindow1Enable[layer] != 0;
    const bool e2 = Ppu.ClipWindow2Enable[layer] != 0;
    // An empty window has mask 0, so when enabled with its inside flag clear it covers the whole
    // line.
    const uint8_t a = Ppu.ClipWindow1Inside[layer] ? w1 : static_cast<uint8_t>(~w1);
    const uint8_t b = Ppu.ClipWindow2Inside[layer] ? w2 : static_cast<uint8_t>(~w2);
    if (!e1 && !e2)
        return 0;
    if (!e1)
        return b;
    if (!e2)
        return a;
    switch (Ppu.ClipWindowOverlapLogic[layer] & 3) {
    case 0:
        return a | b;
    case 1:
        return a & b;
    case 2:
        return a ^ b;
    default:
        return static_cast<uint8_t>(~(a ^ b));
    }
}

void KzvComputeClipWindows()
{
    Regions r;
    if (Ppu.Window1Left <= Ppu.Window1Right) {
        if (Ppu.Window1Left > 0)
            r.Insert(Ppu.Window1Left, 0);
        if (Ppu.Window1Right < 255)
            r.Insert(static_cast<uint16_t>(Ppu.Window1Right + 1), 0);
    }
    if (Ppu.Window2Left <= Ppu.Window2Right) {
        const int at = r.Insert(Ppu.Window2Left, 0);
        r.Insert(static_cast<uint16_t>(Ppu.Window2Right + 1), at);
    }
    const uint8_t w1 = r.Mask(Ppu.Window1Left, Ppu.Window1Right);
    const uint8_t w2 = r.Mask(Ppu.Window2Left, Ppu.Window2Right);

    const uint8_t *io = Memory.IoRegisters;
    const uint8_t cgwsel = io ? io[0x2130] : 0;
    const uint8_t tmw = io ? io[0x212E] : 0;
    const uint8_t tsw = io ? io[0x212F] : 0;

    const uint8_t cw = KzvWindowLogic(kColourWindow, w1, w2);
    const uint8_t colourOff = SelectByCgwsel(cgwsel >> 6, cw);
    const uint8_t mathOff = SelectByCgwsel(cgwsel >> 4, cw);
    uint8_t mode[5];
    for (int i = 0; i < r.Count; ++i)
        mode[i] = static_cast<uint8_t>(((colourOff >> i) & 1 ? 0 : 1) | ((mathOff >> i) & 1 ? 0 : 2));

    for (int screen = 0; screen < 2; ++screen) {
        ClipSpanList &backdrop = PpuInternals.ClipSpans[screen][kColourWindow];
        backdrop.Count = 0;
        // Regions of mode 0 are kept here, so the backdrop's spans cover all 256 columns without a
        // gap.
        for (int i = 0; i < r.Count; ++i)
            AddSpan(backdrop, r.Bound[i], r.Bound[i + 1], static_cast<uint8_t>(mode[i] | screen));
    }

    for (int layer = 0; layer < 5; ++layer) {
        // The setting lifts only the layers' own windows; mode still carries the colour window's
        // effect.
        const uint8_t w = Settings.ClipWindowsOff ? 0 : KzvWindowLogic(layer, w1, w2);
        for (int screen = 0; screen < 2; ++screen) {
            const uint8_t enables = screen ? tsw : tmw;
            const uint8_t mask = (enables >> layer) & 1 ? w : 0;
            ClipSpanList &list = PpuInternals.ClipSpans[screen][layer];
            list.Count = 0;
            for (int i = 0; i < r.Count; ++i) {
                // The sub screen forces bit 0 on, so only the window mask removes a region there;
                // the main screen also drops regions with both colour and math off.
                const uint8_t m = (mask >> i) & 1 ? 0 : static_cast<uint8_t>(mode[i] | screen);
                if (m)
                    AddSpan(list, r.Bound[i], r.Bound[i + 1], m);
            }
        }
    }
}
