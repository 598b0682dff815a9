#include "internal/platform/error.h"

#include <cstring>

namespace vantrel::platform {

Error sysError(std::string_view op, std::string_view path, int err) {
    std::string msg;
    msg.reserve(op.size() + path.size() + 48);
    msg.append(op).append(" ").append(path).append(": ").append(std::strerror(err));
    return Error(std::move(msg), err);
}

}  // namespace vantrel::platform
