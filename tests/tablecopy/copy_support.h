#pragma once
// Helpers of the table copy tests: small databases made with the db layer, a recording
// log and view, and row dumps for byte-exact comparisons.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "db/db.h"
#include "platform/codepage.h"
#include "support/testenv.h"
#include "tablecopy/copy_engine.h"

namespace copytest {

// Shift-JIS bytes of a UTF-8 text.
inline std::string SJ(const std::string& u8) { return voriz::FromUtf8(u8); }

// n bytes of every value, the same for the same seed.
inline std::string Bytes(std::size_t n, unsigned seed)
{
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(r() & 0xFF);
    return s;
}

// Creates a database (dialect 3, character set NONE) and runs the statements, each in its
// own transaction (so DDL is committed before the rows that use it).
inline void MakeDb(const std::string& path, const std::vector<std::string>& statements)
{
    voriz::db::Database d(path);
    d.create("DEFAULT CHARACTER SET NONE");
    for (const auto& s : statements) {
        voriz::db::Transaction t(d);
        t.start();
        d.executeImmediate(s, t);
        t.commit();
    }
    d.close();
}

// Runs statements on an existing database.
inline void Exec(const std::string& path, const std::vector<std::string>& statements)
{
    voriz::db::Database d(path);
    d.open();
    for (const auto& s : statements) {
        voriz::db::Transaction t(d);
        t.start();
        d.executeImmediate(s, t);
        t.commit();
    }
    d.close();
}

// Every row of a query, each field as "N" for NULL or "V:" + its exact text form (bytes of
// text and blobs, shortest round-trip form of doubles), fields joined by "|".
inline std::vector<std::string> Dump(const std::string& path, const std::string& sql)
{
    voriz::db::Database d(path);
    d.open();
    voriz::db::Transaction t(d);
    t.start();
    voriz::db::Query q(d, t, sql);
    std::vector<std::string> rows;
    for (q.open(); !q.eof(); q.next()) {
        std::string r;
        for (int i = 0; i < q.fieldCount(); ++i) {
            auto f = q.field(i);
            if (i)
                r += "|";
            if (f.isNull())
                r += "N";
            else
                r += "V:" + f.asText();
        }
        rows.push_back(r);
    }
    t.commit();
    d.close();
    return rows;
}

inline long long Count(const std::string& path, const std::string& table)
{
    voriz::db::Database d(path);
    d.open();
    voriz::db::Transaction t(d);
    t.start();
    voriz::db::Query q(d, t, "select count(*) from " + table);
    q.open();
    long long n = q.field(0).asInt64();
    t.commit();
    d.close();
    return n;
}

struct RecLog : voriz::ILogSink {
    std::vector<std::string> lines;   // "E:", "S:", "D:" + text
    void LogError(const std::string& t) override { lines.push_back("E:" + t); }
    void LogStage(const std::string& t) override { lines.push_back("S:" + t); }
    void LogDetail(const std::string& t) override { lines.push_back("D:" + t); }
    void ClearLog() override { lines.clear(); }
    bool Has(const std::string& l) const
    {
        for (const auto& x : lines)
            if (x == l)
                return true;
        return false;
    }
    int CountStarting(const std::string& p) const
    {
        int n = 0;
        for (const auto& x : lines)
            if (x.rfind(p, 0) == 0)
                ++n;
        return n;
    }
};

struct RecView : voriz::ICopyView {
    std::vector<std::string> out;
    std::string label, remaining;
    int allMax = 0, allPos = 0, recMax = 0, recPos = 0;
    int enabledCalls = 0, disabledCalls = 0;
    bool enabled = true;
    voriz::CopyFocus focus = voriz::CopyFocus::None;
    std::function<void()> onEvents;
    void ShowProgress(const std::string& l, const std::string& r, int am, int ap, int rm,
                      int rp) override
    {
        label = l;
        remaining = r;
        allMax = am;
        allPos = ap;
        recMax = rm;
        recPos = rp;
    }
    void OutputLine(const std::string& b) override { out.push_back(b); }
    void ClearOutput() override { out.clear(); }
    void ControlsEnabled(bool e) override
    {
        enabled = e;
        (e ? enabledCalls : disabledCalls)++;
    }
    void Focus(voriz::CopyFocus f) override { focus = f; }
    void ProcessEvents() override
    {
        if (onEvents)
            onEvents();
    }
};

// Ticks the source tables with the given trimmed names.
inline void Tick(voriz::CopyEngine& e, const std::vector<std::string>& names)
{
    const auto& t = e.Tables(1);
    for (std::size_t i = 0; i < t.size(); ++i)
        for (const auto& n : names)
            if (voriz::TrimControl(t[i]) == n)
                e.SetTicked(static_cast<int>(i), true);
}

} // namespace copytest
