/*
 * Shows the content of a blob field in one of two reusable windows, one for pictures and one for
 * text. The Show functions create the window when its shared pointer is null and otherwise refill
 * the one that is open. Closing a window clears the pointer first and lets Qt delete the object
 * afterwards, so the pointer does not lead to a window that is on its way out.
 */
#include "inspector/windows/blob_windows.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/frm_message.h"
#include "platform/codepage.h"

namespace voriz {

TfrmDisplayBlob* frmDisplayBlob = nullptr;
TfrmDispMemo* frmDispMemo = nullptr;

namespace {

// A sizeable tool window instead of the dialog's fixed border.
void MakeSizeableToolWindow(QDialog* w, int width, int height, bool onTop)
{
    // Must run before the window is shown, because setWindowFlags hides a visible widget.
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(flags);
    // The size limits are lifted before resize, which would otherwise be clamped to them.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(width, height);
    w->setAttribute(Qt::WA_DeleteOnClose);
}

} // namespace

TfrmDisplayBlob::TfrmDisplayBlob(QWidget* owner) : TDialog(owner)
{
    setObjectName(QStringLiteral("frmDisplayBlob"));
    setWindowTitle(QStringLiteral("frmDisplayBlob"));
    MakeSizeableToolWindow(this, 374, 338, false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(14);
    setFont(f);
    SetPlacement(Placement::MainWindow);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(Bevel1);
    Image = new QLabel(Bevel1);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setAlignment(Qt::AlignCenter);
    inner->addWidget(Image);
    lay->addWidget(Bevel1);
}

// Covers deletion without a close event, for instance by a parent. The comparison matters after a
// normal close: by then the pointer may already name a newer window, which must stay registered.
TfrmDisplayBlob::~TfrmDisplayBlob()
{
    if (frmDisplayBlob == this)
        frmDisplayBlob = nullptr;
}

void TfrmDisplayBlob::closeEvent(QCloseEvent* e)
{
    // Released once the close has completed (WA_DeleteOnClose).
    if (frmDisplayBlob == this)
        frmDisplayBlob = nullptr;
    TDialog::closeEvent(e);
}

TfrmDispMemo::TfrmDispMemo(QWidget* owner) : TDialog(owner)
{
    setObjectName(QStringLiteral("frmDispMemo"));
    setWindowTitle(QStringLiteral("frmDispMemo"));
    MakeSizeableToolWindow(this, 461, 298, true);
    SetPlacement(Placement::Owner);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setPlainText(QStringLiteral("Memo"));
    lay->addWidget(Memo);
    // The window is visible as soon as it is constructed, so ShowBlobText fills it while it is
    // already on screen.
    show();
}

TfrmDispMemo::~TfrmDispMemo()
{
    if (frmDispMemo == this)
        frmDispMemo = nullptr;
}

void TfrmDispMemo::closeEvent(QCloseEvent* e)
{
    // Cleared here and not only in the destructor, since deletion comes later and a display in
    // between has to create a new window.
    if (frmDispMemo == this)
        frmDispMemo = nullptr;
    TDialog::closeEvent(e);
}

bool ShowBlobPicture(QWidget* owner, const std::string& fieldName, const std::string& bytes)
{
    if (!frmDisplayBlob)
        frmDisplayBlob = new TfrmDisplayBlob(owner);
    frmDisplayBlob->setWindowTitle(QString::fromStdString(fieldName));
    QByteArray data = QByteArray::fromStdString(bytes);
    // The buffer reads from data without owning it, and the reader reads from the buffer, so both
    // must outlive the read; declaration order ensures that they are destroyed in reverse.
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // The format is not passed in; the reader detects it. A null image covers empty input as well
    // as unknown or damaged data.
    QImage img = reader.read();
    if (img.isNull()) {
        std::string why = reader.errorString().toStdString();
        ShowNumberedMessage(59, why);
        return false;
    }
    frmDisplayBlob->Image->setPixmap(QPixmap::fromImage(img));
    frmDisplayBlob->show();
    return true;
}

void ShowBlobText(QWidget* owner, const std::string& fieldName, const std::string& bytes)
{
    if (!frmDispMemo)
        frmDispMemo = new TfrmDispMemo(owner);
    frmDispMemo->setWindowTitle(QString::fromStdString(fieldName));
    // Only the bytes go through the code page; the field name above is taken as UTF-8 already.
    QString text = QString::fromStdString(ToUtf8Lossy(bytes));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    frmDispMemo->Memo->setPlainText(text);
    frmDispMemo->show();
}

} // namespace voriz
