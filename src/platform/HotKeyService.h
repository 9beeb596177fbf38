#pragma once

#include <QtGlobal>

#include <functional>

namespace auralens {

// System-wide hot keys: a key combination that reaches this application whichever window has the
// keyboard. Combinations are the stored convention (key code and Carbon modifier mask, see
// platform/KeyCodes.h); the platform maps them to its own keys.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;

    // False where this service can take no combination at all (no X display; a Wayland session
    // without the desktop's shortcut service): the desktop's own key binding then runs
    // `auralens --show-selection`, and a refused registration is no other application's fault.
    virtual bool isAvailable() const { return true; }

    // Takes the combination for `id`. False when the platform cannot (no key for the code, no display)
    // or another client holds the combination; the combination then never fires.
    virtual bool registerHotKey(quint32 id, int keyCode, int carbonModifiers) = 0;
    virtual void unregisterHotKey(quint32 id) = 0;

    // Called on the main thread with the id of a registered combination that was pressed.
    std::function<void(quint32 id)> pressed = [](quint32) {};
};

// Takes no combination: where no application may take keys from the others and nothing offers to
// (the panel then reads its keys itself while it has the keyboard).
class NoHotKeyService final : public HotKeyService {
public:
    bool isAvailable() const override { return false; }
    bool registerHotKey(quint32, int, int) override { return false; }
    void unregisterHotKey(quint32) override {}
};

} // namespace auralens
