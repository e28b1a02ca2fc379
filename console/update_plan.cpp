// The preview of an unattended update (see update_plan.h).
#include "console/update_plan.h"

#include "common/utility.h"
#include "console/file_steps.h"
#include "console/live_copy.h"
#include "console/run_check.h"
#include "console/run_journal.h"
#include "console/script_update.h"
#include "db/db.h"
#include "isql/isql_split.h"
#include "isql/script_checks.h"
#include "platform/codepage.h"
#include "platform/file_guard.h"
#include "platform/fileops.h"
#include "platform/settings.h"
#include "service/service_control.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace voriz {

namespace {

// The folder the run checks before it starts ("" for a bare name, "/" for the root).
std::string DatabaseFolder(const std::string& path)
{
    const std::size_t p = path.rfind('/');
    if (p == std::string::npos)
        return std::string();
    return p == 0 ? std::string("/") : path.substr(0, p);
}

// Free bytes on the file system of path, or of its nearest existing parent; -1 unknown.
std::int64_t FreeBytes(const std::string& path)
{
    for (std::filesystem::path p(path); !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        const auto info = std::filesystem::space(p, ec);
        if (!ec)
            return static_cast<std::int64_t>(info.available);
        if (p == p.parent_path())
            break;
    }
    return -1;
}

std::string Mib(std::int64_t bytes)
{
    return std::to_string(bytes) + " バイト（" + std::to_string(bytes / (1024 * 1024)) + " MiB）";
}

// Reads what the script update reads, through a read-only transaction.
class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(const std::string& name) : db_(name)
    {
        db_.setDialect(3);
        db_.open();
        tr_.setDatabase(&db_);
        tr_.setParams({"read", "read_committed", "rec_version", "nowait"});
        tr_.start();
    }
    ~ReadOnlyDatabase()
    {
        try {
            if (tr_.active())
                tr_.rollback();
            db_.close();
        } catch (const db::Error&) {
        }
    }
    bool HasUserTable(const std::string& name)
    {
        db::Query q(db_, tr_, kUserTablesSql);
        for (q.open(); !q.eof(); q.next())
            if (ShownUtf8(q.field("TABLE_NAME").asTrimmedText()) == name)
                return true;
        return false;
    }
    // The database's SQL dialect.
    int Dialect() { return static_cast<int>(db_.infoItem(isc_info_db_sql_dialect)); }
    // MON$BACKUP_STATE: 0 normal, 1 frozen (ALTER DATABASE BEGIN BACKUP), 2 merging.
    std::int64_t BackupState()
    {
        db::Query q(db_, tr_, "select MON$BACKUP_STATE from MON$DATABASE");
        q.open();
        return q.eof() ? 0 : q.field("MON$BACKUP_STATE").asInt64();
    }
    // SCRIPT_VER of the first row ("" when there is none).
    std::string RecordedVersion()
    {
        db::Query q(db_, tr_, "select * from TBL_SEIKYU_PASSWORD");
        q.open();
        return q.eof() ? std::string() : ShownUtf8(q.field("SCRIPT_VER").asText());
    }

private:
    db::Database db_;
    db::Transaction tr_;
};

class Planner {
public:
    Planner(const PlanInputs& in, UpdatePlan& plan) : in_(in), plan_(plan) {}

    // The database file and the check before the run; false when the run could not start.
    bool Start()
    {
        kind_ = PlanCheck::Kind::Start;
        if (!StartChecks())
            return false;
        Storage();
        return true;
    }
    void Scripts()
    {
        kind_ = PlanCheck::Kind::Update;
        Products();
    }

private:
    bool Check(const std::string& what, bool ok, const std::string& failure)
    {
        plan_.checks.push_back({what, ok ? std::string() : failure, kind_});
        if (!ok && plan_.status == 0)
            plan_.status = 1;
        return ok;
    }

    // A script the run would refuse before its first statement: isql reads its statements
    // differently, or it cannot be split.
    void ScriptSplit(const std::string& path)
    {
        const std::string refusal = ScriptFileSplitRefusal(path);
        Check("スクリプト[ " + path + " ]の文の区切り", refusal.empty(), "[ " + path + " ] " + refusal);
    }

