// The watch over waits on the server: a long statement is told with what it waits for, the
// bound cancels it and the attachment stays usable; an interrupt refuses further work but
// lets the work be ended.
#include "db/db_test_util.h"

#include <mutex>
#include <vector>

using namespace voriz;
using dbtest::DbTest;
using dbtest::Mode;

namespace {

// A statement that keeps the server busy far longer than any bound here.
const char* const kLongLoop =
    "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 20000000000) DO i = i + 1; END";

// What the watch told, from its thread and the calling one.
struct Told {
    std::mutex m;
    std::vector<db::ServerWait> progress, ended;
    db::ServerWaitWatchOptions Options(int bound)
    {
        db::ServerWaitWatchOptions o;
        o.noticeSeconds = 1;
        o.boundSeconds = bound;
        o.onProgress = [this](const db::ServerWait& w) {
            std::lock_guard<std::mutex> lock(m);
            progress.push_back(w);
        };
        o.onEnded = [this](const db::ServerWait& w) {
            std::lock_guard<std::mutex> lock(m);
            ended.push_back(w);
        };
        return o;
    }
    bool Saw(db::ServerWait::State state)
    {
        std::lock_guard<std::mutex> lock(m);
        for (const db::ServerWait& w : progress)
            if (w.state == state)
                return true;
        return false;
    }
};

} // namespace

class ServerWaitTest : public DbTest {};

TEST_P(ServerWaitTest, ALongStatementIsToldAndTheBoundCancelsIt)
{
    Told told;
    {
        db::ServerWaitWatch watch(told.Options(2));
        db::WaitContext context("[ ML00014.sql ]の2行目の文");
        db::Statement st(*db, *tr, kLongLoop);
        st.setParamCheck(false);
        EXPECT_THROW(st.execute(), db::Error);
    }
    ASSERT_TRUE(told.Saw(db::ServerWait::State::Waiting));
    ASSERT_TRUE(told.Saw(db::ServerWait::State::Cancelling));
    for (const db::ServerWait& w : told.progress) {
        EXPECT_EQ(w.context, "[ ML00014.sql ]の2行目の文");
        EXPECT_EQ(w.operation, db::ServerOperation::Execute);
        EXPECT_EQ(w.database, db->name());
        EXPECT_EQ(w.bound, 2);
        EXPECT_EQ(w.interrupt, 0);
    }
    ASSERT_EQ(told.ended.size(), 1u);
    EXPECT_EQ(told.ended[0].state, db::ServerWait::State::Ended);
    EXPECT_TRUE(told.ended[0].cancelled);
    EXPECT_GE(told.ended[0].seconds, 2);
    // The server ended the request politely: the attachment goes on.
    tr->rollback();
    tr->start();
    EXPECT_EQ(Scalar("select 7 from rdb$database"), "7");
}

TEST_P(ServerWaitTest, AnInterruptRefusesWorkButLetsItBeEnded)
{
    Told told;
    db::ServerWaitWatch watch(told.Options(0));
    Exec("create table t (id integer)");
    db->executeImmediate("insert into t values (1)", *tr);
    db::InterruptServerWaits(15);
    struct Clear {
        ~Clear() { db::ClearServerWaitInterrupt(); }
    } clear;
    EXPECT_EQ(db::ServerWaitsInterrupted(), 15);
    db::InterruptServerWaits(2);   // the first one stays
    EXPECT_EQ(db::ServerWaitsInterrupted(), 15);
    for (const char* sql : {"insert into t values (2)", "select count(*) from t"}) {
        db::Statement st(*db, *tr, sql);
        EXPECT_THROW(st.execute(), db::Error) << sql;
    }
    EXPECT_THROW(tr->commit(), db::Error);
    ASSERT_FALSE(told.ended.empty());
    for (const db::ServerWait& w : told.ended) {
        EXPECT_EQ(w.state, db::ServerWait::State::Refused);
        EXPECT_EQ(w.interrupt, 15);
    }
    // Ending the work still goes out: nothing of the transaction stays.
    EXPECT_NO_THROW(tr->rollback());
    db::ClearServerWaitInterrupt();
    tr->start();
    EXPECT_EQ(Scalar("select count(*) from t"), "0");
}

INSTANTIATE_TEST_SUITE_P(Modes, ServerWaitTest, testing::Values(Mode::Embedded, Mode::Server), dbtest::ModeName);
