// How a wait on the database server is told: the terminal while it lasts, the processing log
// when it has ended. Both name the same wait and the same bound.
#include "app/unattended_run.h"

#include <gtest/gtest.h>

using voriz::db::ServerWait;

TEST(ServerWaitText, TheLogSaysWhatTheTerminalSaid)
{
    auto wait = [](ServerWait::State state, int seconds, bool cancelled) {
        ServerWait w;
        w.state = state;
        w.operation = voriz::db::ServerOperation::Execute;
        w.context = "[ /r/ML00014.sql ]の2行目の文";
        w.seconds = seconds;
        w.bound = 15;
        w.cancelled = cancelled;
        return w;
    };
    const std::string what = "[ /r/ML00014.sql ]の2行目の文の実行でサーバーの応答を";
    struct Case {
        ServerWait w;
        std::string says;
    } cases[] = {
        {wait(ServerWait::State::Waiting, 4, false), what + "待っています（4 秒経過、上限 15 秒）"},
        // The watch looks once a second: the cancel is told with the bound it reached.
        {wait(ServerWait::State::Cancelling, 16, false), what + " 15 秒待ちましたが、上限の 15 秒に達したため取り消します。"},
        // The polite cancel went unanswered; the connection was closed two seconds later.
        {wait(ServerWait::State::Ended, 17, true),
         what + " 15 秒待ちましたが、上限の 15 秒に達したため取り消しました。（取り消しが終わるまでさらに 2 秒）"},
        {wait(ServerWait::State::Ended, 15, true), what + " 15 秒待ちましたが、上限の 15 秒に達したため取り消しました。"},
        {wait(ServerWait::State::Ended, 7, false), what + " 7 秒待ちました。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voriz::ServerWaitText(c.w), c.says);
}
