/*
 * Checks the conversion between UTF-8 and the code page named in the settings, the searching that
 * respects two-byte characters, and the text files written and read through that conversion. The
 * fixture switches the shared settings to CP932 before each of its tests and puts the saved copy
 * back afterwards, so a test may select another page midway. Expected results are mostly spelled
 * as raw bytes, which catches errors that a mere round trip would hide. Failures are expected as
 * exceptions whose text names the file and the place.
 */
#include "platform/codepage.h"
#include "platform/settings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace voriz;

namespace {

// Runs each test with a known code page and puts the settings back afterwards.
class CodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy must be taken before the switch; otherwise TearDown would put CP932 back
        // instead of the earlier settings.
        saved_ = AppSettings();
        UseCodePage("CP932");
    }
    void TearDown() override { OverrideSettings(saved_); }
    void UseCodePage(const std::string& name)
    {
        // Starts from the current settings so that only the code page changes. saved_ is left
        // alone, so a second call inside a test is still undone by TearDown.
        Settings s = AppSettings();
        s.codepage = name;
        OverrideSettings(s);
    }
    Settings saved_;
};

// "ソ表能" end in 0x5C (the backslash) as second byte; "ｱﾃ" are half-width katakana.
const std::string kUtf8 = "ソ表能 ｱﾃｽﾄ ABC 髙﨑";
// The literal is split before "ABC" because a hex escape swallows every hex digit that follows:
// "\x20ABC" would be one oversized escape. The last four bytes are two characters, 0xFBFC and
// 0xFAB1.
const std::string kSjis = "\x83\x5C\x95\x5C\x94\x5C\x20\xB1\xC3\xBD\xC4\x20" "ABC\x20"
                          "\xFB\xFC\xFA\xB1";

TEST_F(CodePage, RoundTripOfShiftJisText)
{
    EXPECT_EQ(CodePageName(), "CP932");
    // Each direction is compared with fixed bytes first, since a round trip alone would also pass
    // if both conversions shared the same mistake.
    EXPECT_EQ(FromUtf8(kUtf8), kSjis);
    EXPECT_EQ(ToUtf8(kSjis), kUtf8);
    EXPECT_EQ(ToUtf8(FromUtf8(kUtf8)), kUtf8);
    EXPECT_EQ(ToUtf8(""), "");
}

TEST_F(CodePage, InvalidBytesAreReportedNotDropped)
{
    struct Case { std::string bytes; std::string what; };
    const Case cases[] = {
        {"ab\x81\x7F" "cd", "lead byte followed by an invalid second byte"},
        {"abc\x82", "lead byte cut off at the end"},
    };
    for (const auto& c : cases) {
        try {
            ToUtf8(c.bytes, "/srv/suite/list.txt");
            // Reached only when nothing was thrown. The failure is non-fatal, so the remaining
            // case still runs.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const CodePageError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("/srv/suite/list.txt"), std::string::npos) << m;
            EXPECT_NE(m.find("offset"), std::string::npos) << m;
        }
    }
    // The lossy form keeps everything it can and marks the rest.
    std::string lossy = ToUtf8Lossy("ab\x81\x7F" "cd");
    EXPECT_EQ(lossy.substr(0, 2), "ab");
    // These three bytes are U+FFFD, the replacement character. Their number and exact place are
    // left open; what counts is that decoding picks up again and "cd" survives after the bad pair.
    EXPECT_NE(lossy.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(lossy.substr(lossy.size() - 2), "cd");
}

TEST_F(CodePage, CharacterMissingFromTheCodePageIsAnError)
{
    // The bytes are well-formed UTF-8, so the error comes from the missing CP932 code, and the
    // convertible "abc" before it doesn't rescue the text.
    EXPECT_THROW(FromUtf8("abc\xED\x95\x9C"), CodePageError);   // a Hangul syllable
    EXPECT_THROW(FromUtf8("abc\xFF"), CodePageError);           // not UTF-8 at all
}

TEST_F(CodePage, LeadBytesOfCp932)
{
    // The values sit on the range edges: lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC,
    // with single-byte characters such as 0xB1 between them.
    const std::pair<unsigned, bool> cases[] = {
        {0x41, false}, {0x5C, false}, {0x80, false}, {0x81, true},  {0x9F, true},
        {0xA0, false}, {0xB1, false}, {0xDF, false}, {0xE0, true},  {0xFC, true},
        {0xFD, false}, {0xFF, false},
    };
    for (auto [byte, lead] : cases)
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(byte)), lead) << std::hex << byte;
}

