// The prompter of the batch mode and the log lines it prints.
#include <QDir>

#include <cstdio>

#include "app/batch_prompter.h"
#include "support/testenv.h"
#include "ui/frm_log.h"

using namespace voriz;

// The prompter writes to a FILE* that the test owns, so its output can be read back from disk and
// compared byte for byte with the expected text.
TEST(BatchPrompter, MessagesAsTextAnswersAndModalClose)
{
    testenv::TempDir dir;
    const std::string errFile = dir.file("err.txt");
    std::FILE* err = std::fopen(errFile.c_str(), "w+");
    ASSERT_NE(err, nullptr);
    BatchPrompter p(err);
    // CRLF comes out as a single LF, the full-width blanks before it survive, and the final break
    // adds no empty line.
    p.Message(nullptr, "QuenmarkDB更新プログラム", "一行目　　　\r\n二行目\r\n", MsgIcon::Warning);
    EXPECT_TRUE(p.AskYesNo(nullptr, "c", "続けますか？", MsgIcon::Question));
    EXPECT_TRUE(p.AskOkCancel(nullptr, "c", "よろしいですか？", MsgIcon::Question));
    // Both file questions are answered with false and print nothing: the expected text below holds
    // just the message and the two confirmations.
    EXPECT_FALSE(p.OpenFile(nullptr, "", "/tmp", ""));
    EXPECT_FALSE(p.SaveFile(nullptr, "", "/tmp", ""));
    // Closing flushes the stream's buffer; the file is read only after that.
    std::fclose(err);
    EXPECT_EQ(testenv::ReadBytes(errFile),
              "[QuenmarkDB更新プログラム] 警告: 一行目　　　\n二行目\n"
              "[c] 確認: 続けますか？ -> はい\n"
              "[c] 確認: よろしいですか？ -> OK\n");

    // A modal log is closed at once, so its closing saves the file; every line was seen.
    const QString old = QDir::currentPath();
    // The log file lands in the current directory, hence the move into the temporary one.
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    TfrmLogForm log;
    std::vector<std::pair<LogKind, QString>> seen;
    log.onLine = [&seen](LogKind k, const QString& line) { seen.emplace_back(k, line); };
    // One call gives two lines here, "赤" and the empty one after its break; with "青" that makes
    // three.
    log.LogError("赤\n");
    log.LogStage("青");
    EXPECT_EQ(p.ShowModal(&log), QDialog::Accepted);
    // Restored before the next ASSERT, which would leave the test early on failure.
    QDir::setCurrent(old);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, LogKind::Error);
    EXPECT_TRUE(seen[0].second.endsWith("] - 赤"));
    EXPECT_EQ(seen[1].second, "");
    EXPECT_EQ(seen[2].first, LogKind::Stage);
    EXPECT_EQ(testenv::ReadBytes(dir.file("voriz_azivaz.Log")).substr(0, 1), "[");
}

TEST(BatchPrompter, NumberedMessageIsPrintedWithItsDetailAndPasswordsMasked)
{
    testenv::TempDir dir;
    const std::string errFile = dir.file("err.txt");
    std::FILE* err = std::fopen(errFile.c_str(), "w+");
    ASSERT_NE(err, nullptr);
    BatchPrompter p(err);
    std::vector<std::string> handed;
    p.onNumberedMessage = [&handed](const std::vector<std::string>& lines) { handed = lines; };
    p.NumberedMessage(MakeNumberedMessage(48, "Dynamic SQL Error\r\nTable unknown\r\nNO_SUCH_TABLE\r\n"
                                              "Statement: CREATE USER BOB PASSWORD 'geheim99'"));
    std::fclose(err);
    const std::string printed = testenv::ReadBytes(errFile);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.front(), "[Error] No.48: SQL Error");
    // Rebuilding the output from the handed lines shows that callback and file receive the same
    // text, masking included.
    std::string joined;
    for (const auto& l : handed)
        joined += l + "\n";
    EXPECT_EQ(printed, joined);
    EXPECT_NE(printed.find("  NO_SUCH_TABLE\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Statement: CREATE USER BOB PASSWORD '****'"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("geheim99"), std::string::npos) << printed;
}
