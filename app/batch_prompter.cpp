#include "app/batch_prompter.h"

#include <QDialog>
#include <QLabel>

#include "common/frm_message.h"
#include "isql/masking.h"
#include "platform/settings.h"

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
// Password values after PASSWORD keywords, and the configured password wherever it stands.
std::string Masked(const std::string& text)
{
    std::vector<std::string> secrets;
    std::string out = MaskSecrets(text, &secrets);
    const std::string& configured = AppSettings().dbPassword;
    if (!configured.empty())
        secrets.push_back(configured);
    return MaskTokens(out, secrets);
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

std::vector<std::string> BatchPrompter::NumberedMessageLines(const TfrmMessage& message)
{
    std::vector<std::string> lines;
    const std::string summary = message.stxSummaryMsg->text().toStdString();
    lines.push_back(Masked("[" + message.Caption() + "] No." + std::to_string(message.Number()) +
                                       ": " + Lf(summary)));
    const std::string detail = Lf(message.DetailText());
    if (!detail.empty() && detail != Lf(summary)) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = detail.find('\n', start);
            lines.push_back("  " + Masked(detail.substr(start, end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return lines;
}

int BatchPrompter::ShowModal(QDialog* dialog)
{
    if (const auto* message = qobject_cast<const TfrmMessage*>(dialog)) {
        const std::vector<std::string> lines = NumberedMessageLines(*message);
        for (const std::string& line : lines)
            std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        if (onNumberedMessage)
            onNumberedMessage(lines);
    }
    dialog->done(QDialog::Accepted);
    return QDialog::Accepted;
}

} // namespace voriz
