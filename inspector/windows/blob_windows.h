#pragma once
// The inspector's blob display windows: a picture blob shown as an image (any format Qt
// reads), a text blob shown as text. Each exists at most once, reached through its shared
// reference; closing it releases it and clears the reference, so that the next display
// creates a fresh window.
#include "ui/dlg_class.h"

#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;

namespace voriz {

class TfrmDisplayBlob : public TDialog {
    Q_OBJECT
public:
    explicit TfrmDisplayBlob(QWidget* owner);
    ~TfrmDisplayBlob() override;
    QFrame* Bevel1 = nullptr;
    QLabel* Image = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;   // FormClose
};

class TfrmDispMemo : public TDialog {
    Q_OBJECT
public:
    explicit TfrmDispMemo(QWidget* owner);   // shows itself
    ~TfrmDispMemo() override;
    QPlainTextEdit* Memo = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;   // FormClose
};

// Shared references (null while no window exists).
extern TfrmDisplayBlob* frmDisplayBlob;
extern TfrmDispMemo* frmDispMemo;

// Shows bytes as a picture in the picture window, captioned with the field's name. When
// the bytes are no picture Qt can read: message 59 with the reader's error text, and the
// window stays hidden. Returns true when the picture is shown.
bool ShowBlobPicture(QWidget* owner, const std::string& fieldName, const std::string& bytes);
// Shows bytes (decoded with the code page) as text in the text window.
void ShowBlobText(QWidget* owner, const std::string& fieldName, const std::string& bytes);

} // namespace voriz
