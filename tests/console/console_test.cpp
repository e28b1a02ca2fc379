// The console driven through its own buttons: step frame, unlock rule, radio buttons,
// file pickers, error reporting and the interpreter callbacks.
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QToolButton>

#include <QEvent>
#include <QTime>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "platform/settings.h"
#include "support/testenv.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"

using namespace voriz;

namespace {

// What a body saw while it ran.
struct Seen {
    // The defaults are the opposite of what a running step should show, so a body that was not run
    // cannot pass the checks.
    bool called = false;
    bool consoleEnabled = true;
    bool busyVisible = false;
    bool animating = false;
    QString busyTitle;
    QString busyDetail;
};

// Remembers whether the watched widget was shown at any time. Asking isVisible after a step would
// miss a window that appeared and was closed again.
class ShowSpy : public QObject {
public:
    bool shown = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            shown = true;
        // False lets the event go on to the widget, so watching does not change what happens.
        return false;
    }
};

// Replaces just the work of a step. The frame around it (disabling the console, the busy window,
// the log) stays the real one, and RunStepBody takes its snapshot from inside that frame before
// the test's own body runs.
class WatchedConsole : public TfrmMain {
public:
    std::function<bool(Step)> body;
    Seen seen;
    std::vector<Step> ran;
    bool RunStepBody(Step step) override
    {
        ran.push_back(step);
        seen.called = true;
        seen.consoleEnabled = isEnabled();
        seen.busyVisible = frmAnime->isVisible();
        seen.animating = frmAnime->anmCopy->isActive();
        seen.busyTitle = frmAnime->lblTitle->text();
        seen.busyDetail = frmAnime->lblSyori->text();
        if (body)
            return body(step);
        return true;
    }
};

// Gives each test a temporary working directory, a suite root below it, a scripted prompter and
// fresh windows in the global pointers. The console and the step bodies reach the log and busy
// windows through those globals, so they have to be set before a button is pressed.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldCwd_ = QDir::currentPath();
        // The log file is written to the current directory; moving there keeps it inside the
        // temporary folder, where a test can read it back.
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        // Saved before the override below, so that TearDown can put the same settings back.
        savedSettings_ = AppSettings();
        Settings settings = savedSettings_;
        settings.suiteRoot = root_;
        std::filesystem::create_directories(root_ + "/db");
        OverrideSettings(settings);
        SetPrompter(&prompter_);
        frmLogForm = new TfrmLogForm;
        frmAnime = new TfrmAnime;
        console_ = new WatchedConsole;
        frmMain = console_;
        // Every modal display of the log: what it held and whether the busy window was gone.
        prompter_.onModal = [this](QDialog* d) {
            // The log window is compared by address, so other dialogs shown modally leave these
            // lists alone. The three lists grow together, and one index refers to the same display
            // in each.
            if (d == frmLogForm) {
                shownLogs_.push_back(frmLogForm->PlainText());
                busyAtLog_.push_back(frmAnime->isVisible());
                enabledAtLog_.push_back(console_->isEnabled());
            }
        };
    }
    void TearDown() override
    {
        // Undoes SetUp completely, since one test calls both again in mid-run to get a fresh
        // console. The global pointers are cleared after the deletes so that none is left pointing
        // at a destroyed window.
        SetPrompter(nullptr);
        delete console_;
        delete frmAnime;
        delete frmLogForm;
        frmMain = nullptr;
        frmAnime = nullptr;
        frmLogForm = nullptr;
        // The process has to leave the temporary folder before dir_ is destroyed with the fixture.
        QDir::setCurrent(oldCwd_);
        OverrideSettings(savedSettings_);
    }
    // Lines of the log without their timestamps.
    static QStringList Texts(const QString& plain)
    {
        QStringList out;
        for (const QString& l : plain.split('\n')) {
            // The timestamp ends with "] - ", four characters, so the text starts at p + 4. A line
            // without that mark is kept whole, which covers the further lines of a multi-line
            // entry.
            int p = l.indexOf("] - ");
            out << (p >= 0 ? l.mid(p + 4) : l);
        }
        return out;
    }

    testenv::TempDir dir_;
    // Must stay below dir_: members are initialised in the order of their declaration, and this
    // one calls dir_.file.
    const std::string root_ = dir_.file("suite");
    Settings savedSettings_;
    QString oldCwd_;
    ScriptedPrompter prompter_;
    WatchedConsole* console_ = nullptr;
    std::vector<QString> shownLogs_;
    std::vector<bool> busyAtLog_;
    std::vector<bool> enabledAtLog_;
};

