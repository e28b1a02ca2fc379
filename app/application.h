#pragma once
// The application object: every error that an event handler does not catch reaches the
// default error display (a message box with the error's text) and the program goes on.
#include <QApplication>

namespace voriz {

class VorizApplication : public QApplication {
public:
    VorizApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Process-wide settings of the windows: application font (the suite's proportional
// Japanese font), names.
void SetUpApplicationLook();

} // namespace voriz
