/*
 * Brings the picture processor's registers to a known state after a reset, a kept picture or a
 * loaded save state, then rebuilds what is derived from them. Ppu holds the saved register values,
 * PpuInternals the derived ones, and the register file in Memory the raw bytes that later writes
 * are compared with, so the three have to agree. The reset, keep and load paths set the record
 * first, then apply the brightness, then bring up the direct-colour table, which depends on the
 * brightness row. The clamp defines the legal ranges, and the validity check reuses it by
 * comparing a record before and after.
 */
#include "core/ppu/ppu_state.h"

#include <cstring>
#include <string>

#include "core/cpu/cpu_state.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/frame.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/tile_cache.h"
#include "core/services/controls.h"

KzvPpuState Ppu;
KzvPpuInternals PpuInternals;

static void ClearTileValidity()
{
    // While the first buffer is null there are no conversions to forget, so a reset can run
    // without the tile caches.
    if (TileValidityBuffers[0] != nullptr) {
        KzvResetTileValidity();
    }
}

// Power-on contents of the I/O register file: every page filled with its own page number, the
// PPU, joypad and CPU register pages and the $1000 page cleared, then the bytes whose reset value
// is not zero.
static void ResetIoRegisterFile()
{
    uint8_t *io = Memory.IoRegisters;
    if (io == nullptr) {
        return;
    }
    // The fill comes first because the clears below cut into it: $4300-$43FF keeps 0x43, while
    // $4200-$42FF is filled with 0x42 and then zeroed.
    for (uint32_t page = 0; page < kIoRegisterSize / 256; ++page) {
        std::memset(io + page * 256, static_cast<int>(page), 256);
    }
    std::memset(io + 0x2100, 0, 0x100);
    std::memset(io + 0x4000, 0, 0x100);
    std::memset(io + 0x4200, 0, 0x100);
    // This clear is 4 KiB long, $1000-$1FFF, so it covers sixteen of the 256-byte pages filled
    // above.
    std::memset(io + 0x1000, 0, 0x1000);
    // These four bytes lie in pages that were just zeroed, so they have to be set after the
    // clears.
    io[0x4213] = 0xFF;
    io[0x4201] = 0xFF;
    // The register writers skip a byte equal to the stored one. If this held 0 while Window2Left
    // is 1, a game writing 0 would be taken for no change and the edge would stay at 1.
    io[0x2128] = 1; // window edges agree with the empty windows below
    io[0x2126] = 1;
}

// The direct-colour table follows the brightness only while CGWSEL bit 0 has a layer draw
// through it; a write that sets the bit brings it up to date (registers.cpp).
static void UpdateDirectColoursInUse()
{
    // Without a register file the bit counts as clear and the table is left as it is.
    if (Memory.IoRegisters && (Memory.IoRegisters[0x2130] & 1))
        KzvUpdateDirectColourTable();
}

