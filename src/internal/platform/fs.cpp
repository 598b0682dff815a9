// The parts of fs.h that are the same on every system.
#include <cerrno>
#include <string_view>

#include "internal/platform/fs.h"
#include "internal/platform/random.h"

namespace vantrel::platform {
namespace {

constexpr std::size_t kUniqueLength = 6;
constexpr std::string_view kUniqueChars = "abcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before giving up; a clash is already rare at the first.
constexpr int kUniqueTries = 100;

}  // namespace

Result<UniqueFile> makeUniqueFile(const std::string& prefix, const std::string& suffix, unsigned perm) {
    const std::string shown = prefix + "XXXXXX" + suffix;
    int err = EEXIST;
    for (int attempt = 0; attempt < kUniqueTries && err == EEXIST; ++attempt) {
        auto random = cryptoRandomBytes(kUniqueLength);
        if (!random) return sysFail("open", shown, random.error().sysErrno);
        std::string path = prefix;
        for (const char c : *random) path += kUniqueChars[static_cast<unsigned char>(c) % kUniqueChars.size()];
        path += suffix;
        auto opened = openFile(path, OpenMode::CreateExclusiveReadWrite, perm);
        if (opened) return UniqueFile{std::move(path), std::move(*opened)};
        err = opened.error().sysErrno;
    }
    return sysFail("open", shown, err);
}

}  // namespace vantrel::platform
