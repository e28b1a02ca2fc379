/*
 * Sends key events to a TDialog and checks where they end up: in the dialog's handlers, in the
 * control, or nowhere. Probe notes what reaches FormKeyDown and FormHelp and then calls the base
 * version, so the dialog's real behaviour stays in force. Keys for the modal case are sent from
 * the scripted prompter's onModal hook, which runs while ShowModal has the dialog on screen.
 */
#include "ui/dlg_class.h"
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace voriz;

namespace {

class Probe : public TDialog {
public:
    Probe()
    {
        edit = new QLineEdit(this);
        edit->setGeometry(4, 4, 90, 20);
    }
    QLineEdit* edit;
    std::vector<int> keys;
    int helps = 0;
protected:
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override
    {
        keys.push_back(key);
        TDialog::FormKeyDown(key, shift);
    }
    bool FormHelp() override
    {
        ++helps;
        return TDialog::FormHelp();
    }
};

void Press(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

TEST(TDialog, DesignDefaults)
{
    TDialog d;
    EXPECT_EQ(d.windowTitle(), "Dialog");
    EXPECT_EQ(d.size(), QSize(104, 90));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());   // fixed border
    EXPECT_EQ(d.font().family(), "MS Sans Serif");
}

TEST(TDialog, EscapeClosesWithCancelWhateverHasTheFocus)
{
    ScriptedPrompter p;
    Probe d;
    int shownResult = -1;
    p.onModal = [&](QDialog*) {
        d.edit->setFocus();
        Press(d.edit, Qt::Key_A, QStringLiteral("a"));   // other keys pass on unchanged
        EXPECT_EQ(d.edit->text(), "a");
        EXPECT_TRUE(d.isVisible());
        Press(d.edit, Qt::Key_F1);                         // help does nothing
        EXPECT_TRUE(d.isVisible());
        Press(d.edit, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    };
    SetPrompter(&p);
    shownResult = Prompter().ShowModal(&d);
    // p is a local of this test, so the global prompter must stop pointing at it before it goes
    // out of scope.
    SetPrompter(nullptr);
    EXPECT_EQ(shownResult, QDialog::Rejected);
    // F1 ends up in FormHelp and not in FormKeyDown, so the key list below has no entry for it.
    EXPECT_EQ(d.helps, 1);
    EXPECT_EQ(d.HelpRequests(), 1);
    // Each key was seen once, before the control.
    EXPECT_EQ(d.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));
}

TEST(TDialog, KeysOfOtherWindowsAreNotSeen)
{
    Probe a;
    QLineEdit other;
    a.show();
    other.show();
    Press(&other, Qt::Key_Escape);
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(a.keys.empty());
    a.hide();
}

} // namespace
