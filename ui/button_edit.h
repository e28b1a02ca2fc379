#pragma once
// An edit field with one button at its right end (the "edit with a button" of the suite's
// windows). The button's press is reported by buttonClicked().
#include <QString>
#include <QWidget>
#include <string>

class QLineEdit;
class QToolButton;

namespace voriz {

class TdxButtonEdit : public QWidget {
    Q_OBJECT
public:
    explicit TdxButtonEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // UTF-8 forms for the logic.
    std::string textUtf8() const;
    void setTextUtf8(const std::string& text);

    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    void setButtonVisible(bool visible);
    bool isButtonVisible() const;

    QLineEdit* edit() const { return edit_; }
    QToolButton* button() const { return button_; }

signals:
    void buttonClicked();
    void textChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLineEdit* edit_;
    QToolButton* button_;
};

// The folder part of a path text: up to and including its last "/", "\" or ":"; empty
// when there is none. Used as the initial folder of the file pickers.
std::string FolderPartOf(const std::string& path);

// The folder a file picker for a path field opens in: the folder of the field's text (for
// "host:/path" the folder of the path) when that folder exists, else `fallback`, or the
// nearest folder above it that exists ("" when none does).
std::string PickerStartFolder(const std::string& fieldText, const std::string& fallback);

// Filter of the pickers for database files: database files first, then all files.
extern const char* const kDatabaseFileFilter;

} // namespace voriz
