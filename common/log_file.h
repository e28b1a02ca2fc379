#pragma once
// The processing log apart from its window: how a line is formed (timestamp prefix, one
// physical line per line break), and the log file "voriz_azivaz.Log", which receives each
// line as it is added (a killed run leaves every line up to the kill), in the code page
// with CR LF. The previous run's file is kept beside it as "voriz_azivaz.Log.1".
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "common/interfaces.h"

namespace voriz {

enum class LogKind { Error, Stage, Detail };

// The log file's name, in the current folder of the process.
extern const char* const kLogFileName;

// The prefix of a log line for the moment `when`, in the given locale: for Error always
// "[YYYY/MM/DD hh:mm:ss] - "; for Stage and Detail the locale's date and time separators
// stand for "/" and ":".
QString LogPrefix(LogKind kind, const QDateTime& when, const QLocale& locale = QLocale::system());
// The date and time separators of a locale (from its short formats).
QString LocaleDateSeparator(const QLocale& locale);
QString LocaleTimeSeparator(const QLocale& locale);
// The physical lines of one log line: the prefix and the caller's text, cut at its breaks.
QStringList LogLines(LogKind kind, const QString& text, const QDateTime& when);

// The bytes of the log file for a plain text: lines joined with CR LF and one final CR LF,
// in the code page (a character the code page lacks becomes "?").
std::string LogFileBytes(const QString& plainText);

// The log file written line by line.
class TLogFile {
public:
    TLogFile() = default;
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Keeps an earlier file at path as path + ".1" (replacing the one before) and starts
    // path empty. False with errno when the file cannot be made.
    bool Begin(const std::string& path = kLogFileName);
    // Appends one physical line with its CR LF, written through at once. False with errno.
    bool Append(const QString& line);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// A processing log without a window (the run without a display): every physical line goes
// to the log file as it is added and to onLine (the terminal).
class TRunLog : public ILogSink {
public:
    void LogError(const std::string& text) override { Add(LogKind::Error, text); }
    void LogStage(const std::string& text) override { Add(LogKind::Stage, text); }
    void LogDetail(const std::string& text) override { Add(LogKind::Detail, text); }
    void ClearLog() override {}

    TLogFile file;
    std::function<void(LogKind kind, const QString& line)> onLine;

private:
    void Add(LogKind kind, const std::string& text);
};

} // namespace voriz
