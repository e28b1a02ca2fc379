/*
 * Shows the unattended update's dialog and drives the run. The constructor builds the controls and
 * calls FormCreate, which warns the operator, finds the configuration and derives fields_;
 * ApplyFields copies these into the dialog and into frmMain. The first show then either reports a
 * missing configuration and closes, or puts the plan into Memo1. btnUpdateClick keeps a fixed
 * order: checks, run lock, service stop, backup, service start, scripts, log window, close. The
 * steps themselves belong to frmMain and report back through its BackupFailed and LastStepResult,
 * while running_ keeps the window open meanwhile.
 */
#include "app/frm_auto.h"
#include "common/utility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app/startup.h"
#include "common/prompter.h"
#include "console/db_file_checks.h"
#include "console/file_steps.h"
#include "console/frm_main.h"
#include "console/run_check.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "service/service_control.h"
#include "tablecopy/frm_swap_main.h"
#include "ui/fonts.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/placement.h"

namespace voriz {

TfrmAuto* frmAuto = nullptr;

namespace {

std::string g_programFolderOverride;

} // namespace

// Takes effect for dialogs constructed afterwards, since FormCreate reads the override. An empty
// folder means the program's own folder again.
void TfrmAuto::OverrideProgramFolder(const std::string& folder)
{
    g_programFolderOverride = folder;
}

TfrmAuto::TfrmAuto(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAuto"));
    setWindowTitle(QStringLiteral("QuenmarkDB更新プログラム"));
    setFont(DefaultWindowFont());
    setFixedSize(527, 365);

    Label1 = new QLabel(QStringLiteral("データベース"), this);
    Label1->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 16, true));
    Label1->setGeometry(16, 10, 300, 22);

    dxFilePath = new TdxButtonEdit(this);
    dxFilePath->setGeometry(16, 34, 495, 24);
    dxFilePath->setReadOnly(true);
    dxFilePath->edit()->setFocusPolicy(Qt::NoFocus);
    dxFilePath->setFocusPolicy(Qt::NoFocus);
    QPalette pal = dxFilePath->edit()->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    dxFilePath->edit()->setPalette(pal);
    dxFilePath->setButtonVisible(false);

    lblDatabase = new QLabel(this);
    lblDatabase->setGeometry(16, 62, 495, 18);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(16, 84, 495, 140);
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setPlainText(
        QStringLiteral("「画面表示内容.txt」が存在しないため、内容を表示できません。"));

    btnUpdate = new QPushButton(QStringLiteral("更新開始"), this);
    btnUpdate->setGeometry(16, 240, 445, 105);
    btnUpdate->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 20, true));
    btnUpdate->setDefault(true);
    btnUpdate->setAutoDefault(true);

    btnCancel = new QPushButton(QStringLiteral("中止"), this);
    btnCancel->setGeometry(467, 320, 50, 25);
    // With auto-default off, Enter goes to btnUpdate and not to this button.
    btnCancel->setAutoDefault(false);

    connect(dxFilePath, &TdxButtonEdit::buttonClicked, this, &TfrmAuto::dxFilePathButtonClick);
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAuto::btnCancelClick);

    // The busy window shows the seconds waited.
    WaitMs = [](int ms) {
        // Sleeps in slices of at most one second and blocks the calling thread. For 2500 ms the
        // slices are 1000, 1000 and 500, and the detail shows 0 / 2, 1 / 2 and 2 / 2.
        for (int waited = 0; waited < ms; waited += 1000) {
            if (frmAnime)
                frmAnime->SetDetail(std::to_string(waited / 1000) + " / " + std::to_string(ms / 1000) + " 秒");
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1000, ms - waited)));
        }
    };
    OnServiceWait = [shown = false](const ServiceWait& w) mutable {
        if (!frmAnime)
            return;
        if (w.finished) {
            // shown records that this observer opened the busy window. A window opened by another
            // step is left alone, because that step closes it.
            if (shown) {
                frmAnime->StopAnimation();
                frmAnime->HideBusy();
                shown = false;
            }
            return;
        }
        const std::string title = w.starting ? "ＤＢサービス開始待機中" : "ＤＢサービス停止待機中";
        if (!frmAnime->isVisible()) {
            frmAnime->SetTitle(title);
            frmAnime->ShowBusy();
            frmAnime->StartAnimation();
            shown = true;
        }
        // In a busy window of another step (the restore) the title stays that step's.
        frmAnime->SetDetail((shown ? std::string() : title + " ") + std::to_string(w.seconds) + " 秒経過");
    };

    CenterOnScreen(this);
    // Comes last because it shows messages with this dialog as their parent and fills the controls
    // created above.
    FormCreate();
}

