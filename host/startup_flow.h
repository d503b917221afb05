// Start-up without the platform: where the game image comes from, which message each failure
// shows, and whether the program goes on or ends with which exit code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int kReadyImageResource = 101;       // RCDATA: a complete image, played as it is
constexpr int kTranslationPatchResource = 102; // RCDATA: the IPS translation patch

constexpr char16_t kRomPathFile[] = u"rom-path.txt";

constexpr char16_t kNoPatchText[] = u"В exe нет данных перевода.";
constexpr char16_t kPatchFailedText[] = u"Не удалось наложить перевод.";
constexpr char16_t kLoadFailedText[] = u"Не удалось запустить игру.";

// Shown once before the file dialog of a run that needs it.
std::u16string FirstRunText();
// Shown for a chosen file that is not the expected image, quoting its checksum.
std::u16string WrongImageText(uint32_t expectedCrc);

enum class MessageIcon { Information, Warning, Error };

// What start-up asks of the platform.
class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;
    // A resource of the executable; false when it does not carry it.
    virtual bool LoadResource(int id, std::vector<uint8_t> &bytes) = 0;
    // The whole file (as ReadRomStream reads it); false when it cannot be opened.
    virtual bool ReadImageFile(const std::u16string &path, std::vector<uint8_t> &bytes) = 0;
    // The bytes of rom-path.txt in the data folder (empty when missing), and writing them.
    virtual std::vector<uint8_t> ReadRomPathFile() = 0;
    virtual void WriteRomPathFile(const std::vector<uint8_t> &bytes) = 0;
    virtual std::u16string ExeDirectory() = 0;
    // The names (without folder) of the files in `folder` that match `pattern`, in the system's order.
    virtual std::vector<std::u16string> FindFiles(const std::u16string &folder, const char16_t *pattern) = 0;
    // The open-file dialog; false when it is cancelled or fails.
    virtual bool ChooseFile(std::u16string &path) = 0;
    // A message box without owner; returns when the user closed it.
    virtual void Message(const std::u16string &text, MessageIcon icon) = 0;
};

// Fills `image` with an accepted cartridge image: the remembered path, else the first accepted
// *.sfc and then *.smc file beside the executable, else the file dialog after the first-run
// message (a rejected choice brings the wrong-image message and the dialog again). A newly found
// path is remembered. False when the dialog is cancelled.
bool FindGameRom(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image);

// The game image: a ready image as it is, else the player's image with the translation applied.
// Returns the exit code when start-up ends here (after its message, if any), nothing to go on.
std::optional<int> ObtainGameImage(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image);

// After the core's load: nothing to go on, or the exit code after the load-failure message.
std::optional<int> CheckGameLoaded(StartupPlatform &platform, bool loaded);
