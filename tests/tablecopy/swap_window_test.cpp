// The table copy window: its controls wired to the engine, the refused close during a run,
// errors of the user's presses in the default error box, and the output area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ui/qt_prompter.h"
#include "copy_support.h"
#include "tablecopy/windows/frm_swap_main.h"

using namespace voriz;
using namespace copytest;

// Drives the real window against small databases, with a scripted prompter standing in for message
// boxes and file pickers. A test queues the answers first, then presses a button, because the
// question comes up inside the click; afterwards it reads the widgets, the engine, the log and the
// recorded calls. The source has TBL_W and TBL_X and the target only TBL_W, so a table without a
// partner is covered too. LateCancelTest builds on this fixture with much larger tables, so that a
// cancel can arrive while a run is under way.
class SwapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        src = dir.file("src.fdb");
        dst = dir.file("dst.fdb");
        // The quote and the NULL in row 1 are what the insert text test needs: one has to be
        // doubled, the other written without quotes.
        MakeDb(src, {"create table TBL_W (CODE integer, NAME varchar(10), MEMO varchar(10))",
                     "insert into TBL_W values (1, 'it''s', null)",
                     "insert into TBL_W values (2, 'b', 'x')",
                     "create table TBL_X (ID integer)"});
        MakeDb(dst, {"create table TBL_W (CODE integer, NAME varchar(10), MEMO varchar(10))"});
        w = std::make_unique<TfrmSwapMain>(nullptr, &log);
    }
    void TearDown() override
    {
        // The window goes first, while the prompter and the log it was given still exist.
        w.reset();
        SetPrompter(nullptr);
    }
    testenv::TempDir dir;
    ScriptedPrompter prompter;
    RecLog log;
    std::string src, dst;
    std::unique_ptr<TfrmSwapMain> w;
};

TEST_F(SwapWindowTest, StartsAsTheToolIsDesigned)
{
    EXPECT_EQ(w->windowTitle().toStdString(), "データベース間テーブルコピーツール");
    EXPECT_TRUE(w->rbInsert->isChecked());
    EXPECT_FALSE(w->chkMemoFlag->isChecked());
    EXPECT_EQ(w->pgbAll->maximum(), 100);
    EXPECT_EQ(w->pgbRecord->value(), 0);
    EXPECT_FALSE(w->SkipConfirmation);
    EXPECT_FALSE(w->MergeBankMasters);
    EXPECT_EQ(w->btnCreate->text().toStdString(), "データ移動");
}

TEST_F(SwapWindowTest, TogglesFillListsAndColourPanels)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    EXPECT_EQ(w->clbTableList1->count(), 2);
    EXPECT_EQ(w->pnlDataBase1->palette().color(QPalette::Window), QColor(0, 128, 0));
    w->clbTableList1->setCurrentRow(0);
    // Called directly, as a click on the list would do; TBL_W has three columns.
    w->clbTableList11Click();
    EXPECT_EQ(w->lbFieldList1->count(), 3);
    EXPECT_EQ(w->lbFieldList2->count(), 0);   // target not open
    // The same handler closes an open connection, which has to empty both lists of that side and
    // turn the panel from green to red.
    w->btDataBase1Click();
    EXPECT_EQ(w->clbTableList1->count(), 0);
    EXPECT_EQ(w->lbFieldList1->count(), 0);
    EXPECT_EQ(w->pnlDataBase1->palette().color(QPalette::Window), QColor(255, 0, 0));
    // A wrong file name pressed by the user: the error box, the connection stays closed.
    w->dxBE_DataBase2->setTextUtf8(dir.file("nosuch.fdb"));
    // Pressed through the button instead of calling the handler, so that the error takes the path
    // of a real press and ends in the error box, not in the test.
    w->btDataBase2->click();
    ASSERT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_EQ(prompter.CallsOf("message")[0].icon, MsgIcon::Error);
    EXPECT_FALSE(w->Engine().Connected(2));
    EXPECT_EQ(w->lbTableList2->count(), 0);
}

