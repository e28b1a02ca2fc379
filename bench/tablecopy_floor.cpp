// Speed and memory of the direct copy of voriz-copy, side by side with the floor where the rows
// never leave the server: isql-fb running one EXECUTE BLOCK that reads the source with
// EXECUTE STATEMENT ... ON EXTERNAL DATA SOURCE and inserts every row.
//
//   bench_tablecopy_floor [ROWS] [FOLDER] [ROUNDS]
//       (defaults: 1000000 rows, folder /dev/shm/voriz_bench, 5 rounds)
//
// Shapes of table, each made once as the source (credentials of the server from ISC_USER /
// ISC_PASSWORD):
//   ten columns   ROWS rows: integers, scaled decimals, a date, a timestamp, Shift-JIS names
//   wide rows     ROWS/4 rows of 40 columns (numbers, decimals, dates, texts)
//   blobs         ROWS/20 rows: a Shift-JIS text blob, a binary blob and a text
//   CP932 text    ROWS/2 rows of ten Shift-JIS texts (trail bytes 0x5C, half-width kana,
//                 full-width blanks, CHAR columns)
// Each is copied embedded and through the server on 127.0.0.1, ROUNDS times in turn: the
// floor, then voriz-copy as shipped, each into a new empty target (forced writes on), whose
// rows and sums are checked against the source after every run. A line gives the median and
// the best wall time of each, the ratio of the medians and the peak resident memory of the
// process (voriz-copy, or isql-fb with the engine inside when embedded). One run more sends
// the rows through the program (voriz-copy --no-server-copy), as a table that cannot be
// copied inside the server goes. BENCH_ONLY=text runs only the lines whose label holds the
// text.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "db/db.h"
#include "platform/codepage.h"

using namespace voriz;
using bench::Median;
namespace fs = std::filesystem;

