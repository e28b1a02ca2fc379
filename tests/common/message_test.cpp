/*
 * Checks numbered messages from the catalogue text to the finished window. The catalogue tests
 * compare the set of numbers and their texts; the window tests hand a number and a detail text to
 * ShowNumberedMessage or Prepare and read back caption, picture, summary and height.
 * ShowNumberedMessage displays its window modally, so the reading is done in the onModal hook of a
 * ScriptedPrompter that is installed before the call and taken out after it.
 */
#include "ui/frm_message.h"
#include "common/message_catalogue.h"
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

using namespace voriz;
using Picture = TfrmMessage::Picture;

namespace {

TEST(MessageCatalogue, HasTheNinetySevenNumbersInFourGroups)
{
    std::vector<int> n = MessageCatalogueNumbers();
    ASSERT_EQ(n.size(), 97u);
    // 66 + 6 + 9 + 16 gives the 97 checked above. The first group spans 1 to 69 but has 66
    // members, because 21, 22 and 23 carry no text.
    int errors = 0, warnings = 0, infos = 0, codes = 0;
    for (int x : n) {
        if (x >= 1 && x <= 69) ++errors;
        else if (x >= 3001 && x <= 3006) ++warnings;
        else if (x >= 6000 && x <= 6008) ++infos;
        else if (x >= 335544321) ++codes;
        else ADD_FAILURE() << "unexpected number " << x;
        auto text = MessageCatalogueText(x);
        ASSERT_TRUE(text.has_value()) << x;
        EXPECT_FALSE(text->empty()) << x;
        // The loop variable must be unsigned: where plain char is signed, a byte of 0x80 or more
        // would be negative and would pass the check for less than 0x80.
        for (unsigned char c : *text)
            EXPECT_LT(c, 0x80) << x;   // plain ASCII
    }
    EXPECT_EQ(errors, 66);
    EXPECT_EQ(warnings, 6);
    EXPECT_EQ(infos, 9);
    EXPECT_EQ(codes, 16);
    // These numbers lie just outside the groups or in their gaps. 3000 and 3007 frame the warnings
    // 3001 to 3006, for example, and 335544372 is one below a number that does have a text.
    for (int missing : {0, 21, 22, 23, 70, 3000, 3007, 5999, 6009, 335544372})
        EXPECT_FALSE(MessageCatalogueText(missing).has_value()) << missing;
}

TEST(MessageCatalogue, TextsTheProgramPasses)
{
    // The comparison is exact, so the two spaces in 59 and the \r\n in 3006 are part of the
    // expected text.
    const std::pair<int, const char*> cases[] = {
        {1, "Initialization failure."},
        {19, "Unable to retrieve a list of views."},
        {28, "Unable to retrieve a list of roles."},
        {32, "Unable to retrieve a list of procedures."},
        {33, "Unable to retrieve a list of functions."},
        {34, "Unable to retrieve a list of generators."},
        {35, "Unable to retrieve a list of exceptions."},
        {36, "Unable to retrieve a list of blob filters."},
        {37, "Unable to retrieve a list of columns."},
        {38, "Unable to retrieve a list of indices."},
        {39, "Unable to retrieve a list of referential constraints."},
        {40, "Unable to retrieve a list of unique constraints."},
        {41, "Unable to retrieve a list of check constraints."},
        {42, "Unable to retrieve a list of triggers."},
        {43, "An error occured while attempting to extract metadata information."},
        {48, "SQL Error"},
        {59, "Unable to display blob.  The format is not graphical."},
        {61, "Error occured opening file."},
        {68, "Unable to retrieve properties for the object"},
        {3001, "Insufficient rights for this operation."},
        {3006, "The file name specified may contain a server name.\r\n"
               "Some operations may not work correctly."},
        {6007, "SQL script done."},
        {335544373, "An unknown error attempting to open a file on the server."},
        {336723990, "The information for the user was not found."},
    };
    for (auto [number, text] : cases)
        EXPECT_EQ(MessageCatalogueText(number), std::optional<std::string>(text)) << number;
}

struct Seen {
    std::string caption;
    Picture picture = Picture::None;
    std::string summary;
    std::string detail;
    int outerHeight = 0;
    bool detailVisible = false;
    bool memoVisibleInWindow = false;
};

// Shows the window through the scripted prompter and reads it while it is shown.
Seen Show(int number, const std::string& detail)
{
    ScriptedPrompter p;
    Seen seen;
    p.onModal = [&](QDialog* d) {
        auto* m = qobject_cast<TfrmMessage*>(d);
        // A failed ASSERT leaves this hook but not Show itself. The caller then compares the
        // default values in seen and reports them as further failures.
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->isVisible());
        seen.caption = m->windowTitle().toStdString();
        seen.picture = m->VisiblePicture();
        seen.summary = m->findChild<QLabel*>("stxSummaryMsg")->text().toStdString();
        seen.detail = m->findChild<QPlainTextEdit*>("memDetailMsg")->toPlainText().toStdString();
        seen.outerHeight = m->OuterHeight();
        seen.detailVisible = m->DetailVisible();
        auto* memo = m->findChild<QPlainTextEdit*>("memDetailMsg");
        // The memo keeps its place when the window is low, so visibility is judged by position:
        // its bottom edge must lie above the lower edge of the client area. At height 150 the memo
        // reaches past that edge.
        seen.memoVisibleInWindow = memo->geometry().bottom() < m->height();
    };
    SetPrompter(&p);
    ShowNumberedMessage(number, detail);
    SetPrompter(nullptr);
    EXPECT_EQ(p.CallsOf("modal").size(), 1u);
    return seen;
}

