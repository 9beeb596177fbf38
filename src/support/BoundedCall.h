#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace auralens {

// Runs work whose libraries cannot be stopped everywhere (a demuxer that converts its dictionary
// between two reads of the file, a tag library that parses a tag held in memory) under a time limit
// that holds anyway: the work runs on a thread of its own, and the caller waits for it only until the
// deadline or until it is no longer wanted. Work left behind is told through `abandoned` and finishes
// on its thread; its result is dropped.
namespace BoundedCall {

using Clock = std::chrono::steady_clock;

// How many calls are still running after their caller stopped waiting. A program that ends while
// one runs must not run its static destructors under it (see `auralens-cli`).
int abandonedRunning();

namespace detail {
void abandonedStarted();
void abandonedFinished();
} // namespace detail

// `work(abandoned)` on a new thread; none when `deadline` passed or `isCancelled` (asked every 20 ms,
// may be empty) said so first.
template <typename T>
std::optional<T> run(Clock::time_point deadline, std::function<T(const std::atomic<bool>& abandoned)> work,
                     const std::function<bool()>& isCancelled = {}) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
        std::atomic<bool> abandoned{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        std::optional<T> result(work(shared->abandoned));
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        if (shared->abandoned.load()) detail::abandonedFinished();
        shared->done.notify_all();
    }).detach();

    std::unique_lock lock(shared->mutex);
    while (!shared->result) {
        const auto now = Clock::now();
        if (now >= deadline || (isCancelled && isCancelled())) {
            shared->abandoned = true;
            detail::abandonedStarted();
            return std::nullopt;
        }
        shared->done.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
    return std::move(shared->result);
}

} // namespace BoundedCall

} // namespace auralens
