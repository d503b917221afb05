// Cheat application: codes take over their bytes when switched on, are refreshed at every frame
// end and give their bytes back when switched off, all through the untimed bus access.
#include "core/services/cheats.h"

#include "core/cpu/bus.h"

uint8_t WatchMemory[kWatchMemorySize];

namespace {

void WriteCode(const CheatCode &code) { KzvPokeByte(code.Byte, code.Address); }

void TakeOver(CheatCode &code)
{
    const uint8_t v = KzvPeekByte(code.Address);
    if (code.Conditional) {
        if (v != code.ConditionByte)
            return;
        code.ConditionMet = true;
    }
    code.SavedByte = v;
    WriteCode(code);
}

void Refresh(CheatCode &code)
{
    const uint8_t v = KzvPeekByte(code.Address);
    const bool conditionSeen = v == code.ConditionByte;
    if (!code.Conditional) {
        if (v == code.Byte)
            return;
        code.SavedByte = v;
        WriteCode(code);
        return;
    }
    if (v == code.Byte && !conditionSeen)
        return; // our own byte in place
    code.SavedByte = v;
    if (!conditionSeen) {
        code.ConditionMet = false; // a third value: the next condition value is replaced again
        return;
    }
    if (v == code.Byte || !code.ConditionMet) {
        code.ConditionMet = true;
        WriteCode(code);
    }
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
    if (index >= CheatList.Groups.size())
        return;
    CheatGroup &group = CheatList.Groups[index];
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
            KzvPokeByte(code.SavedByte, code.Address);
            code.ConditionMet = false;
        }
    }
    group.Enabled = false;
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
    for (uint32_t i = 0; i < CheatList.Groups.size(); ++i)
        KzvDisableCheatGroup(i);
    CheatList.Groups.clear();
}

void KzvInitCheatData() {}
