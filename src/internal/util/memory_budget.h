// A budget of memory shared by the jobs of one run: each job states what it
// will hold before it starts and waits until that fits beside the jobs
// already running.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "internal/util/error.h"

namespace vantrel::util {

// A counting semaphore of bytes. Jobs are admitted in the order they asked:
// a job waits until every job that asked before it has started, then until
// its need fits beside the bytes of the running jobs. A job larger than the
// whole budget starts once nothing runs, and runs alone. As a job's bytes
// are given back only when it ends, a job holding bytes never waits for
// bytes again, so admission cannot deadlock; and as nobody overtakes a
// waiting job, none starves.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t capacity) : capacity_(capacity) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // The bytes of one admitted job, given back when it goes away.
    class Grant {
    public:
        Grant() = default;
        Grant(Grant&& other) noexcept;
        Grant& operator=(Grant&& other) noexcept;
        Grant(const Grant&) = delete;
        Grant& operator=(const Grant&) = delete;
        ~Grant() { release(); }

        uint64_t bytes() const { return bytes_; }
        void release();

    private:
        friend class MemoryBudget;
        Grant(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // Blocks until the job may start (see above), then accounts its bytes.
    Grant acquire(uint64_t bytes);

    uint64_t capacity() const { return capacity_; }
    // The most bytes accounted at once, and the most jobs running at once.
    uint64_t peakBytes() const;
    size_t peakJobs() const;
    // Jobs admitted so far that had to wait for bytes (not only for their turn).
    size_t waited() const;
    // Jobs that asked and are not admitted yet.
    size_t waiting() const;

private:
    void giveBack(uint64_t bytes);

    const uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t inUse_ = 0;
    size_t running_ = 0;
    uint64_t nextTicket_ = 0;  // handed to the next job that asks
    uint64_t serving_ = 0;     // the job whose turn it is
    uint64_t peakBytes_ = 0;
    size_t peakJobs_ = 0;
    size_t waited_ = 0;
    size_t waiting_ = 0;
};

// The variable that sets the run's budget, in MiB.
inline constexpr const char* kMemoryBudgetVariable = "VANTREL_MEMORY_BUDGET_MB";
// Without it: a quarter of the memory available to the process, at most this.
inline constexpr uint64_t kMaxDefaultMemoryBudget = uint64_t{4} << 30;
inline constexpr unsigned kDefaultMemoryBudgetShare = 4;
// When the system does not say how much memory there is.
inline constexpr uint64_t kUnknownMemoryBudget = uint64_t{1} << 30;

// The default budget for `available` bytes of memory (0: not known).
uint64_t defaultMemoryBudget(uint64_t available);

// A value of kMemoryBudgetVariable: a whole number of MiB above 0, digits
// only; returned in bytes.
Result<uint64_t> parseMemoryBudgetMiB(std::string_view text);

// The budget of this run: the variable's when set (not empty) and valid, else the
// default for this machine. `ignored` is set to the reason when the
// variable is set but not valid (the caller says so).
uint64_t runMemoryBudget(std::optional<Error>& ignored);

}  // namespace vantrel::util