namespace {

struct Column {
    std::string name, type;
    bool text = false;   // compared trimmed, blank as NULL (as the copy stores it)
    bool blob = false;
};

struct Shape {
    std::string label, table;
    std::vector<Column> columns;
    int rows = 0;
    // Binds row i's values to the source's INSERT.
    std::function<void(db::Statement&, int)> fill;
};

std::string Sj(const char* utf8) { return FromUtf8(utf8); }

// Shift-JIS words with the trail byte 0x5C (表, ソ, 十, 能) and others.
const std::vector<std::string>& Words()
{
    static const std::vector<std::string> w = {Sj("表示"), Sj("ソフト"), Sj("十能"), Sj("髙橋"), Sj("一郎"),
                                               Sj("ﾀｶﾊｼ"), Sj("株式会社"), Sj("扶養"), Sj("　"), Sj("給与"),
                                               Sj("北海道"), Sj("ﾃﾞｰﾀ")};
    return w;
}

std::string Words(int i, int n)
{
    std::string s;
    for (int k = 0; k < n; ++k)
        s += Words()[static_cast<std::size_t>((i * 7 + k * 3) % Words().size())];
    return s;
}

template <class T>
std::string_view Raw(const T& v)
{
    return std::string_view(reinterpret_cast<const char*>(&v), sizeof v);
}

std::vector<Shape> Shapes(int rows)
{
    std::vector<Shape> s;
    {
        Shape t{"ten columns", "BIG", {}, rows, {}};
        t.columns = {{"ID", "integer not null primary key"}, {"QTY", "smallint"}, {"NO64", "bigint"},
                     {"AMOUNT", "numeric(12,2)"}, {"RATE", "numeric(9,4)"}, {"BIRTH", "date"},
                     {"UPDATED", "timestamp"}, {"NAME", "varchar(40)", true}, {"KANA", "varchar(40)", true},
                     {"CODE", "char(6)", true}};
        const std::string name = Sj("髙橋　一郎"), kana = Sj("ﾀｶﾊｼ ｲﾁﾛｳ");
        t.fill = [name, kana](db::Statement& s, int i) {
            s.param(0).setInt64(i);
            s.param(1).setInt64(i % 30000);
            s.param(2).setInt64(9000000000000LL + i);
            const int64_t amount = i * 137LL, rate = i % 100000;
            s.param(3).setRaw(SQL_INT64, Raw(amount), -2);
            s.param(4).setRaw(SQL_INT64, Raw(rate), -4);
            const ISC_DATE dt = 50000 + i % 20000;
            s.param(5).setRaw(SQL_TYPE_DATE, Raw(dt));
            const ISC_TIMESTAMP ts{58000 + i % 3000, static_cast<ISC_TIME>((i * 7919LL) % 864000000LL)};
            s.param(6).setRaw(SQL_TIMESTAMP, Raw(ts));
            s.param(7).setText(name + std::to_string(i));
            s.param(8).setText(kana);
            s.param(9).setText(i % 7 ? "A" + std::to_string(i % 1000) : "");
        };
        s.push_back(t);
    }
    {
        Shape t{"wide rows", "WIDE", {}, std::max(1, rows / 4), {}};
        t.columns.push_back({"ID", "integer not null primary key"});
        for (int k = 1; k <= 39; ++k) {
            const std::string n = "C" + std::to_string(k);
            switch (k % 4) {
            case 0: t.columns.push_back({n, "integer"}); break;
            case 1: t.columns.push_back({n, "numeric(15,2)"}); break;
            case 2: t.columns.push_back({n, k % 8 == 2 ? "date" : "timestamp"}); break;
            default: t.columns.push_back({n, "varchar(" + std::to_string(20 + k) + ")", true}); break;
            }
        }
        const std::vector<Column> cols = t.columns;
        t.fill = [cols](db::Statement& s, int i) {
            s.param(0).setInt64(i);
            for (int k = 1; k <= 39; ++k) {
                switch (k % 4) {
                case 0: s.param(k).setInt64((i * 31 + k) % 1000000); break;
                case 1: {
                    const int64_t v = (i * 1234567LL + k) % 100000000000LL;
                    s.param(k).setRaw(SQL_INT64, Raw(v), -2);
                    break;
                }
                case 2:
                    if (k % 8 == 2) {
                        const ISC_DATE d = 40000 + (i + k) % 30000;
                        s.param(k).setRaw(SQL_TYPE_DATE, Raw(d));
                    } else {
                        const ISC_TIMESTAMP ts{50000 + (i + k) % 9000, static_cast<ISC_TIME>((i * 13LL + k) % 864000000LL)};
                        s.param(k).setRaw(SQL_TIMESTAMP, Raw(ts));
                    }
                    break;
                default:
                    if ((i + k) % 11 == 0)
                        s.param(k).setNull();
                    else
                        s.param(k).setText(k % 3 ? "item-" + std::to_string(i % 5000 + k) : Words(i + k, 4));
                    break;
                }
            }
        };
        s.push_back(t);
    }
    {
        Shape t{"blobs", "BLOBS", {}, std::max(1, rows / 20), {}};
        t.columns = {{"ID", "integer not null primary key"}, {"MEMO", "blob sub_type 1", true, true},
                     {"PIC", "blob sub_type 0", false, true}, {"NOTE", "varchar(100)", true}};
        t.fill = [](db::Statement& s, int i) {
            s.param(0).setInt64(i);
            if (i % 3 == 0) {
                s.param(1).setNull();
            } else {
                std::string memo;
                // Line ends inside the text only: the copy trims them at its ends.
                for (int k = 0; k < 10 + i % 90; ++k)
                    memo += (k % 5 == 4 ? "\r\n" : "") + Words(i + k, 3);
                s.param(1).setBlob(memo, 1);
            }
            std::string pic(200 + (i * 37) % 8000, '\0');
            for (std::size_t k = 0; k < pic.size(); ++k)
                pic[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
            s.param(2).setBlob(pic, 0);
            s.param(3).setText(Words(i, 5));
        };
        s.push_back(t);
    }
    {
        Shape t{"CP932 text", "KANJI", {}, std::max(1, rows / 2), {}};
        t.columns = {{"ID", "integer not null primary key"}};
        for (int k = 1; k <= 8; ++k)
            t.columns.push_back({"T" + std::to_string(k), "varchar(" + std::to_string(k * 16) + ")", true});
        t.columns.push_back({"C1", "char(16)", true});
        t.columns.push_back({"C2", "char(40)", true});
        t.fill = [](db::Statement& s, int i) {
            s.param(0).setInt64(i);
            for (int k = 1; k <= 8; ++k)
                s.param(k).setText(Words(i * k, k * 2));
            s.param(9).setText(Words(i, 2));
            s.param(10).setText(i % 4 ? Words(i, 4) + Sj("ｱｲｳ") : "");
        };
        s.push_back(t);
    }
    return s;
}

std::string CreateTable(const Shape& s)
{
    std::string c = "create table " + s.table + " (";
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        c += (i ? ", " : "") + s.columns[i].name + " " + s.columns[i].type;
    return c + ")";
}

void GiveToServer(const std::string& f)
{
    if (const group* g = getgrnam("firebird")) {
        if (chown(f.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    }
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write,
                    fs::perm_options::replace);
}

void MakeEmpty(const std::string& file, const Shape& s)
{
    fs::remove(file);
    db::Database d(file);
    d.create("PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    db::Transaction t(d);
    t.start();
    d.executeImmediate(CreateTable(s), t);
    t.commit();
    d.close();
    GiveToServer(file);
}

void MakeSource(const std::string& file, const Shape& s)
{
    MakeEmpty(file, s);
    db::Database d(file);
    d.open();
    db::Transaction t(d);
    t.start();
    std::string sql = "insert into " + s.table + " values (";
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        sql += i ? ",?" : "?";
    db::Statement ins(d, t, sql + ")");
    for (int i = 1; i <= s.rows; ++i) {
        s.fill(ins, i);
        ins.execute();
        if (i % 100000 == 0) {
            t.commitRetaining();
        }
    }
    t.commit();
    d.close();
}

// Rows and sums of the table as the copy stores it (texts trimmed, blank ones NULL).
std::string Sums(const std::string& file, const Shape& s)
{
    std::string q = "select count(*)";
    for (const auto& c : s.columns) {
        if (c.blob)
            q += ", count(" + c.name + "), sum(octet_length(" + c.name + "))";
        else if (c.text)
            q += ", count(nullif(trim(" + c.name + "), '')), sum(mod(hash(nullif(trim(" + c.name + "), '')), 1000003))";
        else
            q += ", count(" + c.name + "), sum(mod(hash(" + c.name + "), 1000003))";
    }
    db::Database d(file);
    d.open();
    db::Transaction t(d);
    t.start();
    db::Query r(d, t, q + " from " + s.table);
    r.open();
    std::string out;
    for (int i = 0; i < r.fieldCount(); ++i)
        out += r.field(i).asText() + " ";
    t.commit();
    d.close();
    return out;
}

// The floor's script: the rows read and inserted inside the server.
std::string FloorScript(const Shape& s, const std::string& source)
{
    std::string names, vars, decl;
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
        const auto& c = s.columns[i];
        names += (i ? "," : "") + c.name;
        vars += (i ? ",:V" : ":V") + std::to_string(i);
        std::string type = c.type.substr(0, c.type.find(" not null"));
        decl += "DECLARE V" + std::to_string(i) + " " + type + ";\n";
    }
    return "SET TERM ^;\nEXECUTE BLOCK AS\n" + decl + "BEGIN\n  FOR EXECUTE STATEMENT 'select " + names +
           " from " + s.table + "'\n    ON EXTERNAL DATA SOURCE '" + source + "'\n    INTO " + vars +
           " DO\n    INSERT INTO " + s.table + " (" + names + ") VALUES (" + vars + ");\nEND^\nCOMMIT^\n";
}

struct Run {
    double seconds = 0;
    long rssKb = 0;
    int status = 0;
};

// Runs a program, its output to /dev/null; wall time and peak resident memory.
Run Spawn(const std::vector<std::string>& args)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.rssKb = u.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool Wanted(const std::string& label)
{
    const char* only = std::getenv("BENCH_ONLY");
    return !only || label.find(only) != std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string folder = argc > 2 ? argv[2] : "/dev/shm/voriz_bench";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::string copy = std::string(VORIZ_BINARY_DIR) + "/voriz-copy";
    fs::create_directories(folder);
    if (const group* g = getgrnam("firebird")) {
        if (chown(folder.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) { /* best effort */ }
    }
    fs::permissions(folder, static_cast<fs::perms>(02775), fs::perm_options::replace);
    const std::string src = folder + "/src.fdb", dst = folder + "/dst.fdb", script = folder + "/floor.sql";
    std::printf("rows: %d, folder: %s, %d rounds; median and best wall time, ratio of the medians, peak RSS\n",
                rows, folder.c_str(), rounds);

    for (const Shape& shape : Shapes(rows)) {
        const bool any = Wanted(shape.label + " embedded") || Wanted(shape.label + " server");
        if (!any)
            continue;
        MakeSource(src, shape);
        const std::string expected = Sums(src, shape);
        std::printf("\n%s: %d rows x %zu columns (%.0f MB)\n", shape.label.c_str(), shape.rows,
                    shape.columns.size(), static_cast<double>(fs::file_size(src)) / 1e6);
        std::fflush(stdout);
        for (const bool server : {false, true}) {
            const std::string way = server ? "server" : "embedded";
            const std::string label = shape.label + " " + way;
            if (!Wanted(label))
                continue;
            const std::string prefix = server ? "127.0.0.1:" : "";
            {
                std::ofstream f(script, std::ios::binary | std::ios::trunc);
                f << FloorScript(shape, src);
            }
            std::vector<double> floor, ours;
            long floorRss = 0, ourRss = 0;
            std::string problem;
            auto check = [&](const Run& r, const char* what) {
                if (r.status != 0)
                    problem += std::string(what) + " exit " + std::to_string(r.status) + "; ";
                else if (Sums(dst, shape) != expected)
                    problem += std::string(what) + " rows or sums differ; ";
            };
            for (int r = 0; r < rounds; ++r) {
                MakeEmpty(dst, shape);
                Run f = Spawn({"isql-fb", "-q", "-i", script, prefix + dst});
                check(f, "floor");
                floor.push_back(f.seconds);
                floorRss = std::max(floorRss, f.rssKb);
                MakeEmpty(dst, shape);
                Run c = Spawn({copy, "--all", prefix + src, prefix + dst});
                check(c, "voriz-copy");
                ours.push_back(c.seconds);
                ourRss = std::max(ourRss, c.rssKb);
            }
            const double mf = Median(floor), mo = Median(ours);
            std::printf("  %-9s floor %7.2f s (best %6.2f, %4ld MiB) | voriz-copy %7.2f s (best %6.2f, %4ld MiB) | ratio %.2f%s%s\n",
                        way.c_str(), mf, *std::min_element(floor.begin(), floor.end()), floorRss / 1024, mo,
                        *std::min_element(ours.begin(), ours.end()), ourRss / 1024, mo / mf,
                        problem.empty() ? "" : " | ", problem.c_str());
            std::fflush(stdout);
            if (Wanted(label + " through the program")) {
                MakeEmpty(dst, shape);
                Run c = Spawn({copy, "--no-server-copy", "--all", prefix + src, prefix + dst});
                problem.clear();
                check(c, "through the program");
                std::printf("  %-9s rows through the program (one run) %7.2f s (%4ld MiB) | ratio %.2f%s%s\n",
                            way.c_str(), c.seconds, c.rssKb / 1024, c.seconds / mf, problem.empty() ? "" : " | ",
                            problem.c_str());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
