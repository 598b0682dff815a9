#include "internal/util/concurrency/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::util {
namespace {

// A count-down latch over a mutex and a condition variable. Not std::latch:
// where the C++ library has no futex to wait on (the MinGW-w64 build's
// libstdc++ 12), its atomic wait checks the count and parks on a shared
// condition variable without holding the lock that the count-down's notify
// would need, so a count-down that lands between the check and the park is
// missed and the waiter sleeps for ever. Here the count is checked and
// changed under one lock.
class Latch {
public:
    explicit Latch(std::ptrdiff_t count) : left_(count) {}
    void count_down() {
        std::lock_guard lock(mu_);
        if (--left_ == 0) zero_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        zero_.wait(lock, [this] { return left_ <= 0; });
    }
    void arrive_and_wait() {
        count_down();
        wait();
    }

private:
    std::mutex mu_;
    std::condition_variable zero_;
    std::ptrdiff_t left_;
};

// Counts the distinct threads that ran jobs.
struct ThreadSet {
    std::mutex mu;
    std::set<std::thread::id> ids;
    void add() {
        std::lock_guard lock(mu);
        ids.insert(std::this_thread::get_id());
    }
    size_t size() {
        std::lock_guard lock(mu);
        return ids.size();
    }
};

TEST(TaskPool, NoJobsGivesEmptyList) {
    int calls = 0;
    auto pool = NewTaskPool<int, int>([&](const int& j) { return ++calls, j; });
    EXPECT_TRUE(pool.Run().empty());
    EXPECT_TRUE(pool.Started);
    EXPECT_EQ(calls, 0);
}

TEST(TaskPool, WorkerCount) {
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {100, 5}};
    for (auto [jobs, workers] : cases) EXPECT_EQ(taskPoolWorkers(jobs), workers) << jobs;
}

// Jobs that only finish once `width` of them run at the same time prove that
// the pool starts that many workers; the distinct thread count proves it
// starts no more.
void expectWidth(size_t jobs, size_t width) {
    Latch together(static_cast<std::ptrdiff_t>(width));
    ThreadSet threads;
    auto pool = NewTaskPool<size_t, size_t>([&](const size_t& j) {
        threads.add();
        if (j < width) together.arrive_and_wait();
        return j * 10;
    });
    for (size_t j = 0; j < jobs; ++j) pool.AddJob(j);
    auto results = pool.Run();
    ASSERT_EQ(results.size(), jobs);
    std::sort(results.begin(), results.end());
    for (size_t j = 0; j < jobs; ++j) EXPECT_EQ(results[j], j * 10);
    EXPECT_EQ(threads.size(), width) << jobs << " jobs";
}

TEST(TaskPool, ThreeJobsRunOnThreeWorkers) { ASSERT_NO_FATAL_FAILURE(expectWidth(3, 3)); }
TEST(TaskPool, TwelveJobsRunOnFiveWorkers) { ASSERT_NO_FATAL_FAILURE(expectWidth(12, 5)); }

// The first job added waits until the job past the workers' first round has
// started. That job goes out only to a worker that has ended a job and
// delivered its result, so a later job's result must come before the first
// job's one. (Not a thread_local whose destructor tells that a worker has
// ended: with the MinGW-w64 toolchain's emulated TLS a thread's thread_local
// storage is freed before its destructors run, so such a destructor reads
// freed memory.)
TEST(TaskPool, ResultsComeInCompletionOrder) {
    constexpr int kJobs = static_cast<int>(kTaskPoolMaxWorkers) + 1;
    Latch lateJobStarted(1);
    auto pool = NewTaskPool<int, int>([&](const int& j) {
        if (j == 0) lateJobStarted.wait();
        if (j == kJobs - 1) lateJobStarted.count_down();
        return j;
    });
    for (int j = 0; j < kJobs; ++j) pool.AddJob(j);
    auto results = pool.Run();
    ASSERT_EQ(results.size(), static_cast<size_t>(kJobs));
    EXPECT_NE(results.front(), 0);
    std::sort(results.begin(), results.end());
    std::vector<int> want(kJobs);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(results, want);
}

TEST(TaskPool, SecondRunRunsNothing) {
    std::atomic<int> calls{0};
    auto pool = NewTaskPool<int, int>([&](const int& j) { return ++calls, j; });
    for (int j = 0; j < 7; ++j) pool.AddJob(j);
    auto first = pool.Run();
    std::sort(first.begin(), first.end());
    std::vector<int> want(7);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(first, want);
    EXPECT_TRUE(pool.Run().empty());
    EXPECT_EQ(calls.load(), 7);
}

TEST(TaskPool, AddJobStoresCopies) {
    auto pool = NewTaskPool<std::string, std::string>([](const std::string& s) { return s + "!"; });
    std::string job = "a";
    pool.AddJob(job);
    job = "changed";
    EXPECT_EQ(pool.Run(), std::vector<std::string>{"a!"});
}

// Five outer jobs each run a pool of five; every inner job waits until all
// twenty-five run at once, so this finishes only if nesting neither
// serialises nor deadlocks.
TEST(TaskPool, NestedPoolsRunTwentyFiveAtOnce) {
    Latch all(25);
    ThreadSet threads;
    auto outer = NewTaskPool<int, int>([&](const int& o) {
        auto inner = NewTaskPool<int, int>([&](const int& i) {
            threads.add();
            all.arrive_and_wait();
            return o * 10 + i;
        });
        for (int i = 0; i < 5; ++i) inner.AddJob(i);
        auto r = inner.Run();
        return static_cast<int>(r.size());
    });
    for (int o = 0; o < 5; ++o) outer.AddJob(o);
    EXPECT_EQ(outer.Run(), std::vector<int>(5, 5));
    EXPECT_EQ(threads.size(), 25u);
}

}  // namespace
}  // namespace vantrel::util