// Puts the record back field by field, then the working record, then the derived colours and the
// register file. M7HOFS, M7VOFS and M7byte keep their values here; KzvResetPpu clears them
// afterwards, so a soft reset alone leaves the mode-7 scroll in place.
void KzvSoftResetPpu()
{
    KzvControlsStopMultis();

    KzvPpuState &p = Ppu;
    // A count of 0 turns address translation off, and the mask and shift are then not used for an
    // address, so Mask1 can keep its old value.
    p.VMA.FullGraphicCount = 0;
    p.VMA.Shift = 0;
    p.VMA.High = 0;
    p.VMA.Increment = 1;
    p.VMA.Address = 0;
    p.WRAM = 0;
    std::memset(p.BG, 0, sizeof p.BG);
    p.BGMode = 0;
    p.BG3Priority = 0;
    p.CGFLIP = 0;
    p.CGFLIPRead = 0;
    p.CGADD = 0;

    // Fills CGRAM with a colour ramp made from the index: bits 0-2 give red, bits 3-5 green and
    // bit 7 blue. Entry 0xFF gets red 28, green 28 and blue 16, which packs to 0x439C.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t r = (i & 7) << 2;
        const uint32_t g = ((i >> 3) & 7) << 2;
        const uint32_t b = (i >> 3) & 0x10;
        p.CGDATA[i] = static_cast<uint16_t>(r | g << 5 | b << 10);
    }

    std::memset(p.OBJ, 0, sizeof p.OBJ);
    p.OBJThroughMain = p.OBJThroughSub = p.OBJAddition = 0;
    p.OBJNameBase = p.OBJNameSelect = 0;
    p.OBJSizeSelect = 0;
    p.OAMAddr = p.SavedOAMAddr = 0;
    p.OAMPriorityRotation = p.OAMFlip = p.OAMReadFlip = 0;
    p.OAMTileAddress = 0;
    p.OAMWriteRegister = 0;
    std::memset(p.OAMData, 0, sizeof p.OAMData);

    p.FirstSprite = 0;
    p.LastSprite = 127;
    p.Stat77Flags = 0;
    p.HTimerEnabled = p.VTimerEnabled = 0;
    // Both timers are parked one count past the largest position in Timings, so Timings has to be
    // filled in before this reset runs.
    p.HTimerPosition = static_cast<uint16_t>(Timings.H_Max + 1);
    p.VTimerPosition = static_cast<uint16_t>(Timings.V_Max + 1);
    p.IRQHBeamPos = p.IRQVBeamPos = 0x1FF;
    p.HBeamFlip = p.VBeamFlip = 0;
    p.HBeamPosLatched = p.VBeamPosLatched = 0;
    p.GunHLatch = 0;
    p.GunVLatch = kNoGunLatch;
    p.HVBeamCounterLatched = 0;

    p.Mode7HFlip = p.Mode7VFlip = p.Mode7Repeat = 0;
    p.MatrixA = p.MatrixB = p.MatrixC = p.MatrixD = 0;
    p.CentreX = p.CentreY = 0;
    p.Mosaic = 0;
    std::memset(p.BGMosaic, 0, sizeof p.BGMosaic);

    // A left edge greater than the right edge makes a window empty. With 0 and 0 it would still
    // cover column 0.
    p.Window1Left = 1;
    p.Window1Right = 0;
    p.Window2Left = 1;
    p.Window2Right = 0;
    p.RecomputeClipWindows = 1;
    for (int k = 0; k < kClipLayerCount; ++k) {
        p.ClipCounts[k] = 0;
        p.ClipWindowOverlapLogic[k] = 0;
        p.ClipWindow1Enable[k] = p.ClipWindow2Enable[k] = 0;
        // Inside is 1 because a cleared $2123-$2125 decodes to that in SetClipNibble; the record
        // then matches the zeroed register bytes.
        p.ClipWindow1Inside[k] = p.ClipWindow2Inside[k] = 1;
    }

    p.ForcedBlanking = 1;
    p.FixedColourRed = p.FixedColourGreen = p.FixedColourBlue = 0;
    p.Brightness = 0;
    p.ScreenHeight = 224;
    p.Need16x8Mulitply = 0;
    p.BGnxOFSbyte = 0;
    p.HDMA = p.HDMAEnded = 0;
    p.OpenBus1 = p.OpenBus2 = 0;
    p.VRAMReadBuffer = 0;

    KzvPpuInternals &in = PpuInternals;
    in.SpriteLinesDirty = 1;
    ClearTileValidity();
    Gfx.InterlaceFieldsLeft = 0;
    in.BgInterlace = in.ObjInterlace = 0;
    in.WideFrame = in.DoubleHeight = 0;
    // Equal values mean that no latched line is waiting, so KzvFlushPendingLines has nothing to
    // draw after a reset.
    in.LatchedLineEnd = in.FirstUndrawnLine = 0;
    in.MaxBrightness = 0;
    in.RenderThisFrame = 1;
    in.FrameWidth = 256;
    in.FrameHeight = 224;
    in.FpsTick = in.FramesDrawnThisSecond = in.FramesDrawnLastSecond = 0;

    // Has to follow the CGDATA loop and the Brightness assignment, since the palette colours are
    // computed from both.
    KzvApplyBrightness();

    ResetIoRegisterFile();
    UpdateDirectColoursInUse();
}

KzvPpuPicture KzvTakePpuPicture()
{
    KzvPpuPicture picture;
    picture.State = Ppu;
    // Gives the register bytes defined contents when there is no register file to copy from.
    std::memset(picture.Registers, 0, sizeof picture.Registers);
    if (Memory.IoRegisters)
        std::memcpy(picture.Registers, Memory.IoRegisters + kPictureRegisterFirst, kPictureRegisterCount);
    return picture;
}

