// The versioned script update end to end on the Firebird server: version cases, the update
// loop with its progress window and commits, failures with the restore from the backup
// (service stopped and started, database file byte-identical to the file before the step)
// and the refusals when no usable backup exists.
#include "update_fixture.h"

#include "common/db_failure.h"
#include "console/file_steps.h"
#include "console/run_journal.h"
#include "platform/codepage.h"
#include "platform/file_access.h"
#include "platform/fileops.h"
#include "platform/settings.h"
#include "platform/sha256.h"
#include "common/utility.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace updtest;
namespace fs = std::filesystem;

namespace {

const char* kSucceeded = "▲スクリプト実行が正常に終了しました。";
const char* kUpdated = "▲更新が正常に終了しました。";
const char* kRestored = "▲更新に失敗したので、データベースは更新前に戻しました。担当者へご連絡ください。";
const char* kFailed = "▲更新に失敗しました。担当者へご連絡ください。";

std::string Sjis(const std::string& utf8) { return voriz::FromUtf8(utf8); }

ino_t Inode(const std::string& path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

class ScriptUpdate : public UpdateFixture {
public:
    // A release of one product: version list ML/VerList.txt and scripts in ML/Script/.
    void Release(const std::string& versionList, const std::map<std::string, std::string>& scripts,
                 const std::string& table = "T_KYUYO")
    {
        WriteProgramFile("ML/VerList.txt", versionList);
        for (const auto& [name, body] : scripts)
            WriteProgramFile("ML/Script/" + name, body);
        WriteScriptList("Quenmark,\\ML\\VerList.txt,\\ML\\Script\\," + table + "\n");
    }
    std::string V() const { return program + "/ML/VerList.txt"; }
    std::string S() const { return program + "/ML/Script/"; }
    // The database (at version ML00012) and its backup on a small file system of their own,
    // then shrunk to what they take and room for copies of the database more and extra
    // bytes. "" when done, else why not.
    std::string OnSmallFileSystem(std::optional<testenv::SmallFileSystem>& mounted, double copies,
                                  std::uintmax_t extra)
    {
        const std::string small = dir.file("small");
        fs::create_directories(small);
        mounted.emplace(small, "size=64m,mode=0777");
        if (!mounted->why().empty())
            return mounted->why();
        dbFile = small + "/tolvex.gdb";
        serverName = "127.0.0.1:" + dbFile;
        inputs.databaseName = serverName;
        inputs.restoreTarget = dbFile;
        MakeDatabase("ML00012");
        MakeBackup();
        struct statvfs vfs{};
        if (::statvfs(small.c_str(), &vfs) != 0)
            return voriz::SystemErrorText(errno);
        const std::uintmax_t used = (vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
        const std::string size = "size=" + std::to_string(used + extra +
                                                           static_cast<std::uintmax_t>(copies * before.size()));
        if (::mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) != 0)
            return voriz::SystemErrorText(errno);
        return std::string();
    }
};

} // namespace

TEST_F(ScriptUpdate, OlderDatabaseRunsTheNewerScriptsInOrderAndCommitsEach)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    MakeBackup();
    Release("ML00015\r\nML00012.sql\r\nML00013.sql\r\nML00015.sql\r\n",
            {{"ML00012.sql", "this is not sql;\r\n"},
             {"ML00013.sql", "INSERT INTO T_MASTER VALUES ('B');\r\n"
                             "CREATE TABLE T13 (X INTEGER);\r\n"
                             "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"},
             {"ML00015.sql", "INSERT INTO T13 VALUES (15);\r\n" +
                                 Sjis("INSERT INTO T_KYUYO VALUES (3, '髙橋　ｶﾅ', 1.00);\r\n") +
                                 "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\n"}});

    ASSERT_TRUE(Run()) << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "D ▼スクリプト実行を開始します。",
                              "D ＤＢ[ " + serverName + " ]の設定。",
                              "D ＤＢ[ " + serverName + " ]の接続。",
                              "D ＤＢ[ " + serverName + " ]のトランザクション開始。",
                              "D Quenmarkのマスタアップデート処理開始。",
                              "D [ " + V() + " ]中のスクリプトを実行します。（" + serverName + "）",
                              "D [ " + V() + " ]の読込。",
                              "S [ " + S() + "ML00013.sql ]を実行。",
                              "S [ " + S() + "ML00015.sql ]を実行。",
                              std::string("D ") + kSucceeded,
                              std::string("D ") + kUpdated,
                          }));
    EXPECT_EQ(busy.titles, std::vector<std::string>{"Quenmarkのスクリプト実行中"});
    // The backup is not read again before the first script: its checksum for the journal was
    // taken as the backup copied the file.
    EXPECT_EQ(busy.details, (std::vector<std::string>{
                                "ＤＢ[ " + serverName + " ]の接続中・・・",
                                S() + "ML00013.sqlの実行中・・・",
                                S() + "ML00015.sqlの実行中・・・",
                            }));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].total, 3);
    EXPECT_EQ(progress[0].unit, "");
    EXPECT_EQ(progress[0].title, "帳票データ更新中…");
    EXPECT_TRUE(progress[0].shown);
    EXPECT_EQ(progress[0].maximum, 30);
    EXPECT_EQ(progress[0].position, 0);
    EXPECT_EQ(progress[0].steps, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(progress[0].freed);
    EXPECT_TRUE(stepErrors.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(history.Count(), 2u);
    EXPECT_FALSE(ibdMain.connected());
    EXPECT_EQ(serviceStops, 0);

    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00015");
    EXPECT_EQ(Scalar("select X from T13"), "15");
    EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "2");
    // The script's bytes reached the database as they were.
    EXPECT_EQ(Scalar("select NAME from T_KYUYO where ID = 3"), Sjis("髙橋　ｶﾅ"));
}

