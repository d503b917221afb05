/*
 * Carries out the reads and writes that the CPU and DMA make to the picture registers, and passes
 * those for the sound ports and cartridge chips on. A write is dispatched by address to a writer
 * made for that one register, which updates Ppu and stores the raw byte in the register file.
 * Drawing lags behind the beam, so changes to OAM, CGRAM and the change-tested registers first
 * draw the lines already latched, which must still show the old values. The DMA run functions
 * leave the same state as writing the bytes one at a time, and they share the port addresses and
 * byte flips in Ppu with the single writes. Reads can have side effects too, such as stepping an
 * address or flipping a byte selector.
 */
#include "core/ppu/registers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/apu/apu.h"
#include "core/chips/bsx.h"
#include "core/chips/msu1.h"
#include "core/chips/srtc.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/counters.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/scanline.h"
#include "core/ppu/tile_cache.h"
#include "core/sa1/sa1.h"
#include "core/superfx/superfx.h"

// VRAM step in words by $2115 bits 0-1, and the address translation by bits 2-3.
static constexpr uint8_t kVramIncrements[4] = {1, 32, 128, 128};
static constexpr uint16_t kTranslationCounts[4] = {0, 32, 64, 128};
// Entry 0 is not used, because the $2115 write leaves the shift alone when bits 2-3 are zero.
static constexpr uint16_t kTranslationShifts[4] = {0, 5, 6, 7};

static inline uint8_t *IoFile()
{
    return Memory.IoRegisters;
}

// Has to be called before a change to anything the waiting lines still depend on; called after it,
// those lines would be drawn with the new value. When no line waits it costs one comparison.
void KzvFlushPendingLines()
{
    if (PpuInternals.FirstUndrawnLine != PpuInternals.LatchedLineEnd) {
        KzvRenderToLine();
    }
}

// ---------------------------------------------------------------------------------------------
// VRAM port

static inline uint32_t LinearVramByteAddress()
{
    // Video RAM has 32 Ki words, so bit 15 of the address is dropped: word 0x8001 is byte 2, the
    // same as word 1.
    return (static_cast<uint32_t>(Ppu.VMA.Address) & 0x7FFF) * 2;
}

static inline uint32_t TranslatedVramByteAddress()
{
    const uint32_t a = Ppu.VMA.Address;
    const uint32_t n = Ppu.VMA.FullGraphicCount;
    if (n == 0) {
        return LinearVramByteAddress();
    }
    const uint32_t m = Ppu.VMA.Mask1;
    // Rotates the low address bits covered by the mask: the lower part moves up by three and the
    // top three bits drop to the bottom. With count 32 (mask 255, shift 5), address 0x123 splits
    // into 0x100 and 0x23; 0x23 gives 3 << 3 = 24 plus 1, so the word is 0x119.
    const uint32_t word = (a & ~m) + (((a & m) & (n - 1)) << 3) + ((a & m) >> (Ppu.VMA.Shift & 15));
    return (word * 2) & 0xFFFF;
}

static inline void InvalidateTilesAt(uint32_t a)
{
    // Writes also work without tile caches; there is then nothing to invalidate.
    if (TileValidityBuffers[0] != nullptr) {
        KzvInvalidateTileCaches(a);
    }
}

static inline bool VramWriteBlocked()
{
    return Settings.VramAccessBlocking && !Ppu.ForcedBlanking && Cpu.V_Counter < Ppu.ScreenHeight + 1;
}

// A byte that does not change keeps the conversions that read it.
static inline void VramPortWrite(uint8_t value, uint32_t high, uint32_t byteAddress)
{
    // A blocked write loses its byte, but the address below still steps, so later bytes land where
    // they would have.
    if (!VramWriteBlocked()) {
        const uint32_t a = (byteAddress + high) & 0xFFFF;
        if (Memory.Vram[a] != value) {
            Memory.Vram[a] = value;
            InvalidateTilesAt(a);
        }
    }
    // The address moves after the half that $2115 bit 7 selects. With High at 1, a low-byte write
    // leaves the address in place for the high byte that follows.
    if (Ppu.VMA.High == high) {
        Ppu.VMA.Address = static_cast<uint16_t>(Ppu.VMA.Address + Ppu.VMA.Increment);
    }
}

void KzvVramPortWriteLow(uint8_t value)
{
    VramPortWrite(value, 0, LinearVramByteAddress());
}

void KzvVramPortWriteHigh(uint8_t value)
{
    VramPortWrite(value, 1, LinearVramByteAddress());
}

// Also correct with a translation count of 0, since the address function then falls back to the
// linear one.
void KzvVramPortWriteLowRemapped(uint8_t value)
{
    VramPortWrite(value, 0, TranslatedVramByteAddress());
}

void KzvVramPortWriteHighRemapped(uint8_t value)
{
    VramPortWrite(value, 1, TranslatedVramByteAddress());
}

// Copies n bytes from src into video RAM at a (a + n at most 65536). The tile caches forget each
// 16-byte group whose bytes change: every conversion that reads a byte of such a group reads all
// of it. Uploads often send tiles that are already there, and those keep their conversions.
static void StoreVramBytes(uint8_t *vram, uint32_t a, const uint8_t *src, uint32_t n, bool caches)
{
    // With no conversions to protect, a plain copy is enough.
    if (!caches) {
        std::memcpy(vram + a, src, n);
        return;
    }
    // Tests the whole run first, so an upload of data that is already there ends after one
    // comparison.
    if (std::memcmp(vram + a, src, n) == 0) {
        return;
    }
    for (const uint32_t end = a + n; a != end;) {
        // The first part ends at the next 16-byte boundary and the rest go in whole groups: from
        // 0x123A it is 6 bytes, then 16 at a time. The last part may be shorter.
        const uint32_t part = std::min(16 - (a & 15), end - a);
        uint8_t *const dst = vram + a;
        bool same;
        if (part == 16) {
            uint64_t x[2], y[2];
            // Loaded through memcpy because neither pointer has to be aligned for 64-bit access.
            std::memcpy(x, dst, 16);
            std::memcpy(y, src, 16);
            same = ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
        } else {
            same = std::memcmp(dst, src, part) == 0;
        }
        if (!same) {
            std::memcpy(dst, src, part);
            KzvInvalidateTileCaches(a);
        }
        src += part;
        a += part;
    }
}

