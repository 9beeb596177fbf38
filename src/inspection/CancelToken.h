#pragma once

#include <memory>
#include <mutex>

namespace auralens {

// Stops one loudness measurement that is no longer wanted. Shared (std::shared_ptr) between the
// thread that starts the measurement and the one that runs it; it only ever goes from not cancelled
// to cancelled.
class CancelToken {
public:
    static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

    void cancel() {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
    }
    bool isCancelled() const {
        std::lock_guard<std::mutex> guard(lock);
        return cancelled;
    }

private:
    mutable std::mutex lock;
    bool cancelled = false;
};

} // namespace auralens
