// Entry point for fuzzing the readers: everything a symbol job reads from an
// object, on a buffer, without files, demangler or writer.
#pragma once

#include <cstdint>
#include <span>

#include "internal/util/error.h"

namespace vantrel::elfparser {

util::Status fuzzOne(std::span<const uint8_t> data);

}  // namespace vantrel::elfparser
