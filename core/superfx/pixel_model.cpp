// The GSU's character screen: its set-up from SCBR/SCMR, the row and column pointers that make a
// pixel address two table reads, PLOT and RPIX per colour depth, and COLOR, GETC and CMODE.
#include "core/superfx/gsu_ops.h"

using namespace gsu;

namespace {

// Turns pixel coordinates into bytes of a bit-plane character screen in GSU RAM. GsuSetUpScreen
// takes height and colour mode from SCMR, places the screen, puts the matching PLOT and RPIX
// handlers into the opcode table and refreshes two 32-entry address tables. Plotting then takes x
// and y from registers 1 and 2 and the colour from vColorReg, which COLOR and GETC fill under the
// options CMODE sets. CMODE can change the height, so it refreshes the tables itself.
KzvGsuState &G = GsuState;

// Per colour mode 0-3.
constexpr uint32_t kBytesPerCharacter[4] = {16, 32, 32, 64};
constexpr uint32_t kCharacterSpacing[4] = {16, 32, 64, 64};
// By the height index HT1 x 2 + HT0.
constexpr uint32_t kScreenHeights[4] = {128, 160, 192, 256};
constexpr uint32_t kObjScreenSize = 32768;
constexpr uint32_t kObjHeight = 256;

// Plot option bits.
constexpr uint32_t kOptionOpaque = 0x01;
constexpr uint32_t kOptionDither = 0x02;
constexpr uint32_t kOptionHighNibble = 0x04;
constexpr uint32_t kOptionFreezeHigh = 0x08;
constexpr uint32_t kOptionObj = 0x10;

// The pixel's byte for bit planes 0 and 1; planes 2k and 2k + 1 lie 16 x k bytes further on.
inline uint8_t *PixelRow(uint32_t x, uint32_t y)
{
    return G.apvScreen[y >> 3] + G.x[x >> 3] + (y & 7) * 2;
}

template <int Planes>
void Plot()
{
    const uint32_t px = G.avReg[1] & 0xFF;
    const uint32_t py = G.avReg[2] & 0xFF;
    // R1 advances before any test, so a transparent or off-screen pixel still moves the position
    // on.
    ++G.avReg[1];
    Finish();
    if (py >= G.vScreenHeight)
        return;
    uint32_t c = G.vColorReg & 0xFF;
    const uint32_t option = G.vPlotOptionReg;
    if constexpr (Planes == 8) {
        if (!(option & kOptionOpaque)) {
            // With the high nibble frozen, colour 0x30 counts as transparent; in OBJ mode the
            // whole byte decides, so it is drawn.
            if (option & kOptionObj) {
                if (c == 0)
                    return;
            } else if (c == 0 || ((option & kOptionFreezeHigh) && (c & 0x0F) == 0)) {
                return;
            }
        }
    } else {
        if (!(option & kOptionOpaque) && (c & 0x0F) == 0)
            return;
        // Colour 0x52 draws 2 where x + y is even and 5 where it is odd.
        if ((option & kOptionDither) && ((px ^ py) & 1))
            c >>= 4;
    }
    uint8_t *row = PixelRow(px, py);
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (px & 7));
    // Zero bits are written too, so the old pixel is fully replaced while its seven neighbours in
    // each byte stay.
    for (int k = 0; k < Planes; ++k) {
        uint8_t &b = row[(k >> 1) * 16 + (k & 1)];
        b = ((c >> k) & 1) ? (b | mask) : (b & ~mask);
    }
}

template <int Planes>
void Rpix()
{
    const uint32_t px = G.avReg[1] & 0xFF;
    const uint32_t py = G.avReg[2] & 0xFF;
    Finish();
    if (py >= G.vScreenHeight)
        return;
    const uint8_t *row = PixelRow(px, py);
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (px & 7));
    uint32_t c = 0;
    for (int k = 0; k < Planes; ++k)
        if (row[(k >> 1) * 16 + (k & 1)] & mask)
            c |= 1u << k;
    G.avReg[0] = c;
    if constexpr (Planes == 8)
        G.vZero = c;
}

void NoPixel() {}

void SetColour(uint32_t c)
{
    c &= 0xFF;
    // The order matters: 0xA5 first becomes 0xAA, then freezing over an old 0x30 gives 0x3A.
    if (G.vPlotOptionReg & kOptionHighNibble)
        c = (c & 0xF0) | (c >> 4);
    if (G.vPlotOptionReg & kOptionFreezeHigh)
        c = (c & 0x0F) | (G.vColorReg & 0xF0);
    G.vColorReg = c;
    Finish();
}

} // namespace