// Copies selected fields instead of the whole record, so the port addresses, byte flips, timers,
// beam latches and HDMA state keep the values the reset gave them. M7HOFS and M7VOFS need no copy
// because the soft reset does not touch them.
void KzvKeepPpuPicture(const KzvPpuPicture &picture)
{
    const KzvPpuState &k = picture.State;
    KzvPpuState &p = Ppu;
    std::memcpy(p.BG, k.BG, sizeof p.BG);
    p.BGMode = k.BGMode;
    p.BG3Priority = k.BG3Priority;
    std::memcpy(p.CGDATA, k.CGDATA, sizeof p.CGDATA);
    std::memcpy(p.OBJ, k.OBJ, sizeof p.OBJ);
    std::memcpy(p.OAMData, k.OAMData, sizeof p.OAMData);
    p.OBJThroughMain = k.OBJThroughMain;
    p.OBJThroughSub = k.OBJThroughSub;
    p.OBJAddition = k.OBJAddition;
    p.OBJNameBase = k.OBJNameBase;
    p.OBJNameSelect = k.OBJNameSelect;
    p.OBJSizeSelect = k.OBJSizeSelect;
    p.Mode7HFlip = k.Mode7HFlip;
    p.Mode7VFlip = k.Mode7VFlip;
    p.Mode7Repeat = k.Mode7Repeat;
    p.MatrixA = k.MatrixA;
    p.MatrixB = k.MatrixB;
    p.MatrixC = k.MatrixC;
    p.MatrixD = k.MatrixD;
    p.CentreX = k.CentreX;
    p.CentreY = k.CentreY;
    p.Mosaic = k.Mosaic;
    std::memcpy(p.BGMosaic, k.BGMosaic, sizeof p.BGMosaic);
    p.Window1Left = k.Window1Left;
    p.Window1Right = k.Window1Right;
    p.Window2Left = k.Window2Left;
    p.Window2Right = k.Window2Right;
    std::memcpy(p.ClipCounts, k.ClipCounts, sizeof p.ClipCounts);
    std::memcpy(p.ClipWindowOverlapLogic, k.ClipWindowOverlapLogic, sizeof p.ClipWindowOverlapLogic);
    std::memcpy(p.ClipWindow1Enable, k.ClipWindow1Enable, sizeof p.ClipWindow1Enable);
    std::memcpy(p.ClipWindow2Enable, k.ClipWindow2Enable, sizeof p.ClipWindow2Enable);
    std::memcpy(p.ClipWindow1Inside, k.ClipWindow1Inside, sizeof p.ClipWindow1Inside);
    std::memcpy(p.ClipWindow2Inside, k.ClipWindow2Inside, sizeof p.ClipWindow2Inside);
    p.FixedColourRed = k.FixedColourRed;
    p.FixedColourGreen = k.FixedColourGreen;
    p.FixedColourBlue = k.FixedColourBlue;
    p.Brightness = k.Brightness;
    p.ScreenHeight = k.ScreenHeight;
    p.ForcedBlanking = 1;
    // The clip spans live in PpuInternals, which the picture does not carry, so they have to be
    // computed again from the restored windows.
    p.RecomputeClipWindows = 1;
    if (Memory.IoRegisters) {
        // The raw bytes go back together with the record. A stale byte here would make a later
        // write that differs from the record look unchanged, and it would be dropped.
        std::memcpy(Memory.IoRegisters + kPictureRegisterFirst, picture.Registers, kPictureRegisterCount);
        Memory.IoRegisters[0x2100] |= 0x80; // the blanking the reset switched on, as the game would read it back
    }
    PpuInternals.SpriteLinesDirty = 1;
    KzvApplyBrightness();
    // Reads $2130, so it has to run after the register bytes are restored, and after the
    // brightness row is chosen.
    UpdateDirectColoursInUse();
    KzvApplyDisplayMode();
}

void KzvResetPpu()
{
    KzvSoftResetPpu();
    KzvControlsReset();
    Ppu.M7HOFS = Ppu.M7VOFS = 0;
    Ppu.M7byte = 0;
}

void KzvClearTileCaches()
{
    Ppu.RecomputeClipWindows = 1;
    PpuInternals.SpriteLinesDirty = 1;
    ClearTileValidity();
}