TEST(MessageWindow, CaptionPictureAndHeightByNumber)
{
    struct Case {
        int number;
        std::string detail;
        std::string caption;
        Picture picture;
        std::string summary;
        std::string detailBox;
        int height;
    };
    const std::string twoLines = "Dynamic SQL Error\r\nStatement: select * from nowhere";
    // The rows sit on the edges of the number ranges. 2999 is still Error, 3000 and 5999 are
    // Warning, 9999 is Information, and 10000 falls back to the caption Message with the error
    // picture. Among the large numbers, 336920607 is still Error and 336920608 is Message.
    const Case cases[] = {
        {48, twoLines, "Error", Picture::Error, "SQL Error",
         "Dynamic SQL Error\nStatement: select * from nowhere", 273},
        {37, "", "Error", Picture::Error, "Unable to retrieve a list of columns.", "", 150},
        {21, "lost connection", "Error", Picture::Error, "Lost connection", "Lost connection", 150},
        {21, "", "Error", Picture::Error, "An Unknown Error Occured", "", 150},
        {0, "some detail", "Message", Picture::Error, "Some detail", "", 150},
        {10000, "some detail", "Message", Picture::Error, "Some detail", "", 150},
        {-5, "", "Message", Picture::Error, "An Unknown Error Occured", "", 150},
        {336920608, "x", "Message", Picture::Error, "X", "", 150},
        {37, "     ", "Error", Picture::Error, "Unable to retrieve a list of columns.", "", 150},
        {48, "  SQL  Error ", "Error", Picture::Error, "SQL Error", "SQL Error", 150},
        {48, "sql error", "Error", Picture::Error, "SQL Error", "Sql error", 273},
        {2999, "d", "Error", Picture::Error, "D", "D", 150},
        {3001, "no grant", "Warning", Picture::Warning, "Insufficient rights for this operation.",
         "No grant", 273},
        {3000, "", "Warning", Picture::Warning, "An Unknown Error Occured", "", 150},
        {5999, "w", "Warning", Picture::Warning, "W", "W", 150},
        {6007, "", "Information", Picture::Information, "SQL script done.", "", 150},
        {9999, "i", "Information", Picture::Information, "I", "I", 150},
        {335544321, "", "Error", Picture::Error, "An Unknown Error Occured", "", 150},
        {335544373, "I/O error", "Error", Picture::Error,
         "An unknown error attempting to open a file on the server.", "I/O error", 273},
        {336920607, "e", "Error", Picture::Error, "E", "E", 150},
        {3006, "", "Warning", Picture::Warning,
         "The file name specified may contain a server name.\nSome operations may not work correctly.",
         "", 150},
    };
    // Where the number has a text, that text is the summary and the tidied detail goes to the box;
    // otherwise the detail itself becomes the summary. The window grows to 273 when the box adds
    // something. For 48, "  SQL  Error " tidies to the summary itself and stays at 150, while "sql
    // error" becomes "Sql error", differs in case and gives 273.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " [" + c.detail + "]");
        Seen s = Show(c.number, c.detail);
        EXPECT_EQ(s.caption, c.caption);
        EXPECT_EQ(s.picture, c.picture);
        EXPECT_EQ(s.summary, c.summary);
        EXPECT_EQ(s.detail, c.detailBox);
        EXPECT_EQ(s.outerHeight, c.height);
        EXPECT_EQ(s.detailVisible, c.height == 273);
        EXPECT_EQ(s.memoVisibleInWindow, c.height == 273);
    }
}

