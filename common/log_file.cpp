/*
 * Turns a log text into physical lines and bytes and keeps them in a file. TRunLog::Add cuts the
 * text with LogLines, which puts LogPrefix in front, and hands each line to TLogFile::Append,
 * where LogFileBytes and EncodeLine make the bytes. Begin has to succeed before Append writes
 * anything; fd_ at -1 is the closed state that Close and a failed Begin leave.
 */
#include "common/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

#include "platform/codepage.h"

namespace voriz {

const char* const kLogFileName = "voriz_azivaz.Log";

namespace {

// Skips quoted literals, pattern letters and blanks, so the first character left is the separator:
// "yyyy/MM/dd" gives "/". A format with nothing left gives the fallback.
QString FirstSeparator(const QString& format, const QString& fallback)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetter() || c.isSpace())
            continue;
        return QString(c);
    }
    return fallback;
}

} // namespace

QString LocaleDateSeparator(const QLocale& locale)
{
    return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString LocaleTimeSeparator(const QLocale& locale)
{
    return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

QString LogPrefix(LogKind kind, const QDateTime& when, const QLocale& locale)
{
    QString ds = QStringLiteral("/");
    QString ts = QStringLiteral(":");
    if (kind != LogKind::Error) {
        ds = LocaleDateSeparator(locale);
        ts = LocaleTimeSeparator(locale);
    }
    const QDate d = when.date();
    const QTime t = when.time();
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("[") + QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + ds +
           two(d.month()) + ds + two(d.day()) + QStringLiteral(" ") + two(t.hour()) + ts +
           two(t.minute()) + ts + two(t.second()) + QStringLiteral("] - ");
}

namespace {

// Encodes one line; characters the code page lacks become "?".
std::string EncodeLine(const QString& line)
{
    const std::string utf8 = line.toStdString();
    try {
        return FromUtf8(utf8);
    } catch (const CodePageError&) {
    }
    // Reached only when the line failed as a whole. Going by UCS-4 code points makes a surrogate
    // pair one "?" instead of two.
    std::string out;
    const QList<uint> codes = line.toUcs4();
    for (uint c : codes) {
        const std::string one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toStdString();
        try {
            out += FromUtf8(one);
        } catch (const CodePageError&) {
            out += '?';
        }
    }
    return out;
}

} // namespace

std::string LogFileBytes(const QString& plainText)
{
    std::string out;
    const QStringList lines = plainText.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        out += EncodeLine(line);
        out += "\r\n";
    }
    return out;
}


QStringList LogLines(LogKind kind, const QString& text, const QDateTime& when)
{
    // CR LF stands first in the pattern, so it counts as one break and leaves no empty line
    // between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return (LogPrefix(kind, when) + text).split(breaks);
}

TLogFile::~TLogFile()
{
    Close();
}

bool TLogFile::Begin(const std::string& path)
{
    Close();
    // The old file has to be moved before the open, since O_TRUNC would empty it; if the move
    // fails, nothing is opened.
    if (::access(path.c_str(), F_OK) == 0 && std::rename(path.c_str(), (path + ".1").c_str()) != 0)
        return false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    return fd_ >= 0;
}

bool TLogFile::Append(const QString& line)
{
    if (fd_ < 0)
        return false;
    const std::string bytes = LogFileBytes(line);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from done; EINTR repeats the
        // call.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TLogFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TRunLog::Add(LogKind kind, const std::string& text)
{
    for (const QString& line : LogLines(kind, QString::fromStdString(text), QDateTime::currentDateTime())) {
        // The result of Append is not used, so onLine gets the line even when the file is closed.
        file.Append(line);
        if (onLine)
            onLine(kind, line);
    }
}

} // namespace voriz