// One row for each step of the console. Button and box are pointers to members, so the table can
// exist before a console does and serves whichever console a test has made.
struct StepCase {
    const char* name;
    QPushButton* TfrmMain::*button;
    QCheckBox* TfrmMain::*box;
    TfrmMain::Step step;
    const char* busyTitle;
    const char* skipMessage;
};

const StepCase kSteps[] = {
    {"setup", &TfrmMain::btnSetupBackup, &TfrmMain::dxcbSetupBackup, TfrmMain::Step::SetupBackup,
     "SETUPバックアップ＆コピー中", "●SETUPバックアップ＆コピースキップしました。"},
    {"backup", &TfrmMain::btnDBBackup, &TfrmMain::dxcbDBBackup, TfrmMain::Step::DBBackup,
     "データベースバックアップ中", "●データベースバックアップスキップしました。"},
    {"copy", &TfrmMain::btnDBCOPY, &TfrmMain::dxcbDataCopy, TfrmMain::Step::DataCopy,
     "データベースコピー中", "●データベースコピースキップしました。"},
    {"gen", &TfrmMain::btnGen, &TfrmMain::dxcbGen, TfrmMain::Step::Gen, "ジェネレータ設定中",
     "●ジェネレータ設定スキップしました。"},
    {"script", &TfrmMain::btnScript, &TfrmMain::dxcbScript, TfrmMain::Step::Script,
     "スクリプト実行中", "●スクリプト実行スキップしました。"},
};

} // namespace

TEST_F(ConsoleTest, EachButtonRunsItsBodyInsideTheFrame)
{
    // The data copy button is locked until the first backup press.
    console_->btnDBBackup->click();
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        // Everything recorded by an earlier step is dropped, so the counts and index 0 below refer
        // to this press alone.
        console_->seen = {};
        console_->ran.clear();
        shownLogs_.clear();
        busyAtLog_.clear();
        enabledAtLog_.clear();
        // This line stands for the log of an earlier press. It has to be gone from the log shown
        // afterwards, which is expected to hold the body's line and nothing else.
        frmLogForm->LogDetail("前回の行");
        console_->body = [](TfrmMain::Step) {
            frmLogForm->LogDetail("本体");
            return false;   // the frame ignores the result
        };
        (console_->*c.button)->click();

        ASSERT_EQ(console_->ran.size(), 1u);
        EXPECT_EQ(console_->ran[0], c.step);
        EXPECT_FALSE(console_->seen.consoleEnabled);
        EXPECT_TRUE(console_->seen.busyVisible);
        EXPECT_TRUE(console_->seen.animating);
        EXPECT_EQ(console_->seen.busyTitle, QString::fromUtf8(c.busyTitle));
        EXPECT_EQ(console_->seen.busyDetail, QString());
        // Restored before the log is shown; the log started fresh.
        ASSERT_EQ(shownLogs_.size(), 1u);
        EXPECT_FALSE(busyAtLog_[0]);
        EXPECT_TRUE(enabledAtLog_[0]);
        EXPECT_EQ(Texts(shownLogs_[0]), QStringList{"本体"});
        EXPECT_TRUE(console_->isEnabled());
        EXPECT_FALSE(frmAnime->isVisible());
        EXPECT_FALSE(frmAnime->anmCopy->isActive());
    }
}

