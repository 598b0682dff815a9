/*
 * Checks how MemoryBudget admits jobs by their bytes, and how the size of the budget is worked out
 * from an environment variable or the machine's memory. The blocking cases put acquire on a thread
 * of its own through Job, then step through admission with untilWaiting and untilAdmitted, so no
 * check depends on sleeping long enough. A stress test keeps its own tally of held bytes beside
 * the budget's. The setting tests cover parsing, the default and which of the two wins.
 */
#include "internal/util/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support/env.h"

namespace vantrel::util {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Waits (without a time limit of its own: the test's limit ends a hang)
// until `n` jobs are blocked in acquire.
void untilWaiting(const MemoryBudget& budget, size_t n) {
    while (budget.waiting() != n) std::this_thread::yield();
}

// A job on its own thread that asks for `bytes` and holds them until told.
class Job {
public:
    // The thread starts while the members are being initialised and uses both flags at once, so
    // they must be declared before thread_. The grant is a local of the thread's function: it
    // lives until finish() lets the loop end.
    Job(MemoryBudget& budget, uint64_t bytes)
        : thread_([this, &budget, bytes] {
              MemoryBudget::Grant grant = budget.acquire(bytes);
              admitted_ = true;
              while (!done_) std::this_thread::yield();
          }) {}
    ~Job() { finish(); }
    bool admitted() const { return admitted_; }
    void untilAdmitted() const {
        while (!admitted_) std::this_thread::yield();
    }
    // Safe to call twice, as the destructor does after an explicit call: a joined thread is no
    // longer joinable. done_ is read only after acquire returns, so finishing a job that is still
    // blocked waits until the budget admits it.
    void finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> admitted_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(MemoryBudget, AdmitsJobsThatFitTogetherAndGivesTheirBytesBack) {
    MemoryBudget budget(100);
    {
        auto a = budget.acquire(30);
        auto b = budget.acquire(30);
        auto c = budget.acquire(40);  // exactly the whole budget
        EXPECT_EQ(a.bytes() + b.bytes() + c.bytes(), 100u);
        EXPECT_EQ(budget.peakBytes(), 100u);
        EXPECT_EQ(budget.peakJobs(), 3u);
    }
    // All given back: the whole budget fits again.
    auto d = budget.acquire(100);
    // No acquire so far had to block, the one for the full 100 included.
    EXPECT_EQ(budget.waited(), 0u);
    d.release();
    d.release();  // once only
    auto e = budget.acquire(100);
    EXPECT_EQ(budget.peakBytes(), 100u);
}

TEST(MemoryBudget, JobThatDoesNotFitWaitsUntilRunningJobsEnd) {
    MemoryBudget budget(100);
    auto held = budget.acquire(60);
    Job late(budget, 50);
    // Without this wait, admitted() could be false merely because the thread had not reached
    // acquire yet.
    untilWaiting(budget, 1);
    EXPECT_FALSE(late.admitted());
    held.release();
    late.untilAdmitted();
    late.finish();
    EXPECT_EQ(budget.waited(), 1u);
    // 60 and not 110: the late job's 50 bytes were counted only after the 60 had been given back.
    EXPECT_EQ(budget.peakBytes(), 60u);
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(MemoryBudget, JobLargerThanTheBudgetRunsAlone) {
    MemoryBudget budget(100);
    {
        // Nothing runs: admitted at once, beyond the budget.
        auto huge = budget.acquire(500);
        // Declared after the large grant and so destroyed first; its thread is joined at the end
        // of the block, which leaves the budget empty for the second half.
        Job small(budget, 1);
        untilWaiting(budget, 1);
        EXPECT_FALSE(small.admitted());
        huge.release();
        small.untilAdmitted();
    }
    // Something runs: the large job waits for it, and jobs that ask after
    // it wait behind it even though they would fit.
    auto running = budget.acquire(10);
    Job huge(budget, 500);
    untilWaiting(budget, 1);
    // 10 running and 10 more would fit into 100, so only the queue's order holds this job back.
    Job behind(budget, 10);
    untilWaiting(budget, 2);
    EXPECT_FALSE(huge.admitted());
    EXPECT_FALSE(behind.admitted());
    running.release();
    huge.untilAdmitted();
    // The large job has left the queue and the small one is still in it, because 500 bytes are
    // already out.
    untilWaiting(budget, 1);
    EXPECT_FALSE(behind.admitted());
    huge.finish();
    behind.untilAdmitted();
    behind.finish();
    EXPECT_EQ(budget.peakJobs(), 1u);  // no two of these jobs ever ran together
    EXPECT_EQ(budget.peakBytes(), 500u);
}

TEST(MemoryBudget, ManyThreadsNeverHoldMoreThanTheBudgetAndAllFinish) {
    constexpr uint64_t kCapacity = 1000;
    constexpr int kThreads = 8;
    constexpr int kJobsEach = 200;
    MemoryBudget budget(kCapacity);
    // Raised after acquire and lowered before the grant ends, so this tally never runs ahead of
    // the bytes really granted.
    std::atomic<uint64_t> held{0};
    std::atomic<bool> over{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Seeded with the thread's number, so each thread asks for the same sizes in every
            // run.
            std::mt19937 random(static_cast<unsigned>(t));
            std::uniform_int_distribution<uint64_t> size(1, 400);
            // Jobs 49, 99, 149 and 199 of each thread ask for 3000 bytes, the others for 1 to 400.
            for (int j = 0; j < kJobsEach; ++j) {
                // Now and then a job larger than the whole budget.
                const uint64_t bytes = j % 50 == 49 ? 3 * kCapacity : size(random);
                auto grant = budget.acquire(bytes);
                const uint64_t now = held += bytes;
                // Above the capacity, the total may only be this job's own bytes: 3000 alone is
                // fine, 3000 + 5 is not. The atomic += returns the new total, so no other thread's
                // change slips in between.
                if (now > kCapacity && now != bytes) over = true;
                std::this_thread::yield();
                held -= bytes;
                ++done;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(done, kThreads * kJobsEach);
    EXPECT_FALSE(over) << "jobs held more than the budget together";
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(MemoryBudgetSetting, ParsesWholeMiB) {
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    // The largest accepted value is 2^40 MiB, which is 2^60 bytes; one more is refused. Signs,
    // blanks, units and fractions are refused too, while leading zeros are not.
    const Case cases[] = {
        {"1", kMiB},
        {"512", 512 * kMiB},
        {"0512", 512 * kMiB},
        {"1099511627776", (uint64_t{1} << 40) * kMiB},
        {"1099511627777", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5MB", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        auto got = parseMemoryBudgetMiB(c.text);
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.bytes);
        } else {
            // The message has to name the variable, so that the user knows which setting to
            // correct.
            EXPECT_NE(got.error().message.find(kMemoryBudgetVariable), std::string::npos);
        }
    }
}

TEST(MemoryBudgetSetting, DefaultIsAQuarterOfTheMemoryUpToFourGiB) {
    // 0 stands for a memory size that could not be found out. Otherwise a quarter counts: 16 GiB
    // gives exactly the 4 GiB limit, and 256 GiB would give 64 and is cut to 4.
    EXPECT_EQ(defaultMemoryBudget(0), kUnknownMemoryBudget);
    EXPECT_EQ(defaultMemoryBudget(400), 100u);
    EXPECT_EQ(defaultMemoryBudget(8 * kGiB), 2 * kGiB);
    EXPECT_EQ(defaultMemoryBudget(16 * kGiB), 4 * kGiB);
    EXPECT_EQ(defaultMemoryBudget(256 * kGiB), 4 * kGiB);
}

TEST(MemoryBudgetSetting, VariableWinsWhenValid) {
    std::optional<Error> ignored;
    ASSERT_EQ(test_support::setEnv(kMemoryBudgetVariable, "64"), 0);
    EXPECT_EQ(runMemoryBudget(ignored), 64 * kMiB);
    EXPECT_FALSE(ignored);

    ASSERT_EQ(test_support::setEnv(kMemoryBudgetVariable, "lots"), 0);
    // An invalid value does not stop the run: the default is used and the error is handed back
    // through the argument.
    const uint64_t fallback = runMemoryBudget(ignored);
    EXPECT_TRUE(ignored);
    EXPECT_GT(fallback, 0u);
    EXPECT_LE(fallback, kMaxDefaultMemoryBudget);

    ASSERT_EQ(test_support::unsetEnv(kMemoryBudgetVariable), 0);
    // An unset variable gives the same default but is no error, and the call clears what the one
    // before left in `ignored`.
    EXPECT_EQ(runMemoryBudget(ignored), fallback);
    EXPECT_FALSE(ignored);
}

}  // namespace
}  // namespace vantrel::util
