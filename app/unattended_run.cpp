#include "app/unattended_run.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

#include <cmath>
#include <cstring>   // sigabbrev_np

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/prompter.h"
#include "common/utility.h"
#include "console/db_file_checks.h"
#include "console/file_steps.h"
#include "console/live_copy.h"
#include "console/run_journal.h"
#include "console/script_runner.h"
#include "console/update_plan.h"
#include "isql/isql_events.h"
#include "platform/codepage.h"
#include "platform/file_guard.h"
#include "platform/fileops.h"
#include "platform/settings.h"

namespace voriz {

namespace {

// The wait after the service start, before the scripts.
constexpr int kStartWaitMilliseconds = 5000;
// What a rehearsal allows for the service's stop and its start (it touches neither).
constexpr double kServiceStepAllowanceSeconds = 5.0;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The script runner's view of a run without a console: nothing is shown; the interpreter's
// AUTODDL is carried from one script to the next.
class RunScriptConsole : public IScriptConsole {
public:
    RunScriptConsole(ConsoleState& state, IUnattendedRunView& view) : state_(state), view_(view) {}
    std::vector<std::string> InputLines() override { return input_; }
    void ClearInput() override { input_.clear(); }
    void AppendOutput(const std::string&) override {}
    void ClearStatistics() override {}
    void AddStatistic(const std::string&, const std::string&) override {}
    void SetSqlWaitCursor(bool) override {}
    void ISQLEvent(TSQLEvent event, TSQLSubEvent sub, const TEventData& data) override
    {
        if (std::string(SQLEventName(event)) == "evDML") {
            if (const long long* n = std::get_if<long long>(&data))
                rows += *n;
            return;
        }
        if (std::string(SQLEventName(event)) != "evAutoDDL" || std::string(SQLSubEventName(sub)) != "subAutoDDL")
            return;
        if (const bool* b = std::get_if<bool>(&data))
            state_.AutoDDL = *b;
        else if (const long long* i = std::get_if<long long>(&data))
            state_.AutoDDL = *i != 0;
    }
    void SetInput(const std::vector<std::string>& lines)
    {
        input_ = lines;
        view_.ScriptInput(lines);
    }

    // Rows the script's INSERT, UPDATE and DELETE statements affected (reset per script).
    std::int64_t rows = 0;

private:
    ConsoleState& state_;
    IUnattendedRunView& view_;
    std::vector<std::string> input_;
};

class NoProgress : public IProgressWindow {
public:
    void SetTotal(std::int32_t) override {}
    void SetUnitText(const std::string&) override {}
    void SetTitle(const std::string&) override {}
    void ShowWindow() override {}
    void SetBar(std::int32_t, std::int32_t) override {}
    void StepProgress(std::int32_t) override {}
};

// The log as the run sees it: every line goes on to the caller's log; the first red line is
// kept as the run's failure.
class RecordingLog : public ILogSink {
public:
    RecordingLog(ILogSink& to, std::string& firstError) : to_(to), firstError_(firstError) {}
    void LogError(const std::string& text) override
    {
        if (firstError_.empty())
            firstError_ = text;
        to_.LogError(text);
    }
    void LogStage(const std::string& text) override { to_.LogStage(text); }
    void LogDetail(const std::string& text) override { to_.LogDetail(text); }
    void ClearLog() override { to_.ClearLog(); }

private:
    ILogSink& to_;
    std::string& firstError_;
};

// The service manager's answer: a black line when the action was done, else a red one.
void LogAnswer(ILogSink& log, const std::string& answer, bool done)
{
    if (answer.empty())
        return;
    if (done)
        log.LogDetail(answer);
    else
        log.LogError(answer);
}

// The busy window with a title for as long as the object lives.
class BusyScope {
public:
    BusyScope(IBusyIndicator& busy, const std::string& title) : busy_(busy)
    {
        busy_.SetTitle(title);
        busy_.SetDetail("");
        busy_.ShowBusy();
        busy_.StartAnimation();
    }
    ~BusyScope()
    {
        busy_.StopAnimation();
        busy_.HideBusy();
    }

private:
    IBusyIndicator& busy_;
};

} // namespace

void IUnattendedRunView::Wait(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (db::ServerWaitsInterrupted() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), end - std::chrono::steady_clock::now()));
}

std::unique_ptr<IProgressWindow> IUnattendedRunView::MakeProgress()
{
    return std::make_unique<NoProgress>();
}

namespace {

// What a call on the server was for: the statement the interpreter named, or the operation
// on the database.
std::string WaitedFor(const db::ServerWait& w)
{
    const char* op = "処理";
    switch (w.operation) {
    case db::ServerOperation::Connect: op = "接続"; break;
    case db::ServerOperation::Prepare: op = "準備"; break;
    case db::ServerOperation::Execute: op = "実行"; break;
    case db::ServerOperation::Fetch: op = "読込"; break;
    case db::ServerOperation::Commit: op = "コミット"; break;
    case db::ServerOperation::Rollback: op = "ロールバック"; break;
    case db::ServerOperation::Disconnect: op = "切断"; break;
    case db::ServerOperation::Information: op = "情報取得"; break;
    case db::ServerOperation::Blob: op = "BLOBの読み書き"; break;
    }
    return (w.context.empty() ? "ＤＢ[ " + ShownUtf8(w.database) + " ]" : w.context) + "の" + op;
}

} // namespace

