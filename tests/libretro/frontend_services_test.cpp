// Front-end services through the exports: memory regions, cheats, save states with the fast-state
// flag, determinism across a state round trip, firmware lookup, the log levels and start-up faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/services/cheat_codes.h"
#include "libretro/core_services.h"
#include "libretro/libretro_state.h"
#include "support/testroms.h"
#include "test_frontend.h"

namespace {

using kzvtest::TestFrontEnd;

// A LoROM image with a save-RAM size code: a loop that counts in work RAM ($0010) each frame
// and mixes the joypad word into $0012, so that state and input show in memory.
std::vector<uint8_t> CountingRom(uint8_t sramCode)
{
    // The image is one 32 KiB LoROM bank seen at $8000, so a file offset is the CPU address minus
    // $8000. Bytes not set below stay 0xEA, the NOP opcode.
    std::vector<uint8_t> rom(0x8000, 0xEA);
    // REP #$30 makes the accumulator 16 bits wide, so LDA takes a two-byte operand and STA $4200
    // also writes 0 to $4201. The branch ends at offset 15, and 0xFD is -3, which leads back to
    // the WAI at offset 12; a byte added inside the loop needs a new branch offset.
    const uint8_t program[] = {
        0x78,             // SEI
        0x18, 0xFB,       // CLC, XCE (native)
        0xC2, 0x30,       // REP #$30
        0xA9, 0x81, 0x00, // LDA #$0081
        0x8D, 0x00, 0x42, // STA $4200 (NMI and auto joypad read)
        0x58,             // CLI
        0xCB,             // loop: WAI
        0x80, 0xFD,       // BRA loop
    };
    std::memcpy(rom.data(), program, sizeof program);
    // The handler still runs with the 16-bit accumulator set by the main program, so $0010 and
    // $0012 are words. Each frame stores (old EOR pad) shifted left by one: from 0, a pad word of
    // 1 gives 2, and 1 again gives 6. An input bit thus stays visible for some frames and then
    // drops out at the top.
    const uint8_t nmi[] = {
        0xEE, 0x10, 0x00, // INC $0010
        0xAD, 0x18, 0x42, // LDA $4218
        0x4D, 0x12, 0x00, // EOR $0012
        0x0A,             // ASL A
        0x8D, 0x12, 0x00, // STA $0012
        0x40,             // RTI
    };
    // Offset 0x100 is $8100, the address the native NMI vector below must hold.
    std::memcpy(&rom[0x100], nmi, sizeof nmi);
    std::memcpy(&rom[0x7FC0], "KZV COUNTER          ", 21);
    rom[0x7FD5] = 0x20;
    rom[0x7FD7] = 0x08;
    // The size code stands for 1024 << code bytes, so 1 is 2 KiB and 3 is 8 KiB; 0 means no save
    // RAM.
    rom[0x7FD8] = sramCode;
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    // The program has left emulation mode through XCE before it enables the NMI, so the native
    // vector is the one taken.
    rom[0x7FEA] = 0x00; // native NMI $8100
    rom[0x7FEB] = 0x81;
    rom[0x7FFC] = 0x00; // reset $8000
    rom[0x7FFD] = 0x80;
    return rom;
}

// Fixture for tests that drive the core through its exports. The image is a member, so the bytes
// handed to the core outlive Load. Tests that load in their own way call f.Start() first, as Load
// does.
class Services : public ::testing::Test {
protected:
    TestFrontEnd f;
    std::vector<uint8_t> rom;
    // A failed assertion in here returns from Load only, and the calling test goes on. Calling it
    // twice in one test replaces the image bytes, so the tests that do so call retro_deinit in
    // between.
    void Load(uint8_t sramCode = 3)
    {
        f.Start();
        rom = CountingRom(sramCode);
        retro_game_info game{"counter.sfc", rom.data(), rom.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&game));
    }
    void TearDown() override { retro_deinit(); }
};

