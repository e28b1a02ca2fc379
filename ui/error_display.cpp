#include "ui/error_display.h"

#include <QApplication>
#include <QWidget>

#include "common/prompter.h"

namespace voriz {

std::string ErrorText(std::exception_ptr e)
{
    if (!e)
        return std::string();
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "不明なエラーが発生しました。";
    }
}

void ShowUnhandledError(std::exception_ptr e)
{
    std::string caption = QApplication::applicationDisplayName().toStdString();
    if (caption.empty())
        caption = "voriz_azivaz";
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    Prompter().Message(parent, caption, ErrorText(e), MsgIcon::Error);
}

} // namespace voriz
