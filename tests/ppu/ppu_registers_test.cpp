// PPU register writes and reads: the VRAM, OAM and CGRAM ports, scroll and mode-7 pairs, the
// change test that drives the render flush, open bus, the WRAM port and the DMA cut-offs.
#include "ppu_register_fixture.h"

namespace {

using kzvtest::PpuRegisterFixture;

class PpuRegistersTest : public PpuRegisterFixture {
protected:
    void SetVramAddress(uint16_t word)
    {
        W(0x2116, static_cast<uint8_t>(word));
        W(0x2117, static_cast<uint8_t>(word >> 8));
    }
};

TEST_F(PpuRegistersTest, VmainDecodesIncrementAndTranslationIndependently)
{
    struct Case {
        uint8_t value;
        uint8_t high, increment;
        uint16_t count, shift, mask;
    } cases[] = {
        {0x00, 0, 1, 0, 0, 0},        {0x80, 1, 1, 0, 0, 0},         {0x01, 0, 32, 0, 0, 0},
        {0x02, 0, 128, 0, 0, 0},      {0x03, 0, 128, 0, 0, 0},       {0x04, 0, 1, 32, 5, 0xFF},
        {0x08, 0, 1, 64, 6, 0x1FF},   {0x0D, 0, 32, 128, 7, 0x3FF},  {0x8E, 1, 128, 128, 7, 0x3FF},
    };
    for (const Case &c : cases) {
        KzvResetPpu();
        W(0x2115, c.value);
        EXPECT_EQ(Ppu.VMA.High, c.high) << std::hex << int(c.value);
        EXPECT_EQ(Ppu.VMA.Increment, c.increment) << std::hex << int(c.value);
        EXPECT_EQ(Ppu.VMA.FullGraphicCount, c.count) << std::hex << int(c.value);
        if (c.count) {
            EXPECT_EQ(Ppu.VMA.Shift, c.shift);
            EXPECT_EQ(Ppu.VMA.Mask1, c.mask);
        }
    }
    // Switching translation off keeps the mask and shift.
    W(0x2115, 0x00);
    EXPECT_EQ(Ppu.VMA.FullGraphicCount, 0);
    EXPECT_EQ(Ppu.VMA.Mask1, 0x3FF);
}

TEST_F(PpuRegistersTest, VramPortStepsAfterTheChosenByte)
{
    W(0x2115, 0x80); // step 1 after the high byte
    SetVramAddress(0x1234);
    W(0x2118, 0xAA);
    EXPECT_EQ(Ppu.VMA.Address, 0x1234);
    W(0x2119, 0xBB);
    EXPECT_EQ(Ppu.VMA.Address, 0x1235);
    EXPECT_EQ(Memory.Vram[0x2468], 0xAA);
    EXPECT_EQ(Memory.Vram[0x2469], 0xBB);

    W(0x2115, 0x01); // step 32 after the low byte
    SetVramAddress(0xFFF0);
    W(0x2119, 0x11);
    EXPECT_EQ(Ppu.VMA.Address, 0xFFF0);
    W(0x2118, 0x22);
    EXPECT_EQ(Ppu.VMA.Address, 0x0010); // 16-bit wrap
    // Word address bit 15 is ignored: $FFF0 is byte $FFE0.
    EXPECT_EQ(Memory.Vram[0xFFE0], 0x22);
    EXPECT_EQ(Memory.Vram[0xFFE1], 0x11);
}

TEST_F(PpuRegistersTest, VramAddressTranslation)
{
    // Translation rotates the low bits of the word address: aaaaaaaa YYYxxxxx becomes
    // aaaaaaaa xxxxxYYY for 32, and likewise with 6 and 7 low bits for 64 and 128.
    struct Case {
        uint8_t vmain;
        uint16_t word;
        uint32_t byte;
    } cases[] = {
        {0x04, 0x0001, 0x0010}, {0x04, 0x0020, 0x0002}, {0x04, 0x01FF, 0x01FF * 2},
        {0x04, 0x1234, (0x1200 + ((0x34 & 31) << 3) + (0x34 >> 5)) * 2},
        {0x08, 0x0040, 0x0002}, {0x08, 0x0001, 0x0010}, {0x0C, 0x0080, 0x0002},
        {0x0C, 0x0001, 0x0010}, {0x0C, 0x7FFF, 0xFFFE},
    };
    for (const Case &c : cases) {
        std::memset(Memory.Vram, 0, kVramSize);
        W(0x2115, c.vmain);
        SetVramAddress(c.word);
        W(0x2118, 0x5A);
        EXPECT_EQ(Memory.Vram[c.byte], 0x5A) << std::hex << int(c.vmain) << " " << c.word;
    }
}

TEST_F(PpuRegistersTest, VramWritesOutsideBlankAreDroppedButStepTheAddress)
{
    W(0x2100, 0x8F);
    W(0x2100, 0x0F); // forced blank off
    Cpu.V_Counter = 100;
    SetVramAddress(0x0100);
    W(0x2118, 0x77);
    EXPECT_EQ(Memory.Vram[0x0200], 0);
    EXPECT_EQ(Ppu.VMA.Address, 0x0101);
    Cpu.V_Counter = 225; // first line of V-blank
    W(0x2118, 0x66);
    EXPECT_EQ(Memory.Vram[0x0202], 0x66);
    Settings.VramAccessBlocking = 0;
    Cpu.V_Counter = 100;
    W(0x2118, 0x55);
    EXPECT_EQ(Memory.Vram[0x0204], 0x55);
}

TEST_F(PpuRegistersTest, VramWriteForgetsConvertedTiles)
{
    TileValidityBuffers[Cache2bpp][0x2468 >> 4] = TileConverted;
    TileValidityBuffers[Cache4bpp][0x2468 >> 5] = TileConverted;
    TileValidityBuffers[Cache8bpp][0x2468 >> 6] = TileConverted;
    SetVramAddress(0x1234);
    W(0x2118, 1);
    EXPECT_EQ(TileValidityBuffers[Cache2bpp][0x2468 >> 4], TileNotConverted);
    EXPECT_EQ(TileValidityBuffers[Cache4bpp][0x2468 >> 5], TileNotConverted);
    EXPECT_EQ(TileValidityBuffers[Cache8bpp][0x2468 >> 6], TileNotConverted);
}

TEST_F(PpuRegistersTest, VramWriteOfTheByteAlreadyThereKeepsConvertedTiles)
{
    Memory.Vram[0x2469] = 0x3C;
    for (uint8_t value : {uint8_t{0x3C}, uint8_t{0x3D}}) {
        TileValidityBuffers[Cache2bpp][0x2469 >> 4] = TileConverted;
        TileValidityBuffers[Cache4bpp][0x2469 >> 5] = TileConverted;
        TileValidityBuffers[Cache8bpp][0x2469 >> 6] = TileConverted;
        SetVramAddress(0x1234);
        W(0x2119, value);
        EXPECT_EQ(Memory.Vram[0x2469], value);
        const uint8_t expected = value == 0x3C ? TileConverted : TileNotConverted;
        EXPECT_EQ(TileValidityBuffers[Cache2bpp][0x2469 >> 4], expected) << int(value);
        EXPECT_EQ(TileValidityBuffers[Cache4bpp][0x2469 >> 5], expected) << int(value);
        EXPECT_EQ(TileValidityBuffers[Cache8bpp][0x2469 >> 6], expected) << int(value);
    }
}

TEST_F(PpuRegistersTest, VramReadsGoThroughThePrefetchBuffer)
{
    Memory.Vram[0x0200] = 0x11;
    Memory.Vram[0x0201] = 0x22;
    Memory.Vram[0x0202] = 0x33;
    Memory.Vram[0x0203] = 0x44;
    W(0x2115, 0x00);
    SetVramAddress(0x0100);
    EXPECT_EQ(Ppu.VRAMReadBuffer, 0x2211);
    EXPECT_EQ(R(0x213A), 0x22); // high byte read does not step with VMAIN bit 7 clear
    EXPECT_EQ(Ppu.VMA.Address, 0x0100);
    EXPECT_EQ(R(0x2139), 0x11); // returns the old buffer, reloads it, then steps
    EXPECT_EQ(Ppu.VMA.Address, 0x0101);
    EXPECT_EQ(R(0x2139), 0x11); // the buffer was reloaded at $0100 before the step
    EXPECT_EQ(R(0x2139), 0x33);
    EXPECT_EQ(Ppu.OpenBus1, 0x33);
    W(0x2115, 0x80);
    SetVramAddress(0x0101);
    EXPECT_EQ(R(0x2139), 0x33);
    EXPECT_EQ(Ppu.VMA.Address, 0x0101); // low read does not step with VMAIN bit 7 set
    EXPECT_EQ(R(0x213A), 0x44);
    EXPECT_EQ(Ppu.VMA.Address, 0x0102);
}

TEST_F(PpuRegistersTest, OamLowTableWritesDecodeSprites)
{
    W(0x2102, 0x00);
    W(0x2103, 0x00);
    const uint8_t bytes[] = {0x40, 0x30, 0x23, 0xF5, 0x7F, 0x10, 0x00, 0x01};
    for (uint8_t b : bytes) {
        W(0x2104, b);
    }
    EXPECT_EQ(Ppu.OAMAddr, 4);
    EXPECT_EQ(Ppu.OBJ[0].HPos, 0x40);
    EXPECT_EQ(Ppu.OBJ[0].VPos, 0x30);
    EXPECT_EQ(Ppu.OBJ[0].Name, 0x123);
    EXPECT_EQ(Ppu.OBJ[0].Palette, (0xF5 >> 1) & 7);
    EXPECT_EQ(Ppu.OBJ[0].Priority, 3);
    EXPECT_EQ(Ppu.OBJ[0].HFlip, 1);
    EXPECT_EQ(Ppu.OBJ[0].VFlip, 1);
    EXPECT_EQ(Ppu.OBJ[1].HPos, 0x7F);
    EXPECT_EQ(Ppu.OBJ[1].Name, 0x100);
    EXPECT_EQ(Ppu.OAMData[4], 0x7F);

    // High table: $55 sets bit 8 of X for sprites 0-3 and no size bit.
    W(0x2102, 0x00);
    W(0x2103, 0x01);
    W(0x2104, 0x55);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(static_cast<uint16_t>(Ppu.OBJ[s].HPos) & 0xFF00, 0xFF00) << s;
        EXPECT_EQ(Ppu.OBJ[s].Size, 0) << s;
    }
    EXPECT_EQ(Ppu.OBJ[0].HPos, static_cast<int16_t>(0xFF40));
    W(0x2104, 0xAA); // second byte of the pair: sprites 4-7 large, X bit 8 clear
    for (int s = 4; s < 8; ++s) {
        EXPECT_NE(Ppu.OBJ[s].Size, 0) << s;
        EXPECT_GE(Ppu.OBJ[s].HPos, 0) << s;
    }
    EXPECT_EQ(Ppu.OAMAddr, 0x101);
    // The high table repeats within $100-$1FF ($10F mask).
    W(0x2102, 0xFF);
    W(0x2103, 0x01);
    W(0x2104, 0x01);
    EXPECT_EQ(Ppu.OAMData[0x21E], 0x01);
}

