#include "app/windows/frm_auto.h"
#include "common/utility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFont>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "app/windows/startup.h"
#include "app/unattended_run.h"
#include "common/db_failure.h"
#include "common/prompter.h"
#include "console/db_file_checks.h"
#include "console/file_steps.h"
#include "console/windows/frm_main.h"
#include "console/run_check.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "service/service_control.h"
#include "tablecopy/windows/frm_swap_main.h"
#include "ui/fonts.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/placement.h"
#include "ui/window_thread.h"

namespace voriz {

TfrmAuto* frmAuto = nullptr;

namespace {

std::string g_programFolderOverride;
std::string g_configFileOverride;

} // namespace

void TfrmAuto::OverrideProgramFolder(const std::string& folder)
{
    g_programFolderOverride = folder;
}

void TfrmAuto::OverrideConfigFile(const std::string& file)
{
    g_configFileOverride = file;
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

    // Beside 更新開始, above 中止.
    btnRehearse = new QPushButton(QStringLiteral("リハーサル"), this);
    btnRehearse->setGeometry(467, 240, 50, 74);
    {
        QFont small = font();
        small.setPixelSize(9);
        btnRehearse->setFont(small);
    }
    btnRehearse->setAutoDefault(false);
    btnRehearse->setToolTip(QStringLiteral("ＤＢサービスを止めずにデータベースの複製で更新を試し、結果と予想停止時間を表示します。"));

    btnCancel = new QPushButton(QStringLiteral("中止"), this);
    btnCancel->setGeometry(467, 320, 50, 25);
    btnCancel->setAutoDefault(false);

    connect(dxFilePath, &TdxButtonEdit::buttonClicked, this, &TfrmAuto::dxFilePathButtonClick);
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnRehearse, &QPushButton::clicked, this, [this] { btnRehearseClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAuto::btnCancelClick);

    // The busy window shows the seconds waited.
    WaitMs = [](int ms) {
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
            if (shown) {
                frmAnime->StopAnimation();
                frmAnime->HideBusy();
                shown = false;
            }
            return;
        }
        const std::string title = w.starting ? "ＤＢサービス開始待機中" : "ＤＢサービス停止待機中";
        // A busy window of another step (the restore's) may stand aside for a box meanwhile:
        // it is still that step's.
        if (!frmAnime->InUse()) {
            frmAnime->SetTitle(title);
            frmAnime->ShowBusy();
            frmAnime->StartAnimation();
            shown = true;
        }
        // In a busy window of another step (the restore) the title stays that step's.
        frmAnime->SetDetail((shown ? std::string() : title + " ") + std::to_string(w.seconds) + " 秒経過");
    };

    CenterOnScreen(this);
    FormCreate();
}

TfrmAuto::~TfrmAuto()
{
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
    Prompter().Message(this, Caption(), kStartWarning, MsgIcon::Warning);
    // 2. The picker button.
    dxFilePath->setButtonVisible(true);
    // 3., 4. Folders, the configuration file and the database name.
    const bool useSuiteConf = frmMain ? frmMain->UseSuiteConf : true;
    const UnattendedSetup setup = LoadUnattendedSetup(
        g_programFolderOverride.empty() ? ProgramFolder() : g_programFolderOverride, useSuiteConf,
        FirstArgument(), g_configFileOverride);
    programFolder_ = setup.programFolder;
    workingFolder_ = setup.workingFolder;
    configFile_ = setup.configFile;
    configReadError_ = setup.readError;
    if (setup.parts.folderMissing)
        Prompter().Message(this, Caption(),
                           "登録中のデータベースフォルダ[ " + setup.parts.folder + " ]が存在しません。",
                           MsgIcon::Error);
    // 6. The fields.
    notice_ = Memo1->toPlainText().toStdString();
    fields_ = setup.fields;
    ApplyFields();
    const std::string notice = workingFolder_ + "/画面表示内容.txt";
    if (FileExists(notice)) {
        try {
            std::string text = ReadTextFileUtf8(notice);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            Memo1->setPlainText(QString::fromStdString(text));
            notice_ = text;
        } catch (const std::exception&) {
        }
    }
}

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
    in.databaseName = frmMain ? frmMain->dxbeDataBaseNameScript->textUtf8() : fields_.dxbeDataBaseNameScript;
    in.databaseFile = dxFilePath->textUtf8();
    in.scriptList = frmMain ? frmMain->dxbeScript->textUtf8() : fields_.dxbeScript;
    in.programFolder = programFolder_;
    in.configFile = frmMain && !frmMain->UseSuiteConf ? configFile_ : std::string();
    in.historyFolder = RunHistoryFolder(workingFolder_);
    return in;
}

