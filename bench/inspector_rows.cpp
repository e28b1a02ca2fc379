// Opening and scrolling a large table on the inspector's Data page.
//   bench_inspector_rows [rows] [folder] [picture.png]
// Makes a database of one table with the given number of rows (default 1,000,000) in the
// folder (default a temporary one, embedded; an existing database there is used again),
// opens the inspector's Data page on it, scrolls the grid down until every row is read
// (one chunk each time the end is reached), then back up to the first row half a chunk
// at a time, and jumps once from the bottom to the top and back. The scrolling runs
// inside the event loop, as a user's would; a timer ticking every millisecond measures
// the longest the loop was kept from answering. Prints the time to the first rows, the
// time of each phase, the largest gap between ticks, the process's resident memory
// (VmRSS) along the way and its peak (VmHWM), the rows whose values are held, and the
// values shown at both ends. Run with QT_QPA_PLATFORM=offscreen or on a display. With a
// picture file the window is also saved as a PNG at the end, with a value typed (not
// posted) into the second row so that the pending-row mark shows, and kept open for 5
// seconds (for a screenshot of the whole desktop). With BENCH_CONNECT set (for example
// "127.0.0.1:") the inspector opens the database through that server instead of embedded
// (the file must then be open to the server's user; ISC_USER/ISC_PASSWORD from the
// environment).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "db/db.h"
#include "inspector/windows/data_grid.h"
#include "inspector/dm_main.h"
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_opener.h"

using namespace voriz;

namespace {

// A line of /proc/self/status in KB: "VmRSS" now, "VmHWM" the peak.
long StatusKb(const char* name)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

long ResidentKb()
{
    return StatusKb("VmRSS");
}

// Rows whose values the model holds (-1 for a model that does not count them).
template <class Table>
int Held(const Table* t)
{
    if constexpr (requires { t->HeldRows(); })
        return t->HeldRows();
    else
        return -1;
}

// Runs step inside the event loop until it returns false; a 1 ms timer measures the
// longest time between two of its ticks (how long the window could not answer).
struct Phase {
    double ms = 0;
    double worstGapMs = 0;
    int steps = 0;
};

Phase RunInLoop(const std::function<bool()>& step)
{
    Phase p;
    QEventLoop loop;
    QElapsedTimer clock, sinceTick;
    QTimer tick, driver;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        p.worstGapMs = std::max(p.worstGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!step()) {
            driver.stop();
            loop.quit();
            return;
        }
        ++p.steps;
    });
    clock.start();
    sinceTick.start();
    tick.start();
    driver.start();
    loop.exec();
    p.ms = clock.nsecsElapsed() / 1e6;
    p.worstGapMs = std::max(p.worstGapMs, sinceTick.nsecsElapsed() / 1e6);
    return p;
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // lines show as they come, also into a file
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
    const char* connect = std::getenv("BENCH_CONNECT");
    auto db = OpenInspectedDatabase(connect ? connect + file : file);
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

    TDataGrid* grid = w.dbgData;
    const int id = t->FieldIndex("ID");
    auto shown = [&](const char* when) {
        const int top = grid->rowAt(0), bottom = grid->rowAt(grid->viewport()->height() - 1);
        std::printf("  %s: rows %d..%d shown, ID %s..%s; memory %ld KB (peak %ld KB); rows held %d\n", when,
                    top, bottom, t->DisplayText(top, id).toUtf8().constData(),
                    t->DisplayText(bottom < 0 ? t->rowCount() - 1 : bottom, id).toUtf8().constData(),
                    ResidentKb(), StatusKb("VmHWM"), Held(t));
    };

    // Down to the end: each time the grid reaches the last row read, the next chunk is read.
    const Phase down = RunInLoop([&] {
        if (!t->canFetchMore(QModelIndex()))
            return false;
        grid->scrollToBottom();
        if (t->FetchedRows() % 100000 == 0)
            std::printf("  %7d rows read, memory %ld KB, rows held %d\n", t->FetchedRows(), ResidentKb(),
                        Held(t));
        return true;
    });
    QApplication::processEvents();
    std::printf("scrolled down through %d rows in %.0f ms (%d steps), largest gap between ticks %.1f ms\n",
                t->FetchedRows(), down.ms, down.steps, down.worstGapMs);
    shown("at the bottom");

    // Up again, half a chunk at a time: every chunk is shown once more.
    int row = t->rowCount() - 1;
    const Phase up = RunInLoop([&] {
        if (row <= 0)
            return false;
        row = std::max(0, row - TIBTable::ChunkRows / 2);
        grid->scrollTo(t->index(row, id), QAbstractItemView::PositionAtTop);
        return true;
    });
    QApplication::processEvents();
    std::printf("scrolled up to the first row in %.0f ms (%d steps), largest gap between ticks %.1f ms\n", up.ms,
                up.steps, up.worstGapMs);
    shown("at the top");

    // One jump to the last row and one back to the first.
    int jumps = 0;
    const Phase jump = RunInLoop([&] {
        if (jumps == 2)
            return false;
        if (jumps++ == 0)
            grid->scrollToBottom();
        else
            grid->scrollToTop();
        return true;
    });
    QApplication::processEvents();
    std::printf("jumped to the bottom and back in %.0f ms, largest gap between ticks %.1f ms\n", jump.ms,
                jump.worstGapMs);
    shown("after the jumps");
    std::printf("peak resident memory (VmHWM) %ld KB\n", StatusKb("VmHWM"));

    if (argc > 3) {
        w.dbgData->scrollToTop();
        const int name = t->FieldIndex("NAME");
        t->setData(t->index(1, name), QStringLiteral("編集中の値"), Qt::EditRole);
        w.dbgData->setCurrentIndex(t->index(1, name));
        app.processEvents();
        w.grab().save(QString::fromLocal8Bit(argv[3]));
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
