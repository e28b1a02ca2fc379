// Splitting of the script list and of text lines, and the version normalisation.
#include "console/script_update.h"

#include <gtest/gtest.h>

using voriz::NormaliseVersion;
using voriz::SplitCommaText;
using voriz::SplitTextLines;
using V = std::vector<std::string>;

TEST(ScriptListLine, FieldsEndAtCommasAndBlanksOutsideQuotes)
{
    // Blanks around a comma belong to that separator, so " a , b " gives two fields, while "a,,b"
    // keeps an empty one. A trailing comma adds an empty field, yet an empty or blank line gives
    // none. A closing quote ends its field even without a separator, as in "q"rest.
    struct Case {
        std::string line;
        V fields;
    } cases[] = {
        {"a,b,c,d", {"a", "b", "c", "d"}},
        {"a b,c\td", {"a", "b", "c", "d"}},
        {" a , b ", {"a", "b"}},
        {"\"x, y\",\"say \"\"hi\"\"\",z", {"x, y", "say \"hi\"", "z"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
        {"   ", {}},
        {"\"unterminated, field", {"unterminated, field"}},
        {"\"q\"rest", {"q", "rest"}},
        {"\"給与 Quenmark\",\\ML\\a.txt", {"給与 Quenmark", "\\ML\\a.txt"}},
        {"\"\",b", {"", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommaText(c.line), c.fields);
    }
}

TEST(ScriptListLine, LinesEndAtCrLfOrCrLf)
{
    // A line end closes a line and opens no new one, so "a\r\n" is one line. In "a\r\r\nb" the
    // lone CR ends "a" and the CR LF ends an empty line.
    struct Case {
        std::string text;
        V lines;
    } cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"", {}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitTextLines(c.text), c.lines);
    }
}

TEST(ScriptListLine, VersionsAreNormalisedToFiveDigits)
{
    // Five digits is a minimum width: ML0042 gains a zero, ML000000012 loses its surplus zeros,
    // and ML123456 keeps all six digits.
    EXPECT_EQ(NormaliseVersion("ML0042"), "ML00042");
    EXPECT_EQ(NormaliseVersion("ML0015"), "ML00015");
    EXPECT_EQ(NormaliseVersion("ML00012"), "ML00012");
    EXPECT_EQ(NormaliseVersion("ML123456"), "ML123456");
    EXPECT_EQ(NormaliseVersion("ML000000012"), "ML00012");
    // A missing number, sign, decimal point or blank must throw.
    for (const char* bad : {"MLABC", "ML12 ", "ML", "ML-1", "ML1.5", "ML 12"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(NormaliseVersion(bad), std::invalid_argument);
    }
}
