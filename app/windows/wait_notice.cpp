/*
 * Carries lines of text from the running program to a small window in a second process. Show
 * starts that process on first use with one end of a socket pair as its standard input, then sends
 * newline-terminated lines. There RunWaitNotice reads the bytes and hands them to TfrmWaitNotice,
 * which displays the newest complete line and hides after a quiet spell. Closing the socket is the
 * signal to quit.
 */
#include "app/windows/wait_notice.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace voriz {

namespace {

// A second without a line: the watch tells a waiting call once a second.
constexpr int kQuietMs = 2500;

} // namespace

// With an empty program the path comes from QCoreApplication, so the application object must exist
// by then.
TWaitNotice::TWaitNotice(std::string program)
    : program_(program.empty() ? QCoreApplication::applicationFilePath().toStdString() : std::move(program))
{
}

TWaitNotice::~TWaitNotice()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ >= 0)
        ::close(socket_);   // the notice process reads the end and quits
    if (pid_ <= 0)
        return;
    // Gives the process up to 50 x 20 ms, about a second, to quit by itself, then terminates it.
    // Either way waitpid collects it, so no zombie stays behind.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

void TWaitNotice::Show(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One failure is final: later calls return here without trying to start or send again.
    if (failed_)
        return;
    if (socket_ < 0) {
        int pair[2];
        // Close-on-exec keeps the child from inheriting this side's end, which would stop it from
        // ever reading the end of the stream. The copy that adddup2 places on standard input loses
        // the flag and survives.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            failed_ = true;
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
        char* argv[] = {program_.data(), const_cast<char*>("--wait-notice"), nullptr};
        const int err = ::posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        // posix_spawn returns the error number itself. pid_ goes back to -1 so that the destructor
        // does not wait for a process that never started.
        if (err != 0) {
            ::close(pair[0]);
            pid_ = -1;
            failed_ = true;
            return;
        }
        socket_ = pair[0];
    }
    std::string line = text;
    // A newline marks the end of a message, so one inside the text would split it: "a\nb" is sent
    // as "a b\n".
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    // MSG_NOSIGNAL: a notice process that is gone must not end this one with SIGPIPE.
    const char* p = line.data();
    std::size_t left = line.size();
    // send may accept only part of the line, so the rest is sent in further rounds.
    while (left > 0) {
        const ssize_t n = ::send(socket_, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

TfrmWaitNotice::TfrmWaitNotice() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("サーバーの応答待ち"));
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setMinimumWidth(420);
    layout->addWidget(label_);
}

void TfrmWaitNotice::Take(const QByteArray& bytes)
{
    pending_ += bytes;
    // Cuts at the last newline: with "5\n6\n7" pending, "6" is shown and "7" stays for the next
    // call. Decoding only whole lines also keeps a UTF-8 character split between two reads intact.
    const qsizetype end = pending_.lastIndexOf('\n');
    if (end < 0)
        return;
    const QByteArray lines = pending_.left(end);
    pending_.remove(0, end + 1);
    const QByteArray last = lines.mid(lines.lastIndexOf('\n') + 1);
    label_->setText(QString::fromUtf8(last));
    if (!isVisible()) {
        adjustSize();
        // Below the middle of the screen, where the run's busy and progress windows are.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres the window at three quarters of the height: on a 1000-pixel-high area
            // starting at 0, a 60-pixel window gets its top at 750 - 30 = 720.
            const QRect free = screen->availableGeometry();
            move(free.center().x() - width() / 2, free.top() + free.height() * 3 / 4 - height() / 2);
        }
        show();
    }
    raise();
    // Each complete line restarts the countdown, so the window hides only after kQuietMs without
    // one.
    if (quietTimer_)
        killTimer(quietTimer_);
    quietTimer_ = startTimer(kQuietMs);
}

QString TfrmWaitNotice::Text() const
{
    return isVisible() ? label_->text() : QString();
}

void TfrmWaitNotice::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != quietTimer_)
        return QWidget::timerEvent(e);
    // Qt timers repeat until killed; 0 tells Take that none is running.
    killTimer(quietTimer_);
    quietTimer_ = 0;
    hide();
}

int RunWaitNotice()
{
    TfrmWaitNotice window;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // A read of 0 bytes means the sender closed its end, which ends the event loop; an interrupted
    // read just waits for the next activation.
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0)
            window.Take(QByteArray(buffer, static_cast<qsizetype>(n)));
        else if (n == 0 || errno != EINTR)
            QCoreApplication::quit();
    });
    return QApplication::exec();
}

} // namespace voriz