TEST_F(PpuRegistersTest, OamReadsAndAddressReload)
{
    for (int i = 0; i < 8; ++i) {
        Ppu.OAMData[i] = static_cast<uint8_t>(0x10 + i);
    }
    Ppu.OAMData[0x200] = 0xAB;
    Ppu.OAMData[0x201] = 0xCD;
    W(0x2102, 0x01);
    W(0x2103, 0x00);
    EXPECT_EQ(R(0x2138), 0x12);
    EXPECT_EQ(R(0x2138), 0x13);
    EXPECT_EQ(R(0x2138), 0x14);
    EXPECT_EQ(Ppu.OAMAddr, 2);
    W(0x2103, 0x01); // $100 keeps the low byte last written ($01): high table entry 1
    EXPECT_EQ(Ppu.OAMAddr, 0x101);
    W(0x2102, 0x00);
    EXPECT_EQ(R(0x2138), 0xAB);
    EXPECT_EQ(R(0x2138), 0xCD);
    EXPECT_EQ(Ppu.OpenBus1, 0xCD);

    // Priority rotation picks the first sprite from the address.
    W(0x2102, 0x0A);
    W(0x2103, 0x80);
    EXPECT_EQ(Ppu.OAMPriorityRotation, 1);
    EXPECT_EQ(Ppu.FirstSprite, 5);
    W(0x2103, 0x00);
    EXPECT_EQ(Ppu.FirstSprite, 0);

    // Forced blank while the V counter is at the first line of V-blank reloads the address.
    W(0x2102, 0x20);
    W(0x2104, 0x00);
    W(0x2104, 0x00);
    EXPECT_EQ(Ppu.OAMAddr, 0x21);
    Cpu.V_Counter = 225;
    W(0x2100, 0x80); // register file still holds the reset's $00: nothing reloads yet
    EXPECT_EQ(Ppu.OAMAddr, 0x21);
    W(0x2100, 0x80); // old byte has bit 7 set now
    EXPECT_EQ(Ppu.OAMAddr, 0x20);
}

