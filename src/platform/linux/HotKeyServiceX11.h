#pragma once

#include "platform/HotKeyService.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace auralens {

// Hot keys as passive key grabs on the X root window. Each combination is grabbed four times, with and
// without Num Lock and Caps Lock, so that those locks do not disable it. A grab that another client
// already holds fails with BadAccess: the registration then reports false and nothing is left grabbed.
// Needs the xcb platform (X11, or XWayland when DISPLAY is set).
class HotKeyServiceX11 : public HotKeyService, private QAbstractNativeEventFilter {
public:
    // Uses the application's X connection; without one (no xcb platform) every registration fails.
    HotKeyServiceX11();
    ~HotKeyServiceX11() override;

    bool isAvailable() const override { return connection_ != nullptr; }

    bool registerHotKey(quint32 id, int keyCode, int carbonModifiers) override;
    void unregisterHotKey(quint32 id) override;

private:
    struct Grab {
        quint32 id;
        int keyCode;
        int carbonModifiers;
        QList<quint8> keycodes; // X key codes
        quint16 modifiers;      // X modifier mask
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool grab(Grab& grab);
    void ungrab(const Grab& grab);
    void readModifierMapping();
    QList<quint16> lockVariants() const;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    _XCBKeySymbols* symbols_ = nullptr;
    QHash<quint32, Grab> grabs_;
    quint16 numLockMask_ = 0;
    quint16 superMask_ = 0;
    quint16 altMask_ = 0;
};

} // namespace auralens
