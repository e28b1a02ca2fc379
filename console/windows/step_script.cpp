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
#include "ui/window_thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>

namespace voriz {

namespace {

// The console's hidden script members as the runner sees them. The runner may work on a
// worker thread: what it shows goes to the window thread in order; the input is read there.
class ConsoleScriptView : public IScriptConsole {
public:
    explicit ConsoleScriptView(TfrmMain& m) : m_(m) {}

    std::vector<std::string> InputLines() override
    {
        return AskOnWindowThread([this] {
            std::vector<std::string> lines;
            const QString text = m_.reSqlInput->toPlainText();
            if (text.isEmpty())
                return lines;
            for (const QString& l : text.split(QLatin1Char('\n')))
                lines.push_back(l.toStdString());
            return lines;
        });
    }
    void ClearInput() override
    {
        SendToWindow(&m_, [m = &m_] { m->reSqlInput->clear(); });
    }
    void AppendOutput(const std::string& text) override { m_.DataOutput(text); }
    void ClearStatistics() override
    {
        SendToWindow(&m_, [m = &m_] { m->lvStats->clear(); });
    }
    void AddStatistic(const std::string& label, const std::string& value) override
    {
        SendToWindow(&m_, [m = &m_, l = QString::fromStdString(label), v = QString::fromStdString(value)] {
            new QTreeWidgetItem(m->lvStats, QStringList{l, v});
        });
    }
    void BeginStatisticsUpdate() override
    {
        SendToWindow(&m_, [m = &m_] { m->lvStats->setUpdatesEnabled(false); });
    }
    void EndStatisticsUpdate() override
    {
        SendToWindow(&m_, [m = &m_] { m->lvStats->setUpdatesEnabled(true); });
    }
    void SetSqlWaitCursor(bool on) override
    {
        SendToWindow(&m_, [m = &m_, on] {
            if (on)
                m->setCursor(Qt::BusyCursor);
            else
                m->unsetCursor();
        });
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
    // A run on the window thread lets the window's messages run now and then; a run on a
    // worker needs none.
    IEventPump* EventPump() override { return OnWindowThread() ? &voriz::EventPump() : nullptr; }

private:
    TfrmMain& m_;
};

// A progress window of its own for one update loop; frmProgressBar points at it while it
// lives and at the earlier window again afterwards. Made, shown, moved on and freed on the
// window thread, in the order the update asks for it, whatever thread that is on.
class ConsoleProgress : public IProgressWindow {
public:
    ConsoleProgress()
    {
        Send([](Shared& s) {
            s.window = new TfrmProgressBar(nullptr);
            s.previous = frmProgressBar;
            frmProgressBar = s.window;
        });
    }
    ~ConsoleProgress() override
    {
        Send([](Shared& s) {
            if (frmProgressBar == s.window)
                frmProgressBar = s.previous;
            delete s.window;
            s.window = nullptr;
        });
    }
    void SetTotal(std::int32_t total) override
    {
        Send([total](Shared& s) { s.window->SetTotal(total); });
    }
    void SetUnitText(const std::string& unit) override
    {
        Send([unit](Shared& s) { s.window->SetUnitText(unit); });
    }
    void SetTitle(const std::string& title) override
    {
        Send([title](Shared& s) { s.window->SetTitle(title); });
    }
    void ShowWindow() override
    {
        Send([](Shared& s) {
            s.window->show();
            s.window->repaint();
        });
    }
    void SetBar(std::int32_t maximum, std::int32_t position) override
    {
        Send([maximum, position](Shared& s) {
            s.window->dxfpbProgress->setMaximum(maximum);
            s.window->dxfpbProgress->setValue(position);
        });
    }
    void StepProgress(std::int32_t n) override
    {
        Send([n](Shared& s) { s.window->StepProgress(n); });
    }

private:
    struct Shared {
        TfrmProgressBar* window = nullptr;
        TfrmProgressBar* previous = nullptr;
    };
    template <class F>
    void Send(F f)
    {
        SendToWindow(QCoreApplication::instance(), [s = shared_, f] { f(*s); });
    }
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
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
    SendToWindow(this, [this, text = shown.join(QLatin1Char('\n'))] { reSqlInput->setPlainText(text); });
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
bool ScriptUpdateMayStart(TfrmMain& m, const ScriptUpdateInputs& in)
{
    // The server must be able to open the database it is given, and a failed update must
    // find room beside the restore target for the copy of the backup.
    std::vector<RunCheckFinding> findings;
    const std::string served = LocalServerFile(TrimControl(in.databaseName));
    if (!served.empty() && FileExists(served)) {
        RunCheckOptions access;
        access.roomForBackup = access.roomForRestore = false;
        findings = CheckBeforeRun(served, access);
    }
    const std::string target = TrimControl(in.restoreTarget);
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

// The check and the update run on a worker thread; the hourglass of the restore is put up on
// the window thread and taken down there when the step has ended.
bool TfrmMain::UpdateByScripts()
{
    auto hourglasses = std::make_shared<int>(0);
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
        [hourglasses] {
            SendToWindow(QCoreApplication::instance(), [hourglasses] {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                ++*hourglasses;
            });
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
    struct Restore {
        std::shared_ptr<int> n;
        ~Restore()
        {
            while ((*n)-- > 0)
                QApplication::restoreOverrideCursor();
        }
    } restoreCursor{hourglasses};
    return RunOffWindowThread([&] {
        if (!ScriptUpdateMayStart(*this, inputs))
            return false;
        TScriptUpdate update(std::move(console), std::move(inputs));
        return update.UpdateByScripts();
    });
}

} // namespace voriz
