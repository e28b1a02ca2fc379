#include "update_fixture.h"

#include "ui/frm_message.h"
#include "console/file_steps.h"
#include "platform/codepage.h"
#include "service/service_control.h"

#include <QDir>

#include <filesystem>

namespace fs = std::filesystem;

namespace updtest {

std::vector<std::string> Credentials()
{
    return {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()};
}

void UpdateFixture::SetUp()
{
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));   // DEBUG.SQL goes here
    program = dir.file("prog");
    fs::create_directories(program);
    dbFile = dir.file("tolvex.gdb");
    // With the host prefix a connection goes through the server; the bare path in dbFile is opened
    // embedded.
    serverName = "127.0.0.1:" + dbFile;
    scriptList = dir.file("差分Tolvexシリーズ.txt");

    // Texts are copied while the dialog exists; dialogs of other types leave no record here.
    prompter.onModal = [this](QDialog* d) {
        if (auto* m = dynamic_cast<voriz::TfrmMessage*>(d))
            messages.push_back({m->Caption(), m->SummaryText(), m->DetailText()});
    };
    voriz::SetPrompter(&prompter);

    ibdMain.setDialect(3);
    ibtTransaction.setDatabase(&ibdMain);
    // With nowait a lock conflict fails at once instead of hanging the test.
    ibtTransaction.setParams({"read_committed", "rec_version", "nowait"});
    ibdMain.setDefaultTransaction(&ibtTransaction);
    for (voriz::db::Statement* st : {&ibqSelect, &ibqTableList}) {
        st->setDatabase(ibdMain);
        st->setTransaction(ibtTransaction);
    }
    ibqTableList.setSql("select RDB$RELATION_NAME as TABLE_NAME\n"
                        "  from RDB$RELATIONS\n"
                        " where RDB$SYSTEM_FLAG=0\n"
                        "   and RDB$RELATION_NAME not in (select distinct RDB$VIEW_NAME from RDB$VIEW_RELATIONS)\n"
                        " order by RDB$RELATION_NAME");
    // Without this pointer the console would drop AutoDDL events, and the shared state would keep
    // its old setting.
    scriptConsole.state = &state;

    inputs.databaseName = serverName;
    inputs.scriptList = scriptList;
    inputs.restoreTarget = dbFile;
    inputs.programFolder = program;
}

void UpdateFixture::TearDown()
{
    // The update was built on the connection and on callbacks into this fixture, so it goes first.
    update.reset();
    try {
        ibdMain.close();
    } catch (const voriz::db::Error&) {
    }
    // The prompter is a member and dies with the fixture, so the global pointer must not outlive
    // it.
    voriz::SetPrompter(nullptr);
    QDir::setCurrent(oldCwd_);
}

void UpdateFixture::MakeDatabase(const std::string& version)
{
    voriz::db::Database d(dbFile, Credentials());
    d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    voriz::db::Transaction tr(d);
    tr.start();
    d.executeImmediate("create table TBL_SEIKYU_PASSWORD (SEIKYU_ID integer not null primary key, "
                       "PASSWORD varchar(20), SCRIPT_VER varchar(10))", tr);
    d.executeImmediate("create table T_KYUYO (ID integer not null primary key, NAME varchar(40), "
                       "GAKU numeric(12,2))", tr);
    d.executeImmediate("create table T_MASTER (CODE varchar(10) not null primary key)", tr);
    // Firebird makes new tables usable once their DDL is committed, hence a second transaction for
    // the rows.
    tr.commit();
    tr.start();
    // "<null>" becomes the bare keyword; other versions become quoted literals.
    std::string v = version == "<null>" ? "null" : "'" + voriz::db::QuoteLiteral(version) + "'";
    d.executeImmediate("insert into TBL_SEIKYU_PASSWORD values (1, 'demo', " + v + ")", tr);
    d.executeImmediate("insert into T_KYUYO values (1, 'yamada', 1000.50)", tr);
    d.executeImmediate("insert into T_KYUYO values (2, 'tanaka', 2000.25)", tr);
    d.executeImmediate("insert into T_MASTER values ('A')", tr);
    tr.commit();
    // The embedded attachment must be gone before the server takes over the file.
    d.close();
    testenv::GiveToServer(dbFile);
}

