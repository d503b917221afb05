// File-path helpers: split and join paths, file names, extensions, files named after the game.
// Splitting accepts both `\` and `/`; joining uses the host's separator.
#pragma once
#include <string>

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

struct PathParts {
    std::string drive;     // "C:" or empty
    std::string directory; // up to and including the last separator, or empty
    std::string name;
    std::string extension; // the last '.' after the last separator and what follows, or empty

    // Extension test without regard to case; "sfc", ".sfc" and ".SFC" all match ".sfc".
    bool HasExtension(const std::string &text) const;
};

PathParts KzvBreakPath(const std::string &path);
std::string KzvAssemblePath(const std::string &drive, const std::string &directory, const std::string &name,
                            const std::string &extension);
std::string KzvFileNameOf(const std::string &path);
// The file named after the loaded game with the suffix, in the directory of the kind.
std::string KzvPathInDirectory(const std::string &suffix, int kind);
// True when the two texts are equal without regard to ASCII case.
bool KzvEqualsIgnoreCase(const std::string &a, const std::string &b);
