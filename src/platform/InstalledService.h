#pragma once

#include <QMutex>

#include <memory>

namespace auralens {

// The one implementation of a platform service that the executable's main installed at start; none
// until then. Safe to read from any thread.
template <typename Service> class InstalledService {
public:
    static std::shared_ptr<const Service> get() {
        QMutexLocker locker(&mutex());
        return slot();
    }
    static void set(std::shared_ptr<const Service> implementation) {
        QMutexLocker locker(&mutex());
        slot() = std::move(implementation);
    }

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static std::shared_ptr<const Service>& slot() {
        static std::shared_ptr<const Service> s;
        return s;
    }
};

} // namespace auralens
