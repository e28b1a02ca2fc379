// The console's script file runner on an embedded database: statistics, plan, history,
// input clearing, the numbered message window for interpreter failures, the auto-DDL
// setting carried between runs, and the connection made on first use.
#include <QDir>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "ui/frm_message.h"
#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "common/utility.h"
#include "db/db.h"
#include "isql/isql_settings.h"
#include "support/testenv.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"

using namespace voriz;

namespace {

// One message window as the modal hook saw it, copied out as text because the window itself may be
// gone when the test checks it.
struct Shown {
    int number;   // from the summary: 48 / 61
    std::string summary;
    std::string detail;
};

class ScriptRunnerTest : public ::testing::Test {
protected:
    // Builds the console with its helper windows and a small database holding rows 1 and 2. The
    // prompter is set before the windows are made, and the database is closed again so that a test
    // opens it through the console's own connection.
    void SetUp() override
    {
        oldCwd_ = QDir::currentPath();
        // The current folder belongs to the whole process. Moving it into the temporary folder
        // keeps relative script names such as missing.sql away from the real working folder;
        // TearDown moves it back.
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        SetPrompter(&prompter_);
        prompter_.onModal = [this](QDialog* d) {
            // Other dialogs pass through here too, and only message windows are recorded.
            if (auto* m = dynamic_cast<TfrmMessage*>(d))
                shown_.push_back({0, m->SummaryText(), m->DetailText()});
        };
        frmLogForm = new TfrmLogForm;
        frmAnime = new TfrmAnime;
        console_ = new TfrmMain;
        frmMain = console_;

        file_ = dir_.file("suite.gdb");
        db::Database d(file_);
        d.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
        db::Transaction tr(d);
        tr.start();
        d.executeImmediate("create table T (A integer not null primary key, B varchar(10))", tr);
        // Firebird lets a new table be used for data only once its creation is committed, hence
        // the second start before the inserts.
        tr.commit();
        tr.start();
        d.executeImmediate("insert into T values (1, 'a')", tr);
        d.executeImmediate("insert into T values (2, 'b')", tr);
        tr.commit();
        d.close();
    }
    // Ends the open transaction before closing its connection, and both before the console that
    // owns them is deleted. The global pointers are cleared so that no later test finds a deleted
    // window.
    void TearDown() override
    {
        if (console_->ibtTransaction.active())
            console_->ibtTransaction.rollback();
        console_->ibdMain.close();
        delete console_;
        delete frmAnime;
        delete frmLogForm;
        frmMain = nullptr;
        frmAnime = nullptr;
        frmLogForm = nullptr;
        SetPrompter(nullptr);
        QDir::setCurrent(oldCwd_);
    }
    // The console's connection and transaction, as the script update hands them over.
    void UseConsoleConnection()
    {
        console_->ibdMain.setName(file_);
        console_->ibdMain.open();
        console_->ibtTransaction.start();
        console_->ScriptRunner.ScriptDatabase = &console_->ibdMain;
        console_->ScriptRunner.ScriptTransaction = &console_->ibtTransaction;
    }
    // The lines go into the input box as well as to the runner, because the tests check whether a
    // run clears that box or leaves it.
    bool Execute(const std::vector<std::string>& lines)
    {
        QStringList text;
        for (auto& l : lines)
            text << QString::fromStdString(l);
        console_->reSqlInput->setPlainText(text.join('\n'));
        return console_->ExecuteScript(lines);
    }
    // Looks in a transaction of its own, so a table created but not committed elsewhere is not
    // seen. Firebird stores unquoted names in capitals, so name must be given that way.
    bool TableExists(const std::string& name)
    {
        db::Transaction tr(console_->ibdMain);
        tr.start();
        db::Query q(console_->ibdMain, tr,
                    "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + name + "'");
        q.open();
        // The count is 1 or 0, as relation names are unique.
        bool found = q.field(0).asInt64() == 1;
        q.close();
        tr.commit();
        return found;
    }

    testenv::TempDir dir_;
    QString oldCwd_;
    ScriptedPrompter prompter_;
    TfrmMain* console_ = nullptr;
    std::string file_;
    std::vector<Shown> shown_;
};

} // namespace

TEST_F(ScriptRunnerTest, CompletedRunLeavesStatisticsPlanHistoryAndClearsTheInput)
{
    UseConsoleConnection();
    ASSERT_TRUE(Execute({"INSERT INTO T VALUES (3, 'c');", "SELECT A FROM T WHERE A = 3;"}));
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(console_->lvStats->topLevelItemCount(), 10);
    bool planShown = false;
    for (const QString& l : console_->reSQLOutput->toPlainText().split('\n'))
        planShown = planShown || l.startsWith("PLAN");
    EXPECT_TRUE(planShown) << console_->reSQLOutput->toPlainText().toStdString();
    // Both statements of the run make one history entry, not two.
    ASSERT_EQ(console_->QueryHistory.Count(), 1u);
    EXPECT_EQ(console_->QueryHistory.Item(0),
              (std::vector<std::string>{"INSERT INTO T VALUES (3, 'c');", "SELECT A FROM T WHERE A = 3;"}));
    EXPECT_TRUE(console_->reSqlInput->toPlainText().isEmpty());
    // The dataset of the run is shown; the transaction is left open for the caller.
    ASSERT_NE(console_->ScriptRunner.GridSource, nullptr);
    EXPECT_EQ(console_->ScriptRunner.GridSource, console_->ScriptRunner.ScriptDataset.get());
    // The row with A = 3 comes from the insert just before, still uncommitted, so the SELECT must
    // have run in the same transaction.
    EXPECT_EQ(console_->ScriptRunner.GridSource->RecordCount(), 1);
    EXPECT_EQ(console_->ScriptRunner.ScriptTransaction, &console_->ibtTransaction);
    EXPECT_EQ(console_->ScriptRunner.ScriptDDLTransaction, &console_->ibtTransaction);
    EXPECT_TRUE(console_->ibtTransaction.active());
}

TEST_F(ScriptRunnerTest, InterpreterFailuresBecomeTheNumberedMessageAndFalse)
{
    // In the first case the third of four statements fails, and the detail must name that one and
    // not the first or the last.
    UseConsoleConnection();
    struct Case {
        std::vector<std::string> lines;
        std::string summary;
        std::string detailPart;
    } cases[] = {
        {{"INSERT INTO T VALUES (3, 'c');", "UPDATE T SET B = 'x';", "INSERT INTO NOPE VALUES (1);",
          "INSERT INTO T VALUES (4, 'd');"},
         "SQL Error", "Statement: INSERT INTO NOPE VALUES (1)"},
        {{"INPUT missing.sql;"}, "Error occured opening file.", "Unable to open file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        // Without this, the message of the previous round would still be counted in the size check
        // below.
        shown_.clear();
        EXPECT_FALSE(Execute(c.lines));
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].summary, c.summary);
        EXPECT_NE(shown_[0].detail.find(c.detailPart), std::string::npos) << shown_[0].detail;
        // A failed run leaves no statistics and no history entry, and the input stays so that the
        // operator can correct it and try again.
        EXPECT_EQ(console_->lvStats->topLevelItemCount(), 0);
        EXPECT_EQ(console_->QueryHistory.Count(), 0u);
        EXPECT_FALSE(console_->reSqlInput->toPlainText().isEmpty());
    }
    // After the loop shown_ holds the message of the last case, the missing file.
    EXPECT_NE(shown_[0].detail.find("missing.sql"), std::string::npos) << shown_[0].detail;
}