// Corrects the record in place and leaves a legal value as it is, which is what lets
// KzvPpuStateValid detect a bad one by comparison. VMA.Increment is not adjusted here; that check
// tests it on its own.
void KzvClampPpuStateRanges(KzvPpuState &s)
{
    s.VMA.High &= 1;
    // Any other count turns translation off. For a legal one the mask and shift are recomputed
    // instead of trusted: count 64 gives mask 511 and shift 6.
    if (s.VMA.FullGraphicCount != 0 && s.VMA.FullGraphicCount != 32 && s.VMA.FullGraphicCount != 64 &&
        s.VMA.FullGraphicCount != 128) {
        s.VMA.FullGraphicCount = 0;
    }
    if (s.VMA.FullGraphicCount != 0) {
        // Mask and shift follow the count, as the $2115 write sets them.
        s.VMA.Mask1 = static_cast<uint16_t>(s.VMA.FullGraphicCount * 8 - 1);
        s.VMA.Shift = s.VMA.FullGraphicCount == 32 ? 5 : s.VMA.FullGraphicCount == 64 ? 6 : 7;
    } else {
        // With translation off, a shift left from an earlier $2115 setting is legal, so it is
        // bounded but not zeroed.
        s.VMA.Shift &= 7;
    }
    s.WRAM &= 0x1FFFF;
    for (KzvBgRegisters &bg : s.BG) {
        // The masks keep the bits that $2107-$210C can set, so a map base of 0x8400 becomes
        // 0x0400.
        bg.SCBase &= 0x7C00;
        bg.NameBase &= 0x7000;
        bg.SCSize &= 3;
        bg.BGSize &= 1;
    }
    s.BGMode &= 7;
    s.BG3Priority &= 1;
    s.CGFLIP &= 1;
    s.CGFLIPRead &= 1;
    for (uint16_t &c : s.CGDATA) {
        c &= 0x7FFF;
    }
    for (KzvSpriteRecord &o : s.OBJ) {
        // A position outside the 9-bit signed range keeps its low byte as a positive value: 300
        // (0x12C) becomes 44.
        if (o.HPos < -256 || o.HPos > 255) {
            o.HPos = static_cast<int16_t>(o.HPos & 0xFF);
        }
        o.VPos &= 0xFF;
        o.HFlip &= 1;
        o.VFlip &= 1;
        o.Name &= 0x1FF;
        o.Priority &= 3;
        o.Palette &= 7;
    }
    s.OBJNameBase &= 0xC000;
    s.OBJNameSelect &= 0x6000;
    s.OBJSizeSelect &= 7;
    s.OAMAddr &= 0x1FF;
    s.SavedOAMAddr &= 0x1FF;
    s.OAMPriorityRotation &= 1;
    s.OAMFlip &= 1;
    s.FirstSprite &= 0x7F;
    s.LastSprite &= 0x7F;
    s.IRQHBeamPos &= 0x1FF;
    s.IRQVBeamPos &= 0x1FF;
    s.HBeamFlip &= 1;
    s.VBeamFlip &= 1;
    s.HBeamPosLatched &= 0x1FF;
    s.VBeamPosLatched &= 0x1FF;
    s.Mode7HFlip &= 1;
    s.Mode7VFlip &= 1;
    s.Mode7Repeat &= 3;
    // The $211A write folds repeat mode 1 into 0 as well, so the record never needs to hold 1.
    if (s.Mode7Repeat == 1) {
        s.Mode7Repeat = 0;
    }
    if (s.Mosaic > 16) {
        s.Mosaic = 16; // 0, the reset value, shows no mosaic like 1; every user takes it as 1
    }
    for (int k = 0; k < kClipLayerCount; ++k) {
        // A span list has room for six entries, so a larger count would run past its arrays.
        s.ClipCounts[k] = s.ClipCounts[k] > 6 ? 6 : s.ClipCounts[k];
        s.ClipWindowOverlapLogic[k] &= 3;
        s.ClipWindow1Enable[k] &= 1;
        s.ClipWindow2Enable[k] &= 1;
        s.ClipWindow1Inside[k] &= 1;
        s.ClipWindow2Inside[k] &= 1;
    }
    s.ForcedBlanking &= 1;
    s.FixedColourRed &= 31;
    s.FixedColourGreen &= 31;
    s.FixedColourBlue &= 31;
    s.Brightness &= 15;
    // Bit 2 of $2133 selects between two heights, so anything but 239 falls back to 224.
    if (s.ScreenHeight != 239) {
        s.ScreenHeight = 224;
    }
    s.Need16x8Mulitply &= 1;
}

