// A pool that runs a list of like jobs on up to five worker threads and hands
// back one result per job, in the order the jobs finished. Pools nest: a
// handler may build and run a pool of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::util {

// Upper bound of workers per pool.
inline constexpr std::size_t kTaskPoolMaxWorkers = 5;

// Workers for n jobs: one per job up to the bound.
constexpr std::size_t taskPoolWorkers(std::size_t n) { return std::min(n, kTaskPoolMaxWorkers); }

template <class J, class R>
struct TaskPool {
    // Called on a worker thread, possibly alongside itself; must not throw
    // (failures travel in R).
    std::function<R(const J&)> Handler;
    std::vector<J> Jobs;
    bool Started = false;

    // Appends a copy of the job. Owner thread only, before Run.
    void AddJob(J job) { Jobs.push_back(std::move(job)); }

    // Runs every job once and returns the results in completion order. A
    // second call runs nothing and returns an empty list.
    std::vector<R> Run();
};

template <class J, class R>
TaskPool<J, R> NewTaskPool(std::function<R(const J&)> handler) {
    TaskPool<J, R> pool;
    pool.Handler = std::move(handler);
    return pool;
}

template <class J, class R>
std::vector<R> TaskPool<J, R>::Run() {
    if (Started) return {};
    Started = true;

    const std::size_t n = Jobs.size();
    std::vector<R> results;
    results.reserve(n);
    if (n == 0) return results;

    // All jobs are known before the workers start, so the job queue is the
    // list itself with a shared cursor: jobs go out in list order and a
    // worker that finds the cursor past the end is done.
    std::atomic<std::size_t> next{0};
    std::mutex resultsMutex;
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            R r = Handler(Jobs[i]);
            std::lock_guard lock(resultsMutex);
            results.push_back(std::move(r));
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(taskPoolWorkers(n));
    for (std::size_t w = 0; w < taskPoolWorkers(n); ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Out of threads: the workers started so far (or this thread)
            // still get through the whole list.
            break;
        }
    }
    if (workers.empty()) work();
    // Every result has arrived once the workers have ended.
    for (auto& t : workers) t.join();
    return results;
}

}  // namespace vantrel::util
