#pragma once
// The table copy tool "データベース間テーブルコピーツール": two database connections, their
// table and field lists, the check-list file, and the copy run with its progress display
// and output area. The logic is CopyEngine; this window holds the controls and wires them.
// Button presses called from code (the console's data copy step) raise their errors to
// the caller; presses by the user show them in the default error box.
//
// "データ移動" runs the copy on a worker thread while the window stays free (its progress
// moves, "キャンセル" is answered at once). What the engine shows (ICopyView) may come from
// that thread: the window takes a copy of what it needs there and shows it on its own.
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tablecopy/copy_engine.h"
#include "tablecopy/copy_window.h"
#include "ui/button_edit.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;

namespace voriz {

class TfrmSwapMain : public QDialog, public ICopyView, public ICopyWindow {
    Q_OBJECT
public:
    explicit TfrmSwapMain(QWidget* parent = nullptr, ILogSink* log = nullptr);
    ~TfrmSwapMain() override;

    CopyEngine& Engine() { return engine_; }
    // The processing log the tool writes to; without one, the process-wide frmLogForm.
    void SetLog(ILogSink* log) { logTarget_ = log; }

    // ---- window fields (kept by the engine) ---------------------------------------------
    std::atomic<bool>& CancelRequested;
    bool& SkipConfirmation;
    std::int32_t& RowsDone;
    bool& MergeBankMasters;

    // ---- handlers -----------------------------------------------------------------------
    void FormCreate();
    void btDataBase1Click();
    void btDataBase2Click();
    void dxBE_DataBase1ButtonClick();
    void dxBE_DataBase2ButtonClick();
    void clbTableList11Click();
    void lbTableList2Click();
    void btnCheckedListStoreClick();
    // Asks for a check list, ticks the tables it names and shows the names that match none.
    void btnCheckedListRestoreClick();
    // Ticks exactly the tables the file names; an empty name asks for the file first. Every
    // name that matches no source table gets a red log line; they are returned.
    std::vector<std::string> LoadCheckList(const std::string& FileName);
    // Enter in a file edit: opens that side's database unless it is open on that very file.
    void OpenFromEdit(int side);
    // The press of "データ移動": the run on a worker thread; returns when it has ended, true
    // when it took place.
    bool btnCreateClick();
    void btnCancelClick();
    void btnClearClick();
    // The close is refused while a run is in progress.
    bool FormCloseQuery();
    // Closes the window from code (both connections are closed); errors travel out.
    void CloseTool() { done(QDialog::Rejected); }
    void SetControlsEnabled(bool enabled);
    // Appends a line to the output area when "ログ出力する" is ticked (code page bytes).
    void AddOutputLine(const std::string& bytes);
    // The whole text of the output area (tests, tools).
    QString OutputText();

    // ---- controls -----------------------------------------------------------------------
    QGroupBox* grpDataBase;
    QPushButton* btDataBase1;
    QFrame* pnlDataBase1;
    TdxButtonEdit* dxBE_DataBase1;
    QPushButton* btDataBase2;
    QFrame* pnlDataBase2;
    TdxButtonEdit* dxBE_DataBase2;
    QRadioButton* rbDBCommit;
    QRadioButton* rbInsert;
    QRadioButton* rbCSV;
    QCheckBox* chkMemoFlag;
    QPushButton* btnClear;
    QPushButton* btnCreate;
    QPushButton* btnCancel;
    QListWidget* clbTableList1;
    QPushButton* btnCheckedListStore;
    QPushButton* btnCheckedListRestore;
    QListWidget* lbTableList2;
    QListWidget* lbFieldList1;
    QListWidget* lbFieldList2;
    QLabel* pgLabel;
    QLabel* pgLabelParsent;
    QProgressBar* pgbAll;
    QProgressBar* pgbRecord;
    QPlainTextEdit* memQuery1;

    // ---- ICopyView ----------------------------------------------------------------------
    void ConnectionChanged(int side, bool open) override;
    void TableListChanged(int side) override;
    void FieldListChanged(int side) override;
    void TicksChanged() override;
    void SelectionChanged(int side) override;
    void ShowProgress(const std::string& label, const std::string& remaining, int allMax,
                      int allPos, int recordMax, int recordPos) override;
    void OutputLine(const std::string& bytes) override;
    void ClearOutput() override;
    void ControlsEnabled(bool enabled) override;
    void Focus(CopyFocus target) override;
    void ProcessEvents() override;
    WindowRef DialogParent() override { return this; }

    // ---- ICopyWindow --------------------------------------------------------------------
    // The edits, the mode's radio button and "ログ出力する" as the engine has them.
    void SettingsChanged() override;
    // Shown (not modal) and painted.
    void ShowCopy() override;
    // Hidden; the driving code closes the connections.
    void CloseCopy() override;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    template <class F> void Guarded(F f);
    void SyncSettings();
    void FlushOutput();
    // The output lines of a run on a worker, collected there and handed over together (with
    // the emptying of the area in its place among them).
    void TakeWorkerOutput();

    // Forwards to the log in force at the time of writing.
    struct LogForward : ILogSink {
        TfrmSwapMain* w;
        ILogSink* Target() const;
        void LogError(const std::string& t) override { if (auto* l = Target()) l->LogError(t); }
        void LogStage(const std::string& t) override { if (auto* l = Target()) l->LogStage(t); }
        void LogDetail(const std::string& t) override { if (auto* l = Target()) l->LogDetail(t); }
        void ClearLog() override { if (auto* l = Target()) l->ClearLog(); }
    };
    ILogSink* logTarget_ = nullptr;
    LogForward logForward_;
    CopyEngine engine_;
    QStringList pendingOut_;
    QElapsedTimer outTimer_;
    QElapsedTimer pumpTimer_;
    bool filling_ = false;
    bool selecting_ = false;   // the engine is moving a list's selection
    bool running_ = false;     // a run started by "データ移動" is going on
    std::mutex workerOutMutex_;
    std::vector<std::optional<std::string>> workerOut_;   // nullopt: the area emptied
    bool workerOutSent_ = false;
};

// Process-wide reference to the table copy tool (created at start-up, or on first use).
extern TfrmSwapMain* frmSwapMain;
// frmSwapMain, created (without parent, logging to frmLogForm) when there is none yet.
TfrmSwapMain& SwapMain();

} // namespace voriz
