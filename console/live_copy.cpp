/*
 * Copies a database file while the server keeps it in use, and cleans up after a copy that was cut
 * short. Take writes the marker file, freezes the database, copies the file, thaws, and only then
 * repairs the copy's header and access rights. The marker is on disk before the freeze and goes
 * only after a successful thaw, so a freeze that outlives its process can be recognised by
 * EndLeftFreeze in a later run. Each server step attaches anew, so no connection is held while the
 * file is being copied.
 */
#include "console/live_copy.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/db_failure.h"
#include "common/utility.h"
#include "console/run_check.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "platform/file_access.h"
#include "platform/fileops.h"

namespace voriz {

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The system text is put inside one-line messages, so a trailing line break is cut off.
std::string SystemText(int err)
{
    return Trimmed(SystemErrorText(err));
}

// One statement in a transaction of its own, committed.
void ExecuteCommitted(db::Database& database, const std::string& sql)
{
    // With nowait a lock conflict fails at once instead of holding up the run.
    db::Transaction tr(database, {"read_committed", "rec_version", "nowait"});
    tr.start();
    database.executeImmediate(sql, tr);
    tr.commit();
}

db::Database Attach(const std::string& serverName)
{
    db::Database database(serverName);
    database.setDialect(3);
    database.open();
    return database;
}

FreezeState StateOf(db::Database& database)
{
    // Firebird's monitoring tables show one snapshot per transaction, so each reading starts a new
    // one; it changes nothing and is rolled back.
    db::Transaction tr(database, {"read", "read_committed", "rec_version", "nowait"});
    tr.start();
    db::Query q(database, tr, "select MON$BACKUP_STATE from MON$DATABASE");
    q.open();
    const std::int64_t state = q.eof() ? 0 : q.field("MON$BACKUP_STATE").asInt64();
    q.close();
    tr.rollback();
    // 1 and 2 are matched explicitly; any other value, and a missing row (read as 0), counts as
    // Normal.
    return state == 1 ? FreezeState::Frozen : state == 2 ? FreezeState::Merging : FreezeState::Normal;
}

std::string FailureOf(const std::exception& e)
{
    // Database errors get their own wording; any other exception shows its what() text.
    if (const auto* failure = dynamic_cast<const db::Error*>(&e))
        return DbFailureText(*failure);
    return ShownUtf8(e.what());
}

// The end of a freeze goes out also after an interrupt of the run (which refuses every other
// call that sends work to the server): left undone it would keep the database frozen.
class ThawAfterInterrupt {
public:
    // The interrupt code is saved before it is cleared, and the destructor sets it again if it was
    // not 0. The rest of the run therefore still sees the interrupt, also when the statement in
    // between throws.
    ThawAfterInterrupt() : code_(db::ServerWaitsInterrupted()) { db::ClearServerWaitInterrupt(); }
    ~ThawAfterInterrupt()
    {
        if (code_ != 0)
            db::InterruptServerWaits(code_);
    }
    ThawAfterInterrupt(const ThawAfterInterrupt&) = delete;
    ThawAfterInterrupt& operator=(const ThawAfterInterrupt&) = delete;

private:
    int code_;
};

// Firebird's own nbackup (the Debian package puts it on the path).
QString NbackupProgram()
{
    // The search path comes first; the two fixed folders are tried only when it has no nbackup.
    QString found = QStandardPaths::findExecutable(QStringLiteral("nbackup"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("nbackup"),
                                               {QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/bin"),
                                                QStringLiteral("/opt/firebird/bin")});
    return found;
}

// nbackup -F: the copy's header no longer says it is frozen. "" when done, else why not.
std::string FixUp(const std::string& copy)
{
    const QString program = NbackupProgram();
    if (program.isEmpty())
        return "Firebirdのnbackupが見つかりません（firebird3.0-utils）。";
    // The arguments go to the program as a list without a shell, so blanks in the path need no
    // quoting. Both output channels are merged so that the failure text includes what was written
    // to stderr.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {QStringLiteral("-F"), QString::fromStdString(copy)});
    // Up to 30 seconds for the start and 10 minutes for the work; after that the process is killed
    // and given 5 seconds to end.
    if (!p.waitForStarted(30000) || !p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished(5000);
        return "nbackup -F [ " + copy + " ]を実行できません。 - " + p.errorString().toStdString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "nbackup -F [ " + copy + " ]が失敗しました（終了コード " + std::to_string(p.exitCode()) + "）。 - " +
               Trimmed(ShownUtf8(p.readAll().toStdString()));
    return std::string();
}

} // namespace

// Take and EndLeftFreeze both build the name here from the real file. Another spelling of the
// path, such as a link in a different folder, would give another marker, and the program's own
// freeze would be taken for someone else's.
std::string LiveCopyMarkerPath(const std::string& realDatabaseFile)
{
    return FolderOf(realDatabaseFile) + "/." + NameOf(realDatabaseFile) + ".voriz-live-copy";
}

std::string ServerNameOf(const std::string& databaseName, const std::string& realDatabaseFile)
{
    // Only the prefixes LocalServerFile knows keep the name as it is; every other name is replaced
    // by the loopback address and the real file.
    if (!LocalServerFile(databaseName).empty())
        return databaseName;
    return "127.0.0.1:" + realDatabaseFile;
}

std::string SameWayName(const std::string& databaseName, const std::string& file)
{
    if (LocalServerFile(databaseName).empty())
        return file;
    // For "localhost:/data/a.gdb" the colon is at index 9, so the first 10 characters,
    // "localhost:", go before the new file.
    const std::size_t colon = databaseName.find(":/");
    return databaseName.substr(0, colon + 1) + file;
}

FreezeState ReadFreezeState(const std::string& serverName)
{
    db::Database database = Attach(serverName);
    const FreezeState state = StateOf(database);
    database.close();
    return state;
}

std::int64_t FreeBytesOf(const std::string& folder)
{
    // The error_code form does not throw; a failure becomes -1, which cannot be mistaken for a
    // full disk (0).
    std::error_code ec;
    const auto info = std::filesystem::space(folder, ec);
    return ec ? -1 : static_cast<std::int64_t>(info.available);
}

std::string EndLeftFreeze(const std::string& serverName, const std::string& realDatabaseFile, ILogSink& log)
{
    const std::string marker = LiveCopyMarkerPath(realDatabaseFile);
    // Whether the marker exists decides everything below: with it the freeze may be ended here,
    // without it the database is left untouched.
    const bool ours = FileExists(marker);
    try {
        db::Database database = Attach(serverName);
        const FreezeState state = StateOf(database);
        // A marker on a database that is not frozen is left when a run ends between writing it and
        // the freeze, or between the thaw and its removal. Only the file has to go, and failing to
        // delete it does not stop the run.
        if (state == FreezeState::Normal) {
            database.close();
            if (ours && !DeleteFileDurably(marker))
                log.LogError("[ " + marker + " ]を削除できません。 - " + SystemText(errno));
            return std::string();
        }
        if (!ours)
            return "ＤＢ[ " + serverName +
                   " ]はバックアップ状態です（ALTER DATABASE BEGIN BACKUP、nbackup -L）。この状態のファイルのコピーは"
                   "完全なバックアップになりません。バックアップ状態を終了してから（nbackup -N）実行してください。";
        log.LogError("ＤＢ[ " + serverName + " ]は中断されたリハーサルの複製のためのバックアップ状態のままです（[ " +
                     marker + " ]）。バックアップ状態を終了します（ALTER DATABASE END BACKUP）。");
        // END BACKUP is sent only in the Frozen state; for Merging no statement is sent.
        if (state == FreezeState::Frozen) {
            ThawAfterInterrupt thaw;
            ExecuteCommitted(database, "ALTER DATABASE END BACKUP");
        }
        database.close();
        if (!DeleteFileDurably(marker))
            log.LogError("[ " + marker + " ]を削除できません。 - " + SystemText(errno));
        log.LogStage("ＤＢ[ " + serverName + " ]のバックアップ状態を終了しました。");
        return std::string();
    } catch (const std::exception& e) {
        // Either way the returned text keeps the run from starting, since the state is then
        // unknown or still frozen. The marker is not deleted when the attach or END BACKUP throws,
        // so the next run can try again.
        if (!ours)
            return "ＤＢ[ " + serverName + " ]のバックアップ状態を確認できません。 - " + FailureOf(e);
        return "ＤＢ[ " + serverName + " ]の中断されたリハーサルのバックアップ状態を終了できません。 - " + FailureOf(e);
    }
}

// Removes the copy file only and does not thaw; Take has already tried that before it returns.
LiveCopy::~LiveCopy()
{
    Remove();
}

bool LiveCopy::Remove(ILogSink* log)
{
    if (path_.empty())
        return true;
    // On failure path_ keeps its value, so a later call or the destructor tries the deletion
    // again.
    if (!DeleteFileDurably(path_)) {
        if (log)
            log->LogError("[ " + path_ + " ]を削除できません。 - " + SystemText(errno));
        return false;
    }
    if (log)
        log->LogDetail("リハーサル用の複製[ " + path_ + " ]を削除しました。");
    path_.clear();
    return true;
}

bool LiveCopy::Thaw(const std::string& serverName, ILogSink& log)
{
    try {
        // Declared before the connection and so destroyed after it: attaching, the statement and
        // the close all run with the interrupt lifted.
        ThawAfterInterrupt thaw;
        db::Database database = Attach(serverName);
        ExecuteCommitted(database, "ALTER DATABASE END BACKUP");
        database.close();
    } catch (const std::exception& e) {
        // The marker stays on disk here on purpose: the database is still frozen, and the next
        // run's EndLeftFreeze needs the marker to end it.
        error_ = "ＤＢ[ " + serverName + " ]のバックアップ状態を終了できません（ALTER DATABASE END BACKUP）。 - " +
                 FailureOf(e);
        log.LogError(error_);
        return false;
    }
    log.LogDetail("ＤＢ[ " + serverName + " ]のバックアップ状態を終了しました（ALTER DATABASE END BACKUP）。");
    if (!DeleteFileDurably(marker_))
        log.LogError("[ " + marker_ + " ]を削除できません。 - " + SystemText(errno));
    marker_.clear();
    return true;
}

bool LiveCopy::Take(const std::string& serverName, const std::string& realFile, ILogSink& log,
                    const std::function<bool()>& stop)
{
    Remove();
    error_.clear();
    auto fail = [this, &log](const std::string& text) {
        error_ = text;
        log.LogError(text);
        return false;
    };
    // Read before the marker and the freeze, so an unreadable database file ends the call with
    // nothing to undo.
    const std::optional<FileOwnership> ownership = ReadOwnership(realFile);
    if (!ownership)
        return fail("[ " + realFile + " ]を読み込めません。 - " + SystemText(errno));

    // The freeze: marked first, so that a kill at any later moment is found by the next run.
    marker_ = LiveCopyMarkerPath(realFile);
    if (!WriteFileDurably(marker_, std::to_string(::getpid()) + "\n")) {
        const int err = errno;
        marker_.clear();
        return fail("[ " + LiveCopyMarkerPath(realFile) + " ]を書き込めません。 - " + SystemText(err));
    }
    log.LogDetail("ＤＢ[ " + serverName + " ]をバックアップ状態にします（ALTER DATABASE BEGIN BACKUP）。");
    try {
        db::Database database = Attach(serverName);
        ExecuteCommitted(database, "ALTER DATABASE BEGIN BACKUP");
        database.close();
    } catch (const std::exception& e) {
        const std::string text = "ＤＢ[ " + serverName + " ]をバックアップ状態にできません（ALTER DATABASE BEGIN BACKUP）。 - " +
                                 FailureOf(e);
        // A freeze that did take (the answer was lost) is ended all the same.
        EndLeftFreeze(serverName, realFile, log);
        // Forgets the name only. If EndLeftFreeze could not end the freeze, the marker file
        // remains for the next run.
        marker_.clear();
        return fail(text);
    }

    const auto t0 = std::chrono::steady_clock::now();
    const std::string copy = CopyBesideItself(realFile, stop);
    // Saved at once because the thaw makes further system calls that can change errno before the
    // copy's failure is reported.
    const int copyErr = errno;
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Runs whether or not the copy succeeded, and before the result is looked at, so that the
    // server writes to the delta file no longer than needed.
    const bool thawed = Thaw(serverName, log);
    if (copy.empty())
        return fail("[ " + realFile + " ]の複製に失敗しました。 - " + SystemText(copyErr));
    // Stored before the remaining checks, so that after any later failure Remove or the destructor
    // still finds the file to delete.
    path_ = copy;
    bytes_ = FileSizeBytes(copy);
    // Thaw has already logged the reason and set error_.
    if (!thawed)
        return false;
    log.LogDetail("[ " + realFile + " ]を[ " + copy + " ]に複製しました（" + std::to_string(bytes_) + " バイト、" +
                  std::to_string(static_cast<long long>(seconds_ * 1000)) + " ミリ秒）。");

    // The copy's header still says it is frozen: Firebird's own tool clears that.
    if (const std::string fault = FixUp(copy); !fault.empty())
        return fail(fault);
    // The server opens the copy as it opens the database file.
    if (!ApplyOwnership(copy, *ownership) && !GrantUserReadWrite(copy, ServerUserName()))
        return fail("[ " + copy + " ]の所有者・アクセス権を設定できません。 - " + SystemText(errno));
    return true;
}

} // namespace voriz