TEST_F(ScriptUpdate, EqualOrNewerDatabaseRunsNothing)
{
    REQUIRE_SERVER();
    struct Case {
        const char* dbVersion;
        std::string line;
    } cases[] = {
        {"ML0015", "S ▲QuenmarkはＤＢバージョン「ML00015」が等しいため更新しないで終了します。"},
        {"ML00015", "S ▲QuenmarkはＤＢバージョン「ML00015」が等しいため更新しないで終了します。"},
        {"ML00016", "S ▲Quenmark[ Quenmark ]は現ＤＢバージョン「ML00016」が新ＤＢバージョン「ML00015」"
                    "より新しいため更新しないで終了します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbVersion);
        std::filesystem::remove(dbFile);
        log.lines.clear();
        MakeDatabase(c.dbVersion);
        Release("ML00015\r\nML00015.sql\r\n", {{"ML00015.sql", "this is not sql;\r\n"}});
        ASSERT_TRUE(Run()) << ::testing::PrintToString(LogTexts());
        auto texts = LogTexts();
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts[texts.size() - 3], c.line);
        EXPECT_EQ(texts.back(), std::string("D ") + kUpdated);
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), c.dbVersion);
    }
}

TEST_F(ScriptUpdate, UnsetOrInvalidVersionIsRefusedAndLeadsToTheRestore)
{
    REQUIRE_SERVER();
    // With a backup the database is restored (service stopped and started); without one the
    // restore is refused. Both paths of each message are the same, so the restores are kept
    // to two cases.
    const std::string refused = "バックアップ[  ]が存在しません。ＤＢの復元を中止します。";
    struct Case {
        const char* dbVersion;
        std::string stepError;
        int code;   // of the red failure line; 0: none
        bool backup;
    } cases[] = {
        {"", "Tolvexシリーズ[ Quenmark ]の現ＤＢバージョンが未設定です。処理を中止します。", ENODATA, true},
        {"XX00015", "Tolvexシリーズ[ Quenmark ]の現ＤＢバージョン「XX00015」が不正な値です。処理を中止します。",
         EINVAL, true},
        {"<null>", "Tolvexシリーズ[ Quenmark ]の現ＤＢバージョンが未設定です。処理を中止します。", ENODATA, false},
        {"ML12", "Tolvexシリーズ[ Quenmark ]の現ＤＢバージョン「ML12」が不正な値です。処理を中止します。",
         EINVAL, false},
        {"MLABCDE", "Tolvexシリーズ[ Quenmark ]の処理中にエラーが発生しました。処理を中止します。\r\n"
                    "'ABCDE' is not a valid integer value", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbVersion);
        std::filesystem::remove(dbFile);
        log.lines.clear();
        stepErrors.clear();
        state = voriz::ConsoleState{};
        serviceStops = serviceStarts = 0;
        MakeDatabase(c.dbVersion);
        if (c.backup)
            MakeBackup();
        Release("ML00015\r\nML00015.sql\r\n", {{"ML00015.sql", "this is not sql;\r\n"}});
        EXPECT_FALSE(Run());
        auto texts = LogTexts();
        if (c.code) {
            EXPECT_TRUE(Contains(texts, "E ▲スクリプト実行に失敗しました。 - " + voriz::SystemErrorText(c.code)));
        }
        if (c.backup) {
            EXPECT_EQ(stepErrors, (std::vector<std::string>{c.stepError, kRestored}));
            EXPECT_TRUE(Contains(texts, "S ＤＢサービスを停止します。"));
            EXPECT_TRUE(Contains(texts, "D ▼ＤＢの復元を開始します。"));
            EXPECT_TRUE(Contains(texts, "D ▲ＤＢの復元に成功しました。"));
            EXPECT_TRUE(Contains(texts, "S ＤＢサービスを開始します。"));
            EXPECT_EQ(serviceStops, 1);
            EXPECT_EQ(serviceStarts, 1);
            EXPECT_TRUE(svctest::ServiceRunning());
            EXPECT_EQ(testenv::ReadBytes(dbFile), before);
        } else {
            EXPECT_EQ(stepErrors, (std::vector<std::string>{c.stepError, refused, kFailed}));
            EXPECT_EQ(serviceStops, 0);
        }
    }
}

