// A database that the server holds open is copied by the backup only after the service is
// stopped: the unattended run's order (stop, backup, start) on the real server.
#include "service_guard.h"

#include "../backup/recorders.h"
#include "console/file_steps.h"
#include "db/db.h"
#include "platform/settings.h"
#include "service/service_control.h"

namespace {

std::vector<std::string> Credentials()
{
    return {"USER_NAME=" + testenv::ServerUser(), "PASSWORD=" + testenv::ServerPassword()};
}

} // namespace

TEST(ServiceAndBackup, DatabaseHeldOpenByTheServerIsCopiedAfterTheStop)
{
    REQUIRE_SERVER();
    svctest::ServiceGuard guard;
    testenv::TempDir dir;
    const std::string file = dir.file("tolvex.gdb");

    voriz::db::Database held("127.0.0.1:" + file, Credentials());
    held.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    {
        voriz::db::Transaction tr(held);
        tr.start();
        held.executeImmediate("create table T (ID integer, NAME varchar(20))", tr);
        tr.commit();
        tr.start();
        held.executeImmediate("insert into T values (1, 'before stop')", tr);
        tr.commit();
    }
    ASSERT_TRUE(held.connected());   // the server holds the file open

    ASSERT_TRUE(voriz::ServiceStop("", "InterBaseGuardian"));
    voriz::ConsoleState state;
    steptest::RecordingLog log;
    steptest::RecordingBusy busy;
    ASSERT_TRUE(voriz::RunDatabaseBackup(file, state, log, busy));
    EXPECT_EQ(testenv::ReadBytes(state.BackupPath), testenv::ReadBytes(file));
    EXPECT_EQ(voriz::FileSizeKB(state.BackupPath), state.DbSizeKB);
    ASSERT_TRUE(voriz::ServiceStart("", "InterBaseGuardian"));
    ASSERT_TRUE(svctest::WaitListening(true));

    // The copy is a complete database with the committed row (opened embedded: the server
    // does not know the backup file).
    voriz::db::Database copy(state.BackupPath, Credentials());
    copy.open();
    voriz::db::Transaction tr(copy);
    tr.start();
    voriz::db::Query q(copy, tr, "select NAME from T where ID = 1");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asTrimmedText(), "before stop");
    q.close();
    tr.commit();
    copy.close();

    // The original is served again.
    voriz::db::Database again("127.0.0.1:" + file, Credentials());
    again.open();
    again.close();
    try {
        held.close();   // its attachment died with the server
    } catch (const voriz::db::Error&) {
    }
}