TEST_F(PpuRegistersTest, CgramPairsAndReads)
{
    W(0x2121, 0x10);
    W(0x2122, 0x34);
    EXPECT_EQ(Ppu.CGFLIP, 1);
    LatchLines(3);
    W(0x2122, 0xF2); // bit 7 dropped
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(Ppu.CGDATA[0x10], 0x7234);
    EXPECT_EQ(Ppu.CGADD, 0x11);
    // Rewriting a colour with its own value advances the address without drawing.
    W(0x2121, 0x10);
    LatchLines(3);
    W(0x2122, 0x34);
    W(0x2122, 0x72);
    EXPECT_FALSE(Flushed());
    EXPECT_EQ(Ppu.CGADD, 0x11);

    W(0x2121, 0x10);
    EXPECT_EQ(R(0x213B), 0x34);
    EXPECT_EQ(Ppu.OpenBus2, 0x34);
    Ppu.OpenBus2 = 0x80;
    EXPECT_EQ(R(0x213B), 0x72 | 0x80); // bit 7 from the second chip's open bus
    EXPECT_EQ(Ppu.CGADD, 0x11);
    W(0x2121, 0xFF);
    W(0x2122, 0x01);
    W(0x2122, 0x00);
    EXPECT_EQ(Ppu.CGADD, 0x00); // wraps at 256
}