TEST_F(SwapWindowTest, InsertTextRunWritesTheOutputAreaAndTicksFollowTheList)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    w->chkMemoFlag->setChecked(true);
    // Changes the item as a user would; the engine has to follow, with the same index in the list
    // and in the engine.
    w->clbTableList1->item(0)->setCheckState(Qt::Checked);   // by the user
    EXPECT_TRUE(w->Engine().Ticked(0));
    // SkipConfirmation is off by default, so the run asks once before it starts and this answer
    // has to be waiting.
    prompter.answers.push_back(true);
    w->btnCreate->click();
    ASSERT_EQ(prompter.CallsOf("yesno").size(), 1u);
    // Numbers are quoted like texts, NULL is bare, and the statements are separated by a line
    // break with none after the last.
    EXPECT_EQ(w->OutputText().toStdString(),
              "insert into TBL_W (CODE,NAME,MEMO) values ('1','it''s',null);\n"
              "insert into TBL_W (CODE,NAME,MEMO) values ('2','b','x');");
    EXPECT_EQ(w->pgLabel->text().toStdString(), "2件中2件処理");
    EXPECT_EQ(w->pgbAll->maximum(), 2);
    EXPECT_EQ(w->pgbAll->value(), 2);
    EXPECT_TRUE(w->btnCreate->isEnabled());
    EXPECT_TRUE(log.Has("D:▼【TBL_W】 - 2件処理開始"));
    w->btnClearClick();
    EXPECT_TRUE(w->OutputText().isEmpty());
    // Saving and restoring the ticks through the file pickers.
    std::string f = dir.file("ticks.txt");
    prompter.files.push_back(f);
    w->btnCheckedListStore->click();
    // Takes the tick off again, so that only the restored file can bring it back.
    w->clbTableList1->item(0)->setCheckState(Qt::Unchecked);
    prompter.files.push_back(f);
    w->btnCheckedListRestore->click();
    EXPECT_EQ(w->clbTableList1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w->clbTableList1->item(1)->checkState(), Qt::Unchecked);
}

// Shows that a run cannot be closed away, only cancelled by a confirmed question, and that the
// window closes normally once the run is over.
TEST_F(SwapWindowTest, CloseIsRefusedDuringARunAndCancelIsAsked)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    w->dxBE_DataBase2->setTextUtf8(dst);
    w->btDataBase2Click();
    w->rbDBCommit->setChecked(true);
    // Without a start confirmation, the cancel question is the only Yes/No call, which the count
    // of one further down relies on.
    w->SkipConfirmation = true;
    w->Engine().SetTicked(0, true);
    bool triedClose = false;
    // During the run: a close is refused with the warning, the cancel question is answered yes.
    QObject::connect(w->pgbRecord, &QProgressBar::valueChanged, w.get(), [&](int) {
        // The bar moves many times, but close and cancel are to be tried once. An enabled
        // btnCreate means that no run is going on, so changes outside a run are ignored.
        if (triedClose || w->btnCreate->isEnabled())
            return;
        triedClose = true;
        w->close();
        EXPECT_TRUE(w->Engine().Connected(1));   // the refused close kept it open
        // Queued only now, after the refused close, so that the cancel question is the one to take
        // it.
        prompter.answers.push_back(true);
        w->btnCancel->click();
    });
    w->show();
    w->btnCreateClick();
    EXPECT_TRUE(triedClose);
    auto msgs = prompter.CallsOf("message");
    // Only the first message matters here: the refusal comes before anything the cancel may
    // report.
    ASSERT_GE(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "処理中は終了できません。処理をキャンセルして下さい。");
    auto asks = prompter.CallsOf("yesno");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, "データが消失しる恐れがありますが、処理を中止してよろしいでしょうか？");
    EXPECT_EQ(asks[0].icon, MsgIcon::Warning);
    // No is the default button, so a careless Enter does not stop the copy.
    EXPECT_TRUE(asks[0].noByDefault);
    EXPECT_TRUE(w->CancelRequested);
    EXPECT_TRUE(w->btnCreate->isEnabled());
    // Closing now closes both connections.
    w->CloseTool();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Engine().Connected(1));
    EXPECT_FALSE(w->Engine().Connected(2));
}

// Shown again, the window shows no progress of the last run; キャンセル while nothing runs
// closes it without a question; the check-list pickers offer text files.
TEST_F(SwapWindowTest, IdleWindowShowsNoOldProgressAndCancelCloses)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    // With insert text as output the run needs no target, so only the source is opened.
    w->chkMemoFlag->setChecked(true);
    w->Engine().SetTicked(0, true);
    prompter.answers.push_back(true);
    w->show();
    w->btnCreateClick();
    EXPECT_EQ(w->pgLabel->text().toStdString(), "2件中2件処理");
    EXPECT_EQ(w->pgLabelParsent->text().left(3), QString::fromUtf8("経過 "));
    // Drops the start confirmation, so that the next check sees only what the cancel button
    // causes.
    prompter.calls.clear();
    w->btnCancel->click();
    EXPECT_TRUE(prompter.CallsOf("yesno").empty());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Engine().Connected(1));
    // The old progress texts and bars must be reset by showing the window, as closing it did not
    // destroy it.
    w->show();
    EXPECT_TRUE(w->pgLabel->text().isEmpty());
    EXPECT_TRUE(w->pgLabelParsent->text().isEmpty());
    EXPECT_EQ(w->pgbAll->value(), 0);
    EXPECT_EQ(w->pgbRecord->value(), 0);
    w->btnCheckedListRestore->click();
    ASSERT_EQ(prompter.CallsOf("open").size(), 1u);
    EXPECT_EQ(prompter.CallsOf("open")[0].filter, "テーブルリスト (*.txt);;すべてのファイル (*)");
}