TEST_F(ScriptUpdate, ScriptFailingAtItsThirdStatementRollsBackAndRestoresByteIdentical)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    MakeBackup();
    // The database belongs to the server's user with a mode of its own: the restored file
    // must end the same, not as the copying process made it.
    if (auto server = voriz::LookUpUser(voriz::ServerUserName()); server && ::geteuid() == 0) {
        ASSERT_EQ(::chown(dbFile.c_str(), server->uid, server->gid), 0);
        ASSERT_EQ(::chmod(dbFile.c_str(), 0640), 0);
    }
    struct stat was{};
    ::stat(dbFile.c_str(), &was);
    Release("ML00015\r\nML00013.sql\r\nML00015.sql\r\n",
            {{"ML00013.sql", "INSERT INTO T_MASTER VALUES ('B');\r\n"
                             "UPDATE T_KYUYO SET GAKU = 0;\r\n"
                             "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n"
                             "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"},
             {"ML00015.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\n"}});

    EXPECT_FALSE(Run());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].summary, "SQL Error");
    EXPECT_NE(messages[0].detail.find("NO_SUCH_TABLE"), std::string::npos) << messages[0].detail;
    EXPECT_NE(messages[0].detail.find("Statement: INSERT INTO NO_SUCH_TABLE VALUES (1)"), std::string::npos)
        << messages[0].detail;
    EXPECT_NE(messages[0].detail.find("File: " + S() + "ML00013.sql, line 3"), std::string::npos) << messages[0].detail;
    EXPECT_NE(messages[0].detail.find("At line 3, column 13"), std::string::npos) << messages[0].detail;
    EXPECT_TRUE(scriptConsole.statistics.empty());
    auto texts = LogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.rfind("E [ " + S() + "ML00013.sql ]の3行目から始まる文で失敗しました。 - ", 0) == 0 &&
               t.find("NO_SUCH_TABLE") != std::string::npos;
    }));
    // The failure line is Japanese through; the server's text, the statement and its place
    // follow on lines of their own.
    EXPECT_TRUE(Contains(texts, "E [ " + S() + "ML00013.sql ]の3行目から始まる文で失敗しました。 - "
                                "テーブル「NO_SUCH_TABLE」がありません。\nDynamic SQL Error\nSQL error code = -204\n"
                                "Table unknown\nNO_SUCH_TABLE\nAt line 3, column 13\n"
                                "Statement: INSERT INTO NO_SUCH_TABLE VALUES (1)\nFile: " + S() + "ML00013.sql, line 3"))
        << ::testing::PrintToString(texts);
    EXPECT_EQ(messages[0].detail.substr(0, messages[0].detail.find('\n')), "テーブル「NO_SUCH_TABLE」がありません。");
    EXPECT_TRUE(Contains(texts, "S [ " + S() + "ML00013.sql ]を実行。"));
    EXPECT_FALSE(Contains(texts, "S [ " + S() + "ML00015.sql ]を実行。"));
    EXPECT_TRUE(Contains(texts, "E ▲スクリプト実行に失敗しました。 - " + S() + "ML00013.sql"));
    EXPECT_EQ(stepErrors, std::vector<std::string>{kRestored});
    EXPECT_EQ(serviceStops, 1);
    EXPECT_TRUE(svctest::ServiceRunning());

    // Byte for byte the file of before the step, with its owner, group and mode.
    EXPECT_EQ(testenv::ReadBytes(dbFile), before);
    struct stat now{};
    ::stat(dbFile.c_str(), &now);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "1");
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
    // Nothing but the database, its run lock file and the backup folder beside it.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".gdb" || e.path().filename().string()[0] == '.')
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".tolvex.gdb.voriz-run.lock", "tolvex.gdb"}));
}

// A script that grows the database until its file system is full: the room held for the
// restore's copy is still there, and the database is put back byte for byte.
TEST_F(ScriptUpdate, GrowthThatFillsTheDiskLeavesTheRestoreItsRoom)
{
    REQUIRE_SERVER();
    // Room for one more copy of the database and a little growth, no more.
    std::optional<testenv::SmallFileSystem> mounted;
    const std::string why = OnSmallFileSystem(mounted, 1, 512 * 1024);
    REQUIRE_OR_SKIP(why.empty(), why);
    Release("ML00013\r\nML00013.sql\r\n",
            {{"ML00013.sql", "CREATE TABLE BIG (S VARCHAR(8000));\r\n"
                             "COMMIT;\r\n"
                             "SET TERM ^ ;\r\n"
                             "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\r\n"
                             "  WHILE (i < 100000) DO BEGIN INSERT INTO BIG VALUES (LPAD('', 8000, 'x')); i = i + 1; END\r\n"
                             "END^\r\n"
                             "SET TERM ; ^\r\n"
                             "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"}});

    EXPECT_FALSE(Run());
    const std::vector<std::string> texts = LogTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("No space left on device") != std::string::npos;
    })) << ::testing::PrintToString(texts);
    EXPECT_TRUE(Contains(texts, "D ▲ＤＢの復元に成功しました。")) << ::testing::PrintToString(texts);
    EXPECT_EQ(stepErrors.back(), kRestored);
    EXPECT_TRUE(testenv::ReadBytes(dbFile) == before);   // byte for byte
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
    // The reserve, the journal and the copies are gone.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("small")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".tolvex.gdb.voriz-run.lock", "backup_qk", "tolvex.gdb"}));
}

