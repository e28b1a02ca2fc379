// The table copy window: its controls wired to the engine, the refused close during a run,
// errors of the user's presses in the default error box, and the output area.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "common/prompter.h"
#include "copy_support.h"
#include "tablecopy/frm_swap_main.h"

using namespace voriz;
using namespace copytest;

class SwapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        src = dir.file("src.fdb");
        dst = dir.file("dst.fdb");
        MakeDb(src, {"create table TBL_W (CODE integer, NAME varchar(10), MEMO varchar(10))",
                     "insert into TBL_W values (1, 'it''s', null)",
                     "insert into TBL_W values (2, 'b', 'x')",
                     "create table TBL_X (ID integer)"});
        MakeDb(dst, {"create table TBL_W (CODE integer, NAME varchar(10), MEMO varchar(10))"});
        w = std::make_unique<TfrmSwapMain>(nullptr, &log);
    }
    void TearDown() override
    {
        w.reset();
        SetPrompter(nullptr);
    }
    testenv::TempDir dir;
    ScriptedPrompter prompter;
    RecLog log;
    std::string src, dst;
    std::unique_ptr<TfrmSwapMain> w;
};

TEST_F(SwapWindowTest, StartsAsTheToolIsDesigned)
{
    EXPECT_EQ(w->windowTitle().toStdString(), "データベース間テーブルコピーツール");
    EXPECT_TRUE(w->rbInsert->isChecked());
    EXPECT_FALSE(w->chkMemoFlag->isChecked());
    EXPECT_EQ(w->pgbAll->maximum(), 100);
    EXPECT_EQ(w->pgbRecord->value(), 0);
    EXPECT_FALSE(w->SkipConfirmation);
    EXPECT_FALSE(w->MergeBankMasters);
    EXPECT_EQ(w->btnCreate->text().toStdString(), "データ移動");
}

TEST_F(SwapWindowTest, TogglesFillListsAndColourPanels)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    EXPECT_EQ(w->clbTableList1->count(), 2);
    EXPECT_EQ(w->pnlDataBase1->palette().color(QPalette::Window), QColor(0, 128, 0));
    w->clbTableList1->setCurrentRow(0);
    w->clbTableList11Click();
    EXPECT_EQ(w->lbFieldList1->count(), 3);
    EXPECT_EQ(w->lbFieldList2->count(), 0);   // target not open
    w->btDataBase1Click();
    EXPECT_EQ(w->clbTableList1->count(), 0);
    EXPECT_EQ(w->lbFieldList1->count(), 0);
    EXPECT_EQ(w->pnlDataBase1->palette().color(QPalette::Window), QColor(255, 0, 0));
    // A wrong file name pressed by the user: the error box, the connection stays closed.
    w->dxBE_DataBase2->setTextUtf8(dir.file("nosuch.fdb"));
    w->btDataBase2->click();
    ASSERT_EQ(prompter.CallsOf("message").size(), 1u);
    EXPECT_EQ(prompter.CallsOf("message")[0].icon, MsgIcon::Error);
    EXPECT_FALSE(w->Engine().Connected(2));
    EXPECT_EQ(w->lbTableList2->count(), 0);
}

TEST_F(SwapWindowTest, InsertTextRunWritesTheOutputAreaAndTicksFollowTheList)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    w->chkMemoFlag->setChecked(true);
    w->clbTableList1->item(0)->setCheckState(Qt::Checked);   // by the user
    EXPECT_TRUE(w->Engine().Ticked(0));
    prompter.answers.push_back(true);
    w->btnCreate->click();
    ASSERT_EQ(prompter.CallsOf("okcancel").size(), 1u);
    EXPECT_EQ(w->OutputText().toStdString(),
              "insert into TBL_W (CODE,NAME,MEMO) values ('1','it''s',null);\n"
              "insert into TBL_W (CODE,NAME,MEMO) values ('2','b','x');");
    EXPECT_EQ(w->pgLabel->text().toStdString(), "2件中2件処理");
    EXPECT_EQ(w->pgbAll->maximum(), 2);
    EXPECT_EQ(w->pgbAll->value(), 2);
    EXPECT_TRUE(w->btnCreate->isEnabled());
    EXPECT_TRUE(log.Has("D:▼【TBL_W】 - 2件処理開始"));
    w->btnClearClick();
    EXPECT_TRUE(w->OutputText().isEmpty());
    // Saving and restoring the ticks through the file pickers.
    std::string f = dir.file("ticks.txt");
    prompter.files.push_back(f);
    w->btnCheckedListStore->click();
    w->clbTableList1->item(0)->setCheckState(Qt::Unchecked);
    prompter.files.push_back(f);
    w->btnCheckedListRestore->click();
    EXPECT_EQ(w->clbTableList1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w->clbTableList1->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(SwapWindowTest, CloseIsRefusedDuringARunAndCancelIsAsked)
{
    w->dxBE_DataBase1->setTextUtf8(src);
    w->btDataBase1Click();
    w->dxBE_DataBase2->setTextUtf8(dst);
    w->btDataBase2Click();
    w->rbDBCommit->setChecked(true);
    w->SkipConfirmation = true;
    w->Engine().SetTicked(0, true);
    bool triedClose = false;
    // During the run: a close is refused with the warning, the cancel question is answered yes.
    QObject::connect(w->pgbRecord, &QProgressBar::valueChanged, w.get(), [&](int) {
        if (triedClose || w->btnCreate->isEnabled())
            return;
        triedClose = true;
        w->close();
        EXPECT_TRUE(w->Engine().Connected(1));   // the refused close kept it open
        prompter.answers.push_back(true);
        w->btnCancel->click();
    });
    w->show();
    w->btnCreateClick();
    EXPECT_TRUE(triedClose);
    auto msgs = prompter.CallsOf("message");
    ASSERT_GE(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "処理中は終了できません。処理をキャンセルして下さい。");
    auto asks = prompter.CallsOf("yesno");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, "データが消失しる恐れがありますが、処理を中止してよろしいでしょうか？");
    EXPECT_EQ(asks[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(asks[0].noByDefault);
    EXPECT_TRUE(w->CancelRequested);
    EXPECT_TRUE(w->btnCreate->isEnabled());
    // Closing now closes both connections.
    w->CloseTool();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Engine().Connected(1));
    EXPECT_FALSE(w->Engine().Connected(2));
}
