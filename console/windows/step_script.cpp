// The console's script steps: the script file runner on the console's hidden members, and
// the body of "スクリプト実行" (the versioned script update with its progress window).
#include "console/windows/frm_main.h"
#include "console/run_check.h"
#include "console/script_update.h"
#include "common/utility.h"
#include "platform/fileops.h"
#include "isql/isql_events.h"
#include "platform/codepage.h"
#include "ui/event_pump.h"
#include "ui/frm_progress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>

namespace voriz {

namespace {

// The console's hidden script members as the runner sees them.
class ConsoleScriptView : public IScriptConsole {
public:
    explicit ConsoleScriptView(TfrmMain& m) : m_(m) {}

    std::vector<std::string> InputLines() override
    {
        std::vector<std::string> lines;
        const QString text = m_.reSqlInput->toPlainText();
        if (text.isEmpty())
            return lines;
        for (const QString& l : text.split(QLatin1Char('\n')))
            lines.push_back(l.toStdString());
        return lines;
    }
    void ClearInput() override { m_.reSqlInput->clear(); }
    void AppendOutput(const std::string& text) override { m_.DataOutput(text); }
    void ClearStatistics() override { m_.lvStats->clear(); }
    void AddStatistic(const std::string& label, const std::string& value) override
    {
        new QTreeWidgetItem(m_.lvStats,
                            QStringList{QString::fromStdString(label), QString::fromStdString(value)});
    }
    void BeginStatisticsUpdate() override { m_.lvStats->setUpdatesEnabled(false); }
    void EndStatisticsUpdate() override { m_.lvStats->setUpdatesEnabled(true); }
    void SetSqlWaitCursor(bool on) override
    {
        if (on)
            m_.setCursor(Qt::BusyCursor);
        else
            m_.unsetCursor();
    }
    void ISQLEvent(TSQLEvent event, TSQLSubEvent sub, const TEventData& data) override
    {
        IsqlValue value;
        if (const bool* b = std::get_if<bool>(&data))
            value = *b;
        else if (const long long* i = std::get_if<long long>(&data))
            value = static_cast<int>(*i);
        else
            value = std::get<std::string>(data);
        m_.ISQLEvent(SQLEventName(event), SQLSubEventName(sub), value);
    }
    IEventPump* EventPump() override { return &voriz::EventPump(); }

private:
    TfrmMain& m_;
};

// A progress window of its own for one update loop; frmProgressBar points at it while it
// lives and at the earlier window again afterwards.
class ConsoleProgress : public IProgressWindow {
public:
    ConsoleProgress() : window_(new TfrmProgressBar(nullptr)), previous_(frmProgressBar)
    {
        frmProgressBar = window_;
    }
    ~ConsoleProgress() override
    {
        if (frmProgressBar == window_)
            frmProgressBar = previous_;
        delete window_;
    }
    void SetTotal(std::int32_t total) override { window_->SetTotal(total); }
    void SetUnitText(const std::string& unit) override { window_->SetUnitText(unit); }
    void SetTitle(const std::string& title) override { window_->SetTitle(title); }
    void ShowWindow() override
    {
        window_->show();
        window_->repaint();
    }
    void SetBar(std::int32_t maximum, std::int32_t position) override
    {
        window_->dxfpbProgress->setMaximum(maximum);
        window_->dxfpbProgress->setValue(position);
    }
    void StepProgress(std::int32_t n) override { window_->StepProgress(n); }

private:
    TfrmProgressBar* window_;
    TfrmProgressBar* previous_;
};

// The program's folder, without a trailing "/" (the root keeps its slash).
std::string ProgramFolder()
{
    std::string p = QCoreApplication::applicationDirPath().toStdString();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace

std::unique_ptr<IProgressWindow> MakeProgressWindow()
{
    return std::make_unique<ConsoleProgress>();
}

void TfrmMain::ShowScriptInput(const std::vector<std::string>& lines)
{
    QStringList shown;
    for (const std::string& l : lines)
        shown << QString::fromStdString(ToUtf8Lossy(l));
    reSqlInput->setPlainText(shown.join(QLatin1Char('\n')));
}

bool TfrmMain::ExecuteScript(const std::vector<std::string>& lines, ScriptFileRun* file)
{
    ConsoleScriptView view(*this);
    return ScriptRunner.ExecuteScript(lines, view, *this, QueryHistory, file);
}

void TfrmMain::ShowScriptStatistics(const std::vector<std::string>& lines)
{
    ConsoleScriptView view(*this);
    TScriptRunner::ShowScriptStatistics(lines, view);
}

namespace {

// The check before the script update: false (reported) when the server could not open the
// database or a restore would find no room.
bool ScriptUpdateMayStart(TfrmMain& m)
{
    // The server must be able to open the database it is given, and a failed update must
    // find room beside the restore target for the copy of the backup.
    std::vector<RunCheckFinding> findings;
    const std::string served = LocalServerFile(TrimControl(m.dxbeDataBaseNameScript->textUtf8()));
    if (!served.empty() && FileExists(served)) {
        RunCheckOptions access;
        access.roomForBackup = access.roomForRestore = false;
        findings = CheckBeforeRun(served, access);
    }
    const std::string target = TrimControl(m.dxbeSourceDB->textUtf8());
    if (!target.empty() && FileExists(target)) {
        RunCheckOptions room;
        room.serverAccess = room.roomForBackup = false;
        for (RunCheckFinding& f : CheckBeforeRun(target, room))
            findings.push_back(std::move(f));
    }
    if (findings.empty())
        return true;
    for (const RunCheckFinding& f : findings)
        m.ShowStepError(f.message);
    m.Log().LogError("▲スクリプト実行に失敗しました。");
    return false;
}

} // namespace

bool TfrmMain::UpdateByScripts()
{
    int hourglasses = 0;
    ScriptUpdateConsole console{
        Log(),
        Busy(),
        [this](const std::string& text) { ShowStepError(text); },
        [] { return MakeProgressWindow(); },
        [this](const std::vector<std::string>& lines) { ShowScriptInput(lines); },
        [this](db::Database* database, db::Transaction* transaction) {
            ScriptRunner.ScriptDatabase = database;
            ScriptRunner.ScriptTransaction = transaction;
        },
        [this](const std::vector<std::string>& lines, ScriptFileRun& file) { return ExecuteScript(lines, &file); },
        [&hourglasses] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++hourglasses;
        },
        {},
        {},
        ibdMain,
        ibtTransaction,
        ibqSelect,
        ibqTableList,
        *this,
    };
    ScriptUpdateInputs inputs{dxbeDataBaseNameScript->textUtf8(), dxbeScript->textUtf8(),
                              dxbeSourceDB->textUtf8(), ProgramFolder()};
    if (!ScriptUpdateMayStart(*this))
        return false;
    TScriptUpdate update(std::move(console), std::move(inputs));
    // The restore's hourglass stays until the step has ended.
    struct Restore {
        int& n;
        ~Restore()
        {
            while (n-- > 0)
                QApplication::restoreOverrideCursor();
        }
    } restoreCursor{hourglasses};
    return update.UpdateByScripts();
}

} // namespace voriz
