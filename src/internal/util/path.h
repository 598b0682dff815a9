// Lexical path operations, as the layers above the platform name them. Path
// rules belong to the host system, so the platform layer owns them.
#pragma once

#include "internal/platform/path.h"

namespace vantrel::util {

using platform::baseName;
using platform::cleanPath;
using platform::cleanSlashPath;
using platform::dirName;
using platform::joinPath;

}  // namespace vantrel::util
