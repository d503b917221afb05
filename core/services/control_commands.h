// Command descriptions: the text through which a front end binds a control ("Joypad1 A",
// "Pointer Mouse1", "{Joypad1 A;Joypad1 B}", "SaveSPC") and the 64-bit command it stands for;
// multis, the button macros that descriptions define.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// A front-end control. The top of the 32-bit range is reserved for pseudo-pointers and
// pseudo-buttons, which the axis commands report through.
using ControlId = uint32_t;
constexpr ControlId InvalidControlID = 0xFFFFFFFFu;
constexpr ControlId KzvPseudoPointerId(int n) { return static_cast<ControlId>(-9 + n); }  // n 0-7
constexpr ControlId KzvPseudoButtonId(int n) { return static_cast<ControlId>(-265 + n); } // n 0-255
// The pseudo-pointer or pseudo-button number of an id, or -1.
int KzvPseudoPointerNumber(ControlId id);
int KzvPseudoButtonNumber(ControlId id);

enum CommandType : uint8_t {
    CommandNone = 0,
    CommandJoypad = 1,
    CommandMouse = 2,
    CommandSuperScope = 3,
    CommandJustifier = 4,
    CommandEmulator = 5,
    CommandMulti = 6,
    CommandMacsRifle = 7,
    CommandJoypadAxis = 8,
    CommandPointer = 9,
    CommandPortPointer = 249,
    CommandPortAxis = 250,
    CommandPortButton = 251,
    CommandAxisToButtons = 252,
    CommandAxisToPointer = 253,
    CommandButtonToPointer = 254,
    CommandRejected = 255,
};

// Byte 1: bits 0-1 the step flag inside a multi, bit 2 the last reported pressed state.
constexpr uint8_t kStepFlagMask = 0x03;
constexpr uint8_t kStepWithCaller = 0, kStepPress = 1, kStepRelease = 2, kStepEnd = 3;
constexpr uint8_t kLastPressedFlag = 0x04;

// Joypad command, byte 4.
constexpr uint8_t kJoypadToggle = 0x08, kJoypadTurbo = 0x10, kJoypadSticky = 0x20;

struct ControlCommand {
    uint8_t Type = CommandRejected;
    uint8_t Flags = 0;
    uint8_t Zero[2] = {0, 0};
    uint8_t Byte4 = 0, Byte5 = 0, Byte6 = 0, Byte7 = 0;

    // Joypad button mask (bytes 6-7).
    uint16_t Buttons() const { return static_cast<uint16_t>(Byte6 | (Byte7 << 8)); }
    void SetButtons(uint16_t mask)
    {
        Byte6 = static_cast<uint8_t>(mask);
        Byte7 = static_cast<uint8_t>(mask >> 8);
    }
    // Emulator command number (bytes 4-5).
    uint16_t CommandNumber() const { return static_cast<uint16_t>(Byte4 | (Byte5 << 8)); }
    // Multi number (bytes 4-7).
    uint32_t MultiNumber() const
    {
        return static_cast<uint32_t>(Byte4) | (static_cast<uint32_t>(Byte5) << 8) |
               (static_cast<uint32_t>(Byte6) << 16) | (static_cast<uint32_t>(Byte7) << 24);
    }
    void SetNumber(uint32_t n)
    {
        Byte4 = static_cast<uint8_t>(n);
        Byte5 = static_cast<uint8_t>(n >> 8);
        Byte6 = static_cast<uint8_t>(n >> 16);
        Byte7 = static_cast<uint8_t>(n >> 24);
    }
    uint8_t StepFlag() const { return Flags & kStepFlagMask; }
    bool IsEndStep() const { return Type == CommandNone && StepFlag() == kStepEnd; }
    bool IsWaitStep() const { return Type == CommandNone && StepFlag() != kStepEnd; }
    bool operator==(const ControlCommand &) const = default;
};
static_assert(sizeof(ControlCommand) == 8);

// Command kinds.
constexpr int KindUnmapped = 0, KindButton = 1, KindAxis = 2, KindPointer = 3, KindUnknown = -1;
int KzvCommandKind(uint8_t type);
// "unmapped", "button", "axis", "pointer" or "unknown".
const char *KzvMappingKindName(int kind);

// Emulator command names in byte order; a name's position is its command number.
constexpr int kEmulatorCommandCount = 64;
extern const char *const EmulatorCommandNames[kEmulatorCommandCount];

// Pixels per frame of the pseudo-pointer speeds Var, Slow, Med and Fast.
constexpr int16_t kPointerSpeedSteps[4] = {1, 1, 4, 8};

// The command of a description, or type 255 when the text is not one. Parsing a multi
// definition adds the multi to MultiList.
ControlCommand KzvParseCommandName(std::string_view text);
// "T=" and a percentage with at most one decimal: tenths of a percent 0-1000, or -1.
int ParseAxisThreshold(std::string_view text);
// The stored threshold byte of a percentage in tenths.
uint8_t KzvThresholdByte(int tenths);

// Multis: each a step list ending with the end step; a multi's number is its index.
extern std::vector<std::vector<ControlCommand>> MultiList;
// Most multis, and most steps of one, that a definition may reach.
constexpr int64_t kMultiLimit = 2147483640;
