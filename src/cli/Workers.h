#pragma once

// Running one job per file on a thread per core while the results come out in argument order, with
// progress for a person at a terminal: shared by the commands that take many files.

#include "platform/Terminal.h"

#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace auralens::cli {

// "done of total files" on standard error, redrawn in place; only for a person at a terminal, and only
// for more than one file. With a label, a bar and the label come first: "measuring [#####     ] 5 of 10
// files".
class Progress {
public:
    explicit Progress(qsizetype total, QString label = {});
    void update(qsizetype done);
    // Erases the line before other text goes to the same terminal.
    void clear();

private:
    qsizetype total_;
    QString label_;
    bool shown_;
    qsizetype drawn_ = -1;
};

// Calls `work(i)` for every i in [0, count) on up to one thread per core and hands each result to
// `deliver(i, result)` on the calling thread, in index order, as soon as it and every earlier one are
// ready. Progress is drawn meanwhile and cleared before each delivery.
template <typename Result, typename Work, typename Deliver>
void forEachInOrder(qsizetype count, Work&& work, Deliver&& deliver, const QString& progressLabel = {}) {
    std::vector<std::optional<Result>> results(static_cast<size_t>(count));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<qsizetype> next{0};
    qsizetype done = 0; // guarded by lock
    Progress progress(count, progressLabel);
    const auto run = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            Result result = work(i);
            const std::lock_guard guard(lock);
            results[size_t(i)] = std::move(result);
            ++done;
            ready.notify_one();
        }
    };
    const int threads = int(std::min<qsizetype>(count, std::max(1, QThread::idealThreadCount())));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(run);
    for (qsizetype i = 0; i < count; ++i) {
        std::unique_lock guard(lock);
        // Wakes on every finished file, so progress moves even while an earlier file is still running.
        while (!results[size_t(i)].has_value()) {
            const qsizetype finished = done;
            guard.unlock();
            progress.update(finished);
            guard.lock();
            if (!results[size_t(i)].has_value() && done == finished) ready.wait(guard);
        }
        Result result = std::move(*results[size_t(i)]);
        results[size_t(i)].reset();
        guard.unlock();
        progress.clear();
        deliver(i, result);
    }
    for (auto& worker : workers)
        worker.join();
}

} // namespace auralens::cli
