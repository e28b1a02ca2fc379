/*
 * Builds and fills the message window for numbered messages. ShowMessageWindow creates the dialog,
 * Prepare loads caption, picture, summary and detail into it, and the prompter shows it modally.
 * The controls sit at fixed pixel positions, and a message without detail only makes the window
 * shorter, leaving the detail controls below its edge. The query methods therefore read the state
 * of the controls and work before the window is shown.
 */
#include "ui/frm_message.h"

#include "common/prompter.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace voriz {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A text of the catalogue (summary or caption) in the windows' language; any other text
// (a detail shown as the summary) as it is.
QString Catalogue(const std::string& s)
{
    return QCoreApplication::translate("MessageCatalogue", s.c_str());
}

// Line breaks of the catalogue and of details (CR LF) shown as plain breaks.
QString ForDisplay(const std::string& s)
{
    QString t = Q(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// The three pictures share one place, so the one created last covers the others until Prepare
// hides those not wanted.
QLabel* MakePicture(QWidget* parent, const char* name, TfrmMessage::Picture which)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setPixmap(MessagePicture(which));
    l->setGeometry(12, 12, 36, 36);
    return l;
}

constexpr int kClientWidth = 328;
constexpr int kClientHeight = 238;
constexpr int kMemoTop = 144;
constexpr int kMemoHeight = 89;
constexpr int kOkTop = 90;
constexpr int kOkHeight = 25;

} // namespace

QPixmap MessagePicture(TfrmMessage::Picture which)
{
    QPixmap pm(36, 36);
    // A new pixmap starts with undefined pixels; the fill also makes None a fully transparent
    // picture.
    pm.fill(Qt::transparent);
    if (which == TfrmMessage::Picture::None)
        return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    switch (which) {
    case TfrmMessage::Picture::Error: {
        // A red disc with a white cross.
        p.setPen(QPen(QColor(128, 0, 0), 1.5));
        p.setBrush(QColor(220, 0, 0));
        p.drawEllipse(QRectF(2.5, 2.5, 31, 31));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(24, 24));
        p.drawLine(QPointF(24, 12), QPointF(12, 24));
        break;
    }
    case TfrmMessage::Picture::Warning: {
        // A yellow triangle with a black exclamation mark.
        QPainterPath tri;
        tri.moveTo(18, 2.5);
        tri.lineTo(34, 32.5);
        tri.lineTo(2, 32.5);
        tri.closeSubpath();
        p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 220, 0));
        p.drawPath(tri);
        p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 12), QPointF(18, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 27.5), 2, 2);
        break;
    }
    case TfrmMessage::Picture::Information: {
        // A blue disc with a white "i".
        p.setPen(QPen(QColor(0, 0, 128), 1.5));
        p.setBrush(QColor(30, 90, 220));
        p.drawEllipse(QRectF(2.5, 2.5, 31, 31));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(18, 10.5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(15.5, 15, 5, 13), 1.5, 1.5);
        break;
    }
    case TfrmMessage::Picture::None: break;
    }
    return pm;
}

TfrmMessage::TfrmMessage(QWidget* parent) : TDialog(parent)
{
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(Catalogue(kMessageCaption));
    SetPlacement(Placement::Screen);

    imgWarning = MakePicture(this, "imgWarning", Picture::Warning);
    imgInformation = MakePicture(this, "imgInformation", Picture::Information);
    imgError = MakePicture(this, "imgError", Picture::Error);   // last: lies on top

    stxSummaryMsg = new QLabel(this);
    stxSummaryMsg->setObjectName(QStringLiteral("stxSummaryMsg"));
    stxSummaryMsg->setGeometry(60, 18, 265, 61);
    // Keeps a message containing angle brackets from being taken for rich text.
    stxSummaryMsg->setTextFormat(Qt::PlainText);
    stxSummaryMsg->setWordWrap(true);
    stxSummaryMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(247, kOkTop, 75, kOkHeight);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfrmMessage::btnOKClick);

    lblDetailMsg = new QLabel(tr("Detail Message:"), this);
    lblDetailMsg->setObjectName(QStringLiteral("lblDetailMsg"));
    lblDetailMsg->setGeometry(8, 126, 97, 13);

    memDetailMsg = new QPlainTextEdit(this);
    memDetailMsg->setObjectName(QStringLiteral("memDetailMsg"));
    memDetailMsg->setGeometry(8, kMemoTop, 313, kMemoHeight);
    memDetailMsg->setReadOnly(true);
    memDetailMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDetailMsg->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #c0c0c0; }"));

    setTabOrder(stxSummaryMsg, btnOK);
    setTabOrder(btnOK, memDetailMsg);
    SetClientSize(kClientWidth, kClientHeight);
    // The design gives the client height, so the outer height is derived from it; SetOuterHeight
    // goes the other way.
    outerHeight_ = kClientHeight + kFrameAllowance;
}

