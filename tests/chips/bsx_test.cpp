// Satellaview unit: a synthetic BIOS image and memory pack, the MMC map and its commit, the flash
// commands, the PSRAM placement, the receiver with stream files, the time packet, the BSX block.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chip_cart.h"
#include "core/chips/bsx.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"

namespace {

using kzvtest::ChipCartFixture;
namespace fs = std::filesystem;

constexpr uint32_t kMiB = 0x100000;

// A 1 MiB image whose LoROM header names the BIOS; every 32 KiB page starts with its number.
std::vector<uint8_t> MakeBios()
{
    auto image = kzvtest::MakeImage(kzvtest::ChipSpec(0x20, 0x00, kMiB));
    std::memcpy(&image[0x7FC0], "Satellaview BS-X     ", 21);
    for (uint32_t page = 0; page < 32; ++page)
        image[page * 0x8000] = static_cast<uint8_t>(0xA0 + page);
    return image;
}

// A 1 MiB memory-pack image with a LoROM Satellaview header.
std::vector<uint8_t> MakePack()
{
    auto image = kzvtest::MakeImage(kzvtest::ChipSpec(0x20, 0x00, kMiB));
    image[0x7FD0] = 0x08; // block-allocation byte: shifted right to $01 at set-up
    image[0x7FD5] = 0x80;
    image[0x7FD6] = 0x00;
    image[0x7FD7] = 0x01;
    image[0x7FD8] = 0x20;
    image[0x7FDA] = 0x33;
    return image;
}

class BsxTest : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
        dir_ = fs::temp_directory_path() / ("kzv-bsx-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "system");
        fs::create_directories(dir_ / "game");
        savedSystem_ = KzvSystemDirectory;
        savedGame_ = KzvGameDirectory;
        KzvSystemDirectory = (dir_ / "system").string();
        KzvGameDirectory = (dir_ / "game").string();
    }
    void TearDown() override
    {
        KzvSystemDirectory = savedSystem_;
        KzvGameDirectory = savedGame_;
        fs::remove_all(dir_);
    }

