#pragma once

#include "platform/ActiveWindowMonitor.h"

#include <QAbstractNativeEventFilter>

struct xcb_connection_t;

namespace auralens {

// Watches the root window's _NET_ACTIVE_WINDOW (PropertyNotify), so nothing is polled.
class ActiveWindowMonitorX11 : public ActiveWindowMonitor, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit ActiveWindowMonitorX11(QObject* parent = nullptr);
    ~ActiveWindowMonitorX11() override;

    bool anyMouseButtonPressed() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint32 activeWindowAtom_ = 0;
};

} // namespace auralens
