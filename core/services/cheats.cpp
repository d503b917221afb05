// Cheat application: codes take over their bytes when switched on, are refreshed at every frame
// end and give their bytes back when switched off, all through the untimed bus access.
#include "core/services/cheats.h"

#include "core/cpu/bus.h"

uint8_t WatchMemory[kWatchMemorySize];

namespace {

uint32_t HoldKey(const CheatCode &code) { return code.Address & 0xFFFFFF; }

// The game's byte behind a value read at the code's address. Codes on one address write over
// each other at every refresh; a byte the engine left there itself stands for the game's byte it
// wrote over, so a saved byte never becomes another code's byte.
uint8_t GameByte(const CheatCode &code, uint8_t v)
{
    const auto hold = CheatList.Holds.find(HoldKey(code));
    return hold != CheatList.Holds.end() && hold->second.Written == v ? hold->second.GameByte : v;
}

void WriteCode(const CheatCode &code)
{
    KzvPokeByte(code.Byte, code.Address);
    CheatList.Holds[HoldKey(code)] = {code.Byte, code.SavedByte};
}

void GiveBack(const CheatCode &code)
{
    CheatList.Holds.erase(HoldKey(code));
    KzvPokeByte(code.SavedByte, code.Address);
}

void TakeOver(CheatCode &code)
{
    const uint8_t v = KzvPeekByte(code.Address);
    if (code.Conditional) {
        if (v != code.ConditionByte)
            return;
        code.ConditionMet = true;
    }
    code.SavedByte = GameByte(code, v);
    WriteCode(code);
}

void Refresh(CheatCode &code)
{
    const uint8_t v = KzvPeekByte(code.Address);
    const bool conditionSeen = v == code.ConditionByte;
    if (!code.Conditional) {
        if (v == code.Byte)
            return;
        code.SavedByte = GameByte(code, v);
        WriteCode(code);
        return;
    }
    if (v == code.Byte && !conditionSeen)
        return; // our own byte in place
    code.SavedByte = GameByte(code, v);
    if (!conditionSeen) {
        code.ConditionMet = false; // a third value: the next condition value is replaced again
        return;
    }
    if (v == code.Byte || !code.ConditionMet) {
        code.ConditionMet = true;
        WriteCode(code);
    }
}

// The codes still on at an address whose byte was just given back take it over again, so the
// byte shows the last of them at once, not only from the next frame end.
void RefreshSharers(uint32_t key)
{
    for (CheatGroup &group : CheatList.Groups)
        for (CheatCode &code : group.Codes)
            if (code.Active && HoldKey(code) == key)
                Refresh(code);
}

void DisableGroup(CheatGroup &group, bool refreshSharers)
{
    for (CheatCode &code : group.Codes) {
        if (!code.Active)
            continue;
        if (!CheatList.CheatsOn) {
            code.Active = false;
            continue;
        }
        Refresh(code);
        code.Active = false;
        if (!code.Conditional || code.ConditionMet) {
            GiveBack(code);
            code.ConditionMet = false;
            if (refreshSharers)
                RefreshSharers(HoldKey(code));
        }
    }
    group.Enabled = false;
}

} // namespace

void KzvEnableCheatGroup(uint32_t index)
{
    if (index >= CheatList.Groups.size())
        return;
    CheatGroup &group = CheatList.Groups[index];
    for (CheatCode &code : group.Codes) {
        if (code.Active)
            continue;
        code.Active = true;
        if (CheatList.CheatsOn)
            TakeOver(code);
    }
    group.Enabled = true;
}

void KzvDisableCheatGroup(uint32_t index)
{
    if (index < CheatList.Groups.size())
        DisableGroup(CheatList.Groups[index], true);
}

void KzvCheatsEnable()
{
    if (CheatList.CheatsOn)
        return;
    CheatList.CheatsOn = true;
    for (CheatGroup &group : CheatList.Groups)
        if (group.Enabled)
            for (CheatCode &code : group.Codes)
                TakeOver(code);
}

void KzvApplyCheats()
{
    if (!CheatList.CheatsOn)
        return;
    for (CheatGroup &group : CheatList.Groups)
        for (CheatCode &code : group.Codes)
            if (code.Active)
                Refresh(code);
}

void KzvDeleteCheatGroups()
{
    // Every code goes: the ones after each disabled group need not take its byte over again.
    for (CheatGroup &group : CheatList.Groups)
        DisableGroup(group, false);
    CheatList.Groups.clear();
    CheatList.Holds.clear();
}

void KzvInitCheatData() {}