// The numbered message window: its detail opens with a Japanese line that says what failed
// in the operator's terms; the server's or the system's text follows below it.
TEST_F(ScriptRunnerTest, TheNumberedMessageOpensWithAJapaneseLineSayingWhatFailed)
{
    UseConsoleConnection();
    // The expected first line of the key violation stops right after the opening bracket, because
    // the primary key was created without a name and the server makes one up.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string firstLine;
        std::string below;   // kept for support
    } cases[] = {
        {"key violation", {"INSERT INTO T VALUES (1, 'again');"},
         "テーブル「T」に同じキーの行がすでにあります（キー (\"A\" = 1)）。主キー・一意制約「",
         "violation of PRIMARY or UNIQUE KEY constraint"},
        {"missing file", {"INPUT missing.sql;"}, "スクリプトファイル「missing.sql」を開けません。",
         "Unable to open file missing.sql"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown_.clear();
        EXPECT_FALSE(Execute(c.lines));
        ASSERT_EQ(shown_.size(), 1u);
        const std::string& detail = shown_[0].detail;
        const std::string first = detail.substr(0, detail.find('\n'));
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // "begins with".
        EXPECT_EQ(first.rfind(c.firstLine, 0), 0u) << detail;
        EXPECT_TRUE(HasJapanese(first));
        EXPECT_NE(detail.find(c.below), std::string::npos) << detail;
        // The server's or system's text has to start after the first line, not be mixed into it.
        EXPECT_GT(detail.find(c.below), first.size());
    }
}