TEST_F(CodePage, TrailBytesOfCp932)
{
    // Second bytes run from 0x40 to 0xFC with a gap at 0x7F. Quotes, hyphen and semicolon lie
    // below 0x40, so a stray lead byte can't swallow them.
    const std::pair<unsigned, bool> cases[] = {
        {0x00, false}, {0x22, false}, {0x27, false}, {0x2D, false}, {0x3B, false}, {0x3F, false},
        {0x40, true},  {0x5C, true},  {0x5E, true},  {0x7E, true},  {0x7F, false}, {0x80, true},
        {0xA0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
    };
    for (auto [byte, trail] : cases)
        EXPECT_EQ(IsTrailByte(static_cast<unsigned char>(byte)), trail) << std::hex << byte;
}

TEST_F(CodePage, TextOfTheCodePageIsTold)
{
    EXPECT_TRUE(IsCodePageText("abc \x83\x41\x95\x5c\xb1"));
    EXPECT_TRUE(IsCodePageText(""));
    EXPECT_FALSE(IsCodePageText("\xe3\x83\x88\x5e"));   // UTF-8 "ト^": 0x885E has no character
    EXPECT_FALSE(IsCodePageText("a\x83"));                // cut short
    // The fault comes after 5000 plain bytes, so a check that samples only the beginning of the
    // text would fail here.
    EXPECT_FALSE(IsCodePageText(std::string(5000, 'a') + "\x83'"));
}

TEST_F(CodePage, FindNeverMatchesAtASecondByte)
{
    // pos and expected are byte offsets, not character counts.
    struct Case { std::string hay; std::string needle; std::size_t pos; std::size_t expected; };
    const auto npos = std::string_view::npos;
    // A match must begin where a character begins. In 0x95 0x5C "ab" the needle 0x5C "a" fits at
    // offset 1, but that is inside a pair, so the result is npos. An empty needle matches at pos
    // itself, and a pos beyond the end gives npos rather than an exception.
    const Case cases[] = {
        {"\x83\x5C\x95\x5C", "\\", 0, npos},           // only second bytes are 0x5C
        {"\x83\x5C\\", "\\", 0, 2},                    // a real backslash after them
        {"\xB1\x5C", "\\", 0, 1},                      // half-width katakana is one byte
        {"\x83\x7C|", "|", 0, 2},
        {"SET TERM ^ ;", ";", 0, 11},
        {"a;b;c", ";", 2, 3},
        {"\x95\x5C" "ab", "\x5C" "a", 0, npos},
        {"abc", "", 1, 1},
        {"abc", "x", 5, npos},
        {"\x83", "\x83", 0, 0},                        // a lone lead byte at the end
        // A byte that cannot trail a lead byte ends the character: the lead stands alone.
        {"\x83'", "'", 0, 1},
        {"\x83;", ";", 0, 1},
        {"\x83\x7f", "\x7f", 0, 1},
        {"\xfc\xfd", "\xfd", 0, 1},
        {"\xe3\x83\x88'", "'", 0, 3},                  // UTF-8 "ト" before a quote
        {"\xe3\x83\x88^", "^", 0, npos},               // ... taken as 0xE383 0x885E
        {"\x81\x40\x81\x7e\x81\x80\x88\xfc;", ";", 0, 8},   // every range of second bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCharAware(c.hay, c.needle, c.pos), c.expected) << c.hay;
}

TEST_F(CodePage, SingleByteCodePageHasNoLeadBytes)
{
    UseCodePage("CP1252");
    EXPECT_FALSE(IsLeadByte(0x83));
    // Under CP932 these two bytes are one character and the backslash would not be found. Here
    // they are two, so the search has to follow the page selected just before.
    EXPECT_EQ(FindCharAware("\x83\x5C", "\\"), 1u);
    EXPECT_EQ(ToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST_F(CodePage, TextFilesAreWrittenWithCrLfAndReadBack)
{
    testenv::TempDir dir;
    const std::string file = dir.file("list.txt");
    // The input mixes LF, CRLF and a last line without a break. An existing CRLF must not turn
    // into CR CR LF, and the last line gains a break, so reading back yields "last\n".
    WriteTextFileUtf8(file, "一行目\nｶﾀｶﾅ表\r\nlast");
    EXPECT_EQ(testenv::ReadBytes(file),
              "\x88\xEA\x8D\x73\x96\xDA\r\n\xB6\xC0\xB6\xC5\x95\x5C\r\nlast\r\n");
    EXPECT_EQ(ReadTextFileUtf8(file), "一行目\nｶﾀｶﾅ表\nlast\n");

    WriteTextFileUtf8(file, "a\n");   // a final line break adds no empty line
    EXPECT_EQ(testenv::ReadBytes(file), "a\r\n");
    // Empty text stays at zero bytes: the added final break applies only when there is a line to
    // end.
    WriteTextFileUtf8(file, "");
    EXPECT_EQ(testenv::ReadBytes(file), "");

    testenv::WriteBytes(file, "x\ny\r\n");   // LF alone is read too
    EXPECT_EQ(ReadTextFileUtf8(file), "x\ny\n");
}

TEST_F(CodePage, TextFileFaultsNameTheFile)
{
    testenv::TempDir dir;
    const std::string bad = dir.file("bad.txt");
    // The bad pair stands on the second line, so the message must count lines as well as name the
    // path.
    testenv::WriteBytes(bad, "ok\r\n\x81\x7F\r\n");
    try {
        ReadTextFileUtf8(bad);
        ADD_FAILURE() << "no error";
    } catch (const CodePageError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }

    const std::string missing = dir.file("missing.txt");
    try {
        ReadTextFileUtf8(missing);
        // The CodePageError handler comes before the std::runtime_error one, so a missing file
        // reported with the former type fails here even if it derives from the latter.
        ADD_FAILURE() << "no error";
    } catch (const CodePageError&) {
        ADD_FAILURE() << "wrong error type";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }

    // An unencodable text leaves the old file as it was.
    const std::string keep = dir.file("keep.txt");
    testenv::WriteBytes(keep, "old\r\n");
    // The old bytes survive only if encoding fails before the file is truncated.
    EXPECT_THROW(WriteTextFileUtf8(keep, "\xED\x95\x9C"), CodePageError);
    EXPECT_EQ(testenv::ReadBytes(keep), "old\r\n");

    EXPECT_THROW(WriteTextFileUtf8(dir.file("no/such/folder.txt"), "x"), std::runtime_error);
}

TEST(Utf8, WellFormedTextOnly)
{
    // The pairs around each limit matter: F4 8F BF BF is the last code point and F4 90 80 80 the
    // first one past it. C0 AF carries 0x2F in two bytes where one would do, hence overlong.
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain ASCII /path/a.gdb", true},
        {"ソ表能 ｱﾃｽﾄ 髙﨑", true},
        {"\xF0\x9F\x98\x80 and \xF4\x8F\xBF\xBF", true},   // U+1F600, U+10FFFF
        {"\x83\x5C\x95\x5C", false},                            // Shift-JIS bytes
        {"\xC0\xAF", false},                                      // overlong "/"
        {"\xE0\x80\xAF", false},                                 // overlong "/"
        {"\xED\xA0\x80", false},                                 // a surrogate
        {"\xF4\x90\x80\x80", false},                            // above U+10FFFF
        {"ab\xE3\x81", false},                                    // cut at the end
        {"\xE3\x41\x82", false},                                 // bad continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
}

TEST_F(CodePage, ShownUtf8KeepsUtf8AndDecodesCodePageBytes)
{
    // Text that is already UTF-8 must not be decoded a second time. kSjis starts with 0x83, which
    // can't begin a UTF-8 character, so it is taken as code page bytes.
    EXPECT_EQ(ShownUtf8(kUtf8), kUtf8);
    EXPECT_EQ(ShownUtf8(kSjis), kUtf8);
}

} // namespace
