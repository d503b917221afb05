/*
 * Reads indented text, one node to a line, into a tree of MarkupNode values. LoadFile takes a
 * size-limited file into memory and passes it to Parse, which pulls lines through MarkupReadLine
 * and finds each node's parent from its indentation. ParseName, ParseValue and ParseAttributes
 * then run in that order on the same string, each cutting off what it consumed, so the next one
 * starts at the first character left over.
 */
#include "core/services/markup.h"

#include <fstream>
#include <sstream>

namespace {

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsIndent(char c) { return c == ' ' || c == '\t'; }

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Inside a value a CR or a zero byte ends the line.
std::size_t LineEnd(const std::string &line, std::size_t from)
{
    // The explicit length 2 puts the zero byte into the search set; built from the bare literal,
    // the string would end before it.
    const std::size_t end = line.find_first_of(std::string("\r\0", 2), from);
    return end == std::string::npos ? line.size() : end;
}

std::size_t CountIndent(const std::string &line)
{
    std::size_t n = 0;
    while (n < line.size() && IsIndent(line[n]))
        ++n;
    return n;
}

} // namespace

std::string MarkupTrim(const std::string &text)
{
    std::size_t first = 0;
    while (first < text.size() && text[first] != '\0' && IsIndent(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsTrailingSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string MarkupReadLine(std::istream &in)
{
    std::string line;
    while (std::getline(in, line)) {
        // The comment is cut before any quote is looked at, so // ends the line inside a quoted
        // value too. Leading blanks stay, because Parse measures them as the nesting level.
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.resize(comment);
        while (!line.empty() && IsTrailingSpace(line.back()))
            line.pop_back();
        if (!line.empty())
            return line;
    }
    return std::string();
}

void MarkupNode::ParseName(std::string &line)
{
    std::size_t n = 0;
    while (n < line.size() && IsNameChar(line[n]))
        ++n;
    Name = line.substr(0, n);
    line.erase(0, n);
}

// A colon takes the rest of the line as the value, so no attribute can follow it. After an equals
// sign, =12 x gives 12 and leaves the blank before x for ParseAttributes; a value with spaces
// needs quotes. Where a value is refused, the line keeps its equals sign, which stops
// ParseAttributes at once.
void MarkupNode::ParseValue(std::string &line)
{
    if (line.empty())
        return;
    if (line[0] == ':') {
        const std::size_t end = LineEnd(line, 1);
        Value = MarkupTrim(line.substr(1, end - 1));
        line.erase(0, end);
        return;
    }
    if (line[0] != '=')
        return;
    const std::size_t end = LineEnd(line, 1);
    if (end > 1 && line[1] == '"') {
        const std::size_t close = line.find('"', 2);
        if (close == std::string::npos || close > end)
            return; // unterminated: no value, nothing taken
        Value = line.substr(2, close - 2);
        line.erase(0, close + 1);
        return;
    }
    std::size_t stop = 1;
    while (stop < end && line[stop] != ' ' && line[stop] != '"')
        ++stop;
    if (stop < end && line[stop] == '"')
        return;
    Value = line.substr(1, stop - 1);
    line.erase(0, stop);
}

void MarkupNode::ParseAttributes(std::string &line)
{
    while (!line.empty() && IsIndent(line[0])) {
        line.erase(0, CountIndent(line));
        MarkupNode attribute;
        attribute.ParseName(line);
        if (attribute.Name.empty())
            return;
        attribute.ParseValue(line);
        attribute.Attribute = 1;
        attribute.Level = Level + 1;
        Children.push_back(std::move(attribute));
    }
}

const MarkupNode *MarkupNode::FindChild(const std::string &name) const
{
    for (const MarkupNode &child : Children)
        if (child.Name == name)
            return &child;
    return nullptr;
}

MarkupStatus MarkupNode::Parse(std::istream &in)
{
    // Built apart and moved in whole, so a refused document leaves this node as it was. The
    // stack points into the tree: only the top gains children, and everything above it has
    // been popped, so no held node moves.
    MarkupNode document;
    document.Level = Level;
    std::vector<MarkupNode *> open{&document};
    for (std::string line = MarkupReadLine(in); !line.empty(); line = MarkupReadLine(in)) {
        const std::size_t indent = CountIndent(line);
        const int32_t level = static_cast<int32_t>(indent);
        // Equal indentation closes a node as well, so lines indented 0, 2, 2, 0 give a parent with
        // two children and then a second top-level node. The document itself is never popped,
        // which keeps open.back() valid. A tab counts as one column, like a blank.
        while (open.size() > 1 && open.back()->Level >= level)
            open.pop_back();
        line.erase(0, indent);
        MarkupNode node;
        node.Level = level;
        node.ParseName(line);
        node.ParseValue(line);
        node.ParseAttributes(line);
        // The new node sits open.size() levels below the document, its attributes one more.
        if (open.size() + (node.Children.empty() ? 0 : 1) > kMaxMarkupDepth)
            return MarkupStatus::TooDeep;
        MarkupNode *parent = open.back();
        parent->Children.push_back(std::move(node));
        open.push_back(&parent->Children.back());
    }
    if (in.bad())
        return MarkupStatus::ReadError;
    for (MarkupNode &child : document.Children)
        Children.push_back(std::move(child));
    return MarkupStatus::Ok;
}

bool MarkupNode::LoadFile(const std::string &path, MarkupStatus *status)
{
    MarkupStatus result = MarkupStatus::CannotOpen;
    std::ifstream file(path, std::ios::binary);
    if (file) {
        // One byte more than the limit is asked for, so a file that is too large shows itself by
        // filling the buffer, without its size being queried. A shorter file sets only the end and
        // fail bits, hence the test of bad() below.
        std::string bytes(kMaxMarkupFileSize + 1, '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        if (file.bad())
            result = MarkupStatus::ReadError;
        else if (got > kMaxMarkupFileSize)
            result = MarkupStatus::TooLarge;
        else {
            bytes.resize(got);
            std::istringstream text(bytes);
            result = Parse(text);
        }
    }
    if (status)
        *status = result;
    return result == MarkupStatus::Ok;
}
