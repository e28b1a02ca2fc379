/*
 * Checks both prompters: QtPrompter with a real message box, and ScriptedPrompter, which answers
 * from queues and records its calls. The real box blocks its caller, so its key press is queued
 * beforehand with a timer. The scripted one runs a hook in place of the user. SetPrompter chooses
 * which of them Prompter() returns, and null brings back a QtPrompter.
 */
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace voriz;

namespace {

// Enter in a Yes/No box gives the default answer: Yes, or No where the question asks
// for it (a question whose Yes loses work).
TEST(QtPrompter, EnterGivesTheDefaultAnswer)
{
    QtPrompter p;
    for (bool noByDefault : {false, true}) {
        bool seen = false;
        // AskYesNo does not return until the box is answered. The timer is therefore set first and
        // fires from the event loop that the box runs.
        QTimer::singleShot(0, [&] {
            // The box is created inside AskYesNo and no pointer to it comes out, so it is looked
            // up among the top-level widgets.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    seen = true;
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(box, &press);
                    return;
                }
        });
        EXPECT_EQ(p.AskYesNo(nullptr, "Copy", "Stop?", MsgIcon::Warning, noByDefault), !noByDefault);
        EXPECT_TRUE(seen);
    }
}

TEST(ScriptedPrompter, AnswersFromQueuesAndRecords)
{
    ScriptedPrompter p;
    // One queue serves both kinds of question, in call order: false goes to AskYesNo and true to
    // AskOkCancel.
    p.answers = {false, true};
    p.files = {std::string("/tmp/a.gdb")};
    EXPECT_FALSE(p.AskYesNo(nullptr, "Console", "Continue?", MsgIcon::Question));
    EXPECT_TRUE(p.AskOkCancel(nullptr, "Console", "Go on?", MsgIcon::Warning));
    EXPECT_TRUE(p.AskYesNo(nullptr, "Console", "Default?", MsgIcon::Question));   // empty queue
    p.Message(nullptr, "Console", "done", MsgIcon::Information);
    EXPECT_EQ(p.OpenFile(nullptr, "Open", "/srv", "*.gdb"), std::optional<std::string>("/tmp/a.gdb"));
    EXPECT_EQ(p.SaveFile(nullptr, "Save", "/home", ""), std::nullopt);   // empty queue: cancel

    ASSERT_EQ(p.calls.size(), 6u);
    EXPECT_EQ(p.calls[0].kind, "yesno");
    EXPECT_EQ(p.calls[1].kind, "okcancel");
    EXPECT_EQ(p.calls[1].icon, MsgIcon::Warning);
    EXPECT_EQ(p.calls[3].kind, "message");
    EXPECT_EQ(p.calls[3].text, "done");
    // For a file picker the recorded text is the starting folder.
    EXPECT_EQ(p.calls[4].text, "/srv");
    EXPECT_EQ(p.calls[5].kind, "save");
    EXPECT_EQ(p.CallsOf("yesno").size(), 2u);
    EXPECT_EQ(p.CallsOf("message").at(0).caption, "Console");
}

TEST(ScriptedPrompter, ShowModalRunsTheHookThenCloses)
{
    ScriptedPrompter p;
    SetPrompter(&p);
    EXPECT_EQ(&Prompter(), &p);

    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("ログ"));
    bool sawVisible = false;
    p.onModal = [&](QDialog* d) { sawVisible = d->isVisible(); };
    // This hook leaves the dialog open, so the prompter closes it and reports Accepted.
    EXPECT_EQ(Prompter().ShowModal(&dlg), QDialog::Accepted);
    EXPECT_TRUE(sawVisible);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(p.CallsOf("modal").size(), 1u);
    EXPECT_EQ(p.CallsOf("modal")[0].text, "ログ");

    // A hook that presses a button that rejects gets the dialog's own result.
    auto* cancel = new QPushButton(&dlg);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    p.onModal = [&](QDialog*) { cancel->click(); };
    EXPECT_EQ(Prompter().ShowModal(&dlg), QDialog::Rejected);

    SetPrompter(nullptr);
    EXPECT_NE(&Prompter(), &p);
    EXPECT_NE(dynamic_cast<QtPrompter*>(&Prompter()), nullptr);
}

} // namespace
