/*
 * Shows how far a long job has come, as a bar, a percentage and a counter. The caller sets title,
 * unit and total, shows the window and then calls StepProgress for each advance; the bar moves by
 * a fixed step there, while the passed number and the total feed the counter text alone. The
 * percentage follows the bar through its valueChanged signal. Showing and hiding also switch the
 * TStepAside helper, which takes the window away while a modal window is open.
 */
#include "ui/frm_progress.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/frm_anime.h"
#include "ui/placement.h"

namespace voriz {

TfrmProgressBar* frmProgressBar = nullptr;

// With unit 人, n = 3 and total = 10 give "3 人 ／ 10 人"; a total of 0 or less counts as unknown and
// gives "3 人".
std::string ProgressCounterText(std::int32_t n, std::int32_t total, const std::string& unit)
{
    std::string s = std::to_string(n) + " " + unit;
    if (total > 0)
        s += " ／ " + std::to_string(total) + " " + unit;
    return s;
}

TfrmProgressBar::TfrmProgressBar(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmProgressBar"));
    setFont(DefaultWindowFont());
    setFixedSize(222, 101);
    // Made before the window can be shown, because showEvent and hideEvent use it unchecked. The
    // window is its parent and deletes it.
    aside_ = new TStepAside(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlBack = new QFrame(this);
    pnlBack->setFrameShape(QFrame::Panel);
    pnlBack->setFrameShadow(QFrame::Sunken);
    pnlBack->setAutoFillBackground(true);
    pnlBack->setPalette(pal);
    outer->addWidget(pnlBack);

    auto* lay = new QVBoxLayout(pnlBack);
    lay->setContentsMargins(10, 8, 10, 8);
    lay->setSpacing(6);

    lblTitle = new QLabel(QStringLiteral("データ作成中・・・"), pnlBack);
    lblTitle->setFont(SuiteFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    QPalette tp = lblTitle->palette();
    tp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblTitle->setPalette(tp);
    lay->addWidget(lblTitle);

    dxfpbProgress = new QProgressBar(pnlBack);
    dxfpbProgress->setRange(0, 100);
    dxfpbProgress->setValue(0);
    // The percentage stands beside the bar: over the dark chunks it could not be read.
    dxfpbProgress->setTextVisible(false);
    dxfpbProgress->setFixedHeight(20);
    dxfpbProgress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #808080; background: white; color: black; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #000080, stop:1 #ffffff); width: 8px; margin: 1px; }"));
    lblPercent = new QLabel(QStringLiteral("0%"), pnlBack);
    lblPercent->setObjectName(QStringLiteral("lblPercent"));
    lblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Sized for the widest text, so the bar beside it keeps its length as the digits grow.
    lblPercent->setFixedWidth(lblPercent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    bar->addWidget(dxfpbProgress, 1);
    bar->addWidget(lblPercent);
    lay->addLayout(bar);
    // The signal comes only when the value changes, so the label starts with its own "0%". An
    // empty range gives 0 instead of a division by zero.
    connect(dxfpbProgress, &QProgressBar::valueChanged, this, [this] {
        const int span = dxfpbProgress->maximum() - dxfpbProgress->minimum();
        const int percent = span > 0 ? (dxfpbProgress->value() - dxfpbProgress->minimum()) * 100 / span : 0;
        lblPercent->setText(QString::number(percent) + QLatin1Char('%'));
    });

    lbl_NINZU = new QLabel(pnlBack);
    lbl_NINZU->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_NINZU->setFixedWidth(198);
    lay->addWidget(lbl_NINZU, 0, Qt::AlignRight);
    lay->addStretch(1);

    unit_ = "人";
    // Comes after setFixedSize, since centring works from the window's size.
    CenterOnScreen(this);
}

void TfrmProgressBar::SetTotal(std::int32_t total) { total_ = total; }

void TfrmProgressBar::SetUnitText(const std::string& unit) { unit_ = unit; }

void TfrmProgressBar::SetTitle(const std::string& title)
{
    title_ = title;
    if (lblTitle) {
        lblTitle->setText(QString::fromStdString(title_));
        repaint();
    }
}

void TfrmProgressBar::StepProgress(std::int32_t n)
{
    // Each call adds 10 whatever n is, capped at the maximum of 100: from 95 the bar goes to 100,
    // not 105.
    const int next = dxfpbProgress->value() + 10;
    dxfpbProgress->setValue(std::min(next, dxfpbProgress->maximum()));
    lbl_NINZU->setText(QString::fromStdString(ProgressCounterText(n, total_, unit_)));
    activateWindow();
    setFocus();
    // Paints at once, so the step is visible even if the calling job does not return to the event
    // loop.
    repaint();
}

// Shown, it keeps clear of the busy window and steps aside for questions (TStepAside).
void TfrmProgressBar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    aside_->Arm();
    PlaceApart(this, frmAnime);
    lbl_NINZU->setText(QString::fromStdString(ProgressCounterText(1, total_, unit_)));
    lblTitle->setText(QString::fromStdString(title_));
}

void TfrmProgressBar::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // When the window is hidden for a question, the helper stays armed, or it could not bring the
    // window back afterwards.
    if (!aside_->SteppedAside())
        aside_->Disarm();
}

} // namespace voriz
