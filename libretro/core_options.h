// The core options table and the count of NTSC table builds (the table is built only when the
// chosen preset changes).
#pragma once
#include <libretro.h>

constexpr int kCoreOptionCount = 41;

// The 41 option records followed by an all-zero record.
const retro_core_option_definition *KzvCoreOptionDefinitions();

extern int KzvNtscTableBuilds;
