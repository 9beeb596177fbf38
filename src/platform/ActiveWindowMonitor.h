#pragma once

#include <QObject>

namespace auralens {

// Tells when the desktop's active window changes (the read itself goes through WindowActivation),
// and whether a mouse button is held anywhere on the screen.
class ActiveWindowMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool anyMouseButtonPressed() = 0;

Q_SIGNALS:
    void activeWindowChanged();
};

} // namespace auralens
