#pragma once
// TfrmMessage: the numbered message window. A message number selects a fixed summary
// from the catalogue and, by its range, the caption and picture; the caller's text
// (usually the text of a caught error) is shown below it as the detail.
#include "ui/dlg_class.h"
#include "common/message_catalogue.h"
#include "common/prompter.h"   // ShowNumberedMessage

#include <string>

class QLabel;
class QPixmap;
class QPlainTextEdit;
class QPushButton;

namespace voriz {

class TfrmMessage : public TDialog {
    Q_OBJECT
public:
    using Picture = NumberedMessageText::Picture;

    explicit TfrmMessage(QWidget* parent = nullptr);

    // Fills the window for a number and a detail text (MakeNumberedMessage): caption,
    // picture, summary, detail and height.
    void Prepare(int number, const std::string& detail);
    void Prepare(const NumberedMessageText& message);

    // What the window shows.
    int Number() const { return number_; }
    std::string Caption() const;
    std::string SummaryText() const;
    std::string DetailText() const;   // the detail box's text
    // The picture on top (the last visible one of warning, information, error).
    Picture VisiblePicture() const;
    // The window's outer height as designed (client height plus the title bar and
    // borders): 273 with the detail box visible, 150 without.
    int OuterHeight() const { return outerHeight_; }
    bool DetailVisible() const;

    // Nominal height of title bar and borders between outer and client height.
    static constexpr int kFrameAllowance = 29;

    QLabel* imgWarning = nullptr;
    QLabel* imgInformation = nullptr;
    QLabel* imgError = nullptr;
    QLabel* stxSummaryMsg = nullptr;
    QPushButton* btnOK = nullptr;
    QLabel* lblDetailMsg = nullptr;
    QPlainTextEdit* memDetailMsg = nullptr;

private slots:
    void btnOKClick();

private:
    void SetOuterHeight(int h);
    std::string summary_;
    int number_ = 0;
    int outerHeight_ = 0;
};

// The numbered message window for a message, shown through ShowModal of the face that was
// asked (the window faces' NumberedMessage).
void ShowMessageWindow(const NumberedMessageText& message, IPrompter& face);

// The 36 x 36 pictures of the message window, drawn here.
QPixmap MessagePicture(TfrmMessage::Picture which);

} // namespace voriz
