// The unattended update end to end, as the run command starts it without a display: the
// demo suite laid out by scripts/demo-suite.sh, then voriz-batch on it, with the real
// Firebird service stopped and started by the run.
#include "unattended/batch_fixture.h"

#include <unistd.h>


using namespace batchtest;

TEST_F(BatchRun, SuccessfulUpdateAppliesTheNewerScriptsAndEndsWithTheServerRunning)
{
    REQUIRE_SERVER();
    EXPECT_EQ(Version(), "ML00012");
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "Quenmarkが起動していないことを確認し"));
    EXPECT_TRUE(Has(r.out, "ＤＢサービスを停止します。"));
    EXPECT_TRUE(Has(r.out, "ML00013.sql ]を実行。"));
    EXPECT_TRUE(Has(r.out, "ML00015.sql ]を実行。"));
    EXPECT_FALSE(Has(r.out, "ML00012.sql ]を実行。"));
    EXPECT_TRUE(Has(r.out, "▲更新が正常に終了しました。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_TRUE(fs::exists(demo_ + "/db/backup_qk/qk_bk01.gdb"));
    // The log file holds the whole run, in the code page, CR LF.
    const std::string log = LogFile();
    EXPECT_TRUE(Has(log, "ＤＢサービスを停止します。\r\n"));
    EXPECT_TRUE(Has(log, "▲更新が正常に終了しました。\r\n"));

    // A second run finds the database at the new version and changes nothing.
    r = Batch();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "が等しいため更新しないで終了します。"));
    EXPECT_EQ(Version(), "ML00015");
}

TEST_F(BatchRun, FailingScriptPutsTheDatabaseBackByteForByte)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(scripts_ + "ML00014.sql",
                        voriz::FromUtf8("INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (5, '在宅勤務手当', 1);\r\n"
                                        "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n"));
    const std::string before = testenv::ReadBytes(db_);
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "▲スクリプト実行に失敗しました。 - "));
    EXPECT_TRUE(Has(r.out, "▲ＤＢの復元に成功しました。"));
    EXPECT_TRUE(Has(r.err, "▲更新に失敗したので、データベースは更新前に戻しました。"));
    EXPECT_FALSE(Has(r.out, "▲更新が正常に終了しました。"));
    // Why it failed: the numbered message (number, summary, the server's text and the
    // statement) on standard error and in the log file, with the database.
    for (const std::string& text : {r.err, LogFile()}) {
        EXPECT_TRUE(Has(text, "[Error] No.")) << text;
        EXPECT_TRUE(Has(text, "NO_SUCH_TABLE")) << text;
        EXPECT_TRUE(Has(text, "Statement: INSERT INTO NO_SUCH_TABLE VALUES (1)")) << text;
    }
    EXPECT_TRUE(Has(LogFile(), "Database: 127.0.0.1:" + db_));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    // The backup put back byte for byte: the database as the run found it after its check.
    EXPECT_TRUE(testenv::ReadBytes(db_) == testenv::ReadBytes(demo_ + "/db/backup_qk/qk_bk01.gdb"));
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, FailedBackupSkipsTheScriptsAndStillStartsTheServer)
{
    REQUIRE_SERVER();
    testenv::WriteBytes(demo_ + "/db/backup_qk", "not a folder");   // the backup folder cannot be made
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "▲エラーが発生したため、更新を中止します。"));
    EXPECT_FALSE(Has(r.out, "▼スクリプト実行を開始します。"));
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, RunsThatCannotStartExitWithTwoAndChangeNothing)
{
    REQUIRE_SERVER();
    const std::string before = testenv::ReadBytes(db_);
    struct Case { const char* name; QStringList args; std::function<void()> prepare; const char* err; };
    const Case cases[] = {
        {"no argument", {}, [] {}, "Usage: voriz-batch"},
        {"database file missing", {"MLXXX_TOLVEX.GDB"},
         [this] { fs::rename(db_, db_ + ".away"); }, "]が存在しません。"},
        {"configuration missing", {"MLXXX_TOLVEX.GDB"},
         [this] { fs::rename(db_ + ".away", db_); fs::remove(demo_ + "/conf/CONF.xml"); },
         "Quenmarkが正常にインストールされていません。プログラムを終了します。"},
        {"XML mode without its file", {"XML"}, [] {},
         "差分アップデートが正常に解凍されていません。プログラムを終了します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        RunResult r = Batch(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(testenv::ReadBytes(db_), before);
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
}

// A configuration that cannot be read names no database: the run and the preview show its
// own message only, never "[ / ]が存在しません。" about the separators it leaves.
TEST_F(BatchRun, AMalformedConfigurationShowsOnlyItsOwnMessage)
{
    REQUIRE_SERVER();
    const std::string conf = demo_ + "/conf/CONF.xml";
    testenv::WriteBytes(conf, "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    const std::string own = "[ " + conf + " ]は設定ファイルの形式ではありません。";
    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, own)) << r.err;
    EXPECT_FALSE(Has(r.err, "[ / ]")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "× 設定ファイル[ " + conf + " ] - " + own)) << r.out;
    EXPECT_FALSE(Has(r.out + r.err, "[ / ]")) << r.out << r.err;
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
}

