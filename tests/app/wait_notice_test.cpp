// The notice of a long wait on the server: its own process shows the last line it was sent,
// hides itself when the lines stop, and ends when the run's side goes.
#include "app/windows/wait_notice.h"
#include "support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

namespace {

// Waits (pumping events) until done() or a few seconds have passed.
template <typename F>
bool WaitFor(F done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

} // namespace

TEST(WaitNotice, TheWindowShowsTheLastWholeLineAndHidesWhenTheLinesStop)
{
    voriz::TfrmWaitNotice window;
    EXPECT_EQ(window.Text(), QString());
    window.Take(QByteArray("[ ML00014.sql ]の2行目の文の実行でサーバーの応答を待っています（3 秒経過"));
    EXPECT_EQ(window.Text(), QString());   // not a whole line yet
    window.Take(QByteArray("、上限 3600 秒）\n[ ML00014.sql ]の2行目の文の実行でサーバーの応答を待っています（4 秒経過、上限 3600 秒）\n"));
    EXPECT_EQ(window.Text(), QStringLiteral("[ ML00014.sql ]の2行目の文の実行でサーバーの応答を待っています（4 秒経過、上限 3600 秒）"));
    EXPECT_TRUE(WaitFor([&] { return window.Text().isEmpty(); }));
}

TEST(WaitNotice, TheNoticeProcessRunsWhileItIsFedAndEndsWithTheRun)
{
    REQUIRE_PROGRAM("voriz_azivaz");
    const std::string program = testenv::BuiltProgram("voriz_azivaz");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        voriz::TWaitNotice notice(program);
        notice.Show("ＤＢ[ 127.0.0.1:/srv/tolvex.gdb ]の接続でサーバーの応答を待っています（3 秒経過）");
        // Its process is this one's child now, and stays while lines come.
        QTest::qWait(500);
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), 0);
        notice.Show("…（4 秒経過）");
        QTest::qWait(300);
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), 0);
    }
    // Gone with the notice: nothing left to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
