/*
 * Checks RunWithRetry by the trace it leaves: which tries it makes, what it logs and how long it
 * pauses. The fixture routes log lines, the replaced Sleep and the operation itself into one list,
 * so a test can compare the order of all three at once. A second list keeps only the pauses, for
 * the tests about their growth and rounding. The last tests use no fixture and look at the
 * defaults of NewRetryOption and at a run without a Sleep function.
 */
#include "internal/util/retry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "internal/logger/logger.h"

namespace vantrel::util {
namespace {

// Records, in order, what a run did: tries, log lines (without the time
// stamp) and pauses.
class RetryRun : public ::testing::Test {
protected:
    // The sink writes into this fixture, so TearDown has to detach it before the object goes away;
    // gtest calls TearDown even after a failed assertion.
    void SetUp() override {
        logger::testing::capture(logger::Level::Debug, false, [this](std::string_view line) {
            // "<time> <TAG> [vantrel-cli] <message>\n" -> "<TAG> <message>"
            std::string l(line.substr(line.find(' ') + 1));
            // Every captured line must carry this tag: without it find gives npos, and erase
            // throws out_of_range.
            l.erase(l.find("[vantrel-cli] "), std::string("[vantrel-cli] ").size());
            if (!l.empty() && l.back() == '\n') l.pop_back();
            events.push_back(l);
        });
    }
    void TearDown() override { logger::testing::reset(); }

    RetryOption option(std::string name, int32_t retries, double initialDelayMs = kRetryDefaultInitialDelayMs) {
        RetryOption o =
            NewRetryOption(std::move(name), retries, kRetryDefaultBase, initialDelayMs, kRetryDefaultMaxDelayMs);
        // Stands in for the real pause, so runs that would take minutes end at once.
        o.Sleep = [this](std::chrono::milliseconds p) {
            events.push_back("sleep " + std::to_string(p.count()) + "ms");
            pauses.push_back(p);
        };
        return o;
    }

    // An operation that fails until try `succeedAt` (0: always fails).
    std::function<Result<bool>(int)> op(int succeedAt) {
        // Captures succeedAt by value, because the returned function outlives this call. Tries
        // count from 1, which is why 0 never matches and the operation always fails.
        return [this, succeedAt](int attempt) -> Result<bool> {
            events.push_back("try " + std::to_string(attempt));
            if (attempt == succeedAt) return true;
            return fail("boom " + std::to_string(attempt));
        };
    }

    std::vector<std::string> events;
    std::vector<std::chrono::milliseconds> pauses;
};

// A final failure is not logged: the warning announces a coming pause, and here none follows.
TEST_F(RetryRun, NoRetriesOneTryNothingLogged) {
    RetryOption opt = option("Upload", 0);
    auto r = RunWithRetry<bool>(opt, op(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "boom 1");
    EXPECT_EQ(events, (std::vector<std::string>{"try 1"}));
}

TEST_F(RetryRun, AlwaysFailingTwoRetries) {
    RetryOption opt = option("Upload", 2);
    auto r = RunWithRetry<bool>(opt, op(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "boom 3");  // the last try's own error
    // Two retries make three tries. The pauses are 10000 ms, then 10000 * 2. The warning comes
    // before the pause, the debug line after it and just before the next try.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "try 1",
                          "WRN task: Upload error, retrying after 10 seconds",
                          "sleep 10000ms",
                          "DBG task: Upload, retry count: 1",
                          "try 2",
                          "WRN task: Upload error, retrying after 20 seconds",
                          "sleep 20000ms",
                          "DBG task: Upload, retry count: 2",
                          "try 3",
                      }));
}

TEST_F(RetryRun, SuccessOnSecondTry) {
    RetryOption opt = option("Upload", 5);
    // The success ends the run at once, with four of the five retries unused.
    auto r = RunWithRetry<bool>(opt, op(2));
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "try 1",
                          "WRN task: Upload error, retrying after 10 seconds",
                          "sleep 10000ms",
                          "DBG task: Upload, retry count: 1",
                          "try 2",
                      }));
}

TEST_F(RetryRun, PausesGrowThenStayAtTheCap) {
    RetryOption opt = option("Upload", 5);
    auto r = RunWithRetry<bool>(opt, op(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "boom 6");
    using std::chrono::seconds;
    // Doubling gives 10, 20, 40, 80 and 160 seconds; the last two are cut to the 60-second
    // maximum.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{seconds(10), seconds(20), seconds(40), seconds(60),
                                                              seconds(60)}));
}

