/*
 * Splits path text into drive, directory, name and extension, and joins such parts again. The
 * split feeds the other helpers: a bare file name is its name plus extension, and a file that goes
 * with the game takes drive and name from the loaded ROM's path but its directory from the
 * requested kind.
 */
#include "core/memory/paths.h"

#include "core/memory/cart_memory.h"
#include "libretro/core_services.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool StartsWithDrive(const std::string &s) { return s.size() > 2 && s[1] == ':'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool KzvEqualsIgnoreCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool PathParts::HasExtension(const std::string &text) const
{
    if (KzvEqualsIgnoreCase(extension, text))
        return true;
    // A text with its own dot was fully compared above; one without is compared with the extension
    // after its dot.
    if (!text.empty() && text[0] == '.')
        return false;
    return !extension.empty() && KzvEqualsIgnoreCase(extension.substr(1), text);
}

PathParts KzvBreakPath(const std::string &path)
{
    PathParts parts;
    std::string rest = path;
    if (rest.size() >= 3 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const size_t sep = rest.find_last_of("\\/");
    size_t dot = rest.find_last_of('.');
    // A dot before the last separator belongs to a directory: `\roms\a.b\game` has its dot at 7
    // and separator at 9, so the name is `game` and the extension stays empty.
    if (dot != std::string::npos && sep != std::string::npos && dot < sep)
        dot = std::string::npos;
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    parts.directory = rest.substr(0, nameStart);
    const size_t nameEnd = dot == std::string::npos ? rest.size() : dot;
    parts.name = rest.substr(nameStart, nameEnd - nameStart);
    if (dot != std::string::npos)
        parts.extension = rest.substr(dot);
    return parts;
}

std::string KzvAssemblePath(const std::string &drive, const std::string &directory, const std::string &name,
                            const std::string &extension)
{
    std::string result;
    // A directory carrying its own drive wins over the drive argument, so a configured `D:\saves`
    // is not prefixed with the ROM's `C:`.
    if (!drive.empty() && !StartsWithDrive(directory)) {
        result += drive;
        if (!directory.empty() && !IsSeparator(directory[0]))
            result += kPathSeparator;
    }
    if (!directory.empty()) {
        result += directory;
        if (!IsSeparator(result.back()))
            result += kPathSeparator;
    }
    result += name;
    if (!extension.empty()) {
        // Both `srm` and `.srm` give `game.srm`; a dot anywhere in the extension suppresses the
        // added one.
        if (extension.find('.') == std::string::npos)
            result += '.';
        result += extension;
    }
    return result;
}

std::string KzvFileNameOf(const std::string &path)
{
    const PathParts parts = KzvBreakPath(path);
    return parts.name + parts.extension;
}

std::string KzvPathInDirectory(const std::string &suffix, int kind)
{
    const PathParts parts = KzvBreakPath(Memory.RomFileName);
    return KzvAssemblePath(parts.drive, KzvDirectoryFor(kind), parts.name, suffix);
}