// A DMA run to the port: Kind 0 writes the low byte, 1 the high byte, 2 alternates from
// firstHigh. The blocking test, the step and the address rule cannot change inside a run (no
// event falls in it), so they are read once. The tile caches forget per 16-byte group, once for
// the first byte of it that changes: nothing converts in a run.
template <int Kind, bool Remapped>
static void VramPortRun(const uint8_t *src, int32_t step, uint32_t count, uint32_t firstHigh)
{
    // The port state is read into locals and the address is written back at the end, so every way
    // out of this function has to store p.VMA.Address.
    KzvPpuState &p = Ppu;
    uint8_t *const vram = Memory.Vram;
    const bool blocked = VramWriteBlocked();
    const bool caches = TileValidityBuffers[0] != nullptr;
    const uint32_t stepHigh = p.VMA.High;
    const uint16_t increment = p.VMA.Increment;
    const uint32_t n = p.VMA.FullGraphicCount;
    const uint32_t m = p.VMA.Mask1;
    const uint32_t shift = p.VMA.Shift & 15;
    // The remapped variant can still be called with a count of 0, in which case the plain address
    // rule applies.
    const bool translate = Remapped && n != 0;
    uint16_t address = p.VMA.Address;
    uint32_t high = Kind == 2 ? firstHigh : static_cast<uint32_t>(Kind);
    // Group numbers go up to 0xFFF, so this start value matches none and the first change is
    // reported.
    uint32_t lastGroup = ~0u;
    auto oneByte = [&]() {
        const uint8_t value = *src;
        src += step;
        // A blocked byte still consumes its source byte and steps the address, as VramPortWrite
        // does.
        if (!blocked) {
            uint32_t byteAddress;
            if (translate) {
                const uint32_t a = address;
                byteAddress = ((a & ~m) + (((a & m) & (n - 1)) << 3) + ((a & m) >> shift)) * 2;
            } else {
                byteAddress = (static_cast<uint32_t>(address) & 0x7FFF) * 2;
            }
            const uint32_t a = (byteAddress + high) & 0xFFFF;
            if (vram[a] != value) {
                vram[a] = value;
                if (caches && (a >> 4) != lastGroup) {
                    lastGroup = a >> 4;
                    KzvInvalidateTileCaches(a);
                }
            }
        }
        // Tested with the half just written, so it has to come before the flip below.
        if (stepHigh == high) {
            address = static_cast<uint16_t>(address + increment);
        }
        if (Kind == 2) {
            high ^= 1;
        }
    };
    // A forward run with a step of one word after each high byte fills VRAM bytes in order,
    // wrapping at the end of its 32 Ki words.
    if (Kind == 2 && !translate && !blocked && stepHigh == 1 && step == 1 && increment == 1) {
        // The half is part of the start address, so a run that begins with a high byte starts on
        // an odd byte.
        uint32_t a = (static_cast<uint32_t>(address) & 0x7FFF) * 2 + high;
        for (uint32_t left = count; left != 0;) {
            // Cuts the run at the end of video RAM: from 0xFFFE with 5 bytes left, 2 are stored
            // there and 3 from address 0. The part is at least 1, so the loop advances.
            const uint32_t part = std::min(left, 0x10000 - a);
            StoreVramBytes(vram, a, src, part, caches);
            src += part;
            left -= part;
            a = (a + part) & 0xFFFF;
        }
        // Counts the high bytes in the run, as the address stepped once for each. Starting with a
        // high byte, 4 bytes contain two of them, and (4 + 1) / 2 = 2.
        p.VMA.Address = static_cast<uint16_t>(address + (count + high) / 2);
        return;
    }
    uint32_t i = 0;
    if (Kind == 2 && !translate && !blocked && stepHigh == 1) {
        if (high == 1 && count != 0) { // the high byte of a word begun in the last run
            oneByte();
            ++i;
        }
        // Low and high byte of one word, then the step: the usual tile upload.
        for (; i + 2 <= count; i += 2) {
            // The word starts on an even byte, so both of its bytes lie in the same 16-byte group
            // and one invalidation covers them.
            const uint32_t a = (static_cast<uint32_t>(address) & 0x7FFF) * 2;
            // The second byte is taken at src[step], which also holds for fixed or backward
            // transfers.
            if (vram[a] != src[0] || vram[a + 1] != src[step]) {
                vram[a] = src[0];
                vram[a + 1] = src[step];
                if (caches && (a >> 4) != lastGroup) {
                    lastGroup = a >> 4;
                    KzvInvalidateTileCaches(a);
                }
            }
            src += 2 * step;
            address = static_cast<uint16_t>(address + increment);
        }
    }
    // Takes the odd byte left by the pair loop, or the whole run when it is blocked, translated,
    // writes one half only or steps after the low byte.
    for (; i < count; ++i) {
        oneByte();
    }
    p.VMA.Address = address;
}

void KzvVramPortDmaRun(const uint8_t *src, int32_t step, uint32_t count, KzvVramRunKind kind, bool remapped,
                       uint32_t firstHigh)
{
    using Run = void (*)(const uint8_t *, int32_t, uint32_t, uint32_t);
    static constexpr Run kRuns[2][3] = {
        {VramPortRun<0, false>, VramPortRun<1, false>, VramPortRun<2, false>},
        {VramPortRun<0, true>, VramPortRun<1, true>, VramPortRun<2, true>},
    };
    // The kind indexes the table directly, so its values have to match the order 0, 1, 2 of the
    // columns. firstHigh matters for the alternating kind only, and its lowest bit is enough.
    kRuns[remapped ? 1 : 0][static_cast<int>(kind)](src, step, count, firstHigh & 1);
}

void KzvRefreshVramReadBuffer()
{
    // Reads the word at the current address and does not step it; callers that advance the port do
    // so afterwards.
    const uint32_t a = Ppu.VMA.FullGraphicCount == 0 ? LinearVramByteAddress() : TranslatedVramByteAddress();
    Ppu.VRAMReadBuffer = static_cast<uint16_t>(Memory.Vram[a] | Memory.Vram[(a + 1) & 0xFFFF] << 8);
}

// ---------------------------------------------------------------------------------------------
// OAM port