// After a step the keyboard is back on the button pressed, not on the first field.
TEST_F(ConsoleTest, TheFocusReturnsToThePressedButton)
{
    console_->show();
    console_->activateWindow();
    console_->btnDBBackup->click();   // unlock the copy button
    console_->body = [](TfrmMain::Step) { return true; };
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        QPushButton* b = console_->*c.button;
        // click() does not move the focus as a mouse press would, so it is set by hand. The frame
        // disables the console during the step, which takes the focus away from the button.
        b->setFocus();
        b->click();
        // Lets focus changes that were queued during the step take effect before they are checked.
        QApplication::processEvents();
        EXPECT_EQ(console_->focusWidget(), b);
    }
}

TEST_F(ConsoleTest, UntickedBoxLogsTheSkipLineWithoutBusyWindowOrBody)
{
    // Pressed while its box is still ticked. The loop unticks the boxes one by one, and without
    // this press the copy button would be disabled and its click would do nothing.
    console_->btnDBBackup->click();   // unlock the copy button
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(c.name);
        (console_->*c.box)->setChecked(false);
        console_->ran.clear();
        shownLogs_.clear();
        ShowSpy spy;
        // The filter is in place for this one press and comes off before spy goes out of scope.
        frmAnime->installEventFilter(&spy);
        (console_->*c.button)->click();
        frmAnime->removeEventFilter(&spy);
        const bool busyShown = spy.shown;
        EXPECT_TRUE(console_->ran.empty());
        ASSERT_EQ(shownLogs_.size(), 1u);
        EXPECT_EQ(Texts(shownLogs_[0]), QStringList{QString::fromUtf8(c.skipMessage)});
        // The skip line is the first in the fresh log, hence index 0, and is written in red.
        EXPECT_EQ(frmLogForm->LineColor(0), QColor(255, 0, 0));
        EXPECT_FALSE(busyShown);
        EXPECT_TRUE(console_->isEnabled());
    }
}

TEST_F(ConsoleTest, BodyThatThrowsStillRestoresShowsTheLogAndPassesTheErrorOn)
{
    // The return type must be spelled out: a lambda that just throws is deduced as void and would
    // not fit a function returning bool.
    console_->body = [](TfrmMain::Step) -> bool {
        frmLogForm->LogError("途中");
        throw std::runtime_error("本体の例外");
    };
    try {
        console_->btnGen->click();
        FAIL() << "the error did not reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "本体の例外");
    }
    EXPECT_TRUE(console_->isEnabled());
    EXPECT_FALSE(frmAnime->isVisible());
    EXPECT_FALSE(frmAnime->anmCopy->isActive());
    ASSERT_EQ(shownLogs_.size(), 1u);
    EXPECT_EQ(Texts(shownLogs_[0]), QStringList{"途中"});
    // The console is usable again.
    console_->body = nullptr;
    console_->btnGen->click();
    EXPECT_EQ(shownLogs_.size(), 2u);
}

TEST_F(ConsoleTest, DataCopyButtonsUnlockOnTheFirstBackupPressWhateverItsOutcome)
{
    EXPECT_FALSE(console_->btnDBCOPY->isEnabled());
    EXPECT_FALSE(console_->Button5->isEnabled());
    EXPECT_EQ(console_->btnDBCOPY->text(), "データコピー ※DBバックアップ後有効");
    EXPECT_EQ(console_->Button5->text(), "データコピー画面単独実行");

    struct Outcome { const char* name; bool ticked; bool throws; };
    // The copy buttons unlock for a skipped, a failed and a completed backup alike. The ran case
    // returns false from its body, so the result of the step does not matter either.
    for (Outcome o : {Outcome{"skipped", false, false}, Outcome{"raised", true, true},
                      Outcome{"ran", true, false}}) {
        SCOPED_TRACE(o.name);
        // The unlocking lasts for the life of a console, so each outcome needs a new one that
        // starts locked.
        TearDown();
        SetUp();
        console_->dxcbDBBackup->setChecked(o.ticked);
        console_->body = [o](TfrmMain::Step) -> bool {
            if (o.throws)
                throw std::runtime_error("x");
            return false;
        };
        if (o.throws)
            EXPECT_THROW(console_->btnDBBackup->click(), std::runtime_error);
        else
            console_->btnDBBackup->click();
        EXPECT_TRUE(console_->btnDBCOPY->isEnabled());
        EXPECT_TRUE(console_->Button5->isEnabled());
        // Unlocking also drops the note after the caption that told the user to make a backup
        // first.
        EXPECT_EQ(console_->btnDBCOPY->text(), "データコピー");
    }
}