TEST_F(ScriptRunnerTest, SetAutoDDLIsCarriedIntoTheNextRun)
{
    UseConsoleConnection();
    // With auto-DDL off, the new table belongs to the caller's open transaction, so the rollback
    // below takes it away again.
    EXPECT_FALSE(console_->AutoDDL);
    ASSERT_TRUE(Execute({"CREATE TABLE OFF_T (X INTEGER);"}));
    console_->ibtTransaction.rollback();
    EXPECT_FALSE(TableExists("OFF_T"));

    // The rollback ended the transaction, and the runner needs an active one for the next script.
    console_->ibtTransaction.start();
    // The setting is switched on in a run of its own; the next script does not mention it, so it
    // can only come from the console's AutoDDL.
    ASSERT_TRUE(Execute({"SET AUTODDL ON;"}));
    EXPECT_TRUE(console_->AutoDDL);
    ASSERT_TRUE(Execute({"CREATE TABLE ON_T (X INTEGER);"}));
    // The runner may have ended the transaction itself, so it is checked first. ON_T must survive
    // the rollback because its creation was already committed.
    if (console_->ibtTransaction.active())
        console_->ibtTransaction.rollback();
    EXPECT_TRUE(TableExists("ON_T"));
}

TEST_F(ScriptRunnerTest, WithoutAConnectionTheRunnerMakesItsOwn)
{
    // UseConsoleConnection is deliberately not called here, so the runner starts without a
    // database.
    ASSERT_EQ(console_->ScriptRunner.ScriptDatabase, nullptr);
    ASSERT_TRUE(Execute({"CONNECT '" + file_ + "';", "SELECT COUNT(*) FROM T;"}));
    TScriptRunner& r = console_->ScriptRunner;
    ASSERT_NE(r.ScriptDatabase, nullptr);
    EXPECT_NE(r.ScriptDatabase, &console_->ibdMain);
    EXPECT_TRUE(r.ScriptDatabase->connected());
    // The runner's own connection has separate transactions for table definitions and for data, at
    // positions 0 and 1.
    EXPECT_EQ(r.ScriptDDLTransIndex, 0);
    EXPECT_EQ(r.ScriptTransIndex, 1);
    EXPECT_NE(r.ScriptTransaction, nullptr);
    // A second run reuses the connection.
    ASSERT_TRUE(Execute({"SELECT B FROM T WHERE A = 2;"}));
    EXPECT_EQ(r.GridSource->RecordCount(), 1);
    // TearDown closes only the console's ibdMain. This connection is the runner's own, so its open
    // transactions are rolled back here before it is closed.
    for (int i = 0; i < r.ScriptDatabase->transactionCount(); ++i)
        if (auto* t = r.ScriptDatabase->transaction(i); t && t->active())
            t->rollback();
    r.ScriptDatabase->close();
}