// INPUT inside an update's script, as isql and voriz-isql read it: a quoted absolute path
// (its case kept), and a name relative to the script's own folder (not the current one).
TEST_F(ScriptUpdate, TheUpdatesScriptsRunTheirInputFilesAsIsqlReadsThem)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    MakeBackup();
    Release("ML00013\r\nML00013.sql\r\n",
            {{"ML00013.sql", "INPUT '" + S() + "Parts/Inner One.sql';\r\n"
                             "INPUT \"Parts/second.sql\";\r\n"
                             "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"},
             {"Parts/Inner One.sql", "INSERT INTO T_MASTER VALUES ('I');\r\n"},
             // Found case-blind in the script's folder, as the suite's scripts name files.
             {"Parts/SECOND.SQL", "INSERT INTO T_MASTER VALUES ('J');\r\n"}});
    ASSERT_TRUE(Run()) << ::testing::PrintToString(LogTexts()) << ::testing::PrintToString(stepErrors);
    EXPECT_EQ(Scalar("select count(*) from T_MASTER where CODE in ('I', 'J')"), "2");
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
}

// The restore's room cannot be held: the update stops before its first script, says that
// the database is unchanged, and leaves it so (no restore was needed).
TEST_F(ScriptUpdate, WithoutRoomForTheRestoreNothingRunsAndTheLogSaysTheDatabaseIsUnchanged)
{
    REQUIRE_SERVER();
    // Room for half a copy of the database.
    std::optional<testenv::SmallFileSystem> mounted;
    const std::string why = OnSmallFileSystem(mounted, 0.5, 0);
    REQUIRE_OR_SKIP(why.empty(), why);
    Release("ML00013\r\nML00013.sql\r\n", {{"ML00013.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"}});

    EXPECT_FALSE(Run());
    const std::vector<std::string> texts = LogTexts();
    EXPECT_EQ(texts.back(), "E ▲スクリプトは実行していません。データベース[ " + dbFile + " ]は変更していません。")
        << ::testing::PrintToString(texts);
    EXPECT_FALSE(Contains(texts, "S [ " + S() + "ML00013.sql ]を実行。"));
    EXPECT_EQ(serviceStops, 0);
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
    EXPECT_FALSE(fs::exists(voriz::RunJournalPath(fs::canonical(dbFile).string())));
}

// A journal left by an update that ended half way: the next update puts its backup back
// (only a backup whose size and checksum match the journal's) and runs nothing. A backup
// whose bytes differ from the journal's, one byte being enough, is never put back.
TEST_F(ScriptUpdate, AnInterruptedUpdatesJournalPutsItsBackupBackFirst)
{
    REQUIRE_SERVER();
    enum class Backup { AsJournaled, JournalNamesOtherBytes, OneByteChanged };
    for (const Backup c : {Backup::AsJournaled, Backup::JournalNamesOtherBytes, Backup::OneByteChanged}) {
        SCOPED_TRACE(static_cast<int>(c));
        MakeDatabase("ML00012");
        MakeBackup();
        const std::string real = fs::canonical(dbFile).string();
        voriz::RunJournal journal;
        journal.databaseFile = real;
        journal.backup = state.BackupPath;
        journal.backupBytes = state.BackupDigest->Get().bytes;
        journal.backupSha256 = state.BackupDigest->Get().sha256;
        journal.pid = 4242;
        journal.versionsBefore = {{"Quenmark", "ML00012"}};
        if (c == Backup::JournalNamesOtherBytes)
            journal.backupSha256[0] = journal.backupSha256[0] == '0' ? '1' : '0';
        ASSERT_TRUE(voriz::WriteRunJournal(journal, nullptr));
        if (c == Backup::OneByteChanged) {
            std::string changed = testenv::ReadBytes(state.BackupPath);
            changed[changed.size() / 2] ^= 0x01;
            testenv::WriteBytes(state.BackupPath, changed);
        }
        const std::string backupBytes = testenv::ReadBytes(state.BackupPath);
        // The update that was killed had committed its first script.
        {
            voriz::db::Database d(serverName, Credentials());
            d.open();
            voriz::db::Transaction t(d);
            t.start();
            d.executeImmediate("update TBL_SEIKYU_PASSWORD set SCRIPT_VER = 'ML00013'", t);
            t.commit();
        }
        const std::string halfUpdated = testenv::ReadBytes(dbFile);
        Release("ML00015\r\nML00015.sql\r\n",
                {{"ML00015.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\n"}});
        stepErrors.clear();
        log.lines.clear();

        EXPECT_FALSE(Run());
        const std::vector<std::string> texts = LogTexts();
        EXPECT_TRUE(Contains(texts, "E 前回の更新（プロセスID 4242）が途中で終了しています。（[ " +
                                        voriz::RunJournalPath(real) + " ]）"))
            << ::testing::PrintToString(texts);
        EXPECT_FALSE(Contains(texts, "S [ " + S() + "ML00015.sql ]を実行。"));
        if (c == Backup::AsJournaled) {
            EXPECT_EQ(stepErrors, std::vector<std::string>{"▲中断された更新のデータベースをバックアップ[ " +
                                                           state.BackupPath +
                                                           " ]から更新前（Quenmark ML00012）に戻しました。"
                                                           "更新はしていません。内容を確認してから、もう一度実行してください。"});
            EXPECT_TRUE(testenv::ReadBytes(dbFile) == testenv::ReadBytes(state.BackupPath));
            EXPECT_FALSE(fs::exists(voriz::RunJournalPath(real)));
            EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
        } else {
            EXPECT_TRUE(Contains(texts, "E バックアップ[ " + state.BackupPath + " ]が更新前に取ったもの（" +
                                            std::to_string(journal.backupBytes) + "バイト、SHA-256 " +
                                            journal.backupSha256 + "）と一致しません。"))
                << ::testing::PrintToString(texts);
            EXPECT_EQ(stepErrors, std::vector<std::string>{
                                      "▲中断された更新のデータベースを更新前に戻せません。担当者へご連絡ください。"});
            EXPECT_TRUE(testenv::ReadBytes(dbFile) == halfUpdated);
            EXPECT_TRUE(fs::exists(voriz::RunJournalPath(real)));
            EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
        }
        EXPECT_TRUE(testenv::ReadBytes(state.BackupPath) == backupBytes);
        svctest::WaitListening(true);
        fs::remove(voriz::RunJournalPath(real));
        fs::remove_all(dir.file("backup_qk"));
        fs::remove(dbFile);
        update.reset();
        state = voriz::ConsoleState();
    }
}

