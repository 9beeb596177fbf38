#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace auralens {

namespace {
thread_local const DispatchQueue::Impl* currentQueue = nullptr;

[[noreturn]] void fatal(const QString& message) {
    std::fprintf(stderr, "DispatchQueue: %s\n", message.toLocal8Bit().constData());
    std::abort();
}
} // namespace

struct DispatchQueue::Impl {
    QString label;
    DispatchQueue::Kind kind;
    int width = 1;

    std::mutex mutex;
    std::condition_variable wake;
    // Ordered by (due time, submission number): items submitted without delay keep their order, and
    // a delayed item joins the line when it becomes due.
    std::map<std::pair<std::chrono::steady_clock::time_point, quint64>, Work> items;
    quint64 nextSequence = 0;
    bool stopping = false;
    std::vector<std::thread> threads;

    void start() {
        for (int i = 0; i < width; ++i)
            threads.emplace_back([this] { run(); });
    }

    void run() {
        currentQueue = this;
        std::unique_lock lock(mutex);
        for (;;) {
            if (items.empty()) {
                if (stopping) break;
                wake.wait(lock);
                continue;
            }
            auto first = items.begin();
            if (!stopping && first->first.first > std::chrono::steady_clock::now()) {
                wake.wait_until(lock, first->first.first);
                continue;
            }
            Work work = std::move(first->second);
            items.erase(first);
            lock.unlock();
            work();
            work = nullptr; // release captures outside the lock, before the next wait
            lock.lock();
        }
        currentQueue = nullptr;
    }

    void submit(std::chrono::steady_clock::time_point due, Work work) {
        {
            std::lock_guard lock(mutex);
            items.emplace(std::make_pair(due, nextSequence++), std::move(work));
        }
        wake.notify_one();
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
};

DispatchQueue::DispatchQueue(QString label) : DispatchQueue(std::move(label), Kind::serial, 1) {}

DispatchQueue::DispatchQueue(QString label, Kind kind, int width) : d(std::make_unique<Impl>()) {
    d->label = std::move(label);
    d->kind = kind;
    d->width = width;
    if (kind != Kind::mainThread) d->start();
}

DispatchQueue::~DispatchQueue() {
    if (d->kind != Kind::mainThread) d->stop();
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue queue(QStringLiteral("main"), Kind::mainThread, 0);
    return queue;
}

DispatchQueue& DispatchQueue::global() {
    // Never destroyed: work may still be submitted from other static destructors at exit.
    static DispatchQueue* queue =
        new DispatchQueue(QStringLiteral("global"), Kind::concurrent, std::max(2, QThread::idealThreadCount()));
    return *queue;
}

const QString& DispatchQueue::label() const { return d->label; }

bool DispatchQueue::isSerial() const { return d->kind != Kind::concurrent; }

bool DispatchQueue::isCurrent() const {
    if (d->kind == Kind::mainThread) {
        auto* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    return currentQueue == d.get();
}

namespace {
QObject* mainContext() {
    auto* app = QCoreApplication::instance();
    if (!app) fatal(QStringLiteral("the main queue needs a QCoreApplication"));
    return app;
}
} // namespace

void DispatchQueue::async(Work work) {
    if (d->kind == Kind::mainThread) {
        QMetaObject::invokeMethod(mainContext(), std::move(work), Qt::QueuedConnection);
        return;
    }
    d->submit(std::chrono::steady_clock::now(), std::move(work));
}

void DispatchQueue::asyncAfter(Duration delay, Work work) {
    if (d->kind == Kind::mainThread) {
        const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero())).count());
        // The timer must be created on the main thread to fire on its event loop.
        QMetaObject::invokeMethod(
            mainContext(),
            [ms, work = std::move(work)]() mutable {
                QTimer::singleShot(ms, Qt::PreciseTimer, mainContext(), std::move(work));
            },
            Qt::QueuedConnection);
        return;
    }
    d->submit(std::chrono::steady_clock::now() + delay, std::move(work));
}

void DispatchQueue::sync(const Work& work) {
    if (isCurrent()) {
        if (d->kind == Kind::concurrent) {
            work();
            return;
        }
        fatal(QStringLiteral("sync on \"%1\" from its own thread would deadlock").arg(d->label));
    }
    if (d->kind == Kind::mainThread) {
        QMetaObject::invokeMethod(mainContext(), work, Qt::BlockingQueuedConnection);
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    d->submit(std::chrono::steady_clock::now(), [&] {
        work();
        done.set_value();
    });
    finished.wait();
}

} // namespace auralens