std::string InterruptText(int signal, bool rehearsal)
{
    const char* abbrev = signal > 0 ? sigabbrev_np(signal) : nullptr;
    const std::string name = abbrev ? std::string("SIG") + abbrev : std::to_string(signal);
    return "シグナル " + name + " を受けたため、" + (rehearsal ? "リハーサル" : "更新") + "を中止します。";
}

std::string ServerWaitText(const db::ServerWait& w)
{
    const std::string seconds = std::to_string(w.seconds);
    const std::string bound = std::to_string(w.bound);
    if (w.interrupt != 0 && (w.state == db::ServerWait::State::Cancelling || w.state == db::ServerWait::State::Refused ||
                             w.cancelled))
        return InterruptText(w.interrupt);
    // Cut off at the bound: the wait is the bound, as the terminal told it when the cancel
    // began (the watch looks once a second); what the cancel itself took comes after.
    if (w.state == db::ServerWait::State::Cancelling)
        return WaitedFor(w) + "でサーバーの応答を " + bound + " 秒待ちましたが、上限の " + bound + " 秒に達したため取り消します。";
    if (w.cancelled)
        return WaitedFor(w) + "でサーバーの応答を " + bound + " 秒待ちましたが、上限の " + bound +
               " 秒に達したため取り消しました。" +
               (w.seconds > w.bound ? "（取り消しが終わるまでさらに " + std::to_string(w.seconds - w.bound) + " 秒）"
                                    : std::string());
    if (w.state == db::ServerWait::State::Ended)
        return WaitedFor(w) + "でサーバーの応答を " + seconds + " 秒待ちました。";
    return WaitedFor(w) + "でサーバーの応答を待っています（" + seconds + " 秒経過" +
           (w.bound > 0 ? "、上限 " + bound + " 秒" : std::string()) + "）";
}

std::string RunHistoryFolder(const std::string& workingFolder)
{
    return (workingFolder.empty() ? std::string(".") : workingFolder) + "/voriz_history";
}

