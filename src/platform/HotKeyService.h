#pragma once

#include <QtGlobal>

#include <functional>

namespace auralens {

// System-wide hot keys: a key combination that reaches this application whichever window has the
// keyboard. Combinations are the stored convention (key code and Carbon modifier mask, see
// settings/KeyCodes.h); the platform maps them to its own keys.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;

    // Takes the combination for `id`. False when the platform cannot (no key for the code, no display)
    // or another client holds the combination; the combination then never fires.
    virtual bool registerHotKey(quint32 id, int keyCode, int carbonModifiers) = 0;
    virtual void unregisterHotKey(quint32 id) = 0;

    // Called on the main thread with the id of a registered combination that was pressed.
    std::function<void(quint32 id)> pressed = [](quint32) {};
};

} // namespace auralens
