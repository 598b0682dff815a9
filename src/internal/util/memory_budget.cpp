/*
 * Admits jobs to a byte budget and works out how large that budget is. acquire draws a ticket,
 * waits for its turn, then for room, and hands back a Grant; when the Grant is released, giveBack
 * returns the bytes and wakes the waiters. The counters are guarded by mutex_, and all waits share
 * changed_. runMemoryBudget prefers the environment variable and falls back to a share of the
 * available memory.
 */
#include "internal/util/memory_budget.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "internal/platform/memory.h"
#include "internal/platform/platform.h"

namespace vantrel::util {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A setting beyond any machine's memory would overflow in bytes.
constexpr uint64_t kMaxBudgetMiB = uint64_t{1} << 40;

}  // namespace

MemoryBudget::Grant::Grant(Grant&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryBudget::Grant::release() {
    // budget_ is cleared before the call, so a second release, or the destructor after a release
    // or a move, gives nothing back twice.
    if (budget_ != nullptr) std::exchange(budget_, nullptr)->giveBack(bytes_);
    bytes_ = 0;
}

MemoryBudget::Grant MemoryBudget::acquire(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    ++waiting_;
    // Room is tested by subtraction because inUse_ + bytes could overflow. An oversized job
    // running alone makes inUse_ exceed capacity_: with capacity 100 and 150 in use, 100 - 150
    // would wrap to a huge value, so inUse_ <= capacity_ is checked first.
    auto fits = [&] { return running_ == 0 || (inUse_ <= capacity_ && bytes <= capacity_ - inUse_); };
    changed_.wait(lock, [&] { return serving_ == ticket; });
    if (!fits()) {
        ++waited_;
        // serving_ still holds this ticket during the wait, which keeps later jobs, even small
        // ones, from overtaking.
        changed_.wait(lock, fits);
    }
    ++serving_;
    --waiting_;
    inUse_ += bytes;
    ++running_;
    peakBytes_ = std::max(peakBytes_, inUse_);
    peakJobs_ = std::max(peakJobs_, running_);
    lock.unlock();
    // The next in line may fit as well.
    changed_.notify_all();
    return Grant(this, bytes);
}

void MemoryBudget::giveBack(uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        inUse_ -= bytes;
        --running_;
    }
    // Waiters for a turn and for bytes share one condition variable; waking a single one could
    // pick a job that still cannot start.
    changed_.notify_all();
}

uint64_t MemoryBudget::peakBytes() const {
    std::lock_guard lock(mutex_);
    return peakBytes_;
}

size_t MemoryBudget::peakJobs() const {
    std::lock_guard lock(mutex_);
    return peakJobs_;
}

size_t MemoryBudget::waited() const {
    std::lock_guard lock(mutex_);
    return waited_;
}

size_t MemoryBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

uint64_t defaultMemoryBudget(uint64_t available) {
    if (available == 0) return kUnknownMemoryBudget;
    // 8 GiB available gives 2 GiB; 32 GiB would give 8 and is capped at 4 GiB.
    return std::min(available / kDefaultMemoryBudgetShare, kMaxDefaultMemoryBudget);
}

Result<uint64_t> parseMemoryBudgetMiB(std::string_view text) {
    uint64_t mib = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    // ec catches numbers too large for 64 bits. The upper bound of 2^40 MiB keeps the product
    // below at 2^60 or less.
    if (!digitsOnly || ec != std::errc() || end != text.data() + text.size() || mib == 0 || mib > kMaxBudgetMiB) {
        return fail(std::string(kMemoryBudgetVariable) + " must be a whole number of MiB from 1 to " +
                    std::to_string(kMaxBudgetMiB));
    }
    return mib * kMiB;
}

uint64_t runMemoryBudget(std::optional<Error>& ignored) {
    ignored.reset();
    if (auto set = platform::getEnv(kMemoryBudgetVariable); set && !set->empty()) {
        auto bytes = parseMemoryBudgetMiB(*set);
        if (bytes) return *bytes;
        ignored = bytes.error();
    }
    return defaultMemoryBudget(platform::availableMemory());
}

}  // namespace vantrel::util
