// Releases that are broken in a way their files already show, run for real: the run finds
// what its preview finds, before it stops the service, and ends with exit 2; the service
// was never stopped (the server process is the same one), the backups are as they were, and
// the database holds what it held.
#include "unattended/batch_fixture.h"

#include <functional>

using namespace batchtest;

TEST_F(BatchRun, AReleaseBrokenInItsFilesIsRefusedBeforeTheServiceIsStopped)
{
    REQUIRE_SERVER();
    const std::string list = demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt";
    const std::string listBytes = testenv::ReadBytes(list);
    const std::string ml14 = testenv::ReadBytes(scripts_ + "ML00014.sql");
    const std::string conf = testenv::ReadBytes(demo_ + "/conf/CONF.xml");
    // A backup an earlier update left.
    fs::create_directories(demo_ + "/db/backup_qk");
    const std::string earlier = demo_ + "/db/backup_qk/qk_bk01.gdb";
    testenv::WriteBytes(earlier, "the backup of an earlier update");
    // A database of SQL dialect 1, as older suites have.
    const std::string d1 = demo_ + "/db/dialect1.gdb";
    {
        voriz::db::Database d(d1, {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()});
        d.setDialect(1);
        d.create();
        d.close();
    }
    testenv::GiveToServer(d1);

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string says;
    };
    const Case cases[] = {
        {"NUL byte", [&] { testenv::WriteBytes(scripts_ + "ML00014.sql", std::string("SELECT '\0' FROM RDB$DATABASE;\r\n", 31)); },
         "holds a NUL byte"},
        {"INPUT of itself", [&] { testenv::WriteBytes(scripts_ + "ML00014.sql", "INPUT '" + scripts_ + "ML00014.sql';\r\n"); },
         "is already being run by the INPUT that led here"},
        {"INPUT of a missing file", [&] { testenv::WriteBytes(scripts_ + "ML00014.sql", "INPUT none.sql;\r\n"); },
         "Cannot open file \"none.sql\""},
        {"a script that isql reads otherwise",
         [&] { testenv::WriteBytes(scripts_ + "ML00014.sql", "SELECT 1 FROM RDB$DATABASE;\r\n/* n */ DELETE FROM T;\r\n"); },
         "ML00014.sql ] line 2: "},
        {"a missing script", [&] { fs::remove(scripts_ + "ML00014.sql"); }, "ML00014.sql ]が存在しません。"},
        {"an empty version list", [&] { testenv::WriteBytes(list, ""); }, "は新ＤＢバージョンとして不正な値です"},
        {"a version list line that names no script", [&] { testenv::WriteBytes(list, "ML00015\r\nML00013.sql\r\nnotes.txt\r\n"); },
         "の3行目「notes.txt」は「ML」と数字の後に「.sql」が付くスクリプト名ではありません。"},
        {"a database of SQL dialect 1", [&] { voriz::WriteConfigDbName(demo_ + "/conf/CONF.xml", d1); },
         "はSQLダイアレクト 1 のデータベースです。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteBytes(list, listBytes);
        testenv::WriteBytes(scripts_ + "ML00014.sql", ml14);
        testenv::WriteBytes(demo_ + "/conf/CONF.xml", conf);
        c.prepare();
        svctest::WaitListening(true);
        const pid_t server = ProcessPid("firebird");
        const std::string before = testenv::ReadBytes(db_);
        const std::vector<std::string> files = Files(demo_ + "/db");

        // The preview marks it...
        RunResult r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.says)) << r.out;
        // ... and the run refuses it before it touches anything.
        r = Batch();
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.says)) << r.out;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        EXPECT_TRUE(Has(r.out, "▲更新を開始しません。ＤＢサービス、データベースとバックアップは変更していません。")) << r.out;
        EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。")) << r.out;
        EXPECT_FALSE(Has(r.out, "▼バックアップ開始します。")) << r.out;
        EXPECT_EQ(ProcessPid("firebird"), server);
        EXPECT_TRUE(svctest::ServiceRunning());
        EXPECT_EQ(testenv::ReadBytes(earlier), "the backup of an earlier update");
        EXPECT_EQ(Files(demo_ + "/db/backup_qk"), std::vector<std::string>{earlier + " 31"});
        EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
        // Beside the database: the run lock the refused run held, nothing else new.
        std::vector<std::string> now = Files(demo_ + "/db");
        std::erase_if(now, [](const std::string& f) { return Has(f, ".voriz-run.lock"); });
        std::vector<std::string> was = files;
        std::erase_if(was, [](const std::string& f) { return Has(f, ".voriz-run.lock"); });
        EXPECT_EQ(now.size(), was.size());
    }
    testenv::WriteBytes(demo_ + "/conf/CONF.xml", conf);
    EXPECT_EQ(Version(), "ML00012");
}

// A service found stopped (a run killed while it had stopped it leaves it so): the preview
// cannot read the database and says that the run starts the service first; the run starts
// it for its checks, stops it again when they refuse the run, and otherwise goes on.
TEST_F(BatchRun, AServiceFoundStoppedIsStartedForTheChecksAndLeftAsFoundWhenTheyRefuse)
{
    REQUIRE_SERVER();
    const std::string ml14 = testenv::ReadBytes(scripts_ + "ML00014.sql");
    fs::create_directories(demo_ + "/db/backup_qk");
    const std::string earlier = demo_ + "/db/backup_qk/qk_bk01.gdb";
    testenv::WriteBytes(earlier, "the backup of an earlier update");
    auto stopService = [] {
        voriz::MakeDefaultServiceBackend()->RequestStop(svctest::LocalServiceName(),
                                                        std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(svctest::WaitListening(false));
        ASSERT_FALSE(svctest::ServiceRunning());
    };
    stopService();
    const std::string before = testenv::ReadBytes(db_);

    RunResult r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "（ＤＢサービスが停止しています。実行はＤＢサービスを開始してから確認します）")) << r.out;
    EXPECT_FALSE(svctest::ServiceRunning());

    // Refused: the service is stopped again, nothing else was touched.
    testenv::WriteBytes(scripts_ + "ML00014.sql", std::string("SELECT '\0' FROM RDB$DATABASE;\r\n", 31));
    r = Batch();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "ＤＢサービスは停止していました。データベースを確認するため開始します。")) << r.out;
    EXPECT_TRUE(Has(r.out, "holds a NUL byte")) << r.out;
    EXPECT_TRUE(Has(r.out, "ＤＢサービスを停止します（見つけたときの状態に戻します）。")) << r.out;
    EXPECT_TRUE(Has(r.out, "▲更新を開始しません。ＤＢサービス（停止に戻しました）、データベースとバックアップは変更していません。"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "▼バックアップ開始します。")) << r.out;
    EXPECT_FALSE(svctest::ServiceRunning());
    EXPECT_TRUE(svctest::WaitListening(false));
    EXPECT_EQ(Files(demo_ + "/db/backup_qk"), std::vector<std::string>{earlier + " 31"});
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));

    // Nothing refused: the run goes on from the service it started and updates.
    testenv::WriteBytes(scripts_ + "ML00014.sql", ml14);
    r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "ＤＢサービスは停止していました。データベースを確認するため開始します。")) << r.out;
    EXPECT_TRUE(Has(r.out, "▲更新が正常に終了しました。")) << r.out;
    EXPECT_TRUE(svctest::WaitListening(true));
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_EQ(testenv::ReadBytes(demo_ + "/db/backup_qk/qk_bk02.gdb"), "the backup of an earlier update");
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(demo_ + "/db/backup_qk/qk_bk01.gdb")));
}
