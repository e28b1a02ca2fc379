#pragma once
// The busy window: a borderless window with a title, a detail line and a looping
// file-copy animation, shown while a long step runs (on its worker thread: the window thread
// stays free, so the animation plays).
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "common/interfaces.h"
#include "ui/step_aside.h"

class QLabel;
class QTimer;

namespace voriz {

// A file-copy animation drawn by us: a sheet flies from one folder to the other, frames 0
// to 34, repeating. It advances only while active.
class TCopyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLastFrame = 34;
    explicit TCopyAnimation(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    int frame() const { return frame_; }
    void setFrame(int frame);
    void advance();   // next frame (after the last one the first)
    // Frames painted so far (what the operator saw move).
    int Paints() const { return paints_; }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QTimer* timer_;
    bool active_ = false;
    int frame_ = 0;
    int paints_ = 0;
};

// The busy window stays above the other windows, but never above a window that waits for
// the user: while a modal window (message box, question, file picker, modal dialog) that
// opened during the busy time is up, the busy window is hidden, and it comes back when the
// last of them has closed (TStepAside). So the question is seen and has the keyboard. It
// never covers the progress window: shown while that is up, it moves clear of it.
// The operations may be called from a worker thread: they are carried out on the window
// thread, in the order called.
class TfrmAnime : public QWidget, public IBusyIndicator {
    Q_OBJECT
public:
    explicit TfrmAnime(QWidget* parent = nullptr);

    void SetTitle(const std::string& text) override;    // lblTitle
    void SetDetail(const std::string& text) override;   // lblSyori, repainted at once
    void ShowBusy() override;                           // shown (not modal) and painted
    void HideBusy() override;
    void StartAnimation() override;
    void StopAnimation() override;

    // True while the busy window is up but stands aside for a waiting window.
    bool SteppedAside() const;
    // True between ShowBusy and HideBusy as the window thread has carried them out, also
    // while the window stands aside.
    bool InUse() const;

    QFrame* pnlBack;
    QLabel* lblTitle;
    QLabel* lblSyori;
    TCopyAnimation* anmCopy;

private:
    void ShowNow();
    TStepAside* aside_;   // armed between ShowBusy and HideBusy
};

extern TfrmAnime* frmAnime;

} // namespace voriz