TEST_F(ConsoleTest, OtherButtonsDoNotUnlockTheCopyButtons)
{
    console_->btnGen->click();
    console_->btnScript->click();
    console_->btnSetupBackup->click();
    EXPECT_FALSE(console_->btnDBCOPY->isEnabled());
    EXPECT_FALSE(console_->Button5->isEnabled());
}

TEST_F(ConsoleTest, UnattendedRunNeitherClearsNorShowsTheLog)
{
    console_->UnattendedRun = true;
    // Written before the steps. In an ordinary run the first press would clear it; here it must
    // still be the first line at the end.
    frmLogForm->LogStage("開始");
    console_->dxcbDBBackup->setChecked(false);
    console_->btnDBBackup->click();
    console_->body = [](TfrmMain::Step) {
        frmLogForm->LogDetail("スクリプト");
        return true;
    };
    console_->btnScript->click();
    EXPECT_TRUE(prompter_.CallsOf("modal").empty());
    EXPECT_EQ(Texts(frmLogForm->PlainText()),
              (QStringList{"開始", "●データベースバックアップスキップしました。", "スクリプト"}));
    // The backup was skipped and no log was shown, yet the copy button is unlocked as in an
    // attended run.
    EXPECT_TRUE(console_->btnDBCOPY->isEnabled());
}

TEST_F(ConsoleTest, TwoPressesKeepOnlyTheSecondPressInTheLogAndFile)
{
    // Numbers the presses, so the line of the first can be told from that of the second.
    int n = 0;
    console_->body = [&n](TfrmMain::Step) {
        frmLogForm->LogDetail("押下" + std::to_string(++n));
        return true;
    };
    console_->btnGen->click();
    console_->btnGen->click();
    ASSERT_EQ(shownLogs_.size(), 2u);
    EXPECT_EQ(Texts(shownLogs_[1]), QStringList{"押下2"});
    const std::string file = testenv::ReadBytes(dir_.file("voriz_azivaz.Log"));
    // The literal is split before the digit because a hex escape takes in each hex digit that
    // follows; joined, \xba and 2 would be read as one escape.
    EXPECT_NE(file.find("\x89\x9f\x89\xba" "2\r\n"), std::string::npos);   // 押下2 in CP932
    EXPECT_EQ(file.find("\x89\x9f\x89\xba" "1"), std::string::npos);
}

TEST_F(ConsoleTest, RadioButtonsSetTheNewSetupPath)
{
    struct Case { QRadioButton* TfrmMain::*radio; const char* path; };
    // rbt1 is checked from the start, so it is clicked after other buttons have changed the path.
    // rbt2 comes up twice, once reached from rbt3 and once from rbt1.
    const Case cases[] = {
        {&TfrmMain::rbt3, "/Tools/setup/ROHO/setup.exe"},
        {&TfrmMain::rbt2, "/Tools/setup/ROMU/setup.exe"},
        {&TfrmMain::rbt1, "/Tools/setup/setup.exe"},
        {&TfrmMain::rbt2, "/Tools/setup/ROMU/setup.exe"},
    };
    EXPECT_TRUE(console_->rbt1->isChecked());
    for (const Case& c : cases) {
        (console_->*c.radio)->click();
        EXPECT_EQ(console_->dxbeNewSetup->textUtf8(), root_ + c.path);
    }
}

