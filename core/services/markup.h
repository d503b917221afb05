// Reader of the small line-oriented markup format of cheat files: one node per line, a name,
// an optional value, attributes, and nesting by indentation.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Bounds on outside input: a larger file or a deeper nesting is refused as a whole. The depth
// counts every node below the document, an attribute one level below the node that carries it.
constexpr std::size_t kMaxMarkupFileSize = 1u << 20;
constexpr std::size_t kMaxMarkupDepth = 64;

enum class MarkupStatus { Ok, CannotOpen, TooLarge, TooDeep, ReadError };

struct MarkupNode {
    std::string Name;  // letters, digits and '-'; may be empty
    std::string Value; // empty when the line gives none
    int32_t Level = -1; // indentation of a line node, -1 for the document, owner + 1 for an attribute
    std::vector<MarkupNode> Children; // attributes first, then nested lines, in the order read
    int32_t Attribute = 0;            // 1 on an attribute node

    // Parses the file into this node. False, with the node unchanged, when the file cannot be
    // opened, is larger than kMaxMarkupFileSize, nests deeper than kMaxMarkupDepth or fails to
    // read; `status` (when given) tells which.
    bool LoadFile(const std::string &path, MarkupStatus *status = nullptr);
    // Appends the stream's top-level nodes to this node's children. On a nesting deeper than
    // kMaxMarkupDepth nothing is appended and the result is TooDeep.
    MarkupStatus Parse(std::istream &in);

    // Steps of one line whose indentation is removed; each removes what it took from `line`.
    void ParseName(std::string &line);
    void ParseValue(std::string &line);
    void ParseAttributes(std::string &line);

    // First direct child (attributes included) whose name equals `name` exactly, or null.
    const MarkupNode *FindChild(const std::string &name) const;
};

// Next line that is not empty once its comment ("//" on) and trailing blanks, tabs, CR and LF
// are cut; "" at the end of the stream or after a read error.
std::string MarkupReadLine(std::istream &in);

// Copy without leading blanks and tabs and without trailing blanks, tabs, CR and LF.
std::string MarkupTrim(const std::string &text);