TfrmAuto::~TfrmAuto()
{
    // The global is cleared only while it points to this dialog, so destroying an older one does
    // not lose a newer one.
    if (frmAuto == this)
        frmAuto = nullptr;
}

std::string TfrmAuto::Caption() const
{
    return windowTitle().toStdString();
}

void TfrmAuto::FormCreate()
{
    // 1. The warning.
    Prompter().Message(this, Caption(),
                       "Quenmarkが起動していないことを確認し、起動されていれば　　　\r\n"
                       "「終了」させてから、処理を開始してください。",
                       MsgIcon::Warning);
    // 2. The picker button.
    dxFilePath->setButtonVisible(true);
    // 3. Folders and the configuration file.
    const bool useSuiteConf = frmMain ? frmMain->UseSuiteConf : true;
    // UseSuiteConf counts as true without a main form. It decides both the working folder and the
    // configuration file, so the two are derived with the same value.
    programFolder_ = g_programFolderOverride.empty() ? ProgramFolder() : g_programFolderOverride;
    workingFolder_ = WorkingFolder(programFolder_, useSuiteConf);
    configFile_ = ConfigFilePath(programFolder_, useSuiteConf);
    // 4. The database name (errors are dropped; the fields take what was found).
    DbNameParts parts;
    configReadError_.clear();
    try {
        const std::string name = ReadConfigDbName(configFile_).value_or(std::string());
        // A missing folder is reported and the parts are kept, so the fields still show the
        // registered path and the operator can pick another file.
        parts = SplitDbName(name);
        if (parts.folderMissing)
            Prompter().Message(this, Caption(),
                               "登録中のデータベースフォルダ[ " + parts.folder + " ]が存在しません。",
                               MsgIcon::Error);
    } catch (const std::exception& e) {
        configReadError_ = e.what();
        parts = DbNameParts();
    }
    // 6. The fields.
    notice_ = Memo1->toPlainText().toStdString();
    fields_ = DeriveAutoFields(parts, workingFolder_, FirstArgument());
    ApplyFields();
    const std::string notice = workingFolder_ + "/画面表示内容.txt";
    if (FileExists(notice)) {
        try {
            std::string text = ReadTextFileUtf8(notice);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            Memo1->setPlainText(QString::fromStdString(text));
            // Kept apart from Memo1 because ShowPreview rebuilds the memo from this text each
            // time; reading the memo back would add the plan again and again.
            notice_ = text;
        } catch (const std::exception&) {
        }
    }
}

// Must follow every change of fields_: the run reads its paths from the controls, dxFilePath and
// frmMain's dxbeSourceDB, and not from fields_.
void TfrmAuto::ApplyFields()
{
    dxFilePath->setTextUtf8(fields_.dxFilePath);
    if (frmMain) {
        frmMain->dxbeSourceDB->setTextUtf8(fields_.dxbeSourceDB);
        frmMain->dxbeTableList->setTextUtf8(fields_.dxbeTableList);
        frmMain->dxbeNewDB->setTextUtf8(fields_.dxbeNewDB);
        frmMain->dxbeSourceDB2->setTextUtf8(fields_.dxbeSourceDB2);
        frmMain->dxbeDataDB->setTextUtf8(fields_.dxbeDataDB);
        frmMain->dxbeDataBaseName->setTextUtf8(fields_.dxbeDataBaseName);
        frmMain->dxbeDataBaseNameScript->setTextUtf8(fields_.dxbeDataBaseNameScript);
        frmMain->dxbeScript->setTextUtf8(fields_.dxbeScript);
    }
    lblDatabase->setText(QString::fromStdString(fields_.lblDatabase));
}

PlanInputs TfrmAuto::PreviewInputs() const
{
    PlanInputs in;
    // With a main form its fields are read as they stand now, so the preview shows what the
    // console holds; fields_ serves when there is none.
    in.databaseName = frmMain ? frmMain->dxbeDataBaseNameScript->textUtf8() : fields_.dxbeDataBaseNameScript;
    in.databaseFile = dxFilePath->textUtf8();
    in.scriptList = frmMain ? frmMain->dxbeScript->textUtf8() : fields_.dxbeScript;
    in.programFolder = ProgramFolder();
    return in;
}

bool TfrmAuto::ConfigFileMissing() const
{
    return !FileExists(configFile_);
}

