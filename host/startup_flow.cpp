/*
 * Obtains the game image and decides whether start-up goes on. ObtainGameImage takes a ready image
 * without a checksum test; otherwise it loads the patch before looking for the player's file, so
 * nobody is asked for a file when there is no translation to apply. FindGameRom tries the
 * remembered path, the executable's folder and the dialog in turn, each candidate passing through
 * IsExpectedRom. CheckGameLoaded handles the result of the core's load.
 */
#include "host/startup_flow.h"

#include "host/host_paths.h"
#include "host/rom_image.h"
#include "host/translation_patch.h"

namespace {

constexpr const char16_t *kImagePatterns[] = {u"*.sfc", u"*.smc"};

bool IsExpectedRom(StartupPlatform &platform, const std::u16string &path, uint32_t expectedCrc,
                   std::vector<uint8_t> &image)
{
    // On success image holds the accepted bytes with any copier header already removed, which
    // matters because the patch's offsets count from the start of image.
    return platform.ReadImageFile(path, image) && IsExpectedImage(image, expectedCrc);
}

bool FindBesideExecutable(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image,
                          std::u16string &found)
{
    const std::u16string folder = platform.ExeDirectory();
    for (const char16_t *pattern : kImagePatterns) {
        for (const std::u16string &name : platform.FindFiles(folder, pattern)) {
            const std::u16string path = folder + u"\\" + name;
            if (IsExpectedRom(platform, path, expectedCrc, image)) {
                found = path;
                return true;
            }
        }
    }
    return false;
}

bool ChooseWithDialog(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image,
                      std::u16string &chosen)
{
    // Stands outside the loop, so it appears once however many wrong files are chosen.
    platform.Message(FirstRunText(), MessageIcon::Information);
    for (;;) {
        std::u16string path;
        if (!platform.ChooseFile(path))
            return false;
        if (IsExpectedRom(platform, path, expectedCrc, image)) {
            chosen = path;
            return true;
        }
        platform.Message(WrongImageText(expectedCrc), MessageIcon::Warning);
    }
}

} // namespace

std::u16string FirstRunText()
{
    return u"Для игры нужен ваш ром Quillrock (USA) для SNES — файл .sfc или .smc.\n\n"
           u"Сейчас откроется окно выбора файла. Русский перевод накладывается автоматически, сам файл "
           u"рома не изменяется. Путь запоминается, спрашивать снова не будем.\n\n"
           u"Можно и просто положить ром рядом с Quillrock.exe.";
}

std::u16string WrongImageText(uint32_t expectedCrc)
{
    return u"Это не тот ром. Нужна американская версия Quillrock (USA) для SNES без изменений (CRC32 " +
           CrcText(expectedCrc) + u"). Европейская и японская версии, а также уже переведённые ромы не подходят.";
}

bool FindGameRom(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image)
{
    const std::u16string remembered = DecodeRomPath(platform.ReadRomPathFile());
    // A remembered file that is gone or no longer matches brings no message; the search simply
    // moves on to the other places.
    if (!remembered.empty() && IsExpectedRom(platform, remembered, expectedCrc, image))
        return true;
    std::u16string path;
    if (!FindBesideExecutable(platform, expectedCrc, image, path) &&
        !ChooseWithDialog(platform, expectedCrc, image, path))
        return false;
    // Reached only once a file is accepted, so a rejected or cancelled choice leaves the
    // remembered path as it was.
    platform.WriteRomPathFile(EncodeRomPath(path));
    return true;
}

std::optional<int> ObtainGameImage(StartupPlatform &platform, uint32_t expectedCrc, std::vector<uint8_t> &image)
{
    if (platform.LoadResource(kReadyImageResource, image))
        return std::nullopt;
    std::vector<uint8_t> patch;
    if (!platform.LoadResource(kTranslationPatchResource, patch)) {
        platform.Message(kNoPatchText, MessageIcon::Error);
        return 1;
    }
    // Cancelling the dialog is the player's decision, so it ends with code 0 and no message, while
    // the failures here show an error and give 1.
    if (!FindGameRom(platform, expectedCrc, image))
        return 0;
    // A failed patch may leave image partly changed, so it must not be played and start-up ends.
    if (!ApplyTranslationPatch(patch, image)) {
        platform.Message(kPatchFailedText, MessageIcon::Error);
        return 1;
    }
    return std::nullopt;
}

std::optional<int> CheckGameLoaded(StartupPlatform &platform, bool loaded)
{
    if (loaded)
        return std::nullopt;
    platform.Message(kLoadFailedText, MessageIcon::Error);
    return 1;
}
