// The processing log's file: each line reaches it as it is added, in the code page with CR
// LF, and the previous run's file is kept beside it.
#include <gtest/gtest.h>

#include <QDateTime>

#include <filesystem>

#include "platform/codepage.h"
#include "support/testenv.h"
#include "ui/frm_log.h"
#include "common/log_file.h"

using namespace voriz;

// Begin is given a path that already holds a file and a ".1" beside it. The older ".1" is dropped,
// the current file takes its name, and the new file starts empty.
TEST(LogFile, LinesReachTheFileAsTheyAreAddedAndTheEarlierFileIsKept)
{
    testenv::TempDir dir;
    const std::string path = dir.file("voriz_azivaz.Log");
    testenv::WriteBytes(path, "earlier run\r\n");
    testenv::WriteBytes(path + ".1", "the run before\r\n");
    TRunLog log;
    std::vector<std::string> shown;
    log.onLine = [&](LogKind, const QString& line) { shown.push_back(line.toStdString()); };
    ASSERT_TRUE(log.file.Begin(path));
    EXPECT_EQ(testenv::ReadBytes(path + ".1"), "earlier run\r\n");
    EXPECT_EQ(testenv::ReadBytes(path), "");

    log.LogStage("ＤＢサービスを停止します。");
    // Read back while the log is still open, so the line must already be on disk and not held in a
    // buffer until closing.
    const std::string first = testenv::ReadBytes(path);
    EXPECT_EQ(ToUtf8Lossy(first), shown[0] + "\r\n");
    EXPECT_NE(first.find(FromUtf8("ＤＢサービスを停止します。\r\n")), std::string::npos);   // CP932 bytes
    log.LogError("一行目\r\n二行目");
    // One stage line plus an error split at its CR LF makes three calls of onLine. The exact match
    // on the last one shows that a continuation line carries no time prefix.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], "二行目");
    EXPECT_EQ(testenv::ReadBytes(path), first + FromUtf8(shown[1] + "\r\n" + shown[2] + "\r\n"));
}

TEST(LogFile, TheWindowsLogWritesThroughAndItsCloseLeavesTheSameBytes)
{
    testenv::TempDir dir;
    const std::string path = dir.file("voriz_azivaz.Log");
    TfrmLogForm form;
    form.LogDetail("▼バックアップ開始します。");
    // The detail line was added before this call, so the file must also receive what the window
    // already holds.
    ASSERT_TRUE(form.WriteThrough(path));
    form.LogError("▲バックアップに失敗しました。");
    const std::string through = testenv::ReadBytes(path);
    EXPECT_NE(ToUtf8Lossy(through).find("▼バックアップ開始します。\r\n"), std::string::npos);
    EXPECT_NE(ToUtf8Lossy(through).find("▲バックアップに失敗しました。\r\n"), std::string::npos);
    form.SaveLogFile(path);
    EXPECT_EQ(testenv::ReadBytes(path), through);
}
