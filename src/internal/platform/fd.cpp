#include "internal/platform/fd.h"

#include "internal/platform/fs.h"

namespace vantrel::platform {

Status UniqueFd::close() {
    if (!valid()) return fail("close: no open descriptor", EBADF);
    return closeFd(release());
}

}  // namespace vantrel::platform