// A backup file that is not the one the backup step wrote (written again since, even with
// the same bytes) is read for the journal's checksum, as it is now.
TEST_F(ScriptUpdate, ABackupWrittenAgainSinceIsReadForTheJournal)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    MakeBackup();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testenv::WriteBytes(state.BackupPath, testenv::ReadBytes(state.BackupPath));
    const std::string real = fs::canonical(dbFile).string();
    std::optional<voriz::RunJournal> journal;
    onExecute = [&] {
        std::string error;
        if (!journal)
            journal = voriz::ReadRunJournal(real, &error);
    };
    Release("ML00013\r\nML00013.sql\r\n",
            {{"ML00013.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"}});
    EXPECT_TRUE(Run());
    EXPECT_EQ(busy.details, (std::vector<std::string>{
                                "ＤＢ[ " + serverName + " ]の接続中・・・",
                                "バックアップ[ " + state.BackupPath + " ]の確認中・・・",
                                S() + "ML00013.sqlの実行中・・・",
                            }));
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->backupSha256, testenv::Sha256sumOf(state.BackupPath));
    EXPECT_EQ(journal->backupBytes, voriz::FileSizeBytes(state.BackupPath));
}

// The journal names the checksum that the backup took as it copied the file (what sha256sum
// says of the backup), and the restore puts back only those bytes: a backup that changed
// while the scripts ran (one byte) is copied, found to differ as it is written, and never
// takes the database file's place; the journal stays for the next run.
TEST_F(ScriptUpdate, TheRestorePutsBackOnlyTheBytesTheJournalNames)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    MakeBackup();
    const std::string real = fs::canonical(dbFile).string();
    ASSERT_TRUE(state.BackupDigest);
    EXPECT_EQ(state.BackupDigest->Get().sha256, testenv::Sha256sumOf(state.BackupPath));
    std::optional<voriz::RunJournal> journal;
    onExecute = [&] {
        if (journal)
            return;
        // The first script is about to run: the journal is there, naming the backup.
        std::string error;
        journal = voriz::ReadRunJournal(real, &error);
        ASSERT_TRUE(journal) << error;
        EXPECT_EQ(journal->backupBytes, voriz::FileSizeBytes(state.BackupPath));
        EXPECT_EQ(journal->backupSha256, testenv::Sha256sumOf(state.BackupPath));
        std::string changed = testenv::ReadBytes(state.BackupPath);
        changed[changed.size() / 2] ^= 0x01;
        testenv::WriteBytes(state.BackupPath, changed);
    };
    Release("ML00013\r\nML00013.sql\r\n",
            {{"ML00013.sql", "INSERT INTO T_MASTER VALUES ('B');\r\n"
                             "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n"}});
    const ino_t inode = Inode(dbFile);

    EXPECT_FALSE(Run());
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->backupSha256, voriz::Sha256Hex(before));
    const std::vector<std::string> texts = LogTexts();
    EXPECT_TRUE(Contains(texts, "E バックアップ[ " + state.BackupPath + " ]が更新前に取ったもの（" +
                                    std::to_string(journal->backupBytes) + "バイト、SHA-256 " + journal->backupSha256 +
                                    "）と一致しません。データベース[ " + dbFile + " ]はそのままです。"))
        << ::testing::PrintToString(texts);
    EXPECT_FALSE(Contains(texts, "D ▲ＤＢの復元に成功しました。"));
    EXPECT_EQ(stepErrors, (std::vector<std::string>{"▲ＤＢの復元に失敗しました。担当者へご連絡ください。", kFailed}));
    EXPECT_EQ(Inode(dbFile), inode);   // not replaced
    EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "1");
    // The journal stays (the next run refuses the changed backup too); no copy is left.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string()[0] == '.')
            beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{".tolvex.gdb.voriz-journal", ".tolvex.gdb.voriz-run.lock"}));
    fs::remove(voriz::RunJournalPath(real));
}

