// Check-list files: saving the ticked tables and ticking the tables that a file names.
#include "tablecopy/copy_engine.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/codepage.h"

namespace voriz {

bool CopyEngine::SaveCheckList(const std::string& path) const
{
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
    f.close();
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    return true;
}

void CopyEngine::LoadCheckList(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    std::stringstream ss;
    ss << f.rdbuf();
    if (f.bad())
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    std::string bytes = ss.str();
    std::vector<QString> lines;
    std::size_t p = 0;
    while (p < bytes.size()) {
        std::size_t e = bytes.find_first_of("\r\n", p);
        if (e == std::string::npos)
            e = bytes.size();
        lines.push_back(QString::fromStdString(ToUtf8Lossy(bytes.substr(p, e - p))));
        if (e < bytes.size() && bytes[e] == '\r' && e + 1 < bytes.size() && bytes[e + 1] == '\n')
            ++e;
        p = e + 1;
    }
    for (std::size_t i = 0; i < tables_[0].size(); ++i) {
        QString entry = QString::fromStdString(ToUtf8Lossy(tables_[0][i]));
        bool hit = false;
        for (const QString& l : lines)
            if (QString::compare(l, entry, Qt::CaseInsensitive) == 0) {
                hit = true;
                break;
            }
        ticks_[i] = hit;
    }
    view_->TicksChanged();
}

} // namespace voriz
