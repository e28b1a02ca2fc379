/*
 * Keeps the record of an update in progress as a small JSON file beside the database, so that a
 * later run can find the backup to put back. Writing takes the location from the record itself,
 * while reading and removing take it from the path passed in, so callers must use the same
 * resolved database path throughout. The script update writes the record before its first script,
 * rewrites it as product versions become known and removes it at the end. InterruptedRun adds a
 * probe of the run lock to tell a leftover record from that of a live run.
 */
#include "console/run_journal.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/file_guard.h"
#include "platform/fileops.h"
#include "platform/sha256.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace voriz {

namespace {

QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// A missing or non-string value gives "", which lets the reader treat such a field as optional.
std::string S(const QJsonValue& v)
{
    return v.toString().toStdString();
}

// A journal is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kJournalLimit = 64 * 1024;

} // namespace

std::string RunJournalPath(const std::string& realDatabaseFile)
{
    // For "/db/a.gdb" this gives "/db/.a.gdb.voriz-journal".
    return FolderOf(realDatabaseFile) + "/." + NameOf(realDatabaseFile) + ".voriz-journal";
}

bool WriteRunJournal(const RunJournal& j, std::string* error)
{
    QJsonObject o;
    o["database"] = Q(j.databaseFile);
    o["backup"] = Q(j.backup);
    // The cast picks QJsonValue's 64-bit constructor; where std::int64_t is long, the call would
    // otherwise be ambiguous.
    o["backupBytes"] = static_cast<qint64>(j.backupBytes);
    o["backupSha256"] = Q(j.backupSha256);
    o["started"] = Q(j.started);
    o["pid"] = static_cast<qint64>(j.pid);
    o["user"] = Q(j.user);
    QJsonArray versions;
    for (const auto& [product, version] : j.versionsBefore)
        versions.append(QJsonObject{{"product", Q(product)}, {"version", Q(version)}});
    o["versionsBefore"] = versions;
    const std::string path = RunJournalPath(j.databaseFile);
    if (WriteFileDurably(path, QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString()))
        return true;
    if (error)
        *error = "[ " + path + " ]を書き込めません。 - " + SystemErrorText(errno);
    return false;
}

std::optional<RunJournal> ReadRunJournal(const std::string& realDatabaseFile, std::string* error)
{
    const std::string path = RunJournalPath(realDatabaseFile);
    QFile f(Q(path));
    if (!f.exists())
        return std::nullopt;
    RunJournal j;
    // The path comes from the argument, not from the "database" entry in the file, so even an
    // unreadable journal names its database.
    j.databaseFile = realDatabaseFile;
    // Every call comes before the other fields are filled, so the returned copy holds the database
    // file and defaults, with backupBytes at -1.
    auto unreadable = [&](const std::string& why) {
        if (error)
            *error = "[ " + path + " ]を読み込めません。 - " + why;
        return j;
    };
    // Tested before reading, so that an oversized file is never loaded into memory.
    if (f.size() > kJournalLimit)
        return unreadable("大きすぎます。");
    if (!f.open(QIODevice::ReadOnly))
        return unreadable(f.errorString().toStdString());
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    const QJsonObject o = doc.object();
    // These three entries are required because the put-back compares the backup with them. The
    // others may be missing and then become "", 0 or an empty list.
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !o["backup"].isString() ||
        !o["backupSha256"].isString() || !o["backupBytes"].isDouble())
        return unreadable("内容が正しくありません。");
    j.backup = S(o["backup"]);
    // JSON numbers pass through double, which is exact for sizes up to 2^53 bytes.
    j.backupBytes = static_cast<std::int64_t>(o["backupBytes"].toDouble());
    j.backupSha256 = S(o["backupSha256"]);
    j.started = S(o["started"]);
    j.pid = static_cast<long>(o["pid"].toDouble());
    j.user = S(o["user"]);
    for (const QJsonValue& v : o["versionsBefore"].toArray())
        j.versionsBefore.emplace_back(S(v["product"]), S(v["version"]));
    // Cleared only when a journal was understood. With no journal *error keeps its old content, so
    // callers must look at the returned optional first.
    if (error)
        error->clear();
    return j;
}

bool RemoveRunJournal(const std::string& realDatabaseFile)
{
    return DeleteFileDurably(RunJournalPath(realDatabaseFile));
}

std::optional<RunJournal> InterruptedRun(const std::string& realDatabaseFile, std::string* error)
{
    if (!FileExists(RunJournalPath(realDatabaseFile)))
        return std::nullopt;
    RunLock probe;
    // Only EBUSY means a live run. Any other failure to take the lock still leads to the read, so
    // that a leftover journal is not hidden.
    if (!probe.Acquire(realDatabaseFile) && errno == EBUSY)
        return std::nullopt;
    return ReadRunJournal(realDatabaseFile, error);
}

std::string InterruptedRunText(const RunJournal& j)
{
    // Only known parts are joined, with "、" between them. With just pid 12 the text holds "（プロセスID
    // 12）"; with nothing known the brackets go too.
    std::string who;
    if (!j.started.empty())
        who += "開始 " + j.started;
    if (j.pid > 0)
        who += std::string(who.empty() ? "" : "、") + "プロセスID " + std::to_string(j.pid);
    if (!j.user.empty())
        who += std::string(who.empty() ? "" : "、") + "ユーザー " + j.user;
    return "前回の更新" + (who.empty() ? std::string() : "（" + who + "）") + "が途中で終了しています。";
}

std::string LocalTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    // ISODate prints no offset for a plain local time. Converting to a fixed offset keeps the
    // clock reading and adds a suffix such as "+09:00".
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string RunningUserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return pw->pw_name;
    return std::to_string(::geteuid());
}

std::pair<std::int64_t, std::string> FileSizeAndSha256(const std::string& path)
{
    std::int64_t bytes = -1;
    std::string sha256;
    // A failure returns fixed values rather than whatever was filled in so far. Size -1 stays
    // distinct from an empty file, which has size 0.
    if (!FileSha256(path, &bytes, &sha256))
        return {-1, std::string()};
    return {bytes, sha256};
}

} // namespace voriz