    void PutFile(const fs::path &path, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void PutStream(uint16_t channel, int number, const std::vector<uint8_t> &bytes)
    {
        char name[32];
        std::snprintf(name, sizeof name, "BSX%04X-%d.bin", channel, number);
        PutFile(dir_ / "game" / name, bytes);
    }

    void LoadBios() { LoadCart(kzvtest::ChipSpec(0, 0), &bios_); }

    // Writes MMC registers, then commits them through $0E.
    static void Commit(std::initializer_list<std::pair<uint8_t, uint8_t>> regs)
    {
        for (const auto &[reg, value] : regs)
            Write(static_cast<uint32_t>(reg) << 16 | 0x5000, value);
        Write(0x0E5000, 0x80);
    }

    fs::path dir_;
    std::string savedSystem_, savedGame_;
    std::vector<uint8_t> bios_ = MakeBios();
};

TEST_F(BsxTest, BiosImageIsRecognisedAndMappedAtReset)
{
    LoadBios();
    EXPECT_TRUE(Settings.HasBsx);
    EXPECT_TRUE(Settings.BsxBiosIsCartridge);
    EXPECT_EQ(Read(0x008000), 0xA0);
    EXPECT_EQ(Read(0x808000), 0xA0);
    EXPECT_EQ(Read(0x058000), 0xA5);
    EXPECT_EQ(Read(0x9F8123), bios_[31 * 0x8000 + 0x123]);
    EXPECT_EQ(Read(0x0E5000), 0x80);
    EXPECT_EQ(Read(0x015000), 0x00);
    EXPECT_EQ(Read(0x025000), 0x80);
    // Work RAM and save RAM through the unit's own map.
    Write(0x001234, 0x77);
    EXPECT_EQ(Memory.Wram[0x1234], 0x77);
    Write(0x125678, 0x66);
    EXPECT_EQ(Memory.Sram[2 * 0x1000 + 0x678], 0x66);
    // The BIOS is ROM: a write does not reach it.
    Write(0x008001, 0x00);
    EXPECT_EQ(Memory.BsxBios[1], bios_[1]);
}

TEST_F(BsxTest, MapChangesOnlyAtTheCommitAfterAChange)
{
    LoadBios();
    Memory.Rom[0x8000] = 0x5A; // flash byte $8000: $00:8000 in the reset (HiROM) flash layout
    Write(0x035000, 0x80); // unchanged value
    EXPECT_FALSE(BsxState.dirty);
    Write(0x035000, 0x00);
    EXPECT_TRUE(BsxState.dirty);
    Write(0x075000, 0x00); // BIOS off the low banks
    EXPECT_EQ(Read(0x008000), 0xA0);
    EXPECT_EQ(Read(0x075000), 0x00);
    Write(0x0E5000, 0x80);
    EXPECT_FALSE(BsxState.dirty);
    EXPECT_EQ(Read(0x008000), 0x5A); // the flash instead
    EXPECT_EQ(Read(0x808000), 0xA0); // the high copy stays
    Write(0x075000, 0x80); // pending until the next commit
    EXPECT_EQ(Read(0x008000), 0x5A);
    Write(0x0E5000, 0x00);
    EXPECT_EQ(Read(0x008000), 0xA0);
}

struct PsramCase {
    uint8_t mmc05, mmc06;
    bool hiRom;
    uint32_t lowBank, highBank; // first bank of each copy
};

TEST_F(BsxTest, PsramCopiesFollowTheBaseRegisters)
{
    const PsramCase cases[] = {
        {0x00, 0x00, false, 0x00, 0x80}, {0x80, 0x00, false, 0x20, 0xA0}, {0x00, 0x80, false, 0x40, 0xC0},
        {0x80, 0x80, false, 0x60, 0xE0}, {0x00, 0x00, true, 0x00, 0x80},  {0x80, 0x00, true, 0x10, 0x90},
        {0x00, 0x80, true, 0x20, 0xA0},  {0x80, 0x80, true, 0x30, 0xB0},
    };
    for (const PsramCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "banks " << c.lowBank << "/" << c.highBank << " hi " << c.hiRom);
        LoadBios();
        std::memset(Memory.BsxRam, 0, kBsxPsramSize);
        Commit({{0x02, uint8_t(c.hiRom ? 0x80 : 0)}, {0x03, 0x80}, {0x04, 0x80}, {0x05, c.mmc05},
                {0x06, c.mmc06}, {0x07, 0}, {0x08, 0}});
        // Bank 1 of the low copy, bank 2 of the high copy.
        Write((c.lowBank + 1) << 16 | 0x8010, 0x11);
        Write((c.highBank + 2) << 16 | 0x8020, 0x22);
        const uint32_t page = c.hiRom ? 0x10000 : 0x8000, inPage = c.hiRom ? 0x8000 : 0;
        EXPECT_EQ(Memory.BsxRam[1 * page + inPage + 0x10], 0x11);
        EXPECT_EQ(Memory.BsxRam[2 * page + inPage + 0x20], 0x22);
        if (c.hiRom) {
            // The second bank group of each copy shows whole 64 KiB banks.
            EXPECT_EQ(Read((c.lowBank + 0x41) << 16 | 0x8010), 0x11);
            Write((c.lowBank + 0x43) << 16 | 0x0030, 0x33);
            EXPECT_EQ(Memory.BsxRam[3 * 0x10000 + 0x30], 0x33);
        } else {
            // Also at $70 (low) and $F0 (high); the lower half of banks $40 and up shows the page too.
            EXPECT_EQ(Read(0x718010), 0x11);
            EXPECT_EQ(Read(0xF28020), 0x22);
            EXPECT_EQ(Read(0x710010), 0x11);
        }
    }
}

