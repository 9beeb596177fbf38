#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace auralens {

// A queue of work items. Serial queues run their items strictly in submission order, one at a time,
// on a thread of their own; the global queue runs items concurrently on a bounded pool; the main
// queue runs them on the Qt event loop of the main thread.
class DispatchQueue {
public:
    using Work = std::function<void()>;
    using Duration = std::chrono::steady_clock::duration;

    // A serial queue with its own worker thread.
    explicit DispatchQueue(QString label);
    // Finishes everything that was queued (delayed items included, at once) before returning.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& main();
    static DispatchQueue& global();

    const QString& label() const;
    bool isSerial() const;

    void async(Work work);
    void asyncAfter(Duration delay, Work work);
    // Blocks until the work has run. Calling it from the queue's own serial thread would wait for
    // itself forever, so that is a programming error and aborts.
    void sync(const Work& work);

    // True when the calling thread is this queue's own thread (the main thread for main()).
    bool isCurrent() const;

    struct Impl;

private:
    enum class Kind { serial, concurrent, mainThread };
    DispatchQueue(QString label, Kind kind, int width);
    std::unique_ptr<Impl> d;
};

} // namespace auralens
