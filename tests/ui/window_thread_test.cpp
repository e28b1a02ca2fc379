// Work on a worker thread and the windows on theirs: a question of the work is put to the
// operator on the window thread and the work waits for the answer; a message and the log's
// lines are handed over without waiting; everything arrives in the order it was sent; an
// error of the work reaches the caller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/qt_prompter.h"
#include "ui/window_thread.h"

using namespace voriz;

namespace {

// Records the thread each box was put up on; a message box stays up for a while (the
// operator reads it).
class ThreadRecordingPrompter : public ScriptedPrompter {
public:
    std::vector<QThread*> threads;
    std::vector<std::string> shown;   // in the order the boxes came up
    int messageMs = 0;

protected:
    void MessageHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon) override
    {
        threads.push_back(QThread::currentThread());
        shown.push_back(text);
        if (messageMs > 0)
            QTest::qWait(messageMs);
        ScriptedPrompter::MessageHere(parent, caption, text, icon);
    }
    bool AskYesNoHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon,
                      bool noByDefault) override
    {
        threads.push_back(QThread::currentThread());
        shown.push_back(text);
        return ScriptedPrompter::AskYesNoHere(parent, caption, text, icon, noByDefault);
    }
};

} // namespace

TEST(WindowThread, AQuestionOfTheWorkIsAnsweredOnTheWindowThreadAndAMessageIsNotWaitedFor)
{
    ThreadRecordingPrompter p;
    p.messageMs = 600;
    p.answers = {false, true};
    SetPrompter(&p);
    TfrmLogForm log;
    QThread* workThread = nullptr;
    bool first = true, second = false;
    qint64 afterMessageMs = -1;
    QElapsedTimer clock;
    clock.start();
    const int result = RunOffWindowThread([&] {
        workThread = QThread::currentThread();
        log.LogStage("一");
        first = Prompter().AskYesNo(nullptr, "c", "続けますか？");
        Prompter().Message(nullptr, "c", "お知らせ", MsgIcon::Information);
        // The work goes on while the message is up.
        afterMessageMs = clock.elapsed();
        log.LogDetail("二");
        second = Prompter().AskYesNo(nullptr, "c", "もう一度？");
        return 7;
    });
    SetPrompter(nullptr);
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    ASSERT_NE(workThread, nullptr);
    EXPECT_NE(workThread, QApplication::instance()->thread());
    ASSERT_EQ(p.threads.size(), 3u);
    for (QThread* t : p.threads)
        EXPECT_EQ(t, QApplication::instance()->thread());
    // The message did not hold the work (it was up for 600 ms).
    EXPECT_LT(afterMessageMs, 400);
    // Up in the order sent: question, message, and the second question over the message
    // that is still up.
    EXPECT_EQ(p.shown, (std::vector<std::string>{"続けますか？", "お知らせ", "もう一度？"}));
    ASSERT_EQ(log.LineCount(), 2);
    EXPECT_TRUE(log.PlainText().endsWith(QStringLiteral("] - 二")));
}

TEST(WindowThread, AnErrorOfTheWorkReachesTheCallerAfterWhatItReported)
{
    TfrmLogForm log;
    try {
        RunOffWindowThread([&] {
            log.LogError("赤");
            throw std::runtime_error("壊れました");
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "壊れました");
    }
    EXPECT_EQ(log.LineCount(), 1);
}

// The busy window plays while the work keeps its thread busy.
TEST(WindowThread, TheBusyWindowPlaysWhileTheWorkRuns)
{
    TfrmAnime busy;
    busy.SetTitle("作業中");
    busy.ShowBusy();
    busy.StartAnimation();
    const int before = busy.anmCopy->Paints();
    QElapsedTimer clock;
    clock.start();
    RunOffWindowThread([&] {
        for (int i = 0; i < 10; ++i) {
            busy.SetDetail(std::to_string(i) + " 秒");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));   // busy, not waiting on the windows
        }
    });
    const double seconds = clock.elapsed() / 1000.0;
    const int frames = busy.anmCopy->Paints() - before;
    busy.StopAnimation();
    busy.HideBusy();
    EXPECT_GE(frames / seconds, 5.0) << frames << " frames in " << seconds << " s";
    EXPECT_EQ(busy.lblSyori->text().toStdString(), "9 秒");
}