TEST_F(PpuRegistersTest, ScrollAndMode7WritePairs)
{
    W(0x210D, 0x12);
    EXPECT_EQ(Ppu.BG[0].HOffset, 0x1200);
    W(0x210D, 0x34);
    EXPECT_EQ(Ppu.BG[0].HOffset, 0x3412);
    EXPECT_EQ(Ppu.M7HOFS, 0x3412);
    W(0x2112, 0x56);
    W(0x2112, 0x01);
    EXPECT_EQ(Ppu.BG[2].VOffset, 0x0156);
    W(0x2113, 0x00);
    EXPECT_EQ(Ppu.BG[3].HOffset, 0x0000 | (0x01 & ~7) | 0);
    W(0x211B, 0x00);
    W(0x211B, 0xFF);
    W(0x211C, 0x00);
    W(0x211C, 0x02);
    EXPECT_EQ(Ppu.MatrixA, -256);
    EXPECT_EQ(Ppu.MatrixB, 0x0200);
    // 16x8 product of MatrixA and the high byte of MatrixB: -512.
    EXPECT_EQ(R(0x2134), 0x00);
    EXPECT_EQ(R(0x2135), 0xFE);
    EXPECT_EQ(R(0x2136), 0xFF);
    EXPECT_EQ(Ppu.OpenBus1, 0xFF);
    // No scroll or mode-7 write draws.
    LatchLines(2);
    W(0x210E, 0x99);
    W(0x211F, 0x99);
    EXPECT_FALSE(Flushed());
}

TEST_F(PpuRegistersTest, ChangeTestedRegistersFlushOnlyOnChange)
{
    LatchLines(4);
    W(0x2100, 0x8F);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(Ppu.Brightness, 15);
    EXPECT_EQ(Ppu.ForcedBlanking, 1);
    LatchLines(4);
    W(0x2100, 0x0F);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(Ppu.ForcedBlanking, 0); // follows bit 7 only when it changes in the register file
    EXPECT_EQ(PpuInternals.MaxBrightness, 15);
    LatchLines(4);
    W(0x2100, 0x0F);
    EXPECT_FALSE(Flushed());

    // SETINI: the overscan bit changes the height without drawing; interlace draws.
    LatchLines(4);
    W(0x2133, 0x04);
    EXPECT_FALSE(Flushed());
    EXPECT_EQ(Ppu.ScreenHeight, 239);
    W(0x2133, 0x05);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(PpuInternals.BgInterlace, 1);
    LatchLines(4);
    W(0x2133, 0x0D);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(PpuInternals.PseudoHires, 8);
    W(0x2133, 0x00);
    EXPECT_EQ(Ppu.ScreenHeight, 224);
}

