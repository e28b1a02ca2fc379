// TIBSQLObj: the statistics record of the last SELECT or DML statement, its counters and
// its ten lines.
#include "isql/ibsqlobj.h"

#include "isql/ibsqlobj_detail.h"

#include <cmath>
#include <cstdio>

namespace voriz {

namespace {

std::string Format(const char* fmt, const char* sep, long long a)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, sep, a);
    return buf;
}

std::string FormatTime(const char* fmt, double days)
{
    long long ms = std::llround(std::fabs(days) * 86400000.0);
    ms %= 86400000LL;
    const int h = static_cast<int>(ms / 3600000);
    const int m = static_cast<int>(ms / 60000 % 60);
    const int s = static_cast<int>(ms / 1000 % 60);
    const int z = static_cast<int>(ms % 1000);
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, "~|", h, m, s, z);
    return buf;
}

} // namespace

std::vector<std::string> StatisticsLines(const TQueryStats& st)
{
    std::vector<std::string> lines;
    lines.reserve(10);
    lines.push_back(FormatTime("Execution Time (hh:mm:ss.ssss)%s%.2d:%.2d:%.2d.%.4d", st.ExecuteTime));
    lines.push_back(FormatTime("Prepare Time (hh:mm:ss.ssss)%s%.2d:%.2d:%.2d:%.4d", st.PrepareTime));
    lines.push_back(Format("Starting Memory%s%lld", "~|", st.StartingMemory));
    lines.push_back(Format("Current Memory%s%lld", "~|", st.CurrentMemory));
    lines.push_back(Format("Delta Memory%s%lld", "~|", st.CurrentMemory - st.StartingMemory));
    lines.push_back(Format("Number of Buffers%s%lld", "~|", st.NumberOfBuffers));
    lines.push_back(Format("Reads%s%lld", "~|", st.Reads));
    lines.push_back(Format("Writes%s%lld", "~|", st.Writes));
    lines.push_back("Plan~|" + (st.Plan.empty() ? std::string("Not Available") : st.Plan));
    lines.push_back(Format("Records Fetched%s%lld", "~|", st.RecordsFetched));
    return lines;
}

// The record keeps the statistics of the last SELECT or DML statement, and only a completed
// run shows them (a failure adds no lines). A statement that a later statement of the run
// surely replaces in the record is therefore not measured: through a server that saves two
// database-information requests per statement of a long script of INSERTs.
//
// A later statement surely replaces it when it is an INSERT, UPDATE or DELETE without
// RETURNING (its type is a data change, and DML handling always takes the record), or, with
// a dataset, any statement beginning with SELECT, INSERT, UPDATE or DELETE (SELECT handling
// with a dataset takes it too). Anything less certain is measured.
bool TIBSQLObj::SurelyTakesStatistics(const RunState& run, std::string_view statement) const
{
    const std::string_view t = TrimView(statement);
    const std::string head = run.lb.Upper(t.substr(0, 7));
    auto word = [&](std::string_view w) {
        return StartsWith(head, w) &&
               (t.size() == w.size() || static_cast<unsigned char>(t[w.size()]) <= ' ' || t[w.size()] == '(');
    };
    const bool change = word("INSERT") || word("UPDATE") || word("DELETE");
    if (Dataset)
        return change || word("SELECT");
    return change && run.lb.Find(run.lb.Upper(t), "RETURNING") == std::string::npos;
}

void TIBSQLObj::ReadStartMemory()
{
    if (!measure_) {
        countersOwed_ = true;
        return;
    }
    stats_.StartingMemory = Database->infoItem(isc_info_current_memory);
}

void TIBSQLObj::ReadCounters()
{
    if (!measure_) {
        countersOwed_ = true;
        return;
    }
    const db::DatabaseInfo info = Database->info();
    stats_.CurrentMemory = info.currentMemory;
    stats_.NumberOfBuffers = info.numBuffers;
    stats_.Reads = info.reads;
    stats_.Writes = info.writes;
    countersOwed_ = false;
}

} // namespace voriz