    // The checks the run makes before it touches anything (exit 2 when they fail).
    bool StartChecks()
    {
        const std::string& file = in_.databaseFile;
        const std::string folder = DatabaseFolder(file);
        if (!Check("データベースフォルダ[ " + folder + " ]", FolderExists(folder),
                   "データベースフォルダが存在しません。") ||
            !Check("データベース[ " + file + " ]", FileExists(file), "[ " + file + " ]が存在しません。")) {
            plan_.status = 2;
            return false;
        }
        return true;
    }

    // Backup slot and sizes, then the run's own check before it touches anything: the
    // server's access to the file, room for the backup and for the restore's copy. A finding
    // there stops the real run before the service (exit 2), so it does here too.
    void Storage()
    {
        const std::string& file = in_.databaseFile;
        const std::string backupFolder = BackupFolderFor(file);
        plan_.backupPath = BackupSlotPath(backupFolder, 1);
        plan_.databaseBytes = FileSizeBytes(file);
        plan_.freeBytes = FreeBytes(backupFolder);
        std::vector<RunCheckFinding> findings = CheckBeforeRun(file);
        RunFiles files;
        files.databaseFile = file;
        files.currentFolder = std::filesystem::current_path().string();
        files.configFile = in_.configFile;
        files.historyFolder = in_.historyFolder;
        for (RunCheckFinding& f : CheckRunFiles(files))
            findings.push_back(std::move(f));
        // The run that finds an interrupted run's journal puts its backup back and stops.
        std::string readError;
        if (const std::optional<RunJournal> journal = InterruptedRun(RealFilePath(file), &readError)) {
            kind_ = PlanCheck::Kind::Journal;
            Check("前回の更新の記録[ " + RunJournalPath(journal->databaseFile) + " ]", false,
                  InterruptedRunText(*journal) +
                      (readError.empty() ? "次の実行はバックアップ[ " + journal->backup +
                                               " ]からデータベースを更新前に戻して、更新はせずに終了します。"
                                         : readError));
            kind_ = PlanCheck::Kind::Start;
        }
        // The service the run stops and starts: a name the service manager can be handed.
        for (const char* service : {"InterBaseGuardian", "InterBaseServer"}) {
            const std::string local = ServiceNameFor(service);
            if (!IsValidServiceName(local))
                findings.push_back({RunCheckFinding::Kind::Unreadable, local,
                                    "設定のサービス名「" + local + "」は使えません（英数字と「._@-」のみ）。更新を開始しません。"});
        }
        if (findings.empty())
            Check("サーバーのアクセス権、バックアップと復元用のコピーの空き容量", true, "");
        for (const RunCheckFinding& f : findings) {
            if (f.kind == RunCheckFinding::Kind::RunLocked)
                kind_ = PlanCheck::Kind::RunLock;
            Check("[ " + f.path + " ]", false, f.message);
            kind_ = PlanCheck::Kind::Start;
        }
        if (!findings.empty())
            plan_.status = 2;
    }

