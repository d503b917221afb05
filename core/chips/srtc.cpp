// S-RTC. Bytes 0-12 of the clock data: seconds, minutes, hours and day as units and tens, the
// month 1-12, the year - 1000 as units, tens, hundreds, and the weekday.
#include "core/chips/srtc.h"

#include <cstring>

#include "core/chips/rtc.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"

namespace {

// Emulates the clock chip as a small state machine: nibbles written at $2801 select a mode or set
// date digits, and reads at $2800 step through the digits. The digits live in RtcData, while Srtc
// holds only the mode and the position. Time does not tick by itself; SrtcUpdateTime adds the host
// seconds elapsed since the shared time base and then moves that base. The snapshot blocks at the
// end save the state and the digits separately.
enum SrtcMode { ModeReady = 0, ModeCommand = 1, ModeRead = 2, ModeWrite = 3 };
constexpr int kDigits = 13;
constexpr int kWeekdayByte = 12;
// Leaves headroom so that adding the stored seconds to the difference cannot overflow 64 bits.
constexpr int64_t kMaxCatchUp = (int64_t{1} << 62) - 1;

KzvRtcDateTime DateFromBytes()
{
    const uint8_t *r = RtcData;
    KzvRtcDateTime t{};
    t.second = r[0] + 10 * r[1];
    t.minute = r[2] + 10 * r[3];
    t.hour = r[4] + 10 * r[5];
    t.day = r[6] + 10 * r[7];
    t.month = r[8];
    t.year = r[9] + 10 * r[10] + 100 * r[11] + 1000;
    t.weekday = r[12];
    return t;
}

void DateToBytes(const KzvRtcDateTime &t)
{
    uint8_t *r = RtcData;
    r[0] = static_cast<uint8_t>(t.second % 10);
    r[1] = static_cast<uint8_t>(t.second / 10);
    r[2] = static_cast<uint8_t>(t.minute % 10);
    r[3] = static_cast<uint8_t>(t.minute / 10);
    r[4] = static_cast<uint8_t>(t.hour % 10);
    r[5] = static_cast<uint8_t>(t.hour / 10);
    r[6] = static_cast<uint8_t>(t.day % 10);
    r[7] = static_cast<uint8_t>(t.day / 10);
    r[8] = static_cast<uint8_t>(t.month);
    const int64_t y = t.year - 1000;
    r[9] = static_cast<uint8_t>(y % 10);
    r[10] = static_cast<uint8_t>(y / 10 % 10);
    // Not reduced modulo 10, so years from 2000 on fit: 2015 gives 1015, stored as 5, 1 and 10.
    r[11] = static_cast<uint8_t>(y / 100);
    r[12] = static_cast<uint8_t>(t.weekday % 7);
}

// Written digits can form impossible dates, so year and day are clamped before the weekday is
// computed; the month is passed on as it stands.
int StoredWeekday()
{
    const KzvRtcDateTime t = DateFromBytes();
    int64_t year = t.year < 1900 ? 1900 : t.year;
    int day = t.day < 1 ? 1 : (t.day > 31 ? 31 : t.day);
    return KzvRtcWeekday(year, t.month, day);
}

void WriteNibble(uint8_t value)
{
    // Values 13 to 15 are tested before the mode, so they act as controls even in the middle of a
    // date and are never stored as digits.
    const uint8_t v = value & 0x0F;
    if (v == 0x0D) {
        Srtc.rtc_mode = ModeRead;
        Srtc.rtc_index = -1;
        return;
    }
    if (v == 0x0E) {
        Srtc.rtc_mode = ModeCommand;
        return;
    }
    if (v == 0x0F)
        return;
    if (Srtc.rtc_mode == ModeWrite) {
        if (Srtc.rtc_index >= 0 && Srtc.rtc_index < kWeekdayByte) {
            RtcData[Srtc.rtc_index++] = v;
            // The twelfth digit completes the date. The weekday is derived, not written, and index
            // 13 makes further digits ignored until a new command.
            if (Srtc.rtc_index == kWeekdayByte) {
                RtcData[kWeekdayByte] = static_cast<uint8_t>(StoredWeekday());
                Srtc.rtc_index = kDigits;
            }
        }
    } else if (Srtc.rtc_mode == ModeCommand) {
        if (v == 0) {
            Srtc.rtc_mode = ModeWrite;
            Srtc.rtc_index = 0;
        } else if (v == 4) {
            Srtc.rtc_mode = ModeReady;
            Srtc.rtc_index = -1;
            std::memset(RtcData, 0, kDigits);
        } else {
            Srtc.rtc_mode = ModeReady;
        }
    }
}

bool SrtcPresent() { return Settings.HasSrtc != 0; }
bool ClockDataPresent() { return Settings.HasSrtc != 0 || Settings.HasSpc7110Rtc != 0; }
uint8_t *ClockDataArea() { return RtcData; }

bool CheckSrtc(const void *staged, int)
{
    const auto *s = static_cast<const SrtcChip *>(staged);
    // The index selects a byte of RtcData, so a record outside -1 to 13 is refused; 13 itself
    // means past the last digit.
    return s->rtc_mode >= ModeReady && s->rtc_mode <= ModeWrite && s->rtc_index >= -1 &&
           s->rtc_index <= kDigits;
}

void SrtcApplyLoad(int version) { SrtcPostLoad(version); }

const FieldDescriptor kSrtcFields[] = {
    KZV_INT_FIELD(SrtcChip, rtc_mode),
    KZV_INT_FIELD(SrtcChip, rtc_index),
};

} // namespace

