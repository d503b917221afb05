/*
 * Runs SaveToSlot and LoadFromSlot against callbacks that play the core and the save file, and
 * compares the returned message with what reached either side. Saving takes the state's size,
 * serializes that many bytes and writes them; loading reads the slot and hands the bytes to the
 * core, which decides whether they fit. The callbacks work on Fixture's own fields, so a Fixture
 * must outlive the QuickSaveCore and QuickSaveSlot made from it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/quick_save.h"

namespace {

// A core with a given state (or none) that accepts only that state back, and a slot on "disk".
struct Fixture {
    std::vector<uint8_t> coreState = {1, 2, 3, 4, 5};
    bool serializeWorks = true;
    bool writeWorks = true;
    // nullopt is a slot with no file, unlike an empty vector, which is a file of no bytes.
    std::optional<std::vector<uint8_t>> file;
    SlotRead readResult = SlotRead::Read;
    std::vector<uint8_t> unserialized;
    int unserializeCalls = 0;

    QuickSaveCore Core()
    {
        return {[this] { return coreState.size(); },
                [this](uint8_t *data, size_t size) {
                    if (!serializeWorks || size != coreState.size())
                        return false;
                    std::copy(coreState.begin(), coreState.end(), data);
                    return true;
                },
                [this](const uint8_t *data, size_t size) {
                    ++unserializeCalls;
                    // Recorded before the verdict, so tests can also see bytes the core refused.
                    unserialized.assign(data, data + size);
                    return unserialized == coreState;
                }};
    }
    QuickSaveSlot Slot()
    {
        return {[this](const std::vector<uint8_t> &state) {
                    // A failed write leaves the slot as it was.
                    if (writeWorks)
                        file = state;
                    return writeWorks;
                },
                [this](std::vector<uint8_t> &state) {
                    // A missing file comes first, whatever readResult says.
                    if (!file)
                        return SlotRead::Missing;
                    if (readResult == SlotRead::Read)
                        state = *file;
                    return readResult;
                }};
    }
};

TEST(QuickSave, F5Outcomes)
{
    struct Case {
        const char *what;
        size_t stateSize;
        bool serializeWorks, writeWorks;
        std::u16string message;
        bool fileWritten;
    };
    // In the last row the fixture's serialize would succeed, since 0 == 0, so the refusal must
    // come from SaveToSlot seeing a size of 0.
    const Case cases[] = {
        {"written", 5, true, true, u"Игра сохранена (F9 — загрузить)", true},
        {"file not written", 5, true, false, u"Не удалось записать сохранение", false},
        {"core refuses", 5, false, true, u"Не удалось сохранить", false},
        {"core has no state", 0, true, true, u"Не удалось сохранить", false},
    };
    for (const Case &c : cases) {
        Fixture f;
        // Size 5 keeps {1, 2, 3, 4, 5} and size 0 empties the state, so the fill value 9 is not
        // used by these rows.
        f.coreState.resize(c.stateSize, 9);
        f.serializeWorks = c.serializeWorks;
        f.writeWorks = c.writeWorks;
        EXPECT_EQ(SaveToSlot(f.Core(), f.Slot()), c.message) << c.what;
        EXPECT_EQ(f.file.has_value(), c.fileWritten) << c.what;
        if (c.fileWritten) {
            EXPECT_EQ(*f.file, f.coreState) << c.what << ": the file holds exactly the core's state";
        }
    }
}

TEST(QuickSave, F9Outcomes)
{
    struct Case {
        const char *what;
        std::optional<std::vector<uint8_t>> file;
        SlotRead read;
        std::u16string message;
        int unserializeCalls;
    };
    const std::vector<uint8_t> state = {1, 2, 3, 4, 5};
    // An empty file still goes to the core, which refuses it: one call. An Unusable read does not
    // get there, even though that row's bytes would match.
    const Case cases[] = {
        {"no save yet", std::nullopt, SlotRead::Read, u"Сохранения пока нет (F5 — сохранить)", 0},
        {"state restored", state, SlotRead::Read, u"Сохранение загружено", 1},
        {"another game's bytes", std::vector<uint8_t>{7, 7}, SlotRead::Read, u"Сохранение повреждено", 1},
        {"empty file", std::vector<uint8_t>{}, SlotRead::Read, u"Сохранение повреждено", 1},
        {"too large or unreadable", state, SlotRead::Unusable, u"Сохранение повреждено", 0},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.file = c.file;
        f.readResult = c.read;
        EXPECT_EQ(LoadFromSlot(f.Core(), f.Slot()), c.message) << c.what;
        EXPECT_EQ(f.unserializeCalls, c.unserializeCalls) << c.what;
        if (c.unserializeCalls) {
            EXPECT_EQ(f.unserialized, *c.file) << c.what << ": the core gets the file's bytes";
        }
    }
}

TEST(QuickSave, F5ThenF9RestoresTheSavedState)
{
    Fixture f;
    f.coreState = {4, 8, 15, 16, 23, 42};
    EXPECT_EQ(SaveToSlot(f.Core(), f.Slot()), u"Игра сохранена (F9 — загрузить)");
    EXPECT_EQ(LoadFromSlot(f.Core(), f.Slot()), u"Сохранение загружено");
    EXPECT_EQ(f.unserialized, (std::vector<uint8_t>{4, 8, 15, 16, 23, 42}));
    EXPECT_EQ(std::u16string(kQuickSaveFile), u"quicksave.state");
}

} // namespace
