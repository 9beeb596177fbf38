#include "support/DispatchQueue.h"
#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace auralens;
using namespace std::chrono_literals;

TEST(DispatchQueue, SerialQueueRunsItemsInOrderOneAtATime) {
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    {
        DispatchQueue queue(QStringLiteral("Auralens.test"));
        // Submitters on several threads: each one's items must stay in its own order.
        std::vector<std::thread> submitters;
        std::mutex orderLock;
        for (int t = 0; t < 4; ++t)
            submitters.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i)
                    queue.async([&, t, i] {
                        const int now = ++running;
                        maxRunning = std::max(maxRunning.load(), now);
                        {
                            std::lock_guard lock(orderLock);
                            order.push_back(t * 1000 + i);
                        }
                        --running;
                    });
            });
        for (auto& s : submitters)
            s.join();
    } // destruction drains the queue
    ASSERT_EQ(order.size(), 800u);
    EXPECT_EQ(maxRunning.load(), 1);
    std::vector<int> last(4, -1);
    for (int v : order) {
        EXPECT_GT(v % 1000, last[size_t(v / 1000)]);
        last[size_t(v / 1000)] = v % 1000;
    }
}

TEST(DispatchQueue, DestroyingFinishesQueuedAndDelayedWork) {
    std::atomic<int> done{0};
    {
        DispatchQueue queue(QStringLiteral("drain"));
        queue.async([&] {
            std::this_thread::sleep_for(50ms);
            ++done;
        });
        queue.async([&] { ++done; });
        queue.asyncAfter(10s, [&] { ++done; });
    }
    EXPECT_EQ(done.load(), 3);
}

TEST(DispatchQueue, AsyncAfterWaitsAndKeepsDueOrder) {
    DispatchQueue queue(QStringLiteral("delays"));
    std::vector<int> order;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstDelay{};
    queue.asyncAfter(120ms, [&] { order.push_back(2); });
    queue.asyncAfter(60ms, [&] {
        order.push_back(1);
        firstDelay = std::chrono::steady_clock::now() - start;
    });
    queue.async([&] { order.push_back(0); });
    std::this_thread::sleep_for(200ms);
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(firstDelay, 60ms);
}

TEST(DispatchQueue, SyncRunsOnTheQueueAndReturnsAfterIt) {
    DispatchQueue queue(QStringLiteral("sync"));
    std::thread::id ranOn;
    bool current = false;
    queue.sync([&] {
        ranOn = std::this_thread::get_id();
        current = queue.isCurrent();
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueueDeathTest, SyncFromItsOwnThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DispatchQueue queue(QStringLiteral("Auralens.self"));
            queue.sync([&] { queue.sync([] {}); });
        },
        "would deadlock");
}

TEST(DispatchQueue, GlobalQueueRunsConcurrently) {
    // Two items that each wait for the other can only both finish when they run at the same time.
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i)
        DispatchQueue::global().async([&] {
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            if (arrived.load() == 2) ++finished;
        });
    ASSERT_TRUE(test::waitUntil([&] { return finished.load() == 2; }));
}

TEST(DispatchQueue, MainQueueRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    bool onMain = true;
    DispatchQueue worker(QStringLiteral("poster"));
    worker.async([&] {
        for (int i = 0; i < 5; ++i)
            DispatchQueue::main().async([&, i] {
                onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                order.push_back(i);
            });
    });
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(DispatchQueue::main().isCurrent());
}

TEST(DispatchQueue, MainQueueAsyncAfterAndSyncFromAWorker) {
    bool fired = false;
    const auto start = std::chrono::steady_clock::now();
    DispatchQueue::main().asyncAfter(50ms, [&] { fired = true; });
    test::spinFor(10ms);
    EXPECT_FALSE(fired);
    ASSERT_TRUE(test::waitUntil([&] { return fired; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    // sync onto the main queue from a worker blocks the worker until the main loop ran it.
    std::atomic<bool> workerDone{false};
    int value = 0;
    std::thread t([&] {
        DispatchQueue::main().sync([&] { value = 42; });
        workerDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return workerDone.load(); }));
    t.join();
    EXPECT_EQ(value, 42);
}