TEST_F(BsxTest, FlashCommandsThroughTheCommandWindow)
{
    LoadBios(); // the reset layout of the flash is HiROM: offset = address & $FFFFF
    Commit({{0x0C, 0x80}});
    uint8_t *flash = Memory.Rom;
    flash[0x1234] = 0x3C;
    flash[0xFF01] = 0x4D;

    Write(0xC00000, 0x70); // status: $80 once
    EXPECT_EQ(Read(0xC01234), 0x80);
    EXPECT_EQ(Read(0xC01234), 0x3C);

    Write(0xC00000, 0x75); // identification
    EXPECT_EQ(Read(0xC0FF00), 0x4D);
    EXPECT_EQ(Read(0xC0FF06), 0x1A);
    EXPECT_EQ(Read(0xC0FF01), 0x4D); // odd offsets read the flash
    Write(0xC00000, 0xFF);
    flash[0xFF06] = 0x61;
    EXPECT_EQ(Read(0xC0FF06), 0x61);

    Write(0xC00000, 0x71); // page and global status
    EXPECT_EQ(Read(0xC08002), 0xC0);
    EXPECT_EQ(Read(0xC00004), 0x82);
    Write(0xC00000, 0x00);

    flash[0x38000] = 0xF5; // program: bits only cleared
    Write(0xC00000, 0x10);
    EXPECT_EQ(Read(0xC38000), 0x80); // the status read after the command
    Write(0xC38000, 0x0F);
    EXPECT_EQ(Read(0xC38000), 0x05);
    Write(0xC38000, 0x00); // no longer programming: a command byte
    EXPECT_EQ(Read(0xC38000), 0x05);
}

TEST_F(BsxTest, FetchPointerOfTheCommandWindowShowsTheBusByte)
{
    LoadBios();
    EXPECT_EQ(KzvBsxGetBasePointer(0x015000), 0u); // the MMC window has no memory behind it
    Memory.Rom[0x12345] = 0x6E; // HiROM layout: $C1:2345
    Memory.Rom[0x09234] = 0x5F; // LoROM layout: $C1:9234 is page 1, $1234
    Commit({{0x0C, 0x80}});
    EXPECT_EQ(*KzvMapEntryByte(KzvBsxGetBasePointer(0xC12345), 0xC12345), 0x6E);
    Commit({{0x02, 0x00}});
    EXPECT_EQ(*KzvMapEntryByte(KzvBsxGetBasePointer(0xC19234), 0xC19234), 0x5F);
    EXPECT_EQ(Read(0xC19234), 0x5F);
}

TEST_F(BsxTest, FlashEraseBlockAndChip)
{
    LoadBios();
    Commit({{0x02, 0x00}, {0x0C, 0x80}}); // LoROM layout
    uint8_t *flash = Memory.Rom;
    flash[0x1FFFF] = 0x01;
    flash[0x20000] = 0x02;
    flash[0x2FFFF] = 0x03;
    flash[0x30000] = 0x04;
    // Bank $C4 lies in flash block $20000.
    Write(0xC40000, 0x20);
    Write(0xC40000, 0xD0);
    EXPECT_EQ(flash[0x1FFFF], 0x01);
    EXPECT_EQ(flash[0x20000], 0xFF);
    EXPECT_EQ(flash[0x2FFFF], 0xFF);
    EXPECT_EQ(flash[0x30000], 0x04);
    Write(0xC00000, 0xA7);
    Write(0xC00000, 0xD0);
    EXPECT_EQ(flash[0x00000], 0xFF);
    EXPECT_EQ(flash[0xFFFFF], 0xFF);
    EXPECT_EQ(flash[kMiB], 0x00); // nothing past the flash
}

TEST_F(BsxTest, StreamFilePacketsAndStatuses)
{
    LoadBios();
    std::vector<uint8_t> file(45);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i + 1);
    PutStream(0x0123, 0, file);
    KzvBsxSetPpuRegister(0x23, 0x2188);
    KzvBsxSetPpuRegister(0x01, 0x2189);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218A), 0); // latches off
    KzvBsxSetPpuRegister(1, 0x218B);
    KzvBsxSetPpuRegister(1, 0x218C);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218A), 3);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218B), 0x10);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218B), 0x00);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218B), 0x80);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218D), 0x90);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218D), 0x00);
    for (size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(KzvBsxGetPpuRegister(0x218C), file[i]) << i;
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218C), 0xFF); // past the end
    // The queue is empty: file 1 is missing, so the stream starts again at file 0.
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218A), 3);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218C), 1);

    // Stream 2 on a channel without files.
    KzvBsxSetPpuRegister(0x77, 0x218E);
    KzvBsxSetPpuRegister(1, 0x2191);
    KzvBsxSetPpuRegister(1, 0x2192);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2190), 0);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2190), 0);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2191), 0);
}

