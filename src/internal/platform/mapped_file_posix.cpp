#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include "internal/platform/mapped_file.h"

namespace vantrel::platform {

namespace {

// Live mappings, readable from the signal handler without locks. A slot's
// range is published under a sequence counter (odd while it changes), so the
// handler never matches a half-written range.
struct guardSlot {
    std::atomic<bool> taken{false};
    std::atomic<uint32_t> seq{0};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0: no range
    std::atomic<bool> changed{false};
};

// Far more than the jobs that can run at once (a few dozen).
constexpr std::size_t kGuardSlots = 1024;
std::array<guardSlot, kGuardSlots> g_slots;

struct sigaction g_previous {};
uintptr_t g_pageSize = 0;  // read once here: sysconf is no call for a signal handler
std::once_flag g_installOnce;
bool g_installed = false;

void publish(guardSlot& slot, uintptr_t begin, uintptr_t end) {
    slot.seq.fetch_add(1, std::memory_order_acq_rel);
    slot.begin.store(begin, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_relaxed);
    slot.seq.fetch_add(1, std::memory_order_release);
}

// The slot whose live range holds `addr`, or null.
guardSlot* slotFor(uintptr_t addr) {
    for (auto& slot : g_slots) {
        if (!slot.taken.load(std::memory_order_acquire)) continue;
        const uint32_t s1 = slot.seq.load(std::memory_order_acquire);
        if (s1 & 1u) continue;
        const uintptr_t b = slot.begin.load(std::memory_order_relaxed);
        const uintptr_t e = slot.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.seq.load(std::memory_order_relaxed) != s1) continue;
        if (e != 0 && addr >= b && addr < e) return &slot;
    }
    return nullptr;
}

// Hands a fault that is not ours to whoever handled SIGBUS before. The
// default action (and "ignore", which the system does not honour for a
// fault) is restored, so the fault happens again on return and ends the
// process as it would have without this handler.
void chain(int sig, siginfo_t* info, void* context) {
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction != nullptr) {
            g_previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
}

// Runs on whatever stack the thread has (an alternate one included, hence
// SA_ONSTACK): it keeps to a few words of stack, takes no lock and calls only
// mmap, which is a plain system call.
void onSigbus(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto addr = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    guardSlot* slot = (info != nullptr && info->si_code != SI_USER) ? slotFor(addr) : nullptr;
    if (slot != nullptr) {
        void* at = reinterpret_cast<void*>(addr & ~(g_pageSize - 1));
        // A page of zeros where the file's page vanished; the read that
        // faulted runs again and sees zeros.
        if (::mmap(at, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot->changed.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    chain(sig, info, context);
    errno = savedErrno;
}

void installHandler() {
    g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = onSigbus;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    g_installed = ::sigaction(SIGBUS, &sa, &g_previous) == 0;
}

// A slot for a new mapping, or -1 when the handler could not be installed
// or every slot is taken.
int guardRange(const uint8_t* data, size_t size) {
    std::call_once(g_installOnce, installHandler);
    if (!g_installed) return -1;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        bool expected = false;
        if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        g_slots[i].changed.store(false, std::memory_order_relaxed);
        const auto b = reinterpret_cast<uintptr_t>(data);
        publish(g_slots[i], b, b + size);
        return static_cast<int>(i);
    }
    return -1;
}

// Before the range is unmapped: once unmapped, the addresses may be reused
// by a mapping that is not ours.
void unguard(int index) {
    if (index < 0) return;
    guardSlot& slot = g_slots[static_cast<size_t>(index)];
    publish(slot, 0, 0);
    slot.taken.store(false, std::memory_order_release);
}

}  // namespace

Status statPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return sysFail("stat", path, errno);
    return {};
}

Result<MappedFile> MappedFile::open(const std::string& path) {
    MappedFile f;
    f.path_ = path;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    f.fd_.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!f.fd_.valid()) return sysFail("open", path, errno);
    struct stat st {};
    if (::fstat(f.fd_.get(), &st) != 0) return sysFail("stat", path, errno);
    if (S_ISDIR(st.st_mode)) return sysFail("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) return notRegularFail(path, NotRegularText::PathOnly);
    if (st.st_size <= 0) return f;
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, f.fd_.get(), 0);
    if (p == MAP_FAILED) return sysFail("mmap", path, errno);
    f.data_ = static_cast<const uint8_t*>(p);
    f.size_ = static_cast<size_t>(st.st_size);
    f.guard_ = guardRange(f.data_, f.size_);
    if (f.guard_ < 0) return std::unexpected(Error(path + ": cannot guard the mapping against truncation"));
    return f;
}

bool MappedFile::changed() const {
    return guard_ >= 0 && g_slots[static_cast<size_t>(guard_)].changed.load(std::memory_order_acquire);
}

void MappedFile::release(std::span<const uint8_t> range) const {
    if (data_ == nullptr || range.empty() || range.data() < data_ || range.data() + range.size() > data_ + size_)
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(range.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(range.data()) + range.size()) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

Status MappedFile::close() {
    unguard(std::exchange(guard_, -1));
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    if (!fd_.valid()) return {};
    if (auto closed = fd_.close(); !closed) return sysFail("close", path_, closed.error().sysErrno);
    return {};
}

}  // namespace vantrel::platform