    void Products()
    {
        const std::string L = TrimControl(in_.scriptList);
        std::vector<std::string> list;
        if (!Check("スクリプトリスト[ " + L + " ]", FileExists(L), "[ " + L + " ]が存在しません。"))
            return;
        try {
            list = SplitTextLines(ReadTextFileUtf8(L));
        } catch (const std::exception& e) {
            Check("スクリプトリストの読込", false, "[ " + L + " ]の読込に失敗しました。" + ShownUtf8(e.what()));
            return;
        }
        if (!Check("スクリプトリストの内容", !list.empty(), "[ " + L + " ]にデータが存在しません。"))
            return;

        const std::string D = TrimControl(in_.databaseName);
        std::unique_ptr<ReadOnlyDatabase> db;
        try {
            db = std::make_unique<ReadOnlyDatabase>(D);
        } catch (const std::exception& e) {
            // A service that is stopped (a killed run leaves it so) is named: the run starts it
            // before it reads the database, and stops it again when it goes no further.
            const ServiceState state = ServiceStateOf("InterBaseGuardian");
            const bool stopped = state == ServiceState::Stopped || state == ServiceState::Failed;
            Check("サーバーからＤＢ[ " + D + " ]への接続", false,
                  "サーバーがＤＢ[ " + D + " ]を開けません。" + ShownUtf8(e.what()) +
                      (stopped ? "（ＤＢサービスが停止しています。実行はＤＢサービスを開始してから確認します）" : ""));
            return;
        }
        Check("サーバーからＤＢ[ " + D + " ]への接続（読み取り専用）", true, "");
        try {
            const std::string refusal = DialectRefusal(D, db->Dialect());
            if (!Check("ＤＢ[ " + D + " ]のSQLダイアレクト", refusal.empty(), refusal + "更新を開始しません。"))
                return;
        } catch (const std::exception& e) {
            Check("ＤＢ[ " + D + " ]のSQLダイアレクト", false, ShownUtf8(e.what()));
            return;
        }
        if (!Frozen(*db))
            return;
        for (std::size_t li = 0; li < list.size(); ++li)
            if (!Product(*db, list[li], li))
                return;
    }

    // A database frozen for a file copy: the run thaws one that a killed rehearsal left (its
    // marker beside the file); one frozen by someone else would give a backup without the
    // changes of its delta file. False when the run would stop there.
    bool Frozen(ReadOnlyDatabase& db)
    {
        const std::string D = TrimControl(in_.databaseName);
        std::int64_t state = 0;
        try {
            state = db.BackupState();
        } catch (const std::exception& e) {
            return Check("ＤＢ[ " + D + " ]のバックアップ状態", false, ShownUtf8(e.what()));
        }
        if (state == 0)
            return true;
        const std::string marker = LiveCopyMarkerPath(RealFilePath(TrimControl(in_.databaseFile)));
        if (FileExists(marker)) {
            Check("ＤＢ[ " + D + " ]は中断されたリハーサルの複製のためのバックアップ状態です（[ " + marker +
                      " ]）。実行時にバックアップ状態を終了します（ALTER DATABASE END BACKUP）",
                  true, "");
            return true;
        }
        return Check("ＤＢ[ " + D + " ]のバックアップ状態", false,
                     "ＤＢ[ " + D + " ]はバックアップ状態です（ALTER DATABASE BEGIN BACKUP、nbackup -L）。この状態の"
                     "ファイルのコピーは完全なバックアップになりません。バックアップ状態を終了してから（nbackup -N）実行してください。");
    }