TEST_F(ScriptUpdate, WithoutAUsableBackupTheRestoreIsRefusedAndTheOpenWorkRolledBack)
{
    REQUIRE_SERVER();
    const std::string failing = "INSERT INTO T_MASTER VALUES ('B');\r\n"
                                "UPDATE T_KYUYO SET GAKU = 0;\r\n"
                                "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n";
    struct Case {
        const char* what;
        bool backup;
        bool resize;
    } cases[] = {{"no backup made", false, false}, {"backup of another size", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dbFile);
        state = voriz::ConsoleState{};
        stepErrors.clear();
        MakeDatabase("ML00012");
        if (c.backup)
            MakeBackup();
        if (c.resize) {
            std::string b = testenv::ReadBytes(state.BackupPath);
            testenv::WriteBytes(state.BackupPath, b + std::string(4096, '\0'));
        }
        const ino_t inode = Inode(dbFile);
        Release("ML00013\r\nML00013.sql\r\n", {{"ML00013.sql", failing}});
        EXPECT_FALSE(Run());
        const std::string refusal =
            c.backup ? "[ " + state.BackupPath + " ]がバックアップ時の容量と異なっています。ＤＢの復元を中止します。"
                     : "バックアップ[  ]が存在しません。ＤＢの復元を中止します。";
        EXPECT_EQ(stepErrors, (std::vector<std::string>{refusal, kFailed}));
        EXPECT_EQ(serviceStops, 0);
        EXPECT_EQ(Inode(dbFile), inode);   // not replaced
        // The failed script's work was rolled back.
        EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "1");
        EXPECT_EQ(Scalar("select sum(GAKU) from T_KYUYO"), "3000.75");
    }
}

TEST_F(ScriptUpdate, TwoProductsTheFirstAlreadyCurrent)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    WriteProgramFile("ML/VerList.txt", "ML00012\r\nML00012.sql\r\n");
    WriteProgramFile("ML/Script/ML00012.sql", "this is not sql;\r\n");
    // The second product's release folder has a blank and Japanese in its name, and its
    // version list ends with blank lines.
    WriteProgramFile(Sjis("労務 リリース/VerList.txt"), "ML00013\r\nML00013.sql\r\n\r\n\r\n");
    WriteProgramFile("労務 リリース/Script/ML00013.sql",
                     "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n");
    // Shift-JIS list with quoted fields and Japanese names.
    WriteScriptList("\"給与 Quenmark\",\\ML\\VerList.txt,\\ML\\Script\\,T_KYUYO\r\n"
                    "\"労務 \"\"ROMU\"\"\" , \"\\労務 リリース\\VerList.txt\" \"\\労務 リリース\\Script\\\" T_MASTER\r\n");
    // The version list was written with the code page's name bytes; give it the UTF-8 name.
    std::filesystem::rename(program + "/" + Sjis("労務 リリース"), program + "/労務 リリース_tmp");
    std::filesystem::create_directories(program + "/労務 リリース");
    std::filesystem::rename(program + "/労務 リリース_tmp/VerList.txt", program + "/労務 リリース/VerList.txt");
    std::filesystem::remove_all(program + "/労務 リリース_tmp");

    ASSERT_TRUE(Run()) << ::testing::PrintToString(LogTexts());
    auto texts = LogTexts();
    const std::string v2 = program + "/労務 リリース/VerList.txt";
    EXPECT_TRUE(Contains(texts, "S ▲QuenmarkはＤＢバージョン「ML00012」が等しいため更新しないで終了します。"));
    EXPECT_TRUE(Contains(texts, "D [ " + v2 + " ]の読込。"));
    EXPECT_TRUE(Contains(texts, "S [ " + program + "/労務 リリース/Script/ML00013.sql ]を実行。"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].total, 3);   // the blank lines count
    EXPECT_EQ(progress[0].steps, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
}

TEST_F(ScriptUpdate, MissingTableOfTheListRunsTheBaseScriptFirst)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    Release("ML00013\r\nML00013.sql\r\n",
            {{"ML00000.sql", "CREATE TABLE T_NEW (A INTEGER);\r\n"},
             {"ML00013.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"}},
            "T_NEW");
    ASSERT_TRUE(Run()) << ::testing::PrintToString(LogTexts());
    auto texts = LogTexts();
    auto base = std::find(texts.begin(), texts.end(), "S [ " + S() + "ML00000.sql ]を実行。");
    auto next = std::find(texts.begin(), texts.end(), "S [ " + S() + "ML00013.sql ]を実行。");
    ASSERT_NE(base, texts.end());
    EXPECT_LT(base, next);
    EXPECT_TRUE(TableExists("T_NEW"));
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
}