TEST(MessageWindow, OnlyTheChosenPictureIsVisible)
{
    TfrmMessage w;
    EXPECT_EQ(w.windowTitle(), "Message");
    EXPECT_EQ(w.VisiblePicture(), Picture::Error);   // as designed: error lies on top
    w.Prepare(3002, "x");
    // The window is prepared but not shown, so isVisible would be false for each picture. isHidden
    // reads the widget's own flag and works without a shown window.
    EXPECT_FALSE(w.imgWarning->isHidden());
    EXPECT_TRUE(w.imgInformation->isHidden());
    EXPECT_TRUE(w.imgError->isHidden());
    // Preparing the same window a second time has to take away the warning picture that the first
    // call left.
    w.Prepare(6001, "x");
    EXPECT_TRUE(w.imgWarning->isHidden());
    EXPECT_FALSE(w.imgInformation->isHidden());
    EXPECT_EQ(w.width(), 328);
    EXPECT_EQ(w.btnOK->text(), "&OK");
    EXPECT_TRUE(w.btnOK->isDefault());
    EXPECT_EQ(w.lblDetailMsg->text(), "Detail Message:");
    EXPECT_TRUE(w.memDetailMsg->isReadOnly());
    // The three pictures are drawn, 36 x 36, and differ from each other.
    QImage e = MessagePicture(Picture::Error).toImage();
    QImage wn = MessagePicture(Picture::Warning).toImage();
    QImage in = MessagePicture(Picture::Information).toImage();
    EXPECT_EQ(e.size(), QSize(36, 36));
    // QImage compares size and pixels, which is why the pictures were converted first.
    EXPECT_NE(e, wn);
    EXPECT_NE(wn, in);
    EXPECT_NE(e, in);
}

TEST(MessageWindow, EveryWayOfClosingGivesCancel)
{
    enum class How { Escape, EscapeInDetailBox, OkButton, CloseBox };
    for (How how : {How::Escape, How::EscapeInDetailBox, How::OkButton, How::CloseBox}) {
        ScriptedPrompter p;
        // Stays empty if the hook is not run or leaves early at its ASSERT. The check after the
        // call then stops the test instead of reading a result that was not set.
        std::optional<int> result;
        p.onModal = [&](QDialog* d) {
            auto* m = qobject_cast<TfrmMessage*>(d);
            ASSERT_NE(m, nullptr);
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            switch (how) {
            case How::Escape:
                // focusWidget is null when no child has had the focus; the key then goes to the
                // window itself.
                QApplication::sendEvent(m->focusWidget() ? m->focusWidget() : m, &esc);
                break;
            case How::EscapeInDetailBox:
                // The detail box is a text editor with key handling of its own, so the dialog has
                // to get Escape ahead of it.
                m->memDetailMsg->setFocus();
                QApplication::sendEvent(m->memDetailMsg, &esc);
                break;
            case How::OkButton: m->btnOK->click(); break;
            case How::CloseBox: m->close(); break;
            }
            EXPECT_FALSE(m->isVisible());
            result = m->result();
        };
        SetPrompter(&p);
        // The detail differs from the summary "SQL Error", so the window opens at full height and
        // the detail box is in view for the case that puts the focus there.
        ShowNumberedMessage(48, "failure\r\nStatement: x");
        SetPrompter(nullptr);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, QDialog::Rejected);
    }
}

} // namespace
