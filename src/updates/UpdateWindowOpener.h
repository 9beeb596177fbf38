#pragma once

#include "updates/UpdateInfo.h"

#include <functional>

namespace auralens {

// Shows the update window for an offered update; `skip` records the offered version as skipped.
class UpdateWindowOpener {
public:
    virtual ~UpdateWindowOpener() = default;
    virtual void show(const UpdateInfo& info, std::function<void()> skip) = 0;
};

} // namespace auralens
