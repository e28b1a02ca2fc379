#include "ui/error_display.h"

#include <QApplication>
#include <QWidget>

#include "common/db_failure.h"
#include "common/prompter.h"
#include "db/db.h"

namespace voriz {

std::string ErrorText(std::exception_ptr e)
{
    if (!e)
        return std::string();
    try {
        std::rethrow_exception(e);
    } catch (const db::Error& ex) {
        return DbFailureText(ex);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "不明なエラーが発生しました。";
    }
}

std::string ErrorCaptionFor(const QWidget* parent)
{
    const QString title = parent ? parent->window()->windowTitle() : QString();
    return title.isEmpty() ? std::string("エラー") : title.toStdString();
}

void ShowUnhandledError(std::exception_ptr e)
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    Prompter().Message(parent, ErrorCaptionFor(parent), ErrorText(e), MsgIcon::Error);
}

} // namespace voriz