TEST_F(ScriptUpdate, BadInputEndsWithItsMessageAndLeavesTheDatabaseAlone)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    const std::string L = scriptList;
    const std::string listLine = "Quenmark,\\ML\\VerList.txt,\\ML\\Script\\,T_KYUYO\r\n";
    const std::string refused = "バックアップ[  ]が存在しません。ＤＢの復元を中止します。";
    struct Case {
        const char* what;
        std::function<void(ScriptUpdate&)> arrange;
        std::vector<std::string> stepErrors;
        std::string redLine;   // a red line expected in the log ("" for none)
        bool connects;
    };
    auto sys = [](int code) { return "E ▲スクリプト実行に失敗しました。 - " + voriz::SystemErrorText(code); };
    std::vector<Case> cases = {
        {"script list missing", [](ScriptUpdate&) {}, {"[ " + L + " ]が存在しません。"}, sys(ENOENT), false},
        {"script list empty", [&](ScriptUpdate& t) { testenv::WriteBytes(t.scriptList, ""); },
         {"[ " + L + " ]にデータが存在しません。"}, sys(ENODATA), false},
        {"script list not in the code page", [&](ScriptUpdate& t) { testenv::WriteBytes(t.scriptList, "\x81\x20\r\n"); },
         {"[ " + L + " ]の読込に失敗しました。"}, sys(EILSEQ), false},
        {"version list missing", [&](ScriptUpdate& t) { t.WriteScriptList(listLine); },
         {"[ " + V() + " ]が存在しません。処理を中止します。", refused, kFailed}, sys(ENOENT), true},
        {"script folder missing",
         [&](ScriptUpdate& t) {
             t.WriteScriptList(listLine);
             t.WriteProgramFile("ML/VerList.txt", "ML00013\r\nML00013.sql\r\n");
         },
         {"[ " + S() + " ]フォルダが存在しません。処理を中止します。", refused, kFailed}, sys(ENOENT), true},
        {"listed script missing",
         [&](ScriptUpdate& t) {
             t.Release("ML00013\r\nML00013.sql\r\n", {{"ML00012.sql", "x"}});
         },
         {"[ " + S() + "ML00013.sql ]が存在しません。処理を中止します。", refused, kFailed}, "", true},
        {"base script missing",
         [&](ScriptUpdate& t) { t.Release("ML00013\r\nML00013.sql\r\n", {{"ML00013.sql", "x"}}, "T_NONE"); },
         {"[ " + S() + "ML00000.sql ]が存在しません。処理を中止します。", refused, kFailed}, sys(ENOENT), true},
        {"line with fewer than four fields",
         [&](ScriptUpdate& t) { t.WriteScriptList("\"給与 Quenmark\",\\ML\\VerList.txt\r\n"); },
         {"Tolvexシリーズ[ 給与 Quenmark ]の処理中にエラーが発生しました。処理を中止します。\r\n[ " + L +
              " ]の1行目の項目が足りません（2項目、4項目必要です）。",
          refused, kFailed},
         "", true},
        {"empty line",
         [&](ScriptUpdate& t) { t.WriteScriptList("  \r\n" + listLine); },
         {"Tolvexシリーズ[ スクリプトリスト1行目 ]の処理中にエラーが発生しました。処理を中止します。\r\n[ " + L +
              " ]の1行目の項目が足りません（0項目、4項目必要です）。",
          refused, kFailed},
         "", true},
        {"empty version list",
         [&](ScriptUpdate& t) { t.Release("", {{"ML00013.sql", "x"}}); },
         {"Tolvexシリーズ[ Quenmark ]の処理中にエラーが発生しました。処理を中止します。\r\n[ " + V() +
              " ]にバージョンが記載されていません。",
          refused, kFailed},
         "", true},
        {"database missing",
         [&](ScriptUpdate& t) {
             t.inputs.databaseName = "127.0.0.1:" + t.dir.file("nosuch.gdb");
             t.WriteScriptList(listLine);
         },
         {}, "", true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(program);
        std::filesystem::create_directories(program);
        std::filesystem::remove(scriptList);
        log.lines.clear();
        stepErrors.clear();
        inputs.databaseName = serverName;
        c.arrange(*this);
        const ino_t inode = Inode(dbFile);
        EXPECT_FALSE(Run());
        if (std::string(c.what) == "database missing") {
            ASSERT_EQ(stepErrors.size(), 3u);
            EXPECT_NE(stepErrors[0].find("nosuch.gdb"), std::string::npos) << stepErrors[0];
            // The first line names the file the server could not open.
            EXPECT_EQ(stepErrors[0].rfind("データベースファイル「" + dir.file("nosuch.gdb") + "」のオープンに失敗しました。\n", 0),
                      0u)
                << stepErrors[0];
            EXPECT_EQ(stepErrors[1], refused);
        } else {
            EXPECT_EQ(stepErrors, c.stepErrors);
        }
        auto texts = LogTexts();
        if (!c.redLine.empty()) {
            EXPECT_TRUE(Contains(texts, c.redLine)) << ::testing::PrintToString(texts);
        }
        EXPECT_EQ(Contains(texts, "D ＤＢ[ " + inputs.databaseName + " ]の設定。"), c.connects);
        EXPECT_FALSE(Contains(texts, std::string("D ") + kUpdated));
        EXPECT_EQ(serviceStops, 0);
        EXPECT_EQ(Inode(dbFile), inode);
        EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
    }
}

