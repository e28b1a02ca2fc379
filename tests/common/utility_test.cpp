/*
 * Runs the text helpers and the dependency image lookup through tables of input and expected
 * output. TakeNextField changes the string it is given, so its cases are chains of calls on one
 * text; the other functions are called once for each row.
 */
#include "common/utility.h"

#include <gtest/gtest.h>

#include <vector>

using namespace voriz;

namespace {

TEST(TakeNextField, SuccessiveFields)
{
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> fields;   // results of successive calls
        std::vector<std::string> rests;    // the text after each call
    };
    // The returned field is trimmed but the rest is left as it was: "  A ~| B  ~|" yields "A" and
    // leaves " B  ~|". A separator must match as a whole, so "A~B|C" is one field, and an empty
    // separator takes the whole text.
    const Case cases[] = {
        {"A~|B~|C", "~|", {"A", "B", "C", ""}, {"B~|C", "C", "", ""}},
        {"", "~|", {""}, {""}},
        {"  A ~| B  ~|", "~|", {"A", "B", ""}, {" B  ~|", "", ""}},
        {"~|X", "~|", {"", "X"}, {"X", ""}},
        {"A~|~|B", "~|", {"A", "", "B"}, {"~|B", "B", ""}},
        {"\tname\r\n", "~|", {"name"}, {""}},
        {"no separator", "", {"no separator"}, {""}},
        {"A~B|C", "~|", {"A~B|C"}, {""}},
        {"ab~|~|", "~|", {"ab", "", ""}, {"~|", "", ""}},
        {"表~|ソ~|", "~|", {"表", "ソ"}, {"ソ~|", ""}},
        {"1,2", ",", {"1", "2"}, {"2", ""}},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(TakeNextField(text, c.separator), c.fields[i]) << c.text << " call " << i;
            EXPECT_EQ(text, c.rests[i]) << c.text << " call " << i;
        }
    }
}

TEST(TidyMessageText, Cases)
{
    // Pairs of spaces are halved in one pass: four spaces become two, five become three and six
    // become three. The first letter is raised if it is ASCII.
    const std::pair<std::string, std::string> cases[] = {
        {"  unable to  open   file  ", "Unable to open  file"},
        {"a  b", "A b"},
        {"a   b", "A  b"},
        {"a    b", "A  b"},
        {"a     b", "A   b"},
        {"a      b", "A   b"},
        {"     ", ""},
        {"", ""},
        {"\r\n\tx\t\ty\r\n", "X\t\ty"},
        {"1st  line", "1st line"},
        {"ábc", "ábc"},
        {"表  示", "表 示"},
        {"Already", "Already"},
        {"z", "Z"},
        {"line one\r\nline  two", "Line one\r\nline two"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TidyMessageText(in), out) << "[" << in << "]";
}

TEST(DependencyTypeImage, Table)
{
    const std::pair<int, int> cases[] = {
        {0, 7},   {1, 8},   {2, 20},  {3, 21},  {4, 19},  {5, 9},    {6, 21},
        {7, 12},  {8, 26},  {9, 15},  {10, 16}, {11, 21}, {-1, 21},  {1000, 21},
    };
    for (auto [code, image] : cases)
        EXPECT_EQ(DependencyTypeImage(code), image) << code;
}

TEST(TrimControl, RemovesCodes32AndBelow)
{
    // The explicit length is needed because the text starts with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(TrimControl(std::string("\0\x01 a b\x1f\x20", 7)), "a b");
    EXPECT_EQ(TrimControl(" \t "), "");
}

} // namespace