TEST_F(SwapWindowTest, KeysEnterOpensOnlyItsOwnSideAndTheListsFollowTheArrowKeys)
{
    // In a Qt dialog, Enter in an edit presses the default or an auto-default button. One such
    // button could open the wrong side, so none may have either property.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
    }
    w->show();
    // Sends the key straight to the widget, so the result does not depend on the desktop giving
    // the window the keyboard.
    auto press = [](QWidget* target, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    // Enter in the source's edit opens the source, never the target; again, it stays open.
    w->dxBE_DataBase1->setTextUtf8(src);
    w->dxBE_DataBase2->setTextUtf8(dst);
    w->dxBE_DataBase1->edit()->setFocus();
    // The second round matters: the handler behind the button is a toggle, and a second Enter must
    // not close the source again.
    for (int i = 0; i < 2; ++i) {
        press(w->dxBE_DataBase1->edit(), Qt::Key_Return);
        EXPECT_TRUE(w->Engine().Connected(1));
        EXPECT_FALSE(w->Engine().Connected(2));
    }
    // Tab from the edit reaches its "…" button; Enter on a focused button presses it.
    press(w->dxBE_DataBase1->edit(), Qt::Key_Tab);
    // Asks the window for its own focus child, which also works while the window is not the active
    // one.
    EXPECT_EQ(w->focusWidget(), w->dxBE_DataBase1->button());
    w->btDataBase2->setFocus();
    press(w->btDataBase2, Qt::Key_Enter);
    EXPECT_TRUE(w->Engine().Connected(2));
    EXPECT_TRUE(prompter.calls.empty());

    // The field lists follow the selection made with the arrow keys.
    ASSERT_EQ(w->clbTableList1->count(), 2);   // TBL_W, TBL_X
    w->clbTableList1->setFocus();
    // Only the current row changes, with no click; both field lists and the row in the target's
    // list have to follow by themselves.
    w->clbTableList1->setCurrentRow(0);
    EXPECT_EQ(w->lbFieldList1->count(), 3);
    EXPECT_EQ(w->lbTableList2->currentRow(), 0);
    EXPECT_EQ(w->lbFieldList2->count(), 3);
    press(w->clbTableList1, Qt::Key_Down);
    EXPECT_EQ(w->clbTableList1->currentRow(), 1);
    ASSERT_EQ(w->lbFieldList1->count(), 1);
    // The text is trimmed because the comparison is about the name, not any padding around it.
    EXPECT_EQ(w->lbFieldList1->item(0)->text().trimmed().toStdString(), "ID");
    press(w->clbTableList1, Qt::Key_Up);
    EXPECT_EQ(w->lbFieldList1->count(), 3);
    // Starts the target list without a current row and with an empty field list, so that the three
    // fields can only come from the Down key.
    w->lbFieldList2->clear();
    w->lbTableList2->setCurrentRow(-1);
    w->lbTableList2->setFocus();
    press(w->lbTableList2, Qt::Key_Down);
    EXPECT_EQ(w->lbFieldList2->count(), 3);
}

TEST_F(SwapWindowTest, DatabasePickersFilterDatabaseFilesAndStartInTheFieldsFolder)
{
    // The folder is never created: the picker's start is taken from the text of the field, up to
    // and including the last slash.
    const std::string folder = dir.file("db") + "/";
    w->dxBE_DataBase1->setTextUtf8(folder + "tolvex.gdb");
    prompter.files.push_back(folder + "other.fdb");
    w->dxBE_DataBase1->button()->click();
    // Stands for a picker closed without a choice.
    prompter.files.push_back(std::nullopt);
    w->dxBE_DataBase2->button()->click();
    auto open = prompter.CallsOf("open");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].text, folder);
    EXPECT_EQ(open[1].text, "");   // an empty field: the picker's own start
    for (const auto& c : open)
        EXPECT_EQ(c.filter, "データベース (*.gdb *.fdb *.ib);;すべてのファイル (*)");
    // The chosen file replaces the field's text.
    EXPECT_EQ(w->dxBE_DataBase1->textUtf8(), folder + "other.fdb");
    EXPECT_TRUE(w->dxBE_DataBase1->button()->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(w->dxBE_DataBase2->button()->focusPolicy() & Qt::TabFocus);
}

