// "データベースバックアップ" and then "スクリプト実行" pressed on the console: the step frame
// runs the real bodies, the progress window and the message windows appear, and a failing
// script puts the database back from the backup.
#include "update_fixture.h"

#include "ui/frm_message.h"
#include "console/windows/frm_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"
#include "ui/qt_prompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using namespace voriz;

namespace {

class ConsoleScriptStep : public updtest::UpdateFixture {
public:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        prompter.onModal = [this](QDialog* d) {
            if (auto* m = dynamic_cast<TfrmMessage*>(d))
                messages.push_back({m->Caption(), m->SummaryText(), m->DetailText()});
            if (d == frmLogForm)
                shownLogs.push_back(frmLogForm->PlainText().toStdString());
        };
        frmLogForm = new TfrmLogForm;
        frmAnime = new TfrmAnime;
        console = new TfrmMain;
        frmMain = console;
        // The release lies in the test's folder: its list names it relative to the program's
        // folder, as the suite's list does.
        rel = "/" + fs::relative(dir.path(), QCoreApplication::applicationDirPath().toStdString()).string();
        program = dir.path().string();
    }
    void TearDown() override
    {
        delete console;
        delete frmAnime;
        delete frmLogForm;
        frmMain = nullptr;
        frmAnime = nullptr;
        frmLogForm = nullptr;
        UpdateFixture::TearDown();
    }
    void Release(const std::string& script)
    {
        WriteProgramFile("rel/VerList.txt", "ML00013\r\nML00012.sql\r\nML00013.sql\r\n");
        WriteProgramFile("rel/Script/ML00013.sql", script);
        WriteScriptList("Quenmark," + rel + "/rel/VerList.txt," + rel + "/rel/Script/,T_KYUYO\r\n");
        console->dxbeSourceDB->setTextUtf8(dbFile);
        console->dxbeDataBaseNameScript->setTextUtf8(serverName);
        console->dxbeScript->setTextUtf8(scriptList);
    }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto& c : prompter.CallsOf("message")) {
            EXPECT_EQ(c.caption, console->Caption());
            out.push_back(c.text);
        }
        return out;
    }

    TfrmMain* console = nullptr;
    std::string rel;
    std::vector<std::string> shownLogs;
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(ConsoleScriptStep, BackupThenScriptUpdateThroughTheButtons)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    Release("UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n");
    TfrmProgressBar* startup = frmProgressBar;

    console->btnDBBackupClick();
    ASSERT_FALSE(console->BackupFailed);
    console->btnScriptClick();

    ASSERT_EQ(shownLogs.size(), 2u);
    EXPECT_TRUE(Has(shownLogs[1], "▲スクリプト実行が正常に終了しました。")) << shownLogs[1];
    EXPECT_TRUE(Has(shownLogs[1], "▲更新が正常に終了しました。"));
    EXPECT_TRUE(Has(shownLogs[1], "ML00013.sql ]を実行。"));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(frmProgressBar, startup);
    EXPECT_FALSE(console->ibdMain.connected());
    EXPECT_EQ(console->QueryHistory.Count(), 1u);
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
}

TEST_F(ConsoleScriptStep, FailingScriptShowsMessage48AndPutsTheDatabaseBack)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    Release("INSERT INTO T_MASTER VALUES ('B');\r\n"
            "UPDATE T_KYUYO SET GAKU = 0;\r\n"
            "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n");

    console->btnDBBackupClick();
    const std::string beforeStep = testenv::ReadBytes(dbFile);
    console->btnScriptClick();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].summary, "SQL Error");
    EXPECT_TRUE(Has(messages[0].detail, "Statement: INSERT INTO NO_SUCH_TABLE VALUES (1)"));
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "▲更新に失敗したので、データベースは更新前に戻しました。担当者へご連絡ください。"});
    ASSERT_EQ(shownLogs.size(), 2u);
    EXPECT_TRUE(Has(shownLogs[1], "▲スクリプト実行に失敗しました。 - "));
    EXPECT_TRUE(Has(shownLogs[1], "▲ＤＢの復元に成功しました。"));
    EXPECT_FALSE(Has(shownLogs[1], "▲更新が正常に終了しました。"));
    EXPECT_TRUE(svctest::ServiceRunning());
    svctest::WaitListening(true);
    EXPECT_EQ(testenv::ReadBytes(dbFile), beforeStep);
    EXPECT_EQ(Scalar("select count(*) from T_MASTER"), "1");
}

