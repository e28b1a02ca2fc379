// The busy window and the progress window.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <functional>

#include <vector>

#include "ui/qt_prompter.h"
#include "ui/button_edit.h"
#include "ui/frm_anime.h"
#include "ui/frm_progress.h"
#include "ui/translation.h"
#include "support/testenv.h"

using namespace voriz;

TEST(BusyWindow, AnimationRunsOnlyBetweenStartAndStop)
{
    TfrmAnime w;
    EXPECT_EQ(w.size(), QSize(402, 97));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.anmCopy->isActive());
    w.SetTitle("データベースバックアップ中");
    w.SetDetail("");
    w.ShowBusy();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.lblTitle->text(), "データベースバックアップ中");
    EXPECT_EQ(w.lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(w.lblTitle->font().pixelSize(), 19);
    EXPECT_EQ(w.lblSyori->font().pixelSize(), 13);
    w.StartAnimation();
    EXPECT_TRUE(w.anmCopy->isActive());
    // Hiding the window leaves the clip playing until it is stopped.
    w.HideBusy();
    EXPECT_TRUE(w.anmCopy->isActive());
    w.StopAnimation();
    EXPECT_FALSE(w.anmCopy->isActive());
}

TEST(BusyWindow, StandsAsideWhileAWindowWaitsForTheUser)
{
    TfrmAnime busy;
    busy.ShowBusy();
    ASSERT_TRUE(busy.isVisible());
    QtPrompter qt;
    // Each box, seen from inside its own event loop: is the busy window still shown?
    std::vector<bool> busyShownDuring;
    auto closeTheBox = [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        busyShownDuring.push_back(busy.isVisible());
        if (box)
            box->done(QDialog::Accepted);
    };
    // A message box; a question that opens a second box before it is answered.
    QTimer::singleShot(0, closeTheBox);
    qt.Message(nullptr, "caption", "text", MsgIcon::Warning);
    EXPECT_TRUE(busy.isVisible());
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, closeTheBox);
        qt.Message(nullptr, "caption", "inner", MsgIcon::Error);
        busyShownDuring.push_back(busy.isVisible());   // the question is still up
        closeTheBox();
    });
    qt.AskYesNo(nullptr, "caption", "question?");
    EXPECT_EQ(busyShownDuring, (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(busy.isVisible());

    // A window that does not wait (not modal) leaves the busy window where it is.
    QWidget other;
    other.show();
    EXPECT_TRUE(busy.isVisible());
    other.hide();

    // Hidden by its owner while it stands aside: it stays hidden after the box.
    busyShownDuring.clear();
    QTimer::singleShot(0, [&] {
        busy.HideBusy();
        closeTheBox();
    });
    qt.Message(nullptr, "caption", "text", MsgIcon::None);
    EXPECT_FALSE(busy.isVisible());
    // Not busy: boxes do not concern it.
    QTimer::singleShot(0, closeTheBox);
    qt.Message(nullptr, "caption", "text", MsgIcon::None);
    EXPECT_FALSE(busy.isVisible());
}

// A path too long for the detail line loses its middle: its start and the script's name
// with what is done to it stay, and the whole text is the line's tool tip. A name in
// brackets loses its middle first: the words after it stay whole.
TEST(BusyWindow, ALongDetailIsElidedInTheMiddle)
{
    TfrmAnime w;
    w.ShowBusy();
    struct Case {
        std::string detail, start, end;
    } cases[] = {
        {"/srv/tolvex/QUENMARK/UPD/SCRIPT/QUENMARK/very/deep/folder/of/the/release/ML00013.sqlの実行中・・・",
         "/srv/tolvex", "ML00013.sqlの実行中・・・"},
        {"ＤＢ[ /srv/tolvex/QUENMARK/UPD/SCRIPT/QUENMARK/very/deep/folder/of/the/release/tolvex.gdb ]の接続中・・・",
         "ＤＢ[ /srv", "tolvex.gdb ]の接続中・・・"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        w.SetDetail(c.detail);
        const QString shown = w.lblSyori->text();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.start))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(c.end))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(w.lblSyori->fontMetrics().horizontalAdvance(shown), w.lblSyori->contentsRect().width());
        EXPECT_EQ(w.lblSyori->toolTip().toStdString(), c.detail);
    }
    // Too long even so: the name is its last part, the words stay whole.
    w.SetDetail("[ /srv/tolvex/QUENMARK/UPD/SCRIPT/QUENMARK/ML00013.sql ]の12行目の文の実行で"
                "サーバーの応答を待っています（12 秒経過、上限 3600 秒）");
    EXPECT_EQ(w.lblSyori->text().toStdString(),
              "[ …/ML00013.sql ]の12行目の文の実行でサーバーの応答を待っています（12 秒経過、上限 3600 秒）");
    w.HideBusy();
}