TEST_F(Services, MemoryRegionsFollowTheCartridge)
{
    struct Case {
        uint8_t code;
        size_t size;
    };
    // The expected size is 1024 << code up to a ceiling of 128 KiB: code 7 reaches it exactly,
    // while 8 (256 KiB) and 12 (4 MiB) are cut down to it. Code 0 must give 0, not 1024.
    for (const Case &c : {Case{0, 0}, Case{1, 2048}, Case{3, 8192}, Case{7, 131072}, Case{8, 131072}, Case{12, 131072}}) {
        Load(c.code);
        EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), c.size) << int(c.code);
        EXPECT_EQ(retro_get_memory_size(kMemorySufamiSlotA), c.size) << int(c.code);
        EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), Memory.Sram);
        EXPECT_EQ(retro_get_memory_size(kMemorySufamiSlotB), 0u);
        retro_deinit();
    }
    Load();
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 131072u);
    EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), Memory.Wram);
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_VIDEO_RAM), 65536u);
    EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_VIDEO_RAM), Memory.Vram);
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_RTC), 0u);
    // The clock region has an address even without a clock; only its size says that there is
    // nothing to save.
    EXPECT_NE(retro_get_memory_data(RETRO_MEMORY_RTC), nullptr);
    // The test image has no clock, so the flag is set by hand to see the size follow it, then put
    // back.
    Settings.HasSrtc = 1;
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_RTC), 20u);
    Settings.HasSrtc = 0;
    EXPECT_EQ(retro_get_memory_data(99), nullptr);
    EXPECT_EQ(retro_get_memory_size(99), 0u);
}

TEST_F(Services, SlotBRegionNeverReachesPastTheSaveRam)
{
    Load();
    MultiCart.MultiCartType = 4;
    // Slot B starts 0x1000 bytes before the end of the store, so code 2 (4096 bytes) just fits and
    // code 3 (8192) has to be cut to what is left.
    MultiCart.SlotBSram = Memory.Sram + kSramStoreSize - 0x1000;
    // Codes 20, 31 and 255 catch a size computed by a plain shift: 1024 << 31 no longer fits in 32
    // bits, and 255 exceeds the width of the type. The answer must still be a non-zero size within
    // the store.
    for (uint32_t code : {1u, 2u, 3u, 7u, 20u, 31u, 255u}) {
        MultiCart.SlotBSramCode = code;
        const size_t size = retro_get_memory_size(kMemorySufamiSlotB);
        EXPECT_LE(size, 0x1000u) << code;
        EXPECT_GT(size, 0u) << code;
    }
    // With room behind the slot the size comes from the code alone: 1024 << 2 is 4096.
    MultiCart.SlotBSram = Memory.Sram + 0x20000;
    MultiCart.SlotBSramCode = 2;
    EXPECT_EQ(retro_get_memory_size(kMemorySufamiSlotB), 4096u);
    MultiCart.SlotBSramCode = 0;
    EXPECT_EQ(retro_get_memory_size(kMemorySufamiSlotB), 0u);
    // MultiCart is global and not part of the fixture, so the type goes back to a single cartridge
    // by hand.
    MultiCart.MultiCartType = 0;
}

TEST_F(Services, CheatTextsBecomeGroups)
{
    Load();
    retro_cheat_reset();
    // One text can hold several codes: each part between plus signs becomes a group of its own and
    // takes the enabled flag of the call.
    retro_cheat_set(0, true, "7E0010:05+7E0011:06");
    ASSERT_EQ(CheatList.Groups.size(), 2u);
    EXPECT_EQ(CheatList.Groups[0].Name, "retro");
    EXPECT_TRUE(CheatList.Groups[0].Enabled);
    EXPECT_TRUE(CheatList.Groups[1].Enabled);
    // The text comes back in normal form, with lower-case digits and an equals sign, not as it was
    // typed.
    EXPECT_EQ(KzvCheatGroupToText(CheatList.Groups[1]), "7e0011=06");
    EXPECT_TRUE(CheatList.CheatsOn);

    // The complaint about a bad code goes to standard output, so it is captured there and not
    // looked up in f.log.
    testing::internal::CaptureStdout();
    // A semicolon separates codes too. The bad part is reported and skipped, the good one is still
    // added. The index passed is not a group index: cheat 0 already made groups 0 and 1, so this
    // one lands in group 2.
    retro_cheat_set(1, false, "nonsense;7E0020:01");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CHEAT: Failed to recognize nonsense\n"), std::string::npos) << out;
    ASSERT_EQ(CheatList.Groups.size(), 3u);
    EXPECT_FALSE(CheatList.Groups[2].Enabled);
    // A null text adds no group and must not be read.
    retro_cheat_set(2, true, nullptr);
    EXPECT_EQ(CheatList.Groups.size(), 3u);
    retro_cheat_reset();
    EXPECT_TRUE(CheatList.Groups.empty());
}

TEST_F(Services, EnabledCheatHoldsItsByte)
{
    Load();
    // $7E0010 is the counter that the NMI handler increments each frame. A byte written just once
    // would have moved on from 0x42, so this value after three frames shows that the cheat is
    // applied again and again.
    retro_cheat_set(0, true, "7E0010:42");
    for (int i = 0; i < 3; ++i)
        retro_run();
    EXPECT_EQ(Memory.Wram[0x10], 0x42);
}

