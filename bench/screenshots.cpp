// Renders the console, the processing log with lines of all three colours, the busy window
// and the progress window to PNG files (no display needed). Usage: bench_screenshots DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QLabel>

#include <cstdio>

#include "app/windows/application.h"
#include "app/windows/startup.h"
#include "app/windows/frm_auto.h"
#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"

using namespace voriz;

// Shows the widget, grabs it into DIR/name.png and hides it again. A failed write is only reported
// on stderr: the remaining pictures are still made and the exit status stays 0.
static void Save(QWidget* w, const QString& dir, const char* name)
{
    w->show();
    // Handles the events that show() has queued, so that layout and painting are not left pending
    // when the window is grabbed.
    QApplication::processEvents();
    const QString file = dir + "/" + name + ".png";
    if (!w->grab().save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
    w->hide();
}

int main(int argc, char** argv)
{
    // Has to come before the application object, whose constructor loads the platform plugin. A
    // platform already set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VorizApplication app(argc, argv);
    SetUpApplicationLook();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);

    // Frees the window pointers used below for use; they hold only until DestroyWindows.
    CreateWindows(ParseArguments({}));
    Save(frmMain, dir, "console");

    frmLogForm->LogDetail("▼データベースバックアップを開始します。");
    frmLogForm->LogStage("[ /srv/db/backup_qk ]フォルダを作成しました。");
    frmLogForm->LogError("▲[ /srv/db/tolvex.gdb ]のコピーに失敗しました。 - No such file or directory\n");
    frmLogForm->LogDetail("▲データベースバックアップを終了します。");
    frmLogForm->resize(1000, 650);
    Save(frmLogForm, dir, "log");

    frmAnime->SetTitle("データベースバックアップ中");
    frmAnime->SetDetail("ＤＢ[ 127.0.0.1:/srv/db/tolvex.gdb ]の接続中・・・");
    frmAnime->StartAnimation();
    frmAnime->anmCopy->setFrame(14);
    Save(frmAnime, dir, "busy");
    frmAnime->StopAnimation();

    frmProgressBar->SetTotal(12);
    frmProgressBar->SetTitle("スクリプト実行中");
    frmProgressBar->dxfpbProgress->setMaximum(120);
    frmProgressBar->show();
    frmProgressBar->StepProgress(3);
    frmProgressBar->StepProgress(3);
    frmProgressBar->StepProgress(3);
    frmProgressBar->StepProgress(4);
    Save(frmProgressBar, dir, "progress");

    DestroyWindows();

    // The unattended window (its creation warning answered by a scripted prompter).
    ScriptedPrompter quiet;
    // Set before CreateWindows, because the warning comes up while the window is being created.
    SetPrompter(&quiet);
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    // Without an unattended window there is no auto.png, and the run still ends with 0.
    if (frmAuto)
        Save(frmAuto, dir, "auto");
    DestroyWindows();
    // The prompter is a local of main, so its pointer is withdrawn before it goes out of scope.
    SetPrompter(nullptr);
    return 0;
}
