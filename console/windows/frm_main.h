#pragma once
// The update console "Tolvexシリーズ 　銀行・支店マスタアップデートプログラム": five step
// buttons on the left, the step's fields in five groups on the right, and the state the
// steps hand to each other.
//
// How the steps plug in: each button runs its body inside the step frame (RunStep). The
// bodies are the member functions below, each defined in a file of its own
// (console/windows/step_<name>.cpp); a new step adds its button here and its body there. A
// body reads its fields on the window thread and hands them to the step's logic, which runs
// on a worker thread (RunOffWindowThread, ui/window_thread.h) while the window thread keeps
// the busy window playing; the log, the busy window and the prompter take the logic's
// reports from there.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "common/interfaces.h"
#include "console/console_state.h"
#include "db/db.h"
#include "console/qry_list.h"
#include "console/script_runner.h"
#include "console/script_update.h"
#include "isql/isql_settings.h"
#include "ui/button_edit.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;

namespace voriz {

class TfrmMain : public QWidget, public ConsoleState {
    Q_OBJECT
public:
    // The five steps, in the order of the buttons.
    enum class Step { SetupBackup, DBBackup, DataCopy, Gen, Script };

    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- step frame -------------------------------------------------------------------
    // Runs one step inside the frame: clear the log (console mode), the skip line when the
    // step's box is unticked, else disable the console, busy window, body, restore; then
    // the log shown modally (console mode). An error raised by the body travels on after
    // the restore and the log.
    void RunStep(Step step);
    // The body of a step (calls the member below). Virtual so that tests can watch the
    // frame around a body of their own.
    virtual bool RunStepBody(Step step);
    // Result of the body of the last press (false when the step was skipped or raised).
    bool LastStepResult = false;

    void btnSetupBackupClick();
    void btnDBBackupClick();
    void btnDBCOPYClick();
    void btnGenClick();
    void btnScriptClick();
    // The table copy tool shown modally for free use, then the log.
    void Button5Click();
    // Shows frmSwapMain modally (console/windows/step_datacopy.cpp).
    void ShowTableCopyTool();
    // "データベース参照": opens the object inspector (console/windows/inspector_opener.cpp).
    void btnDBViewClick();
    void rbt1Click();
    void dxcbDataCopyClick();
    // File picker for the field whose button was pressed: opens in the folder of the
    // field's text, or the suite's root folder, with the filter of the field's kind of file.
    void dxbeSourceDBButtonClick(TdxButtonEdit* field);

    // The suite's root folder (setting suite/root, read when the console is made; no
    // trailing slash) and a path under it ("db/tolvex.gdb" -> "<root>/db/tolvex.gdb"). The
    // initial path texts are laid out under it.
    std::string SuiteRoot() const;
    std::string SuitePath(const std::string& relative) const;
    // The picker filter of a path field: SETUP programs, text lists, or database files.
    std::string PickerFilterFor(const TdxButtonEdit* field) const;
    // True while a step body runs (closing the console is refused meanwhile).
    bool StepRunning() const { return stepRunning_; }

    // ---- step bodies (true on success; the frame ignores the result) --------------------
    bool BackupAndCopySetup();   // SETUP backup and copy
    bool BackupDatabase();       // database backup
    bool RunDataCopy();          // data copy through the table copy tool
    bool ResetGenerators();      // generator reset
    bool UpdateByScripts();      // versioned script update with restore

    // ---- reporting ----------------------------------------------------------------------
    // Modal error box owned by the console and titled with its caption, then LogError.
    void ShowStepError(const std::string& text);
    // The system's message for an error code, ending with a line break.
    static std::string SystemErrorText(int code);
    // The processing log and the busy window (the process-wide frmLogForm / frmAnime).
    ILogSink& Log() const;
    IBusyIndicator& Busy() const;
    // Shows the processing log modally through the prompter; its closing saves the file.
    void ShowLogModal();
    // The window caption (UTF-8; also read by the steps' work on its thread).
    std::string Caption() const;

