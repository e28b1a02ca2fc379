// The processing log: prefixes, colours, line splitting, the saved file's bytes.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>

#include "ui/qt_prompter.h"
#include "platform/codepage.h"
#include "support/testenv.h"
#include "ui/error_display.h"
#include "ui/frm_log.h"

using namespace voriz;

namespace {

// A fixed time lets the expected prefixes be written out as literals; LogError, LogStage and
// LogDetail take no time, so tests using them match only the end of a line or a pattern.
const QDateTime kWhen(QDate(2024, 1, 31), QTime(9, 30, 15));

class LogTest : public ::testing::Test {
protected:
    // The log saves under a bare file name when no path is given, so the working directory decides
    // where the file lands. Moving into the temporary folder keeps the tests away from real files
    // and lets LogFile() find the result.
    void SetUp() override
    {
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        SetPrompter(&prompter_);
    }
    void TearDown() override
    {
        // Both settings are global to the process and must be undone here, before the members are
        // destroyed: otherwise the prompter pointer would dangle and later tests would run inside
        // this test's folder.
        SetPrompter(nullptr);
        QDir::setCurrent(oldCwd_);
    }
    std::string LogFile() { return testenv::ReadBytes(dir_.file("voriz_azivaz.Log")); }

    testenv::TempDir dir_;
    QString oldCwd_;
    ScriptedPrompter prompter_;
    TfrmLogForm log_;
};

} // namespace

TEST(LogPrefix, RedKeepsSlashAndColonBlueAndBlackFollowTheLocale)
{
    struct Case { QLocale locale; const char* error; const char* other; };
    // The locale can change the date separator alone (Swedish, German) or the time separator as
    // well (Finnish, 09.30.15). The error column stays the same in every row.
    const Case cases[] = {
        {QLocale(QLocale::Japanese, QLocale::Japan), "[2024/01/31 09:30:15] - ", "[2024/01/31 09:30:15] - "},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "[2024/01/31 09:30:15] - ", "[2024-01-31 09:30:15] - "},
        {QLocale(QLocale::German, QLocale::Germany), "[2024/01/31 09:30:15] - ", "[2024.01.31 09:30:15] - "},
        {QLocale(QLocale::Finnish, QLocale::Finland), "[2024/01/31 09:30:15] - ", "[2024.01.31 09.30.15] - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(LogPrefix(LogKind::Error, kWhen, c.locale), QString::fromUtf8(c.error));
        EXPECT_EQ(LogPrefix(LogKind::Stage, kWhen, c.locale), QString::fromUtf8(c.other));
        EXPECT_EQ(LogPrefix(LogKind::Detail, kWhen, c.locale), QString::fromUtf8(c.other));
    }
}

TEST_F(LogTest, LinesTakeTheColourOfTheirOperation)
{
    log_.LogError("赤");
    log_.LogStage("青");
    log_.LogDetail("黒");
    ASSERT_EQ(log_.LineCount(), 3);
    EXPECT_EQ(log_.LineColor(0), QColor(255, 0, 0));
    EXPECT_EQ(log_.LineColor(1), QColor(0, 0, 255));
    EXPECT_EQ(log_.LineColor(2), QColor(0, 0, 0));
    const QStringList lines = log_.PlainText().split('\n');
    // LogError stamps the current time, so the pattern fixes only the digits and separators. The
    // anchors at both ends rule out extra text around the message.
    const QRegularExpression red("^\\[\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\] - 赤$");
    EXPECT_TRUE(red.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("] - 青"));
    EXPECT_TRUE(lines[2].endsWith("] - 黒"));
}

TEST_F(LogTest, TextWithLineBreaksBecomesSeveralLinesOfOneColour)
{
    // The trailing line feed counts: it yields an empty second line, which still takes the error
    // colour. With the two lines of the next call that makes four, and only the first line of each
    // call has a prefix.
    log_.AddLine(LogKind::Error, "▲コピーに失敗しました。 - No such file or directory\n", kWhen);
    log_.AddLine(LogKind::Stage, "一\r\n二", kWhen);
    EXPECT_EQ(log_.PlainText(),
              "[2024/01/31 09:30:15] - ▲コピーに失敗しました。 - No such file or directory\n"
              "\n"
              "[2024/01/31 09:30:15] - 一\n二");
    ASSERT_EQ(log_.LineCount(), 4);
    EXPECT_EQ(log_.LineColor(1), QColor(255, 0, 0));
    EXPECT_EQ(log_.LineColor(2), QColor(0, 0, 255));
    EXPECT_EQ(log_.LineColor(3), QColor(0, 0, 255));
}

