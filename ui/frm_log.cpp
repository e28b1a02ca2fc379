/*
 * Collects the results of the processing steps and shows them in a modal window. LogError,
 * LogStage and LogDetail pass through Add to the window thread, where AddLine puts each physical
 * line into the view, into lines_ and into file_. WriteThrough and SaveLogFile take their text
 * from lines_, not from the view. They use the shared members directly, without SendToWindow, so
 * they belong on the window thread. Closing ends in done, which saves first.
 */
#include "ui/frm_log.h"
#include "ui/window_thread.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/fileops.h"
#include "ui/fonts.h"
#include "ui/placement.h"

namespace voriz {

TfrmLogForm* frmLogForm = nullptr;

QColor LogColor(LogKind kind)
{
    switch (kind) {
    case LogKind::Error: return QColor(255, 0, 0);
    case LogKind::Stage: return QColor(0, 0, 255);
    case LogKind::Detail: break;
    }
    return QColor(0, 0, 0);
}

TfrmLogForm::TfrmLogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLogForm"));
    setWindowTitle(QStringLiteral("処理結果"));
    setFont(DefaultWindowFont());
    resize(1000, 650);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* top = new QFrame(this);
    top->setFrameShape(QFrame::Panel);
    top->setFrameShadow(QFrame::Raised);
    top->setFixedHeight(33);
    auto* topLay = new QHBoxLayout(top);
    topLay->setContentsMargins(10, 0, 10, 0);
    lblNotice = new QLabel(
        QStringLiteral("処理が完了しました。文字が赤色等で下記結果に問題があれば、担当者へご連絡下さい。"), top);
    lblNotice->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 14));
    topLay->addWidget(lblNotice);
    lay->addWidget(top);

    rchLog = new QTextEdit(this);
    rchLog->setObjectName(QStringLiteral("rchLog"));
    rchLog->setAcceptRichText(false);
    // A record, not a notepad: the text can be selected and copied, never changed.
    rchLog->setReadOnly(true);
    // Has to follow setReadOnly, which replaces the interaction flags; the keyboard flag allows
    // selecting with the keys too.
    rchLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A log line stays one row however long it is, so ShowLastLine also resets the horizontal
    // position.
    rchLog->setLineWrapMode(QTextEdit::NoWrap);
    rchLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rchLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rchLog->setFont(SuiteFont(QStringLiteral("ＭＳ ゴシック"), 12));
    rchLog->document()->setDefaultFont(rchLog->font());
    lay->addWidget(rchLog, 1);

    auto* bottom = new QFrame(this);
    bottom->setFrameShape(QFrame::Panel);
    bottom->setFrameShadow(QFrame::Raised);
    bottom->setFixedHeight(41);
    auto* botLay = new QHBoxLayout(bottom);
    botLay->setContentsMargins(8, 0, 8, 0);
    botLay->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), bottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFixedSize(75, 25);
    btnOK->setAutoDefault(true);
    btnOK->setDefault(true);
    botLay->addWidget(btnOK, 0, Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(bottom);

    connect(btnOK, &QPushButton::clicked, this, &TfrmLogForm::btnOKClick);
    CenterOnScreen(this);
}

void TfrmLogForm::AddLine(LogKind kind, const QString& text, const QDateTime& when)
{
    const QStringList parts = LogLines(kind, text, when);

    QTextCharFormat fmt;
    fmt.setForeground(LogColor(kind));
    QTextCursor cur(rchLog->document());
    cur.movePosition(QTextCursor::End);
    cur.setCharFormat(fmt);
    for (const QString& part : parts) {
        // Even an empty document holds one block. The first line fills it and later lines open
        // their own, so two parts added to an empty log give two blocks with no blank one above.
        // Both branches set the block's format, which LineColor reads for an empty line.
        if (!empty_)
            cur.insertBlock(QTextBlockFormat(), fmt);
        else
            cur.setBlockCharFormat(fmt);
        cur.insertText(part, fmt);
        empty_ = false;
        lines_.append(part);
        file_.Append(part);
        if (onLine)
            onLine(kind, part);
    }
    rchLog->setTextColor(LogColor(kind));
}

