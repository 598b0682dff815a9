// The parts of fs.h that are the same on every system.
#include <cerrno>
#include <string>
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

Result<UniqueFile> createUniquelyNamed(std::string_view prefix, std::string_view suffix, std::size_t randomChars,
                                       std::string_view shown, const CreateExclusive& create) {
    int err = EEXIST;
    for (int attempt = 0; attempt < kUniqueTries && err == EEXIST; ++attempt) {
        auto random = cryptoRandomBytes(randomChars);
        if (!random) return sysFail("open", shown, random.error().sysErrno);
        std::string path(prefix);
        for (const char c : *random) path += kUniqueChars[static_cast<unsigned char>(c) % kUniqueChars.size()];
        path += suffix;
        auto made = create(path);
        if (made) return UniqueFile{std::move(path), std::move(*made)};
        err = made.error().sysErrno;
    }
    return sysFail("open", shown, err);
}

Result<UniqueFile> makeUniqueFile(const std::string& prefix, const std::string& suffix, unsigned perm) {
    return createUniquelyNamed(
        prefix, suffix, kUniqueLength, prefix + "XXXXXX" + suffix,
        [perm](const std::string& path) { return openFile(path, OpenMode::CreateExclusiveReadWrite, perm); });
}

Result<std::string> makeNumberedDirectory(const std::string& base, int maxNames, unsigned perm) {
    for (int i = 1; i <= maxNames; ++i) {
        std::string dir = i == 1 ? base : base + "_" + std::to_string(i);
        auto made = makeDirectory(dir, perm);
        if (made) return dir;
        if (made.error().sysErrno != EEXIST) return std::unexpected(made.error());
    }
    return sysFail("mkdir", base, EEXIST);
}

}  // namespace vantrel::platform