SrtcChip Srtc;
SrtcChip SrtcSnapshotCopy;

void SrtcUpdateTime()
{
    const int64_t now = KzvRtcHostTime();
    const int64_t diff = now - static_cast<int64_t>(KzvRtcTimeBase());
    if (diff >= 1 && diff <= kMaxCatchUp) {
        KzvRtcDateTime t = DateFromBytes();
        // The chip's seconds counter is 32 bits wide.
        const uint32_t seconds = static_cast<uint32_t>(t.second + diff);
        // The stored seconds are already in the sum: 50 stored plus 20 elapsed advances by 70 from
        // second 0.
        t.second = 0;
        KzvRtcAdvance(t, seconds);
        DateToBytes(t);
    }
    // Moved even when the host clock went backwards; the date then stands still and counting
    // resumes from the new time.
    KzvRtcSetTimeBase(now);
}

uint8_t SrtcRead(uint16_t address)
{
    if (address != 0x2800)
        return CpuOpenBus;
    if (Srtc.rtc_mode != ModeRead)
        return 0;
    // The date is refreshed only here, ahead of the digits, so one pass of 13 reads sees a single
    // moment.
    if (Srtc.rtc_index < 0) {
        SrtcUpdateTime();
        Srtc.rtc_index = 0;
        return 0x0F;
    }
    if (Srtc.rtc_index < kDigits)
        return RtcData[Srtc.rtc_index++];
    Srtc.rtc_index = -1;
    return 0x0F;
}

void SrtcWrite(uint8_t value, uint16_t address)
{
    if (address == 0x2801)
        WriteNibble(value);
}

void SrtcInit()
{
    Srtc.rtc_mode = ModeRead;
    Srtc.rtc_index = -1;
    // Run for its effect on the time base; the digits it may change are cleared next.
    SrtcUpdateTime();
    std::memset(RtcData, 0, sizeof RtcData);
}

void SrtcReset()
{
    Srtc.rtc_mode = ModeRead;
    Srtc.rtc_index = -1;
    SrtcUpdateTime();
}

void SrtcPreSave() { SrtcSnapshotCopy = Srtc; }

void SrtcPostLoad(int)
{
    Srtc = SrtcSnapshotCopy;
    // Advances the digits from the time base, so both need their restored values by now.
    SrtcUpdateTime();
}

const SnapshotChipBlock kSrtcSnapshotBlock = {
    "SRT", SrtcPresent, &SrtcSnapshotCopy, sizeof(SrtcChip), kSrtcFields,
    static_cast<int>(sizeof kSrtcFields / sizeof kSrtcFields[0]), nullptr, 0, SrtcPreSave, CheckSrtc,
    SrtcApplyLoad};

// Present with either clock chip, since both keep their digits in RtcData.
const SnapshotChipBlock kRtcDataSnapshotBlock = {
    "CLK", ClockDataPresent, nullptr, 0, nullptr, 0, ClockDataArea, kRtcDataSize, nullptr, nullptr, nullptr};
