#include "platform/linux/QuitSignalsLinux.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace auralens {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler may only do async-signal-safe work, so it writes the signal's number and
// the event loop does the rest.
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe means a quit is already pending; losing this byte is harmless.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = saved;
}

} // namespace

QuitSignalsLinux::QuitSignalsLinux(std::function<void(int)> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalsLinux::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    installed_ = true;
}

QuitSignalsLinux::~QuitSignalsLinux() {
    if (!installed_) return;
    for (int signal : handledSignals)
        ::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignalsLinux::readSignal() {
    unsigned char number = 0;
    int last = 0;
    while (::read(pipeEnds[0], &number, 1) == 1)
        last = number;
    if (last == 0) return;
    // Every later signal of these kinds is dropped: the quit already runs, and a second Ctrl+C must not
    // end the process in the middle of a write.
    notifier_->setEnabled(false);
    if (onQuit_) onQuit_(last);
}

} // namespace auralens
