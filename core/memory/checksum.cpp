#include "core/memory/checksum.h"

#include <bit>
#include <cstring>

#include "core/memory/settings.h"

// The byte loops over whole images give a coverage-guided fuzzer nothing to steer by and cost
// it most of a large image's load; they are left out of its instrumentation. Under the address
// checker they are not checked access by access either: each loop reads one contiguous range,
// which CheckReadable checks whole at entry (the same faults found, one check instead of nine
// per eight bytes).
#if defined(__clang__)
#define KZV_RANGE_LOOP __attribute__((no_sanitize("coverage", "address")))
#else
#define KZV_RANGE_LOOP
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZV_CHECK_RANGES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KZV_CHECK_RANGES 1
#endif
#if defined(KZV_CHECK_RANGES)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Slicing by eight: table k holds the CRC of a byte followed by k zero bytes, so that eight
// bytes fold into the register with eight independent look-ups instead of eight dependent ones.
// Plain arrays: the loops index them with built-in subscripts, as they call no function that
// carries other instrumentation than theirs (such a call would not be inlined).
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    auto &t = tables.t;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// Eight bytes as a little-endian number, whatever the host's byte order and the address.
KZV_RANGE_LOOP inline uint64_t Load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i, v >>= 8)
            r = r << 8 | (v & 0xFF);
        v = r;
    }
    return v;
}

// Reports a read of [data, data + length) that touches memory the address checker has poisoned,
// as the checked loop would have.
inline void CheckReadable(const uint8_t *data, size_t length)
{
#if defined(KZV_CHECK_RANGES)
    if (length == 0)
        return;
    if (void *bad = __asan_region_is_poisoned(const_cast<uint8_t *>(data), length))
        __asan_report_error(reinterpret_cast<void *>(__builtin_return_address(0)), __builtin_frame_address(0),
                            __builtin_frame_address(0), bad, 0, length);
#else
    (void)data;
    (void)length;
#endif
}

bool IsBsxPack() { return Settings.HasBsx && !Settings.BsxBiosIsCartridge; }

uint32_t BsxHeaderBase(const KzvCartMemory &m) { return m.LayoutHiRom ? 0xFFB0 : 0x7FB0; }

} // namespace

KZV_RANGE_LOOP uint16_t KzvSumBytes(const uint8_t *data, uint32_t length)
{
    // Eight bytes at a time: their even and odd bytes add up in four 16-bit lanes, which are
    // folded into the sum before any lane can overflow (128 words add at most 128 * 510).
    CheckReadable(data, length);
    uint32_t sum = 0;
    uint32_t i = 0;
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
    while (length - i >= 8) {
        uint64_t lanes = 0;
        const uint32_t words = (length - i) / 8 < 128 ? (length - i) / 8 : 128;
        for (uint32_t w = 0; w < words; ++w, i += 8) {
            const uint64_t v = Load64(data + i);
            lanes += (v & kLanes) + ((v >> 8) & kLanes);
        }
        lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
        sum += static_cast<uint32_t>(lanes) + static_cast<uint32_t>(lanes >> 32);
    }
    for (; i < length; ++i)
        sum += data[i];
    return static_cast<uint16_t>(sum);
}

KZV_RANGE_LOOP uint16_t KzvMirroredChecksum(const uint8_t *data, uint32_t &length, uint32_t block)
{
    const uint32_t n = length;
    while (block != 0 && (block & n) == 0)
        block >>= 1;
    const uint16_t s1 = KzvSumBytes(data, block);
    uint32_t r = n - block;
    if (r == 0)
        return s1;
    uint16_t s2 = KzvMirroredChecksum(data + block, r, block >> 1);
    while (r < block) {
        r <<= 1;
        s2 = static_cast<uint16_t>(s2 << 1);
    }
    length = block << 1;
    return static_cast<uint16_t>(s1 + s2);
}

KZV_RANGE_LOOP uint32_t KzvCrc32(const uint8_t *data, size_t length, uint32_t crc)
{
    CheckReadable(data, length);
    const auto &t = kCrcTables.t;
    crc = ~crc;
    size_t i = 0;
    for (; length - i >= 8; i += 8) {
        const uint64_t v = Load64(data + i) ^ crc;
        crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
              t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    }
    for (; i < length; ++i)
        crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint16_t KzvImageChecksum(const KzvCartMemory &m)
{
    // Every caller keeps CalculatedSize within the ROM buffer.
    const uint32_t size = m.CalculatedSize <= kRomBufferSize ? m.CalculatedSize : kRomBufferSize;
    if (IsBsxPack()) {
        const uint32_t base = BsxHeaderBase(m);
        uint16_t sum = KzvSumBytes(m.Rom, size);
        if (base + 48 <= size)
            sum = static_cast<uint16_t>(sum - KzvSumBytes(m.Rom + base, 48));
        return sum;
    }
    if (Settings.HasSpc7110) {
        const uint16_t sum = KzvSumBytes(m.Rom, size);
        return size == 0x300000 ? static_cast<uint16_t>(sum << 1) : sum;
    }
    if (size % 0x8000 != 0)
        return KzvSumBytes(m.Rom, size);
    uint32_t length = size;
    return KzvMirroredChecksum(m.Rom, length, 0x800000);
}

uint32_t KzvImageCrc32(KzvCartMemory &m)
{
    const uint32_t size = m.CalculatedSize <= kRomBufferSize ? m.CalculatedSize : kRomBufferSize;
    if (!IsBsxPack())
        return KzvCrc32(m.Rom, size);
    const uint32_t at = BsxHeaderBase(m) + 0x26; // the type bytes at $7FD6/$7FD7 or $FFD6/$FFD7
    const uint8_t saved0 = m.Rom[at], saved1 = m.Rom[at + 1];
    m.Rom[at] = 0x42;
    m.Rom[at + 1] = 0x00;
    const uint32_t crc = KzvCrc32(m.Rom, size);
    m.Rom[at] = saved0;
    m.Rom[at + 1] = saved1;
    return crc;
}

bool KzvChecksumIsGood(const KzvCartMemory &m)
{
    return m.HeaderChecksum + m.HeaderComplement == 0xFFFF &&
           static_cast<uint32_t>(m.HeaderChecksum) == m.CalculatedChecksum;
}
