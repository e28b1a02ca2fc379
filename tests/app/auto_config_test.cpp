// The unattended window's configuration: folders, the XML packet, the database name rule
// and the derived fields; the window's creation, picker, write-back and checks.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "app/auto_config.h"
#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "platform/codepage.h"
#include "support/testenv.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"

using namespace voriz;
namespace fs = std::filesystem;

// Pins how both paths follow from the program folder. In suite mode the first "/QUENMARK" is cut
// out of the text, and the configuration is conf/CONF.xml beside the last folder of the result.
// Otherwise the folder stays as it is and holds voriz_azivazPath.xml itself.
TEST(AutoFolders, WorkingFolderAndConfigurationFile)
{
    struct Case { const char* program; bool suite; const char* working; const char* config; };
    // The cut is plain text and case-sensitive: "quenmark" stays, only the first of two matches
    // goes, and "/QUENMARKX/UPD" becomes "X/UPD" because folder boundaries are not looked at.
    const Case cases[] = {
        {"/opt/SUITE/QUENMARK/UPD", true, "/opt/SUITE/UPD", "/opt/SUITE/conf/CONF.xml"},
        {"/opt/SUITE/QUENMARK/UPD", false, "/opt/SUITE/QUENMARK/UPD", "/opt/SUITE/QUENMARK/UPD/voriz_azivazPath.xml"},
        {"/opt/SUITE/quenmark/UPD", true, "/opt/SUITE/quenmark/UPD", "/opt/SUITE/quenmark/conf/CONF.xml"},
        {"/a/QUENMARK/b/QUENMARK", true, "/a/b/QUENMARK", "/a/b/conf/CONF.xml"},
        {"/QUENMARKX/UPD", true, "X/UPD", "X/conf/CONF.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(WorkingFolder(c.program, c.suite), c.working);
        EXPECT_EQ(ConfigFilePath(c.program, c.suite), c.config);
    }
}

TEST(AutoConfig, PacketsAsTheyComeAndGo)
{
    testenv::TempDir dir;
    const std::string f = dir.file("CONF.xml");
    // The second ROW is there to show that only the first one supplies the name. The "%s" is
    // swapped by withName with a string replace, not by a print function.
    const std::string packet =
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"DBNAME\" fieldtype=\"string\" WIDTH=\"255\"/></FIELDS><PARAMS/></METADATA>"
        "<ROWDATA><ROW DBNAME=\"%s\"/><ROW DBNAME=\"second\"/></ROWDATA></DATAPACKET>";
    auto withName = [&](const std::string& n) {
        std::string p = packet;
        p.replace(p.find("%s"), 2, n);
        return p;
    };
    // value tells two empty outcomes apart: nullopt means the packet has no row, an empty string
    // means the row has no DBNAME. When throws is set, value is not looked at.
    struct Case { const char* name; std::string bytes; std::optional<std::string> value; bool throws; };
    // Unknown elements and attributes are passed over, but a wrong root, a broken tree or an empty
    // file is an error. The last case holds code page bytes with no encoding declared, and the
    // name still has to come back as UTF-8.
    const Case cases[] = {
        {"local path", withName("/srv/db/tolvex.gdb"), "/srv/db/tolvex.gdb", false},
        {"server prefix", withName("127.0.0.1:/srv/db/tolvex.gdb"), "127.0.0.1:/srv/db/tolvex.gdb", false},
        {"entities and Japanese", withName("/srv/給与 DB/a&amp;b.gdb"), "/srv/給与 DB/a&b.gdb", false},
        {"row without DBNAME", "<DATAPACKET Version=\"2.0\"><ROWDATA><ROW/></ROWDATA></DATAPACKET>", "", false},
        {"no row", "<DATAPACKET Version=\"2.0\"><METADATA/><ROWDATA></ROWDATA></DATAPACKET>", std::nullopt, false},
        {"extra elements", "<DATAPACKET><X><Y/></X><ROWDATA><ROW DBNAME=\"a\" Z=\"1\"/></ROWDATA><Q/></DATAPACKET>", "a", false},
        {"not XML", "DBNAME=/srv/db/tolvex.gdb\r\n", std::nullopt, true},
        {"other root", "<PACKET><ROWDATA><ROW DBNAME=\"a\"/></ROWDATA></PACKET>", std::nullopt, true},
        {"broken", "<DATAPACKET><ROWDATA><ROW DBNAME=\"a\"></DATAPACKET>", std::nullopt, true},
        {"empty", "", std::nullopt, true},
        {"Shift-JIS without declaration",
         "<DATAPACKET><ROWDATA><ROW DBNAME=\"/srv/" + FromUtf8("給与") + "/a.gdb\"/></ROWDATA></DATAPACKET>",
         "/srv/給与/a.gdb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so nothing is left over from the case before.
        testenv::WriteBytes(f, c.bytes);
        if (c.throws) {
            EXPECT_THROW(ReadConfigDbName(f), ConfigError);
        } else {
            EXPECT_EQ(ReadConfigDbName(f), c.value);
        }
    }
    EXPECT_THROW(ReadConfigDbName(dir.file("missing.xml")), ConfigError);

    // What the program writes it reads back.
    for (const char* name : {"/srv/db/tolvex.gdb", "/srv/給与 DB/\"a\" & <b>.gdb", ""}) {
        // The second name contains quotes, an ampersand and angle brackets, which survive only if
        // the writer escapes them. The empty name must return as an empty string and not as
        // nullopt, so the writer has to produce a row even then.
        WriteConfigDbName(f, name);
        EXPECT_EQ(ReadConfigDbName(f), std::string(name));
    }
    EXPECT_NE(testenv::ReadBytes(f).find("<FIELD attrname=\"DBNAME\" fieldtype=\"string\" WIDTH=\"255\"/>"),
              std::string::npos);
    // One character more than the WIDTH of 255 that the written packet declares for the field.
    EXPECT_THROW(WriteConfigDbName(f, std::string(256, 'a')), ConfigError);
    // The writer does not create folders; a missing one is reported as ConfigError.
    EXPECT_THROW(WriteConfigDbName(dir.file("no/such/folder/CONF.xml"), "x"), ConfigError);
}

TEST(AutoConfig, AFailedWriteLeavesTheOldFileWhole)
{
    testenv::TempDir dir;
    const std::string f = dir.file("voriz_azivazPath.xml");
    // 212 characters, within the limit of 255 but much longer than the name written next, so a
    // file that was cut short or partly overwritten could not pass for the old one.
    const std::string longName = "/srv/db/" + std::string(200, 'a') + ".gdb";
    WriteConfigDbName(f, longName);
    const std::string old = testenv::ReadBytes(f);

    // A file size limit below the new packet's size makes its write fail part way.
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
    // WriteConfigDbName can turn into ConfigError.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept in a flag and checked after the limit is lifted, because a test report
    // written to a file would fall under the same limit.
    bool threw = false;
    try {
        WriteConfigDbName(f, "/srv/db/tolvex.gdb");
    } catch (const ConfigError&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    // Put back only after the limit, so that no write can meet the small limit with the default
    // action in force.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(testenv::ReadBytes(f), old);
    EXPECT_EQ(ReadConfigDbName(f), longName);
    // No temporary file stays beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"voriz_azivazPath.xml"});
}

TEST(AutoConfig, DatabaseNameRuleAndDerivedFields)
{
    testenv::TempDir dir;
    // This folder exists but no tolvex.gdb is ever made in it. The cases still expect missing to
    // be false, so the rule tests the folder and not the file.
    const std::string db = dir.path().string();
    struct Case {
        std::string name;
        std::string folder, file, prefix;
        bool missing;
        std::string script;   // dxbeDataBaseNameScript
    };
    const Case cases[] = {
        {db + "/tolvex.gdb", db, "tolvex.gdb", "", false, "127.0.0.1:" + db + "/tolvex.gdb"},
        {"127.0.0.1:" + db + "/tolvex.gdb", db, "tolvex.gdb", "127.0.0.1:", false, "127.0.0.1:" + db + "/tolvex.gdb"},
        {"dbhost:" + db + "/tolvex.gdb", db, "tolvex.gdb", "dbhost:", false, "dbhost:" + db + "/tolvex.gdb"},
        {"/no/such/folder/a.gdb", "/no/such/folder", "a.gdb", "", true, "127.0.0.1:/no/such/folder/a.gdb"},
        {"", "", "", "", true, "127.0.0.1:/"},
        {"   ", "", "   ", "", true, "127.0.0.1:/   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DbNameParts p = SplitDbName(c.name);
        EXPECT_EQ(p.folder, c.folder);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.prefix, c.prefix);
        EXPECT_EQ(p.folderMissing, c.missing);
        const AutoFields f = DeriveAutoFields(p, "/w", "MLXXX_TOLVEX.GDB");
        EXPECT_EQ(f.dxFilePath, c.folder + "/" + c.file);
        EXPECT_EQ(f.dxbeSourceDB, f.dxFilePath);
        EXPECT_EQ(f.dxbeSourceDB2, f.dxFilePath);
        EXPECT_EQ(f.dxbeDataBaseName, f.dxFilePath);
        // The work database lies beside the configured database, not in the working folder "/w" as
        // the new one does. Its name is fixed: the check further down passes "A" as the new
        // database and expects the same WORK_TOLVEX.GDB.
        EXPECT_EQ(f.dxbeDataDB, c.folder + "/WORK_TOLVEX.GDB");
        EXPECT_EQ(f.dxbeDataBaseNameScript, c.script);
        EXPECT_EQ(f.dxbeTableList, "/w/移行テーブルリスト.txt");
        EXPECT_EQ(f.dxbeNewDB, "/w/MLXXX_TOLVEX.GDB");
        EXPECT_EQ(f.dxbeScript, "/w/差分Tolvexシリーズ.txt");
        EXPECT_EQ(f.lblDatabase, "【内部設定値】" + c.script);
    }
    const AutoFields picked = DeriveFieldsForPickedFile("/x/y/z.gdb", DeriveAutoFields(SplitDbName("dbhost:" + db + "/a.gdb"), "/w", "A"));
    EXPECT_EQ(picked.dxbeDataBaseNameScript, "127.0.0.1:/x/y/z.gdb");
    EXPECT_EQ(picked.dxbeDataDB, "/x/y/WORK_TOLVEX.GDB");
    EXPECT_EQ(picked.dxbeNewDB, "/w/A");
}

namespace {

// A suite laid out in a temporary folder: SUITE/QUENMARK/UPD is the program folder.
class AutoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any window exists, because creating the windows already shows a
        // message; a real box would wait for an operator.
        SetPrompter(&prompter_);
        suite_ = dir_.path().string() + "/SUITE";
        program_ = suite_ + "/QUENMARK/UPD";
        fs::create_directories(program_);
        fs::create_directories(suite_ + "/conf");
        fs::create_directories(suite_ + "/UPD");
        fs::create_directories(suite_ + "/db");
        // Makes the windows take the temporary tree as their program folder, so their paths follow
        // from it and not from where the test program lies.
        TfrmAuto::OverrideProgramFolder(program_);
    }
    void TearDown() override
    {
        // The windows go first, while the prompter and the folder override still stand. The
        // prompter is a member of the fixture, so the global pointer to it must be reset before
        // the fixture dies.
        DestroyWindows();
        TfrmAuto::OverrideProgramFolder("");
        SetPrompter(nullptr);
    }
    void Start(const std::string& arg)
    {
        CreateWindows(ParseArguments({arg}));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(frmAuto, nullptr);
    }
    testenv::TempDir dir_;
    std::string suite_, program_;
    ScriptedPrompter prompter_;
};

} // namespace

// The run's message boxes (the restore's among them) carry the title of the window the
// operator watches, not the hidden console's.
TEST_F(AutoWindowTest, TheRunsMessagesCarryTheUnattendedWindowsTitle)
{
    WriteConfigDbName(suite_ + "/conf/CONF.xml", "127.0.0.1:" + suite_ + "/db/tolvex.gdb");
    Start("MLXXX_TOLVEX.GDB");
    EXPECT_EQ(frmAuto->RunInputs().caption, "QuenmarkDB更新プログラム");
    EXPECT_NE(frmMain->Caption(), "QuenmarkDB更新プログラム");
}

TEST_F(AutoWindowTest, SuiteConfigurationFillsTheHiddenConsole)
{
    WriteConfigDbName(suite_ + "/conf/CONF.xml", "127.0.0.1:" + suite_ + "/db/tolvex.gdb");
    // Written as code page bytes with CRLF. The memo must show converted text with plain line
    // breaks and without the empty line that the final CRLF would add.
    testenv::WriteBytes(suite_ + "/UPD/画面表示内容.txt" , FromUtf8("お知らせ\r\n二行目\r\n"));
    Start("MLXXX_TOLVEX.GDB");
    auto msgs = prompter_.CallsOf("message");
    // ASSERT rather than EXPECT, since the lines below index into msgs.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].icon, MsgIcon::Warning);
    EXPECT_EQ(msgs[0].caption, "QuenmarkDB更新プログラム");
    EXPECT_EQ(msgs[0].text, "Quenmarkが起動していないことを確認し、起動されていれば　　　\r\n"
                            "「終了」させてから、処理を開始してください。");
    // The suite's own UPD folder, with QUENMARK taken out of the path; the new database and the
    // script file below are looked for there, not in program_.
    EXPECT_EQ(frmAuto->WorkingFolderText(), suite_ + "/UPD");
    EXPECT_EQ(frmAuto->dxFilePath->textUtf8(), suite_ + "/db/tolvex.gdb");
    EXPECT_EQ(frmMain->dxbeSourceDB->textUtf8(), suite_ + "/db/tolvex.gdb");
    EXPECT_EQ(frmMain->dxbeDataBaseNameScript->textUtf8(), "127.0.0.1:" + suite_ + "/db/tolvex.gdb");
    EXPECT_EQ(frmMain->dxbeNewDB->textUtf8(), suite_ + "/UPD/MLXXX_TOLVEX.GDB");
    EXPECT_EQ(frmMain->dxbeScript->textUtf8(), suite_ + "/UPD/差分Tolvexシリーズ.txt");
    EXPECT_EQ(frmAuto->lblDatabase->text().toStdString(), "【内部設定値】127.0.0.1:" + suite_ + "/db/tolvex.gdb");
    EXPECT_EQ(frmAuto->Memo1->toPlainText(), "お知らせ\n二行目");
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(frmAuto->dxFilePath->isButtonVisible());
    EXPECT_EQ(frmAuto->size(), QSize(527, 365));
    EXPECT_EQ(frmAuto->btnUpdate->size(), QSize(445, 105));
}

TEST_F(AutoWindowTest, MissingConfigurationIsReportedAndClosesTheWindow)
{
    struct Case { const char* arg; const char* text; };
    // SetUp writes no configuration, so both modes find none. Each has its own wording: "XML"
    // speaks of the unpacked update, a database name of the installation.
    for (Case c : {Case{"XML", "差分アップデートが正常に解凍されていません。プログラムを終了します。"},
                   Case{"A.GDB", "Quenmarkが正常にインストールされていません。プログラムを終了します。"}}) {
        SCOPED_TRACE(c.arg);
        // Calls pile up in the prompter, so they are cleared to let each pass count its own two
        // messages: the warning at creation and then the error.
        prompter_.calls.clear();
        Start(c.arg);
        EXPECT_TRUE(frmAuto->ConfigFileMissing());
        EXPECT_FALSE(frmAuto->ConfigReadError().empty());
        // With no name to split, folder and file are both empty and only the separator between
        // them remains.
        EXPECT_EQ(frmAuto->dxFilePath->textUtf8(), "/");
        frmAuto->ReportMissingConfig();
        auto msgs = prompter_.CallsOf("message");
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[1].text, c.text);
        EXPECT_EQ(msgs[1].icon, MsgIcon::Error);
        // The next pass needs newly created windows, because the argument is evaluated when they
        // are created.
        DestroyWindows();
    }
}