namespace {

// A statement that keeps the server busy for `seconds` (wall time, whatever the machine).
std::string BusyStatement(int seconds)
{
    return "SET TERM ^ ;\r\n"
           "EXECUTE BLOCK AS DECLARE t TIMESTAMP; BEGIN t = DATEADD(" + std::to_string(seconds) +
           " SECOND TO CAST('NOW' AS TIMESTAMP)); WHILE (CAST('NOW' AS TIMESTAMP) < t) DO BEGIN END END^\r\n"
           "SET TERM ; ^\r\n";
}

// The scripted prompter whose message boxes stay up for a while: the operator reading.
class SlowReader : public ScriptedPrompter {
public:
    int readMs = 0;

protected:
    void MessageHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon) override
    {
        QTest::qWait(readMs);
        ScriptedPrompter::MessageHere(parent, caption, text, icon);
    }
};

} // namespace

// The script runs on its own thread: during a long statement the busy window plays, the
// window thread is never held, and × is answered at once and keeps the step going while its
// box is up.
TEST_F(ConsoleScriptStep, ALongStatementLeavesTheWindowsFree)
{
    REQUIRE_SERVER();
    MakeDatabase("ML00012");
    Release(BusyStatement(3) + "UPDATE TBL_SEIKYU_PASSWORD SET SCRIPT_VER = 'ML00013';\r\n");
    SlowReader reader;
    reader.readMs = 4000;   // up from 0.8 s to 4.8 s: past the end of the statement
    SetPrompter(&reader);
    console->show();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0, pressedAt = -1, boxClosedAt = -1, updateEndedAt = -1;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    frmLogForm->onLine = [&](LogKind, const QString& line) {
        if (line.contains(QStringLiteral("▲更新が正常に終了しました。")))
            updateEndedAt = clock.elapsed();
    };
    bool closed = true;
    QTimer::singleShot(800, console, [&] {
        pressedAt = clock.elapsed();
        closed = console->close();
        boxClosedAt = clock.elapsed();
    });
    int frames = -1;
    QTimer::singleShot(300, console, [&] { frames = frmAnime->anmCopy->Paints(); });
    const qint64 window = 2500;
    bool counted = false;
    QTimer::singleShot(300 + window, console, [&] {
        frames = frmAnime->anmCopy->Paints() - frames;
        counted = true;
    });
    tick.start();
    console->btnScriptClick();
    tick.stop();
    SetPrompter(&prompter);

    // × was answered at once (the box came up), and refused.
    EXPECT_FALSE(closed);
    ASSERT_EQ(reader.CallsOf("message").size(), 1u);
    EXPECT_EQ(reader.CallsOf("message")[0].text, "処理中は終了できません。処理が終わるまでお待ち下さい。");
    EXPECT_LT(boxClosedAt - pressedAt - reader.readMs, 300);
    // The box held nothing: the update ended while it was still up.
    ASSERT_GE(updateEndedAt, 0);
    EXPECT_LT(updateEndedAt, boxClosedAt);
    // The window thread was never held, and the busy window played.
    EXPECT_LT(longestGap, 300) << "the window thread was held";
    ASSERT_TRUE(counted);
    EXPECT_GE(frames * 1000.0 / window, 5.0) << frames << " frames in " << window << " ms";
    ASSERT_EQ(reader.CallsOf("modal").size(), 1u);   // the log at the end
    EXPECT_EQ(Scalar("select SCRIPT_VER from TBL_SEIKYU_PASSWORD"), "ML00013");
}
