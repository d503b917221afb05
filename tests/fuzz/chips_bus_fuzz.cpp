// Random bus traffic for the OBC1, Cx4, Seta chips, S-RTC, S-DD1 and SPC7110. Each input picks a
// chip, then runs operations of three bytes (kind and address, address, value) against its
// window. Every state a chip reaches must pass its own snapshot check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/chips/cx4.h"
#include "core/chips/obc1.h"
#include "core/chips/rtc.h"
#include "core/chips/sdd1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"

namespace {

// Time for the clock chips comes from here through KzvRtcHostTime and moves only by the value byte
// of each operation, so the input decides how much time passes.
int64_t gClock = 1700000000;
int64_t FuzzClock() { return gClock; }

// Runs the block's check on a copy of its record, so nothing the check does to those bytes can
// reach the live chip. A block with no check function passes.
void Check(const SnapshotChipBlock &block)
{
    if (!block.check)
        return;
    std::vector<uint8_t> staged(block.record_size);
    std::memcpy(staged.data(), block.record, block.record_size);
    if (!block.check(staged.data(), 12))
        std::abort(); // a state the chip reached itself was refused
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs once per process; if the allocation failed, every input returns at once.
    static const bool ready = [] {
        KzvResetCoreSettings();
        return KzvAllocateCartMemory(Memory);
    }();
    if (!ready || size < 2)
        return 0;
    KzvRtcHostTime = FuzzClock;
    const uint8_t chip = data[0] % 8;
    Memory.SramMask = 0xFFF;
    // Gives 0 to 12 MiB, zero included: a byte of 15 leaves 2, so 0x200000.
    Memory.CalculatedSize = static_cast<uint32_t>(data[1] % 13) * 0x100000u;
    const uint8_t *ops = data + 2;
    const size_t n = size - 2;

    if (chip == 7) { // the S-DD1 decoder straight over the input
        static uint8_t out[0x10000];
        // The count is the first two bytes, low byte first, and these are also decoded as data.
        // Its maximum of 65535 stays below the size of out.
        const int count = n >= 2 ? (ops[0] | ops[1] << 8) : 1;
        KzvSdd1DecompressFrom(out, ops, n, count);
        return 0;
    }

    Settings.HasSpc7110 = Settings.HasSpc7110Rtc = chip == 6;
    Settings.HasSrtc = chip == 5;
    switch (chip) {
    case 0: KzvObc1Reset(); break;
    case 1: KzvCx4Reset(); break;
    case 2: case 3: case 4:
        // Chips 2, 3 and 4 become kinds 1, 2 and 3.
        Settings.SetaChipKind = static_cast<uint8_t>(chip - 1);
        KzvSelectSetaHandlers(Settings.SetaChipKind);
        break;
    case 5: SrtcInit(); SrtcReset(); break;
    case 6:
        // Compressed data and directory from the input itself.
        std::memcpy(Memory.Rom + 0x100000, ops, n < 0x1000 ? n : 0x1000);
        Spc7110Init();
        break;
    default: break;
    }

    // An incomplete operation at the end is dropped.
    for (size_t i = 0; i + 2 < n; i += 3) {
        const bool write = ops[i] & 0x80;
        // Bit 7 of the first byte is the direction, which leaves 15 address bits: C1 23 is a write
        // with low = 0x4123.
        const uint16_t low = static_cast<uint16_t>((ops[i] & 0x7F) << 8 | ops[i + 1]);
        const uint8_t v = ops[i + 2];
        gClock += v;
        switch (chip) {
        case 0: {
            const uint16_t a = static_cast<uint16_t>(0x6000 | (low & 0x1FFF));
            write ? KzvObc1Write(v, a) : (void)KzvObc1Read(a);
            Check(kObc1SnapshotBlock);
            break;
        }
        case 1: {
            // Bit 14 picks the registers at 0x7F40-0x7F9F over the range 0x6000-0x7FFF: low =
            // 0x4123 gives 0x7F83.
            const uint16_t a = (low & 0x4000) ? static_cast<uint16_t>(0x7F40 + (low % 0x60))
                                              : static_cast<uint16_t>(0x6000 | (low & 0x1FFF));
            write ? KzvCx4SetByte(v, a) : (void)KzvCx4GetByte(a);
            break;
        }
        case 2: case 3: {
            const uint32_t a = ((low & 0x4000) ? 0x680000u : 0x600000u) | (low & 0x3FFF);
            write ? KzvSetaDspWrite(v, a) : (void)KzvSetaDspRead(a);
            break;
        }
        case 4: {
            const uint16_t a = static_cast<uint16_t>(0x3800 | (low & 0x7));
            write ? KzvSt018Write(v, a) : (void)KzvSt018Read(a);
            break;
        }
        case 5:
            write ? SrtcWrite(v, 0x2801) : (void)SrtcRead(0x2800);
            // Comes before Check so that the record is judged as the pre-save step leaves it.
            SrtcPreSave();
            Check(kSrtcSnapshotBlock);
            break;
        case 6: {
            const uint16_t a = static_cast<uint16_t>(0x4800 + (low % 0x50));
            write ? Spc7110WriteRegister(v, a) : (void)Spc7110ReadRegister(a);
            // Bit 13 adds a data ROM read in banks $D0-$DF or $F0-$FF: low = 0x2123 reads
            // 0xF32123.
            if (low & 0x2000)
                (void)Spc7110ReadDataRom(0xD00000u | (static_cast<uint32_t>(low & 0x2F) << 16) | low);
            Spc7110PreSave();
            Check(kSpc7110SnapshotBlock);
            break;
        }
        default:
            break;
        }
    }
    // Only the Seta cases set this, so it is cleared for the next input.
    Settings.SetaChipKind = 0;
    return 0;
}