    // ---- interpreter callbacks ----------------------------------------------------------
    // OnDataOutput: appends the text as a new line to reSQLOutput.
    void DataOutput(const std::string& text);
    // OnISQLEvent: for event "evAutoDDL" with sub-event "subAutoDDL" sets AutoDDL to data
    // taken as a Boolean; every other event is ignored.
    void ISQLEvent(const std::string& event, const std::string& subEvent, const IsqlValue& data);

    // ---- controls -----------------------------------------------------------------------
    QFrame* pnlTop;
    QFrame* pnlStatus;
    QLabel* clkTime;             // "hh:mm:ss", right end of the status band

    QPushButton* btnSetupBackup;
    QRadioButton* rbt1;
    QRadioButton* rbt2;
    QRadioButton* rbt3;
    QPushButton* btnDBBackup;
    QPushButton* btnDBCOPY;
    QPushButton* Button5;
    QPushButton* btnGen;
    QPushButton* btnScript;
    QPushButton* btnDBView;      // "データベース参照" (opens the object inspector)

    QGroupBox* grpSetupBackup;
    QCheckBox* dxcbSetupBackup;
    TdxButtonEdit* dxbeSourceSetup;
    TdxButtonEdit* dxbeNewSetup;

    QGroupBox* grpDBBackup;
    QCheckBox* dxcbDBBackup;
    TdxButtonEdit* dxbeSourceDB;

    QGroupBox* grpDataCopy;
    QCheckBox* dxcbDataCopy;
    QCheckBox* dxcbGinkoMove;
    TdxButtonEdit* dxbeTableList;
    TdxButtonEdit* dxbeNewDB;
    TdxButtonEdit* dxbeSourceDB2;
    TdxButtonEdit* dxbeDataDB;

    QGroupBox* grpGen;
    QCheckBox* dxcbGen;
    TdxButtonEdit* dxbeDataBaseName;

    QGroupBox* grpScript;
    QCheckBox* dxcbScript;
    TdxButtonEdit* dxbeDataBaseNameScript;
    TdxButtonEdit* dxbeScript;

    // Hidden members of the script steps (never shown).
    QPlainTextEdit* reSqlInput;
    QPlainTextEdit* reSQLOutput;
    QTreeWidget* lvStats;        // two columns: label, value
    TQryList QueryHistory;

    // ---- database components (generator reset, script update) ---------------------------
    // ibdMain: SQL dialect 3, no login prompt, user and password from the settings, default
    // transaction ibtTransaction; its database name is set by the step that opens it.
    // ibtTransaction: read_committed, rec_version, nowait. The statements run on ibdMain
    // in ibtTransaction. ibqTableList: the user tables that are not views, by name.
    db::Database ibdMain;
    db::Transaction ibtTransaction;
    db::Statement ibqSelect;
    db::Statement ibsqlExe;
    db::Statement ibqTableList;

    // ---- script runner (console/script_runner.h, bodies in console/windows/step_script.cpp) ------
    // ExecuteScript runs one script's lines (bytes of the file) through TIBSQLObj; an
    // interpreter failure becomes the numbered message window and false. The runner's
    // fields ScriptDatabase, ScriptTransaction, ScriptDDLTransaction, ScriptDataset,
    // GridSource, ScriptTransIndex and ScriptDDLTransIndex live in ScriptRunner.
    bool ExecuteScript(const std::vector<std::string>& lines, ScriptFileRun* file = nullptr);
    // Puts a script's lines (code-page bytes) into reSqlInput, as the script update does.
    void ShowScriptInput(const std::vector<std::string>& lines);
    void ShowScriptStatistics(const std::vector<std::string>& lines);
    TScriptRunner ScriptRunner;

protected:
    // Refused with a short message while a step runs.
    void closeEvent(QCloseEvent* e) override;

private:
    TdxButtonEdit* AddField(QWidget* group, const char* label, const char* text, int x, int y,
                            int labelWidth, int width);
    void UnlockDataCopy();
    QTimer* clock_;
    std::string suiteRoot_;
    std::string caption_;
    bool stepRunning_ = false;
};

// A progress window of its own for one update loop (frmProgressBar points at it while it
// lives).
std::unique_ptr<IProgressWindow> MakeProgressWindow();

// Process-wide reference to the console.
extern TfrmMain* frmMain;

} // namespace voriz