// From a worker the line goes to the window thread with the moment it was written.
void TfrmLogForm::Add(LogKind kind, const std::string& text)
{
    // The text is copied and the time taken on the caller's thread, so a delay before AddLine runs
    // does not shift the timestamp.
    SendToWindow(this, [this, kind, line = QString::fromStdString(text), when = QDateTime::currentDateTime()] {
        AddLine(kind, line, when);
    });
}

void TfrmLogForm::LogError(const std::string& text) { Add(LogKind::Error, text); }
void TfrmLogForm::LogStage(const std::string& text) { Add(LogKind::Stage, text); }
void TfrmLogForm::LogDetail(const std::string& text) { Add(LogKind::Detail, text); }

bool TfrmLogForm::WriteThrough(const std::string& path)
{
    if (!file_.Begin(path))
        return false;
    for (const QString& line : lines_)
        file_.Append(line);
    return true;
}

void TfrmLogForm::ClearLog()
{
    // View, lines_ and empty_ are reset together, so that the next line reuses the one block left.
    // file_ is not touched: lines already written through stay in it.
    SendToWindow(this, [this] {
        rchLog->clear();
        lines_.clear();
        empty_ = true;
    });
}

QString TfrmLogForm::PlainText() const
{
    return rchLog->toPlainText();
}

int TfrmLogForm::LineCount() const
{
    // Counts blocks, so an empty log gives 1.
    return rchLog->document()->blockCount();
}

// Lines count from 0, and a number outside the document gives an invalid QColor. The colour comes
// from the line's first fragment; an empty line has none and falls back to its block's format.
QColor TfrmLogForm::LineColor(int line) const
{
    QTextBlock b = rchLog->document()->findBlockByNumber(line);
    if (!b.isValid())
        return QColor();
    auto it = b.begin();
    if (!it.atEnd())
        return it.fragment().charFormat().foreground().color();
    return b.charFormat().foreground().color();
}

void TfrmLogForm::SaveLogFile(const std::string& path)
{
    // Closed before the rewrite, since path may name the very file the write-through has open.
    file_.Close();
    const std::string bytes = LogFileBytes(lines_.join(QLatin1Char('\n')));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        const int err = errno;
        throw std::runtime_error("ファイル " + path + " を作成できません。 - " + voriz::SystemErrorText(err));
    }
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    int err = n == bytes.size() ? 0 : errno;
    // fclose flushes the buffer, so a full disk may show only here. Its errno counts only if
    // fwrite left none; a short count throws even when errno is 0.
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (n != bytes.size() || err != 0)
        throw std::runtime_error("ファイル " + path + " に書き込めません。 - " + voriz::SystemErrorText(err));
}

void TfrmLogForm::ShowLastLine()
{
    QTextCursor last(rchLog->document());
    last.movePosition(QTextCursor::End);
    last.movePosition(QTextCursor::StartOfBlock);
    rchLog->setTextCursor(last);
    rchLog->ensureCursorVisible();
    rchLog->horizontalScrollBar()->setValue(0);
    rchLog->verticalScrollBar()->setValue(rchLog->verticalScrollBar()->maximum());
}

void TfrmLogForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ShowLastLine();
    // Once more when the layout has given the view its size (and the scroll bars their
    // ranges).
    QTimer::singleShot(0, this, [this] { ShowLastLine(); });
}

void TfrmLogForm::keyPressEvent(QKeyEvent* e)
{
    // Enter and Escape both mean OK, wherever the focus is.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Enter on the keypad carries KeypadModifier, so that one is ignored; with Ctrl, Shift or
        // Alt the key goes on to QDialog.
        if (e->modifiers() & ~Qt::KeypadModifier)
            break;
        e->accept();
        btnOK->click();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

void TfrmLogForm::btnOKClick()
{
    accept();
}

void TfrmLogForm::done(int result)
{
    try {
        SaveLogFile();
    } catch (...) {
        // The window closes before the error is rethrown; otherwise a failed save would keep the
        // modal window open.
        QDialog::done(result);
        throw;
    }
    QDialog::done(result);
}

} // namespace voriz
