// The ownership half of a registration, the same on every system; the
// registry itself and the removal on a signal or console event are in
// cleanup_posix.cpp and cleanup_win.cpp.
#include "internal/platform/cleanup.h"

namespace vantrel::platform {

CleanupRegistration::~CleanupRegistration() { release(); }

CleanupRegistration::CleanupRegistration(CleanupRegistration&& other) noexcept : id_(other.id_) { other.id_ = 0; }

CleanupRegistration& CleanupRegistration::operator=(CleanupRegistration&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

}  // namespace vantrel::platform
