/*
 * Turns the calls a step makes on its log and busy window into plain lists and counters that a
 * test reads afterwards. RecordingLog puts messages of all kinds into one list in call order, so a
 * whole run can be compared at once. RecordingBusy keeps titles and details apart.
 */
#pragma once
// A processing log and a busy window that record what the steps report.
#include "common/interfaces.h"

#include <ostream>
#include <string>
#include <vector>

namespace steptest {

struct LogLine {
    char kind;   // 'E' red, 'S' blue, 'D' black
    std::string text;
    bool operator==(const LogLine&) const = default;
};

// GoogleTest finds this operator by its namespace and prints unequal lines in readable form, such
// as S:text.
inline std::ostream& operator<<(std::ostream& os, const LogLine& l)
{
    return os << l.kind << ":" << l.text;
}

class RecordingLog : public voriz::ILogSink {
public:
    void LogError(const std::string& t) override { lines.push_back({'E', t}); }
    void LogStage(const std::string& t) override { lines.push_back({'S', t}); }
    void LogDetail(const std::string& t) override { lines.push_back({'D', t}); }
    void ClearLog() override { lines.clear(); }
    std::vector<LogLine> lines;
};

class RecordingBusy : public voriz::IBusyIndicator {
public:
    void SetTitle(const std::string& t) override { titles.push_back(t); }
    void SetDetail(const std::string& t) override { details.push_back(t); }
    void ShowBusy() override { ++shown; }
    void HideBusy() override { ++hidden; }
    void StartAnimation() override {}
    void StopAnimation() override {}
    std::vector<std::string> titles;
    std::vector<std::string> details;
    int shown = 0;
    int hidden = 0;
};

} // namespace steptest
