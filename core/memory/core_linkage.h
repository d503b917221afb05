// Linkage of the core's own state.
#pragma once

// Marks a global that only the core itself reaches (the shared core exports nothing but the
// libretro functions). Position-independent code then addresses it directly, where an extern
// global otherwise costs a load of its address from the global offset table, and a register to
// hold that address through a hot function.
#if defined(__ELF__)
#define KZV_CORE_LOCAL __attribute__((visibility("hidden")))
#else
#define KZV_CORE_LOCAL
#endif