static inline void FollowOamAddressWithRotation()
{
    // A sprite takes two words of the low table, so half the word address is the sprite number:
    // address 0x21 makes sprite 16 the first one.
    if (Ppu.OAMPriorityRotation && (Ppu.OAMAddr >> 1) != Ppu.FirstSprite) {
        Ppu.FirstSprite = static_cast<uint8_t>((Ppu.OAMAddr >> 1) & 0x7F);
        PpuInternals.SpriteLinesDirty = 1;
    }
}

// The word of a low-table address: drawn lines first when it changes, then its sprite record.
static inline void StoreLowTableWord(uint32_t address, uint8_t lo, uint8_t hi)
{
    KzvPpuState &p = Ppu;
    const uint32_t i = address * 2u;
    // Games often resend the whole sprite table. An unchanged word neither draws the waiting lines
    // nor makes the sprite lines be rebuilt.
    if (p.OAMData[i] == lo && p.OAMData[i + 1] == hi) {
        return;
    }
    KzvFlushPendingLines();
    p.OAMData[i] = lo;
    p.OAMData[i + 1] = hi;
    PpuInternals.SpriteLinesDirty = 1;
    KzvSpriteRecord &o = p.OBJ[address >> 1];
    if (address & 1) {
        // The lowest bit of the attribute byte is the ninth bit of the tile number. Low 0x20 and
        // high 0x31 give tile 0x120, palette 0, priority 3 and no flips.
        o.Name = static_cast<uint16_t>((hi << 8 | lo) & 0x1FF);
        o.Palette = (hi >> 1) & 7;
        o.Priority = (hi >> 4) & 3;
        o.HFlip = (hi >> 6) & 1;
        o.VFlip = hi >> 7;
    } else {
        o.VPos = hi;
        // Only the low byte comes from this table. The high byte carries the sign set by the high
        // table and has to be kept.
        o.HPos = static_cast<int16_t>((static_cast<uint16_t>(o.HPos) & 0xFF00) | lo);
    }
}

static inline void WriteOamByte(uint8_t b)
{
    KzvPpuState &p = Ppu;
    const uint32_t second = p.OAMFlip & 1;
    // In the low table the first byte is only held back; OAM changes when the second one arrives
    // and the word is complete.
    if (!second) {
        p.OAMWriteRegister = static_cast<uint16_t>((p.OAMWriteRegister & 0xFF00) | b);
    }
    if (p.OAMAddr & 0x100) {
        // The high table is 32 bytes long and repeats: the mask folds address 0x110 onto 0x100, so
        // the index stays within 512 to 543. Here a byte is stored at once, without waiting for
        // its pair.
        const uint32_t i = ((p.OAMAddr & 0x10F) * 2u + second) % kOamBytes;
        if (p.OAMData[i] != b) {
            KzvFlushPendingLines();
            p.OAMData[i] = b;
            PpuInternals.SpriteLinesDirty = 1;
            // One high-table byte serves four sprites with two bits each: byte 515 gives k = 3 and
            // sprites 12-15.
            const uint32_t k = i & 31;
            for (uint32_t j = 0; j < 4; ++j) {
                KzvSpriteRecord &o = p.OBJ[4 * k + j];
                const uint16_t low = static_cast<uint16_t>(o.HPos) & 0xFF;
                // The first bit of the pair is the sign of the horizontal position: a low byte of
                // 0xF0 becomes -16 when it is set and 240 when it is clear.
                o.HPos = static_cast<int16_t>(((b >> (2 * j)) & 1) ? (0xFF00 | low) : low);
                // Keeps the bit where it stands, so a large sprite may hold 2, 8, 32 or 128; test
                // for non-zero, not for 1.
                o.Size = static_cast<uint8_t>(b & (2u << (2 * j)));
            }
        }
    } else if (second) {
        p.OAMWriteRegister = static_cast<uint16_t>((p.OAMWriteRegister & 0x00FF) | b << 8);
        StoreLowTableWord(p.OAMAddr, static_cast<uint8_t>(p.OAMWriteRegister & 0xFF), b);
    }
    p.OAMFlip ^= 1;
    if (second) {
        // The address moves on after the second byte only and wraps from 0x1FF to 0.
        p.OAMAddr = (p.OAMAddr + 1) & 0x1FF;
        FollowOamAddressWithRotation();
    } else if (p.OAMPriorityRotation && (p.OAMAddr & 1)) {
        PpuInternals.SpriteLinesDirty = 1;
    }
}

void KzvWriteOamData(uint8_t b)
{
    WriteOamByte(b);
}

// Both bytes of a low-table word at once, the first byte of the pair due: what two WriteOamByte
// calls do.
static inline void WriteOamLowTableWord(uint8_t lo, uint8_t hi)
{
    KzvPpuState &p = Ppu;
    const uint32_t address = p.OAMAddr;
    // WriteOamByte makes the same mark at the first byte of an odd word, so both routes leave the
    // sprite lines in the same state.
    if (p.OAMPriorityRotation && (address & 1)) {
        PpuInternals.SpriteLinesDirty = 1;
    }
    p.OAMWriteRegister = static_cast<uint16_t>(hi << 8 | lo);
    StoreLowTableWord(address, lo, hi);
    p.OAMAddr = static_cast<uint16_t>((address + 1) & 0x1FF);
    FollowOamAddressWithRotation();
}

// What WriteOamLowTableWord does for `words` words in a row from the port's address, with
// priority rotation off (the address then moves on with no other effect) and the words inside the
// low table. Returns the source after them.
static const uint8_t *WriteOamLowTableWords(const uint8_t *src, int32_t step, uint32_t words)
{
    KzvPpuState &p = Ppu;
    uint32_t address = p.OAMAddr;
    uint8_t lo = 0, hi = 0;
    for (const uint32_t end = address + words; address != end; ++address) {
        lo = src[0];
        hi = src[step];
        src += 2 * step;
        StoreLowTableWord(address, lo, hi);
    }
    // Each word would overwrite this register, so the last one is enough. The caller passes at
    // least one word; with none, the register would be set to zero.
    p.OAMWriteRegister = static_cast<uint16_t>(hi << 8 | lo);
    // May end at 0x100, the first address of the high table, and needs no mask because the run
    // stops there.
    p.OAMAddr = static_cast<uint16_t>(address);
    return src;
}

