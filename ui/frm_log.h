#pragma once
// The processing log "処理結果": timestamped, coloured lines collected from every step,
// shown modally at the end of a step or run, and saved as "voriz_azivaz.Log" in the
// current folder every time the window closes.
#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <QStringList>
#include <functional>

#include "common/interfaces.h"
#include "common/log_file.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace voriz {

QColor LogColor(LogKind kind);

// The log operations may be called from a worker thread: the line is added on the window
// thread, in the order written, with the moment it was written.
class TfrmLogForm : public QDialog, public ILogSink {
    Q_OBJECT
public:
    explicit TfrmLogForm(QWidget* parent = nullptr);

    void LogError(const std::string& text) override;
    void LogStage(const std::string& text) override;
    void LogDetail(const std::string& text) override;
    void ClearLog() override;

    // Adds a line of the given kind at a given moment (the log operations use now).
    void AddLine(LogKind kind, const QString& text, const QDateTime& when);

    // Writes the logged lines (exactly as they were added, whatever the view shows) to
    // `path` (default: "voriz_azivaz.Log" in the current folder).
    // Throws std::runtime_error with the system's text when the file cannot be written.
    // Ends a write-through (below).
    void SaveLogFile(const std::string& path = kLogFileName);
    // From now on every line also reaches the file at path as it is added (the lines so far
    // first); the earlier file is kept as path + ".1" (TLogFile::Begin). False with errno.
    bool WriteThrough(const std::string& path = kLogFileName);

    // The view's plain text (lines separated by "\n") and one line's colour (tests, tools).
    QString PlainText() const;
    QColor LineColor(int line) const;
    int LineCount() const;

    void btnOKClick();

    // Called with every physical line as it is added (for a headless run that prints the
    // log as it grows).
    std::function<void(LogKind kind, const QString& line)> onLine;

    QLabel* lblNotice;
    QTextEdit* rchLog;
    QPushButton* btnOK;

    // Closing the window any way (OK, the close box, Escape, done()) saves the file first.
    // A write failure still closes the window, then travels on to the caller.
    void done(int result) override;

    // The view scrolled to its left edge and its last line, the caret at that line's start:
    // how the window opens, so that the timestamps and the newest lines are what is seen.
    void ShowLastLine();

protected:
    void showEvent(QShowEvent* e) override;
    // Enter and Escape press OK.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Add(LogKind kind, const std::string& text);
    bool empty_ = true;
    QStringList lines_;   // every physical line added since the last ClearLog
    TLogFile file_;
};

// Process-wide reference, created at start-up.
extern TfrmLogForm* frmLogForm;

} // namespace voriz
