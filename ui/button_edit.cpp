/*
 * Joins a line edit and a tool button into one widget and works out where a file picker should
 * open. The widget keeps no text of its own: reads and writes go straight to the line edit, whose
 * changes, like the button's clicks, are passed on as the widget's signals. The path helpers work
 * on plain strings and share no state with it.
 */
#include "ui/button_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "platform/fileops.h"

namespace voriz {

TdxButtonEdit::TdxButtonEdit(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("…"));
    // Reachable with Tab (after its edit field); Space and Enter press it.
    button_->setFocusPolicy(Qt::TabFocus);
    // A tool button does not press itself on Enter, so eventFilter sees its keys first.
    button_->installEventFilter(this);
    button_->setCursor(Qt::ArrowCursor);
    lay->addWidget(edit_, 1);
    lay->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &TdxButtonEdit::buttonClicked);
    // Fires for setText() as well as for typing, when the text really changes.
    connect(edit_, &QLineEdit::textChanged, this, &TdxButtonEdit::textChanged);
    setFocusProxy(edit_);
}

bool TdxButtonEdit::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == button_ && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Enter on the number pad carries KeypadModifier, so that one is masked out; with Ctrl,
        // Shift or Alt the key passes on.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            !(k->modifiers() & ~Qt::KeypadModifier)) {
            button_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TdxButtonEdit::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    button_->setFixedSize(height(), height());
}

QString TdxButtonEdit::text() const { return edit_->text(); }
void TdxButtonEdit::setText(const QString& text) { edit_->setText(text); }
std::string TdxButtonEdit::textUtf8() const { return edit_->text().toStdString(); }
void TdxButtonEdit::setTextUtf8(const std::string& text) { edit_->setText(QString::fromStdString(text)); }
void TdxButtonEdit::setReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }
bool TdxButtonEdit::isReadOnly() const { return edit_->isReadOnly(); }
void TdxButtonEdit::setButtonVisible(bool visible) { button_->setVisible(visible); }
// isVisible() would be false until the parent window is shown; isHidden() tells the button's own
// setting.
bool TdxButtonEdit::isButtonVisible() const { return !button_->isHidden(); }

std::string FolderPartOf(const std::string& path)
{
    std::size_t p = path.find_last_of("/\\:");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

} // namespace voriz

namespace voriz {

const char* const kDatabaseFileFilter =
    "データベース (*.gdb *.fdb *.ib);;すべてのファイル (*)";

std::string PickerStartFolder(const std::string& fieldText, const std::string& fallback)
{
    std::string path = fieldText;
    // "host:/path" names a file on a server; the path part is what can be browsed here.
    const std::size_t colon = path.find(':');
    // "srv:/db/a.gdb" becomes "/db/a.gdb"; "C:\db\a.gdb" stays whole, has no "/" and so leads to
    // the fallback.
    if (colon != std::string::npos && path.compare(colon + 1, 1, "/") == 0)
        path = path.substr(colon + 1);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash + 1);
        if (FolderExists(folder))
            return folder;
    }
    // A folder that does not exist would open its parent with its last name typed in as a
    // file name: the nearest folder that exists instead.
    std::string folder = fallback;
    while (!folder.empty() && !FolderExists(folder)) {
        // Without this, rfind would find the trailing slash and give the same folder again. A
        // missing "/data/old/" becomes "/data/old", then "/data/".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::size_t up = folder.rfind('/');
        folder = up == std::string::npos ? std::string() : folder.substr(0, up + 1);
    }
    return folder;
}

} // namespace voriz
