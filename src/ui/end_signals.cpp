/*
 * Turns an outside request to end into an ordinary quit by way of a pipe: the signal handler
 * writes one byte, the notifier wakes the event loop, and the lambda calls quit() there, where Qt
 * code may run.
 */
#include "end_signals.hpp"

#include <QCoreApplication>

#ifndef _WIN32

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace nabri {
namespace {

constexpr std::array kEndSignals{SIGTERM, SIGINT, SIGHUP};

// The handler may only write: the event loop reads the other end.
int signal_pipe[2] = {-1, -1};

extern "C" void on_end_signal(int) {
    // The code interrupted may be about to read errno, which write() can change.
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void quit_on_end_signals(QCoreApplication& app) {
    // A second call finds the pipe open and returns. Non-blocking ends let the handler never wait
    // and the reading loop stop once the pipe is empty.
    if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* heard = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(heard, &QSocketNotifier::activated, &app, [heard, &app] {
        char bytes[16];
        while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        heard->setEnabled(false);
        for (const int number : kEndSignals) {
            struct sigaction now {};
            // A handler installed by other code since then is left alone.
            if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == on_end_signal) ::signal(number, SIG_DFL);
        }
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kEndSignals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace nabri

#else

namespace nabri {

void quit_on_end_signals(QCoreApplication&) {}

}  // namespace nabri

#endif