// Pauses are whole seconds, the fraction cut off; below a second none at all.
// The delays are milliseconds with a fraction, worked out in double precision.
TEST_F(RetryRun, PausesAreWholeSeconds) {
    // Growth works on the uncut delay, and only each pause is cut: 1999.9 ms gives 1999.9, 3999.8
    // and 7999.6 ms, so 1, 3 and 7 seconds. Doubling the cut value would give 1, 2 and 4. 999.9
    // must give 0 first, so it is not rounded up to 1000 ms.
    struct Case {
        double initialMs;
        std::vector<int64_t> seconds;
    };
    for (const Case& c : {Case{999, {0, 1, 3}}, Case{1500, {1, 3, 6}}, Case{999.9, {0, 1, 3}}, Case{1999.9, {1, 3, 7}},
                          Case{0, {0, 0, 0}}}) {
        pauses.clear();
        events.clear();
        RetryOption opt = option("T", 3, c.initialMs);
        auto r = RunWithRetry<bool>(opt, op(0));
        ASSERT_FALSE(r);
        std::vector<int64_t> got;
        for (auto p : pauses) got.push_back(std::chrono::duration_cast<std::chrono::seconds>(p).count());
        EXPECT_EQ(got, c.seconds) << c.initialMs;
        EXPECT_EQ(pauses.size(), 3u);
        // The cast above drops fractions itself, so the raw milliseconds are checked as well.
        for (auto p : pauses) EXPECT_EQ(p.count() % 1000, 0) << c.initialMs;
    }
    // The list is cleared for each case, so it now holds the last one; index 1 is the line after
    // "try 1". Even a pause of 0 seconds is announced.
    EXPECT_EQ(events[1], "WRN task: T error, retrying after 0 seconds");  // 0, 0, 0 case
}

// The fraction of the initial delay counts: 62.5 ms doubled four times is a
// whole second, where 62 ms would stay below it.
TEST_F(RetryRun, FractionalInitialDelayReachesAWholeSecond) {
    RetryOption opt = option("T", 5, 62.5);
    ASSERT_FALSE(RunWithRetry<bool>(opt, op(0)));
    using std::chrono::seconds;
    // The uncut delays are 62.5, 125, 250, 500 and 1000 ms.
    EXPECT_EQ(pauses,
              (std::vector<std::chrono::milliseconds>{seconds(0), seconds(0), seconds(0), seconds(0), seconds(1)}));
}

TEST_F(RetryRun, EmptyNameShowsUnknown) {
    RetryOption o = option("", 1);
    auto r = RunWithRetry<bool>(o, op(0));
    ASSERT_FALSE(r);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "try 1",
                          "WRN task: Unknown error, retrying after 10 seconds",
                          "sleep 10000ms",
                          "DBG task: Unknown, retry count: 1",
                          "try 2",
                      }));
    // RunWithRetry writes the replacement name into the option it is given, so the caller sees the
    // change.
    EXPECT_EQ(o.TaskName, "Unknown");  // kept in the caller's record
}

// A negative retry count must not skip the operation and report success
// without having tried.
TEST_F(RetryRun, NegativeRetriesStillTriesOnce) {
    RetryOption o = option("Upload", -3);
    auto r = RunWithRetry<bool>(o, op(0));
    ASSERT_FALSE(r);
    // The trace is the same as with 0 retries: one try, no log line, no pause.
    EXPECT_EQ(events, (std::vector<std::string>{"try 1"}));
}

// Pause values that are not numbers or exceed every bound stay sane.
TEST_F(RetryRun, DegenerateGrowthIsCapped) {
    RetryOption o = option("T", 2);
    o.Base = std::numeric_limits<double>::quiet_NaN();
    ASSERT_FALSE(RunWithRetry<bool>(o, op(0)));
    // The first pause is the initial delay whatever the base is. From the second on the base
    // counts, and a result that is no number must end at the maximum, not at 0 or an arbitrary
    // length.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10), std::chrono::seconds(60)}));

    pauses.clear();
    // 10000 * 1e308 is beyond the range of a double and becomes infinity, which the maximum has to
    // catch too.
    o.Base = 1e308;
    ASSERT_FALSE(RunWithRetry<bool>(o, op(0)));
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10), std::chrono::seconds(60)}));
}

TEST(RetryOptionDefaults, NewRetryOption) {
    RetryOption o = NewRetryOption();
    EXPECT_EQ(o.TaskName, "");
    EXPECT_EQ(o.Retries, 0);
    EXPECT_EQ(o.Base, 2.0);
    EXPECT_EQ(o.InitialDelayMs, 10000.0);
    EXPECT_EQ(o.MaxDelayMs, 60000.0);
    EXPECT_TRUE(static_cast<bool>(o.Sleep));

    // The fractional delays show that both are kept as given; the whole seconds come about only
    // when a pause is worked out.
    RetryOption n = NewRetryOption("Upload", 3, 3.0, 5.5, 7.25);
    EXPECT_EQ(n.TaskName, "Upload");
    EXPECT_EQ(n.Retries, 3);
    EXPECT_EQ(n.Base, 3.0);
    EXPECT_EQ(n.InitialDelayMs, 5.5);
    EXPECT_EQ(n.MaxDelayMs, 7.25);
}

// The default pause really blocks (a 0-second pause must not).
TEST(RetryOptionDefaults, DefaultSleepWithZeroPauses) {
    // The delays of 10 and 20 ms are both cut to 0 seconds, so the real sleep function runs
    // without slowing the test.
    RetryOption o = NewRetryOption("T", 2, 2.0, 10, 60000);
    o.Sleep = nullptr;  // falls back to sleep_for
    int tries = 0;
    auto r = RunWithRetry<int>(o, [&](int attempt) -> Result<int> {
        ++tries;
        // Succeeds on the last try that two retries allow, so both pauses are gone through.
        if (attempt == 3) return 42;
        return fail("no");
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 42);
    EXPECT_EQ(tries, 3);
}

}  // namespace
}  // namespace vantrel::util
