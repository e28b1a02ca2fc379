#pragma once
// TDialog: the base of the program's small modal and tool windows. Fixed border, caption
// "Dialog", centred on the main window, 8 pt "MS Sans Serif". The dialog sees every key
// before the focused control: Escape closes it with the cancel result (QDialog::Rejected)
// whichever control has the focus. A help request (F1) goes to FormHelp, which does no
// help handling of the toolkit's own (there is no help file).
#include <QDialog>

namespace voriz {

class TDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDialog(QWidget* parent = nullptr);
    ~TDialog() override;

    // Where the dialog appears when shown.
    enum class Placement { MainWindow, Screen, Owner };
    void SetPlacement(Placement p) { placement_ = p; }
    Placement GetPlacement() const { return placement_; }

    // Help requests seen so far (every one was answered by FormHelp).
    int HelpRequests() const { return helpRequests_; }

protected:
    // Sees every key pressed in the window before its focused control. Setting key to 0
    // swallows it. The base closes the window on Escape with the cancel result.
    virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
    // A help request. Returns true when help was shown; the base shows none.
    virtual bool FormHelp();
    // Sets the fixed client size of the window.
    void SetClientSize(int width, int height);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceWindow();
    Placement placement_ = Placement::MainWindow;
    int helpRequests_ = 0;
};

} // namespace voriz