TEST_F(LogTest, ClosingSavesTheTextInTheCodePageWithCrLf)
{
    log_.AddLine(LogKind::Error, "●データベースバックアップスキップしました。", kWhen);
    log_.AddLine(LogKind::Detail, "ｶﾅ①", kWhen);
    Prompter().ShowModal(&log_);
    // PlainText has no break after its last line, but the file ends every line with CR LF, the
    // last one included.
    const std::string expected = FromUtf8(
        "[2024/01/31 09:30:15] - ●データベースバックアップスキップしました。\r\n"
        "[2024/01/31 09:30:15] - ｶﾅ①\r\n");
    EXPECT_EQ(LogFile(), expected);
    // Shift-JIS bytes for the half-width katakana and the circled digit.
    EXPECT_NE(LogFile().find("\xb6\xc5\x87\x40"), std::string::npos);
}

TEST_F(LogTest, EveryWayOfClosingSavesAndReplacesTheFile)
{
    testenv::WriteBytes(dir_.file("voriz_azivaz.Log"), "old content that is longer\r\n");
    log_.show();
    log_.AddLine(LogKind::Stage, "a", kWhen);
    log_.btnOK->click();
    EXPECT_FALSE(log_.isVisible());
    EXPECT_EQ(LogFile(), "[2024/01/31 09:30:15] - a\r\n");

    // Closing does not clear the log. Showing it again and adding "b" leaves both lines in the
    // window, and the next save writes the whole text afresh instead of appending.
    log_.show();
    log_.AddLine(LogKind::Stage, "b", kWhen);
    log_.close();
    EXPECT_EQ(LogFile(), "[2024/01/31 09:30:15] - a\r\n[2024/01/31 09:30:15] - b\r\n");
}

TEST_F(LogTest, AnEmptyLogGivesOneLineBreak)
{
    log_.LogDetail("消える");
    log_.ClearLog();
    Prompter().ShowModal(&log_);
    // No lines at all still gives a file holding the final CR LF, not a file of zero bytes.
    EXPECT_EQ(LogFile(), "\r\n");
}

TEST_F(LogTest, ACharacterTheCodePageLacksBecomesAQuestionMark)
{
    // The emoji takes two UTF-16 units in a QString but must come out as one question mark, not
    // two.
    log_.AddLine(LogKind::Detail, "a😀b", kWhen);
    log_.SaveLogFile();
    EXPECT_EQ(LogFile(), "[2024/01/31 09:30:15] - a?b\r\n");
}

TEST_F(LogTest, AWriteFailureReachesTheCallerAndTheLinesStay)
{
    // A folder under the log's name makes opening the file for writing fail, whatever rights the
    // test runs with.
    std::filesystem::create_directory(dir_.file("voriz_azivaz.Log"));   // cannot be a file now
    log_.LogError("残る");
    log_.show();
    std::exception_ptr error;
    try {
        // click() runs the button's handler before it returns, so an error from the save comes out
        // of this call. It is kept as an exception_ptr to be checked and then displayed below.
        log_.btnOK->click();
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    // The window must close even though the save failed, or the operator could not leave it; the
    // text stays readable in the closed form.
    EXPECT_FALSE(log_.isVisible());
    EXPECT_TRUE(log_.PlainText().endsWith("残る"));
    EXPECT_NE(ErrorText(error).find("voriz_azivaz.Log"), std::string::npos);

    // The default error display shows the text in a message box.
    ShowUnhandledError(error);
    auto msgs = prompter_.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].icon, MsgIcon::Error);
    EXPECT_EQ(msgs[0].text, ErrorText(error));
}

