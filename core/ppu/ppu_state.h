// State of the picture processing unit: the register state that save states carry (KzvPpuState),
// the unsaved working record derived from it (KzvPpuInternals), and the two PPU resets.
//
// The I/O register file (32 KiB image of the last byte written to every address $0000-$7FFF) lives
// in KzvCartMemory::IoRegisters; the resets here refill it.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

#include "core/services/snapshot_fields.h"

// VRAM data-port addressing ($2115-$2117).
struct KzvVramAddressing {
    uint8_t High;              // 1: the address steps after the high byte ($2119 / $213A)
    uint8_t Increment;         // step in words: 1, 32 or 128
    uint16_t Address;          // word address of the data port
    uint16_t Mask1;            // translation mask: FullGraphicCount * 8 - 1
    uint16_t FullGraphicCount; // 0: no translation, else 32, 64 or 128
    uint16_t Shift;            // translation shift 5, 6 or 7
};

// One background layer as the registers set it.
struct KzvBgRegisters {
    uint16_t SCBase;   // VRAM word address of the tile map
    uint16_t HOffset;  // scroll as last written
    uint16_t VOffset;
    uint8_t BGSize;    // 1: 16x16 tiles
    uint16_t NameBase; // VRAM word address of the character data
    uint16_t SCSize;   // tile-map arrangement 0-3
};

// One sprite, decoded from OAM.
struct KzvSpriteRecord {
    int16_t HPos;  // -256..255
    uint16_t VPos; // low byte used
    uint8_t HFlip;
    uint8_t VFlip;
    uint16_t Name; // 9-bit tile number
    uint8_t Priority;
    uint8_t Palette;
    uint8_t Size; // non-zero: large
};

constexpr int kClipLayerCount = 6; // BG1-BG4, OBJ, colour window
constexpr uint32_t kOamBytes = 544;
constexpr uint16_t kNoGunLatch = 1000;

struct KzvPpuState {
    KzvVramAddressing VMA;
    uint32_t WRAM; // work-RAM port address, 17 bits
    KzvBgRegisters BG[4];
    uint8_t BGMode;
    uint8_t BG3Priority;
    uint8_t CGFLIP;
    uint8_t CGFLIPRead;
    uint8_t CGADD;
    uint8_t CGSavedByte;
    uint16_t CGDATA[256]; // BGR555
    KzvSpriteRecord OBJ[128];
    uint8_t OBJThroughMain;
    uint8_t OBJThroughSub;
    uint8_t OBJAddition;
    uint16_t OBJNameBase;   // VRAM byte address
    uint16_t OBJNameSelect; // byte offset of the second name table
    uint8_t OBJSizeSelect;
    uint16_t OAMAddr; // word address, 9 bits
    uint16_t SavedOAMAddr;
    uint8_t OAMPriorityRotation;
    uint8_t OAMFlip;
    uint8_t OAMReadFlip;
    uint16_t OAMTileAddress;
    uint16_t OAMWriteRegister;
    uint8_t OAMData[kOamBytes];
    uint8_t FirstSprite;
    uint8_t LastSprite;
    uint8_t Stat77Flags; // not saved: range-over 0x40, time-over 0x80
    uint8_t HTimerEnabled;
    uint8_t VTimerEnabled;
    uint16_t HTimerPosition;
    uint16_t VTimerPosition;
    uint16_t IRQHBeamPos;
    uint16_t IRQVBeamPos;
    uint8_t HBeamFlip;
    uint8_t VBeamFlip;
    uint16_t HBeamPosLatched;
    uint16_t VBeamPosLatched;
    uint16_t GunHLatch;
    uint16_t GunVLatch; // kNoGunLatch: none pending
    uint8_t HVBeamCounterLatched;
    uint8_t Mode7HFlip;
    uint8_t Mode7VFlip;
    uint8_t Mode7Repeat;
    int16_t MatrixA;
    int16_t MatrixB;
    int16_t MatrixC;
    int16_t MatrixD;
    int16_t CentreX;
    int16_t CentreY;
    int16_t M7HOFS;
    int16_t M7VOFS;
    uint8_t Mosaic; // block size 1-16, 0 after reset
    uint8_t MosaicStart;
    uint8_t BGMosaic[4];
    uint8_t Window1Left;
    uint8_t Window1Right;
    uint8_t Window2Left;
    uint8_t Window2Right;
    uint8_t RecomputeClipWindows;
    uint8_t ClipCounts[kClipLayerCount];
    uint8_t ClipWindowOverlapLogic[kClipLayerCount]; // 0 OR, 1 AND, 2 XOR, 3 XNOR
    uint8_t ClipWindow1Enable[kClipLayerCount];
    uint8_t ClipWindow2Enable[kClipLayerCount];
    uint8_t ClipWindow1Inside[kClipLayerCount];
    uint8_t ClipWindow2Inside[kClipLayerCount];
    uint8_t ForcedBlanking;
    uint8_t FixedColourRed;
    uint8_t FixedColourGreen;
    uint8_t FixedColourBlue;
    uint8_t Brightness;     // 0-15
    uint16_t ScreenHeight;  // 224 or 239
    uint8_t Need16x8Mulitply;
    uint8_t BGnxOFSbyte;
    uint8_t M7byte;
    uint8_t HDMA;      // channels running in this frame
    uint8_t HDMAEnded; // channels whose table ended in this frame
    uint8_t OpenBus1;
    uint8_t OpenBus2;
    uint16_t VRAMReadBuffer;
};