void KzvOamPortDmaRun(const uint8_t *src, int32_t step, uint32_t count)
{
    KzvPpuState &p = Ppu;
    while (count != 0) {
        if (count >= 2 && !(p.OAMFlip & 1) && !(p.OAMAddr & 0x100) && !p.OAMPriorityRotation) {
            // Stops the batch where the low table ends. From address 0xF0 with 64 bytes, 16 words
            // go here and the other 32 bytes take the byte path into the high table.
            const uint32_t words = std::min<uint32_t>(count / 2, 0x100 - p.OAMAddr);
            src = WriteOamLowTableWords(src, step, words);
            count -= 2 * words;
        } else if (count >= 2 && !(p.OAMFlip & 1) && !(p.OAMAddr & 0x100)) {
            // With rotation on, every step of the address can change the first sprite, so words go
            // one at a time.
            WriteOamLowTableWord(src[0], src[step]);
            src += 2 * step;
            count -= 2;
        } else {
            // Also finishes a pair that was half written before the run; after it the faster word
            // paths can take over.
            WriteOamByte(*src);
            src += step;
            --count;
        }
    }
}

static uint8_t ReadOamData()
{
    KzvPpuState &p = Ppu;
    const uint32_t a = p.OAMAddr;
    // Reads use the same address and byte flip as writes, so mixing the two moves one shared
    // position.
    const uint32_t second = p.OAMFlip & 1;
    uint8_t result;
    if (a & 0x100) {
        const uint32_t i = ((a & 0x10F) * 2u) % kOamBytes;
        result = p.OAMData[(i + second) % kOamBytes];
    } else {
        result = p.OAMData[a * 2 + second];
    }
    if (second) {
        p.OAMAddr = (a + 1) & 0x1FF;
        FollowOamAddressWithRotation();
    }
    p.OAMFlip ^= 1;
    return result;
}

// The OAM address reload of V-blank and of a forced-blank $2100 write at its first line.
static void ReloadOamAddress()
{
    KzvPpuState &p = Ppu;
    // Port accesses move OAMAddr, while the saved address keeps what $2102 and $2103 last set. The
    // reload brings the port back there.
    p.OAMAddr = p.SavedOAMAddr & 0x1FF;
    const uint8_t first = p.OAMPriorityRotation ? static_cast<uint8_t>((p.OAMAddr >> 1) & 0x7F) : 0;
    // Half-finished pairs also mark the sprite lines, since the flip is dropped below.
    if ((p.OAMFlip & 1) || p.FirstSprite != first) {
        p.FirstSprite = first;
        PpuInternals.SpriteLinesDirty = 1;
    }
    p.OAMFlip = 0;
}

// ---------------------------------------------------------------------------------------------
// CGRAM port

static inline void WriteCgramByte(uint8_t b)
{
    KzvPpuState &p = Ppu;
    // A colour takes two writes: the first byte waits in CGSavedByte and CGRAM is untouched until
    // the second.
    if (!p.CGFLIP) {
        p.CGSavedByte = b;
        p.CGFLIP = 1;
        return;
    }
    // Bit 15 does not exist in a colour and is cut off: 0x1F followed by 0xFC is stored as 0x7C1F.
    const uint16_t w = static_cast<uint16_t>((b & 0x7F) << 8 | p.CGSavedByte);
    // Writing the same colour again costs no drawing. For a new one the waiting lines are drawn
    // first, because they have to use the old palette.
    if (w != p.CGDATA[p.CGADD]) {
        KzvFlushPendingLines();
        p.CGDATA[p.CGADD] = w;
        KzvRefreshPaletteEntry(p.CGADD);
    }
    p.CGADD = static_cast<uint8_t>(p.CGADD + 1);
    p.CGFLIP = 0;
}

void KzvWriteCgramData(uint8_t b)
{
    WriteCgramByte(b);
}

void KzvCgramPortDmaRun(const uint8_t *src, int32_t step, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        WriteCgramByte(*src);
        src += step;
    }
}

// ---------------------------------------------------------------------------------------------
// Register writes $2100-$2183

static void SetClipNibble(int layer, uint32_t n)
{
    // Each window has an invert bit and, above it, an enable bit. Nibble 0xB enables both windows
    // and inverts window 1 only, giving Inside 0 and 1.
    Ppu.ClipWindow1Enable[layer] = (n >> 1) & 1;
    Ppu.ClipWindow2Enable[layer] = (n >> 3) & 1;
    Ppu.ClipWindow1Inside[layer] = (n & 1) ? 0 : 1;
    Ppu.ClipWindow2Inside[layer] = (n & 4) ? 0 : 1;
}

static inline void WriteHOffset(KzvBgRegisters &bg, uint8_t b)
{
    // The previous byte is shared by the scroll registers of all four layers, and the low three
    // bits come from this layer's own old offset. Starting from zero, 0x34 gives 0x3400, and then
    // 0x01 gives 0x0100 | 0x30 | 4 = 0x0134.
    bg.HOffset = static_cast<uint16_t>(b << 8 | (Ppu.BGnxOFSbyte & ~7u) | ((bg.HOffset >> 8) & 7));
    Ppu.BGnxOFSbyte = b;
}

static inline void WriteVOffset(KzvBgRegisters &bg, uint8_t b)
{
    // Unlike the horizontal offset, this takes the whole previous byte, low three bits included.
    bg.VOffset = static_cast<uint16_t>(b << 8 | Ppu.BGnxOFSbyte);
    Ppu.BGnxOFSbyte = b;
}

static inline int16_t Mode7Word(uint8_t b)
{
    // Each write yields a complete word from the new byte and the one before it. Writing 0x00 then
    // 0x01 ends at 0x0100; the byte is shared by the matrix, centre and mode-7 scroll registers,
    // so their writes must not be reordered.
    const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(b << 8 | Ppu.M7byte));
    Ppu.M7byte = b;
    return w;
}

