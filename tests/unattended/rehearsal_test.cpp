// The rehearsal (voriz-batch --rehearse) against the demo suite with rows of its own: for
// each release, the rehearsal's prediction against what the real run that follows does, the
// live database read back before and after the rehearsal while a client writes into it all
// along, and the ends of rehearsals killed during the copy and during the scripts.
#include "unattended/batch_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstring>
#include <thread>

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "console/live_copy.h"
#include "ui/qt_prompter.h"

using namespace batchtest;
namespace vdb = voriz::db;

namespace {

std::vector<std::string> Params()
{
    return {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()};
}

// Text that does not parse gives a null document and so an empty object. A broken report therefore
// shows up as missing keys in the caller's comparisons, not as a parse error here.
QJsonObject ReadJson(const std::string& file)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(testenv::ReadBytes(file))).object();
}

// The temporary copies beside a database file.
std::vector<std::string> CopiesBeside(const std::string& db)
{
    std::vector<std::string> out;
    // For a database file a.gdb the prefix is ".a.gdb.copy-". The rfind from position 0 below is a
    // starts-with test, so the database itself and its other companions are passed over.
    const std::string prefix = "." + fs::path(db).filename().string() + ".copy-";
    for (const auto& e : fs::directory_iterator(fs::path(db).parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(e.path().string());
    return out;
}

// Writes one row per transaction into TBL_WRITER through the server until stopped,
// counting the rows committed and the refusals.
class Writer {
public:
    explicit Writer(std::string name) : name_(std::move(name))
    {
        // Started in the constructor's body, when every member the loop uses is already
        // initialised, whatever their order of declaration.
        thread_ = std::thread([this] { Loop(); });
    }
    ~Writer() { Stop(); }
    // Called by the test and again by the destructor; joinable() makes the second call harmless.
    // The counts are final only once this has returned.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long Committed() const { return committed_; }
    long Refused() const { return refused_; }
    // A plain string that the loop writes without a lock, so read it only after Stop() has joined
    // the thread.
    const std::string& FirstRefusal() const { return firstRefusal_; }

private:
    void Loop()
    {
        vdb::Database d(name_, Params());
        d.open();
        while (!stop_) {
            try {
                vdb::Transaction t(d);
                t.start();
                // N is the count of commits plus one, so a refused insert is tried again with the
                // same number. The table holds exactly committed_ rows, numbered from 1 without a
                // gap.
                vdb::Statement s(d, t, "insert into TBL_WRITER (N) values (" + std::to_string(committed_ + 1) + ")");
                s.execute();
                t.commit();
                ++committed_;
            } catch (const std::exception& e) {
                // The old value of the counter is tested, so only the first refusal leaves its
                // text; later ones are just counted.
                if (refused_++ == 0)
                    firstRefusal_ = e.what();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        d.close();
    }
    std::string name_;
    std::atomic<bool> stop_{false};
    std::atomic<long> committed_{0};
    std::atomic<long> refused_{0};
    std::string firstRefusal_;
    std::thread thread_;
};

class Rehearsal : public BatchRun {
protected:
    // The host prefix makes the client connect over TCP to the running server. The bare path db_
    // is for looking at the files themselves.
    std::string Name() { return "127.0.0.1:" + db_; }
    // Each statement is committed in a transaction of its own before the next one is prepared.
    // CustomerRows needs this order to hold for its statements: Firebird makes a new table usable
    // only after the commit of its CREATE.
    void Execute(const std::vector<std::string>& statements)
    {
        vdb::Database d(Name(), Params());
        d.open();
        for (const std::string& sql : statements) {
            vdb::Transaction t(d);
            t.start();
            d.executeImmediate(sql, t);
            t.commit();
        }
        d.close();
    }
    long Count(const std::string& table)
    {
        vdb::Database d(Name(), Params());
        d.open();
        vdb::Transaction t(d);
        t.start();
        vdb::Statement q(d, t, "select count(*) from " + table);
        q.open();
        const long n = static_cast<long>(q.field(0).asInt64());
        t.commit();
        d.close();
        return n;
    }
    // Every row of every user table but the writer's, and the metadata that the releases
    // change (columns, constraints, procedures), one sorted line each.
    std::vector<std::string> Dump()
    {
        vdb::Database d(Name(), Params());
        d.open();
        // "concurrency" is Firebird's snapshot isolation: all the queries below see the database
        // as of one moment, so the lines of different tables belong together.
        vdb::Transaction t(d, {"read", "concurrency"});
        t.start();
        std::vector<std::string> out;
        auto read = [&](const std::string& prefix, const std::string& sql) {
            vdb::Statement q(d, t, sql);
            for (q.open(); !q.eof(); q.next()) {
                std::string line = prefix;
                // A null is written as <null> so that it differs from an empty string. The row
                // with ID 92 that CustomerRows adds gives a line ending in "|<null>"; were its
                // null turned into '', the comparison would fail.
                for (int i = 0; i < q.fieldCount(); ++i)
                    line += "|" + (q.field(i).isNull() ? std::string("<null>") : q.field(i).asText());
                out.push_back(line);
            }
        };
        std::vector<std::string> tables;
        {
            // A null RDB$VIEW_BLR leaves out the views. TBL_WRITER is left out because it grows
            // during the rehearsal on purpose; its rows are checked by count instead. The trim
            // removes the padding of the system table's CHAR names.
            vdb::Statement q(d, t, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0 "
                                   "and RDB$VIEW_BLR is null and RDB$RELATION_NAME <> 'TBL_WRITER'");
            for (q.open(); !q.eof(); q.next())
                tables.push_back(q.field(0).asText());
        }
        for (const std::string& table : tables)
            read(table, "select * from " + table);
        read("column", "select RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_SOURCE, RDB$NULL_FLAG, RDB$FIELD_POSITION "
                       "from RDB$RELATION_FIELDS where coalesce(RDB$SYSTEM_FLAG, 0) = 0");
        // Firebird names constraints INTEG_n itself when the script gives no name; those are
        // skipped, and only constraints named in the SQL are compared.
        read("constraint", "select RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME "
                           "from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME not starting 'INTEG_'");
        read("procedure", "select RDB$PROCEDURE_NAME from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0");
        t.commit();
        d.close();
        // The queries have no ORDER BY, so the server may return rows in another order next time.
        // Sorting makes two dumps comparable with a plain ==.
        std::sort(out.begin(), out.end());
        return out;
    }
    // 0 is the normal state, 1 the state in which the main file is frozen for a copy. The cast
    // lets a failed check print the number.
    int BackupState() { return static_cast<int>(voriz::ReadFreezeState(Name())); }
    // The customer's own rows, and the writer's table.
    void CustomerRows()
    {
        // Each row is there to trip one release: ID 6 is the key ML00014 also inserts, its 5 lies
        // outside the CHECK's 1 to 4, the null of row 92 breaks NOT NULL, and '〒530' of row 93
        // cannot be cast to INTEGER, while '1000001' of row 91 can.
        Execute({"create table TBL_WRITER (N integer not null)",
                 "insert into TBL_SIKYUKOJO_KOMOKU_TEIGI values (6, '独自手当', 5)",
                 "insert into TBL_JIGYOSYO values (91, '本社', 'ホンシャ', '1000001')",
                 "insert into TBL_JIGYOSYO values (92, '倉庫', 'ソウコ', null)",
                 "insert into TBL_JIGYOSYO values (93, '支店', 'シテン', '〒530')"});
    }
    void Script(const std::string& name, const std::string& text) { testenv::WriteBytes(scripts_ + name, text); }
    RunResult Rehearse(const std::string& report)
    {
        // With --json the report goes to standard output and the log to standard error, so callers
        // parse r.out and search r.err. The same report is also written to the file.
        return Batch({"--rehearse", "--json", "--report", QString::fromStdString(report), "MLXXX_TOLVEX.GDB"});
    }
};

struct Release {
    const char* name;
    const char* ml00015;       // the release's last script ("" keeps the demo's)
    bool dropCustomerKey;      // the customer's row that ML00014's key meets is gone
    int status;                // what the run ends with
    const char* failingScript; // "" when it succeeds
    int failedLine;
    const char* message;       // a part of the failure's text
};

} // namespace

TEST_F(Rehearsal, PredictsTheRunOfEachReleaseWhileAWriterWorksAndLeavesTheDatabaseAsItWas)
{
    REQUIRE_SERVER();
    const Release releases[] = {
        {"succeeds", "", true, 0, "", 0, ""},
        {"duplicate key of this customer", "", false, 1, "ML00014.sql", 3, "violation of PRIMARY or UNIQUE KEY"},
        {"NOT NULL column their rows leave empty",
         "/* ML00015 */\r\nCREATE TABLE TBL_JIGYOSYO_YUBIN (JIGYOSYO_ID INTEGER NOT NULL, YUBIN_NO CHAR(7) NOT NULL);\r\n"
         "INSERT INTO TBL_JIGYOSYO_YUBIN SELECT JIGYOSYO_ID, YUBIN_NO FROM TBL_JIGYOSYO;\r\n"
         "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\nCOMMIT;\r\n",
         true, 1, "ML00015.sql", 3, "validation error for column"},
        {"CHECK their values break",
         "/* ML00015 */\r\nALTER TABLE TBL_SIKYUKOJO_KOMOKU_TEIGI ADD CONSTRAINT CK_KOMOKU_KBN CHECK (KOMOKU_KBN BETWEEN 1 AND 4);\r\n"
         "UPDATE TBL_SIKYUKOJO_KOMOKU_TEIGI SET KOMOKU_NAME = KOMOKU_NAME;\r\n"
         "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\nCOMMIT;\r\n",
         false, 1, "ML00015.sql", 3, "CK_KOMOKU_KBN"},
        {"conversion of a value only they store",
         "/* ML00015 */\r\nALTER TABLE TBL_JIGYOSYO ADD YUBIN_NUM INTEGER;\r\n"
         "UPDATE TBL_JIGYOSYO SET YUBIN_NUM = CAST(YUBIN_NO AS INTEGER) WHERE YUBIN_NO IS NOT NULL;\r\n"
         "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\nCOMMIT;\r\n",
         true, 1, "ML00015.sql", 3, "conversion error"},
    };
    // The test framework has called SetUp once before the body, so the first release uses that
    // suite. Later ones must rebuild it, because the real run of the release before has changed
    // the database and perhaps the scripts.
    bool first = true;
    for (const Release& release : releases) {
        SCOPED_TRACE(release.name);
        if (!first) {
            // A fresh suite for each release.
            TearDown();
            fs::remove_all(demo_);
            SetUp();
        }
        first = false;
        CustomerRows();
        if (release.dropCustomerKey)
            Execute({"delete from TBL_SIKYUKOJO_KOMOKU_TEIGI where SIKYUKOJO_KOMOKU_TEIGI_ID = 6"});
        // An empty string has its terminator as first character, so the demo's own ML00015.sql
        // stays in place.
        if (*release.ml00015)
            Script("ML00015.sql", release.ml00015);
        // The row is moved to ID 16, not deleted: key 6 becomes free, so ML00014 passes, and the
        // value 5 remains for the CHECK in ML00015 to refuse. The choice hangs on the release's
        // name, so renaming it in the table above drops this step.
        if (std::string(release.name) == "CHECK their values break")
            Execute({"update TBL_SIKYUKOJO_KOMOKU_TEIGI set SIKYUKOJO_KOMOKU_TEIGI_ID = 16 where SIKYUKOJO_KOMOKU_TEIGI_ID = 6"});

        // Taken after the customer's rows are in and before the writer starts, so any difference
        // found later comes from the rehearsal.
        const std::vector<std::string> before = Dump();
        const std::string reportFile = dir_.path().string() + "/rehearsal.json";
        RunResult r;
        {
            Writer writer(Name());
            // The pauses before and after the rehearsal let rows be committed on both sides of it,
            // so the writer spans the freezing and the thawing as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r = Rehearse(reportFile);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            writer.Stop();
            // The service kept running: the writer was never refused and lost nothing.
            EXPECT_GT(writer.Committed(), 0);
            EXPECT_EQ(writer.Refused(), 0) << writer.FirstRefusal();
            // Counted after Stop(), when no further row can arrive. Equality shows that rows
            // committed while the main file was frozen are still there after the thaw.
            EXPECT_EQ(Count("TBL_WRITER"), writer.Committed());
        }
        // Fatal, because the comparisons with the real run mean nothing once the rehearsal ended
        // otherwise than the release should.
        ASSERT_EQ(r.exitCode, release.status) << r.out << r.err;
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(BackupState(), 0);
        EXPECT_TRUE(CopiesBeside(db_).empty());
        EXPECT_FALSE(fs::exists(voriz::LiveCopyMarkerPath(db_)));
        EXPECT_EQ(Version(), "ML00012");
        EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
        // Its log never says the database itself was updated.
        EXPECT_FALSE(Has(r.err, "▲更新が正常に終了しました。")) << r.err;
        // Compares two booleans: the line about the copy must be there when the release succeeds
        // and must be absent when it fails.
        EXPECT_EQ(Has(r.err, "▲リハーサル用の複製の更新が正常に終了しました。"), release.status == 0) << r.err;
        const QJsonObject predicted = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        EXPECT_EQ(predicted, ReadJson(reportFile));
        EXPECT_TRUE(predicted["rehearsal"].toBool());
        EXPECT_EQ(predicted["predictedExitStatus"].toInt(), release.status);
        EXPECT_GT(predicted["downtime"].toObject()["total"].toDouble(), 10.0);

        // The real run that follows.
        const std::string runReport = dir_.path().string() + "/run.json";
        // Starts from the data the rehearsal saw, apart from the writer's rows, as the dump above
        // showed no change. Only so can prediction and outcome be compared field by field.
        RunResult run = Batch({"--report", QString::fromStdString(runReport), "MLXXX_TOLVEX.GDB"});
        EXPECT_EQ(run.exitCode, release.status) << run.out << run.err;
        const QJsonObject real = ReadJson(runReport);
        EXPECT_EQ(predicted["result"], real["result"]);
        EXPECT_EQ(predicted["failure"], real["failure"]);
        EXPECT_EQ(predicted["products"], real["products"]);
        const QJsonArray ps = predicted["scripts"].toArray(), rs = real["scripts"].toArray();
        // Fatal, since the loop below uses one index for both arrays.
        ASSERT_EQ(ps.size(), rs.size());
        // Only these keys must agree; anything else a script's entry may hold is not compared.
        for (qsizetype i = 0; i < ps.size(); ++i)
            for (const char* key : {"path", "sha256", "outcome", "rows", "failedLine", "message"})
                EXPECT_EQ(ps[i].toObject()[key], rs[i].toObject()[key]) << key << " of script " << i;
        if (release.status == 0) {
            EXPECT_EQ(Version(), "ML00015");
            continue;
        }
        // A run stops at the script that fails, so that one is the last entry. In the duplicate
        // key release the list ends with ML00014.sql and has no entry for ML00015.sql.
        const QJsonObject failed = ps.last().toObject();
        EXPECT_EQ(failed["outcome"].toString(), "failed");
        EXPECT_TRUE(failed["path"].toString().endsWith(release.failingScript));
        EXPECT_EQ(failed["failedLine"].toInt(), release.failedLine);
        EXPECT_TRUE(failed["message"].toString().contains(release.message)) << failed["message"].toString().toStdString();
        // Holds also where ML00014 went through and ML00015 failed: a failed run leaves the
        // database at its starting version, not at the last script that worked.
        EXPECT_EQ(Version(), "ML00012");
    }
}

// A database already at the release's version: 3, nothing copied, and no downtime foretold
// (there is no copy whose speed would tell it).
TEST_F(Rehearsal, NothingToDoIsToldWithoutACopyOrADowntime)
{
    REQUIRE_SERVER();
    // A real update first brings the database to the release's version, so the rehearsal after it
    // has nothing left to do.
    RunResult run = Batch();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string report = dir_.path().string() + "/rehearsal.json";
    RunResult r = Rehearse(report);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    const QJsonObject o = ReadJson(report);
    EXPECT_EQ(o["result"].toString(), "up to date");
    // Not the same number as the exit code 3 above: that one is the rehearsal's own end, this one
    // is what the real run would end with.
    EXPECT_EQ(o["predictedExitStatus"].toInt(), 0);
    EXPECT_TRUE(o["downtime"].isNull());
    EXPECT_TRUE(o["copy"].isNull());
    EXPECT_TRUE(CopiesBeside(db_).empty());
    // The same without --json, to see the text meant for people. Both streams are searched
    // together, so the check does not depend on which one carries it.
    RunResult text = Batch({"--rehearse", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_TRUE(Has(text.out + text.err, "予測: 更新するものはありません")) << text.out << text.err;
    EXPECT_FALSE(Has(text.out + text.err, "予想停止時間")) << text.out << text.err;
}

namespace {

enum class Moment { Copy, Scripts };

} // namespace

class InterruptedRehearsal : public Rehearsal {
protected:
    // A database big enough for the copy to take a moment.
    void Bulk()
    {
        Execute({"create table TBL_BULK (B blob sub_type binary)"});
        vdb::Database d(Name(), Params());
        d.open();
        vdb::Transaction t(d);
        t.start();
        vdb::Statement s(d, t, "insert into TBL_BULK values (?)");
        // 96 << 20 is 100,663,296 bytes in a single blob. It is passed as a parameter, which
        // Execute cannot do, and makes one row, the 1 that a later test counts.
        s.param(0).setBlob(std::string(96 << 20, 'x'));
        s.execute();
        t.commit();
        d.close();
    }
    // ML00014 counts for a long while.
    void SlowScript()
    {
        // Kept for RestoreScript, which must come after this. A second call would save the slow
        // script as the original.
        original14_ = testenv::ReadBytes(scripts_ + "ML00014.sql");
        // The block has semicolons inside it, so the terminator is switched to ^ around it;
        // otherwise the script would be cut at the first one.
        Script("ML00014.sql", "SET TERM ^ ;\r\n"
                              "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 20000000) DO i = i + 1; END^\r\n"
                              "SET TERM ; ^\r\n");
    }
    void RestoreScript() { Script("ML00014.sql", original14_); }
    // Starts a rehearsal, sends it the signal once it is at the moment, and waits for its end.
    // False when it ended before the moment came.
    bool SignalAt(Moment moment, int signal, int* exitCode = nullptr)
    {
        const std::string logPath = LogPath();
        // The log of an earlier rehearsal would already hold the line that marks the scripts'
        // moment, and the signal would go out too early.
        fs::remove(logPath);
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(demo_ + "/UPD"));
        p.start(QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch"), {"--rehearse", "MLXXX_TOLVEX.GDB"});
        if (!p.waitForStarted())
            return false;
        // The copy's moment is seen by the temporary file appearing beside the database, the
        // scripts' moment by the log naming ML00014.sql as being run.
        auto there = [&] {
            if (moment == Moment::Copy)
                return !CopiesBeside(db_).empty();
            return fs::exists(logPath) && Has(voriz::ToUtf8Lossy(testenv::ReadBytes(logPath)), "ML00014.sql ]を実行。");
        };
        bool reached = false;
        while (!reached && p.state() == QProcess::Running) {
            reached = there();
            if (!reached)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The process id is 0 when there is no process, and kill() with 0 would signal the test's
        // own process group.
        if (reached && p.state() != QProcess::NotRunning && p.processId() > 0)
            ::kill(static_cast<pid_t>(p.processId()), signal);
        p.waitForFinished(60000);
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return reached;
    }
    std::string LogPath() const { return demo_ + "/UPD/voriz_azivaz_rehearsal.Log"; }
    std::string original14_;
};

TEST_F(InterruptedRehearsal, KilledDuringTheCopyTheNextRunThawsTheDatabaseAndRemovesTheCopy)
{
    REQUIRE_SERVER();
    Bulk();
    ASSERT_TRUE(SignalAt(Moment::Copy, SIGKILL));
    // SIGKILL cannot be caught, so nothing was tidied up. These three checks establish the
    // leftovers that the next run has to deal with.
    EXPECT_EQ(BackupState(), 1);
    EXPECT_TRUE(fs::exists(voriz::LiveCopyMarkerPath(db_)));
    EXPECT_FALSE(CopiesBeside(db_).empty());

    // The preview names it; the run thaws the database, removes the copy and updates.
    RunResult plan = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(plan.exitCode, 0) << plan.out << plan.err;
    EXPECT_TRUE(Has(plan.out, "中断されたリハーサルの複製のためのバックアップ状態です")) << plan.out;
    RunResult run = Batch();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "（中断された処理の一時ファイル）を削除しました。")) << run.out;
    EXPECT_TRUE(Has(run.out, "バックアップ状態を終了しました。")) << run.out;
    EXPECT_EQ(BackupState(), 0);
    EXPECT_FALSE(fs::exists(voriz::LiveCopyMarkerPath(db_)));
    EXPECT_TRUE(CopiesBeside(db_).empty());
    // The file in which Firebird collects changes while the main file is frozen; it goes once they
    // are merged back.
    EXPECT_FALSE(fs::exists(db_ + ".delta"));
    EXPECT_EQ(Version(), "ML00015");
}

TEST_F(InterruptedRehearsal, KilledDuringTheScriptsTheNextRehearsalRemovesTheCopy)
{
    REQUIRE_SERVER();
    SlowScript();
    ASSERT_TRUE(SignalAt(Moment::Scripts, SIGKILL));
    // Once the scripts run, the copy is complete and the database already thawed, so the copy is
    // all that a kill leaves behind.
    EXPECT_EQ(CopiesBeside(db_).size(), 1u);
    EXPECT_EQ(BackupState(), 0);
    EXPECT_EQ(Version(), "ML00012");

    // With the original script back, the next rehearsal can run to its predicted success, and the
    // check covers more than the clean-up.
    RestoreScript();
    const std::string report = dir_.path().string() + "/rehearsal.json";
    RunResult r = Rehearse(report);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "（中断された処理の一時ファイル）を削除しました。")) << r.err;
    EXPECT_TRUE(CopiesBeside(db_).empty());
    EXPECT_EQ(Version(), "ML00012");
}

// Ctrl-C or SIGTERM at each moment: the rehearsal ends there with 2 (it could not be made),
// its copy removed, the database thawed, and nothing left for the next run to clean.
TEST_F(InterruptedRehearsal, ASignalAtEachMomentEndsItWithNothingLeft)
{
    REQUIRE_SERVER();
    Bulk();
    SlowScript();
    // The cases share one database and one slow script, so each also shows that the one before
    // left nothing that hinders a new rehearsal.
    const struct {
        Moment moment;
        int signal;
    } cases[] = {{Moment::Copy, SIGTERM}, {Moment::Copy, SIGINT}, {Moment::Scripts, SIGTERM}, {Moment::Scripts, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.moment == Moment::Copy ? "copy " : "scripts ") + sigabbrev_np(c.signal));
        // Starts at a value that can never pass for the expected 2.
        int exitCode = -1;
        ASSERT_TRUE(SignalAt(c.moment, c.signal, &exitCode));
        const std::string log = voriz::ToUtf8Lossy(testenv::ReadBytes(LogPath()));
        EXPECT_EQ(exitCode, 2) << log;
        EXPECT_EQ(BackupState(), 0) << log;
        EXPECT_FALSE(fs::exists(voriz::LiveCopyMarkerPath(db_)));
        EXPECT_TRUE(CopiesBeside(db_).empty());
        EXPECT_FALSE(fs::exists(db_ + ".delta"));
        EXPECT_EQ(Version(), "ML00012");
        // sigabbrev_np gives the name without its prefix: SIGTERM yields "TERM", and the log must
        // then say "シグナル SIGTERM".
        EXPECT_TRUE(Has(log, std::string("シグナル SIG") + sigabbrev_np(c.signal) + " を受けたため、リハーサルを中止します。"))
            << log;
    }
    EXPECT_EQ(Count("TBL_BULK"), 1);
}

TEST_F(Rehearsal, TheWindowsButtonRehearsesAndShowsThePredictionWithTheServiceRunning)
{
    REQUIRE_SERVER();
    // Takes key 6, which ML00014 inserts too, so the prediction to be shown is a failure with
    // status 1.
    Execute({"insert into TBL_SIKYUKOJO_KOMOKU_TEIGI values (6, 'OWN', 1)"});
    voriz::ScriptedPrompter prompter;
    // The prompter is a local object behind a global pointer, so the pointer is reset below before
    // the object goes out of scope.
    voriz::SetPrompter(&prompter);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(demo_ + "/UPD"));
    voriz::TfrmAuto::OverrideProgramFolder(demo_ + "/QUENMARK/UPD");
    voriz::CreateWindows(voriz::ParseArguments({"MLXXX_TOLVEX.GDB"}));
    ASSERT_NE(voriz::frmAuto, nullptr);
    voriz::frmAuto->show();
    EXPECT_EQ(voriz::frmAuto->btnRehearse->text(), QStringLiteral("リハーサル"));
    const int status = voriz::frmAuto->btnRehearseClick();
    // The text and the visibility are read now because DestroyWindows takes the window away. The
    // checks come after the clean-up, so a failing one cannot leave the folder, the working
    // directory or the prompter changed for later tests.
    const std::string shown = voriz::frmAuto->Memo1->toPlainText().toStdString();
    const bool visible = voriz::frmAuto->isVisible();
    voriz::DestroyWindows();
    voriz::TfrmAuto::OverrideProgramFolder("");
    QDir::setCurrent(cwd);
    voriz::SetPrompter(nullptr);

    EXPECT_EQ(status, 1) << shown;
    EXPECT_TRUE(visible);
    EXPECT_TRUE(Has(shown, "予測: 更新は失敗します")) << shown;
    EXPECT_TRUE(Has(shown, "ML00014.sql")) << shown;
    EXPECT_TRUE(Has(shown, "予想停止時間")) << shown;
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00012");
    EXPECT_TRUE(CopiesBeside(db_).empty());
}