// The check before the run: nothing is touched when the server could not open the
// database or a failed update would find no room to put it back.
TEST_F(BatchRun, AFolderTheServerCannotEnterStopsTheRunBeforeTheService)
{
    REQUIRE_SERVER();
    if (::geteuid() != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "needs root (a folder of mode 0700 owned by root)";
        GTEST_SKIP() << "needs root";
    }
    const std::string before = testenv::ReadBytes(db_);
    // Like a home folder of Debian 12: root's own, mode 0700.
    ASSERT_EQ(::chown(demo_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(demo_.c_str(), 0700), 0);
    RunResult r = Batch();
    ::chmod(demo_.c_str(), 0755);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "はフォルダ[ " + demo_ + " ]に入れません（実行権（x）がありません）")) << r.err;
    EXPECT_TRUE(Has(r.out, "[ " + demo_ + " ]")) << r.out;   // the red line
    EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。"));
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
    EXPECT_EQ(testenv::ReadBytes(db_), before);
}

TEST_F(BatchRun, AFolderTooSmallForTheRestoresCopyStopsTheRunBeforeTheService)
{
    REQUIRE_SERVER();
    // A file system with room for the database and its backup, not for the restore's copy
    // beside them.
    const std::string small = dir_.path().string() + "/small";
    fs::create_directories(small);
    const auto size = fs::file_size(db_);
    const std::string opts = "size=" + std::to_string(2 * size / 1024 + 32) + "k,mode=2775";
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", QString::fromStdString(opts), "tmpfs",
                                    QString::fromStdString(small)}) != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "cannot mount a small tmpfs";
        GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    }
    struct Unmount {
        std::string at;
        ~Unmount() { QProcess::execute("umount", {QString::fromStdString(at)}); }
    } unmount{small};
    const std::string moved = small + "/tolvex.gdb";
    fs::copy_file(db_, moved);
    testenv::GiveToServer(moved);
    voriz::WriteConfigDbName(demo_ + "/conf/CONF.xml", moved);
    const std::string before = testenv::ReadBytes(moved);

    RunResult r = Batch();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "フォルダ[ " + small + " ]の空き容量が足りません（必要 ")) << r.err;
    EXPECT_TRUE(Has(r.err, "バックアップ ")) << r.err;
    EXPECT_TRUE(Has(r.err, "復元用コピー ")) << r.err;
    EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。"));
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_FALSE(fs::exists(small + "/backup_qk"));
    EXPECT_EQ(testenv::ReadBytes(moved), before);
}

TEST_F(BatchRun, TwoRunsStartedTogetherTheSecondIsRefusedAndTheFirstCompletes)
{
    REQUIRE_SERVER();
    const std::string before = testenv::ReadBytes(db_);
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        p->setWorkingDirectory(QString::fromStdString(demo_ + "/UPD"));
        p->start(QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch"), {"MLXXX_TOLVEX.GDB"});
    }
    const qint64 pids[] = {a.processId(), b.processId()};
    ASSERT_TRUE(a.waitForFinished(300000));
    ASSERT_TRUE(b.waitForFinished(300000));
    const int codes[] = {a.exitCode(), b.exitCode()};
    const std::string errs[] = {a.readAllStandardError().toStdString(), b.readAllStandardError().toStdString()};
    const std::string outs[] = {a.readAllStandardOutput().toStdString(), b.readAllStandardOutput().toStdString()};
    const int refused = codes[0] == 2 ? 0 : 1;
    const int ran = 1 - refused;
    EXPECT_EQ(codes[refused], 2) << errs[refused] << outs[refused];
    EXPECT_EQ(codes[ran], 0) << errs[ran] << outs[ran];
    // The refused run names the file and the process, and touched nothing (not a log line).
    EXPECT_TRUE(Has(errs[refused], "[ " + fs::canonical(db_).string() + " ]は別の更新処理（プロセスID "))
        << errs[refused];
    EXPECT_TRUE(Has(errs[refused], "プロセスID " + std::to_string(pids[ran]) + "）")) << errs[refused];
    EXPECT_TRUE(outs[refused].empty()) << outs[refused];
    svctest::WaitListening(true);
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_NE(testenv::ReadBytes(db_), before);
    // The backup is the database of before the run, whole.
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(demo_ + "/db/backup_qk/qk_bk01.gdb")));
}