static void WriteSetini(uint8_t b, uint8_t old)
{
    KzvPpuInternals &in = PpuInternals;
    const uint8_t changed = b ^ old;
    if (changed & 8) {
        KzvFlushPendingLines();
        in.PseudoHires = b & 8;
    }
    Ppu.ScreenHeight = (b & 4) ? 239 : 224;
    // In double-height mode the frame has two rows per line, so 239 lines make 478 rows.
    in.FrameHeight = in.DoubleHeight ? Ppu.ScreenHeight * 2u : Ppu.ScreenHeight;
    if (changed & 3) {
        KzvFlushPendingLines();
        // Sprite interlace changes which rows of a sprite fall on a line, so the sprite lines are
        // rebuilt.
        if (changed & 2) {
            in.SpriteLinesDirty = 1;
        }
        in.BgInterlace = b & 1;
        in.ObjInterlace = b & 2;
    }
}

// The picture registers that only act when the value changes; the caller has flushed.
[[gnu::always_inline]] static inline void WriteChangedRegister(uint8_t b, uint16_t address, uint8_t old)
{
    KzvPpuState &p = Ppu;
    switch (address) {
    case 0x2100:
        // The stored byte may differ in the blanking bit alone; the colour tables are then still
        // right and are not rebuilt.
        if ((b & 15) != p.Brightness) {
            p.Brightness = b & 15;
            KzvApplyBrightness();
            // Comes after the brightness is applied, because the table is filled from the row
            // chosen there.
            if (IoFile()[0x2130] & 1)
                KzvUpdateDirectColourTable();
            if (p.Brightness > PpuInternals.MaxBrightness) {
                PpuInternals.MaxBrightness = p.Brightness;
            }
        }
        if ((b ^ old) & 0x80) {
            p.ForcedBlanking = b >> 7;
        }
        break;
    case 0x2101:
        PpuInternals.SpriteLinesDirty = 1;
        // The base moves in steps of 16 KiB and the second table in steps of 8 KiB: 0x62 gives
        // base 0x8000, offset 0 and size setting 3.
        p.OBJNameBase = static_cast<uint16_t>((b & 3) << 14);
        p.OBJNameSelect = static_cast<uint16_t>(((b >> 3) & 3) << 13);
        p.OBJSizeSelect = b >> 5;
        break;
    case 0x2105: {
        p.BGMode = b & 7;
        for (int k = 0; k < 4; ++k) {
            p.BG[k].BGSize = (b >> (4 + k)) & 1;
        }
        // Both bit 3 and mode 1 are needed, and 8 + 1 = 9. In other modes the bit has no effect on
        // the layer's priority.
        p.BG3Priority = (b & 15) == 9;
        // Below mode 5 the backgrounds are not interlaced, so the bit is taken from $2133 only
        // from mode 5 on.
        PpuInternals.BgInterlace = p.BGMode >= 5 ? (IoFile()[0x2133] & 1) : 0;
        break;
    }
    case 0x2106: {
        const uint32_t line = static_cast<uint32_t>(Cpu.V_Counter) & 0xFF;
        p.MosaicStart = line > p.ScreenHeight ? 0 : static_cast<uint8_t>(line);
        // The high nibble holds the block size minus one and the low nibble selects layers: 0x31
        // means 4-pixel blocks on BG1 alone.
        p.Mosaic = static_cast<uint8_t>((b >> 4) + 1);
        for (int k = 0; k < 4; ++k) {
            p.BGMosaic[k] = b & (1 << k);
        }
        break;
    }
    case 0x2107:
    case 0x2108:
    case 0x2109:
    case 0x210A: {
        KzvBgRegisters &bg = p.BG[address - 0x2107];
        bg.SCSize = b & 3;
        bg.SCBase = static_cast<uint16_t>((b & 0x7C) << 8);
        break;
    }
    case 0x210B:
    case 0x210C: {
        // One register serves two layers, the low nibble the first and the high nibble the second,
        // so $210C sets entries 2 and 3.
        const int k = (address - 0x210B) * 2;
        p.BG[k].NameBase = static_cast<uint16_t>((b & 7) << 12);
        p.BG[k + 1].NameBase = static_cast<uint16_t>(((b >> 4) & 7) << 12);
        break;
    }
    case 0x211A:
        p.Mode7Repeat = b >> 6;
        if (p.Mode7Repeat == 1) {
            p.Mode7Repeat = 0;
        }
        p.Mode7VFlip = (b >> 1) & 1;
        p.Mode7HFlip = b & 1;
        break;
    case 0x2123:
    case 0x2124:
    case 0x2125: {
        // $2123 covers BG1 and BG2, $2124 BG3 and BG4, and $2125 the sprites and the colour
        // window.
        const int layer = (address - 0x2123) * 2;
        p.RecomputeClipWindows = 1;
        SetClipNibble(layer, b & 15);
        SetClipNibble(layer + 1, b >> 4);
        break;
    }
    case 0x2126:
        p.Window1Left = b;
        p.RecomputeClipWindows = 1;
        break;
    case 0x2127:
        p.Window1Right = b;
        p.RecomputeClipWindows = 1;
        break;
    case 0x2128:
        p.Window2Left = b;
        p.RecomputeClipWindows = 1;
        break;
    case 0x2129:
        p.Window2Right = b;
        p.RecomputeClipWindows = 1;
        break;
    case 0x212A:
        p.RecomputeClipWindows = 1;
        for (int k = 0; k < 4; ++k) {
            p.ClipWindowOverlapLogic[k] = (b >> (2 * k)) & 3;
        }
        break;
    case 0x212B:
        p.RecomputeClipWindows = 1;
        p.ClipWindowOverlapLogic[4] = b & 3;
        p.ClipWindowOverlapLogic[5] = (b >> 2) & 3;
        break;
    case 0x212C:
    case 0x212D:
    case 0x212E:
    case 0x212F:
        // The screen bits are not decoded into the record here; the byte in the register file
        // carries them, and the clip spans are marked for rebuilding.
        p.RecomputeClipWindows = 1;
        break;
    case 0x2130:
        p.RecomputeClipWindows = 1;
        // Direct colour on: the table may be of a brightness set while it was off.
        if (b & 1)
            KzvUpdateDirectColourTable();
        break;
    case 0x2132: {
        const uint8_t c = b & 31;
        // The top three bits choose which channels take the value, and several may be set: 0x9F
        // sets blue alone to 31, while 0xFF sets all three.
        if (b & 0x80) {
            p.FixedColourBlue = c;
        }
        if (b & 0x40) {
            p.FixedColourGreen = c;
        }
        if (b & 0x20) {
            p.FixedColourRed = c;
        }
        break;
    }
    default: // $2131: read from the register file when drawing
        break;
    }
}