TEST_F(Services, SerializeSizesAndRefusals)
{
    f.Start();
    EXPECT_EQ(retro_serialize_size(), 0u); // no game yet
    rom = CountingRom(3);
    retro_game_info game{"counter.sfc", rom.data(), rom.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&game));
    const size_t size = retro_serialize_size();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> state(size);
    // The size is a minimum: a buffer one byte short is refused.
    EXPECT_FALSE(retro_serialize(state.data(), size - 1));
    EXPECT_TRUE(retro_serialize(state.data(), size));
    EXPECT_TRUE(retro_unserialize(state.data(), size));
    EXPECT_FALSE(retro_unserialize(state.data(), size / 2));
    // These bytes have the right length but are no state, so the refusal has to come from the
    // content.
    std::vector<uint8_t> foreign(size, 0x5A);
    EXPECT_FALSE(retro_unserialize(foreign.data(), foreign.size()));
}

TEST_F(Services, AStateOfAnotherGameIsRefused)
{
    Load(3);
    for (int i = 0; i < 3; ++i)
        retro_run();
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    EXPECT_TRUE(retro_unserialize(state.data(), state.size()));
    retro_deinit();

    // The image is the same except for the size code at 0x7FD8, which is enough to count as
    // another game.
    Load(1); // another image: its header differs in the save-RAM size
    for (int i = 0; i < 2; ++i)
        retro_run();
    // A full state taken before and after the refusal serves as a snapshot of the whole machine.
    // The two games ran for 3 and 2 frames, so even a partly loaded state would tend to show in
    // the comparison.
    std::vector<uint8_t> own(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(own.data(), own.size()));
    EXPECT_FALSE(retro_unserialize(state.data(), state.size()));
    std::vector<uint8_t> after(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(after.data(), after.size()));
    EXPECT_EQ(after, own) << "the refused state changed the running game";
}

TEST_F(Services, FastStateFlagFromTheFrontEnd)
{
    Load();
    f.avEnable = 3 | 4; // video, audio, fast state
    std::vector<uint8_t> state(retro_serialize_size());
    // The front end is asked for the flag during the call itself, so the setting can be checked
    // right after it.
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    EXPECT_EQ(Settings.FastSavestate, 1);
    f.avEnable = 3;
    // Loading asks again: the state was written with the flag on and is accepted with the flag
    // off.
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    EXPECT_EQ(Settings.FastSavestate, 0);
    f.avEnable = -1; // no answer keeps the flag
    Settings.FastSavestate = 1;
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    EXPECT_EQ(Settings.FastSavestate, 1);
}

TEST_F(Services, FastStateFlagMayChangeBetweenSizeQueryAndWrite)
{
    Load();
    for (int i = 0; i < 3; ++i)
        retro_run();
    // Run-ahead sizes a state, then asks for a fast one when it writes and reads it.
    std::vector<uint8_t> state(retro_serialize_size());
    // The buffer was sized for a full state, so the fast one written now must fit in it.
    f.avEnable = 3 | 4;
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));
    EXPECT_EQ(Settings.FastSavestate, 1);
    const std::vector<uint8_t> wram(Memory.Wram, Memory.Wram + sizeof Memory.Wram);
    // These frames move the counter in work RAM, so the comparison below can only hold if the load
    // really brought the old contents back.
    for (int i = 0; i < 3; ++i)
        retro_run();
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    EXPECT_TRUE(std::equal(wram.begin(), wram.end(), Memory.Wram));

    // Sized while fast, written full: a buffer short of the state written now is refused.
    std::vector<uint8_t> small(retro_serialize_size() - 1, 0xEE);
    f.avEnable = 3;
    // The call picks up the cleared flag first and then measures the buffer against the full
    // state, not against the size reported earlier.
    EXPECT_FALSE(retro_serialize(small.data(), small.size()));
    EXPECT_EQ(Settings.FastSavestate, 0);
    // The filler must be intact: the size is checked before the first byte is written.
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xEE; }));
    state.assign(retro_serialize_size(), 0);
    EXPECT_TRUE(retro_serialize(state.data(), state.size()));
    EXPECT_TRUE(retro_unserialize(state.data(), state.size()));
}