// A configuration that cannot be read gives no database: the press shows its own message
// (never "[ / ]が存在しません。" about the separators left in the fields) and the preview names it.
TEST_F(AutoWindowTest, AMalformedConfigurationShowsOnlyItsOwnMessage)
{
    const std::string conf = suite_ + "/conf/CONF.xml";
    testenv::WriteBytes(conf, "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    Start("MLXXX_TOLVEX.GDB");
    EXPECT_EQ(prompter_.CallsOf("message").size(), 1u);   // the warning only
    frmAuto->show();
    QApplication::processEvents();   // the preview, once the window is up
    const std::string own = "[ " + conf + " ]は設定ファイルの形式ではありません。";
    EXPECT_NE(frmAuto->Memo1->toPlainText().toStdString().find("× 設定ファイル[ " + conf + " ] - " + own),
              std::string::npos)
        << frmAuto->Memo1->toPlainText().toStdString();
    // In suite mode an unreadable configuration ends in a message and NotStarted. In XML mode,
    // tested further down, the same press throws ConfigError.
    EXPECT_EQ(frmAuto->btnUpdateClick(), TfrmAuto::RunOutcome::NotStarted);
    auto msgs = prompter_.CallsOf("message");
    ASSERT_EQ(msgs.size(), 2u);
    // Tests that the text begins with the message; parser details may follow it.
    EXPECT_EQ(msgs[1].text.rfind(own, 0), 0u) << msgs[1].text;
    EXPECT_EQ(msgs[1].icon, MsgIcon::Error);
    EXPECT_FALSE(fs::exists(suite_ + "/db/backup_qk"));
}

TEST_F(AutoWindowTest, FolderMissingEverywhereIsReportedAtCreation)
{
    WriteConfigDbName(suite_ + "/conf/CONF.xml", "127.0.0.1:/no/such/db/tolvex.gdb");
    Start("A.GDB");
    auto msgs = prompter_.CallsOf("message");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, "登録中のデータベースフォルダ[ /no/such/db ]が存在しません。");
    // The configured name is still put into the fields although its folder is missing, so the
    // operator can see what was registered.
    EXPECT_EQ(frmMain->dxbeDataBaseNameScript->textUtf8(), "127.0.0.1:/no/such/db/tolvex.gdb");
}