void TfrmAuto::ReportMissingConfig()
{
    const bool useSuiteConf = frmMain ? frmMain->UseSuiteConf : true;
    Prompter().Message(this, Caption(),
                       useSuiteConf ? "Quenmarkが正常にインストールされていません。プログラムを終了します。"
                                    : "差分アップデートが正常に解凍されていません。プログラムを終了します。",
                       MsgIcon::Error);
}

void TfrmAuto::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (shownOnce_)
        return;
    // Set before the work is queued, so hiding and showing the dialog again brings neither a
    // second report nor a second preview.
    shownOnce_ = true;
    if (ConfigFileMissing()) {
        // Reported once the window is up; then the window (and the program) closes.
        QTimer::singleShot(0, this, [this] {
            ReportMissingConfig();
            close();
        });
    } else {
        // Queued as well, so control returns to the event loop before the planning, which blocks
        // this thread, begins.
        QTimer::singleShot(0, this, [this] { ShowPreview(); });
    }
}

void TfrmAuto::closeEvent(QCloseEvent* e)
{
    // btnUpdateClick clears running_ before it calls close(), so the run's own close passes this
    // check.
    if (running_) {
        // The run must end by itself: it puts the database back when anything fails.
        e->ignore();
        Prompter().Message(this, Caption(), "処理中は終了できません。処理が終わるまでお待ち下さい。",
                           MsgIcon::Warning);
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmAuto::ShowPreview()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<std::string> lines = PlanText(PlanUpdate(PreviewInputs()));
    QApplication::restoreOverrideCursor();
    // Below the notice text, which stays first.
    QString text = QString::fromStdString(notice_) + QStringLiteral("\n\n");
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    Memo1->setPlainText(text);
}

void TfrmAuto::keyPressEvent(QKeyEvent* e)
{
    // QDialog would take Escape as reject(). Here the key does nothing, so a stray press cannot
    // dismiss the window.
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmAuto::dxFilePathButtonClick()
{
    auto file = Prompter().OpenFile(this, "", FolderOf(dxFilePath->textUtf8()), "");
    if (!file)
        return;
    // Derived from the present fields, so the values that do not depend on the database file
    // survive. Controls and preview follow in this order, as the preview reads the controls.
    fields_ = DeriveFieldsForPickedFile(*file, fields_);
    ApplyFields();
    ShowPreview();
}

void TfrmAuto::btnCancelClick()
{
    close();
}

TfrmAuto::RunOutcome TfrmAuto::btnUpdateClick()
{
    // 1. Write the choice back (XML mode).
    if (frmMain && !frmMain->UseSuiteConf) {
        // The value is dropped. A file that cannot be read or parsed throws here, before it would
        // be replaced.
        ReadConfigDbName(configFile_);   // the file must be readable as it is
        WriteConfigDbName(configFile_, TrimControl(dxFilePath->textUtf8()));
    }
    // 2., 3. The checks.
    const std::string path = dxFilePath->textUtf8();
    // The folder is tested before the file, so a missing folder gets its own message and not the
    // one about the file.
    if (!FolderExists(FolderPart(path))) {
        Prompter().Message(this, Caption(), "データベースフォルダが存在しません。", MsgIcon::Error);
        return RunOutcome::NotStarted;
    }
    if (!FileExists(path)) {
        Prompter().Message(this, Caption(), "[ " + path + " ]が存在しません。", MsgIcon::Error);
        return RunOutcome::NotStarted;
    }
    // Before anything changes: the server must be able to open the file, and there must be
    // room for the backup and for the restore's copy.
    const std::vector<RunCheckFinding> findings = CheckBeforeRun(path);
    if (!findings.empty()) {
        if (frmLogForm)
            for (const RunCheckFinding& f : findings)
                frmLogForm->LogError(f.message);
        Prompter().Message(this, Caption(), FindingsText(findings), MsgIcon::Error);
        return RunOutcome::NotStarted;
    }

    // One run per database file: a second run is refused here, before the service or any
    // file is touched. A linked path is resolved once, for the whole run.
    ClearRunDatabase(*frmMain);
    const std::string realDb = RunDatabaseFile(*frmMain, TrimControl(frmMain->dxbeSourceDB->textUtf8()));
    // A local of the whole function: the lock object still exists while the log window is shown at
    // the end.
    RunLock runLock;
    if (!runLock.Acquire(realDb)) {
        // Saved at once, because the calls that build the message may change errno.
        const int err = errno;
        Prompter().Message(this, Caption(), RunLockFailureText(realDb, runLock, err), MsgIcon::Error);
        return RunOutcome::NotStarted;
    }

    // 4. Start of the run.
    runStarted_ = true;
    // From here closeEvent refuses to close. The steps below catch every exception, so that step
    // 11 is reached and puts back running_, the cursor, the disabled window and UnattendedRun.
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (frmSwapMain)
        frmSwapMain->btnCancel->setEnabled(false);
    frmMain->UnattendedRun = true;
    // Both results are read after the steps. Without the reset, values left by an earlier run
    // could decide this one.
    frmMain->BackupFailed = false;
    frmMain->LastStepResult = false;
    frmLogForm->ClearLog();
    setEnabled(false);
    // The service waits of the run (its own and the restore's) show the seconds waited.
    struct ObserverScope {
        // Installing OnServiceWait returns the observer that was set before. The destructor puts
        // that one back on each way out of the function, the rethrows at its end included.
        ServiceWaitObserver previous;
        ~ObserverScope() { SetServiceWaitObserver(std::move(previous)); }
    } observerScope{SetServiceWaitObserver(OnServiceWait)};

    bool scriptsOk = false;
    std::exception_ptr error;
    try {
        // What a killed earlier run left: its temporary copies, a stopped service.
        std::string refusal;
        RunLock cleanupHold;   // counted under runLock
        BeginDatabaseRun(cleanupHold, realDb, *frmLogForm, &refusal,
                         BackupFolderFor(TrimControl(frmMain->dxbeSourceDB->textUtf8())) + "qk_bk01.gdb");
        if (ServiceStateOf("InterBaseGuardian") == ServiceState::Stopped)
            frmLogForm->LogStage("ＤＢサービスは停止していました。");
        // 6. Stop the service. It counts as stopped once no engine holds the database file
        // (the service manager may report a stop while the server still has it open); the
        // backup refuses a file still in use.
        frmLogForm->LogStage("ＤＢサービスを停止します。");
        ServiceStop("", "InterBaseGuardian");
        // A file still in use after the bound is logged and does not end the run here.
        if (FileExists(realDb) && !WaitDatabaseFileFree(realDb, EngineReleaseBound()))
            frmLogForm->LogError(FileInUseText(realDb) + "（ＤＢサービスの停止後）");
        // 7. Database backup.
        frmMain->btnDBBackupClick();
        // 8. Start the service.
        frmLogForm->LogStage("ＤＢサービスを開始します。");
        // Comes before BackupFailed is looked at, so the service is also started again after a
        // backup that reported failure.
        ServiceStart("", "InterBaseGuardian");
        // 9. Wait for it with the busy window.
        frmMain->setEnabled(false);
        frmAnime->SetTitle("ＤＢサービス開始待機中");
        frmAnime->SetDetail("");
        frmAnime->ShowBusy();
        frmAnime->StartAnimation();
        // A failure of the wait is held back until the busy window is gone and frmMain is enabled
        // again; otherwise both would stay as they are while the log is shown.
        std::exception_ptr waitError;
        try {
            // With 5000 the detail counts from 0 / 5 to 4 / 5, one step a second.
            WaitMs(5000);
        } catch (...) {
            waitError = std::current_exception();
        }
        frmAnime->StopAnimation();
        frmAnime->HideBusy();
        frmMain->setEnabled(true);
        if (waitError)
            std::rethrow_exception(waitError);
        // 10. Script update unless the backup failed; then the server.
        if (!frmMain->BackupFailed) {
            // LastStepResult is copied right after the step that sets it. When the scripts are
            // skipped, scriptsOk stays false and the run counts as failed.
            frmMain->btnScriptClick();
            scriptsOk = frmMain->LastStepResult;
        } else {
            frmMain->ShowStepError("▲エラーが発生したため、更新を中止します。");
        }
        // Requested on both paths, after scripts that failed and after a failed backup too.
        ServiceStartDetached("InterBaseServer");
    } catch (...) {
        error = std::current_exception();
    }

    // 11. End of the run.
    running_ = false;
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    frmMain->UnattendedRun = false;
    std::exception_ptr showError;
    // An exception of the log window is held as well, so that the dialog still closes.
    try {
        Prompter().ShowModal(frmLogForm);
    } catch (...) {
        showError = std::current_exception();
    }
    close();
    // The run's own error goes first; one from the log window is thrown only when the run had
    // none.
    if (error)
        std::rethrow_exception(error);
    if (showError)
        std::rethrow_exception(showError);
    // Success needs a script step that reported true and a backup that did not fail. An exception
    // in the run does not come here, as it was rethrown above.
    return scriptsOk && !frmMain->BackupFailed ? RunOutcome::Succeeded : RunOutcome::Failed;
}

} // namespace voriz