TEST_F(ConsoleTest, GinkoMoveFollowsTheDataCopyBox)
{
    EXPECT_TRUE(console_->dxcbGinkoMove->isEnabled());
    // The box starts ticked, so the first click clears it and the second one below ticks it again.
    console_->dxcbDataCopy->click();
    EXPECT_FALSE(console_->dxcbDataCopy->isChecked());
    EXPECT_FALSE(console_->dxcbGinkoMove->isEnabled());
    console_->dxcbDataCopy->click();
    EXPECT_TRUE(console_->dxcbGinkoMove->isEnabled());
}

TEST_F(ConsoleTest, InitialFieldsCaptionsAndHints)
{
    EXPECT_EQ(console_->windowTitle(), "Tolvexシリーズ 　銀行・支店マスタアップデートプログラム");
    EXPECT_EQ(console_->size(), QSize(739, 445));
    for (QCheckBox* b : {console_->dxcbSetupBackup, console_->dxcbDBBackup, console_->dxcbDataCopy,
                         console_->dxcbGinkoMove, console_->dxcbGen, console_->dxcbScript})
        EXPECT_TRUE(b->isChecked()) << b->text().toStdString();
    EXPECT_EQ(console_->btnSetupBackup->toolTip(), "指定ＳＥＴＵＰをバックアップします。");
    EXPECT_EQ(console_->btnDBBackup->toolTip(), "指定ＤＢをバックアップし、ワークＤＢを作成します。");
    EXPECT_EQ(console_->btnSetupBackup->text(), "ＳＥＴＵＰバックアップ＆コピー");
    EXPECT_EQ(console_->btnGen->text(), "ジェネレータ制御");
    EXPECT_EQ(console_->btnScript->text(), "スクリプト実行");
    EXPECT_TRUE(QTime::fromString(console_->clkTime->text(), "hh:mm:ss").isValid());
    EXPECT_FALSE(console_->UnattendedRun);
    EXPECT_FALSE(console_->BackupFailed);
    EXPECT_EQ(console_->BackupPath, "");
    EXPECT_EQ(console_->DbSizeKB, 0);
    EXPECT_FALSE(console_->AutoDDL);
    // Each second argument differs from the expected value, so a function that merely handed it
    // back would fail here.
    EXPECT_EQ(IsqlText("ISQLTerminator", ""), ";");
    EXPECT_EQ(IsqlInt("DefaultDialect", 0), 3);
    EXPECT_TRUE(IsqlBool("ClearInput", false));
    EXPECT_EQ(IsqlText("CharacterSet", ""), "None");
}

TEST_F(ConsoleTest, InitialPathsAreLaidOutUnderTheSuiteRoot)
{
    struct Case { const char* root; const char* prefix; };
    const Case roots[] = {
        {"/srv/tolvex", "/srv/tolvex/"},
        {"/opt/給与 suite/", "/opt/給与 suite/"},   // a trailing slash is not doubled
        {"/", "/"},
    };
    for (const Case& r : roots) {
        SCOPED_TRACE(r.root);
        Settings settings = AppSettings();
        settings.suiteRoot = r.root;
        // The override comes before the console is constructed, because the constructor lays out
        // the paths from the settings. The fixture's own console was built earlier and keeps its
        // old paths.
        OverrideSettings(settings);
        TfrmMain console;
        // The prefix ends in exactly one slash whatever the root looks like: "/srv/tolvex" gains
        // one, and "/" stays as it is instead of giving "//db".
        const std::string p = r.prefix;
        EXPECT_EQ(console.dxbeSourceSetup->textUtf8(), p + "Setup/setup.exe");
        EXPECT_EQ(console.dxbeNewSetup->textUtf8(), p + "Tools/setup/setup.exe");
        EXPECT_EQ(console.dxbeSourceDB->textUtf8(), p + "db/tolvex.gdb");
        EXPECT_EQ(console.dxbeTableList->textUtf8(), p + "Tools/UPDATE_DATA/移行テーブルリスト.txt");
        EXPECT_EQ(console.dxbeNewDB->textUtf8(), p + "Tools/DATABASE/MLXXX_TOLVEX.GDB");
        EXPECT_EQ(console.dxbeSourceDB2->textUtf8(), p + "db/tolvex.gdb");
        EXPECT_EQ(console.dxbeDataDB->textUtf8(), p + "db/work_tolvex.gdb");
        EXPECT_EQ(console.dxbeDataBaseName->textUtf8(), p + "db/tolvex.gdb");
        EXPECT_EQ(console.dxbeDataBaseNameScript->textUtf8(), p + "db/tolvex.gdb");
        EXPECT_EQ(console.dxbeScript->textUtf8(), "");
        // The radio button builds its path from the same root, so the joining rule is tested a
        // second time outside the constructor.
        console.rbt3->click();
        EXPECT_EQ(console.dxbeNewSetup->textUtf8(), p + "Tools/setup/ROHO/setup.exe");
    }
}

