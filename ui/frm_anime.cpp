#include "ui/frm_anime.h"
#include "ui/frm_progress.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "ui/fonts.h"
#include "ui/placement.h"
#include "ui/window_thread.h"

namespace voriz {

TfrmAnime* frmAnime = nullptr;

namespace {

// The detail line fitted into room: a name in "[ … ]" (a path, a database) loses its middle
// first, so that what is done to it stays whole; when even that is too long (a server wait
// told with the statement's place) the name is cut to its last part and the words stay
// whole, the line centred. A text without a name in brackets loses its own middle.
QString FitDetail(const QString& full, const QFontMetrics& fm, int room)
{
    if (fm.horizontalAdvance(full) <= room)
        return full;
    const qsizetype open = full.indexOf(QStringLiteral("[ "));
    const qsizetype close = open < 0 ? -1 : full.indexOf(QStringLiteral(" ]"), open + 2);
    if (close <= open)
        return fm.elidedText(full, Qt::ElideMiddle, room);
    const QString before = full.left(open + 2);
    const QString name = full.mid(open + 2, close - open - 2);
    const QString after = full.mid(close);
    const int nameRoom = room - fm.horizontalAdvance(before) - fm.horizontalAdvance(after);
    if (nameRoom >= fm.horizontalAdvance(QStringLiteral("/srv…sql")))
        return before + fm.elidedText(name, Qt::ElideMiddle, nameRoom) + after;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return before + (slash < 0 ? name : QStringLiteral("…") + name.mid(slash)) + after;
}

} // namespace

// ---- animation ------------------------------------------------------------------------

TCopyAnimation::TCopyAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this))
{
    timer_->setInterval(60);
    connect(timer_, &QTimer::timeout, this, [this] {
        advance();
        update();
    });
    setMinimumSize(272, 44);
}

void TCopyAnimation::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active_)
        timer_->start();
    else
        timer_->stop();
    update();
}

void TCopyAnimation::setFrame(int frame)
{
    frame_ = (frame < 0 || frame > kLastFrame) ? 0 : frame;
}

void TCopyAnimation::advance()
{
    frame_ = frame_ >= kLastFrame ? 0 : frame_ + 1;
}

namespace {

void DrawFolder(QPainter& p, const QRectF& r, bool open)
{
    const QColor body(236, 196, 72);
    const QColor edge(150, 110, 20);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.4, r.height() * 0.25), 2, 2);
    p.setPen(QPen(edge, 1));
    p.setBrush(body.darker(110));
    p.drawPath(tab);
    QRectF back(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85);
    p.drawRoundedRect(back, 2, 2);
    if (open) {
        QPolygonF front;
        front << QPointF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.4)
              << QPointF(r.right() + r.width() * 0.05, r.top() + r.height() * 0.4)
              << QPointF(r.right(), r.bottom()) << QPointF(r.left(), r.bottom());
        p.setBrush(body);
        p.drawPolygon(front);
    } else {
        p.setBrush(body);
        p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7), 2, 2);
    }
}

void DrawSheet(QPainter& p, const QPointF& c, double angle)
{
    p.save();
    p.translate(c);
    p.rotate(angle);
    const QRectF sheet(-9, -11, 18, 22);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(120, 140, 200), 1));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(-6, -6 + i * 4), QPointF(6, -6 + i * 4));
    p.restore();
}

} // namespace

void TCopyAnimation::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const double w = width();
    const double fh = std::min(34.0, h - 8);
    const double fw = fh * 1.3;
    const double cx = w / 2;
    const QRectF left(cx - 110, h - fh - 4, fw, fh);
    const QRectF right(cx + 110 - fw, h - fh - 4, fw, fh);
    DrawFolder(p, left, true);
    DrawFolder(p, right, true);

    // The sheet travels along an arc from the left folder to the right one in frames
    // 0..29 and rests in frames 30..34.
    const int travel = 29;
    if (frame_ <= travel) {
        const double t = static_cast<double>(frame_) / travel;
        const double x0 = left.center().x();
        const double x1 = right.center().x();
        const double x = x0 + (x1 - x0) * t;
        const double top = 12.0;
        const double base = left.top() + 4;
        const double y = base - (base - top) * std::sin(t * M_PI);
        DrawSheet(p, QPointF(x, y), -30 + 60 * t);
    }
}

// ---- window ---------------------------------------------------------------------------

TfrmAnime::TfrmAnime(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    // It only tells; the keyboard stays with the windows the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("frmAnime"));
    setFont(DefaultWindowFont());
    setFixedSize(402, 97);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlBack = new QFrame(this);
    pnlBack->setFrameShape(QFrame::Panel);
    pnlBack->setFrameShadow(QFrame::Raised);
    pnlBack->setLineWidth(2);
    outer->addWidget(pnlBack);

    auto* lay = new QVBoxLayout(pnlBack);
    lay->setContentsMargins(4, 3, 4, 2);
    lay->setSpacing(1);
    lblTitle = new QLabel(pnlBack);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 19));
    QPalette tp = lblTitle->palette();
    tp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblTitle->setPalette(tp);
    lblTitle->setFixedHeight(24);
    lay->addWidget(lblTitle);

    lblSyori = new QLabel(pnlBack);
    lblSyori->setAlignment(Qt::AlignCenter);
    lblSyori->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 13));
    QPalette sp = lblSyori->palette();
    sp.setColor(QPalette::WindowText, QColor(0, 0, 0));
    lblSyori->setPalette(sp);
    lblSyori->setFixedHeight(17);
    lay->addWidget(lblSyori);

    anmCopy = new TCopyAnimation(pnlBack);
    anmCopy->setMinimumSize(272, 40);
    lay->addWidget(anmCopy, 1);
    CenterOnScreen(this);
    aside_ = new TStepAside(this);
}

bool TfrmAnime::SteppedAside() const { return aside_->SteppedAside(); }

bool TfrmAnime::InUse() const { return aside_->Armed(); }

void TfrmAnime::SetTitle(const std::string& text)
{
    SendToWindow(this, [this, t = QString::fromStdString(text)] {
        lblTitle->setText(t);
        if (isVisible())
            repaint();
    });
}

void TfrmAnime::SetDetail(const std::string& text)
{
    // A long path loses its middle, not its ends: the script's name and what is done to
    // it stay readable.
    SendToWindow(this, [this, full = QString::fromStdString(text)] {
        const int room = lblSyori->contentsRect().width() > 0 ? lblSyori->contentsRect().width() : width() - 16;
        lblSyori->setText(FitDetail(full, lblSyori->fontMetrics(), room));
        lblSyori->setToolTip(full);
        if (isVisible())
            repaint();
    });
}

void TfrmAnime::ShowBusy()
{
    SendToWindow(this, [this] { ShowNow(); });
}

void TfrmAnime::ShowNow()
{
    aside_->Arm();
    if (aside_->SteppedAside())
        return;   // shown again when the waiting windows have closed
    CenterOnScreen(this);
    PlaceApart(this, frmProgressBar);
    // Painted as soon as it is mapped: the work runs on a thread of its own. (No waiting
    // here that lets other events run: the reports sent after this one would overtake it.)
    show();
    raise();
}

void TfrmAnime::HideBusy()
{
    SendToWindow(this, [this] {
        aside_->Disarm();
        hide();
    });
}

void TfrmAnime::StartAnimation()
{
    SendToWindow(this, [this] { anmCopy->setActive(true); });
}

void TfrmAnime::StopAnimation()
{
    SendToWindow(this, [this] { anmCopy->setActive(false); });
}

} // namespace voriz
