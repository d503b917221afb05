// Cheat groups and cheat files.
#pragma once
#include <string>

// Disables every cheat group and removes all of them.
void KzvDeleteCheatGroups();
// Loads the cheat groups of a ".cht" file; a missing file loads nothing.
bool KzvLoadCheatFile(const std::string &path);

// Points the cheat engine at work RAM, save RAM and the register file (last step of both resets).
void KzvInitCheatData();