bool TfrmAuto::ConfigFileMissing() const
{
    return !FileExists(configFile_);
}

void TfrmAuto::ReportMissingConfig()
{
    Prompter().Message(this, Caption(), MissingConfigText(frmMain ? frmMain->UseSuiteConf : true), MsgIcon::Error);
}

void TfrmAuto::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (ConfigFileMissing()) {
        // Reported once the window is up; then the window (and the program) closes.
        QTimer::singleShot(0, this, [this] {
            ReportMissingConfig();
            close();
        });
    } else {
        QTimer::singleShot(0, this, [this] { ShowPreview(); });
    }
}

void TfrmAuto::closeEvent(QCloseEvent* e)
{
    if (running_) {
        // The run must end by itself: it puts the database back when anything fails.
        e->ignore();
        Prompter().Message(this, Caption(), "処理中は終了できません。処理が終わるまでお待ち下さい。",
                           MsgIcon::Warning);
        // The window is disabled for the run, so the window manager hands the focus to
        // another window once the box is gone: bring it back to the front.
        raise();
        activateWindow();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmAuto::ShowPreview()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<std::string> lines = PlanText(
        configReadError_.empty() ? PlanUpdate(PreviewInputs()) : ConfigFaultPlan(configFile_, configReadError_));
    QApplication::restoreOverrideCursor();
    // Below the notice text, which stays first.
    QString text = QString::fromStdString(notice_) + QStringLiteral("\n\n");
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    Memo1->setPlainText(text);
}

void TfrmAuto::keyPressEvent(QKeyEvent* e)
{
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
    fields_ = DeriveFieldsForPickedFile(*file, fields_);
    configReadError_.clear();   // the fields no longer come from the configuration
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
        ReadConfigDbName(configFile_);   // the file must be readable as it is
        WriteConfigDbName(configFile_, TrimControl(dxFilePath->textUtf8()));
    }
    // A configuration that could not be read gave no database (the fields hold only the
    // separators): its own message, not the checks' "[ / ]が存在しません。".
    if (!configReadError_.empty()) {
        Prompter().Message(this, Caption(), configReadError_, MsgIcon::Error);
        return RunOutcome::NotStarted;
    }
    // 4. Start of the run: the sequence itself is the run's (unattended_run.h), on a worker
    // thread; the window thread shows what it reports (the hourglass, the busy window, the
    // progress window, the log) and stays free: the busy window plays through every phase
    // and × is answered at once. Each report is handed to the window thread in order.
    class WindowView : public IUnattendedRunView {
    public:
        explicit WindowView(TfrmAuto& w) : w_(w) {}
        ~WindowView() override
        {
            while (hourglasses_-- > 0)
                QApplication::restoreOverrideCursor();
        }
        void RunStarting() override
        {
            SendToWindow(&w_, [this] {
                w_.runStarted_ = true;
                QApplication::setOverrideCursor(Qt::WaitCursor);
                ++hourglasses_;
                if (frmSwapMain)
                    frmSwapMain->btnCancel->setEnabled(false);
                frmMain->UnattendedRun = true;
                frmLogForm->ClearLog();
                frmLogForm->WriteThrough();
                w_.setEnabled(false);
            });
        }
        // On the run's thread: the console is disabled meanwhile, the busy window counts.
        void Wait(int milliseconds) override
        {
            SendToWindow(frmMain, [] { frmMain->setEnabled(false); });
            struct Enable {
                ~Enable()
                {
                    SendToWindow(frmMain, [] { frmMain->setEnabled(true); });
                }
            } enable;
            w_.WaitMs(milliseconds);
        }
        void ServiceWaitShown(const ServiceWait& w) override
        {
            SendToWindow(&w_, [this, w] {
                if (w_.OnServiceWait)
                    w_.OnServiceWait(w);
            });
        }
        // On the watch's thread: what the run waits for, on the busy window.
        void ServerWaitShown(const db::ServerWait& w) override
        {
            if (frmAnime)
                frmAnime->SetDetail(ServerWaitText(w));
        }
        std::unique_ptr<IProgressWindow> MakeProgress() override { return MakeProgressWindow(); }
        void ScriptInput(const std::vector<std::string>& lines) override { frmMain->ShowScriptInput(lines); }
        void Hourglass() override
        {
            SendToWindow(&w_, [this] {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                ++hourglasses_;
            });
        }

    private:
        TfrmAuto& w_;
        int hourglasses_ = 0;   // on the window thread
    } view(*this);

    UnattendedRunInputs in = RunInputs();
    TUnattendedRun run(in, *frmLogForm, *frmAnime, view);
    int status = 2;
    std::exception_ptr error;
    // × is refused from the press on: the run's thread must not lose its window.
    running_ = true;
    try {
        status = RunOffWindowThread([&run] { return run.Run(); });
    } catch (...) {
        error = std::current_exception();
    }
    if (!run.Started()) {
        // Stopped by a check (nothing changed): the window stays open for another try.
        running_ = false;
        if (error)
            std::rethrow_exception(error);
        return RunOutcome::NotStarted;
    }

    // 11. End of the run.
    running_ = false;
    setEnabled(true);
    frmMain->UnattendedRun = false;
    std::exception_ptr showError;
    try {
        Prompter().ShowModal(frmLogForm);
    } catch (...) {
        showError = std::current_exception();
    }
    close();
    if (error)
        std::rethrow_exception(error);
    if (showError)
        std::rethrow_exception(showError);
    return status == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

int TfrmAuto::btnRehearseClick()
{
    // The rehearsal's log lines, gathered on its thread and shown with its result.
    class Lines : public ILogSink {
    public:
        void LogError(const std::string& text) override { Add(text); }
        void LogStage(const std::string& text) override { Add(text); }
        void LogDetail(const std::string& text) override { Add(text); }
        void ClearLog() override {}
        std::vector<std::string> Take()
        {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }

    private:
        void Add(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(text);
        }
        std::mutex mutex_;
        std::vector<std::string> lines_;
    } lines;
    // On the watch's thread: what the rehearsal waits for, on the busy window.
    class View : public IUnattendedRunView {
    public:
        void ServerWaitShown(const db::ServerWait& w) override
        {
            if (frmAnime)
                frmAnime->SetDetail(ServerWaitText(w));
        }
    } view;

    TUnattendedRun run(RunInputs(), lines, *frmAnime, view);
    int status = 2;
    std::string error;
    running_ = true;
    btnUpdate->setEnabled(false);
    btnRehearse->setEnabled(false);
    try {
        status = RunOffWindowThread([&run] { return run.Rehearse(); });
    } catch (...) {
        error = ErrorText(std::current_exception());
    }
    running_ = false;
    btnUpdate->setEnabled(true);
    btnRehearse->setEnabled(true);
    QString text = QString::fromStdString(notice_) + QStringLiteral("\n\n");
    for (const std::string& line : RehearsalText(run.Record()))
        text += QString::fromStdString(line) + QLatin1Char('\n');
    if (!error.empty())
        text += QString::fromStdString(error) + QLatin1Char('\n');
    text += QStringLiteral("\n");
    for (const std::string& line : lines.Take())
        text += QString::fromStdString(line) + QLatin1Char('\n');
    Memo1->setPlainText(text);
    return status;
}

UnattendedRunInputs TfrmAuto::RunInputs() const
{
    const PlanInputs plan = PreviewInputs();
    UnattendedRunInputs in;
    in.databaseFile = plan.databaseFile;
    in.databaseName = plan.databaseName;
    in.scriptList = plan.scriptList;
    in.programFolder = plan.programFolder;
    in.workingFolder = workingFolder_;
    // The run's messages (the restore's among them) carry this window's title: it is the
    // window the operator watches.
    in.caption = Caption();
    return in;
}

} // namespace voriz
