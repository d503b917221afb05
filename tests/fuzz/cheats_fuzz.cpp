// Fuzzes the markup reader and the cheat code parser. The first byte picks the target; the
// properties: a parsed tree keeps its nesting invariants within the depth bound, and every code
// that parses prints as a canonical text that parses back to the same codes.
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/services/cheat_codes.h"
#include "core/services/markup.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckTree(const MarkupNode &node, std::size_t depth)
{
    Require(depth <= kMaxMarkupDepth);
    for (const MarkupNode &child : node.Children) {
        Require(child.Level > node.Level);
        if (child.Attribute) {
            Require(child.Children.empty());
            Require(child.Level == node.Level + 1);
            Require(!child.Name.empty());
        }
        CheckTree(child, depth + 1);
    }
}

bool SameCodes(const CheatGroup &a, const CheatGroup &b)
{
    if (a.Codes.size() != b.Codes.size())
        return false;
    for (std::size_t i = 0; i < a.Codes.size(); ++i) {
        const CheatCode &x = a.Codes[i], &y = b.Codes[i];
        if (x.Address != y.Address || x.Byte != y.Byte || x.Conditional != y.Conditional ||
            (x.Conditional && x.ConditionByte != y.ConditionByte))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        MarkupNode document;
        std::istringstream in(text);
        const MarkupStatus status = document.Parse(in);
        Require(status == MarkupStatus::Ok || status == MarkupStatus::TooDeep);
        if (status == MarkupStatus::TooDeep)
            Require(document.Children.empty());
        CheckTree(document, 0);
        return 0;
    }
    const CheatGroup group = KzvParseCheatGroup("fuzz", text);
    const std::string canonical = KzvCheatGroupToText(group);
    const CheatGroup back = KzvParseCheatGroup("fuzz", canonical);
    Require(SameCodes(group, back));
    Require(KzvCheatGroupToText(back) == canonical);
    for (const CheatCode &code : group.Codes)
        Require(code.Address != 0 && !code.Active && !code.ConditionMet);
    return 0;
}