static inline bool IsChangeTestedRegister(uint16_t address)
{
    // The lower bound is left open because the writers are made for $2100 and up.
    return address <= 0x2101 || (address >= 0x2105 && address <= 0x210C) || address == 0x211A ||
           (address >= 0x2123 && address <= 0x2132);
}

// A $2132 write changes the picture only when a component it selects takes a new value: colour
// gradients that alternate red-green and blue writes every line often repeat the colour.
static inline bool FixedColourChanges(uint8_t b)
{
    // Comparing with the components catches what the last byte cannot: after 0x3F and 0x9F,
    // another 0x3F differs from the stored byte, yet red is already 31.
    const uint8_t c = b & 31;
    return ((b & 0x80) && Ppu.FixedColourBlue != c) || ((b & 0x40) && Ppu.FixedColourGreen != c) ||
           ((b & 0x20) && Ppu.FixedColourRed != c);
}

// One writer per register: with the address fixed, each keeps only its own case and tests.
template <uint16_t address> static void WritePictureRegister(uint8_t b)
{
    KzvPpuState &p = Ppu;
    uint8_t *io = IoFile();
    const uint8_t old = io[address];

    if (IsChangeTestedRegister(address)) {
        // The waiting lines are drawn while both the record and the register file still hold the
        // old values; the new byte is stored further down for that reason.
        if (b != old && (address != 0x2132 || FixedColourChanges(b))) {
            KzvFlushPendingLines();
            WriteChangedRegister(b, address, old);
        }
        // Stands outside the change test, so repeating the same byte reloads the address as well.
        // It looks at the old byte: what counts is that blanking was on before this write.
        if (address == 0x2100 && (old & 0x80) && Cpu.V_Counter == p.ScreenHeight + 1) {
            ReloadOamAddress();
        }
        io[address] = b;
        return;
    }

    switch (address) {
    case 0x2102: {
        // The ninth address bit comes from the last $2103 write, and $2103 takes the low byte from
        // $2102 likewise, so either register can be written alone.
        const uint16_t a = static_cast<uint16_t>((io[0x2103] & 1) << 8 | b);
        p.OAMFlip = p.OAMReadFlip = 0;
        p.OAMAddr = p.SavedOAMAddr = a;
        FollowOamAddressWithRotation();
        break;
    }
    case 0x2103: {
        const uint16_t a = static_cast<uint16_t>((b & 1) << 8 | io[0x2102]);
        p.OAMAddr = a;
        p.OAMPriorityRotation = b >> 7;
        if (p.OAMPriorityRotation) {
            // With rotation off, sprite 0 has the highest priority again, whatever the address is.
            FollowOamAddressWithRotation();
        } else if (p.FirstSprite != 0) {
            p.FirstSprite = 0;
            PpuInternals.SpriteLinesDirty = 1;
        }
        p.OAMFlip = p.OAMReadFlip = 0;
        p.SavedOAMAddr = a;
        break;
    }
    case 0x2104:
        KzvWriteOamData(b);
        break;
    case 0x210D:
        // The same byte feeds the BG1 scroll and the mode-7 scroll, each joined with its own
        // previous-byte latch.
        WriteHOffset(p.BG[0], b);
        p.M7HOFS = Mode7Word(b);
        break;
    case 0x210E:
        WriteVOffset(p.BG[0], b);
        p.M7VOFS = Mode7Word(b);
        break;
    case 0x210F:
    case 0x2111:
    case 0x2113:
        WriteHOffset(p.BG[(address - 0x210D) / 2], b);
        break;
    case 0x2110:
    case 0x2112:
    case 0x2114:
        WriteVOffset(p.BG[(address - 0x210E) / 2], b);
        break;
    case 0x2115: {
        p.VMA.High = b >> 7;
        p.VMA.Increment = kVramIncrements[b & 3];
        const uint32_t i = (b >> 2) & 3;
        if (i != 0) {
            p.VMA.FullGraphicCount = kTranslationCounts[i];
            p.VMA.Mask1 = static_cast<uint16_t>(kTranslationCounts[i] * 8 - 1);
            p.VMA.Shift = kTranslationShifts[i];
        } else {
            // Clearing the count is enough to switch translation off; mask and shift keep their
            // last values.
            p.VMA.FullGraphicCount = 0;
        }
        break;
    }
    case 0x2116:
        p.VMA.Address = static_cast<uint16_t>((p.VMA.Address & 0xFF00) | b);
        // Setting either half of the address fetches a word at once, which is what the next $2139
        // or $213A read returns.
        KzvRefreshVramReadBuffer();
        break;
    case 0x2117:
        p.VMA.Address = static_cast<uint16_t>(b << 8 | (p.VMA.Address & 0xFF));
        KzvRefreshVramReadBuffer();
        break;
    case 0x2118:
        if (p.VMA.FullGraphicCount) {
            KzvVramPortWriteLowRemapped(b);
        } else {
            KzvVramPortWriteLow(b);
        }
        break;
    case 0x2119:
        if (p.VMA.FullGraphicCount) {
            KzvVramPortWriteHighRemapped(b);
        } else {
            KzvVramPortWriteHigh(b);
        }
        break;
    case 0x211B:
        p.MatrixA = Mode7Word(b);
        // Only notes that the product is out of date; it is computed when $2134-$2136 is read, so
        // matrix writes made for drawing cost no multiplication.
        p.Need16x8Mulitply = 1;
        break;
    case 0x211C:
        p.MatrixB = Mode7Word(b);
        p.Need16x8Mulitply = 1;
        break;
    case 0x211D:
        p.MatrixC = Mode7Word(b);
        break;
    case 0x211E:
        p.MatrixD = Mode7Word(b);
        break;
    case 0x211F:
        p.CentreX = Mode7Word(b);
        break;
    case 0x2120:
        p.CentreY = Mode7Word(b);
        break;
    case 0x2121:
        p.CGADD = b;
        p.CGFLIP = p.CGFLIPRead = 0;
        break;
    case 0x2122:
        KzvWriteCgramData(b);
        break;
    case 0x2133:
        if (b != old) {
            WriteSetini(b, old);
        }
        break;
    case 0x2180:
        // While a transfer itself uses work RAM, the port neither stores nor moves its address.
        // The raw byte still goes to the register file below.
        if (!Cpu.InWRAMDMAorHDMA) {
            Memory.Wram[p.WRAM & 0x1FFFF] = b;
            p.WRAM = (p.WRAM + 1) & 0x1FFFF;
        }
        break;
    case 0x2181:
        if (!Cpu.InWRAMDMAorHDMA) {
            p.WRAM = (p.WRAM & 0x1FF00) | b;
        }
        break;
    case 0x2182:
        if (!Cpu.InWRAMDMAorHDMA) {
            // Replaces bits 8-15 and keeps the rest: 0x1ABCD with 0x20 becomes 0x120CD.
            p.WRAM = static_cast<uint32_t>(b) << 8 | (p.WRAM & 0x100FF);
        }
        break;
    case 0x2183:
        if (!Cpu.InWRAMDMAorHDMA) {
            p.WRAM = (p.WRAM & 0xFFFF) | static_cast<uint32_t>(b & 1) << 16;
        }
        break;
    default:
        if (address >= 0x2134 && address <= 0x213F) {
            return; // read-only: nothing is stored
        }
        break;
    }
    io[address] = b;
}

