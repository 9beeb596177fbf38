#pragma once

#include <QtGlobal>

#include <functional>

namespace auralens {

class HotKeyService;

// One registered combination and its action. Creating it registers the combination at once;
// destroying it releases the combination. Identifiers are never reused within a process.
class HotKey {
public:
    HotKey(HotKeyService& service, int keyCode, int carbonModifiers, std::function<void()> action);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    quint32 id() const { return id_; }
    // False when the platform refused the combination (for example because another application holds
    // it); the action then never runs.
    bool isRegistered() const { return registered_; }

private:
    HotKeyService& service_;
    quint32 id_;
    bool registered_ = false;
};

} // namespace auralens
