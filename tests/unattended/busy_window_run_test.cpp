// The unattended window through a whole run as the operator sees it. The run works on a
// thread of its own, so in every phase (the checks, service stop, backup, the wait after the
// service start, a long statement of a script, the restore after the script failed) the busy window
// keeps playing and says what it waits for, and × is answered at once with the refusal
// while the run goes on behind the box.
#include "unattended/batch_fixture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <map>
#include <set>

#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/qt_prompter.h"

using namespace batchtest;
using namespace voriz;

namespace {

const std::string kRefusal = "処理中は終了できません。処理が終わるまでお待ち下さい。";

// The operator: a message box is a real modal box that they read for a while before
// pressing OK (the busy window stands aside meanwhile). The moment each box came up is kept.
class ReadingOperator : public ScriptedPrompter {
public:
    QElapsedTimer* clock = nullptr;
    std::vector<qint64> refusalsUpAt;   // the boxes that refuse the close
    static constexpr int kReadMs = 1100;

protected:
    void MessageHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon) override
    {
        if (text == kRefusal)
            refusalsUpAt.push_back(clock->elapsed());
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, WidgetOf(parent));
        QTimer::singleShot(kReadMs, &box, &QMessageBox::accept);
        box.exec();
        ScriptedPrompter::MessageHere(parent, caption, text, icon);
    }
};

// What the window thread saw of one phase of the run.
struct Phase {
    qint64 shownMs = 0;        // the busy window was up (not standing aside for a box)
    int frames = 0;            // frames its clip painted meanwhile
    std::set<std::string> details;
    qint64 pressedAt = -1;     // × (a close request, as the window manager sends it)
    qint64 boxAfterMs = -1;    // from the press until the refusal was up
    int reportsDuringBox = 0;  // log lines and busy window texts that came while it was up
};

// The phase the busy window shows; "" while it is down.
std::string PhaseOf(bool restoring)
{
    if (!frmAnime->InUse())
        return {};
    const std::string title = frmAnime->lblTitle->text().toStdString();
    if (title == "更新内容の確認中")
        return "checks";
    if (title == "ＤＢサービス停止待機中")
        return "stop";
    if (title == "データベースバックアップ中")
        return "backup";
    if (title == "ＤＢサービス開始待機中")
        return "wait";
    if (title.find("スクリプト実行中") != std::string::npos)
        return restoring ? "restore" : "scripts";
    return title;
}

} // namespace