TEST_F(ScriptUpdate, FirstLineOfAVersionListMustBeAVersion)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    const std::string refused = "バックアップ[  ]が存在しません。ＤＢの復元を中止します。";
    for (const char* first : {"", "   ", "MLabc", "ML", "15"}) {
        SCOPED_TRACE(first);
        stepErrors.clear();
        Release(std::string(first) + "\r\nML00013.sql\r\n",
                {{"ML00013.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n"}});
        EXPECT_FALSE(Run());
        const std::string shown = voriz::TrimControl(first);
        EXPECT_EQ(stepErrors, (std::vector<std::string>{
                                  "Tolvexシリーズ[ Quenmark ]の処理中にエラーが発生しました。処理を中止します。\r\n[ " +
                                      V() + " ]の1行目「" + shown + "」は新ＤＢバージョンとして不正な値です（ML + 数字）。",
                                  refused, kFailed}));
        EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00012");
    }
}

TEST_F(ScriptUpdate, LowerCaseVersionsCompareAsUpperCase)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    // "ml00011.sql" is older than the database: it must be passed over (it does not exist).
    Release("ml00015 \r\nml00011.sql\r\nml00013.sql\r\nML00015.sql\r\n",
            {{"ml00013.sql", "INSERT INTO T_MASTER VALUES ('B');\r\n"},
             {"ML00015.sql", "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00015';\r\n"}});
    EXPECT_TRUE(Run());
    EXPECT_TRUE(stepErrors.empty()) << ::testing::PrintToString(stepErrors);
    EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "2");
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00015");
    // Run again: equal to the new version, nothing runs.
    log.lines.clear();
    EXPECT_TRUE(Run());
    EXPECT_TRUE(Contains(LogTexts(), "S ▲QuenmarkはＤＢバージョン「ML00015」が等しいため更新しないで終了します。"));
}

TEST_F(ScriptUpdate, RestoreGoesThroughALinkedPathAndRefusesAFileHeldOpen)
{
    REQUIRE_SERVER();
    voriz::Settings quick = voriz::AppSettings();
    quick.serviceWaitSeconds = 5;
    voriz::OverrideSettings(quick);
    struct Back {
        ~Back() { voriz::ReloadSettings(); }
    } back;

    // The suite's path is a link to the real file.
    MakeDatabase("ML00012");
    const std::string real = dir.file("real_tolvex.gdb");
    std::filesystem::rename(dbFile, real);
    std::filesystem::create_symlink(real, dbFile);
    MakeBackup();
    Release("ML00015\r\nML00013.sql\r\n", {{"ML00013.sql", "UPDATE T_KYUYO SET GAKU = 0;\r\n"
                                                               "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n"}});
    EXPECT_FALSE(Run());
    EXPECT_EQ(stepErrors, std::vector<std::string>{kRestored});
    EXPECT_TRUE(std::filesystem::is_symlink(dbFile));
    EXPECT_EQ(testenv::ReadBytes(real), before);
    EXPECT_EQ(Scalar("select sum(GAKU) from T_KYUYO"), "3000.75");

    // A client holds the file open (embedded): the restore does not replace it.
    state = voriz::ConsoleState{};
    MakeBackup();
    const std::string backup = testenv::ReadBytes(state.BackupPath);
    voriz::db::Database held(real, Credentials());
    held.open();
    const ino_t inode = Inode(real);
    stepErrors.clear();
    log.lines.clear();
    EXPECT_FALSE(Run());   // the server cannot open the file either
    held.close();
    ASSERT_FALSE(stepErrors.empty());
    EXPECT_EQ(stepErrors.back(), kFailed);
    EXPECT_FALSE(Contains(stepErrors, kRestored));
    EXPECT_TRUE(Contains(LogTexts(), "E [ " + std::filesystem::canonical(real).string() +
                                         " ]はデータベースエンジンが使用中です。"));
    // Where the backup is, for whoever puts it back by hand.
    EXPECT_TRUE(Contains(LogTexts(), "E バックアップ[ " + state.BackupPath + " ]はそのまま残っています。"));
    EXPECT_EQ(Inode(real), inode);
    EXPECT_EQ(testenv::ReadBytes(state.BackupPath), backup);
    EXPECT_TRUE(svctest::ServiceRunning());
}