TEST_F(Services, RoundTripReplaysTheSameFramesAndSound)
{
    KZV_REQUIRE_TESTROMS();
    f.Start();
    std::ifstream in(kzvtest::TestRomDir() / "PPU" / "Rings" / "Rings.sfc", std::ios::binary);
    // The braces matter: with parentheses this line would declare a function. A file that cannot
    // be opened gives an empty vector, and the counting image takes its place.
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.empty())
        image = CountingRom(3);
    retro_game_info game{"game.sfc", image.data(), image.size(), nullptr};
    ASSERT_TRUE(retro_load_game(&game));
    for (int i = 0; i < 30; ++i)
        retro_run();
    std::vector<uint8_t> state(retro_serialize_size());
    ASSERT_TRUE(retro_serialize(state.data(), state.size()));

    // Plays 100 frames and returns one hash for each, chained over picture, sound and work RAM, so
    // a mismatch shows the first frame that went astray.
    auto play = [&] {
        std::vector<uint64_t> hashes;
        for (int i = 0; i < 100; ++i) {
            // The buttons depend on i alone, so both passes get the same input.
            f.buttons[0] = static_cast<uint16_t>((i * 37) & 0xFFF);
            // Emptying both lists makes entry 0 the output of this very run; at() throws if the
            // run handed over nothing.
            f.frames.clear();
            f.audio.clear();
            retro_run();
            uint64_t h = kzvtest::Hash(f.frames.at(0).pixels.data(), f.frames[0].pixels.size() * 2);
            h = kzvtest::Hash(f.audio.at(0).data(), f.audio[0].size() * 2, h);
            hashes.push_back(kzvtest::Hash(Memory.Wram, sizeof Memory.Wram, h));
        }
        return hashes;
    };
    const std::vector<uint64_t> first = play();
    // A damaged state is refused and the game goes on where it was.
    std::vector<uint8_t> damaged(state.begin(), state.begin() + state.size() / 3);
    // Taken after the first pass, so it shows that the refused state left work RAM as those 100
    // frames had made it.
    const std::vector<uint8_t> wram(Memory.Wram, Memory.Wram + sizeof Memory.Wram);
    EXPECT_FALSE(retro_unserialize(damaged.data(), damaged.size()));
    EXPECT_TRUE(std::equal(wram.begin(), wram.end(), Memory.Wram));
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    EXPECT_EQ(play(), first);
}

TEST_F(Services, FirmwareFromTheGameDirectoryThenTheSystemDirectory)
{
    const std::filesystem::path game = kzvtest::MakeTempDir("firmware-game");
    const std::filesystem::path system = kzvtest::MakeTempDir("firmware-system");
    f.Start();
    // No game is loaded here, so the two search directories are set directly.
    KzvGameDirectory = game.string();
    KzvSystemDirectory = system.string();
    std::vector<uint8_t> buffer(16);
    EXPECT_FALSE(LoadFirmwareImage(buffer.data(), "BIOS.bin", 16));
    // The temporary stream closes at the end of the statement, so the 16 bytes are on disk before
    // the next load.
    std::ofstream(system / "BIOS.bin", std::ios::binary) << "SYSTEM-DIRECTORY";
    ASSERT_TRUE(LoadFirmwareImage(buffer.data(), "BIOS.bin", 16));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "SYSTEM-DIRECTORY");
    // Both directories now hold the file and the game's one wins. Only the 16 bytes asked for are
    // read; the rest of the longer file is left out.
    std::ofstream(game / "BIOS.bin", std::ios::binary) << "GAME-DIRECTORY!!longer";
    ASSERT_TRUE(LoadFirmwareImage(buffer.data(), "BIOS.bin", 16));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "GAME-DIRECTORY!!");
    // Opening the stream cuts the old file down to these 5 bytes. The good copy in the system
    // directory is still there but is not tried.
    std::ofstream(game / "BIOS.bin", std::ios::binary) << "short";
    EXPECT_FALSE(LoadFirmwareImage(buffer.data(), "BIOS.bin", 16)); // short: no fallback
    std::filesystem::remove_all(game);
    std::filesystem::remove_all(system);
}

TEST_F(Services, SufamiTurboImageNeedsItsFirmware)
{
    f.Start();
    // A 768 KiB image with this signature at its start is taken for the Sufami Turbo's own
    // cartridge. The system directory is a fresh, empty one, so no firmware can be found and the
    // load must fail.
    std::vector<uint8_t> image(786432, 0);
    std::memcpy(image.data(), "BANDAI SFC-ADX", 14);
    const std::filesystem::path dir = kzvtest::MakeTempDir("sufami");
    const std::string path = (dir / "cart.st").string();
    KzvSystemDirectory = dir.string();
    retro_game_info game{path.c_str(), image.data(), image.size(), nullptr};
    EXPECT_FALSE(retro_load_game(&game));
    EXPECT_TRUE(f.Logged("ROM loading failed...\n", RETRO_LOG_ERROR));
    std::filesystem::remove_all(dir);
}