using PictureWriter = void (*)(uint8_t value);

template <size_t... I> static constexpr std::array<PictureWriter, sizeof...(I)> PictureWriters(std::index_sequence<I...>)
{
    return {{&WritePictureRegister<static_cast<uint16_t>(0x2100 + I)>...}};
}

// $2100-$2183 (the APU ports among them are never taken from here).
static constexpr std::array<PictureWriter, 0x84> kPictureWriters = PictureWriters(std::make_index_sequence<0x84>{});

void KzvWritePpuRegister(uint8_t value, uint16_t address)
{
    if (Cpu.InDMAorHDMA) {
        if (Cpu.CurrentDmaChannel >= 0 && DmaChannels[Cpu.CurrentDmaChannel & 7].ReverseTransfer) {
            return; // the A-bus side of a B-to-A transfer
        }
        // The B bus has 8 address lines, so an address past $21FF wraps within a transfer: $2205
        // acts as $2105.
        if (address > 0x21FF) {
            address = static_cast<uint16_t>(0x2100 + (address & 0xFF));
        }
    }
    // Keeps the address inside the 32 KiB register file it indexes below.
    address &= 0x7FFF;
    uint8_t *io = IoFile();
    if (Settings.HasMsu1 && (address & 0xFFF8) == 0x2000) {
        KzvMsu1WriteRegister(address & 7, value);
    } else if ((address & 0xFFC0) == 0x2140) {
        KzvApuWritePort(address & 3, value);
    } else if (address >= 0x2100 && address <= 0x2183) {
        // The writer stores the byte itself, or leaves it out for a read-only register, so the
        // store at the end is skipped.
        kPictureWriters[address - 0x2100](value);
        return;
    } else if (address > 0x2183) {
        if (Settings.HasSuperFX && address >= 0x3000 && address <= 0x32FF) {
            KzvWriteSuperFXPort(value, address);
            return;
        }
        if (Settings.HasSa1 && address >= 0x2200) {
            if (address <= 0x23FF) {
                KzvSa1WriteRegister(value, address);
                return;
            }
        } else if (Settings.HasBsx && address >= 0x2188 && address <= 0x219F) {
            // Does not return: the byte is also stored in the register file below, as it is for
            // the clock chip.
            KzvBsxSetPpuRegister(value, address);
        } else if (Settings.HasSrtc && address == 0x2801) {
            SrtcWrite(value);
        }
    }
    io[address] = value;
}

void KzvWriteBBusFromTransfer(uint8_t value, uint16_t address)
{
    // Picture registers skip the direction and wrap tests of KzvWritePpuRegister, so the caller
    // has to pass a B-bus address that is really the target. Sound ports and addresses above $2183
    // take the general route.
    if (address <= 0x2183 && (address & 0xFFC0) != 0x2140) {
        if (address >= 0x2100) {
            kPictureWriters[address - 0x2100](value);
        } else {
            IoFile()[address] = value;
        }
    } else {
        KzvWritePpuRegister(value, address);
    }
}

// Fixes the address at compile time, so the general route fits the one-argument form that the
// transfer table holds.
template <uint16_t address> static void WriteBBusRegister(uint8_t value)
{
    KzvWritePpuRegister(value, address);
}

template <size_t... I>
static constexpr std::array<KzvBBusWriter, sizeof...(I)> TransferWriters(std::index_sequence<I...>)
{
    // The second test keeps $2140-$217F away from the picture writers. Those entries and
    // $2184-$21FF go through the general write.
    return {{(I <= 0x83 && (I & 0xC0) != 0x40 ? &WritePictureRegister<static_cast<uint16_t>(0x2100 + I)>
                                                 : &WriteBBusRegister<static_cast<uint16_t>(0x2100 + I)>)...}};
}

const std::array<KzvBBusWriter, 256> KzvBBusTransferWriters = TransferWriters(std::make_index_sequence<256>{});

// ---------------------------------------------------------------------------------------------
// Register reads

static uint8_t ReadMultiplyResult(uint16_t address)
{
    uint8_t *io = IoFile();
    if (Ppu.Need16x8Mulitply) {
        // Multiplies 16 signed bits by the signed upper byte of MatrixB: 0x0100 times 0xFE is 256
        // x -2 = -512, read back as 0x00, 0xFE, 0xFF. The result stays in the register file until
        // a factor is written again.
        const int32_t product = static_cast<int32_t>(Ppu.MatrixA) *
                                static_cast<int8_t>(static_cast<uint16_t>(Ppu.MatrixB) >> 8);
        const uint32_t u = static_cast<uint32_t>(product);
        io[0x2134] = static_cast<uint8_t>(u);
        io[0x2135] = static_cast<uint8_t>(u >> 8);
        io[0x2136] = static_cast<uint8_t>(u >> 16);
        Ppu.Need16x8Mulitply = 0;
    }
    Ppu.OpenBus1 = io[address];
    return Ppu.OpenBus1;
}

