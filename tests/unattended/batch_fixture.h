#pragma once
// The unattended update end to end, as the run command starts it without a display: the
// demo suite laid out by scripts/demo-suite.sh, then voriz-batch on it, with the real
// Firebird service stopped and started by the run.
#include <QProcess>
#include <QStringList>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "app/auto_config.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "platform/processes.h"
#include "service/service_guard.h"
#include "support/testenv.h"

namespace batchtest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline RunResult RunProgram(const std::string& program, const QStringList& args, const std::string& cwd,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(QString::fromStdString(program), args);
    p.waitForFinished(300000);
    RunResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every file and folder below root with the size of each file, sorted.
inline std::vector<std::string> Files(const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
    std::sort(out.begin(), out.end());
    return out;
}

// The first process of that name that runs (the database server "firebird", its guardian
// "fbguard"); 0 when none runs.
inline pid_t ProcessPid(const std::string& name)
{
    const std::vector<voriz::RunningProcess> found = voriz::RunningProcessesNamed({name});
    return found.empty() ? 0 : found.front().pid;
}

// The page types of the pages that differ between two images of one database file (the
// type is the first byte of a page; the page size is the 16-bit number at offset 16 of the
// header page). Sizes that differ give {0}.
inline std::set<int> ChangedPageTypes(const std::string& before, const std::string& after)
{
    if (before.size() != after.size() || before.size() < 18)
        return {0};
    const std::size_t page = static_cast<unsigned char>(before[16]) |
                             static_cast<unsigned char>(before[17]) << 8;
    std::set<int> types;
    for (std::size_t at = 0; at < before.size(); at += page)
        if (before.compare(at, page, after, at, page) != 0)
            types.insert(static_cast<unsigned char>(after[at]));
    return types;
}

// True when after is the database before was: only the pages that every attachment writes
// may differ, the header page (its counters) and the transaction inventory page. A run reads
// the database through the server before it stops the service, as its preview does.
inline bool SameDatabase(const std::string& before, const std::string& after)
{
    const std::set<int> changed = ChangedPageTypes(before, after);
    return std::all_of(changed.begin(), changed.end(), [](int type) { return type == 1 || type == 3; });
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo_ = dir_.path().string() + "/demo";
        bin_ = VORIZ_BINARY_DIR;
        const std::string repo = fs::path(VORIZ_FIXTURES).parent_path().parent_path().string();
        auto r = RunProgram("bash", {QString::fromStdString(repo + "/scripts/demo-suite.sh"),
                                      QString::fromStdString(demo_), QString::fromStdString(bin_)},
                            dir_.path().string());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        db_ = demo_ + "/db/tolvex.gdb";
        scripts_ = demo_ + "/QUENMARK/UPD/SCRIPT/QUENMARK/";
    }
    RunResult Batch(const QStringList& args = {"MLXXX_TOLVEX.GDB"})
    {
        return RunProgram(demo_ + "/QUENMARK/UPD/voriz-batch", args, demo_ + "/UPD");
    }
    std::string Version()
    {
        voriz::db::Database d("127.0.0.1:" + db_, {"USER_NAME=" + testenv::ServerUser(),
                                                   "PASSWORD=" + testenv::ServerPassword()});
        d.open();
        voriz::db::Transaction t(d);
        t.start();
        voriz::db::Statement q(d, t, "select SCRIPT_VER from TBL_SEIKYU_PASSWORD");
        q.open();
        std::string v = q.field("SCRIPT_VER").asText();
        t.commit();
        d.close();
        return v;
    }
    std::string LogFile() { return voriz::ToUtf8Lossy(testenv::ReadBytes(demo_ + "/UPD/voriz_azivaz.Log")); }
    // Makes ML00014 keep the server busy for a while, starts a run and kills it (SIGKILL) once
    // its log says that ML00014 runs: ML00013 is then committed, the run's backup made.
    // Returns what the killed run wrote to its terminal; "" when it never got there.
    std::string KillRunDuringSlowScript()
    {
        testenv::WriteBytes(scripts_ + "ML00014.sql",
                            "SET TERM ^ ;\r\n"
                            "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 20000000) DO i = i + 1; END^\r\n"
                            "SET TERM ; ^\r\n");
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(demo_ + "/UPD"));
        p.start(QString::fromStdString(demo_ + "/QUENMARK/UPD/voriz-batch"), {"MLXXX_TOLVEX.GDB"});
        if (!p.waitForStarted())
            return {};
        const std::string logPath = demo_ + "/UPD/voriz_azivaz.Log";
        bool seen = false;
        while (!seen && p.state() == QProcess::Running) {
            p.waitForFinished(20);
            seen = fs::exists(logPath) && Has(voriz::ToUtf8Lossy(testenv::ReadBytes(logPath)), "ML00014.sql ]を実行。");
        }
        // Only a run that is still going: the id of one that has ended is 0, and a kill of 0
        // would hit this whole process group.
        if (p.state() != QProcess::NotRunning && p.processId() > 0)
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(60000);
        return seen ? p.readAllStandardOutput().toStdString() + " " : std::string();
    }

    svctest::ServiceGuard guard_;
    testenv::TempDir dir_;
    std::string demo_, bin_, db_, scripts_;
};

} // namespace batchtest
