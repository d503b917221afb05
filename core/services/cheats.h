// The cheat engine: cheat groups switched on and off, their bytes held in place once per frame,
// and the game's cheat file.
#pragma once
#include <cstdint>
#include <string>

#include "core/services/cheat_codes.h"
#include "core/services/markup.h"

// Switches a group on: its inactive codes become active and, with cheats on, take over their
// bytes. An index outside the list is ignored.
void KzvEnableCheatGroup(uint32_t index);
// Switches a group off: with cheats on, each active code gives its saved byte back. An index
// outside the list is ignored.
void KzvDisableCheatGroup(uint32_t index);
// Turns cheats on for the rest of the process; every enabled group takes over its bytes.
void KzvCheatsEnable();
// Disables every cheat group and removes all of them.
void KzvDeleteCheatGroups();
// The cheat engine's reset hook (last step of both resets): cheats survive a reset.
void KzvInitCheatData();
// Writes the values of the active cheats into memory again where they changed (once per frame).
void KzvApplyCheats();

// Cheat files larger than this are refused whole.
constexpr std::size_t kMaxCheatFileSize = 1u << 20;
constexpr std::size_t kCheatRecordSize = 28;

// Loads the cheat groups of a ".cht" file: a markup document with "cheat" nodes, else records
// of 28 bytes. False when the file cannot be opened or is refused (too large, nested too deep).
bool KzvLoadCheatFile(const std::string &path);
// Adds the cheats of a parsed markup document (top-level "cheat" nodes, any letter case).
void KzvImportMarkupCheats(const MarkupNode &document);
// Adds one group per whole 28-byte record; false when the file cannot be opened or is refused.
bool KzvLoadOldCheatFile(const std::string &path);

// The cheat engine's watch buffer, read by the RAM-watch overlay at address - kWatchMemoryBase.
constexpr uint32_t kWatchMemoryBase = 0x7E0000;
constexpr uint32_t kWatchMemorySize = 0x32000;
extern uint8_t WatchMemory[kWatchMemorySize];