static uint8_t ReadBeamCounter(uint8_t &flip, uint16_t latched)
{
    KzvApplyPendingGunLatch(0);
    uint8_t result;
    if (!flip) {
        result = static_cast<uint8_t>(latched & 0xFF);
    } else {
        // The second read supplies just bit 8; the other seven bits are left over from the last
        // value on this bus. The flip is passed by reference, so the two counters keep separate
        // read positions.
        result = static_cast<uint8_t>(((latched >> 8) & 1) | (Ppu.OpenBus2 & 0xFE));
    }
    flip ^= 1;
    Ppu.OpenBus2 = result;
    return result;
}

static uint8_t ReadPictureRegister(uint16_t address)
{
    KzvPpuState &p = Ppu;
    uint8_t *io = IoFile();
    switch (address) {
    case 0x2104:
    case 0x2105:
    case 0x2106:
    case 0x2108:
    case 0x2109:
    case 0x210A:
    case 0x2114:
    case 0x2115:
    case 0x2116:
    case 0x2118:
    case 0x2119:
    case 0x211A:
    case 0x2124:
    case 0x2125:
    case 0x2126:
    case 0x2128:
    case 0x2129:
    case 0x212A:
        // These registers cannot be read and return the last value that PPU1 put on its bus; the
        // write-only ones not listed here give the CPU's open bus instead.
        return p.OpenBus1;
    case 0x2134:
    case 0x2135:
    case 0x2136:
        return ReadMultiplyResult(address);
    case 0x2137:
        KzvLatchCounters(0);
        return p.OpenBus1;
    case 0x2138:
        p.OpenBus1 = ReadOamData();
        return p.OpenBus1;
    case 0x2139:
    case 0x213A: {
        const uint32_t high = address - 0x2139;
        const uint8_t result = static_cast<uint8_t>(high ? p.VRAMReadBuffer >> 8 : p.VRAMReadBuffer & 0xFF);
        if (p.VMA.High == high) {
            // The buffer is refilled before the address steps, so it lags one word behind. After
            // setting address 0x100, the first two full reads both return word 0x100 and the third
            // returns 0x101.
            KzvRefreshVramReadBuffer();
            p.VMA.Address = static_cast<uint16_t>(p.VMA.Address + p.VMA.Increment);
        }
        p.OpenBus1 = result;
        return result;
    }
    case 0x213B: {
        uint8_t result;
        const uint16_t c = p.CGDATA[p.CGADD];
        if (!p.CGFLIPRead) {
            result = static_cast<uint8_t>(c & 0xFF);
        } else {
            // A colour has 15 bits, so the top bit of the second byte comes from the open bus.
            // Reading has its own flip but shares CGADD with writing.
            result = static_cast<uint8_t>(((c >> 8) & 0x7F) | (p.OpenBus2 & 0x80));
            p.CGADD = static_cast<uint8_t>(p.CGADD + 1);
        }
        p.CGFLIPRead ^= 1;
        p.OpenBus2 = result;
        return result;
    }
    case 0x213C:
        return ReadBeamCounter(p.HBeamFlip, p.HBeamPosLatched);
    case 0x213D:
        return ReadBeamCounter(p.VBeamFlip, p.VBeamPosLatched);
    case 0x213E: {
        // Draws the waiting lines first, so that the sprite overflow flags of lines the beam has
        // already passed are in the result.
        KzvFlushPendingLines();
        const uint8_t result = static_cast<uint8_t>((p.OpenBus1 & 0x10) | KzvChipVersions.Ppu1 | p.Stat77Flags);
        p.OpenBus1 = result;
        return result;
    }
    case 0x213F: {
        KzvApplyPendingGunLatch(0);
        // Reading this status puts both beam counters back to their low byte, so a program can
        // read them in step again.
        p.HBeamFlip = p.VBeamFlip = 0;
        const uint8_t result = static_cast<uint8_t>((Settings.RegionPal ? 0x10 : 0) | (io[0x213F] & 0xC0) |
                                                    KzvChipVersions.Ppu2 | (p.OpenBus2 & 0x20));
        // Bit 6 is cleared after it has gone into the result, so one read reports it and the next
        // does not until it is set again.
        io[0x213F] &= static_cast<uint8_t>(~0x40);
        p.OpenBus2 = result;
        return result;
    }
    case 0x2180: {
        if (Cpu.InWRAMDMAorHDMA) {
            return CpuOpenBus;
        }
        const uint8_t result = Memory.Wram[p.WRAM & 0x1FFFF];
        // The address steps on reads as on writes and wraps at 128 KiB.
        p.WRAM = (p.WRAM + 1) & 0x1FFFF;
        return result;
    }
    default:
        return CpuOpenBus;
    }
}

uint8_t KzvReadPpuRegister(uint16_t address)
{
    address &= 0x7FFF;
    if (Settings.HasMsu1 && (address & 0xFFF8) == 0x2000) {
        return KzvMsu1ReadRegister(address & 7);
    }
    if (address < 0x2100) {
        return CpuOpenBus;
    }
    if (Cpu.InDMAorHDMA) {
        if (Cpu.CurrentDmaChannel >= 0 && !DmaChannels[Cpu.CurrentDmaChannel & 7].ReverseTransfer) {
            // Wrap and direction are handled as in KzvWritePpuRegister, with the direction test
            // reversed because here the B bus is the source.
            return CpuOpenBus; // the A-bus side of an A-to-B transfer
        }
        if (address > 0x21FF) {
            address = static_cast<uint16_t>(0x2100 + (address & 0xFF));
        }
    }
    if ((address & 0xFFC0) == 0x2140) {
        return KzvApuReadPort(address & 3);
    }
    if (address <= 0x2183) {
        return ReadPictureRegister(address);
    }
    if (Settings.HasSuperFX && address >= 0x3000 && address <= 0x32FF) {
        return KzvReadSuperFXPort(address);
    }
    // Takes every address from $2200 up, so the clock chip further down is reached only on a
    // cartridge without this one.
    if (Settings.HasSa1 && address >= 0x2200) {
        return KzvSa1ReadRegister(address, CpuOpenBus);
    }
    if (Settings.HasBsx && address >= 0x2188 && address <= 0x219F) {
        return KzvBsxGetPpuRegister(address);
    }
    if (Settings.HasSrtc && address == 0x2800) {
        return SrtcRead();
    }
    return CpuOpenBus;
}
