// Satellaview receiver: registers $2188-$219F, the two data streams read from files in the
// game's directory, and the time packet of channel 0.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/chips/bsx.h"
#include "core/chips/rtc.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/paths.h"
#include "libretro/core_services.h"

namespace {

constexpr int kGameDirectoryKind = 12;
// The packet queue counts in 16 bits: a longer file could not be announced, so no more is read.
constexpr size_t kMaxStreamBytes = size_t{0xFFFF} * kBsxPacketSize;

// The latches gate the reads, file_counter is the number of the next file to open, and queue
// counts the packets not yet announced as taken. Data bytes advance position on their own, without
// touching queue.
struct BsxStreamState {
    bool prefix_latch;
    bool data_latch;
    bool loaded;
    bool first_packet;
    uint8_t file_counter;
    uint16_t queue;
    std::vector<uint8_t> data; // the open file's bytes
    size_t position;
};

BsxStreamState g_streams[2];

// Register index (address - $2180) of a stream's first register ($2188 or $218E).
uint32_t StreamBase(int stream) { return stream == 0 ? 0x08 : 0x0E; }

// Fourteen bits, since WriteStream keeps six bits of the high register. Channel 0 is the time
// packet and needs no file.
uint16_t Channel(int stream)
{
    const uint32_t base = StreamBase(stream);
    return static_cast<uint16_t>(BsxState.PPU[base + 1] << 8 | BsxState.PPU[base]);
}

// Leaves queue, the latches and file_counter alone, because the queue read still needs the counter
// after a failed open.
void CloseStream(BsxStreamState &s)
{
    s.data.clear();
    s.data.shrink_to_fit();
    s.position = 0;
    s.loaded = false;
}

// Reads at most `limit` bytes of a file; false when it cannot be opened.
bool ReadBoundedFile(const std::string &path, std::vector<uint8_t> &out, size_t limit)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    out.clear();
    uint8_t chunk[4096];
    // A short read means the end of the file or an error; what was read so far is kept in both
    // cases.
    while (out.size() < limit) {
        const size_t want = std::min(sizeof chunk, limit - out.size());
        const size_t got = std::fread(chunk, 1, want, file);
        out.insert(out.end(), chunk, chunk + got);
        if (got < want)
            break;
    }
    std::fclose(file);
    return true;
}

// Moves the stream through its numbered files: when no packets are left it opens the next one, and
// after the last it starts again at 0. With files 0 and 1 present the order is 0, 1, 0, 1.
uint8_t ReadQueueSize(int stream)
{
    BsxStreamState &s = g_streams[stream];
    if (!s.prefix_latch || !s.data_latch)
        return 0;
    if (Channel(stream) == 0)
        return 1;
    if (s.queue == 0) {
        KzvBsxOpenStreamFile(stream, s.file_counter);
        ++s.file_counter;
    }
    if (!s.loaded) {
        // The counter has already moved on, so a value of 1 means that file 0 itself was missing
        // and there is nothing to go back to.
        if (s.file_counter < 2)
            return 0;
        // File 0 is opened directly below, so the next one due is 1.
        s.file_counter = 1;
        KzvBsxOpenStreamFile(stream, 0);
        if (!s.loaded)
            return 0;
    }
    // The register reports at most 127 packets, so a queue of 300 reads as $7F until it falls
    // below $80.
    const uint8_t size = s.queue >= 0x80 ? 0x7F : static_cast<uint8_t>(s.queue);
    BsxState.PPU[StreamBase(stream) + 2] = size;
    return size;
}

// Each read takes one packet off the queue while a file is loaded, so reading has an effect. Bit 4
// marks the first packet of a file and bit 7 the last; a file of one packet gives $90, the same as
// the time channel.
uint8_t ReadPacketStatus(int stream)
{
    BsxStreamState &s = g_streams[stream];
    uint8_t *regs = BsxState.PPU + StreamBase(stream);
    if (!s.prefix_latch)
        return 0;
    uint8_t value;
    if (Channel(stream) == 0) {
        value = regs[3] = 0x90;
    } else {
        value = regs[3];
        if (s.loaded) {
            value = s.first_packet ? 0x10 : 0x00;
            s.first_packet = false;
            --s.queue;
            if (s.queue == 0)
                value |= 0x80;
            regs[3] = value;
        }
    }
    // Collects the bits of successive packets until ReadStatus clears them.
    regs[5] |= value;
    return value;
}

// Past the end of the file it gives $FF, which pads a last packet that is not full. With no file
// loaded it repeats the last byte delivered.
uint8_t ReadData(int stream)
{
    BsxStreamState &s = g_streams[stream];
    uint8_t *regs = BsxState.PPU + StreamBase(stream);
    if (!s.data_latch)
        return 0;
    uint8_t value;
    if (Channel(stream) == 0)
        value = KzvBsxTimePacketByte();
    else if (s.loaded)
        value = s.position < s.data.size() ? s.data[s.position++] : 0xFF;
    else
        value = regs[4];
    regs[4] = value;
    return value;
}

// Reading clears the register, so each collected status is reported once.
uint8_t ReadStatus(int stream)
{
    uint8_t &status = BsxState.PPU[StreamBase(stream) + 5];
    const uint8_t value = status;
    status = 0;
    return value;
}