TEST_F(BsxTest, LargeQueueReadsAsSeventyFSeven)
{
    LoadBios();
    PutStream(0x0005, 0, std::vector<uint8_t>(200 * 22, 0x42));
    KzvBsxSetPpuRegister(0x05, 0x2188);
    KzvBsxSetPpuRegister(1, 0x218B);
    KzvBsxSetPpuRegister(1, 0x218C);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218A), 0x7F);
}

TEST_F(BsxTest, TimePacketOnChannelZero)
{
    LoadBios();
    kzvtest::gTestClock = 1000000000; // Sunday 9 September 2001, 01:46:40 UTC
    KzvBsxSetPpuRegister(1, 0x218B);
    KzvBsxSetPpuRegister(1, 0x218C);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218A), 1);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x218B), 0x90);
    const uint8_t expected[18] = {0, 0, 0, 0, 0x10, 0x01, 0x01, 0x00, 0, 0, 40, 46, 1, 1, 9, 9, 0xD1, 0x07};
    std::vector<uint8_t> packet;
    for (int i = 0; i < 23; ++i)
        packet.push_back(KzvBsxGetPpuRegister(0x218C));
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 18),
              std::vector<uint8_t>(expected, expected + 18));
    // The 24th read starts the next packet.
    for (int i = 0; i < 5; ++i)
        packet.push_back(KzvBsxGetPpuRegister(0x218C));
    EXPECT_EQ(packet[23 + 4], 0x10);
    // The other registers.
    KzvBsxSetPpuRegister(0xFF, 0x2194);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2194), 0x0F);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2196), 0x10);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2197), 0x80);
}

TEST_F(BsxTest, PackLoadsBiosFromTheFirmwareDirectory)
{
    auto pack = MakePack();
    // No firmware: an empty BIOS area.
    LoadCart(kzvtest::ChipSpec(0, 0), &pack);
    EXPECT_TRUE(Settings.HasBsx);
    EXPECT_FALSE(Settings.BsxBiosIsCartridge);
    EXPECT_EQ(Memory.Rom[0x7FD0], 0x01);
    EXPECT_EQ(Read(0x008000), 0x00);
    // A short BS-X.bin fails and the BS-X.bios beside it is not tried.
    PutFile(dir_ / "system" / "BS-X.bin", std::vector<uint8_t>(bios_.begin(), bios_.begin() + 0x8000));
    PutFile(dir_ / "system" / "BS-X.bios", bios_);
    LoadCart(kzvtest::ChipSpec(0, 0), &pack);
    EXPECT_EQ(Read(0x008000), 0x00);
    fs::remove(dir_ / "system" / "BS-X.bin");
    LoadCart(kzvtest::ChipSpec(0, 0), &pack);
    EXPECT_EQ(Read(0x008000), 0xA0);
    EXPECT_EQ(Read(0x9F8000), 0xBF);
    // The pack is the flash memory: its header shows through the flash window.
    Commit({{0x02, 0}, {0x07, 0}, {0x08, 0}});
    EXPECT_EQ(Read(0x00FFD5), 0x80);
    // A longer file is not a BIOS either.
    auto longer = bios_;
    longer.push_back(0);
    PutFile(dir_ / "system" / "BS-X.bin", longer);
    LoadCart(kzvtest::ChipSpec(0, 0), &pack);
    EXPECT_EQ(Read(0x008000), 0x00);
}

TEST_F(BsxTest, BiosWithAPackInTheSlotUsesThePackAsFlash)
{
    auto bios = bios_;
    std::memcpy(&bios[0x7FB2], "ZBSJ", 4); // the slot-cartridge game code
    auto pack = MakePack();
    pack[0x12345] = 0x9C;
    KzvResetCoreSettings();
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, bios.data(), bios.size(), pack.data(), pack.size(), nullptr, 0));
    EXPECT_TRUE(Settings.HasBsx);
    EXPECT_TRUE(Settings.BsxBiosIsCartridge);
    EXPECT_EQ(Read(0x008000), 0xA0);
    // The reset layout is HiROM: flash offset $12345 is $C1:2345, and it is the pack's byte.
    EXPECT_EQ(Read(0xC12345), 0x9C);
    Commit({{0x0C, 0x80}});
    Write(0xC00000, 0x10);
    EXPECT_EQ(Read(0xC12345), 0x80);
    Write(0xC12345, 0x0F);
    EXPECT_EQ(Memory.Rom[MultiCart.SlotBOffset + 0x12345], 0x0C);
}

