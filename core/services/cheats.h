// Cheat groups and cheat files.
#pragma once
#include <cstdint>
#include <string>

// Disables every cheat group and removes all of them.
void KzvDeleteCheatGroups();
// Loads the cheat groups of a ".cht" file; a missing file loads nothing.
bool KzvLoadCheatFile(const std::string &path);

// Points the cheat engine at work RAM, save RAM and the register file (last step of both resets).
void KzvInitCheatData();

// Writes the values of the enabled cheats into memory again where they changed (once per frame).
void KzvApplyCheats();

// The cheat engine's watch buffer, read by the RAM-watch overlay at address - kWatchMemoryBase.
constexpr uint32_t kWatchMemoryBase = 0x7E0000;
constexpr uint32_t kWatchMemorySize = 0x32000;
extern uint8_t WatchMemory[kWatchMemorySize];