void WriteStream(int stream, uint32_t reg, uint8_t value)
{
    BsxStreamState &s = g_streams[stream];
    uint8_t *regs = BsxState.PPU + StreamBase(stream);
    switch (reg) {
    case 0:
    case 1:
        if (reg == 1)
            value &= 0x3F;
        // Writing the value already held makes the next open start at file 0. The comparison
        // follows the masking, so $C1 written to the high register counts as $01.
        if (value == regs[reg])
            s.file_counter = 0;
        regs[reg] = value;
        break;
    case 3:
        s.prefix_latch = value != 0;
        break;
    case 4:
        // Writing this register on channel 0 rewinds the time packet, even when the value turns
        // the latch off.
        if (Channel(stream) == 0)
            BsxState.out_index = 0;
        s.data_latch = value != 0;
        break;
    default:
        break;
    }
}

std::tm LocalTime(int64_t seconds)
{
    const std::time_t now = static_cast<std::time_t>(seconds);
    // The two platforms' functions take their arguments in opposite order; both fill the caller's
    // own structure instead of a shared one.
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace

void KzvBsxOpenStreamFile(int stream, uint8_t number)
{
    BsxStreamState &s = g_streams[stream & 1];
    // Closing first means that a file that cannot be opened leaves the stream unloaded, which is
    // how ReadQueueSize notices it.
    CloseStream(s);
    // The name is made of numbers only, so it always stays inside the game's directory.
    char name[32];
    std::snprintf(name, sizeof name, "BSX%04X-%d.bin", static_cast<unsigned>(Channel(stream & 1)), number);
    const std::string path = KzvAssemblePath("", KzvDirectoryFor(kGameDirectoryKind), name, "");
    if (!ReadBoundedFile(path, s.data, kMaxStreamBytes))
        return;
    // Rounds up, so a file of 30 bytes counts as 2 packets and ReadData supplies the missing 14
    // bytes.
    s.queue = static_cast<uint16_t>((s.data.size() + kBsxPacketSize - 1) / kBsxPacketSize);
    BsxState.PPU[StreamBase(stream & 1) + 5] = 0;
    s.first_packet = true;
    s.loaded = true;
}

uint8_t KzvBsxTimePacketByte()
{
    KzvBsxState &s = BsxState;
    const std::tm t = LocalTime(KzvRtcHostTime());
    const uint32_t year = static_cast<uint32_t>(t.tm_year + 1900);
    // The C library counts months and weekdays from 0, so both get 1 added, and the year is stored
    // low byte first: 2000 is $07D0, giving $D0 then $07. These are the first 18 bytes; the other
    // 5 of the packet are sent as they stand in test2192.
    const uint8_t head[18] = {0, 0, 0, 0, 0x10, 0x01, 0x01, 0x00, 0, 0,
                              static_cast<uint8_t>(t.tm_sec), static_cast<uint8_t>(t.tm_min),
                              static_cast<uint8_t>(t.tm_hour), static_cast<uint8_t>(t.tm_wday + 1),
                              static_cast<uint8_t>(t.tm_mday), static_cast<uint8_t>(t.tm_mon + 1),
                              static_cast<uint8_t>(year & 0xFF), static_cast<uint8_t>(year >> 8)};
    std::copy(head, head + sizeof head, s.test2192);
    if (s.out_index >= kBsxTimePacketLength)
        s.out_index = 0;
    const uint8_t value = s.test2192[s.out_index];
    // The position wraps from 22 to 0, which also keeps it valid for the snapshot check.
    if (++s.out_index >= kBsxTimePacketLength)
        s.out_index = 0;
    return value;
}

// Unlike CloseStream, this also clears latches, counter and queue, so the program must set the
// latches again before it receives anything.
void KzvBsxCloseStreams()
{
    for (BsxStreamState &s : g_streams) {
        CloseStream(s);
        s.prefix_latch = s.data_latch = s.first_packet = false;
        s.file_counter = 0;
        s.queue = 0;
    }
}

uint8_t KzvBsxGetPpuRegister(uint16_t address)
{
    if (address < 0x2188 || address > 0x219F)
        return CpuOpenBus;
    // $219A-$219F hold nothing readable, while $2194-$2199 below give back their stored bytes.
    if (address >= 0x219A)
        return CpuOpenBus;
    if (address >= 0x2194)
        return BsxState.PPU[address - 0x2180];
    const int stream = address >= 0x218E ? 1 : 0;
    // Both streams share one numbering: $2191 belongs to stream 1 and gives $11 - $0E = 3, the
    // packet status. Registers 2 to 5 change state when read, so they must not be read just to
    // look.
    const uint32_t reg = address - 0x2180 - StreamBase(stream);
    switch (reg) {
    case 2:
        return ReadQueueSize(stream);
    case 3:
        return ReadPacketStatus(stream);
    case 4:
        return ReadData(stream);
    case 5:
        return ReadStatus(stream);
    default:
        return BsxState.PPU[address - 0x2180];
    }
}

void KzvBsxSetPpuRegister(uint8_t value, uint16_t address)
{
    // Of the registers after the streams, only $2194 (low four bits) and $2197 can be written;
    // other addresses are ignored.
    if (address >= 0x2188 && address <= 0x2193) {
        const int stream = address >= 0x218E ? 1 : 0;
        WriteStream(stream, address - 0x2180 - StreamBase(stream), value);
    } else if (address == 0x2194)
        BsxState.PPU[0x14] = value & 0x0F;
    else if (address == 0x2197)
        BsxState.PPU[0x17] = value;
}