namespace {

QJsonValue Seconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

std::string RunRecordJson(const RunRecord& r)
{
    QJsonObject o;
    o["started"] = Q(r.started);
    o["ended"] = r.ended.empty() ? QJsonValue() : QJsonValue(Q(r.ended));
    o["user"] = Q(r.user);
    o["pid"] = static_cast<qint64>(r.pid);
    o["database"] = Q(r.databaseFile);
    QJsonArray products;
    for (const RunProductRecord& p : r.products)
        products.append(QJsonObject{{"name", Q(p.name)},
                                    {"versionBefore", Q(p.versionBefore)},
                                    {"releaseVersion", Q(p.releaseVersion)},
                                    {"versionAfter", Q(p.versionAfter)}});
    o["products"] = products;
    QJsonArray scripts;
    for (const RunScriptRecord& s : r.scripts)
        scripts.append(QJsonObject{{"path", Q(s.path)},
                                   {"bytes", static_cast<qint64>(s.bytes)},
                                   {"sha256", Q(s.sha256)},
                                   {"outcome", s.ok ? "applied" : "failed"},
                                   {"seconds", Seconds(s.seconds)},
                                   {"rows", static_cast<qint64>(s.rows)},
                                   {"failedLine", s.failedLine == 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(s.failedLine))},
                                   {"message", s.message.empty() ? QJsonValue() : QJsonValue(Q(s.message))}});
    o["scripts"] = scripts;
    o["backup"] = r.backup.empty() ? QJsonValue() : QJsonValue(Q(r.backup));
    QJsonArray kept;
    for (const std::string& k : r.keptBackups)
        kept.append(Q(k));
    o["keptBackups"] = kept;
    QJsonArray earlier;
    for (const BackupChange& c : r.earlierBackups)
        earlier.append(QJsonObject{{"path", Q(c.path)},
                                   {"becomes", c.becomes.empty() ? QJsonValue() : QJsonValue(Q(c.becomes))}});
    o["earlierBackups"] = earlier;
    o["result"] = Q(r.result);
    o["failure"] = r.failure.empty() ? QJsonValue() : QJsonValue(Q(r.failure));
    o["exitStatus"] = r.exitStatus < 0 ? QJsonValue() : QJsonValue(r.exitStatus);
    if (r.rehearsal) {
        o["rehearsal"] = true;
        o["predictedExitStatus"] = r.predictedExitStatus < 0 ? QJsonValue() : QJsonValue(r.predictedExitStatus);
        // Nothing to do: no copy was taken, so there is no speed to foresee the run's by.
        const bool forecast = r.copyBytes > 0;
        const DowntimeForecast& d = r.downtime;
        o["downtime"] = !forecast ? QJsonValue() : QJsonObject{{"serviceStop", Seconds(d.serviceStop)}, {"backup", Seconds(d.backup)},
                                    {"wait", Seconds(d.wait)},           {"scripts", Seconds(d.scripts)},
                                    {"serviceStart", Seconds(d.serviceStart)}, {"total", Seconds(d.Total())}};
        o["copy"] = !forecast ? QJsonValue()
                              : QJsonObject{{"bytes", static_cast<qint64>(r.copyBytes)}, {"seconds", Seconds(r.copySeconds)}};
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

namespace {

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

} // namespace

std::vector<std::string> RehearsalText(const RunRecord& r)
{
    std::vector<std::string> out;
    out.push_back("リハーサルの結果（ＤＢ[ " + r.databaseFile + " ]の複製で実行）:");
    for (const RunProductRecord& p : r.products)
        out.push_back("  " + p.name + ": ＤＢバージョン " + p.versionBefore + " → " + p.versionAfter + "（リリース " +
                      p.releaseVersion + "）");
    for (const RunScriptRecord& s : r.scripts)
        out.push_back(std::string("  ") + (s.ok ? "○ " : "× ") + s.path + "  " + SecondsText(s.seconds) + " 秒、" +
                      std::to_string(s.rows) + " 行" +
                      (s.ok ? std::string() : "  " + std::to_string(s.failedLine) + "行目: " + s.message));
    if (!r.failure.empty())
        out.push_back("  最初のエラー: " + r.failure);
    const char* result = r.result == "succeeded"    ? "更新は成功します"
                         : r.result == "up to date" ? "更新するものはありません"
                         : r.result == "failed"     ? "更新は失敗します（データベースは更新前に戻されます）"
                                                    : "リハーサルを行えませんでした";
    out.push_back(std::string("  予測: ") + result + (r.predictedExitStatus < 0 ? std::string() :
                  "（終了ステータス " + std::to_string(r.predictedExitStatus) + "）"));
    if (r.predictedExitStatus >= 0 && r.copyBytes > 0) {
        const DowntimeForecast& d = r.downtime;
        out.push_back("  予想停止時間: " + SecondsText(d.Total()) + " 秒（サービス停止 " + SecondsText(d.serviceStop) +
                      " + バックアップ " + SecondsText(d.backup) + " + 待機 " + SecondsText(d.wait) + " + スクリプト " +
                      SecondsText(d.scripts) + " + サービス開始 " + SecondsText(d.serviceStart) + "）");
        out.push_back("  複製: " + std::to_string(r.copyBytes) + " バイトを " + SecondsText(r.copySeconds) + " 秒");
    }
    return out;
}

namespace {

QJsonValue Bytes(std::int64_t n)
{
    return n < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(n));
}

} // namespace

std::string PlanJson(const UpdatePlan& plan)
{
    static const char* const meanings[] = {"scripts pending, the run can go ahead", "something would stop the run",
                                           "the run could not start", "nothing to do"};
    QJsonObject o;
    o["status"] = plan.status;
    o["meaning"] = plan.status >= 0 && plan.status <= 3 ? meanings[plan.status] : "";
    QJsonArray products;
    for (const ProductPlan& p : plan.products) {
        QJsonArray scripts;
        for (const std::string& path : p.scripts) {
            const auto [bytes, sum] = FileSizeAndSha256(path);
            scripts.append(QJsonObject{{"path", Q(path)}, {"bytes", Bytes(bytes)}, {"sha256", Q(sum)}});
        }
        products.append(QJsonObject{{"name", Q(p.name)},
                                    {"versionList", Q(p.versionList)},
                                    {"scriptFolder", Q(p.scriptFolder)},
                                    {"databaseVersion", Q(p.databaseVersion)},
                                    {"releaseVersion", Q(p.releaseVersion)},
                                    {"baseScript", p.baseScript},
                                    {"scripts", scripts}});
    }
    o["products"] = products;
    QJsonObject backup;
    backup["path"] = plan.backupPath.empty() ? QJsonValue() : QJsonValue(Q(plan.backupPath));
    // Nothing to do: the run's backup is removed again and the earlier ones stay as they are.
    backup["removedAfterRun"] = plan.status == 3;
    QJsonArray kept;
    QJsonValue removed;
    for (const BackupChange& c : plan.backups) {
        if (c.becomes.empty())
            removed = Q(c.path);
        else
            kept.append(QJsonObject{{"path", Q(c.path)}, {"becomes", Q(c.becomes)}});
    }
    backup["kept"] = kept;
    backup["removed"] = removed;
    backup["databaseBytes"] = Bytes(plan.databaseBytes);
    backup["freeBytes"] = Bytes(plan.freeBytes);
    o["backup"] = backup;
    QJsonArray checks;
    for (const PlanCheck& c : plan.checks)
        checks.append(QJsonObject{{"what", Q(c.what)},
                                  {"ok", c.failure.empty()},
                                  {"failure", c.failure.empty() ? QJsonValue() : QJsonValue(Q(c.failure))}});
    o["checks"] = checks;
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

UpdatePlan ConfigFaultPlan(const std::string& configFile, const std::string& readError)
{
    UpdatePlan plan;
    plan.status = 2;
    plan.checks.push_back({"設定ファイル[ " + configFile + " ]", readError});
    return plan;
}

bool WriteFileAtomically(const std::string& file, const std::string& text, std::string* error)
{
    QSaveFile f(Q(file));
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !f.commit()) {
        if (error)
            *error = "[ " + file + " ]を書き込めません。 - " + f.errorString().toStdString();
        return false;
    }
    return true;
}

// What the run works with: its own database components, script runner and state, as the
// console has them for its steps.
struct TUnattendedRun::Parts {
    Parts(ILogSink& log, IUnattendedRunView& view, std::string& firstError)
        : log(log, firstError), scriptConsole(state, view)
    {
        ibdMain.setDialect(3);
        ibtTransaction.setDatabase(&ibdMain);
        ibtTransaction.setParams({"read_committed", "rec_version", "nowait"});
        ibdMain.setDefaultTransaction(&ibtTransaction);
        for (db::Statement* st : {&ibqSelect, &ibqTableList}) {
            st->setDatabase(ibdMain);
            st->setTransaction(ibtTransaction);
        }
        ibqTableList.setSql(kUserTablesSql);
    }
    RecordingLog log;
    ConsoleState state;
    RunScriptConsole scriptConsole;
    TQryList history;
    db::Database ibdMain;
    db::Transaction ibtTransaction;
    db::Statement ibqSelect;
    db::Statement ibqTableList;
    TScriptRunner runner;
    RunLock lock;
    std::string realDb;
    // The script the interpreter ran last: its time, rows and failure.
    RunScriptRecord lastScript;
};

TUnattendedRun::TUnattendedRun(UnattendedRunInputs inputs, ILogSink& log, IBusyIndicator& busy,
                               IUnattendedRunView& view)
    : in_(std::move(inputs)), log_(log), busy_(busy), view_(view)
{
    parts_ = std::make_unique<Parts>(log_, view_, record_.failure);
    record_.user = RunningUserName();
    record_.pid = static_cast<long>(::getpid());
    record_.databaseFile = in_.databaseFile;
}

TUnattendedRun::~TUnattendedRun() = default;

PlanInputs TUnattendedRun::CheckInputs() const
{
    PlanInputs in;
    in.databaseName = in_.databaseName;
    in.databaseFile = in_.databaseFile;
    in.scriptList = in_.scriptList;
    in.programFolder = in_.programFolder;
    in.configFile = in_.configFile;
    in.historyFolder = RunHistoryFolder(in_.workingFolder);
    return in;
}

bool TUnattendedRun::Refused(const UpdatePlan& plan, PlanCheck::Kind kind, const std::string& last)
{
    std::vector<std::string> failures;
    for (const PlanCheck& c : plan.checks)
        if (!c.failure.empty() && c.kind == kind)
            failures.push_back(c.failure);
    if (failures.empty())
        return false;
    if (!last.empty())
        failures.push_back(last);
    std::string text;
    for (const std::string& f : failures) {
        parts_->log.LogError(f);
        text += (text.empty() ? "" : "\r\n") + f;
    }
    Prompter().Message(nullptr, in_.caption, text, MsgIcon::Error);
    Finish(2, "not started");
    return true;
}

void TUnattendedRun::LogInterrupt(int signal)
{
    if (!interruptLogged_)
        parts_->log.LogError(InterruptText(signal, record_.rehearsal));
    interruptLogged_ = true;
}

std::unique_ptr<db::ServerWaitWatch> TUnattendedRun::WatchServer()
{
    // Every wait on the server is shown while it lasts, and ended at the bound (or by an
    // interrupt of voriz-batch). What ended a wait, or how long a long one took, goes into
    // the log.
    return std::make_unique<db::ServerWaitWatch>(
        db::ServerWaitWatchOptions{.noticeSeconds = 3,
                                   .boundSeconds = AppSettings().serverWaitBoundSeconds,
                                   .onProgress = [this](const db::ServerWait& w) { view_.ServerWaitShown(w); },
                                   .onEnded = [this](const db::ServerWait& w) {
                                       if (w.interrupt != 0)
                                           LogInterrupt(w.interrupt);
                                       else if (w.cancelled)
                                           parts_->log.LogError(ServerWaitText(w));
                                       else
                                           parts_->log.LogDetail(ServerWaitText(w));
                                   }});
}

int TUnattendedRun::EndInterrupted(bool serviceStopped)
{
    Parts& p = *parts_;
    LogInterrupt(db::ServerWaitsInterrupted());
    DropNewBackup(p.state, p.log);
    if (serviceStopped) {
        p.log.LogStage("ＤＢサービスを開始します。");
        const ServiceAction start = ServiceStartAction("InterBaseGuardian");
        LogAnswer(p.log, start.answer, start.done);
    }
    ServiceStartDetached("InterBaseServer");
    ShowStepError("▲中止したため、スクリプトは実行していません。データベースとバックアップは変更していません。");
    Finish(1, "failed");
    return 1;
}

void TUnattendedRun::ShowStepError(const std::string& text)
{
    Prompter().Message(nullptr, in_.caption, text, MsgIcon::Error);
    parts_->log.LogError(text);
}

void TUnattendedRun::SaveHistory()
{
    if (historyFile_.empty())
        return;
    std::string error;
    if (!WriteFileAtomically(historyFile_, RunRecordJson(record_), &error))
        log_.LogError(error);
}

void TUnattendedRun::Finish(int status, const std::string& result)
{
    record_.exitStatus = status;
    record_.result = result;
    record_.ended = LocalTimeText();
    SaveHistory();
}

int TUnattendedRun::Run()
{
    record_.started = LocalTimeText();
    // 2., 3. The database folder and file.
    const std::string path = in_.databaseFile;
    if (!FolderExists(FolderPart(path))) {
        Prompter().Message(nullptr, in_.caption, "データベースフォルダが存在しません。", MsgIcon::Error);
        record_.failure = "データベースフォルダが存在しません。";
        Finish(2, "not started");
        return 2;
    }
    if (!FileExists(path)) {
        Prompter().Message(nullptr, in_.caption, "[ " + path + " ]が存在しません。", MsgIcon::Error);
        record_.failure = "[ " + path + " ]が存在しません。";
        Finish(2, "not started");
        return 2;
    }
    // Before anything changes, the checks of the preview: the database file, what the server
    // and the running user need, room for the backup and the restore's copy, the service's
    // names. (A live run's lock is left to the lock itself, which names the run; an
    // interrupted run's journal is put back below.)
    const PlanInputs checks = CheckInputs();
    if (Refused(PlanStart(checks), PlanCheck::Kind::Start))
        return 2;
    // One run per database file: a second run is refused here, before the service or any
    // file is touched. A linked path is resolved once, for the whole run.
    Parts& p = *parts_;
    p.realDb = RunDatabaseFile(p.state, TrimControl(path));
    if (!p.lock.Acquire(p.realDb)) {
        const int err = errno;
        const std::string text = RunLockFailureText(p.realDb, p.lock, err);
        Prompter().Message(nullptr, in_.caption, text, MsgIcon::Error);
        record_.failure = text;
        Finish(2, "not started");
        return 2;
    }

    started_ = true;
    view_.RunStarting();
    {
        const std::string folder = RunHistoryFolder(in_.workingFolder);
        QDir().mkpath(Q(folder));
        historyFile_ = folder + "/" +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-" +
                       std::to_string(record_.pid) + ".json";
        RecordBackups();
    }
    // The service waits of the run (its own and the restore's) are shown by the view.
    struct ObserverScope {
        ServiceWaitObserver previous;
        ~ObserverScope() { SetServiceWaitObserver(std::move(previous)); }
    } observerScope{SetServiceWaitObserver([this](const ServiceWait& w) { view_.ServiceWaitShown(w); })};

    try {
        // What a killed earlier run left: its temporary copies.
        RunLock cleanupHold;   // counted under the run's lock
        BeginDatabaseRun(cleanupHold, p.realDb, p.log, nullptr,
                         BackupSlotPath(BackupFolderFor(TrimControl(path)), 1));
        // A database a killed rehearsal left frozen is thawed; one frozen by someone else
        // would give a backup that misses the changes of its delta file.
        if (FileExists(LiveCopyMarkerPath(p.realDb))) {
            const std::string refusal = EndLeftFreeze(ServerNameOf(TrimControl(in_.databaseName), p.realDb), p.realDb, p.log);
            if (!refusal.empty()) {
                ShowStepError(refusal);
                Finish(2, "not started");
                return 2;
            }
        }
        // A run that ended half way left its journal: its backup goes back first, and the
        // run stops there, so that a person looks before anything new runs.
        std::string readError;
        if (const std::optional<RunJournal> journal = ReadRunJournal(p.realDb, &readError)) {
            BusyScope busy(busy_, "中断された更新の復元中");
            MakeUpdate()->PutBackInterruptedRun(*journal, readError);
            Finish(1, "failed");
            return 1;
        }
        // The rest of the preview's checks read the database through the server. A service
        // found stopped (a run killed while it had stopped it leaves it so) is started for
        // them, as the run would start it after its backup anyway; a run that goes no
        // further stops it again, as it was found.
        // (A server left running without its service is read as it is; the stop refuses it.)
        const ServiceState found = ServiceStateOf("InterBaseGuardian");
        const bool startedForChecks =
            (found == ServiceState::Stopped || found == ServiceState::Failed) && !ServerProcessRunning();
        if (startedForChecks) {
            p.log.LogStage("ＤＢサービスは停止していました。データベースを確認するため開始します。");
            StartServiceAndWait(found);
        }
        // The rest of the preview's checks, before the service is stopped: the script list,
        // the database's version and dialect (read through the server), the version lists and
        // every script that would run. What the preview marks, the run refuses here.
        UpdatePlan scripts;
        if (db::ServerWaitsInterrupted() == 0) {
            BusyScope busy(busy_, "更新内容の確認中");
            const std::unique_ptr<db::ServerWaitWatch> watch = WatchServer();
            scripts = PlanScripts(checks);
        }
        const bool interrupted = db::ServerWaitsInterrupted() != 0;
        const bool refused = interrupted || std::any_of(scripts.checks.begin(), scripts.checks.end(), [](const PlanCheck& c) {
                                 return c.kind == PlanCheck::Kind::Update && !c.failure.empty();
                             });
        std::string serviceAsFound = "ＤＢサービス、";
        if (refused && startedForChecks)
            serviceAsFound = StopServiceAgain() ? "ＤＢサービス（停止に戻しました）、" : "";
        if (interrupted) {
            LogInterrupt(db::ServerWaitsInterrupted());
            Finish(2, "not started");
            return 2;
        }
        if (Refused(scripts, PlanCheck::Kind::Update,
                    "▲更新を開始しません。" + serviceAsFound + "データベースとバックアップは変更していません。"))
            return 2;

        const ServiceState before = ServiceStateOf("InterBaseGuardian");
        if (!StopService(p.realDb, before)) {
            ShowStepError("▲エラーが発生したため、更新を中止します。");
            Finish(2, "not started");
            return 2;
        }
        // A signal during the stop, the backup, the start or the wait ends the run there: the
        // backup it was making goes, the service runs again.
        if (db::ServerWaitsInterrupted() != 0)
            return EndInterrupted(before == ServiceState::Running);
        Backup();
        if (db::ServerWaitsInterrupted() != 0)
            return EndInterrupted(true);
        // Seen stopped by StopService: the start asks the service manager at once.
        StartServiceAndWait(ServiceState::Stopped);
        if (db::ServerWaitsInterrupted() != 0)
            return EndInterrupted(false);
        bool ok = false;
        if (!p.state.BackupFailed)
            ok = Scripts();
        else
            ShowStepError("▲エラーが発生したため、更新を中止します。");
        ServiceStartDetached("InterBaseServer");
        ok = ok && !p.state.BackupFailed;
        // A backup that never took its place (no script ran) holds the state the database
        // is still in: it goes, and the earlier backups stay as they are.
        DropNewBackup(p.state, p.log);
        const bool upToDate = ok && record_.scripts.empty();
        Finish(ok ? 0 : 1, upToDate ? "up to date" : ok ? "succeeded" : "failed");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        if (record_.failure.empty())
            record_.failure = ShownUtf8(e.what());
        Finish(1, "failed");
        throw;
    } catch (...) {
        Finish(1, "failed");
        throw;
    }
}

int TUnattendedRun::Rehearse()
{
    record_.started = LocalTimeText();
    record_.rehearsal = true;
    // Every end of the rehearsal says so; the real run's status is told only once the
    // scripts ran.
    auto notMade = [this](const std::string& why) {
        if (!why.empty()) {
            parts_->log.LogError(why);
            Prompter().Message(nullptr, in_.caption, why, MsgIcon::Error);
        }
        Finish(2, "not started");
        return 2;
    };
    const std::string path = in_.databaseFile;
    if (!FolderExists(FolderPart(path)))
        return notMade("データベースフォルダが存在しません。");
    if (!FileExists(path))
        return notMade("[ " + path + " ]が存在しません。");
    // The checks the run makes before it stops the service, with the same code: what
    // would keep the run from starting keeps the rehearsal from being made.
    const PlanInputs checks = CheckInputs();
    const UpdatePlan start = PlanStart(checks);
    if (Refused(start, PlanCheck::Kind::Start) || Refused(start, PlanCheck::Kind::Journal))
        return 2;
    Parts& p = *parts_;
    p.realDb = RunDatabaseFile(p.state, TrimControl(path));
    // The run's lock: no run stops the service while the copy is taken, and no two
    // rehearsals copy at once.
    if (!p.lock.Acquire(p.realDb)) {
        const int err = errno;
        return notMade(RunLockFailureText(p.realDb, p.lock, err));
    }
    started_ = true;
    view_.RunStarting();
    p.log.LogStage("▼リハーサルを開始します（ＤＢサービスは停止しません）。");
    try {
        // What a killed run or rehearsal left: its temporary copies, and a frozen database.
        RunLock cleanupHold;
        BeginDatabaseRun(cleanupHold, p.realDb, p.log, nullptr, BackupSlotPath(BackupFolderFor(TrimControl(path)), 1));
        const std::string serverName = ServerNameOf(TrimControl(in_.databaseName), p.realDb);
        if (const std::string refusal = EndLeftFreeze(serverName, p.realDb, p.log); !refusal.empty())
            return notMade(refusal);
        // The rest of the run's checks: the script list, the database's version and dialect,
        // the version lists and every script that would run.
        UpdatePlan scripts;
        {
            BusyScope busy(busy_, "更新内容の確認中");
            const std::unique_ptr<db::ServerWaitWatch> watch = WatchServer();
            scripts = PlanScripts(checks);
        }
        if (db::ServerWaitsInterrupted() != 0) {
            LogInterrupt(db::ServerWaitsInterrupted());
            return notMade("");
        }
        if (Refused(scripts, PlanCheck::Kind::Update, "▲リハーサルを行いません。データベースは変更していません。"))
            return 2;
        if (scripts.status == 3) {
            for (const ProductPlan& product : scripts.products)
                record_.products.push_back({product.name, product.databaseVersion, product.releaseVersion,
                                            product.databaseVersion});
            p.log.LogStage("▲ＤＢは新バージョンです。更新するものはありません。");
            record_.predictedExitStatus = 0;
            Finish(3, "up to date");
            return 3;
        }

        // Room for the copy beside the database file, and for its growth by the scripts.
        const std::int64_t bytes = FileSizeBytes(p.realDb);
        const std::int64_t needed = bytes + bytes / 10;
        const std::int64_t free = FreeBytesOf(FolderOf(p.realDb));
        if (free >= 0 && free < needed)
            return notMade("[ " + FolderOf(p.realDb) + " ]にリハーサル用の複製の空き容量がありません（必要 " +
                           std::to_string(needed) + " バイト、空き " + std::to_string(free) + " バイト）。");

        LiveCopy copy;
        {
            BusyScope busy(busy_, "リハーサル用の複製中");
            if (!copy.Take(serverName, p.realDb, p.log, [] { return db::ServerWaitsInterrupted() != 0; })) {
                copy.Remove(&p.log);
                if (db::ServerWaitsInterrupted() != 0)
                    LogInterrupt(db::ServerWaitsInterrupted());
                return notMade("");
            }
        }
        record_.copy = copy.Path();
        record_.copyBytes = copy.Bytes();
        record_.copySeconds = copy.Seconds();

        // The prediction's first red line is the update's, as the run's would be.
        record_.failure.clear();
        rehearsal_ = true;
        copyName_ = SameWayName(TrimControl(in_.databaseName), copy.Path());
        const bool ok = Scripts();
        rehearsal_ = false;
        const std::string copyName = copyName_;
        copyName_.clear();
        copy.Remove(&p.log);
        if (db::ServerWaitsInterrupted() != 0) {
            LogInterrupt(db::ServerWaitsInterrupted());
            return notMade("");
        }
        // A failure that reached the copy's connection names the copy: the run's would name
        // the database.
        record_.failure = ReplaceAll(record_.failure, copyName, in_.databaseName);

        DowntimeForecast& d = record_.downtime;
        d.serviceStop = kServiceStepAllowanceSeconds;
        d.backup = record_.copySeconds > 0 && record_.copyBytes > 0
                       ? static_cast<double>(bytes) * record_.copySeconds / static_cast<double>(record_.copyBytes)
                       : 0;
        d.wait = kStartWaitMilliseconds / 1000.0;
        for (const RunScriptRecord& script : record_.scripts)
            d.scripts += script.seconds;
        d.serviceStart = kServiceStepAllowanceSeconds;
        record_.predictedExitStatus = ok ? 0 : 1;
        p.log.LogStage(ok ? "▲リハーサル: 更新は成功します。" : "▲リハーサル: 更新は失敗します。");
        Finish(ok ? 0 : 1, !ok ? "failed" : record_.scripts.empty() ? "up to date" : "succeeded");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        if (record_.failure.empty())
            record_.failure = ShownUtf8(e.what());
        Finish(2, "not started");
        throw;
    } catch (...) {
        Finish(2, "not started");
        throw;
    }
}

std::vector<std::string> TUnattendedRun::ExistingBackups() const
{
    std::vector<std::string> out;
    const std::string folder = BackupFolderFor(TrimControl(in_.databaseFile));
    for (int n = record_.backup.empty() ? 1 : 2; n <= std::max(1, AppSettings().backupGenerations); ++n)
        if (FileExists(BackupSlotPath(folder, n)))
            out.push_back(BackupSlotPath(folder, n));
    return out;
}

void TUnattendedRun::RecordBackups()
{
    const std::string folder = BackupFolderFor(TrimControl(in_.databaseFile));
    if (record_.backup.empty())
        record_.earlierBackups = BackupsUnchanged(folder);
    record_.keptBackups = ExistingBackups();
    SaveHistory();
}

// The stop counts only when it is done: the service manager answered and the service is
// stopped, no server process runs, and no engine holds the database file. before: the
// service's state as the caller has just seen it.
bool TUnattendedRun::StopService(const std::string& realDb, ServiceState before)
{
    ILogSink& log = parts_->log;
    if (before == ServiceState::Stopped) {
        // The service's status looks at the guardian only: with the guardian gone the server
        // may still run and hold the file.
        if (ServerProcessRunning() || (FileExists(realDb) && DatabaseFileInUse(realDb)))
            log.LogError("ＤＢサービスは停止していますが、データベースサーバーはまだ動いています。");
        else
            log.LogStage("ＤＢサービスは停止していました。");
    }
    log.LogStage("ＤＢサービスを停止します。");
    const ServiceAction stop = ServiceStopAction("InterBaseGuardian", before);
    // A stop that was done has been seen stopped; one refused may have found it so already.
    const auto stoppedNow = [] {
        const ServiceState after = ServiceStateOf("InterBaseGuardian");
        return after == ServiceState::Stopped || after == ServiceState::Failed;
    };
    const bool stopped = stop.done || stoppedNow();
    LogAnswer(log, stop.answer, stopped);
    std::string reason;
    if (!stopped) {
        reason = "ＤＢサービスを停止できませんでした。";
    } else {
        const auto deadline = std::chrono::steady_clock::now() + EngineReleaseBound();
        if (FileExists(realDb) && !WaitDatabaseFileFree(realDb, EngineReleaseBound())) {
            reason = FileInUseText(realDb) + "（ＤＢサービスの停止後）";
        } else {
            while (ServerProcessRunning() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (ServerProcessRunning())
                reason = "ＤＢサービスの停止後もデータベースサーバーのプロセス（firebird）が動いています。";
        }
    }
    if (reason.empty())
        return true;
    log.LogError(reason);
    log.LogError("▲ＤＢサービスが停止していないため、バックアップを取らずに処理を中止します。");
    // A service that did stop (the file is held by someone else) is started again.
    if (stopped && before == ServiceState::Running) {
        log.LogStage("ＤＢサービスを開始します。");
        const ServiceAction start = ServiceStartAction("InterBaseGuardian");
        LogAnswer(log, start.answer, start.done);
    }
    return false;
}

void TUnattendedRun::Backup()
{
    Parts& p = *parts_;
    BusyScope busy(busy_, "データベースバックアップ中");
    p.state.BackupFailed = false;
    // The backup takes its place among the generations only when a script is about to run
    // (the script update keeps it then); a run that applies nothing removes it again.
    rotation_ = BackupRotation(BackupFolderFor(TrimControl(in_.databaseFile)));
    if (!RunDatabaseBackup(in_.databaseFile, p.state, p.log, busy_, BackupKeep::Pending,
                           [] { return db::ServerWaitsInterrupted() != 0; }))
        p.state.BackupFailed = true;
}

bool TUnattendedRun::StopServiceAgain()
{
    // A start that failed left it as it was found.
    const ServiceState now = ServiceStateOf("InterBaseGuardian");
    if (now == ServiceState::Stopped || now == ServiceState::Failed)
        return true;
    ILogSink& log = parts_->log;
    log.LogStage("ＤＢサービスを停止します（見つけたときの状態に戻します）。");
    const ServiceAction stop = ServiceStopAction("InterBaseGuardian", now);
    LogAnswer(log, stop.answer, stop.done);
    if (!stop.done)
        log.LogError("ＤＢサービスを停止に戻せませんでした。");
    return stop.done;
}

void TUnattendedRun::StartServiceAndWait(ServiceState seen)
{
    ILogSink& log = parts_->log;
    log.LogStage("ＤＢサービスを開始します。");
    const ServiceAction start = ServiceStartAction("InterBaseGuardian", seen);
    LogAnswer(log, start.answer, start.done);
    BusyScope busy(busy_, "ＤＢサービス開始待機中");
    view_.Wait(kStartWaitMilliseconds);
}

std::unique_ptr<TScriptUpdate> TUnattendedRun::MakeUpdate()
{
    Parts& p = *parts_;
    ScriptUpdateConsole console{
        p.log,
        busy_,
        [this](const std::string& text) { ShowStepError(text); },
        [this] { return view_.MakeProgress(); },
        [&p](const std::vector<std::string>& lines) { p.scriptConsole.SetInput(lines); },
        [&p](db::Database* database, db::Transaction* transaction) {
            p.runner.ScriptDatabase = database;
            p.runner.ScriptTransaction = transaction;
        },
        [this, &p](const std::vector<std::string>& lines, ScriptFileRun& file) {
            // Its time, its rows and where it failed, also when it ends in an exception.
            struct Measure {
                Parts& p;
                ScriptFileRun& file;
                const std::string& copyName;
                const std::string& liveName;
                std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
                ~Measure()
                {
                    p.lastScript.seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    p.lastScript.rows = p.scriptConsole.rows;
                    // A rehearsal tells the failure as the run on the database would.
                    if (!copyName.empty())
                        file.failure = ReplaceAll(file.failure, copyName, liveName);
                    p.lastScript.failedLine = file.failedLine;
                    std::string message = file.failure;
                    for (char& ch : message)
                        if (ch == '\r' || ch == '\n')
                            ch = ' ';
                    p.lastScript.message = message;
                }
            } measure{p, file, copyName_, in_.databaseName};
            p.lastScript = {};
            p.scriptConsole.rows = 0;
            return p.runner.ExecuteScript(lines, p.scriptConsole, p.state, p.history, &file);
        },
        [this] { view_.Hourglass(); },
        [&p] {
            const ServiceAction a = ServiceStopAction("InterBaseGuardian");
            LogAnswer(p.log, a.answer, a.done);
        },
        [&p] {
            const ServiceAction a = ServiceStartAction("InterBaseGuardian");
            LogAnswer(p.log, a.answer, a.done);
        },
        p.ibdMain,
        p.ibtTransaction,
        p.ibqSelect,
        p.ibqTableList,
        p.state,
        [this](const std::string& product, const std::string& before, const std::string& release) {
            record_.products.push_back({product, before, release, before});
        },
        [this, &p](const std::string& path, const std::string& bytes, bool ok) {
            const QByteArray sum =
                QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                         QCryptographicHash::Sha256)
                    .toHex();
            RunScriptRecord script = p.lastScript;
            script.path = path;
            script.bytes = static_cast<std::int64_t>(bytes.size());
            script.sha256 = sum.toStdString();
            script.ok = ok;
            if (ok) {
                script.failedLine = 0;
                script.message.clear();
            }
            record_.scripts.push_back(std::move(script));
            if (ok && !record_.products.empty()) {
                // The script's version: its name without ".sql".
                std::string name = NameOf(path);
                if (name.size() > 4)
                    record_.products.back().versionAfter = VersionKey(name.substr(0, name.size() - 4));
            }
            SaveHistory();
        },
        [this] {
            record_.backup = parts_->state.BackupPath;
            record_.earlierBackups = rotation_;
            RecordBackups();
        },
    };
    // A rehearsal reaches the copy, and has nothing to put back and no journal to keep.
    console.rehearsal = rehearsal_;
    ScriptUpdateInputs inputs{rehearsal_ ? copyName_ : in_.databaseName, in_.scriptList,
                              rehearsal_ ? std::string() : in_.databaseFile, in_.programFolder};
    return std::make_unique<TScriptUpdate>(std::move(console), std::move(inputs));
}

bool TUnattendedRun::Scripts()
{
    BusyScope busy(busy_, "スクリプト実行中");
    // A call cut off at the bound or by an interrupt fails the update: the database is put back.
    const std::unique_ptr<db::ServerWaitWatch> watch = WatchServer();
    const bool ok = MakeUpdate()->UpdateByScripts();
    if (const int interrupt = db::ServerWaitsInterrupted(); interrupt != 0 && !ok)
        LogInterrupt(interrupt);
    if (!ok)
        // The database was put back (or the restore says why not): the versions before.
        for (RunProductRecord& product : record_.products)
            product.versionAfter = product.versionBefore;
    return ok;
}

} // namespace voriz
