// Check-list files: saving the ticked tables and ticking the tables that a file names.
#include "tablecopy/copy_engine.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/fileops.h"

namespace voriz {

bool CopyEngine::SaveCheckList(const std::string& path) const
{
    // The text is built in full before the file is opened, because opening truncates: with nothing
    // ticked, an existing file stays as it was. ticks_ runs parallel to tables_[0], so one index
    // serves both.
    std::string out;
    int n = 0;
    for (std::size_t i = 0; i < tables_[0].size(); ++i)
        if (ticks_[i]) {
            out += tables_[0][i];
            out += "\r\n";
            ++n;
        }
    if (n == 0)
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closed before the check, since buffered bytes may only be written now and a full disk would
    // show up here.
    f.close();
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    return true;
}

std::vector<std::string> CopyEngine::LoadCheckList(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));

    // The names of the file: lines without surrounding blanks, blank lines left out.
    struct Line {
        // The raw bytes are what is reported back; the decoded text serves the comparison.
        std::string bytes;
        QString text;
        bool matched = false;
    };
    std::vector<Line> lines;
    std::size_t p = 0;
    while (p < bytes.size()) {
        std::size_t e = bytes.find_first_of("\r\n", p);
        if (e == std::string::npos)
            e = bytes.size();
        std::string name = TrimControl(std::string_view(bytes).substr(p, e - p));
        if (!name.empty())
            lines.push_back({name, QString::fromStdString(ToUtf8Lossy(name))});
        // CR LF counts as one line end, and a lone CR or LF also ends a line. In "A\r\nB" e moves
        // from 1 to 2 and the next line starts at 3.
        if (e < bytes.size() && bytes[e] == '\r' && e + 1 < bytes.size() && bytes[e + 1] == '\n')
            ++e;
        p = e + 1;
    }
    for (std::size_t i = 0; i < tables_[0].size(); ++i) {
        QString entry = QString::fromStdString(ToUtf8Lossy(TrimControl(tables_[0][i])));
        bool hit = false;
        // The loop goes on after a hit so that a name repeated in the file is marked matched on
        // each of its lines; otherwise the second one would be reported as unknown.
        for (Line& l : lines)
            if (QString::compare(l.text, entry, Qt::CaseInsensitive) == 0) {
                hit = true;
                l.matched = true;
            }
        // Assigned for hits and misses alike, so earlier ticks on entries the file does not name
        // are removed.
        ticks_[i] = hit;
    }
    view_->TicksChanged();

    std::vector<std::string> unmatched;
    // Duplicates are found by exact bytes: "abc" and "ABC", both unmatched, are both returned.
    for (const Line& l : lines)
        if (!l.matched && std::find(unmatched.begin(), unmatched.end(), l.bytes) == unmatched.end())
            unmatched.push_back(l.bytes);
    return unmatched;
}

std::string CopyEngine::UnmatchedLine(const std::string& name)
{
    return "[ " + ToUtf8Lossy(name) + " ]はコピー元DBのテーブルにありません。";
}

} // namespace voriz
