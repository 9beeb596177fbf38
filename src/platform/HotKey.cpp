#include "platform/HotKey.h"

#include "platform/HotKeyService.h"

#include <QHash>

namespace auralens {

namespace {

// Process-wide, main thread only: the action of every live hot key, and the next identifier.
QHash<quint32, std::function<void()>>& handlers() {
    static QHash<quint32, std::function<void()>> map;
    return map;
}
quint32 nextID = 1;

} // namespace

HotKey::HotKey(HotKeyService& service, int keyCode, int carbonModifiers, std::function<void()> action)
    : service_(service), id_(nextID++) {
    // Every service reports presses to one dispatcher; an id without an action is ignored.
    service_.pressed = [](quint32 id) {
        const auto it = handlers().constFind(id);
        if (it != handlers().cend() && *it) {
            // Copied: the action may drop this very hot key.
            const std::function<void()> run = *it;
            run();
        }
    };
    handlers().insert(id_, std::move(action));
    registered_ = service_.registerHotKey(id_, keyCode, carbonModifiers);
}

HotKey::~HotKey() {
    if (registered_) service_.unregisterHotKey(id_);
    handlers().remove(id_);
}

} // namespace auralens