// Spans of one layer on one screen after clipping: span i covers Left[i] .. Right[i] - 1.
struct ClipSpanList {
    uint8_t Count; // 0-6
    uint8_t DrawMode[6]; // bit 0: draw the layer's colours (0: black), bit 1: colour math allowed
    uint16_t Left[6];
    uint16_t Right[6];
};

struct KzvPpuInternals {
    ClipSpanList ClipSpans[2][kClipLayerCount]; // [main, sub][BG1-BG4, OBJ, colour window]
    uint8_t SpriteLinesDirty;
    uint8_t BgInterlace;  // 0/1
    uint8_t ObjInterlace; // 0/2
    uint8_t PseudoHires;  // 0/8
    uint8_t WideFrame;
    uint8_t DoubleHeight;
    uint32_t LatchedLineEnd;   // latched but undrawn lines: FirstUndrawnLine .. LatchedLineEnd - 1
    uint32_t FirstUndrawnLine;
    // The sprite tiles of a line are fetched in the H-blank before it: force blank at that
    // H-blank's start leaves the line without sprites, whatever $2100 says when it is drawn.
    // Noted at the H-blank start, taken by the next line's latch; the undrawn lines share one.
    uint8_t SpriteFetchBlanked;
    uint8_t PendingLinesNoSprites;
    const uint8_t *BrightnessRow; // row of BrightnessTable for Brightness
    uint32_t ChannelRed[256];
    uint32_t ChannelGreen[256];
    uint32_t ChannelBlue[256];
    uint16_t PaletteColours[256]; // CGRAM through BrightnessRow, RGB565
    uint8_t MaxBrightness;
    uint8_t RenderThisFrame;
    uint32_t FrameWidth;
    uint32_t FrameHeight;
    uint32_t FpsTick;
    uint32_t FramesDrawnThisSecond;
    uint32_t FramesDrawnLastSecond;
    uint32_t FrameCounter;
};

extern KzvPpuState Ppu KZV_CORE_LOCAL;
extern KzvPpuInternals PpuInternals KZV_CORE_LOCAL;

// PPU part of the reset button.
void KzvSoftResetPpu();

// The reset button does not clear the picture the game set up: the console keeps its layer,
// sprite, window, colour-math and mode-7 settings, palette and sprite table, and only blanks the
// screen, so a game that merely lifts the blanking after its reset shows its picture again.
// Taken before the register file is cleared, given back after KzvSoftResetPpu.
constexpr uint32_t kPictureRegisterFirst = 0x2100;
constexpr uint32_t kPictureRegisterCount = 0x34; // $2100-$2133
struct KzvPpuPicture {
    KzvPpuState State;
    uint8_t Registers[kPictureRegisterCount];
};
KzvPpuPicture KzvTakePpuPicture();
void KzvKeepPpuPicture(const KzvPpuPicture &picture);
// PPU part of the power-on reset: the soft reset, the controller reset and the mode-7 scroll.
void KzvResetPpu();
// Forgets every converted tile and asks for the clip spans and sprite lines to be rebuilt.
void KzvClearTileCaches();
// Brings every loaded field into the range its register can produce, so that no table is indexed
// out of bounds and no size divides by zero. The save-state loader calls it before the post-load step.
void KzvClampPpuStateRanges(KzvPpuState &state);
// Recomputes what is derived from the PPU registers after a save state has been unpacked.
void KzvPpuAfterStateLoad();

// Save-state block PPU: the fields of KzvPpuState in block order (the clip arrays layer by layer).
const FieldTableBuilder &KzvPpuFieldTable();
// False when a loaded record holds a value that its register cannot produce (the screen height,
// OAM address, mosaic size, BG mode, brightness, clip counts and every other range above).
bool KzvPpuStateValid(const KzvPpuState &state);