// Clamps first, because the brightness picks one of 16 table rows and must be in range before it
// is applied. The register file has to be loaded by now, as the direct-colour step reads $2130
// from it.
void KzvPpuAfterStateLoad()
{
    KzvClampPpuStateRanges(Ppu);
    KzvApplyBrightness();
    UpdateDirectColoursInUse();
    PpuInternals.SpriteLinesDirty = 1;
    PpuInternals.RenderThisFrame = 1;
    PpuInternals.SpriteFetchBlanked = 0; // states are taken at a frame's end, where no line needs it
    Gfx.InterlaceFieldsLeft = 0;
    KzvApplyDisplayMode();
    // Clears 478 rows, twice the tallest screen of 239, so no row of a double-height picture
    // survives from before the load. The fast save-state setting skips this.
    if (!Settings.FastSavestate && Gfx.MainScreen != nullptr) {
        std::memset(Gfx.MainScreen, 0, static_cast<size_t>(478) * Gfx.BytePitch);
    }
}

// Builds the table on the first call and returns the same one afterwards. The order of the Add
// calls is the block order and the keys are spelled from the member names, so moving a line or
// renaming a member changes the saved layout.
const FieldTableBuilder &KzvPpuFieldTable()
{
    static const FieldTableBuilder table = [] {
        using S = KzvPpuState;
        FieldTableBuilder b;
#define KZV_PPU_INT(expr) b.AddInt(KZV_MEMBER(S, expr), #expr)
        KZV_PPU_INT(VMA.High);
        KZV_PPU_INT(VMA.Increment);
        KZV_PPU_INT(VMA.Address);
        KZV_PPU_INT(VMA.Mask1);
        KZV_PPU_INT(VMA.FullGraphicCount);
        KZV_PPU_INT(VMA.Shift);
        KZV_PPU_INT(WRAM);
        for (int i = 0; i < 4; ++i) {
            // Array elements are addressed by byte offset from the start of the record, with the
            // index spelled into the key, as in "BG[2].HOffset".
            const size_t base = offsetof(S, BG) + size_t(i) * sizeof(KzvBgRegisters);
            const std::string key = "BG[" + std::to_string(i) + "].";
#define KZV_BG_INT(m) b.AddInt(base + offsetof(KzvBgRegisters, m), sizeof(KzvBgRegisters::m), key + #m)
            KZV_BG_INT(SCBase);
            KZV_BG_INT(HOffset);
            KZV_BG_INT(VOffset);
            KZV_BG_INT(BGSize);
            KZV_BG_INT(NameBase);
            KZV_BG_INT(SCSize);
#undef KZV_BG_INT
        }
        KZV_PPU_INT(BGMode);
        KZV_PPU_INT(BG3Priority);
        KZV_PPU_INT(CGFLIP);
        KZV_PPU_INT(CGFLIPRead);
        KZV_PPU_INT(CGADD);
        b.AddInt(KZV_MEMBER(S, CGSavedByte), "CGSavedByte", 11);
        b.Add(offsetof(S, CGDATA), 256, FieldWords, "CGDATA");
        for (int i = 0; i < 128; ++i) {
            const size_t base = offsetof(S, OBJ) + size_t(i) * sizeof(KzvSpriteRecord);
            const std::string key = "OBJ[" + std::to_string(i) + "].";
#define KZV_OBJ_INT(m) b.AddInt(base + offsetof(KzvSpriteRecord, m), sizeof(KzvSpriteRecord::m), key + #m)
            KZV_OBJ_INT(HPos);
            KZV_OBJ_INT(VPos);
            KZV_OBJ_INT(HFlip);
            KZV_OBJ_INT(VFlip);
            KZV_OBJ_INT(Name);
            KZV_OBJ_INT(Priority);
            KZV_OBJ_INT(Palette);
            KZV_OBJ_INT(Size);
#undef KZV_OBJ_INT
        }
        KZV_PPU_INT(OBJThroughMain);
        KZV_PPU_INT(OBJThroughSub);
        KZV_PPU_INT(OBJAddition);
        KZV_PPU_INT(OBJNameBase);
        KZV_PPU_INT(OBJNameSelect);
        KZV_PPU_INT(OBJSizeSelect);
        KZV_PPU_INT(OAMAddr);
        KZV_PPU_INT(SavedOAMAddr);
        KZV_PPU_INT(OAMPriorityRotation);
        KZV_PPU_INT(OAMFlip);
        KZV_PPU_INT(OAMReadFlip);
        KZV_PPU_INT(OAMTileAddress);
        KZV_PPU_INT(OAMWriteRegister);
        b.Add(offsetof(S, OAMData), kOamBytes, FieldBytes, "OAMData");
        KZV_PPU_INT(FirstSprite);
        KZV_PPU_INT(LastSprite);
        KZV_PPU_INT(HTimerEnabled);
        KZV_PPU_INT(VTimerEnabled);
        KZV_PPU_INT(HTimerPosition);
        KZV_PPU_INT(VTimerPosition);
        KZV_PPU_INT(IRQHBeamPos);
        KZV_PPU_INT(IRQVBeamPos);
        KZV_PPU_INT(HBeamFlip);
        KZV_PPU_INT(VBeamFlip);
        KZV_PPU_INT(HBeamPosLatched);
        KZV_PPU_INT(VBeamPosLatched);
        KZV_PPU_INT(GunHLatch);
        KZV_PPU_INT(GunVLatch);
        KZV_PPU_INT(HVBeamCounterLatched);
        KZV_PPU_INT(Mode7HFlip);
        KZV_PPU_INT(Mode7VFlip);
        KZV_PPU_INT(Mode7Repeat);
        KZV_PPU_INT(MatrixA);
        KZV_PPU_INT(MatrixB);
        KZV_PPU_INT(MatrixC);
        KZV_PPU_INT(MatrixD);
        KZV_PPU_INT(CentreX);
        KZV_PPU_INT(CentreY);
        KZV_PPU_INT(M7HOFS);
        KZV_PPU_INT(M7VOFS);
        KZV_PPU_INT(Mosaic);
        KZV_PPU_INT(MosaicStart);
        b.Add(offsetof(S, BGMosaic), 4, FieldBytes, "BGMosaic");
        KZV_PPU_INT(Window1Left);
        KZV_PPU_INT(Window1Right);
        KZV_PPU_INT(Window2Left);
        KZV_PPU_INT(Window2Right);
        KZV_PPU_INT(RecomputeClipWindows);
        for (int k = 0; k < kClipLayerCount; ++k) {
            const std::string index = "[" + std::to_string(k) + "]";
// In memory each clip array is contiguous, but the block goes layer by layer, so entry k is found
// at the array's start plus k. That works because the elements are one byte wide.
#define KZV_CLIP_INT(m) b.AddInt(offsetof(S, m) + size_t(k), 1, #m + index)
            KZV_CLIP_INT(ClipCounts);
            KZV_CLIP_INT(ClipWindowOverlapLogic);
            KZV_CLIP_INT(ClipWindow1Enable);
            KZV_CLIP_INT(ClipWindow2Enable);
            KZV_CLIP_INT(ClipWindow1Inside);
            KZV_CLIP_INT(ClipWindow2Inside);
#undef KZV_CLIP_INT
        }
        KZV_PPU_INT(ForcedBlanking);
        KZV_PPU_INT(FixedColourRed);
        KZV_PPU_INT(FixedColourGreen);
        KZV_PPU_INT(FixedColourBlue);
        KZV_PPU_INT(Brightness);
        KZV_PPU_INT(ScreenHeight);
        KZV_PPU_INT(Need16x8Mulitply);
        KZV_PPU_INT(BGnxOFSbyte);
        KZV_PPU_INT(M7byte);
        KZV_PPU_INT(HDMA);
        KZV_PPU_INT(HDMAEnded);
        KZV_PPU_INT(OpenBus1);
        KZV_PPU_INT(OpenBus2);
        b.AddInt(KZV_MEMBER(S, VRAMReadBuffer), "VRAMReadBuffer", 11);
#undef KZV_PPU_INT
        return b;
    }();
    return table;
}

bool KzvPpuStateValid(const KzvPpuState &state)
{
    // Every range is the one the clamp enforces; a record the clamp would change is refused.
    KzvPpuState clamped;
    // A byte copy carries the padding along, which a plain assignment need not do; the memcmp
    // below compares padding too and could otherwise refuse a good record.
    std::memcpy(&clamped, &state, sizeof clamped);
    KzvClampPpuStateRanges(clamped);
    // Checked on the original because the clamp does not touch it. For the other ranges a
    // difference is enough: brightness 16 clamps to 0, so the record is refused.
    const uint8_t step = state.VMA.Increment;
    return std::memcmp(&clamped, &state, sizeof clamped) == 0 && (step == 1 || step == 32 || step == 128);
}
