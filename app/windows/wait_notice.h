#pragma once
// The notice of a long wait on the database server while the unattended window runs the
// update. The window's thread is blocked inside the client library for as long as the server
// does not answer, so nothing of its own can be repainted then (the busy window included):
// the notice is a small window of a process of its own (this program with --wait-notice),
// fed through a socket by the thread that watches the server's calls, one line a second.
//
//   TWaitNotice notice;            // on the window's thread
//   notice.Show("…を待っています（5 秒経過、上限 3600 秒）");   // from any thread
//   // a second without a line hides the window; the notice process ends with the object
#include <QWidget>

#include <sys/types.h>

#include <mutex>
#include <string>

class QLabel;

namespace voriz {

class TWaitNotice {
public:
    // program: the executable started with --wait-notice (default: this program).
    explicit TWaitNotice(std::string program = std::string());
    ~TWaitNotice();
    TWaitNotice(const TWaitNotice&) = delete;
    TWaitNotice& operator=(const TWaitNotice&) = delete;

    // Shows text (UTF-8, one line) in the notice window; starts its process the first time.
    // Safe from any thread. A notice that cannot be shown is given up without a word: the
    // log still says what was waited for once the call returns.
    void Show(const std::string& text);

private:
    std::mutex mutex_;
    std::string program_;
    int socket_ = -1;
    pid_t pid_ = -1;
    bool failed_ = false;
};

// The notice window itself: takes the lines it is sent, shows the last one, and hides
// itself when no line came for a while (the wait has ended).
class TfrmWaitNotice : public QWidget {
public:
    TfrmWaitNotice();
    // Bytes as they arrive (lines ending with "\n"; a part of a line waits for its end).
    void Take(const QByteArray& bytes);
    QString Text() const;

private:
    void timerEvent(QTimerEvent* e) override;
    QLabel* label_;
    QByteArray pending_;
    int quietTimer_ = 0;
};

// The --wait-notice process: reads its standard input until it ends. Exit status 0.
int RunWaitNotice();

} // namespace voriz