TEST_F(BatchRun, TheBusyWindowPlaysAndTheCloseBoxIsAnsweredInEveryPhaseWhileTheRunGoesOn)
{
    REQUIRE_SERVER();
    // A database large enough that its copy takes a moment.
    {
        db::Database d("127.0.0.1:" + db_, {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()});
        d.open();
        db::Transaction t(d);
        t.start();
        d.executeImmediate("create table FILLER (B varchar(32000))", t);
        t.commit();
        t.start();
        d.executeImmediate("execute block as declare i integer = 0; begin while (i < 1500) do begin "
                           "insert into FILLER values (lpad('', 32000, uuid_to_char(gen_uuid()))); i = i + 1; end end",
                           t);
        t.commit();
        d.close();
    }
    // ML00014 keeps the server busy for 5 seconds (the wait is shown from the third), then fails:
    // the database is put back.
    testenv::WriteBytes(scripts_ + "ML00014.sql",
                        "SET TERM ^ ;\r\n"
                        "EXECUTE BLOCK AS DECLARE t TIMESTAMP; BEGIN t = DATEADD(5 SECOND TO CAST('NOW' AS TIMESTAMP)); "
                        "WHILE (CAST('NOW' AS TIMESTAMP) < t) DO BEGIN END END^\r\n"
                        "SET TERM ; ^\r\n"
                        "INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n");

    QElapsedTimer clock;
    clock.start();
    ReadingOperator op;
    op.clock = &clock;
    SetPrompter(&op);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(demo_ + "/UPD"));
    TfrmAuto::OverrideProgramFolder(demo_ + "/QUENMARK/UPD");
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    ASSERT_NE(frmAuto, nullptr);
    frmAuto->show();

    std::map<std::string, Phase> phases;
    std::vector<std::string> order;
    std::string current;       // the last phase the busy window showed
    bool restoring = false;
    qint64 last = clock.elapsed(), longestGapMs = 0;
    int paints = frmAnime->anmCopy->Paints();
    std::string title, detail;
    int reports = 0;
    frmLogForm->onLine = [&](LogKind, const QString& line) {
        ++reports;
        // The statement failed: what follows in the script's busy window is the restore.
        restoring = restoring || (current == "scripts" && line.contains(QStringLiteral("失敗しました")));
    };
    size_t boxesSeen = 0;
    int reportsAtBox = 0;
    std::string boxPhase;
    // Every 10 ms on the window thread: how long since the last tick (the window thread
    // held), what the busy window shows, and × once in each phase.
    QTimer sampler;
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - last);
        const std::string t = frmAnime->lblTitle->text().toStdString();
        const std::string d = frmAnime->lblSyori->text().toStdString();
        if (t != title || d != detail)
            ++reports;
        title = t;
        detail = d;
        const std::string phase = PhaseOf(restoring);
        if (!phase.empty()) {
            if (phase != current && std::find(order.begin(), order.end(), phase) == order.end())
                order.push_back(phase);
            current = phase;
        }
        const int painted = frmAnime->anmCopy->Paints();
        if (!current.empty()) {
            Phase& p = phases[current];
            if (frmAnime->isVisible()) {
                p.shownMs += now - last;
                p.frames += painted - paints;
            }
            p.details.insert(d);
            // × in the statement's phase once the server wait shows.
            const bool ready = current != "scripts" || d.find("サーバーの応答を待っています") != std::string::npos;
            if (!phase.empty() && p.pressedAt < 0 && ready) {
                p.pressedAt = now;
                QCoreApplication::postEvent(frmAuto, new QCloseEvent);
            }
        }
        paints = painted;
        last = now;
        // A box came up: for which press, how fast; the reports while it is up.
        if (op.refusalsUpAt.size() > boxesSeen) {
            boxesSeen = op.refusalsUpAt.size();
            for (auto& [name, p] : phases)
                if (p.pressedAt >= 0 && p.boxAfterMs < 0) {
                    p.boxAfterMs = op.refusalsUpAt.back() - p.pressedAt;
                    boxPhase = name;
                    reportsAtBox = reports;
                    break;
                }
        }
        if (!boxPhase.empty() && now - op.refusalsUpAt.back() < ReadingOperator::kReadMs)
            phases[boxPhase].reportsDuringBox = reports - reportsAtBox;
    });
    sampler.start();
    const TfrmAuto::RunOutcome outcome = frmAuto->btnUpdateClick();
    sampler.stop();
    const std::string log = frmLogForm->PlainText().toStdString();
    frmLogForm->onLine = nullptr;
    DestroyWindows();
    TfrmAuto::OverrideProgramFolder("");
    QDir::setCurrent(cwd);
    SetPrompter(nullptr);

    EXPECT_EQ(outcome, TfrmAuto::RunOutcome::Failed) << log;
    EXPECT_NE(log.find("▲ＤＢの復元に成功しました。"), std::string::npos) << log;
    svctest::WaitListening(true);
    EXPECT_EQ(Version(), "ML00012");
    // One refusal for each press.
    int refusals = 0;
    for (const auto& c : op.CallsOf("message"))
        refusals += c.text == kRefusal;
    EXPECT_EQ(refusals, static_cast<int>(order.size()));

    std::string seen;
    for (const std::string& name : order) {
        const Phase& p = phases[name];
        seen += name + ": " + std::to_string(p.shownMs) + " ms shown, " + std::to_string(p.frames) + " frames, × box after " +
                std::to_string(p.boxAfterMs) + " ms, " + std::to_string(p.reportsDuringBox) + " reports meanwhile;";
        for (const std::string& d : p.details)
            seen += " \"" + d + "\"";
        seen += "\n";
    }
    // (The checks before the stop may be over before the window thread looks.)
    std::vector<std::string> phasesSeen = order;
    std::erase(phasesSeen, "checks");
    EXPECT_EQ(phasesSeen, (std::vector<std::string>{"stop", "backup", "wait", "scripts", "restore"})) << seen;
    for (const std::string& name : order) {
        SCOPED_TRACE(name);
        const Phase& p = phases[name];
        EXPECT_GE(p.boxAfterMs, 0) << seen;
        EXPECT_LT(p.boxAfterMs, 300) << seen;
        // The run went on behind the box.
        EXPECT_GT(p.reportsDuringBox, 0) << seen;
        // The clip played whenever the busy window was up for a while.
        if (p.shownMs >= 500) {
            EXPECT_GE(p.frames * 1000.0 / p.shownMs, 5.0) << seen;
        }
    }
    // The window thread was never held.
    EXPECT_LT(longestGapMs, 300) << seen;
    // What the run waited for was on the busy window.
    auto shown = [&](const std::string& phase, const std::string& part) {
        for (const std::string& d : phases[phase].details)
            if (d.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(shown("stop", " 秒経過")) << seen;
    EXPECT_TRUE(shown("backup", "qk_bk01.gdb ]の作成中")) << seen;
    EXPECT_TRUE(shown("wait", "4 / 5 秒")) << seen;
    EXPECT_TRUE(shown("scripts", "ML00014.sql ]の2行目の文の実行でサーバーの応答を待っています（4 秒経過、上限 ")) << seen;
    EXPECT_TRUE(shown("restore", "ＤＢの復元中・・・")) << seen;
}