// The preview: what the run would do, with nothing changed (no service touched, no file
// written, no page of the database's contents written). The attachment that reads the
// versions moves the counters every attachment moves: the header page (next attachment and
// transaction numbers) and the transaction inventory page; nothing else.
TEST_F(BatchRun, PlanListsTheScriptsAndChangesNothing)
{
    REQUIRE_SERVER();
    const std::string before = testenv::ReadBytes(db_);
    const auto filesBefore = Files(demo_);
    RunResult r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "現ＤＢバージョン: ML00012")) << r.out;
    EXPECT_TRUE(Has(r.out, "新ＤＢバージョン: ML00015")) << r.out;
    const std::size_t a = r.out.find("1. " + scripts_ + "ML00013.sql");
    const std::size_t b = r.out.find("2. " + scripts_ + "ML00014.sql");
    const std::size_t c = r.out.find("3. " + scripts_ + "ML00015.sql");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << r.out;
    EXPECT_FALSE(Has(r.out, "ML00012.sql"));
    EXPECT_TRUE(Has(r.out, "バックアップ: [ " + demo_ + "/db/backup_qk/qk_bk01.gdb ]")) << r.out;
    EXPECT_TRUE(Has(r.out, "ＤＢファイルの容量: " + std::to_string(before.size()) + " バイト")) << r.out;
    EXPECT_TRUE(Has(r.out, "バックアップ先の空き容量: ")) << r.out;
    EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。"));
    EXPECT_TRUE(svctest::ServiceRunning());
    const std::set<int> header_and_transactions{1, 3};
    const std::set<int> changed = ChangedPageTypes(before, testenv::ReadBytes(db_));
    EXPECT_TRUE(std::includes(header_and_transactions.begin(), header_and_transactions.end(),
                              changed.begin(), changed.end()))
        << "page types written: " << ::testing::PrintToString(changed);
    EXPECT_EQ(Files(demo_), filesBefore);   // no log, no DEBUG.SQL, no backup, no write-back
    EXPECT_EQ(Version(), "ML00012");
}

TEST_F(BatchRun, PlanNamesWhatWouldStopTheRun)
{
    REQUIRE_SERVER();
    // A script that isql reads differently: the run would refuse it before its first statement.
    const std::string shifted = testenv::ReadBytes(scripts_ + "ML00015.sql");
    testenv::WriteBytes(scripts_ + "ML00015.sql", "SELECT 1 FROM RDB$DATABASE;\r\n/* note */ DELETE FROM T_MASTER;\r\n");
    RunResult plan = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(plan.exitCode, 1) << plan.out << plan.err;
    EXPECT_TRUE(Has(plan.out, "× スクリプト[ " + scripts_ + "ML00015.sql ]の文の区切り - [ " + scripts_ +
                                  "ML00015.sql ] line 2: ")) << plan.out;
    testenv::WriteBytes(scripts_ + "ML00015.sql", shifted);

    // A script file that is missing.
    fs::remove(scripts_ + "ML00014.sql");
    RunResult r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "[ " + scripts_ + "ML00014.sql ]が存在しません。")) << r.out;

    // A version list whose new version is not a number.
    testenv::WriteBytes(demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt", "MLabc\r\nML00013.sql\r\n");
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "「MLabc」は新ＤＢバージョンとして不正な値です（ML + 数字）。")) << r.out;

    // A database the server cannot open (the configuration names a file that is not one).
    testenv::WriteBytes(demo_ + "/db/broken.gdb", "not a database");
    testenv::GiveToServer(demo_ + "/db/broken.gdb");
    testenv::WriteBytes(demo_ + "/conf/CONF.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"DBNAME\" "
                        "fieldtype=\"string\" WIDTH=\"255\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW DBNAME=\"" +
                            demo_ + "/db/broken.gdb\"/></ROWDATA></DATAPACKET>\n");
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "]を開けません。")) << r.out;

    // A database file that is missing: the run could not even start.
    fs::remove(demo_ + "/db/broken.gdb");
    r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(svctest::ServiceRunning());
}

