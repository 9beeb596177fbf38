#include "BoundedCall.h"

namespace auralens::BoundedCall {

namespace {
std::atomic<int> abandoned{0};
} // namespace

int abandonedRunning() {
    return abandoned.load();
}

namespace detail {
void abandonedStarted() {
    abandoned.fetch_add(1);
}
void abandonedFinished() {
    abandoned.fetch_sub(1);
}
} // namespace detail

} // namespace auralens::BoundedCall
