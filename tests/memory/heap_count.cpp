#include "memory/heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_count {
namespace {

std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_base{0};
std::atomic<int64_t> g_peak{0};

// Each block starts with its size, in a header that keeps the alignment
// malloc gives.
constexpr size_t kHeader = alignof(std::max_align_t);

void* take(size_t n) {
    void* p = std::malloc(n + kHeader);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    const int64_t now =
        g_current.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed) + static_cast<int64_t>(n);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void give(void* q) noexcept {
    if (q == nullptr) return;
    char* p = static_cast<char*>(q) - kHeader;
    g_current.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

int64_t current() { return g_current.load(); }

int64_t peakSinceReset() { return g_peak.load() - g_base.load(); }

void reset() {
    const int64_t now = g_current.load();
    g_base = now;
    g_peak = now;
}

}  // namespace heap_count

void* operator new(std::size_t n) { return heap_count::take(n); }
void* operator new[](std::size_t n) { return heap_count::take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return heap_count::take(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return heap_count::take(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { heap_count::give(p); }
void operator delete[](void* p) noexcept { heap_count::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap_count::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap_count::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap_count::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap_count::give(p); }
