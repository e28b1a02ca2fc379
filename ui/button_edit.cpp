#include "ui/button_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace voriz {

TdxButtonEdit::TdxButtonEdit(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("…"));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    lay->addWidget(edit_, 1);
    lay->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &TdxButtonEdit::buttonClicked);
    connect(edit_, &QLineEdit::textChanged, this, &TdxButtonEdit::textChanged);
    setFocusProxy(edit_);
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
bool TdxButtonEdit::isButtonVisible() const { return !button_->isHidden(); }

std::string FolderPartOf(const std::string& path)
{
    std::size_t p = path.find_last_of("/\\:");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

} // namespace voriz