TEST_F(SwapWindowTest, RestoringAListNamesTheTablesItCannotTick)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    const std::string f = dir.file("ticks.txt");
    // Three cases in one file: a name in lower case still finds TBL_W, TBL_WW must not pass for
    // TBL_W because of its beginning, and the empty line is not reported as a table.
    testenv::WriteBytes(f, "tbl_w\r\nTBL_WW\r\n\r\n");
    prompter.files.push_back(f);
    w->btnCheckedListRestore->click();
    EXPECT_EQ(w->clbTableList1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w->clbTableList1->item(1)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(log.Has("E:[ TBL_WW ]はコピー元DBのテーブルにありません。"));
    auto msgs = prompter.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].icon, MsgIcon::Warning);
    EXPECT_NE(msgs[0].text.find("TBL_WW"), std::string::npos);
    // A list that names only listed tables shows nothing.
    testenv::WriteBytes(f, "TBL_X\r\n");
    prompter.files.push_back(f);
    w->btnCheckedListRestore->click();
    // The calls were not cleared, so a count still at one means that the second restore showed no
    // message.
    EXPECT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_EQ(w->clbTableList1->item(1)->checkState(), Qt::Checked);
}

// ---- the run on its worker thread, and a cancel answered late ---------------------------------

namespace {

// The scripted prompter, with a hook that runs (on the window thread) before a Yes/No
// question is answered: the operator taking their time.
class SlowAnswer : public ScriptedPrompter {
public:
    std::function<void()> beforeYesNo;

protected:
    // Runs the hook first and then leaves recording and answering to the scripted prompter, so the
    // question stays open for as long as the hook takes.
    bool AskYesNoHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon,
                      bool noByDefault) override
    {
        if (beforeYesNo)
            beforeYesNo();
        return ScriptedPrompter::AskYesNoHere(parent, caption, text, icon, noByDefault);
    }
};

// The server makes the rows itself, with IDs 0 to 99999, which saves sending 100000 inserts.
const char* const kFill100k =
    "execute block as declare i integer = 0; begin while (i < 100000) do begin "
    "insert into TBL_L values (:i, 'row ' || :i); i = i + 1; end end";

} // namespace

// Replaces the databases of the base fixture with large ones and the prompter with one that can
// delay its answer. CancelDuringTheRun does the run and the cancel; the tests choose the tables
// and the moment of the answer.
class LateCancelTest : public SwapWindowTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates the window and installs the plain prompter, which the next
        // line then replaces.
        SwapWindowTest::SetUp();
        SetPrompter(&slow);
        big = dir.file("big.fdb");
        bigDst = dir.file("bigdst.fdb");
        // TBL_A comes before TBL_L in the window's list, so the tests tick them as 0 and 1.
        MakeDb(big, {"create table TBL_A (ID integer)",
                     "execute block as declare i integer = 0; begin while (i < 2000) do begin "
                     "insert into TBL_A values (:i); i = i + 1; end end",
                     "create table TBL_L (ID integer, NAME varchar(20))", kFill100k});
        // The kept row lets a rollback be told from a table that was merely emptied.
        MakeDb(bigDst, {"create table TBL_A (ID integer)", "create table TBL_L (ID integer, NAME varchar(20))",
                        "insert into TBL_L values (-1, 'kept')"});
        w->dxBE_DataBase1->setTextUtf8(big);
        w->btDataBase1Click();
        w->dxBE_DataBase2->setTextUtf8(bigDst);
        w->btDataBase2Click();
        w->rbDBCommit->setChecked(true);
        w->SkipConfirmation = true;
        w->show();
    }
    // Presses "キャンセル" (once) from a timer of the window thread as soon as at least
    // `after` rows were done; the question is answered yes once answerWhen() holds. The
    // longest gap between two ticks of a second timer is kept: how long the window thread
    // was ever held.
    void CancelDuringTheRun(int after, std::function<bool()> answerWhen)
    {
        // One clock for all ticks; the first gap is measured from here, so a delay before the
        // first tick counts too.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        bool pressed = false;
        QTimer timer, press;
        timer.setInterval(5);
        press.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGapMs = std::max(longestGapMs, now - last);
            last = now;
        });
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!pressed && w->Engine().RowsDone > after) {
                // Set before the click, because the click returns only after the question is
                // answered. The waiting there keeps the timers running, and without the flag the
                // next tick would press the button again.
                pressed = true;
                w->btnCancel->click();
            }
        });
        slow.beforeYesNo = [&] {
            // qWait goes on handling events, so the window stays alive and the worker can report
            // its rows while the question is open.
            while (!answerWhen())
                QTest::qWait(10);
            rowsAtAnswer = w->Engine().RowsDone;
        };
        timer.start();
        press.start();
        // Returns only when the run is over; the two timers fire in the meantime because the
        // copying is done on another thread.
        ran = w->btnCreateClick();
        timer.stop();
        press.stop();
        // Without a press the run would have ended by itself and the checks after it would prove
        // nothing about a cancel.
        EXPECT_TRUE(pressed);
    }
    void TearDown() override
    {
        // slow is destroyed before the members of the base fixture, so it is taken out of use
        // first.
        SetPrompter(nullptr);
        SwapWindowTest::TearDown();
    }
    SlowAnswer slow;
    std::string big, bigDst;
    qint64 longestGapMs = 0;
    // Stays at -1 if the question never came up.
    int rowsAtAnswer = -1;
    bool ran = false;
};

