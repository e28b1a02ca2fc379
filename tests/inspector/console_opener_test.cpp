// The console's "データベース参照" button opens the inspector on the console's database.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "fixture.h"
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/object_opener.h"
#include "ui/button_edit.h"

using namespace voriz;

// Clicks the console's button and lets a scripted prompter answer the dialog that opens. The
// handler records the caption and the preset database path, picks the view kind and accepts.
// Afterwards the global inspector window must exist and show the view V_EMP with its source.
TEST(ConsoleOpener, ButtonOpensTheInspectorOnTheConsoleDatabase)
{
    auto f = inspector_test::OpenFixture();
    f->db.close();
    ScriptedPrompter p;
    std::string shownDefault;
    QString caption;
    p.onModal = [&](QDialog* dlg) {
        // Other dialogs are left alone.
        auto* o = qobject_cast<TfrmOpenInspector*>(dlg);
        if (!o)
            return;
        caption = o->windowTitle();
        shownDefault = o->edDatabase->text().toStdString();
        o->cbKind->setCurrentIndex(o->cbKind->findData(kKindView));
        o->accept();
    };
    // Installed before the click, since the dialog is answered while click() is still running.
    SetPrompter(&p);
    {
        TfrmMain console;
        EXPECT_EQ(console.btnDBView->text(), QString::fromUtf8("データベース参照"));
        console.dxbeSourceDB->setTextUtf8(f->path);
        console.btnDBView->click();
        EXPECT_EQ(caption, QString::fromUtf8("データベース参照"));
        EXPECT_EQ(shownDefault, f->path);
        ASSERT_NE(frmObjectView, nullptr);
        EXPECT_TRUE(frmObjectView->isVisible());
        EXPECT_EQ(frmObjectView->windowTitle(), "Properties for: V_EMP");
        EXPECT_EQ(frmObjectView->reTriggerSource->toPlainText(), "SELECT ID, SAL FROM EMP");
        delete frmObjectView;
    }
    SetPrompter(nullptr);
}
