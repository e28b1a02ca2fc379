#pragma once
// The unattended update window "QuenmarkDB更新プログラム": reads the database location
// from the configuration file, fills the hidden console's fields from it and, on
// "更新開始", runs the fixed update sequence by pressing the console's buttons.
#include <QDialog>
#include <functional>
#include <string>

#include "app/auto_config.h"
#include "app/unattended_run.h"
#include "console/update_plan.h"
#include "service/service_control.h"
#include "ui/button_edit.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace voriz {

class TfrmAuto : public QDialog {
    Q_OBJECT
public:
    // How a press of "更新開始" ended.
    enum class RunOutcome {
        NotStarted,   // stopped by the folder or file check (the window stays open)
        Succeeded,    // the backup worked and the script update ended successfully
        Failed,       // the sequence ran but the backup or the script update failed
    };

    // Runs the creation handler (warning box, configuration, fields). Needs frmMain.
    explicit TfrmAuto(QWidget* parent = nullptr);
    ~TfrmAuto() override;

    // Creation, show and the handlers.
    void FormCreate();
    // True when the configuration file is missing (then showing the window reports it and
    // closes the window).
    bool ConfigFileMissing() const;
    void ReportMissingConfig();
    void dxFilePathButtonClick();
    // The update run. A failure of the configuration write-back (XML mode) is thrown
    // before anything runs; an error raised by a step is thrown after the closing steps.
    RunOutcome btnUpdateClick();
    // The rehearsal of the run ("リハーサル", TUnattendedRun::Rehearse) on a worker thread,
    // the service left running: its log and result are shown in Memo1 below the notice, and
    // the window stays open. Returns the rehearsal's exit status.
    int btnRehearseClick();
    void btnCancelClick();

    // Values computed at creation.
    const std::string& ProgramFolderText() const { return programFolder_; }
    const std::string& WorkingFolderText() const { return workingFolder_; }
    const std::string& ConfigFile() const { return configFile_; }
    // The reason the configuration could not be read at creation ("" when it was read).
    const std::string& ConfigReadError() const { return configReadError_; }
    const AutoFields& Fields() const { return fields_; }
    // What the preview of the run (update_plan.h) works from: the fields as the run uses
    // them and the program's folder.
    PlanInputs PreviewInputs() const;
    // What the run (unattended_run.h) works from.
    UnattendedRunInputs RunInputs() const;
    // True once a press got past the checks (the sequence started).
    bool RunStarted() const { return runStarted_; }

    // The 5-second wait after the service start, on the run's thread (replaceable: tests).
    // By default the busy window counts the seconds.
    std::function<void(int milliseconds)> WaitMs;
    // Shows the seconds waited for the database service while the run stops or starts it,
    // on the window thread (replaceable: tests). By default the busy window shows them.
    ServiceWaitObserver OnServiceWait;

    QLabel* Label1;
    TdxButtonEdit* dxFilePath;
    QLabel* lblDatabase;
    QPlainTextEdit* Memo1;
    QPushButton* btnUpdate;
    QPushButton* btnRehearse;
    QPushButton* btnCancel;
    // Shows the preview of the run (what it would do and what would stop it) below the
    // notice text of Memo1, from the fields as they are now. Done when the window is first
    // shown and after another database file was picked.
    void ShowPreview();

    // The program folder used by the creation handler (tests: set before creating the
    // window through OverrideProgramFolder).
    static void OverrideProgramFolder(const std::string& folder);
    // The configuration file read instead of the one the program folder gives (--config).
    static void OverrideConfigFile(const std::string& file);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Refused with a short message while the update runs.
    void closeEvent(QCloseEvent* e) override;

private:
    void ApplyFields();
    std::string Caption() const;
    std::string programFolder_;
    std::string workingFolder_;
    std::string configFile_;
    std::string configReadError_;
    std::string notice_;   // the notice text of Memo1
    AutoFields fields_;
    bool shownOnce_ = false;
    bool runStarted_ = false;
    bool running_ = false;
};

extern TfrmAuto* frmAuto;

} // namespace voriz
