// The unattended window while its run is in a step: the close box is refused with the
// system's message, the window comes back in front of the others, and the run goes on to
// its end.
#include "unattended/batch_fixture.h"

#include <QApplication>
#include <QDir>

#include "app/windows/frm_auto.h"
#include "app/windows/startup.h"
#include "ui/qt_prompter.h"
#include "ui/frm_log.h"
#include "ui/window_thread.h"

using namespace batchtest;
using namespace voriz;

TEST_F(BatchRun, ClosingTheWindowDuringTheRunIsRefusedAndTheWindowStaysInFront)
{
    ScriptedPrompter prompter;
    SetPrompter(&prompter);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(demo_ + "/UPD"));
    TfrmAuto::OverrideProgramFolder(demo_ + "/QUENMARK/UPD");
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    ASSERT_NE(frmAuto, nullptr);
    QWidget* const window = frmAuto;
    prompter.calls.clear();   // the warning shown at creation
    frmAuto->show();
    QWidget other;   // a window that came in front of it meanwhile
    other.show();

    // The close box is pressed during the wait for the started service, after the backup.
    bool waited = false;
    bool closed = true;
    bool visible = false;
    QWidget* activeBefore = nullptr;
    QWidget* activeAfter = nullptr;
    // The wait runs on the run's thread; the close box is pressed on the window thread.
    frmAuto->WaitMs = [&](int) {
        waited = true;
        AskOnWindowThread([&] {
            other.activateWindow();
            QCoreApplication::processEvents();
            activeBefore = QApplication::activeWindow();
            closed = frmAuto->close();
            QCoreApplication::processEvents();
            visible = frmAuto->isVisible();
            activeAfter = QApplication::activeWindow();
        });
    };
    const TfrmAuto::RunOutcome outcome = frmAuto->btnUpdateClick();
    const std::string log = frmLogForm->PlainText().toStdString();
    const bool visibleAtTheEnd = frmAuto->isVisible();
    DestroyWindows();
    TfrmAuto::OverrideProgramFolder("");
    QDir::setCurrent(cwd);
    SetPrompter(nullptr);

    ASSERT_TRUE(waited) << log;
    EXPECT_FALSE(closed);
    EXPECT_TRUE(visible);
    EXPECT_EQ(activeBefore, &other);
    EXPECT_EQ(activeAfter, window);
    const auto msgs = prompter.CallsOf("message");
    ASSERT_EQ(msgs.size(), 1u) << log;
    EXPECT_EQ(msgs[0].icon, MsgIcon::Warning);
    EXPECT_EQ(msgs[0].caption, "QuenmarkDB更新プログラム");
    EXPECT_EQ(msgs[0].text, "処理中は終了できません。処理が終わるまでお待ち下さい。");
    // The run went on to its end (the script update included), then closed the window.
    EXPECT_EQ(outcome, TfrmAuto::RunOutcome::Succeeded) << log;
    EXPECT_EQ(Version(), "ML00015");
    EXPECT_FALSE(visibleAtTheEnd);
}
