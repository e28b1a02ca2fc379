#include "app/batch_prompter.h"

#include <QDialog>

namespace voriz {

namespace {
const char* KindText(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return "エラー";
    case MsgIcon::Warning: return "警告";
    case MsgIcon::Information: return "情報";
    case MsgIcon::Question: return "確認";
    case MsgIcon::None: break;
    }
    return "メッセージ";
}

std::string Lf(std::string s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        out += s[i] == '\r' ? '\n' : s[i];
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
} // namespace

std::string BatchPrompter::Format(const std::string& caption, const std::string& text, MsgIcon icon)
{
    return "[" + caption + "] " + KindText(icon) + ": " + Lf(text);
}

void BatchPrompter::Message(QWidget*, const std::string& caption, const std::string& text, MsgIcon icon)
{
    std::fprintf(out_, "%s\n", Format(caption, text, icon).c_str());
    std::fflush(out_);
}

bool BatchPrompter::AskYesNo(QWidget*, const std::string& caption, const std::string& text, MsgIcon icon,
                             bool)
{
    std::fprintf(out_, "%s -> はい\n", Format(caption, text, icon).c_str());
    return true;
}

bool BatchPrompter::AskOkCancel(QWidget*, const std::string& caption, const std::string& text, MsgIcon icon)
{
    std::fprintf(out_, "%s -> OK\n", Format(caption, text, icon).c_str());
    return true;
}

std::optional<std::string> BatchPrompter::OpenFile(QWidget*, const std::string&, const std::string&,
                                                   const std::string&)
{
    return std::nullopt;
}

std::optional<std::string> BatchPrompter::SaveFile(QWidget*, const std::string&, const std::string&,
                                                   const std::string&)
{
    return std::nullopt;
}

int BatchPrompter::ShowModal(QDialog* dialog)
{
    dialog->done(QDialog::Accepted);
    return QDialog::Accepted;
}

} // namespace voriz
