#pragma once
// The progress window: a borderless white window with a title, a progress bar and the
// counter "n 人 ／ total 人".
#include <QWidget>
#include <cstdint>
#include <string>

#include "ui/step_aside.h"

class QFrame;
class QLabel;
class QProgressBar;

namespace voriz {

// Counter text for n: "n unit ／ total unit" when total > 0, else "n unit".
std::string ProgressCounterText(std::int32_t n, std::int32_t total, const std::string& unit);

class TfrmProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProgressBar(QWidget* parent = nullptr);

    void SetTotal(std::int32_t total);
    void SetUnitText(const std::string& unit);
    void SetTitle(const std::string& title);
    void StepProgress(std::int32_t n);

    std::int32_t Total() const { return total_; }

    QFrame* pnlBack;
    QLabel* lblTitle;
    QProgressBar* dxfpbProgress;
    QLabel* lbl_NINZU;
    QLabel* lblPercent;   // the bar's percentage, beside it

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TStepAside* aside_;
    std::int32_t total_ = 0;
    std::string title_;
    std::string unit_;
};

// Process-wide reference: set at start-up in console mode; the script update points it
// at an instance of its own for each run.
extern TfrmProgressBar* frmProgressBar;

} // namespace voriz