TEST_F(ConsoleTest, FilePickerStartsInTheFieldsFolderOrTheSuiteRootWithItsFilter)
{
    const std::string other = dir_.file("他の DB");
    std::filesystem::create_directories(other);
    const std::string dbFilter = "データベース (*.gdb *.fdb *.ib);;すべてのファイル (*)";
    struct Case {
        TdxButtonEdit* TfrmMain::*field;
        std::string text;
        std::string folder;
        std::string filter;
    };
    // A folder taken from the field ends in a slash, while the fallback is the bare root. A host
    // before the path is cut off. A folder that does not exist, a path with a drive letter and an
    // empty field each lead to the root.
    const Case cases[] = {
        {&TfrmMain::dxbeSourceDB, root_ + "/db/tolvex.gdb", root_ + "/db/", dbFilter},
        {&TfrmMain::dxbeNewDB, other + "/new.fdb", other + "/", dbFilter},
        {&TfrmMain::dxbeDataBaseNameScript, "127.0.0.1:" + other + "/t.gdb", other + "/", dbFilter},
        {&TfrmMain::dxbeDataDB, "/no/such/folder/work.gdb", root_, dbFilter},
        {&TfrmMain::dxbeDataBaseName, "d:\\db\\tolvex.gdb", root_, dbFilter},
        {&TfrmMain::dxbeScript, "", root_, "テキスト (*.txt);;すべてのファイル (*)"},
        {&TfrmMain::dxbeTableList, "", root_, "テキスト (*.txt);;すべてのファイル (*)"},
        {&TfrmMain::dxbeSourceSetup, "", root_, "SETUP (*.exe);;すべてのファイル (*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TdxButtonEdit* f = console_->*c.field;
        f->setTextUtf8(c.text);
        // Only the calls are cleared, so that the count of one below belongs to this press.
        prompter_.calls.clear();
        // The first press is answered with a cancel and must leave the field alone; the second,
        // further down, gets a path that replaces the text.
        prompter_.files.push_back(std::nullopt);
        f->button()->click();
        ASSERT_EQ(prompter_.CallsOf("open").size(), 1u);
        EXPECT_EQ(prompter_.CallsOf("open")[0].text, c.folder);
        EXPECT_EQ(prompter_.CallsOf("open")[0].filter, c.filter);
        EXPECT_EQ(f->textUtf8(), c.text);
        prompter_.files.push_back(std::string("/tmp/選んだ.gdb"));
        f->button()->click();
        EXPECT_EQ(f->text(), "/tmp/選んだ.gdb");
    }
}

namespace {

// Key press and release, as the keyboard delivers them to the focused widget.
void PressKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // The release is needed for Space: a Qt button goes down on the press and clicks when the key
    // comes up.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST_F(ConsoleTest, FocusedButtonsPressOnEnterAndSpace)
{
    console_->show();
    // Focus belongs to the active window, so the console is made active before its buttons are
    // given the focus.
    QApplication::setActiveWindow(console_);
    struct Case { const char* name; int key; };
    for (const Case& c : {Case{"Return", Qt::Key_Return}, Case{"Enter", Qt::Key_Enter},
                          Case{"Space", Qt::Key_Space}}) {
        SCOPED_TRACE(c.name);
        console_->ran.clear();
        console_->btnGen->setFocus();
        PressKey(console_->btnGen, c.key);
        // Comparing the whole list also catches a key that presses the button twice, once on the
        // press and once on the release.
        EXPECT_EQ(console_->ran, std::vector<TfrmMain::Step>{TfrmMain::Step::Gen});

        prompter_.calls.clear();
        // No file is queued, so the picker counts as cancelled and the loop can repeat it for the
        // next key.
        console_->dxbeSourceDB->button()->setFocus();
        PressKey(console_->dxbeSourceDB->button(), c.key);
        EXPECT_EQ(prompter_.CallsOf("open").size(), 1u);
    }
}

TEST_F(ConsoleTest, TheFieldButtonsAreReachableWithTab)
{
    console_->show();
    QApplication::setActiveWindow(console_);
    for (TdxButtonEdit* f : {console_->dxbeSourceSetup, console_->dxbeSourceDB, console_->dxbeNewDB,
                             console_->dxbeDataBaseName, console_->dxbeScript}) {
        SCOPED_TRACE(f->textUtf8());
        f->edit()->setFocus();
        // Without the focus on the edit the Tab below would prove nothing, so the test stops here
        // if it could not be set.
        ASSERT_EQ(QApplication::focusWidget(), f->edit());
        PressKey(f->edit(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), f->button());
    }
}

TEST_F(ConsoleTest, ClosingDuringAStepIsRefusedAndTheStepEnds)
{
    console_->show();
    // Starts as true, so the test fails if the close attempt does not take place.
    bool closed = true;
    bool visibleWhileRunning = false;
    console_->body = [&](TfrmMain::Step) {
        // The body waits for the test's close attempt, as a long step lets events run.
        QEventLoop wait;
        // The timer fires inside wait.exec(), while the body is still on the stack and the step is
        // running. The close is therefore tried from within the step.
        QTimer::singleShot(0, console_, [&] {
            closed = console_->close();
            visibleWhileRunning = console_->isVisible();
            // Called whether or not the close was refused; otherwise the body would wait without
            // end.
            wait.quit();
        });
        wait.exec();
        frmLogForm->LogDetail("最後まで実行");
        return true;
    };
    // Returns when the step is over, so the checks below see its final state.
    console_->btnGen->click();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(visibleWhileRunning);
    auto msgs = prompter_.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].caption, console_->Caption());
    EXPECT_EQ(msgs[0].text, "処理中は終了できません。処理が終わるまでお待ち下さい。");
    // The step went to its end: its last line, the log shown, the console usable.
    EXPECT_TRUE(console_->LastStepResult);
    ASSERT_EQ(shownLogs_.size(), 1u);
    EXPECT_EQ(Texts(shownLogs_[0]), QStringList{"最後まで実行"});
    EXPECT_TRUE(console_->isVisible());
    // Between steps the console closes.
    EXPECT_TRUE(console_->close());
}

