// The unattended window through a whole update, as an operator sees it: per phase of the run
// (the checks, service stop, backup, the wait after the service start, the scripts with a long
// statement, and with "fail" the restore after the script failed) how long the busy window was
// up, how many frames its clip painted and how often that is per second, the longest time the
// window thread was held (a 10-ms timer's longest gap), what the busy window said it waits
// for, and for a × pressed once in each phase (a close request posted as the window manager
// sends it) how long until the refusal was up; the box stays up a second, and the run goes on
// meanwhile (the log lines and busy window texts that came while it was up).
//
//   bench_busy_window DEMO [GIB] [STATEMENT_SECONDS] [fail]
//       (defaults: 1 GiB, a 20-second statement, the update succeeds)
//
// DEMO is a demo suite (scripts/demo-suite.sh DEMO BUILD) whose database the server of this
// machine serves. Its database is filled to GIB GiB first (a table BENCH_FILL; 0 leaves it),
// and the script ML00014 starts with a statement that keeps the server busy for
// STATEMENT_SECONDS (with "fail" it then fails: the database is put back). The run stops and
// starts the Firebird service: run it in a namespace of its own (/work/shared/tools/fbns NAME
// ...), under xvfb-run -a (with a window manager) for a real X server.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/windows/application.h"
#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"
#include "ui/qt_prompter.h"

using namespace voriz;

namespace {

const std::string kRefusal = "処理中は終了できません。処理が終わるまでお待ち下さい。";

// The operator: a message box is a real modal box that they read for a second before
// pressing OK (the busy window stands aside meanwhile). When each refusal came up is kept.
class Operator : public ScriptedPrompter {
public:
    QElapsedTimer* clock = nullptr;
    std::vector<qint64> refusalsUpAt;
    static constexpr int kReadMs = 1000;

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

struct Phase {
    qint64 upMs = 0;           // the busy window was in use (also while it stood aside)
    qint64 shownMs = 0;        // ... and on the screen
    int frames = 0;            // frames its clip painted while on the screen
    qint64 longestGapMs = 0;   // the window thread's longest hold
    std::string waitedFor;     // the longest detail line seen
    qint64 pressedAt = -1;
    qint64 boxAfterMs = -1;
    int reportsDuringBox = 0;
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
        return "service stop";
    if (title == "データベースバックアップ中")
        return "backup";
    if (title == "ＤＢサービス開始待機中")
        return "service start, wait";
    if (title.find("スクリプト実行中") != std::string::npos)
        return restoring ? "restore" : "scripts";
    return title;
}

void Fill(const std::string& database, double gib)
{
    db::Database d("127.0.0.1:" + database, {"USER_NAME=" + AppSettings().dbUser, "PASSWORD=" + AppSettings().dbPassword});
    d.open();
    {
        db::Transaction t(d);
        t.start();
        d.executeImmediate("create table BENCH_FILL (B varchar(32000))", t);
        t.commit();
    }
    const long long rows = static_cast<long long>(gib * 1024 * 1024 * 1024 / 32000);
    db::Transaction t(d);
    t.start();
    d.executeImmediate("execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                           ") do begin insert into BENCH_FILL values (lpad('', 32000, uuid_to_char(gen_uuid()))); "
                           "i = i + 1; end end",
                       t);
    t.commit();
    d.close();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_busy_window DEMO [GIB] [STATEMENT_SECONDS]\n");
        return 2;
    }
    const std::string demo = std::filesystem::absolute(argv[1]).string();
    const double gib = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int statementSeconds = argc > 3 ? std::atoi(argv[3]) : 20;
    const bool fail = argc > 4 && std::string(argv[4]) == "fail";
    VorizApplication app(argc, argv);
    SetUpApplicationLook();

    const std::string database = demo + "/db/tolvex.gdb";
    if (gib > 0) {
        std::fprintf(stderr, "filling %s to %.2f GiB ...\n", database.c_str(), gib);
        Fill(database, gib);
    }
    std::fprintf(stderr, "database: %.2f GiB\n", std::filesystem::file_size(database) / 1073741824.0);
    {
        const std::string script = demo + "/QUENMARK/UPD/SCRIPT/QUENMARK/ML00014.sql";
        std::ifstream in(script, std::ios::binary);
        const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << "SET TERM ^ ;\r\nEXECUTE BLOCK AS DECLARE t TIMESTAMP; BEGIN t = DATEADD(" << statementSeconds
            << " SECOND TO CAST('NOW' AS TIMESTAMP)); WHILE (CAST('NOW' AS TIMESTAMP) < t) DO BEGIN END END^\r\n"
               "SET TERM ; ^\r\n"
            << (fail ? std::string("INSERT INTO NO_SUCH_TABLE VALUES (1);\r\n") : rest);
    }

