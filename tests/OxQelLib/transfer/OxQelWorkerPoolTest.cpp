/*
 * Tests OxQelWorkerPool: each enqueued task gets its worker's number and returns a future of its
 * result, stop waits for the queue to drain, and a task's exception travels through its future.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

#include "OxQelLib/transfer/OxQelWorkerPool.h"

namespace {
TEST(WorkerPoolTest, EveryQueuedTaskRunsBeforeStopReturns) {
    std::atomic<int> ran{0};
    {
        OxQelWorkerPool pool(2);
        for (int i = 0; i < 200; ++i)
            pool.enqueue([&](int) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++ran;
            });
        // The check right after shows stop returns only once all 200 queued tasks have run.
        pool.stop();
        EXPECT_EQ(ran.load(), 200);
        pool.stop();  // a second stop is harmless
    }
    EXPECT_EQ(ran.load(), 200);
}

TEST(WorkerPoolTest, ResultsAndWorkerNumbers) {
    OxQelWorkerPool pool(3);
    std::vector<std::future<int>> results;
    for (int i = 0; i < 50; ++i)
        results.push_back(pool.enqueue([i](int worker) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, 3);
            return i * i;
        }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
}

// One worker, also when none is asked for, runs the queue in order.
TEST(WorkerPoolTest, OneWorkerRunsInQueueOrder) {
    OxQelWorkerPool pool(0);
    EXPECT_EQ(pool.size(), 1u);
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) pool.enqueue([&order, i](int) { order.push_back(i); });
    // With one worker in queue order, this future's result means all 20 earlier tasks have
    // finished, so order is complete.
    EXPECT_EQ(pool.enqueue([](int) { return 7; }).get(), 7);
    EXPECT_EQ(order, (std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                       10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST(WorkerPoolTest, ExceptionsReachTheResultNotTheWorker) {
    OxQelWorkerPool pool(2);
    auto failing = pool.enqueue([](int) -> int { throw std::runtime_error("task failed"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // A result after the throw shows the worker kept running.
    EXPECT_EQ(pool.enqueue([](int) { return 1; }).get(), 1);
}
}  // namespace
