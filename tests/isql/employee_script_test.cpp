// Firebird's own example script (employee.sql of the Debian package firebird3.0-examples)
// run through voriz-isql as it ships, compared with what Firebird's isql makes of it: the
// metadata as "isql-fb -x" extracts it and the rows of every table.
#include "db/db.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace voriz;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out;
};

// Runs a shell command; standard error joins standard output.
Ran Shell(const std::string& cmd)
{
    Ran r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[8192];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string Quoted(const std::string& s)
{
    return "'" + s + "'";
}

// The packaged script (it ships compressed), or "" when the package is not installed.
std::string PackagedEmployeeScript()
{
    const Ran r = Shell("dpkg -L firebird3.0-examples");
    if (r.status != 0)
        return {};
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t nl = r.out.find('\n', pos);
        if (nl == std::string::npos)
            nl = r.out.size();
        const std::string line = r.out.substr(pos, nl - pos);
        const std::string name = fs::path(line).filename().string();
        if (name == "employee.sql" || name == "employee.sql.gz")
            return line;
        pos = nl + 1;
    }
    return {};
}

// "isql-fb -x" of a database, its own path taken out of the CREATE DATABASE line and its
// blank lines left out: the interpreter leaves out the blank lines of a statement that
// runs over several lines, so procedure and trigger sources are stored without them.
std::string ExtractedMetadata(const std::string& file)
{
    const Ran r = Shell("isql-fb -x " + Quoted(file));
    EXPECT_EQ(r.status, 0) << r.out;
    std::string text;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t nl = r.out.find('\n', pos);
        if (nl == std::string::npos)
            nl = r.out.size();
        std::string line = r.out.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (const std::size_t p = line.find(file); p != std::string::npos)
            line.replace(p, file.size(), "<db>");
        text += line + '\n';
    }
    return text;
}

// A temporary folder in memory where there is one: both tools commit after every DDL
// statement, and on a disk the waits for the writes make up most of the run.
class MemoryTempDir {
public:
    MemoryTempDir()
    {
        const char* old = std::getenv("TMPDIR");
        if (old)
            saved_ = old;
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec))
            setenv("TMPDIR", "/dev/shm", 1);
        dir_ = std::make_unique<testenv::TempDir>();
        if (old)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const testenv::TempDir& dir() const { return *dir_; }
private:
    std::string saved_;
    std::unique_ptr<testenv::TempDir> dir_;
};

// The interpreter joins the lines of a statement with CR LF, the line end of the suite's
// scripts, where isql keeps the file's own: a text literal over several lines differs in
// its line ends only.
std::string Lf(std::string text)
{
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p))
        text.erase(p, 1);
    return text;
}

// Every row of every user table, as sorted field texts, by table.
std::map<std::string, std::vector<std::string>> AllRows(const std::string& file)
{
    std::map<std::string, std::vector<std::string>> rows;
    db::Database conn(file);
    conn.open();
    db::Transaction tr(conn, {"read", "concurrency"});
    tr.start();
    std::vector<std::string> tables;
    {
        db::Statement q(conn, tr,
                        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL");
        for (q.execute(); !q.eof(); q.next())
            tables.push_back(q.field(0).asText());
    }
    for (const std::string& t : tables) {
        db::Statement q(conn, tr, "SELECT * FROM \"" + t + "\"");
        std::vector<std::string>& out = rows[t];
        for (q.execute(); !q.eof(); q.next()) {
            std::string row;
            for (int i = 0; i < q.fieldCount(); ++i) {
                const db::Field f = q.field(i);
                row += f.trimmedName() + "=";
                if (f.isNull())
                    row += "<null>";
                else if (f.sqlType() == SQL_ARRAY)
                    row += "<array>";
                else
                    row += Lf(f.asText());
                row += '\x1f';
            }
            out.push_back(std::move(row));
        }
        std::sort(out.begin(), out.end());
    }
    tr.commit();
    conn.close();
    return rows;
}

} // namespace

TEST(IsqlEmployeeScript, SameDatabaseAsFirebirdsIsql)
{
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    const std::string packaged = PackagedEmployeeScript();
    const bool haveIsql = Shell("command -v isql-fb").status == 0;
    if (packaged.empty() || !haveIsql) {
        if (ci)
            FAIL() << "firebird3.0-examples and firebird3.0-utils must be installed";
        GTEST_SKIP() << "firebird3.0-examples or isql-fb is not installed";
    }
    const std::string program = std::string(VORIZ_BINARY_DIR) + "/voriz-isql";
    ASSERT_TRUE(fs::exists(program));

    const MemoryTempDir memory;
    const testenv::TempDir& dir = memory.dir();
    const fs::path ours = dir.path() / "ours";
    const fs::path theirs = dir.path() / "theirs";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    const bool gz = fs::path(packaged).extension() == ".gz";
    for (const fs::path& d : {ours, theirs}) {
        const std::string target = Quoted((d / "employee.sql").string());
        const Ran r = Shell((gz ? "gzip -dc " : "cat ") + Quoted(packaged) + " > " + target);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // The script creates 'employee.fdb' in the current folder.
    const Ran mine = Shell("cd " + Quoted(ours.string()) + " && " + Quoted(program) + " employee.sql");
    ASSERT_EQ(mine.status, 0) << mine.out.substr(mine.out.size() > 4000 ? mine.out.size() - 4000 : 0);
    const Ran isql = Shell("cd " + Quoted(theirs.string()) + " && isql-fb -q -bail -i employee.sql");
    ASSERT_EQ(isql.status, 0) << isql.out;

    const std::string ourDb = (ours / "employee.fdb").string();
    const std::string theirDb = (theirs / "employee.fdb").string();
    ASSERT_TRUE(fs::exists(ourDb));
    ASSERT_TRUE(fs::exists(theirDb));

    const std::string ourMeta = ExtractedMetadata(ourDb);
    EXPECT_NE(ourMeta.find("PROCEDURE SHIP_ORDER"), std::string::npos);
    EXPECT_NE(ourMeta.find("CREATE TRIGGER"), std::string::npos);
    EXPECT_EQ(ourMeta, ExtractedMetadata(theirDb));

    const auto ourRows = AllRows(ourDb);
    const auto theirRows = AllRows(theirDb);
    EXPECT_GE(ourRows.size(), 10u);
    std::size_t count = 0;
    for (const auto& [table, rows] : theirRows) {
        SCOPED_TRACE(table);
        count += rows.size();
        const auto it = ourRows.find(table);
        ASSERT_NE(it, ourRows.end());
        EXPECT_EQ(it->second, rows);
    }
    EXPECT_EQ(ourRows.size(), theirRows.size());
    EXPECT_GT(count, 100u);
}