TEST(BusyWindow, FramesLoopFromTheFirstToFrame34)
{
    TCopyAnimation a;
    EXPECT_EQ(a.frame(), 0);
    for (int i = 0; i < 34; ++i)
        a.advance();
    EXPECT_EQ(a.frame(), 34);
    a.advance();
    EXPECT_EQ(a.frame(), 0);
}

TEST(ProgressCounter, Texts)
{
    struct Case { int n; int total; const char* unit; const char* text; };
    const Case cases[] = {
        {3, 12, "人", "3 人 ／ 12 人"},
        {1, 0, "人", "1 人"},
        {5, -1, "人", "5 人"},
        {2, 7, "", "2  ／ 7 "},
        {1, 1, "件", "1 件 ／ 1 件"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressCounterText(c.n, c.total, c.unit), c.text);
}

TEST(ProgressWindow, ShowingWritesCounterOneAndStepAdvancesByTen)
{
    TfrmProgressBar w;
    EXPECT_EQ(w.size(), QSize(222, 101));
    EXPECT_EQ(w.lblTitle->text(), "データ作成中・・・");
    EXPECT_EQ(w.dxfpbProgress->minimum(), 0);
    EXPECT_EQ(w.dxfpbProgress->maximum(), 100);
    EXPECT_EQ(w.dxfpbProgress->value(), 0);
    w.show();
    EXPECT_EQ(w.lbl_NINZU->text(), "1 人");
    EXPECT_EQ(w.lblTitle->text(), "");   // the stored title, empty until set
    w.hide();

    w.SetTotal(3);
    w.SetUnitText("件");
    EXPECT_EQ(w.lbl_NINZU->text(), "1 人");   // no display change until shown or stepped
    w.SetTitle("スクリプト実行中");
    EXPECT_EQ(w.lblTitle->text(), "スクリプト実行中");
    w.dxfpbProgress->setMaximum(30);
    w.show();
    EXPECT_EQ(w.lbl_NINZU->text(), "1 件 ／ 3 件");
    w.StepProgress(2);
    EXPECT_EQ(w.dxfpbProgress->value(), 10);
    EXPECT_EQ(w.lbl_NINZU->text(), "2 件 ／ 3 件");
}

// The percentage stands beside the bar, never under its chunks.
TEST(ProgressWindow, ThePercentageIsBesideTheBar)
{
    TfrmProgressBar w;
    w.SetTotal(4);
    w.show();
    w.dxfpbProgress->setValue(75);
    QApplication::processEvents();
    EXPECT_FALSE(w.dxfpbProgress->isTextVisible());
    EXPECT_EQ(w.lblPercent->text(), "75%");
    const QRect bar = w.dxfpbProgress->geometry();
    const QRect percent = w.lblPercent->geometry();
    EXPECT_FALSE(bar.intersects(percent));
    EXPECT_GE(percent.width(), w.lblPercent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    w.hide();
}

// The picker's kind and date columns in Japanese under the C locale: "フォルダー", not
// "Folder"; dates as 2024/01/31 09:30, not "31 Jan".
TEST(FilePicker, KindsAndDatesInJapanese)
{
    testenv::TempDir dir;
    std::filesystem::create_directories(dir.file("sub"));
    testenv::WriteBytes(dir.file("list.txt"), "x");
    InstallTranslations(QLocale::c(), "ja");
    QtPrompter face;
    QString folderKind, fileKind, fileDate;
    // Looks again until the file model has read the folder (it reads on a thread of its own);
    // it lives as long as the test, since each look may schedule the next one.
    std::function<void()> look;
    look = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (!view || view->model()->rowCount(view->rootIndex()) < 2) {
            QTimer::singleShot(20, look);
            return;
        }
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            const QString name = m->index(r, 0, view->rootIndex()).data().toString();
            const QString kind = m->index(r, 2, view->rootIndex()).data().toString();
            if (name == QStringLiteral("sub"))
                folderKind = kind;
            if (name == QStringLiteral("list.txt")) {
                fileKind = kind;
                fileDate = m->index(r, 3, view->rootIndex()).data().toString();
            }
        }
        dialog->reject();
    };
    QTimer::singleShot(0, look);
    EXPECT_EQ(face.OpenFile(nullptr, "ファイルの選択", dir.path().string(), ""), std::nullopt);
    InstallTranslations(QLocale::c(), "en");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(folderKind, QString::fromUtf8("フォルダー"));
    EXPECT_EQ(fileKind, QString::fromUtf8("txt ファイル"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}$)")).match(fileDate).hasMatch())
        << fileDate.toStdString();
}