    // One line of the script list; false when the run would stop there.
    bool Product(ReadOnlyDatabase& db, const std::string& line, std::size_t index)
    {
        ProductPlan p;
        p.name = "スクリプトリスト" + std::to_string(index + 1) + "行目";
        const std::vector<std::string> f = SplitCommaText(line);
        if (!f.empty())
            p.name = f[0];
        const std::string what = "Tolvexシリーズ[ " + p.name + " ]";
        if (!Check(what, f.size() >= 4,
                   "[ " + in_.scriptList + " ]の" + std::to_string(index + 1) + "行目の項目が足りません（" +
                       std::to_string(f.size()) + "項目、4項目必要です）。"))
            return false;
        p.versionList = in_.programFolder + NativeSeparators(f[1]);
        p.scriptFolder = in_.programFolder + NativeSeparators(f[2]);
        const std::string& F3 = f[3];
        plan_.products.push_back(p);
        ProductPlan& out = plan_.products.back();

        if (!Check("バージョンリスト[ " + out.versionList + " ]", FileExists(out.versionList),
                   "[ " + out.versionList + " ]が存在しません。処理を中止します。"))
            return false;
        std::vector<std::string> versions;
        try {
            versions = SplitTextLines(ReadTextFileUtf8(out.versionList));
        } catch (const std::exception& e) {
            Check("バージョンリストの読込", false, ShownUtf8(e.what()));
            return false;
        }
        if (!Check("スクリプトフォルダ[ " + out.scriptFolder + " ]", FolderExists(out.scriptFolder),
                   "[ " + out.scriptFolder + " ]フォルダが存在しません。処理を中止します。"))
            return false;
        try {
            out.baseScript = !db.HasUserTable(F3);
            if (out.baseScript) {
                const std::string B = out.scriptFolder + "ML00000.sql";
                if (!Check("基本スクリプト[ " + B + " ]", FileExists(B),
                           "[ " + B + " ]が存在しません。処理を中止します。") ||
                    !Script(B))
                    return false;
                out.scripts.push_back(B);
                ScriptSplit(B);
            }
        } catch (const std::exception& e) {
            Check(what + "のテーブル一覧", false, ShownUtf8(e.what()));
            return false;
        }

        try {
            out.releaseVersion = NewVersionOf(versions.empty() ? std::string() : versions[0], out.versionList);
        } catch (const std::exception& e) {
            Check("[ " + out.versionList + " ]の新バージョン", false, ShownUtf8(e.what()));
            return false;
        }
        std::vector<std::string> keys(versions.size());
        for (std::size_t j = 1; j < versions.size(); ++j) {
            try {
                keys[j] = ScriptVersionOfLine(versions[j], out.versionList, j + 1);
            } catch (const std::exception& e) {
                return Check("[ " + out.versionList + " ]の" + std::to_string(j + 1) + "行目", false,
                             ShownUtf8(e.what()));
            }
        }
        Check("[ " + out.versionList + " ]のスクリプト名", true, "");

        if (out.baseScript) {
            // The version is read after the base script has run; which update scripts follow
            // depends on what it records.
            out.databaseVersion = "（基本スクリプトが設定）";
            return true;
        }
        std::string C;
        try {
            C = db.RecordedVersion();
        } catch (const std::exception& e) {
            Check(what + "の現ＤＢバージョン", false, ShownUtf8(e.what()));
            return false;
        }
        out.databaseVersion = C;
        if (!Check(what + "の現ＤＢバージョン", !TrimControl(C).empty(),
                   "Tolvexシリーズ[ " + p.name + " ]の現ＤＢバージョンが未設定です。処理を中止します。") ||
            !Check(what + "の現ＤＢバージョン「" + C + "」", C.size() >= 5 && C.compare(0, 2, "ML") == 0,
                   "Tolvexシリーズ[ " + p.name + " ]の現ＤＢバージョン「" + C + "」が不正な値です。処理を中止します。"))
            return false;
        try {
            C = NormaliseVersion(C);
        } catch (const std::exception& e) {
            Check(what + "の現ＤＢバージョン「" + C + "」", false,
                  "Tolvexシリーズ[ " + p.name + " ]の現ＤＢバージョン「" + C + "」が数字ではありません。");
            return false;
        }
        out.databaseVersion = C;
        if (C >= out.releaseVersion)
            return true;
        for (std::size_t j = 1; j < versions.size(); ++j) {
            if (keys[j].empty() || keys[j] <= C)
                continue;
            const std::string X = out.scriptFolder + versions[j];
            if (!Check("スクリプト[ " + X + " ]", FileExists(X), "[ " + X + " ]が存在しません。処理を中止します。") ||
                !Script(X))
                return false;
            out.scripts.push_back(X);
            ScriptSplit(X);
        }
        return true;
    }

    // The checks the run makes on a script file before any of it runs.
    bool Script(const std::string& file)
    {
        const std::optional<ScriptFault> fault = CheckScriptFile(file);
        return Check("スクリプト[ " + file + " ]の内容", !fault,
                     fault ? "[ " + file + " ]は実行できません。" + FaultText(*fault) : std::string());
    }

    const PlanInputs& in_;
    UpdatePlan& plan_;
    PlanCheck::Kind kind_ = PlanCheck::Kind::Start;
};

} // namespace