TEST_F(BsxTest, PackSlotNearTheBufferEndKeepsTheFlashInside)
{
    // A cartridge with a pack slot, so large that slot B starts half a MiB before the buffer end.
    const uint32_t slotBSize = kMiB / 2, slotASize = kRomBufferSize - slotBSize;
    auto slotA = kzvtest::MakeImage(kzvtest::ChipSpec(0x20, 0x00, slotASize));
    std::memcpy(&slotA[0x7FB2], "ZKZV", 4);
    std::vector<uint8_t> slotB(slotBSize, 0x11);
    KzvResetCoreSettings();
    ASSERT_TRUE(KzvLoadMultiCartFromMemory(Memory, slotA.data(), slotA.size(), slotB.data(), slotB.size(), nullptr, 0));
    ASSERT_EQ(MultiCart.MultiCartType, 3);
    ASSERT_FALSE(Settings.HasBsx);
    Write(0xC00000, 0xA7); // chip erase through the pack window at $C0-$EF
    Write(0xC00000, 0xD0);
    EXPECT_EQ(Memory.Rom[kRomBufferSize - 1], 0xFF);
    EXPECT_EQ(Memory.Rom[kRomBufferSize - kMiB], 0xFF);
    EXPECT_EQ(Memory.Rom[kRomBufferSize - kMiB - 1], slotA[kRomBufferSize - kMiB - 1]);
    EXPECT_EQ(Read(0xEFFFFF), 0xFF); // the last flash byte is the buffer's last byte
}

TEST_F(BsxTest, PlainCartridgeIsLeftAlone)
{
    const auto image = kzvtest::MakeImage(kzvtest::ChipSpec(0x20, 0x00, kMiB));
    LoadCart(kzvtest::ChipSpec(0, 0), &image);
    EXPECT_FALSE(Settings.HasBsx);
    EXPECT_EQ(std::memcmp(Memory.Rom, image.data(), image.size()), 0);
    EXPECT_EQ(Read(0x008000), image[0]);
}

std::vector<uint8_t> Save()
{
    std::vector<uint8_t> snap(KzvSerializedSize());
    EXPECT_TRUE(KzvSerializeState(snap.data(), snap.size()));
    return snap;
}

size_t BlockData(const std::vector<uint8_t> &snap, const char *tag)
{
    for (size_t i = 14; i + 11 <= snap.size(); ++i)
        if (std::memcmp(&snap[i], tag, 3) == 0 && snap[i + 3] == ':' && snap[i + 10] == ':')
            return i + 11;
    return 0;
}

TEST_F(BsxTest, SnapshotBlockRoundTripsAndRefusesABadPacketPosition)
{
    LoadBios();
    Commit({{0x07, 0x00}});
    Write(0x035000, 0x00); // pending, not committed
    KzvBsxSetPpuRegister(0x2A, 0x2188);
    BsxState.out_index = 5;
    const auto snap = Save();
    const size_t at = BlockData(snap, "BSX");
    ASSERT_NE(at, 0u);
    EXPECT_EQ(std::string(snap.begin() + at - 11, snap.begin() + at), "BSX:000147:");

    Commit({{0x07, 0x80}, {0x03, 0x80}});
    KzvBsxSetPpuRegister(0x00, 0x2188);
    ASSERT_EQ(Read(0x008000), 0xA0);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_NE(Read(0x008000), 0xA0); // the map of the saved prevMMC: flash, not BIOS
    EXPECT_EQ(Read(0x008000), Memory.Rom[0]);
    EXPECT_EQ(Read(0x035000), 0x00);
    EXPECT_TRUE(BsxState.dirty);
    EXPECT_EQ(KzvBsxGetPpuRegister(0x2188), 0x2A);
    EXPECT_EQ(BsxState.out_index, 5);
    // The pending change commits as it would have.
    Write(0x0E5000, 0x80);
    EXPECT_FALSE(BsxState.dirty);

    auto bad = snap;
    bad[at + 18] = 23; // the time-packet position past the packet
    BsxState.out_index = 2;
    EXPECT_EQ(KzvUnserializeState(bad.data(), bad.size()), kSnapshotDamaged);
    EXPECT_EQ(BsxState.out_index, 2);
}

} // namespace
