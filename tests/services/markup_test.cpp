/*
 * Feeds small texts to the markup parser and compares each resulting tree, written out as a single
 * line, with the expected one. A table row goes from a string through a parse and a dump to a
 * string comparison, so one more rule of the format needs just one more row. Separate tests cover
 * child lookup, trimming and line reading, the bound on nesting, and loading from disk with its
 * size limit. The disk tests write their input into a directory of their own, made before each
 * test and removed after it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/services/markup.h"

using namespace std::string_literals;

namespace {

// A tree as text: each node "name", "=value" when it has one, "@" before an attribute's name,
// its level after '#', and its children in parentheses.
std::string Dump(const MarkupNode &node)
{
    // The node passed in is not printed itself, just what lies below it, so an empty document
    // gives an empty string. An empty value and a missing one look the same here.
    std::string out;
    for (const MarkupNode &c : node.Children) {
        if (!out.empty())
            out += ' ';
        out += (c.Attribute ? "@" : "") + c.Name + (c.Value.empty() ? "" : "=" + c.Value) + "#" +
               std::to_string(c.Level);
        if (!c.Children.empty())
            out += "(" + Dump(c) + ")";
    }
    return out;
}

MarkupNode ParseText(const std::string &text, MarkupStatus *status = nullptr)
{
    MarkupNode document;
    std::istringstream in(text);
    const MarkupStatus s = document.Parse(in);
    if (status)
        *status = s;
    return document;
}

struct DocumentCase {
    const char *what;
    std::string text;
    std::string tree;
};

class MarkupDocuments : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(MarkupDocuments, GiveTheirTree)
{
    // Starts as a failure, so Ok has to come from the parse itself.
    MarkupStatus status = MarkupStatus::TooDeep;
    const MarkupNode doc = ParseText(GetParam().text, &status);
    EXPECT_EQ(status, MarkupStatus::Ok);
    // The document sits at -1, which makes unindented lines at level 0 deeper than it.
    EXPECT_EQ(doc.Level, -1);
    EXPECT_EQ(Dump(doc), GetParam().tree);
}

// A line's level is its number of leading blanks and tabs; an attribute's is one more than its
// line's. With lines a, b, c, d at 0, 2, 4 and 3, d is not deeper than c but is deeper than b, so
// it becomes b's second child and keeps level 3. The row with zero bytes needs the s suffix: a
// plain literal would be cut at its first zero on conversion to std::string.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkupDocuments,
    ::testing::Values(
        DocumentCase{"empty", "", ""},
        DocumentCase{"blank and comment lines", "\n   \n\t// note\n// x\n\r\n", ""},
        DocumentCase{"equals value", "a=abc\n", "a=abc#0"},
        DocumentCase{"colon value trimmed", "a:  abc  \n", "a=abc#0"},
        DocumentCase{"colon takes the rest", "a: x=1 y=2\n", "a=x=1 y=2#0"},
        DocumentCase{"equals blank opens attributes", "a= b=1\n", "a#0(@b=1#1)"},
        DocumentCase{"quoted value keeps blanks", "a=\"x y\" b\n", "a=x y#0(@b#1)"},
        DocumentCase{"unterminated quote", "a=\"x y b=1\n", "a#0"},
        DocumentCase{"quote ends plain value", "a=x\"y b=1\n", "a#0"},
        DocumentCase{"tab does not end a value", "a=x\ty b=1\n", "a=x\ty#0(@b=1#1)"},
        DocumentCase{"comment in plain value", "a=ab//cd\n", "a=ab#0"},
        DocumentCase{"comment in quoted value", "a=\"ab//cd\" b=1\n", "a#0"},
        DocumentCase{"CR LF lines", "a=1\r\n b=2\r\nc\r\n", "a=1#0(b=2#1) c#0"},
        DocumentCase{"last line without LF", "a\n b", "a#0(b#1)"},
        DocumentCase{"tab and blank count alike", "a\n\tb\n c\n", "a#0(b#1 c#1)"},
        DocumentCase{"nearest open shallower line", "a\n  b\n    c\n   d\n", "a#0(b#2(c#4 d#3))"},
        DocumentCase{"deeper then back", "a\n  b\n    c\n  d\ne\n", "a#0(b#2(c#4) d#2) e#0"},
        DocumentCase{"empty name", "=x\n\"q\n", "=x#0 #0"},
        DocumentCase{"name stops at other characters", "ab.cd=1\n", "ab#0"},
        DocumentCase{"attributes before nested lines", "a x=1 y:z w\n b\n", "a#0(@x=1#1 @y=z w#1 b#1)"},
        DocumentCase{"attribute without value", "cheat enable code=1\n", "cheat#0(@enable#1 @code=1#1)"},
        DocumentCase{"zero byte ends the name and the value", "a\0b\nc=x\0y z=1\n"s,
                     "a#0 c=x#0"},
        DocumentCase{"CR inside ends a value", "a=x\ry b=1\n", "a=x#0"}),
    [](const ::testing::TestParamInfo<DocumentCase> &info) {
        // gtest wants these names distinct and without blanks or punctuation, so two rows must not
        // differ in such characters alone. The cast is needed because isalnum is undefined for
        // negative values.
        std::string n;
        for (const char *p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(MarkupReader, FindChildSeesAttributesAndLinesAlikeAndReturnsTheFirst)
{
    const MarkupNode doc = ParseText("one code=1 name=n\ntwo\n code:1\n name: n\n name: m\n");
    for (const char *top : {"one", "two"}) {
        const MarkupNode *node = doc.FindChild(top);
        ASSERT_NE(node, nullptr) << top;
        ASSERT_NE(node->FindChild("code"), nullptr);
        EXPECT_EQ(node->FindChild("code")->Value, "1");
        EXPECT_EQ(node->FindChild("name")->Value, "n");
        EXPECT_EQ(node->FindChild("Code"), nullptr);
        EXPECT_EQ(node->FindChild("cod"), nullptr);
    }
    EXPECT_EQ(doc.FindChild("code"), nullptr); // not searched deeper
}

TEST(MarkupReader, TrimAndReadLine)
{
    EXPECT_EQ(MarkupTrim(" \t a b \t\r\n"), "a b");
    EXPECT_EQ(MarkupTrim(" \r\n\t"), "");
    EXPECT_EQ(MarkupTrim("\r a"), "\r a"); // CR is only trailing white space
    // Blank and comment lines are skipped, so an empty result can stand for the end of the input.
    // Leading blanks survive because they carry the level; the comment, the blanks before it and
    // the CR go.
    std::istringstream in("\n// c\n  x // y \n\n z\r\n");
    EXPECT_EQ(MarkupReadLine(in), "  x");
    EXPECT_EQ(MarkupReadLine(in), " z");
    EXPECT_EQ(MarkupReadLine(in), "");
}

TEST(MarkupReader, NestingDeeperThanTheBoundIsRefusedWhole)
{
    // Line i gets i blanks, so each line is the child of the one before and the deepest has level
    // depth - 1. The leading "keep" is a complete node that a refused parse has to drop as well.
    auto ladder = [](std::size_t depth) {
        std::string text = "keep\n";
        for (std::size_t i = 0; i < depth; ++i)
            text += std::string(i, ' ') + "n\n";
        return text;
    };
    MarkupStatus status;
    MarkupNode doc = ParseText(ladder(kMaxMarkupDepth), &status);
    EXPECT_EQ(status, MarkupStatus::Ok);
    EXPECT_EQ(doc.Children.size(), 2u);

    doc = MarkupNode();
    doc.Name = "untouched";
    std::istringstream in(ladder(kMaxMarkupDepth + 1));
    EXPECT_EQ(doc.Parse(in), MarkupStatus::TooDeep);
    EXPECT_TRUE(doc.Children.empty());
    EXPECT_EQ(doc.Name, "untouched");

    // An attribute is a level of its own: on the deepest line allowed it goes past the bound, one
    // line higher it is the deepest node.
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "attribute at the bound" : "attribute past the bound");
        std::string text = ladder(fits ? kMaxMarkupDepth - 1 : kMaxMarkupDepth);
        // Overwriting the final newline joins "a=1" to the deepest line, where it is read as an
        // attribute instead of a line of its own.
        text.back() = ' ';
        text += "a=1\n";
        MarkupNode deep = ParseText(text, &status);
        EXPECT_EQ(status, fits ? MarkupStatus::Ok : MarkupStatus::TooDeep);
        EXPECT_EQ(deep.Children.size(), fits ? 2u : 0u);
    }
}

class MarkupFiles : public ::testing::Test {
protected:
    // Seed and object address go into the name to keep fixtures from sharing a directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kzv_markup_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const auto path = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a caller loads it. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

TEST_F(MarkupFiles, LoadFileResults)
{
    MarkupNode doc;
    MarkupStatus status;
    EXPECT_FALSE(doc.LoadFile((dir / "missing").string(), &status));
    EXPECT_EQ(status, MarkupStatus::CannotOpen);

    EXPECT_TRUE(doc.LoadFile(Write("empty", ""), &status));
    EXPECT_TRUE(doc.Children.empty());
    // The length 5 is passed because the second byte is zero and would otherwise end the string.
    EXPECT_TRUE(doc.LoadFile(Write("binary", std::string("\x01\x00\xff\n\x80", 5)), &status));
    EXPECT_EQ(status, MarkupStatus::Ok);

    MarkupNode big;
    EXPECT_FALSE(big.LoadFile(Write("big", std::string(kMaxMarkupFileSize + 1, 'a')), &status));
    EXPECT_EQ(status, MarkupStatus::TooLarge);
    EXPECT_TRUE(big.Children.empty());

    MarkupNode whole;
    // Exactly the largest size allowed: two bytes short of it, plus a newline and "b". Finding "b"
    // as a node shows that the last byte was read.
    EXPECT_TRUE(whole.LoadFile(Write("edge", std::string(kMaxMarkupFileSize - 2, 'a') + "\nb"), &status));
    ASSERT_EQ(whole.Children.size(), 2u);
    EXPECT_EQ(whole.Children[1].Name, "b");
}

} // namespace