TEST_F(Services, SpecialLoadsRefuseBadRecordLists)
{
    f.Start();
    rom = CountingRom(3);
    const retro_game_info one{nullptr, rom.data(), rom.size(), nullptr};
    const retro_game_info none{nullptr, nullptr, 0, nullptr};
    const retro_game_info four[4] = {one, one, one, one};
    const retro_game_info holed[2] = {one, none};
    // The four refusals are, in order: too many records, no list at all, a record without data,
    // and an unknown type.
    EXPECT_FALSE(retro_load_game_special(0x1101, four, 4));
    EXPECT_FALSE(retro_load_game_special(0x1101, nullptr, 1));
    EXPECT_FALSE(retro_load_game_special(0x1105, holed, 2));
    EXPECT_FALSE(retro_load_game_special(0x9999, &one, 1));
    // The log gathers over all calls, so these checks show that both messages were given, not
    // which call gave them.
    EXPECT_TRUE(f.Logged("Multi-cart ROM loading failed...\n", RETRO_LOG_ERROR));
    EXPECT_TRUE(f.Logged("Multirom loading failed...\n", RETRO_LOG_ERROR));
    EXPECT_FALSE(retro_load_game_special(0x1103, &one, 1)); // a known type with one record
    EXPECT_TRUE(f.Logged("Sufami Turbo ROM loading failed...\n", RETRO_LOG_ERROR));
    // The type refused twice above loads with one sound record, so the earlier failures have not
    // left the core unusable.
    EXPECT_TRUE(retro_load_game_special(0x1101, &one, 1));
    EXPECT_TRUE(KzvGameLoaded);
}

TEST_F(Services, SpecialLoadDropsACopierHeader)
{
    f.Start();
    rom = CountingRom(3);
    // The image becomes 33280 bytes, 512 more than its 32 KiB.
    std::vector<uint8_t> headed(512, 0);
    headed.insert(headed.end(), rom.begin(), rom.end());
    const retro_game_info record{nullptr, headed.data(), headed.size(), nullptr};
    ASSERT_TRUE(retro_load_game_special(0x1101, &record, 1));
    EXPECT_TRUE(f.Logged("ROM header removed\n", RETRO_LOG_INFO));
    // ROM memory must start with the image's own first byte, so the header was dropped and not
    // loaded with it.
    EXPECT_EQ(std::memcmp(Memory.Rom, rom.data(), rom.size()), 0);
}

TEST_F(Services, LogMessagesReachTheFrontEndAtTheirLevel)
{
    f.Start();
    struct Case {
        int type;
        retro_log_level level;
    };
    // Type 0 stands for types without a level of their own, which go out as debug messages.
    for (const Case &c : {Case{2, RETRO_LOG_WARN}, Case{3, RETRO_LOG_INFO}, Case{4, RETRO_LOG_ERROR},
                          Case{5, RETRO_LOG_DEBUG}, Case{0, RETRO_LOG_DEBUG}}) {
        // Cleared so that the one entry checked is the one from this call.
        f.log.clear();
        KzvLogMessage(c.type, 7, "text");
        ASSERT_EQ(f.log.size(), 1u);
        EXPECT_EQ(f.log[0].level, c.level);
        EXPECT_EQ(f.log[0].text, "text\n");
    }
    EXPECT_EQ(KzvDirectoryFor(10), KzvSystemDirectory);
    EXPECT_EQ(KzvDirectoryFor(3), KzvGameDirectory);
    EXPECT_EQ(KzvMakeNumberedFilename(".spc"), "");
}

using ServicesDeathTest = Services;

// Googletest runs suites whose names end in DeathTest before the others, which is why the fixture
// has an alias.
TEST_F(ServicesDeathTest, StartUpFailuresEndTheProcess)
{
    // In this style the child process starts the test program afresh and runs the test up to its
    // death statement, instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const KzvStartupFaultSet faults[3] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const KzvStartupFaultSet &fault : faults) {
        // The faults are set inside the statement, so they take effect in the child alone. The
        // child's log list is lost when it exits; echoing puts the message where EXPECT_EXIT looks
        // for it, on standard error.
        auto start = [&] {
            KzvStartupFaults = fault;
            f.echoLog = true;
            f.Start();
        };
        EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "Failed to init Memory or APU.");
    }
    KzvStartupFaults = {};
    f.Start(); // TearDown deinitialises
}

} // namespace