TEST_F(PpuRegistersTest, FixedColourWriteDrawsOnlyWhenAColourChanges)
{
    W(0x2132, 0x7F); // red and green 31
    W(0x2132, 0x9F); // blue 31
    // A gradient's red-green and blue writes, again with the same colour: nothing to draw.
    LatchLines(4);
    W(0x2132, 0x7F);
    EXPECT_FALSE(Flushed());
    W(0x2132, 0x9F);
    EXPECT_FALSE(Flushed());
    W(0x2132, 0x1F); // no component selected
    EXPECT_FALSE(Flushed());
    // One selected component new: the latched lines are drawn with the old colour first.
    W(0x2132, 0xDF);
    EXPECT_FALSE(Flushed());
    W(0x2132, 0xD0);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(Ppu.FixedColourBlue, 16);
    EXPECT_EQ(Ppu.FixedColourGreen, 16);
    EXPECT_EQ(Ppu.FixedColourRed, 31);
    LatchLines(4);
    W(0x2132, 0x30);
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(Ppu.FixedColourRed, 16);
    EXPECT_EQ(Ppu.FixedColourGreen, 16);
    EXPECT_EQ(Ppu.FixedColourBlue, 16);
}

TEST_F(PpuRegistersTest, PictureRegisterDecoding)
{
    W(0x2101, 0x6B);
    EXPECT_EQ(Ppu.OBJNameBase, 3 << 14);
    EXPECT_EQ(Ppu.OBJNameSelect, 1 << 13);
    EXPECT_EQ(Ppu.OBJSizeSelect, 3);
    W(0x2105, 0x59);
    EXPECT_EQ(Ppu.BGMode, 1);
    EXPECT_EQ(Ppu.BG3Priority, 1);
    EXPECT_EQ(Ppu.BG[0].BGSize, 1);
    EXPECT_EQ(Ppu.BG[1].BGSize, 0);
    EXPECT_EQ(Ppu.BG[2].BGSize, 1);
    Cpu.V_Counter = 40;
    W(0x2106, 0x35);
    EXPECT_EQ(Ppu.Mosaic, 4);
    EXPECT_EQ(Ppu.MosaicStart, 40);
    EXPECT_EQ(Ppu.BGMosaic[0], 1);
    EXPECT_EQ(Ppu.BGMosaic[1], 0);
    EXPECT_EQ(Ppu.BGMosaic[2], 4);
    W(0x2109, 0xFD);
    EXPECT_EQ(Ppu.BG[2].SCBase, 0x7C00);
    EXPECT_EQ(Ppu.BG[2].SCSize, 1);
    W(0x210C, 0x75);
    EXPECT_EQ(Ppu.BG[2].NameBase, 0x5000);
    EXPECT_EQ(Ppu.BG[3].NameBase, 0x7000);
    W(0x211A, 0x43);
    EXPECT_EQ(Ppu.Mode7Repeat, 0); // 1 is stored as 0
    EXPECT_EQ(Ppu.Mode7VFlip, 1);
    EXPECT_EQ(Ppu.Mode7HFlip, 1);
    W(0x211A, 0x80);
    EXPECT_EQ(Ppu.Mode7Repeat, 2);
    W(0x2124, 0x9A); // BG3: window 1 on, outside; BG4: window 2 on, window 1 inverted
    EXPECT_EQ(Ppu.ClipWindow1Enable[2], 1);
    EXPECT_EQ(Ppu.ClipWindow1Inside[2], 1);
    EXPECT_EQ(Ppu.ClipWindow2Enable[2], 1);
    EXPECT_EQ(Ppu.ClipWindow1Inside[3], 0);
    EXPECT_EQ(Ppu.ClipWindow2Enable[3], 1);
    EXPECT_EQ(Ppu.ClipWindow1Enable[3], 0);
    W(0x2127, 0x80);
    EXPECT_EQ(Ppu.Window1Right, 0x80);
    W(0x212A, 0xE4);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[0], 0);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[1], 1);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[2], 2);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[3], 3);
    W(0x212B, 0x0E);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[4], 2);
    EXPECT_EQ(Ppu.ClipWindowOverlapLogic[5], 3);
    W(0x2132, 0xB1);
    EXPECT_EQ(Ppu.FixedColourBlue, 17);
    EXPECT_EQ(Ppu.FixedColourRed, 17);
    EXPECT_EQ(Ppu.FixedColourGreen, 0);
}

