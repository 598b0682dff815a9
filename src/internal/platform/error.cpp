#include "internal/platform/error.h"

#include <array>
#include <cstring>
#include <utility>

namespace vantrel::platform {
namespace {

// The texts of the errno values file calls report, worded the same on every
// system: some C runtimes have texts of their own for a few of them
// ("Resource device" for EBUSY) or none at all (ELOOP).
constexpr std::array<std::pair<int, const char*>, 8> kMessages = {{
    {EBUSY, "Device or resource busy"},
    {ELOOP, "Too many levels of symbolic links"},
    {ENOMEM, "Cannot allocate memory"},
    {EXDEV, "Invalid cross-device link"},
    {ENAMETOOLONG, "File name too long"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
}};

const char* systemMessage(int err) {
    for (const auto& [code, text] : kMessages)
        if (code == err) return text;
    return std::strerror(err);
}

}  // namespace

Error sysError(std::string_view op, std::string_view path, int err) {
    std::string msg;
    msg.reserve(op.size() + path.size() + 48);
    msg.append(op).append(" ").append(path).append(": ").append(systemMessage(err));
    Error e(std::move(msg), err);
    e.op = op;
    e.path = path;
    return e;
}

Error notRegularFile(std::string_view path, NotRegularText text) {
    constexpr std::string_view kOp = "open";
    constexpr std::string_view kWhat = ": not a regular file";
    std::string msg;
    if (text == NotRegularText::OpenPath) msg.append(kOp).append(" ");
    msg.append(path).append(kWhat);
    Error e(std::move(msg), EINVAL);
    e.op = kOp;
    e.path = path;
    e.kind = ErrorKind::NotRegularFile;
    return e;
}

}  // namespace vantrel::platform