TEST_F(AutoWindowTest, XmlModeWritesThePickedPathBackEvenWhenTheChecksStopTheRun)
{
    const std::string conf = program_ + "/voriz_azivazPath.xml";
    WriteConfigDbName(conf, suite_ + "/db/tolvex.gdb");
    Start("XML");
    // In XML mode the program folder is the working folder, and the argument itself serves as the
    // new database's file name, which gives a path ending in "/XML".
    EXPECT_EQ(frmMain->dxbeNewDB->textUtf8(), program_ + "/XML");
    prompter_.files.push_back(suite_ + "/db/other.gdb");   // picked, but no such file
    frmAuto->dxFilePath->button()->click();
    EXPECT_EQ(frmMain->dxbeSourceDB->textUtf8(), suite_ + "/db/other.gdb");
    EXPECT_EQ(frmMain->dxbeDataBaseNameScript->textUtf8(), "127.0.0.1:" + suite_ + "/db/other.gdb");
    // The picker opens in the folder of the database configured so far.
    EXPECT_EQ(prompter_.CallsOf("open")[0].text, suite_ + "/db");

    EXPECT_EQ(frmAuto->btnUpdateClick(), TfrmAuto::RunOutcome::NotStarted);
    // The path is saved before the existence checks run: the file already names other.gdb although
    // the press ended in NotStarted.
    EXPECT_EQ(ReadConfigDbName(conf), suite_ + "/db/other.gdb");
    EXPECT_EQ(prompter_.CallsOf("message").back().text, "[ " + suite_ + "/db/other.gdb ]が存在しません。");
    EXPECT_FALSE(frmAuto->RunStarted());
    EXPECT_TRUE(prompter_.CallsOf("modal").empty());

    // Here the folder itself is missing, which has a message of its own, unlike a missing file in
    // an existing folder. The path is written back in this case as well.
    prompter_.files.push_back(std::string("/no/such/folder/x.gdb"));
    frmAuto->dxFilePath->button()->click();
    EXPECT_EQ(frmAuto->btnUpdateClick(), TfrmAuto::RunOutcome::NotStarted);
    EXPECT_EQ(prompter_.CallsOf("message").back().text, "データベースフォルダが存在しません。");
    EXPECT_EQ(ReadConfigDbName(conf), "/no/such/folder/x.gdb");
}