TEST_F(LateCancelTest, ACancelAnsweredAfterTheLastRowWasReadRollsTheTableBack)
{
    w->Engine().SetTicked(1, true);   // TBL_L, 100000 rows
    const auto before = Dump(bigDst, "select * from TBL_L");
    // Not valid until started, which the condition below uses to notice its first call after the
    // last row.
    QElapsedTimer sinceAllRead;
    // Answered a good while after the last row was read: the table is not committed meanwhile.
    CancelDuringTheRun(20000, [&] {
        // Says no until all 100000 rows are counted, then starts the timer once and says yes after
        // more than 300 ms. The engine has to hold the finished table open for that long.
        if (w->Engine().RowsDone < 100000)
            return false;
        if (!sinceAllRead.isValid())
            sinceAllRead.start();
        return sinceAllRead.elapsed() > 300;
    });
    EXPECT_TRUE(ran);
    // Proves the moment: the answer came with every row counted, and the table could still be
    // rolled back.
    EXPECT_EQ(rowsAtAnswer, 100000);
    EXPECT_EQ(Dump(bigDst, "select * from TBL_L"), before);
    EXPECT_TRUE(log.Has("E:▲【TBL_L】 - 中止しました。このテーブルへの書き込みは取り消しました。"));
    // rfind with position 0 tests only the beginning of the line, as more text may follow.
    EXPECT_EQ(log.lines.back().rfind("E:●中止しました。", 0), 0u) << log.lines.back();
    const CopyOutcome& o = w->Engine().LastRun();
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(o.rowsLeftIn, 0);
    EXPECT_TRUE(o.copied.empty());
    // The window thread was never held while the rows were copied.
    EXPECT_LT(longestGapMs, 300);
    EXPECT_TRUE(w->btnCreate->isEnabled());
}

TEST_F(LateCancelTest, ACancelAfterATableWasCopiedSaysThatTableStayed)
{
    w->Engine().SetTicked(0, true);   // TBL_A, 2000 rows
    w->Engine().SetTicked(1, true);   // TBL_L
    const auto before = Dump(bigDst, "select * from TBL_L");
    // TBL_A has only 2000 rows, so a count above 12000 can be reached only while TBL_L is being
    // copied. The question is answered at once.
    CancelDuringTheRun(12000, [] { return true; });
    EXPECT_TRUE(ran);
    // Each table is committed by itself, so the cancel in TBL_L leaves the finished TBL_A in the
    // target.
    EXPECT_EQ(Count(bigDst, "TBL_A"), 2000);
    EXPECT_EQ(Dump(bigDst, "select * from TBL_L"), before);
    EXPECT_TRUE(log.Has("E:▲【TBL_L】 - 中止しました。このテーブルへの書き込みは取り消しました。"));
    EXPECT_TRUE(log.Has("E:●中止の前にコピーを終えた 【TBL_A】2000件 はコピー先に残っています。"));
    const CopyOutcome& o = w->Engine().LastRun();
    // Has to hold before the entry is read; TBL_L must not be listed, as its rows were taken back.
    ASSERT_EQ(o.copied.size(), 1u);
    EXPECT_EQ(o.copied[0].first, "TBL_A");
    EXPECT_EQ(o.copied[0].second, 2000);
}