void UpdateFixture::MakeBackup()
{
    // Local recorders keep the backup's lines out of the log that the test examines.
    steptest::RecordingLog l;
    steptest::RecordingBusy b;
    // On failure the ASSERT leaves only this function, with before unset; the calling test carries
    // on.
    ASSERT_TRUE(voriz::RunDatabaseBackup(dbFile, state, l, b));
    before = testenv::ReadBytes(dbFile);
}

void UpdateFixture::WriteProgramFile(const std::string& relative, const std::string& bytes)
{
    fs::path p = fs::path(program) / relative;
    fs::create_directories(p.parent_path());
    testenv::WriteBytes(p.string(), bytes);
}

void UpdateFixture::WriteScriptList(const std::string& utf8Text)
{
    voriz::WriteTextFileUtf8(scriptList, utf8Text);
}

// Inputs are read at the call, so a test can change them after SetUp. Records and counters are not
// cleared, so a second call adds to them.
bool UpdateFixture::Run()
{
    voriz::ScriptUpdateConsole c{
        log,
        busy,
        [this](const std::string& text) {
            voriz::Prompter().Message(nullptr, "Tolvexシリーズ 　銀行・支店マスタアップデートプログラム", text,
                                      voriz::MsgIcon::Error);
            stepErrors.push_back(text);
            log.LogError(text);
        },
        [this]() -> std::unique_ptr<voriz::IProgressWindow> {
            progress.emplace_back();
            return std::make_unique<RecordingProgress>(progress.back());
        },
        [this](const std::vector<std::string>& lines) {
            // Each script replaces the previous input rather than adding to it.
            scriptConsole.input.clear();
            for (const std::string& l : lines)
                scriptConsole.input.push_back(voriz::ToUtf8Lossy(l));
        },
        [this](voriz::db::Database* d, voriz::db::Transaction* t) {
            runner.ScriptDatabase = d;
            runner.ScriptTransaction = t;
        },
        [this](const std::vector<std::string>& lines, voriz::ScriptFileRun& file) {
            if (onExecute)
                onExecute();
            return runner.ExecuteScript(lines, scriptConsole, state, history, &file);
        },
        {},
        [this] {
            // Counted before the real service call, so the number shows requests, not successes.
            ++serviceStops;
            voriz::ServiceStop("", "InterBaseGuardian");
        },
        [this] {
            ++serviceStarts;
            voriz::ServiceStart("", "InterBaseGuardian");
            // Waits for the listener, so that a connection made right after the start is not
            // refused.
            svctest::WaitListening(true);
        },
        ibdMain,
        ibtTransaction,
        ibqSelect,
        ibqTableList,
        state,
    };
    // Each window holds a reference into this vector, so growth past sixteen records would move
    // them and break those references.
    progress.reserve(16);   // records stay where the windows point
    update = std::make_unique<voriz::TScriptUpdate>(c, inputs);
    return update->UpdateByScripts();
}

// Uses a separate connection and transaction, so it sees only what the update has committed.
std::string UpdateFixture::Scalar(const std::string& sql)
{
    voriz::db::Database d(serverName, Credentials());
    d.open();
    voriz::db::Transaction tr(d);
    tr.start();
    voriz::db::Query q(d, tr, sql);
    q.open();
    std::string v = q.eof() ? "<none>" : q.field(0).isNull() ? "<null>" : q.field(0).asTrimmedText();
    q.close();
    tr.commit();
    d.close();
    return v;
}

bool UpdateFixture::TableExists(const std::string& name)
{
    // Firebird stores unquoted names in upper case, so pass T_KYUYO, not t_kyuyo. Views are also
    // found, as they have rows in this table.
    return Scalar("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + name + "'") == "1";
}

std::vector<std::string> UpdateFixture::LogTexts() const
{
    std::vector<std::string> out;
    // Kind 'x' with text "abc" becomes "x abc".
    for (const auto& l : log.lines)
        out.push_back(std::string(1, l.kind) + " " + l.text);
    return out;
}

std::vector<std::string> UpdateFixture::StepErrors() const
{
    return stepErrors;
}

} // namespace updtest
