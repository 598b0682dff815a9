// Random bytes from the operating system's cryptographic source.
#pragma once

#include <cstddef>
#include <string>

#include "internal/platform/error.h"

namespace vantrel::platform {

// `n` bytes from the kernel's cryptographic random source.
Result<std::string> cryptoRandomBytes(std::size_t n);

}  // namespace vantrel::platform