// A picker never opens in a folder that does not exist: the field's folder, else the
// fallback, else the nearest folder above the fallback.
TEST(FilePicker, StartsInAFolderThatExists)
{
    testenv::TempDir dir;
    const std::string root = dir.path().string();
    std::filesystem::create_directories(root + "/db");
    struct Case {
        std::string text, fallback, folder;
    } cases[] = {
        {root + "/db/a.gdb", root + "/suite", root + "/db/"},
        {"127.0.0.1:" + root + "/db/a.gdb", root + "/suite", root + "/db/"},
        {root + "/none/a.gdb", root + "/db", root + "/db"},
        {root + "/none/a.gdb", root + "/suite/deeper/", root + "/"},
        {"", root + "/suite", root + "/"},
        {"", "relative/none", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voriz::PickerStartFolder(c.text, c.fallback), c.folder) << c.text << " | " << c.fallback;
}

// The busy and progress windows never cover each other, whichever shows first, and the
// progress window too stands aside while a question waits for the user.
TEST(ProgressWindow, KeepsClearOfTheBusyWindowAndStandsAsideForQuestions)
{
    TfrmAnime busy;
    TfrmProgressBar progress;
    TfrmAnime* oldBusy = frmAnime;
    TfrmProgressBar* oldProgress = frmProgressBar;
    frmAnime = &busy;
    frmProgressBar = &progress;
    busy.ShowBusy();
    progress.show();
    EXPECT_FALSE(progress.frameGeometry().intersects(busy.frameGeometry()));
    progress.hide();
    busy.HideBusy();
    progress.show();
    busy.ShowBusy();
    EXPECT_FALSE(busy.frameGeometry().intersects(progress.frameGeometry()));

    QtPrompter qt;
    std::vector<bool> shownDuring;
    QTimer::singleShot(0, [&] {
        shownDuring = {busy.isVisible(), progress.isVisible()};
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->done(QDialog::Accepted);
    });
    qt.Message(nullptr, "caption", "text", MsgIcon::Error);
    EXPECT_EQ(shownDuring, (std::vector<bool>{false, false}));
    EXPECT_TRUE(busy.isVisible());
    EXPECT_TRUE(progress.isVisible());
    busy.HideBusy();
    progress.hide();
    frmAnime = oldBusy;
    frmProgressBar = oldProgress;
}
