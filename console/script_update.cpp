#include "console/script_update.h"

#include "common/db_failure.h"
#include "common/utility.h"
#include "console/db_file_checks.h"
#include "console/file_steps.h"
#include "console/run_journal.h"
#include "console/script_runner.h"
#include "isql/isql_settings.h"
#include "isql/script_checks.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"
#include "platform/file_access.h"
#include "platform/fileops.h"
#include "service/service_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <tuple>

namespace voriz {

namespace {

// Whole file as bytes; std::runtime_error with the system's text on failure.
std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::string why = SystemErrorText(errno);
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        throw std::runtime_error("[ " + path + " ] " + why);
    }
    return bytes;
}

void EnsureActive(db::Transaction& tr)
{
    if (!tr.active())
        tr.start();
}

// "バックアップ[ … ]が更新前に取ったもの（n バイト、SHA-256 …）と一致しません。"
std::string BackupDiffersText(const RunJournal& journal)
{
    return "バックアップ[ " + journal.backup + " ]が更新前に取ったもの（" + std::to_string(journal.backupBytes) +
           "バイト、SHA-256 " + journal.backupSha256 + "）と一致しません。";
}

} // namespace

std::string NativeSeparators(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

const char* const kUserTablesSql =
    "select RDB$RELATION_NAME as TABLE_NAME\n"
    "  from RDB$RELATIONS\n"
    " where RDB$SYSTEM_FLAG=0\n"
    "   and RDB$RELATION_NAME not in (select distinct RDB$VIEW_NAME from RDB$VIEW_RELATIONS)\n"
    " order by RDB$RELATION_NAME";

std::vector<std::string> SplitCommaText(const std::string& line)
{
    std::vector<std::string> out;
    const std::size_t n = line.size();
    auto blank = [&](std::size_t i) {
        return i < n && static_cast<unsigned char>(line[i]) >= 1 && static_cast<unsigned char>(line[i]) <= 32;
    };
    std::size_t i = 0;
    while (blank(i))
        ++i;
    while (i < n && line[i] != '\0') {
        std::string field;
        if (line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            while (i < n && static_cast<unsigned char>(line[i]) > 32 && line[i] != ',')
                field += line[i++];
        }
        out.push_back(field);
        while (blank(i))
            ++i;
        if (i < n && line[i] == ',') {
            if (i + 1 >= n)
                out.emplace_back();
            do {
                ++i;
            } while (blank(i));
        }
    }
    return out;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> out;
    SplitLineEnds(text, out);
    return out;
}

std::string NormaliseVersion(const std::string& version)
{
    const std::string digits = version.size() > 2 ? version.substr(2) : std::string();
    bool ok = !digits.empty() && digits.size() <= 18;
    for (char ch : digits)
        ok = ok && ch >= '0' && ch <= '9';
    if (!ok)
        throw std::invalid_argument("'" + digits + "' is not a valid integer value");
    std::string number = std::to_string(std::stoll(digits));
    if (number.size() < 5)
        number.insert(0, 5 - number.size(), '0');
    return "ML" + number;
}

std::string VersionKey(const std::string& version)
{
    if (version.size() >= 2 && (version[0] == 'm' || version[0] == 'M') &&
        (version[1] == 'l' || version[1] == 'L'))
        return "ML" + version.substr(2);
    return version;
}

std::string NewVersionOf(const std::string& firstLine, const std::string& listPath)
{
    const std::string v = TrimControl(firstLine);
    bool ok = v.size() > 2;
    for (std::size_t i = 2; ok && i < v.size(); ++i)
        ok = v[i] >= '0' && v[i] <= '9';
    const std::string key = VersionKey(v);
    if (!ok || key.compare(0, 2, "ML") != 0)
        throw std::runtime_error("[ " + listPath + " ]の1行目「" + v +
                                 "」は新ＤＢバージョンとして不正な値です（ML + 数字）。");
    return key;
}

std::string ScriptVersionOfLine(const std::string& line, const std::string& listPath, std::size_t lineNumber)
{
    if (TrimControl(line).empty())
        return std::string();
    const std::size_t n = line.size();
    bool ok = n > 6 && line[n - 4] == '.';
    for (std::size_t i = n - 3; ok && i < n; ++i)
        ok = (line[i] | 0x20) == "sql"[i - (n - 3)];
    const std::string key = ok ? VersionKey(line.substr(0, n - 4)) : std::string();
    ok = ok && key.compare(0, 2, "ML") == 0;
    for (std::size_t i = 2; ok && i < key.size(); ++i)
        ok = key[i] >= '0' && key[i] <= '9';
    if (!ok)
        throw std::runtime_error("[ " + listPath + " ]の" + std::to_string(lineNumber) + "行目「" + line +
                                 "」は「ML」と数字の後に「.sql」が付くスクリプト名ではありません。");
    return key;
}

std::string DialectRefusal(const std::string& database, int databaseDialect)
{
    const int scripts = IsqlInt("DefaultDialect", 3);
    if (databaseDialect == scripts)
        return std::string();
    const std::string d = std::to_string(databaseDialect);
    return "ＤＢ[ " + database + " ]はSQLダイアレクト " + d + " のデータベースです。更新スクリプトはSQLダイアレクト " +
           std::to_string(scripts) + " で実行されますが、isql はデータベースのダイアレクト " + d +
           " で実行するため、確かめた結果と異なります（整数の割り算、二重引用符、DDLの可否）。";
}

TScriptUpdate::TScriptUpdate(ScriptUpdateConsole console, ScriptUpdateInputs inputs)
    : c_(std::move(console)), in_(std::move(inputs))
{
}

void TScriptUpdate::LogScriptFailure(int code)
{
    c_.log.LogError("▲スクリプト実行に失敗しました。 - " + SystemErrorText(code));
}

void TScriptUpdate::LogScriptError(const std::string& text)
{
    c_.log.LogError("▲スクリプト実行に失敗しました。 - " + text);
}

std::string TScriptUpdate::DatabaseMessage(const std::exception& e) const
{
    if (const auto* failure = dynamic_cast<const db::Error*>(&e))
        return DbFailureText(*failure);
    return ShownUtf8(e.what());
}

bool TScriptUpdate::IsUserTable(const std::string& name)
{
    EnsureActive(c_.ibtTransaction);
    c_.ibqTableList.close();
    c_.ibqTableList.open();
    bool found = false;
    for (; !c_.ibqTableList.eof(); c_.ibqTableList.next()) {
        if (ShownUtf8(c_.ibqTableList.field("TABLE_NAME").asTrimmedText()) == name) {
            found = true;
            break;
        }
    }
    c_.ibqTableList.close();
    return found;
}

bool TScriptUpdate::UpdateByScripts()
{
    ILogSink& log = c_.log;
    log.LogDetail("▼スクリプト実行を開始します。");
    const std::string D = TrimControl(in_.databaseName);
    const std::string L = TrimControl(in_.scriptList);

    // No other run may work on the database file that a failure would put back.
    RunLock run;
    const std::string target = TrimControl(in_.restoreTarget);
    if (!target.empty() && FileExists(target)) {
        std::string refusal;
        const std::string real = RunDatabaseFile(c_.state, target);
        if (!BeginDatabaseRun(run, real, log, &refusal)) {
            const int err = errno;
            c_.showStepError(refusal);
            LogScriptFailure(err);
            return false;
        }
        // An earlier run ended half way: its database is put back first, and nothing runs
        // until a person has looked.
        std::string readError;
        if (const std::optional<RunJournal> journal = ReadRunJournal(real, &readError)) {
            PutBackInterruptedRun(*journal, readError);
            LogScriptFailure(ECANCELED);
            return false;
        }
    }

    // Failures before the connection: no restore.
    if (!FileExists(L)) {
        const int err = errno;
        c_.showStepError("[ " + L + " ]が存在しません。");
        LogScriptFailure(err);
        return false;
    }
    std::vector<std::string> list;
    try {
        list = SplitTextLines(ReadTextFileUtf8(L));
    } catch (const CodePageError&) {
        c_.showStepError("[ " + L + " ]の読込に失敗しました。");
        LogScriptFailure(EILSEQ);
        return false;
    } catch (const std::exception&) {
        const int err = errno ? errno : EIO;
        c_.showStepError("[ " + L + " ]の読込に失敗しました。");
        LogScriptFailure(err);
        return false;
    }
    if (list.empty()) {
        c_.showStepError("[ " + L + " ]にデータが存在しません。");
        LogScriptFailure(ENODATA);
        return false;
    }

    // From here on every way out passes through the closing steps.
    restore_ = false;
    c_.busy.SetDetail("ＤＢ[ " + D + " ]の接続中・・・");
    try {
        log.LogDetail("ＤＢ[ " + D + " ]の設定。");
        if (c_.ibdMain.connected())
            c_.ibdMain.close();
        c_.ibdMain.setName(D);
        log.LogDetail("ＤＢ[ " + D + " ]の接続。");
        c_.ibdMain.open();
        log.LogDetail("ＤＢ[ " + D + " ]のトランザクション開始。");
        c_.ibtTransaction.start();
        c_.bindRunner(&c_.ibdMain, &c_.ibtTransaction);
    } catch (const db::Error& e) {
        restore_ = true;
        c_.showStepError(DatabaseMessage(e));
        Closing();
        return false;
    }

    const std::string P = in_.programFolder;
    try {
        // Before any script: a database of another SQL dialect than the scripts run in.
        try {
            if (const std::string refusal =
                    DialectRefusal(D, static_cast<int>(c_.ibdMain.infoItem(isc_info_db_sql_dialect)));
                !refusal.empty())
                RefuseBeforeFirstScript(refusal, 0);
        } catch (const db::Error& e) {
            restore_ = true;
            c_.showStepError(DatabaseMessage(e));
            throw Abort{};
        }
        for (std::size_t li = 0; li < list.size(); ++li) {
            // Stands for the product's name in messages until the line gives one.
            std::string F0 = "スクリプトリスト" + std::to_string(li + 1) + "行目";
            try {
                const std::vector<std::string> f = SplitCommaText(list[li]);
                if (!f.empty())
                    F0 = f[0];
                if (f.size() < 4)
                    throw std::runtime_error("[ " + L + " ]の" + std::to_string(li + 1) +
                                             "行目の項目が足りません（" + std::to_string(f.size()) +
                                             "項目、4項目必要です）。");
                const std::string F1 = NativeSeparators(f[1]);
                const std::string F2 = NativeSeparators(f[2]);
                const std::string F3 = f[3];

                c_.busy.SetTitle("Quenmarkのスクリプト実行中");
                log.LogDetail("Quenmarkのマスタアップデート処理開始。");

                const std::string V = P + F1;
                if (!FileExists(V)) {
                    const int err = errno;
                    restore_ = true;
                    c_.showStepError("[ " + V + " ]が存在しません。処理を中止します。");
                    LogScriptFailure(err);
                    throw Abort{};
                }
                log.LogDetail("[ " + V + " ]中のスクリプトを実行します。（" + D + "）");
                log.LogDetail("[ " + V + " ]の読込。");
                const std::vector<std::string> versions = SplitTextLines(ReadTextFileUtf8(V));

                const std::string S = P + F2;
                if (!FolderExists(S)) {
                    const int err = errno;
                    restore_ = true;
                    c_.showStepError("[ " + S + " ]フォルダが存在しません。処理を中止します。");
                    LogScriptFailure(err);
                    throw Abort{};
                }

                if (!IsUserTable(F3)) {
                    const std::string B = S + "ML00000.sql";
                    if (!FileExists(B)) {
                        const int err = errno;
                        restore_ = true;
                        c_.showStepError("[ " + B + " ]が存在しません。処理を中止します。");
                        LogScriptFailure(err);
                        throw Abort{};
                    }
                    RunScriptFile(B);
                }

                if (versions.empty())
                    throw std::runtime_error("[ " + V + " ]にバージョンが記載されていません。");
                const std::string N = NewVersionOf(versions[0], V);
                // Every script name is checked before anything of the product runs.
                for (std::size_t j = 1; j < versions.size(); ++j)
                    ScriptVersionOfLine(versions[j], V, j + 1);

                EnsureActive(c_.ibtTransaction);
                c_.ibqSelect.close();
                c_.ibqSelect.setSql("select * from TBL_SEIKYU_PASSWORD");
                c_.ibqSelect.open();
                std::string C = c_.ibqSelect.eof() ? std::string()
                                                   : ShownUtf8(c_.ibqSelect.field("SCRIPT_VER").asText());
                c_.ibqSelect.close();

                if (TrimControl(C).empty()) {
                    restore_ = true;
                    c_.showStepError("Tolvexシリーズ[ " + F0 +
                                     " ]の現ＤＢバージョンが未設定です。処理を中止します。");
                    LogScriptFailure(ENODATA);
                    throw Abort{};
                }
                if (C.size() < 5 || C.compare(0, 2, "ML") != 0) {
                    restore_ = true;
                    c_.showStepError("Tolvexシリーズ[ " + F0 + " ]の現ＤＢバージョン「" + C +
                                     "」が不正な値です。処理を中止します。");
                    LogScriptFailure(EINVAL);
                    throw Abort{};
                }
                C = NormaliseVersion(C);
                RecordVersionBefore(F0, C);
                if (c_.onVersions)
                    c_.onVersions(F0, C, N);

                if (C == N) {
                    log.LogStage("▲QuenmarkはＤＢバージョン「" + C + "」が等しいため更新しないで終了します。");
                } else if (C > N) {
                    log.LogStage("▲Quenmark[ " + F0 + " ]は現ＤＢバージョン「" + C + "」が新ＤＢバージョン「" +
                                 N + "」より新しいため更新しないで終了します。");
                } else {
                    UpdateLoop(versions, V, S, C);
                }
            } catch (const Abort&) {
                throw;
            } catch (const std::exception& e) {
                restore_ = true;
                c_.showStepError("Tolvexシリーズ[ " + F0 +
                                 " ]の処理中にエラーが発生しました。処理を中止します。\r\n" +
                                 ShownUtf8(e.what()));
                throw Abort{};
            }
        }
    } catch (const Abort&) {
        Closing();
        return false;
    }

    Closing();
    log.LogDetail("▲スクリプト実行が正常に終了しました。");
    // A rehearsal's update is the copy's: the database itself was not updated.
    log.LogDetail(c_.rehearsal ? "▲リハーサル用の複製の更新が正常に終了しました。" : "▲更新が正常に終了しました。");
    return true;
}

void TScriptUpdate::UpdateLoop(const std::vector<std::string>& versions, const std::string& V,
                               const std::string& S, const std::string& C)
{
    std::unique_ptr<IProgressWindow> progress = c_.makeProgress();
    const std::int32_t total = static_cast<std::int32_t>(versions.size()) - 1;
    progress->SetTotal(total);
    progress->SetUnitText("");
    progress->SetTitle("帳票データ更新中…");
    progress->ShowWindow();
    progress->SetBar(10 * total, 0);

    for (std::size_t j = 1; j < versions.size(); ++j) {
        try {
            EnsureActive(c_.ibtTransaction);
        } catch (const db::Error& e) {
            restore_ = true;
            c_.showStepError(DatabaseMessage(e));
            throw Abort{};
        }
        progress->StepProgress(static_cast<std::int32_t>(j));
        const std::string& name = versions[j];
        const std::string base = ScriptVersionOfLine(name, V, j + 1);
        if (!base.empty() && base > C) {
            const std::string X = S + name;
            if (!FileExists(X)) {
                restore_ = true;
                c_.showStepError("[ " + X + " ]が存在しません。処理を中止します。");
                throw Abort{};
            }
            RunScriptFile(X);
            if (c_.ibtTransaction.active())
                c_.ibtTransaction.commit();
        }
    }
}

void TScriptUpdate::RefuseBeforeFirstScript(const std::string& text, int err)
{
    restore_ = false;
    c_.showStepError(text + "処理を中止します。");
    if (err != 0)
        LogScriptFailure(err);
    const std::string target = TrimControl(in_.restoreTarget);
    c_.log.LogError("▲スクリプトは実行していません。データベース" + (target.empty() ? std::string() : "[ " + target + " ]") +
                    "は変更していません。");
    throw Abort{};
}

void TScriptUpdate::KeepBackup()
{
    if (c_.state.BackupKeptAs.empty())
        return;
    const std::string slot = c_.state.BackupKeptAs;
    if (!KeepNewBackup(c_.state, c_.log))
        RefuseBeforeFirstScript("バックアップを[ " + slot + " ]として残せません。", errno);
    if (c_.onBackupKept)
        c_.onBackupKept();
}

void TScriptUpdate::BeginJournal()
{
    if (journal_)
        return;
    const std::string target = TrimControl(in_.restoreTarget);
    const std::string& backup = c_.state.BackupPath;
    // Without a backup that the restore would take there is nothing to put back later. A
    // backup that waits to be kept is kept now all the same: the database is about to change.
    if (target.empty() || !FileExists(target) || !FileExists(backup) || FileSizeKB(backup) != c_.state.DbSizeKB) {
        KeepBackup();
        return;
    }
    RunJournal j;
    j.databaseFile = RunDatabaseFile(c_.state, target);
    // A pending backup is named by the slot it is about to take.
    j.backup = c_.state.BackupKeptAs.empty() ? backup : c_.state.BackupKeptAs;
    const CopyDigest written = c_.state.BackupDigest ? c_.state.BackupDigest->Get() : CopyDigest();
    if (StillAsWritten(backup, written)) {
        // Hashed by the backup as it copied the file: not read again while the suite waits.
        j.backupBytes = written.bytes;
        j.backupSha256 = written.sha256;
    } else {
        // A backup that this run's backup step did not write, or one changed since.
        c_.busy.SetDetail("バックアップ[ " + backup + " ]の確認中・・・");
        std::tie(j.backupBytes, j.backupSha256) = FileSizeAndSha256(backup);
    }
    j.started = LocalTimeText();
    j.pid = static_cast<long>(::getpid());
    j.user = RunningUserName();
    j.versionsBefore = versionsBefore_;
    // Nothing of the update has run yet: a refusal here leaves the database as it was.
    if (j.backupBytes < 0)
        RefuseBeforeFirstScript("バックアップ[ " + backup + " ]を読み込めません。", errno ? errno : EIO);
    // The room the restore's copy needs is held until the restore, so that the update's own
    // growth cannot take it.
    reserve_ = ReserveRoomBeside(j.databaseFile, j.backupBytes);
    if (reserve_.empty())
        RefuseBeforeFirstScript("[ " + FolderOf(j.databaseFile) + " ]に復元用の空き容量（" +
                                    std::to_string(j.backupBytes) + "バイト）を確保できません。",
                                errno);
    std::string error;
    if (!WriteRunJournal(j, &error)) {
        ReleaseReserve();
        RefuseBeforeFirstScript(error, 0);
    }
    // The journal names the backup before it takes its place: a run killed in between finds
    // the journal and no backup that matches it, and changes nothing.
    try {
        KeepBackup();
    } catch (const Abort&) {
        RemoveRunJournal(j.databaseFile);
        ReleaseReserve();
        throw;
    }
    journal_ = std::move(j);
}

void TScriptUpdate::RecordVersionBefore(const std::string& product, const std::string& version)
{
    versionsBefore_.emplace_back(product, version);
    if (!journal_)
        return;
    journal_->versionsBefore = versionsBefore_;
    std::string error;
    if (!WriteRunJournal(*journal_, &error))
        // The journal of before still names the backup; only the version is missing in it.
        c_.log.LogError(error);
}

void TScriptUpdate::ReleaseReserve()
{
    if (reserve_.empty())
        return;
    if (!DeleteFileAt(reserve_))
        c_.log.LogError("[ " + reserve_ + " ]を削除できません。 - " + SystemErrorText(errno));
    reserve_.clear();
}

void TScriptUpdate::EndJournal()
{
    ReleaseReserve();
    if (!journal_)
        return;
    if (!RemoveRunJournal(journal_->databaseFile))
        c_.log.LogError("[ " + RunJournalPath(journal_->databaseFile) + " ]を削除できません。 - " +
                        SystemErrorText(errno));
    journal_.reset();
}

bool TScriptUpdate::PutBackInterruptedRun(const RunJournal& journal, const std::string& readError)
{
    ILogSink& log = c_.log;
    const std::string target = TrimControl(in_.restoreTarget);
    log.LogError(InterruptedRunText(journal) + "（[ " + RunJournalPath(journal.databaseFile) + " ]）");
    const std::string cannot = "▲中断された更新のデータベースを更新前に戻せません。担当者へご連絡ください。";
    if (!readError.empty()) {
        log.LogError(readError);
        c_.showStepError(cannot);
        return false;
    }
    const auto [bytes, sum] = FileSizeAndSha256(journal.backup);
    if (bytes != journal.backupBytes || sum != journal.backupSha256) {
        log.LogError(bytes < 0 ? "バックアップ[ " + journal.backup + " ]を読み込めません。" : BackupDiffersText(journal));
        log.LogError("データベース[ " + target + " ]はそのままです。");
        c_.showStepError(cannot);
        return false;
    }
    journal_ = journal;
    c_.state.BackupPath = journal.backup;
    if (!RestoreDatabaseChecked(target)) {
        journal_.reset();   // stays on disk for the next attempt
        c_.showStepError(cannot);
        return false;
    }
    EndJournal();
    std::string versions;
    for (const auto& [product, version] : journal.versionsBefore)
        versions += std::string(versions.empty() ? "" : "、") + product + " " + version;
    c_.showStepError("▲中断された更新のデータベースをバックアップ[ " + journal.backup + " ]から更新前" +
                     (versions.empty() ? std::string() : "（" + versions + "）") +
                     "に戻しました。更新はしていません。内容を確認してから、もう一度実行してください。");
    return true;
}

void TScriptUpdate::RunScriptFile(const std::string& X)
{
    // The checks the preview made: a script that cannot run is refused before any of it runs
    // (and before a backup that waits to be kept takes its place).
    if (const std::optional<ScriptFault> fault = CheckScriptFile(X)) {
        restore_ = true;
        c_.log.LogStage("[ " + X + " ]を実行。");
        c_.showStepError("[ " + X + " ]は実行できません。\r\n" + FaultText(*fault));
        LogScriptError(X);
        throw Abort{};
    }
    BeginJournal();
    c_.log.LogStage("[ " + X + " ]を実行。");
    c_.busy.SetDetail(X + "の実行中・・・");
    // The script's bytes go to the interpreter as they are (never decoded).
    const std::string bytes = ReadBytes(X);
    const std::vector<std::string> lines = SplitTextLines(bytes);
    c_.setInput(lines);
    ScriptFileRun file;
    file.name = X;
    file.lineBreak = LineBreakOf(bytes);
    bool ok = false;
    struct Told {
        const ScriptUpdateConsole& c;
        const std::string& path;
        const std::string& bytes;
        const bool& ok;
        ~Told()
        {
            if (c.onScript)
                c.onScript(path, bytes, ok);
        }
    } told{c_, X, bytes, ok};
    try {
        c_.bindRunner(&c_.ibdMain, &c_.ibtTransaction);
        ok = c_.executeScript(lines, file);
    } catch (const db::Error& e) {
        restore_ = true;
        LogScriptError(DatabaseMessage(e) + "\r\n" + X);
        throw Abort{};
    }
    if (!ok) {
        restore_ = true;
        LogScriptError(X);
        if (file.failedLine > 0) {
            // The Japanese first line says what failed; the server's text, the statement and
            // its place follow on lines of their own.
            std::string failure;
            for (size_t i = 0; i < file.failure.size(); ++i) {
                if (file.failure[i] == '\r' && i + 1 < file.failure.size() && file.failure[i + 1] == '\n')
                    continue;
                failure += file.failure[i];
            }
            c_.log.LogError("[ " + X + " ]の" + std::to_string(file.failedLine) + "行目から始まる文で失敗しました。 - " +
                            failure);
        }
        throw Abort{};
    }
}

void TScriptUpdate::Closing()
{
    // Whatever is still open is rolled back; a connection that the server already dropped
    // must not keep the restore from running.
    try {
        if (c_.ibtTransaction.active())
            c_.ibtTransaction.rollback();
    } catch (const db::Error&) {
    }
    try {
        c_.ibdMain.close();
    } catch (const db::Error&) {
    }
    if (!restore_) {
        EndJournal();
        return;
    }
    if (c_.rehearsal) {
        c_.log.LogStage("▲リハーサルのため、ＤＢは戻しません（更新ではここでバックアップから更新前に戻します）。");
        return;
    }

    const std::string& backup = c_.state.BackupPath;
    if (FileExists(backup) && FileSizeKB(backup) == c_.state.DbSizeKB) {
        if (RestoreDatabaseChecked(TrimControl(in_.restoreTarget))) {
            EndJournal();
            c_.showStepError("▲更新に失敗したので、データベースは更新前に戻しました。担当者へご連絡ください。");
        } else {
            // The journal stays: the next run puts the backup back.
            ReleaseReserve();
            c_.showStepError("▲更新に失敗しました。担当者へご連絡ください。");
        }
        return;
    }
    ReleaseReserve();
    if (!FileExists(backup))
        c_.showStepError("バックアップ[ " + backup + " ]が存在しません。ＤＢの復元を中止します。");
    else
        c_.showStepError("[ " + backup + " ]がバックアップ時の容量と異なっています。ＤＢの復元を中止します。");
    c_.showStepError("▲更新に失敗しました。担当者へご連絡ください。");
}

void TScriptUpdate::RestoreDatabase(const std::string& target)
{
    RestoreDatabaseChecked(target);
}

bool TScriptUpdate::RestoreDatabaseChecked(const std::string& T)
{
    if (c_.hourglass)
        c_.hourglass();
    c_.busy.SetDetail("ＤＢの復元中・・・");
    c_.log.LogStage("ＤＢサービスを停止します。");
    if (c_.stopService)
        c_.stopService();
    else
        ServiceStop("", "InterBaseGuardian");
    c_.log.LogDetail("▼ＤＢの復元を開始します。");
    // The busy window showed the service's stop meanwhile: what it waits for now.
    c_.busy.SetDetail("ＤＢの復元中・・・");

    // A linked path is put back through its link: the file it leads to is replaced, the
    // link stays. The stop counts only once no engine holds the file, and the engine's guard
    // is held until the file is replaced: a client that still had the old file open would
    // otherwise go on writing into a file that no longer has a name.
    const std::string real = RunDatabaseFile(c_.state, T);
    DatabaseFileGuard guard;
    bool ok = false;
    // The reason, and where the backup is, so that a person can put it back by hand.
    auto failed = [&](const std::string& reason) {
        c_.log.LogError(reason);
        c_.log.LogError("バックアップ[ " + c_.state.BackupPath + " ]はそのまま残っています。");
        c_.showStepError("▲ＤＢの復元に失敗しました。担当者へご連絡ください。");
    };
    if (FileExists(real) && !WaitDatabaseFileFree(real, EngineReleaseBound())) {
        failed(FileInUseText(real));
    } else if (FileExists(real) && !guard.Acquire(real)) {
        const int err = errno;
        failed(err == EBUSY ? FileInUseText(real) : "[ " + real + " ] - " + SystemErrorText(err));
    } else {
        // The database file is replaced in one step (copied beside it, then renamed over
        // it): the path never holds a partial file, and the backup stays as it is. It ends
        // with the owner, group and mode of the file it replaces, so the server can open it
        // again.
        const std::optional<FileOwnership> before = ReadOwnership(real);
        // The room held for this copy is given back just before it.
        ReleaseReserve();
        // With a journal, the bytes copied are hashed as they are written and must be the
        // backup's of before the update; a copy that differs never takes the file's place.
        CopyDigest written;
        const std::string copy = CopyToTemporaryBeside(c_.state.BackupPath, real, {}, journal_ ? &written : nullptr);
        const bool differs = !copy.empty() && journal_ &&
                             (written.bytes != journal_->backupBytes || written.sha256 != journal_->backupSha256);
        if (differs)
            DeleteFileDurably(copy);
        ok = !copy.empty() && !differs && ReplaceWithTemporary(copy, real);
        const int err = errno;
        guard.Release();
        if (differs) {
            failed(BackupDiffersText(*journal_) + "データベース[ " + T + " ]はそのままです。");
        } else if (ok && !SettleReplacedFile(real, before)) {
            const int settleErr = errno;
            failed("[ " + T + " ]の所有者・アクセス権を設定できません。 - " + SystemErrorText(settleErr));
            ok = false;
        } else if (ok) {
            c_.log.LogDetail("▲ＤＢの復元に成功しました。");
        } else {
            // "No space left on device" and the like.
            failed("[ " + real + " ]の復元に失敗しました。 - " + SystemErrorText(err));
        }
    }

    c_.log.LogStage("ＤＢサービスを開始します。");
    if (c_.startService)
        c_.startService();
    else
        ServiceStart("", "InterBaseGuardian");
    return ok;
}

} // namespace voriz