// The window opens at the left edge (the timestamps seen however long a line is) and at
// the last line.
TEST_F(LogTest, OpensAtTheLeftAndTheLastLine)
{
    // Every seventh line is 600 characters wide, so the view could scroll sideways, and 200 lines
    // overflow its height. Without both, the scroll bar checks would prove nothing.
    for (int i = 0; i < 200; ++i)
        log_.LogDetail("行 " + std::to_string(i) + " " + std::string(i % 7 == 0 ? 600 : 10, 'x'));
    log_.LogError("最後の行 " + std::string(800, 'y'));
    log_.show();
    // Layout and scrolling may be finished by posted events, so the event loop gets two turns
    // before the positions are read.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(log_.rchLog->horizontalScrollBar()->value(), 0);
    EXPECT_GT(log_.rchLog->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(log_.rchLog->verticalScrollBar()->value(), log_.rchLog->verticalScrollBar()->maximum());
    EXPECT_EQ(log_.rchLog->textCursor().blockNumber(), log_.LineCount() - 1);
    // The cursor sits at the start of the last line; at its end, keeping it visible would pull the
    // view to the right by the 800 characters.
    EXPECT_EQ(log_.rchLog->textCursor().positionInBlock(), 0);
    log_.hide();
}

TEST_F(LogTest, WindowLayout)
{
    EXPECT_EQ(log_.windowTitle(), "処理結果");
    EXPECT_EQ(log_.size(), QSize(1000, 650));
    EXPECT_EQ(log_.btnOK->text(), "OK");
    EXPECT_TRUE(log_.rchLog->font().family().contains("IPAGothic"));
    EXPECT_EQ(log_.rchLog->font().pixelSize(), 12);
    EXPECT_TRUE(log_.rchLog->isReadOnly());
    EXPECT_TRUE(log_.rchLog->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(log_.rchLog->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(log_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(log_.windowFlags() & Qt::WindowMaximizeButtonHint);
}

namespace {

// sendEvent delivers at once, so the events can live on the stack and their effect can be checked
// as soon as this returns.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST_F(LogTest, TypingIntoTheLogChangesNothingAndTheFileHoldsExactlyTheLoggedLines)
{
    log_.AddLine(LogKind::Error, "▲失敗 - 理由", kWhen);
    // Leading spaces, a tab and a trailing space must survive both the view and the file
    // unchanged.
    log_.AddLine(LogKind::Detail, "  字下げ\t付き ", kWhen);
    const QString logged = log_.PlainText();
    log_.show();
    QApplication::setActiveWindow(&log_);
    log_.rchLog->setFocus();
    // With the cursor at the end, Backspace would have a character to remove if the view accepted
    // edits.
    log_.rchLog->moveCursor(QTextCursor::End);
    Key(log_.rchLog, Qt::Key_A, Qt::NoModifier, "a");
    Key(log_.rchLog, Qt::Key_Backspace);
    Key(log_.rchLog, Qt::Key_Delete);
    Key(log_.rchLog, Qt::Key_V, Qt::ControlModifier);
    Key(log_.rchLog, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(log_.PlainText(), logged);
    ASSERT_TRUE(log_.isVisible());   // none of these keys closes the window

    log_.btnOK->click();
    // LogFileBytes turns text with plain line feeds into the file's form: code page bytes, CR LF,
    // and a break after the last line.
    const std::string expected = LogFileBytes(LogPrefix(LogKind::Error, kWhen) + "▲失敗 - 理由\n" +
                                              LogPrefix(LogKind::Detail, kWhen) + "  字下げ\t付き ");
    EXPECT_EQ(LogFile(), expected);
}

TEST_F(LogTest, EnterAndEscapePressOK)
{
    struct Case { const char* name; int key; };
    for (const Case& c : {Case{"Return", Qt::Key_Return}, Case{"Enter", Qt::Key_Enter},
                          Case{"Escape", Qt::Key_Escape}}) {
        SCOPED_TRACE(c.name);
        // Removing the file and clearing the log on each pass means the content found afterwards
        // can only come from this key.
        std::filesystem::remove(dir_.file("voriz_azivaz.Log"));
        log_.ClearLog();
        log_.AddLine(LogKind::Stage, QString::fromUtf8(c.name), kWhen);
        log_.show();
        QApplication::setActiveWindow(&log_);
        log_.rchLog->setFocus();
        // The key goes to the text view, not the button, since the view holds the focus while the
        // operator reads.
        Key(log_.rchLog, c.key);
        EXPECT_FALSE(log_.isVisible());
        // Escape would by default reject a QDialog; here it must give the same result as OK, and
        // save as well.
        EXPECT_EQ(log_.result(), QDialog::Accepted);
        EXPECT_EQ(LogFile(), LogFileBytes(LogPrefix(LogKind::Stage, kWhen) + c.name));
    }
}

TEST_F(LogTest, AnUnderscoreIsDrawnInFullInkInsideItsLine)
{
    // Table names such as TBL_SYAINN must not read as "TBL SYAINN": the underscore's pixels
    // are as dark as the letters' and lie within the line's own height. The lines around it
    // hold Japanese text, as in a real log.
    log_.AddLine(LogKind::Detail, QStringLiteral("【TBL_SYAINN】処理開始"), kWhen);
    log_.AddLine(LogKind::Detail, QStringLiteral("[ TBL_SYAINN ]はコピー元DBのテーブルにありません。"), kWhen);
    log_.AddLine(LogKind::Detail, QStringLiteral("▲データコピーを中止しました。"), kWhen);
    log_.show();
    // The viewport is grabbed, not the whole widget, because cursorRect answers in viewport
    // coordinates and the two must agree for the pixel lookup.
    const QImage shot = log_.rchLog->viewport()->grab().toImage();

    // Only the first two lines contain an underscore; the third is there so that the second also
    // has a line beneath it that could paint over its lower edge.
    for (int line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        const QTextBlock block = log_.rchLog->document()->findBlockByNumber(line);
        QTextCursor at(block);
        // Cursor positions count from the start of the document, so the block's own start is added
        // to the index within the line. In the first line the 24 characters of prefix and "【TBL"
        // put the underscore at 28.
        at.setPosition(block.position() + block.text().indexOf(QLatin1Char('_')));
        const QRect before = log_.rchLog->cursorRect(at);   // the line's height, left of "_"
        at.movePosition(QTextCursor::Right);
        const QRect after = log_.rchLog->cursorRect(at);
        // Starts at white and keeps the lowest grey value found between the two cursor positions.
        // An underscore clipped away or drawn below the line leaves this near 255, and a faint one
        // stays above the limit of 64.
        int darkest = 255;
        for (int y = before.top(); y <= before.bottom(); ++y)
            for (int x = before.left() + 1; x < after.left(); ++x)
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        EXPECT_LT(darkest, 64);
    }
}
