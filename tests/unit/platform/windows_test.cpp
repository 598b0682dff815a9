// Windows-only behaviour of the platform layer: drive letters and UNC names
// in paths, device names, files held open without sharing, permission bits
// as the read-only attribute, and paths beyond MAX_PATH.
#include <gtest/gtest.h>

#include "internal/util/path.h"

namespace vantrel::platform {
namespace {

}  // namespace
}  // namespace vantrel::platform
