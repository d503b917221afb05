/*
 * Chains the core's state calls with the slot's file calls and turns each outcome, failures
 * included, into a text for the player.
 */
#include "host/quick_save.h"

std::u16string SaveToSlot(const QuickSaveCore &core, const QuickSaveSlot &slot)
{
    const size_t size = core.size();
    std::vector<uint8_t> state(size);
    // Returning before write leaves the slot's earlier save untouched when the core gives no
    // state.
    if (size == 0 || !core.serialize(state.data(), size))
        return u"Не удалось сохранить";
    return slot.write(state) ? u"Игра сохранена (F9 — загрузить)" : u"Не удалось записать сохранение";
}

std::u16string LoadFromSlot(const QuickSaveCore &core, const QuickSaveSlot &slot)
{
    std::vector<uint8_t> state;
    switch (slot.read(state)) {
    case SlotRead::Missing:
        return u"Сохранения пока нет (F5 — сохранить)";
    case SlotRead::Read:
        // A state the core refuses shares the damaged-save text with an unreadable file.
        if (core.unserialize(state.data(), state.size()))
            return u"Сохранение загружено";
        break;
    case SlotRead::Unusable:
        break;
    }
    return u"Сохранение повреждено";
}