void GsuPlot2bpp()
{
    Plot<2>();
}
void GsuPlot4bpp()
{
    Plot<4>();
}
void GsuPlot8bpp()
{
    Plot<8>();
}
void GsuRpix2bpp()
{
    Rpix<2>();
}
void GsuRpix4bpp()
{
    Rpix<4>();
}
void GsuRpix8bpp()
{
    Rpix<8>();
}

const GsuHandler GsuPlotTable[10] = {
    &GsuPlot2bpp, &GsuPlot4bpp, &GsuPlot4bpp, &GsuPlot8bpp, &NoPixel,
    &GsuRpix2bpp, &GsuRpix4bpp, &GsuRpix4bpp, &GsuRpix8bpp, &NoPixel,
};

// COLOR
void GsuOp4E_Alt02()
{
    SetColour(Source());
}

// CMODE
void GsuOp4E_Alt13()
{
    G.vPlotOptionReg = *G.pvSreg;
    G.vScreenHeight = (G.vPlotOptionReg & kOptionObj) ? kObjHeight : G.vScreenRealHeight;
    GsuUpdateScreenPointers();
    Finish();
}

// GETC
void GsuOpDF_Alt01()
{
    SetColour(G.vRomBuffer);
}

void GsuSetUpScreen()
{
    const uint8_t scmr = G.pvRegisters[kGsuScmr];
    // SCMR bit 5 becomes index bit 1 and bit 2 becomes index bit 0: 0x20 gives 2, so 192 lines.
    const uint32_t index = ((scmr >> 4) & 2) | ((scmr >> 2) & 1);
    G.vScreenHeight = G.vScreenRealHeight = kScreenHeights[index];
    G.vMode = scmr & 3;
    if (G.vPlotOptionReg & kOptionObj)
        G.vScreenHeight = kObjHeight;
    // The base must be placed first, because the pointer tables are built from it.
    GsuPlaceScreen();
    GsuSelectPixelHandlers();
    GsuUpdateScreenPointers();
}

void GsuPlaceScreen()
{
    G.vScreenSize = G.vScreenRealHeight == kObjHeight
                        ? kObjScreenSize
                        : (G.vScreenRealHeight / 8) * kBytesPerCharacter[G.vMode & 3] * 32;
    G.pvScreenBase = G.pvRam + G.pvRegisters[kGsuScbr] * 1024u;
    uint8_t *const ramEnd = G.pvRam + G.nRamBanks * kGsuBankSize;
    // A screen that would run past the end of RAM is moved down so that it ends there.
    if (G.pvScreenBase + G.vScreenSize > ramEnd)
        G.pvScreenBase = ramEnd - G.vScreenSize;
}

void GsuSelectPixelHandlers()
{
    G.pfPlot = GsuPlotTable[G.vMode & 3];
    G.pfRpix = GsuPlotTable[5 + (G.vMode & 3)];
    GsuOpcodeTable[0x04C] = GsuOpcodeTable[0x24C] = G.pfPlot;
    GsuOpcodeTable[0x14C] = GsuOpcodeTable[0x34C] = G.pfRpix;
}

void GsuUpdateScreenPointers()
{
    // The base is not compared, so a changed SCBR is noticed only through vSCBRDirty.
    if (G.vMode == G.vPrevMode && G.vScreenHeight == G.vPrevScreenHeight && G.vSCBRDirty == 0)
        return;
    G.vSCBRDirty = 0;
    const uint32_t c = kCharacterSpacing[G.vMode & 3];
    const uint32_t h = G.vScreenHeight;
    for (uint32_t i = 0; i < 32; ++i) {
        if (h == kObjHeight) {
            // 256 lines form four blocks of 16 x 16 characters: column 17 lies 256 + 1 characters
            // on, row 16 lies 512 on.
            G.apvScreen[i] = G.pvScreenBase + (i & 15) * 16 * c + (i & 16) * 32 * c;
            G.x[i] = static_cast<int32_t>((i & 15) * c + (i & 16) * 16 * c);
        } else {
            G.apvScreen[i] = G.pvScreenBase + i * c;
            G.x[i] = static_cast<int32_t>(i * c * h / 8);
        }
    }
    G.vPrevScreenHeight = h;
    G.vPrevMode = G.vMode;
}
