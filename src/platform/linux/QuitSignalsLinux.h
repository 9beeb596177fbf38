#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace auralens {

// Turns the signals that ask a desktop application to end (SIGTERM at logout or from a service
// manager, SIGINT from a terminal, SIGHUP when the terminal goes) into a call on the event loop, so that
// quitting runs its normal course: tag writes in progress finish before the process ends. A second
// signal while the first is handled is ignored; quitting is already under way.
class QuitSignalsLinux : public QObject {
    Q_OBJECT

public:
    // Only one instance may exist: the signal handlers are process-wide.
    explicit QuitSignalsLinux(std::function<void(int signal)> onQuit, QObject* parent = nullptr);
    ~QuitSignalsLinux() override;

    bool isInstalled() const { return installed_; }

private:
    void readSignal();

    std::function<void(int)> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

} // namespace auralens