void TfrmMessage::btnOKClick()
{
    done(QDialog::Rejected);   // every way of closing gives the cancel result
}

void TfrmMessage::SetOuterHeight(int h)
{
    outerHeight_ = h;
    SetClientSize(kClientWidth, h - kFrameAllowance);
}

void TfrmMessage::Prepare(int number, const std::string& detail)
{
    Prepare(MakeNumberedMessage(number, detail));
}

void TfrmMessage::Prepare(const NumberedMessageText& m)
{
    number_ = m.number;
    // With None only the number, the summary and the height change; after an earlier Prepare its
    // caption, picture and detail text remain.
    if (m.picture != Picture::None) {
        setWindowTitle(Catalogue(m.caption));
        imgWarning->setVisible(m.picture == Picture::Warning);
        imgInformation->setVisible(m.picture == Picture::Information);
        imgError->setVisible(m.picture == Picture::Error);
        memDetailMsg->setPlainText(ForDisplay(m.detail));
    }
    // Out of every range: caption, pictures and the detail box stay as designed.
    summary_ = m.summary;
    // The label gets the translated text with plain breaks, while summary_ keeps the untranslated
    // one, which SummaryText returns.
    stxSummaryMsg->setText(ForDisplay(Catalogue(summary_).toStdString()));

    // The outer height is 144 + 89 + 40 = 273 with detail and 90 + 25 + 35 = 150 without;
    // SetOuterHeight takes kFrameAllowance off to get the client height.
    if (m.detailShown)
        SetOuterHeight(kMemoTop + kMemoHeight + 40);   // label and detail box visible
    else
        SetOuterHeight(kOkTop + kOkHeight + 35);       // both below the window's edge
}

std::string TfrmMessage::Caption() const
{
    return windowTitle().toStdString();
}

std::string TfrmMessage::SummaryText() const
{
    return summary_;
}

std::string TfrmMessage::DetailText() const
{
    return memDetailMsg->toPlainText().toStdString();
}

// Asks isHidden rather than isVisible, because the children of a dialog not yet shown are never
// visible. The order is that of the stacking, topmost first: while none has been hidden, Error is
// the answer, as it covers the other two.
TfrmMessage::Picture TfrmMessage::VisiblePicture() const
{
    if (!imgError->isHidden())
        return Picture::Error;
    if (!imgInformation->isHidden())
        return Picture::Information;
    if (!imgWarning->isHidden())
        return Picture::Warning;
    return Picture::None;
}

// Compares positions, since Prepare never hides these two controls. bottom() is the last row
// inside: 126 + 13 - 1 = 138 for the label and 144 + 89 - 1 = 232 for the box, so the client
// height must be at least 233.
bool TfrmMessage::DetailVisible() const
{
    return memDetailMsg->geometry().bottom() < height() &&
           lblDetailMsg->geometry().bottom() < height();
}

void ShowMessageWindow(const NumberedMessageText& message, IPrompter& face)
{
    // The dialog has no parent and belongs to this function alone. It is deleted on return, also
    // when ShowModal throws, so face must not keep the pointer.
    auto dlg = std::make_unique<TfrmMessage>(nullptr);
    dlg->Prepare(message);
    dlg->repaint();
    // Handlers of other pending events may run inside this call, before the window is shown
    // modally.
    QApplication::processEvents();
    face.ShowModal(dlg.get());
}

} // namespace voriz