namespace {

// Builds a preview with the halves asked for; never throws.
UpdatePlan Plan(const PlanInputs& in, bool start, bool scripts)
{
    UpdatePlan plan;
    try {
        Planner planner(in, plan);
        if (start && !planner.Start())
            return plan;
        if (scripts)
            planner.Scripts();
        bool pending = false;
        for (const ProductPlan& p : plan.products)
            pending = pending || p.baseScript || !p.scripts.empty();
        if (scripts && plan.status == 0 && !plan.products.empty() && !pending)
            plan.status = 3;
        // The run keeps a new backup only when a script runs; a run that stops before takes none.
        if (!plan.backupPath.empty()) {
            const std::string folder = FolderPart(plan.backupPath);
            plan.backups = plan.status == 0 ? BackupRotation(folder) : BackupsUnchanged(folder);
            if (plan.status != 0 && plan.status != 3)
                plan.backupPath.clear();
        }
    } catch (const std::exception& e) {
        plan.checks.push_back({"更新内容の確認", ShownUtf8(e.what()), scripts ? PlanCheck::Kind::Update : PlanCheck::Kind::Start});
        if (plan.status == 0)
            plan.status = 1;
    }
    return plan;
}

} // namespace

UpdatePlan PlanUpdate(const PlanInputs& in)
{
    return Plan(in, true, true);
}

UpdatePlan PlanStart(const PlanInputs& in)
{
    return Plan(in, true, false);
}

UpdatePlan PlanScripts(const PlanInputs& in)
{
    return Plan(in, false, true);
}

std::vector<std::string> PlanText(const UpdatePlan& plan)
{
    std::vector<std::string> out;
    out.push_back("▼更新内容の確認（サービスの停止・バックアップ・書込みは行っていません）");
    for (const ProductPlan& p : plan.products) {
        out.push_back("Tolvexシリーズ[ " + p.name + " ]");
        out.push_back("  現ＤＢバージョン: " + (p.databaseVersion.empty() ? "（未読込）" : p.databaseVersion));
        out.push_back("  新ＤＢバージョン: " + (p.releaseVersion.empty() ? "（未読込）" : p.releaseVersion) +
                      "（[ " + p.versionList + " ]）");
        if (p.scripts.empty()) {
            out.push_back("  実行するスクリプトはありません。");
        } else {
            out.push_back("  実行するスクリプト（順番）:");
            for (std::size_t i = 0; i < p.scripts.size(); ++i)
                out.push_back("    " + std::to_string(i + 1) + ". " + p.scripts[i]);
        }
    }
    if (plan.backupPath.empty())
        out.push_back("バックアップ: 取りません（更新を開始しないため）");
    else if (plan.status == 3)
        out.push_back("バックアップ: [ " + plan.backupPath + " ]（実行するスクリプトが無いため実行後に削除します）");
    else
        out.push_back("バックアップ: [ " + plan.backupPath + " ]");
    for (const BackupChange& c : plan.backups) {
        if (c.becomes.empty())
            out.push_back("  最も古いバックアップ[ " + c.path + " ]は削除されます。");
        else if (c.becomes == c.path)
            out.push_back("  以前のバックアップ[ " + c.path + " ]はそのまま残ります。");
        else
            out.push_back("  以前のバックアップ[ " + c.path + " ]は[ " + c.becomes + " ]として残します。");
    }
    if (plan.databaseBytes >= 0)
        out.push_back("ＤＢファイルの容量: " + Mib(plan.databaseBytes));
    if (plan.freeBytes >= 0)
        out.push_back("バックアップ先の空き容量: " + Mib(plan.freeBytes));
    out.push_back("確認:");
    for (const PlanCheck& c : plan.checks)
        out.push_back(c.failure.empty() ? "  ○ " + c.what : "  × " + c.what + " - " + c.failure);
    switch (plan.status) {
    case 0: out.push_back("▲この内容で更新を実行できます。"); break;
    case 3: out.push_back("▲ＤＢは新ＤＢバージョンです。更新するものはありません。"); break;
    case 1: out.push_back("▲上の×の理由で更新は中止されます。"); break;
    default: out.push_back("▲更新を開始できません。"); break;
    }
    return out;
}

} // namespace voriz
