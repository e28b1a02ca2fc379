#pragma once
// TStepAside: keeps a window that stays above the others (the busy and progress windows)
// from covering a window that waits for the user. While it is armed, a modal window (message
// box, question, file picker, modal dialog) that shows makes the owner hide; the owner comes
// back when the last of them has closed. So every question is seen and has the keyboard.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace voriz {

class TStepAside : public QObject {
    Q_OBJECT
public:
    explicit TStepAside(QWidget* owner);
    ~TStepAside() override;
    // Armed between the owner's showing and hiding by its user.
    void Arm();
    void Disarm();
    bool Armed() const { return armed_; }
    // True while the owner stands aside for a waiting window.
    bool SteppedAside() const { return steppedAside_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WaitingClosed();
    QWidget* owner_;
    bool armed_ = false;
    bool steppedAside_ = false;
    QList<QPointer<QWidget>> waiting_;
};

} // namespace voriz
