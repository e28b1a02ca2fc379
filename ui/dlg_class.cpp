#include "ui/dlg_class.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>

namespace voriz {

TDialog::TDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    SetClientSize(104, 90);
    // Key preview: the window looks at every key of its own controls first.
    qApp->installEventFilter(this);
}

TDialog::~TDialog()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TDialog::SetClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TDialog::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Escape) {
        key = 0;
        done(QDialog::Rejected);
    }
}

bool TDialog::FormHelp()
{
    // No help file comes with the program: the request ends here, and the toolkit does no
    // help handling of its own.
    return false;
}

bool TDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    QWidget* w = static_cast<QWidget*>(watched);
    if (w->window() != this || !isVisible())
        return false;
    // A key travels from the focused control up to its parents; look at it once, at the
    // first receiver.
    QWidget* first = focusWidget() ? focusWidget() : this;
    if (w != first)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    int key = ke->key();
    if (key == Qt::Key_F1 || key == Qt::Key_Help) {
        ++helpRequests_;
        FormHelp();
        return true;
    }
    FormKeyDown(key, ke->modifiers());
    return key == 0;
}

void TDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PlaceWindow();
}

void TDialog::PlaceWindow()
{
    QWidget* over = nullptr;
    if (placement_ == Placement::Owner)
        over = parentWidget() ? parentWidget()->window() : nullptr;
    else if (placement_ == Placement::MainWindow) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != this && top->isVisible() && qobject_cast<QMainWindow*>(top)) {
                over = top;
                break;
            }
        }
        if (!over && parentWidget())
            over = parentWidget()->window();
        if (!over)
            over = QApplication::activeWindow() != this ? QApplication::activeWindow() : nullptr;
    }
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (!area.isValid())
        return;
    QRect r = frameGeometry();
    move(area.center() - QPoint(r.width() / 2, r.height() / 2) + (pos() - r.topLeft()));
}

} // namespace voriz