TEST_F(AutoWindowTest, XmlModeWithAnUnreadableConfigurationRunsNothing)
{
    const std::string conf = program_ + "/voriz_azivazPath.xml";
    testenv::WriteBytes(conf, "not a packet");
    Start("XML");
    EXPECT_THROW(frmAuto->btnUpdateClick(), ConfigError);
    // The write-back must not replace a file that could not be read, so its bytes have to be
    // unchanged after the failed press.
    EXPECT_EQ(testenv::ReadBytes(conf), "not a packet");
    EXPECT_FALSE(frmAuto->RunStarted());
}

// A configuration file or DBNAME far beyond any real one is refused before its text is
// copied: the preview's peak memory stays that of a preview with a sane file, not a
// multiple of the file.
TEST(AutoConfig, HugeFilesAndValuesAreRefusedWithMemoryBounded)
{
    REQUIRE_PROGRAM("voriz-batch");
    testenv::TempDir dir;
    const std::string upd = dir.file("SUITE/QUENMARK/UPD");
    fs::create_directories(upd);
    fs::create_directories(dir.file("SUITE/conf"));
    fs::create_directories(dir.file("SUITE/UPD"));
    // The program is copied into the tree because it finds its configuration from the folder it
    // lies in; run from the build folder it would not read this conf.
    fs::copy_file(testenv::BuiltProgram("voriz-batch"), upd + "/voriz-batch");
    const std::string conf = dir.file("SUITE/conf/CONF.xml");
    auto packet = [](const std::string& name) {
        return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><ROWDATA><ROW DBNAME=\"" +
               name + "\"/></ROWDATA></DATAPACKET>";
    };
    auto plan = [&] {
        return testenv::RunMeasured(upd + "/voriz-batch", {"--plan", "MLXXX_TOLVEX.GDB"}, dir.file("SUITE/UPD"));
    };
    // A sane file naming a folder that does not exist: the preview stops early, as the
    // refused ones do.
    testenv::WriteBytes(conf, packet("/no/such/folder/tolvex.gdb"));
    // The yardstick for the cases below, each of which may peak at most 8 MiB above it. It has to
    // stop with the same exit code 2, otherwise two different amounts of work would be compared.
    const testenv::MeasuredRun sane = plan();
    ASSERT_EQ(sane.exitCode, 2) << sane.output;

    // The files are made one at a time: a child starts with the test's memory as its own.
    struct Case { const char* name; std::function<std::string()> bytes; const char* says; };
    // The first case puts the bulk into the value, the second in front of a sane packet, so a
    // limit on the value alone would not be enough. The third has a small file and is five
    // characters over the value limit because of "/srv/".
    const Case cases[] = {
        {"100 MB DBNAME", [&] { return packet("/srv/" + std::string(100u << 20, 'a')); }, "大きすぎます"},
        {"100 MB of spaces before a sane packet", [&] { return std::string(100u << 20, ' ') + packet("/srv/a.gdb"); },
         "大きすぎます"},
        {"DBNAME past the path limit", [&] { return packet("/srv/" + std::string(kMaxConfigValueChars, 'a')); },
         "上限の 4096 文字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteBytes(conf, c.bytes());
        const testenv::MeasuredRun r = plan();
        // Output is cut to 2000 characters in failure messages, so a run that echoed its huge
        // input would not flood the report.
        EXPECT_EQ(r.exitCode, 2) << r.output.substr(0, 2000);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output.substr(0, 2000);
        EXPECT_NE(r.output.find("[ " + conf + " ]"), std::string::npos) << r.output.substr(0, 2000);
        // Measured: 100 MB files used to cost over 1 GB; now the sane run's peak plus a little.
        EXPECT_LT(r.peakKb, sane.peakKb + 8 * 1024) << "sane run: " << sane.peakKb << " KiB";
        std::printf("[ measure ] %s: peak %ld KiB (sane file: %ld KiB)\n", c.name, r.peakKb, sane.peakKb);
    }
}
