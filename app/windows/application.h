#pragma once
// The application object: every error that an event handler does not catch reaches the
// default error display (a message box with the error's text) and the program goes on.
#include <QApplication>
#include <QIcon>

#include <memory>
#include <string>

namespace voriz {

class VorizApplication : public QApplication {
public:
    VorizApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Process-wide settings of the windows: application font (the suite's proportional
// Japanese font), name, the program's icon on every window, the language of the windows
// (ui/translation.h) and an icon theme to fall back on. Window titles are the windows' own
// captions: no display name is set, so nothing is appended to them.
void SetUpApplicationLook();

// The program's icon (drawn for it, SVG in the program's resources).
QIcon ApplicationIcon();

} // namespace voriz