TEST(BatchCommandLine, HelpVersionAndWrongLines)
{
    REQUIRE_PROGRAM("voriz-batch");
    const std::string exe = testenv::BuiltProgram("voriz-batch");
    RunResult r = RunProgram(exe, {"--help"}, ".");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "--plan")) << r.out;
    EXPECT_TRUE(Has(r.out, "Exit status:")) << r.out;
    r = RunProgram(exe, {"--version"}, ".");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "voriz-batch ")) << r.out;
    for (const QStringList& wrong : {QStringList{}, QStringList{"--no-such-option", "X"},
                                     QStringList{"A", "B", "C"}}) {
        r = RunProgram(exe, wrong, ".");
        EXPECT_EQ(r.exitCode, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(Has(r.err, "voriz-batch --help")) << r.err;
    }
}

// The preview and the run judge scripts and version lists by the same checks: what the run
// refuses the preview marks with a "×" (exit 1), what the run passes over the preview
// passes over.
TEST_F(BatchRun, PlanAndRunJudgeScriptsAlike)
{
    REQUIRE_SERVER();
    const std::string list = demo_ + "/QUENMARK/UPD/VERSION/QUENMARK.txt";
    // An editor's final line break and a blank line in the middle: passed over.
    testenv::WriteBytes(list, "ML00015\r\nML00012.sql\r\nML00013.sql\r\n\r\nML00014.sql\r\nML00015.sql\r\n\r\n");
    RunResult r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "3. " + scripts_ + "ML00015.sql")) << r.out;

    struct Case { const char* name; std::string script; std::string says; };
    const Case cases[] = {
        {"NUL byte", std::string("INSERT INTO TBL_SIKYUKOJO_KOMOKU_TEIGI VALUES (5, 'x', 1);\r\nSELECT '\0' FROM RDB$DATABASE;\r\n", 91),
         "line 2 holds a NUL byte"},
        {"INPUT of itself", "INPUT " + scripts_ + "ML00014.sql;\r\n", "is already being run by the INPUT that led here"},
        {"INPUT of a missing file", "INPUT " + scripts_ + "none.sql;\r\n", "Cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteBytes(scripts_ + "ML00014.sql", c.script);
        r = Batch({"--plan", "MLXXX_TOLVEX.GDB"});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "× スクリプト[ " + scripts_ + "ML00014.sql ]の内容")) << r.out;
        EXPECT_TRUE(Has(r.out, c.says)) << r.out;
        EXPECT_TRUE(Has(r.out, "(" + scripts_ + "ML00014.sql, line ")) << r.out;
    }

    // The run refuses the same script before it stops the service, with nothing changed.
    const std::string before = testenv::ReadBytes(db_);
    r = Batch();
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "[ " + scripts_ + "ML00014.sql ]は実行できません。")) << r.err;
    EXPECT_TRUE(Has(r.err, "Cannot open file")) << r.err;
    EXPECT_FALSE(Has(r.out, "ＤＢサービスを停止します。")) << r.out;
    EXPECT_FALSE(fs::exists(demo_ + "/db/backup_qk"));
    EXPECT_TRUE(SameDatabase(before, testenv::ReadBytes(db_)));
    EXPECT_EQ(Version(), "ML00012");
}

// The window program answers --help and --version and ends, with no window; its own
// arguments are read as options only when one begins with "-".
TEST(ProgramCommandLine, TheWindowProgramAnswersHelpAndVersion)
{
    REQUIRE_PROGRAM("voriz_azivaz");
    const std::string exe = testenv::BuiltProgram("voriz_azivaz");
    // As on a terminal without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    RunResult r = RunProgram(exe, {"--help"}, ".", env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "Usage: voriz_azivaz")) << r.out;
    EXPECT_TRUE(Has(r.out, "--suite <DIR>")) << r.out;
    EXPECT_TRUE(Has(r.out, "--config <FILE>")) << r.out;
    r = RunProgram(exe, {"--version"}, ".", env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "voriz_azivaz ")) << r.out;
    r = RunProgram(exe, {"--no-such-option"}, ".", env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "voriz_azivaz --help")) << r.err;
    // A run that needs the windows is refused, not aborted by the toolkit.
    r = RunProgram(exe, {"--suite", "/nonexistent", "ARG"}, ".", env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "no display")) << r.err;
}
