// A fuzz target's own scratch folder: made once per process under the temporary folder, removed
// at exit, and the core's game and system folders pointed into it, so that every file the core
// derives from a game (quick saves, cheat files, save RAM, streams) lands there and nowhere else.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libretro/core_services.h"

namespace kzvfuzz {

inline const std::filesystem::path &ScratchDirectory()
{
    static char s_removeAtExit[4096];
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kzv-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::snprintf(s_removeAtExit, sizeof s_removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(s_removeAtExit), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Points the core's folders at the scratch folder (call before anything derives a path).
inline void KeepFilesInScratch()
{
    KzvGameDirectory = ScratchDirectory().string();
    KzvSystemDirectory = ScratchDirectory().string();
}

} // namespace kzvfuzz
