// The two file steps pressed through the console's buttons: the step frame runs the real
// bodies, the processing log shows their lines, and the size reading's error travels out.
#include <QDir>
#include <QPushButton>

#include "ui/qt_prompter.h"
#include "console/file_steps.h"
#include "console/windows/frm_main.h"
#include "platform/fileops.h"
#include "support/testenv.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace voriz;

namespace {

// Builds the log, the animation and the console by hand instead of through CreateWindows, and sets
// the globals to them. A test fills in the path fields, calls a click handler directly, then
// checks the files on disk and the log texts captured in shownLogs_.
class ConsoleFileSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldCwd_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));   // log file goes here
        SetPrompter(&prompter_);
        frmLogForm = new TfrmLogForm;
        frmAnime = new TfrmAnime;
        console_ = new TfrmMain;
        frmMain = console_;
        // Copies the log's text at the moment it is shown modally, so the size of shownLogs_ also
        // tells how many times the log was shown.
        prompter_.onModal = [this](QDialog* d) {
            if (d == frmLogForm)
                shownLogs_.push_back(Texts(frmLogForm->PlainText()));
        };
    }
    // The prompter is detached first, since its callback reads frmLogForm. The globals are nulled
    // so that no later test meets a deleted window, and the old directory is restored before dir_
    // is destroyed with the fixture.
    void TearDown() override
    {
        SetPrompter(nullptr);
        delete console_;
        delete frmAnime;
        delete frmLogForm;
        frmMain = nullptr;
        frmAnime = nullptr;
        frmLogForm = nullptr;
        QDir::setCurrent(oldCwd_);
    }
    // Cuts each line after the first "] - ", which ends the log's own prefix, so expectations need
    // not know what the prefix holds. A line without that marker, such as an empty one, is kept
    // whole.
    static std::vector<std::string> Texts(const QString& plain)
    {
        std::vector<std::string> out;
        for (const QString& l : plain.split('\n')) {
            int p = l.indexOf("] - ");
            out.push_back((p >= 0 ? l.mid(p + 4) : l).toStdString());
        }
        return out;
    }

    testenv::TempDir dir_;
    QString oldCwd_;
    ScriptedPrompter prompter_;
    TfrmMain* console_ = nullptr;
    std::vector<std::vector<std::string>> shownLogs_;
};

} // namespace

TEST_F(ConsoleFileSteps, DatabaseBackupButtonMakesTheBackupAndShowsTheLog)
{
    const std::string db = dir_.file("tolvex.gdb");
    testenv::WriteBytes(db, std::string(8192, 'q'));
    // The trailing blank must not become part of the path: the backup is still expected beside the
    // database, with the same bytes.
    console_->dxbeSourceDB->setTextUtf8(db + " ");
    console_->btnDBBackupClick();

    const std::string slot = dir_.file("backup_qk/qk_bk01.gdb");
    EXPECT_EQ(console_->BackupPath, slot);
    // 8192 bytes / 1024 = 8.
    EXPECT_EQ(console_->DbSizeKB, 8);
    EXPECT_FALSE(console_->BackupFailed);
    EXPECT_EQ(testenv::ReadBytes(slot), testenv::ReadBytes(db));
    ASSERT_EQ(shownLogs_.size(), 1u);
    EXPECT_EQ(shownLogs_[0], (std::vector<std::string>{
                                 "▼バックアップ開始します。",
                                 "[ " + dir_.file("backup_qk") + "/ ]が存在しませんでした。作成しました。",
                                 "[ " + slot + " ]作成しました。",
                                 "▲バックアップ完了しました。",
                             }));
    EXPECT_EQ(frmLogForm->LineColor(0), LogColor(LogKind::Detail));
    EXPECT_EQ(frmLogForm->LineColor(1), LogColor(LogKind::Stage));
    EXPECT_TRUE(console_->btnDBCOPY->isEnabled());
}

// A missing database is reported through BackupFailed and the log, not by an exception; compare
// the read-only case below.
TEST_F(ConsoleFileSteps, MissingDatabaseGivesRedLinesFollowedByAnEmptyLine)
{
    const std::string db = dir_.file("nosuch.gdb");
    console_->dxbeSourceDB->setTextUtf8(db);
    console_->btnDBBackupClick();
    EXPECT_TRUE(console_->BackupFailed);
    ASSERT_EQ(shownLogs_.size(), 1u);
    // The system's text ends with a line break: an empty line follows the failure line.
    std::string sys = SystemErrorText(ENOENT);
    // The log's text is split at '\n', so the failure line itself carries no break; the dropped
    // character shows up as the "" entry that ends the expected list.
    sys.pop_back();
    EXPECT_EQ(shownLogs_[0], (std::vector<std::string>{
                                 "▼バックアップ開始します。",
                                 "[ " + db + " ]が存在しません。",
                                 "▲バックアップに失敗しました。 - " + sys,
                                 "",
                             }));
    EXPECT_EQ(frmLogForm->LineColor(2), LogColor(LogKind::Error));
}

// Here the error leaves the click handler as an exception, yet the step frame must still clean up:
// animation hidden, console enabled, log shown once. BackupFailed stays false, so a caller cannot
// rely on that flag alone. The backup folder does not exist afterwards, which means the step stops
// before creating it.
TEST_F(ConsoleFileSteps, ReadOnlyDatabaseErrorTravelsOutThroughTheStepFrame)
{
    const std::string db = dir_.file("tolvex.gdb");
    testenv::WriteBytes(db, std::string(8192, 'q'));
    ::chmod(db.c_str(), 0444);
    console_->dxbeSourceDB->setTextUtf8(db);
    EXPECT_THROW(console_->btnDBBackupClick(), EInOutError);
    EXPECT_FALSE(frmAnime->isVisible());
    EXPECT_TRUE(console_->isEnabled());
    EXPECT_EQ(shownLogs_.size(), 1u);   // the log was still shown
    EXPECT_FALSE(console_->BackupFailed);
    EXPECT_FALSE(fs::exists(dir_.file("backup_qk")));
    EXPECT_TRUE(console_->btnDBCOPY->isEnabled());
}

// The old program is made read-only beforehand, so the step has to replace a target that lacks
// write permission.
TEST_F(ConsoleFileSteps, SetupButtonKeepsTheOldProgramAndCopiesTheNewOne)
{
    fs::create_directories(dir_.file("Setup"));
    fs::create_directories(dir_.file("Tools"));
    testenv::WriteBytes(dir_.file("Setup/setup.exe"), "old");
    testenv::WriteBytes(dir_.file("Tools/setup.exe"), "new");
    ::chmod(dir_.file("Setup/setup.exe").c_str(), 0444);
    console_->dxbeSourceSetup->setTextUtf8(dir_.file("Setup/setup.exe"));
    console_->dxbeNewSetup->setTextUtf8(dir_.file("Tools/setup.exe"));
    console_->btnSetupBackupClick();
    EXPECT_EQ(testenv::ReadBytes(dir_.file("Setup/setup.exe")), "new");
    std::vector<std::string> kept;
    // Walks the whole folder without assuming a file name; the comparison then demands exactly one
    // entry, holding the old bytes.
    for (auto& e : fs::directory_iterator(dir_.file("Setup/backup_qk")))
        kept.push_back(testenv::ReadBytes(e.path().string()));
    EXPECT_EQ(kept, std::vector<std::string>{"old"});
    // Has to be an ASSERT, because the next line indexes the first captured log.
    ASSERT_EQ(shownLogs_.size(), 1u);
    EXPECT_EQ(shownLogs_[0].back(), "▲バックアップ＆コピー完了しました。");
}
