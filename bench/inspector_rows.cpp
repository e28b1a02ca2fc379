// Opening and scrolling a large table on the inspector's Data page.
//   bench_inspector_rows [rows] [folder] [chunks] [picture.png]
// Makes a database of one table with the given number of rows (default 1,000,000) in the
// folder (default a temporary one, embedded), opens the inspector's Data page on it and
// scrolls the grid to the end of what is read, chunk after chunk, then back and forth over
// the rows read. Prints the time to the first rows, the time of each chunk read, and the
// process's resident memory along the way. Run with QT_QPA_PLATFORM=offscreen or on a
// display. With a picture file the window is also saved as a PNG at the end, with a value
// typed (not posted) into the second row so that the pending-row mark shows, and kept
// open for 5 seconds (for a screenshot of the whole desktop).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "db/db.h"
#include "inspector/data_grid.h"
#include "inspector/dm_main.h"
#include "inspector/frm_object_view.h"
#include "inspector/ib_table.h"
#include "inspector/object_opener.h"

using namespace voriz;

namespace {

long ResidentKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void Make(const std::string& file, int rows)
{
    db::Database db(file);
    db.create("PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    db::Transaction tr(db);
    tr.start();
    db.executeImmediate("create table BIG (ID integer not null, NAME varchar(40), AMOUNT numeric(18,4),"
                        " TS timestamp, NOTE blob sub_type 1)", tr);
    tr.commit();
    tr.start();
    db.executeImmediate("execute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                            ") do begin insert into BIG values (:i, 'name ' || :i, :i * 1.25,"
                            " current_timestamp, 'a note of row ' || :i); i = i + 1; end end",
                        tr);
    tr.commit();
    db.close();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / ("inspector_rows_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "big.fdb").string();

    QElapsedTimer clock;
    clock.start();
    if (!std::filesystem::exists(file))
        Make(file, rows);
    std::printf("database of %d rows ready in %.1f s: %s\n", rows, clock.elapsed() / 1000.0, file.c_str());

    TfrmObjectView w;
    auto db = OpenInspectedDatabase(file);
    SetupObjectView(w, std::move(db), kKindTable, false, {"BIG"}, 0);
    w.resize(900, 600);
    w.show();
    app.processEvents();
    const long before = ResidentKb();
    clock.restart();
    w.pgcProperties->setCurrentWidget(w.tabData);
    app.processEvents();
    const double firstMs = clock.nsecsElapsed() / 1e6;
    TIBTable* t = w.IBTable;
    std::printf("first rows shown after %.1f ms (%d rows read); memory %ld KB -> %ld KB\n", firstMs,
                t->FetchedRows(), before, ResidentKb());

    // Scroll to the end of what was read, again and again: each time one chunk is read.
    const int chunks = argc > 3 ? std::atoi(argv[3]) : 100;
    double worst = 0, total = 0;
    for (int i = 0; i < chunks && t->canFetchMore(QModelIndex()); ++i) {
        clock.restart();
        w.dbgData->scrollToBottom();
        app.processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
        if ((i + 1) % 20 == 0)
            std::printf("  %7d rows read, memory %ld KB, last scroll %.1f ms\n", t->FetchedRows(),
                        ResidentKb(), ms);
    }
    std::printf("scrolling: %d rows read; scroll step with a chunk read: mean %.1f ms, worst %.1f ms\n",
                t->FetchedRows(), total / chunks, worst);

    // Back and forth over the rows read: nothing more is read or kept.
    const long settled = ResidentKb();
    clock.restart();
    QScrollBar* bar = w.dbgData->verticalScrollBar();
    for (int pass = 0; pass < 20; ++pass) {
        for (int v = bar->maximum() - 1; v >= 0; v -= std::max(1, bar->maximum() / 50)) {
            bar->setValue(v);
            app.processEvents();
        }
    }
    std::printf("20 passes back over the rows read: %.0f ms; memory %ld KB -> %ld KB\n",
                clock.nsecsElapsed() / 1e6, settled, ResidentKb());
    if (argc > 4) {
        w.dbgData->scrollToTop();
        const int name = t->FieldIndex("NAME");
        t->setData(t->index(1, name), QStringLiteral("編集中の値"), Qt::EditRole);
        w.dbgData->setCurrentIndex(t->index(1, name));
        app.processEvents();
        w.grab().save(QString::fromLocal8Bit(argv[4]));
        QElapsedTimer hold;
        hold.start();
        while (hold.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 50);
        t->Cancel();
    }
    w.close();
    if (argc <= 2)
        std::filesystem::remove_all(folder);
    return 0;
}