// Closing the console closes the windows opened from it; one that refuses (its own question
// answered "stay") keeps the console open.
TEST_F(ConsoleTest, ClosingTheConsoleClosesTheWindowsOpenedFromIt)
{
    // Has no parent, so it is a top-level window that the console does not own. It counts how
    // often it is asked to close and refuses until allow is set.
    struct Child : QWidget {
        bool allow = false;
        int asked = 0;
        void closeEvent(QCloseEvent* e) override
        {
            ++asked;
            allow ? e->accept() : e->ignore();
        }
    } child;
    console_->show();
    child.show();
    // One refusal is enough to keep the console open, and the child has been asked once, not
    // repeatedly.
    EXPECT_FALSE(console_->close());
    EXPECT_EQ(child.asked, 1);
    EXPECT_TRUE(console_->isVisible());
    EXPECT_TRUE(child.isVisible());
    child.allow = true;
    EXPECT_TRUE(console_->close());
    EXPECT_FALSE(child.isVisible());
}

TEST_F(ConsoleTest, ShowStepErrorShowsTheBoxThenLogsRed)
{
    console_->ShowStepError("▲エラー");
    auto msgs = prompter_.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].caption, console_->Caption());
    EXPECT_EQ(msgs[0].text, "▲エラー");
    EXPECT_EQ(msgs[0].icon, MsgIcon::Error);
    EXPECT_EQ(Texts(frmLogForm->PlainText()), QStringList{"▲エラー"});
    EXPECT_EQ(frmLogForm->LineColor(0), QColor(255, 0, 0));
}