    QElapsedTimer clock;
    clock.start();
    Operator op;
    op.clock = &clock;
    SetPrompter(&op);
    QDir::setCurrent(QString::fromStdString(demo + "/UPD"));
    TfrmAuto::OverrideProgramFolder(demo + "/QUENMARK/UPD");
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    frmAuto->show();

    std::vector<std::string> order;
    std::map<std::string, Phase> phases;
    std::string current;
    bool restoring = false;
    qint64 last = clock.elapsed(), longestGapMs = 0;
    int paints = frmAnime->anmCopy->Paints();
    int overlaps = 0;
    int reports = 0;
    std::string title, detail;
    frmLogForm->onLine = [&](LogKind, const QString& line) {
        ++reports;
        restoring = restoring || (current == "scripts" && line.contains(QStringLiteral("失敗しました")));
    };
    size_t boxesSeen = 0;
    int reportsAtBox = 0;
    std::string boxPhase;
    QTimer sampler;
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - last;
        longestGapMs = std::max(longestGapMs, gap);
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
        if (!phase.empty()) {
            Phase& p = phases[phase];
            p.upMs += gap;
            p.longestGapMs = std::max(p.longestGapMs, gap);
            if (frmAnime->isVisible()) {
                p.shownMs += gap;
                p.frames += painted - paints;
            }
            if (d.size() > p.waitedFor.size())
                p.waitedFor = d;
            // × once in each phase; in the scripts' once the server wait shows.
            const bool ready = phase != "scripts" || d.find("サーバーの応答を待っています") != std::string::npos;
            if (p.pressedAt < 0 && ready) {
                p.pressedAt = now;
                QCoreApplication::postEvent(frmAuto, new QCloseEvent);
            }
        }
        paints = painted;
        if (frmAnime->isVisible() && frmProgressBar && frmProgressBar->isVisible() &&
            frmAnime->frameGeometry().intersects(frmProgressBar->frameGeometry()))
            ++overlaps;
        last = now;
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
        if (!boxPhase.empty() && now - op.refusalsUpAt.back() < Operator::kReadMs)
            phases[boxPhase].reportsDuringBox = reports - reportsAtBox;
    });
    sampler.start();
    const TfrmAuto::RunOutcome outcome = frmAuto->btnUpdateClick();
    sampler.stop();
    const std::string log = frmLogForm->PlainText().toStdString();
    frmLogForm->onLine = nullptr;
    DestroyWindows();
    SetPrompter(nullptr);

    const bool expected = outcome == (fail ? TfrmAuto::RunOutcome::Failed : TfrmAuto::RunOutcome::Succeeded);
    std::printf("outcome: %s%s; %.1f s in all; window thread held at most %lld ms; progress window over the busy "
                "window in %d samples\n",
                outcome == TfrmAuto::RunOutcome::Succeeded ? "succeeded" : "failed", expected ? "" : " (NOT AS ASKED)",
                clock.elapsed() / 1000.0, static_cast<long long>(longestGapMs), overlaps);
    std::printf("%-22s %8s %8s %7s %6s %8s %9s %8s  %s\n", "phase", "up s", "shown s", "frames", "fps", "held ms",
                "× to box", "reports", "longest detail shown");
    for (const std::string& name : order) {
        const Phase& p = phases[name];
        std::printf("%-22s %8.2f %8.2f %7d %6.1f %8lld %9lld %8d  %s\n", name.c_str(), p.upMs / 1000.0,
                    p.shownMs / 1000.0, p.frames, p.shownMs > 0 ? p.frames * 1000.0 / p.shownMs : 0.0,
                    static_cast<long long>(p.longestGapMs), static_cast<long long>(p.boxAfterMs), p.reportsDuringBox,
                    p.waitedFor.c_str());
    }
    if (!expected)
        std::printf("%s\n", log.c_str());
    return expected ? 0 : 1;
}