TEST_F(PpuRegistersTest, ReadOnlyRegistersIgnoreWrites)
{
    const uint8_t before = Io(0x2138);
    W(0x2138, 0x5A);
    W(0x213F, 0x5A);
    EXPECT_EQ(Io(0x2138), before);
    EXPECT_EQ(Io(0x213F) & 0x3F, 0);
}

TEST_F(PpuRegistersTest, OpenBusOfPartlyDrivenRegisters)
{
    CpuOpenBus = 0x5C;
    EXPECT_EQ(R(0x2100), 0x5C); // write-only register of no chip
    EXPECT_EQ(R(0x2050), 0x5C);
    EXPECT_EQ(R(0x2181), 0x5C);
    Ppu.OAMData[0] = 0x9E;
    R(0x2138);
    EXPECT_EQ(R(0x2104), 0x9E); // first-chip write-only registers return its last byte
    EXPECT_EQ(R(0x2119), 0x9E);
    EXPECT_EQ(R(0x212A), 0x9E);
    // STAT77: bit 4 from the first chip's open bus, version 1.
    Ppu.OpenBus1 = 0xFF;
    Ppu.Stat77Flags = 0x40;
    EXPECT_EQ(R(0x213E), 0x10 | 0x01 | 0x40);
    // STAT78: region, latch and field bits, version 3, bit 5 from the second chip.
    Ppu.OpenBus2 = 0xFF;
    Memory.IoRegisters[0x213F] = 0x80;
    EXPECT_EQ(R(0x213F), 0x80 | 0x20 | 0x03);
    Settings.RegionPal = 1;
    EXPECT_EQ(R(0x213F) & 0x10, 0x10);
}

TEST_F(PpuRegistersTest, WorkRamPort)
{
    W(0x2181, 0xFF);
    W(0x2182, 0xFF);
    W(0x2183, 0x01);
    EXPECT_EQ(Ppu.WRAM, 0x1FFFFu);
    W(0x2180, 0xA5);
    EXPECT_EQ(Memory.Wram[0x1FFFF], 0xA5);
    EXPECT_EQ(Ppu.WRAM, 0u); // 17-bit wrap
    Memory.Wram[0] = 0x3C;
    EXPECT_EQ(R(0x2180), 0x3C);
    EXPECT_EQ(Ppu.WRAM, 1u);
    W(0x2183, 0xFE);
    EXPECT_EQ(Ppu.WRAM, 1u);
    // While the transfer's A address lies in work RAM the port does nothing.
    Cpu.InWRAMDMAorHDMA = 1;
    CpuOpenBus = 0x42;
    W(0x2180, 0x77);
    EXPECT_EQ(Memory.Wram[1], 0x00);
    EXPECT_EQ(R(0x2180), 0x42);
    W(0x2181, 0x50);
    EXPECT_EQ(Ppu.WRAM, 1u);
}

TEST_F(PpuRegistersTest, TransfersCutOffTheABusSide)
{
    Cpu.InDMAorHDMA = 1;
    Cpu.CurrentDmaChannel = 3;
    DmaChannels[3].ReverseTransfer = 1;
    W(0x2100, 0x0F); // B-to-A: a write from the A side does nothing
    EXPECT_EQ(Io(0x2100), 0);
    EXPECT_EQ(Ppu.Brightness, 0);
    DmaChannels[3].ReverseTransfer = 0;
    W(0x2281, 0x10); // A-to-B: $2281 acts as $2181
    EXPECT_EQ(Ppu.WRAM, 0x10u);
    CpuOpenBus = 0x6D;
    Ppu.OAMData[0] = 0x11;
    EXPECT_EQ(R(0x2138), 0x6D); // A-to-B: a read from the A side sees open bus
    DmaChannels[3].ReverseTransfer = 1;
    EXPECT_EQ(R(0x2338), 0x11); // B-to-A: $2338 reads as $2138
}

} // namespace