TEST_F(ConsoleTest, SystemErrorTextEndsWithALineBreak)
{
    const std::string t = TfrmMain::SystemErrorText(ENOENT);
    // back() on an empty string is undefined, so the test has to stop here if there is no text.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
}

TEST_F(ConsoleTest, InterpreterCallbacks)
{
    // Each call adds a line of its own, so the two texts come back joined by a line break.
    console_->DataOutput("PLAN (T NATURAL)");
    console_->DataOutput("行2");
    EXPECT_EQ(console_->reSQLOutput->toPlainText(), "PLAN (T NATURAL)\n行2");
    console_->ISQLEvent("evAutoDDL", "subAutoDDL", true);
    EXPECT_TRUE(console_->AutoDDL);
    // The flag changes when both names match. In this call the event differs and in the next the
    // sub-event does; both pass false, so the flag would fall if either were let through.
    console_->ISQLEvent("evOther", "subAutoDDL", false);
    EXPECT_TRUE(console_->AutoDDL);
    console_->ISQLEvent("evAutoDDL", "subOther", false);
    EXPECT_TRUE(console_->AutoDDL);
    console_->ISQLEvent("evAutoDDL", "subAutoDDL", false);
    EXPECT_FALSE(console_->AutoDDL);
}

TEST_F(ConsoleTest, DatabaseComponentsListTheUserTablesThatAreNotViews)
{
    const std::string file = dir_.file("console.fdb");
    {
        // The block ends this connection before the console opens the same file, so the query
        // below reads what was committed and not what this connection still holds.
        db::Database d(file);
        d.create("DEFAULT CHARACTER SET NONE");
        db::Transaction t(d);
        t.start();
        // ZETA is created before ALPHA, so the expected order shows that the list is sorted by
        // name and not by creation.
        d.executeImmediate("create table ZETA (A integer)", t);
        d.executeImmediate("create table ALPHA (B integer)", t);
        d.executeImmediate("create view V_ALPHA as select B from ALPHA", t);
        // The console reads with read_committed and sees these tables only once they are
        // committed.
        t.commit();
        d.close();
    }
    EXPECT_EQ(console_->ibdMain.dialect(), 3);
    EXPECT_EQ(console_->ibtTransaction.database(), &console_->ibdMain);
    EXPECT_EQ(console_->ibtTransaction.params(),
              (std::vector<std::string>{"read_committed", "rec_version", "nowait"}));
    console_->ibdMain.setName(file);
    console_->ibdMain.open();
    // The query needs a running transaction, so the order is open the database, start, then open
    // the query.
    console_->ibtTransaction.start();
    std::vector<std::string> names;
    for (console_->ibqTableList.open(); !console_->ibqTableList.eof(); console_->ibqTableList.next()) {
        std::string n = console_->ibqTableList.field("TABLE_NAME").asText();
        // Cuts the blanks that pad the name. For "ALPHA  " the last other character is at 4, so
        // the erase starts at 5. A name of nothing but blanks gives npos, which wraps to 0 and
        // leaves an empty string.
        n.erase(n.find_last_not_of(' ') + 1);
        names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "ZETA"}));
    // The transaction ends before its database is closed.
    console_->ibtTransaction.commit();
    console_->ibdMain.close();
}
