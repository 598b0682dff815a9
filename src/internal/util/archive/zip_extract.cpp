#include "internal/util/archive/zip_extract.h"

#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/platform.h"
#include "internal/util/file.h"
#include "internal/util/path.h"
#include "internal/util/str.h"

namespace vantrel::util {
namespace {

constexpr unsigned kDirMode = 0755;
constexpr unsigned kFileMode = 0666;
constexpr unsigned kReadOnlyFileMode = 0444;
constexpr uint32_t kPermissionBits = 0777;  // never setuid, setgid or sticky
constexpr uint32_t kTypeBits = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr zip_uint8_t kOpsysUnix = ZIP_OPSYS_UNIX;
constexpr zip_uint32_t kDosReadOnly = 0x01;

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zipMessage(zip_error_t* err) { return zip_error_strerror(err); }

bool startsWithDotDot(const std::string& path) {
    return path == ".." || (path.size() > 2 && path.starts_with("..") && platform::isPathSeparator(path[2]));
}

// The part of `target` below `dest` ("" for dest itself), or nothing when
// the target lies outside. Both are clean paths.
std::optional<std::string> insidePart(const std::string& dest, const std::string& target) {
    if (dest == ".") {
        if (target == ".") return std::string();
        if (target.empty() || platform::isPathSeparator(target[0]) || platform::isAbsolutePath(target) ||
            startsWithDotDot(target)) {
            return std::nullopt;
        }
        return target;
    }
    if (target == dest) return std::string();
    // A root ("/", "C:\") is the one clean path that ends in a separator.
    const bool root = platform::isPathSeparator(dest.back());
    const std::size_t below = root ? dest.size() : dest.size() + 1;
    if (target.size() > below && target.starts_with(dest) && (root || platform::isPathSeparator(target[dest.size()]))) {
        return target.substr(below);
    }
    return std::nullopt;
}

// A directory refused as a link: some systems say ENOTDIR for it.
int linkErrno(int err) { return err == ENOTDIR ? ELOOP : err; }

// Opens (creating when missing) each directory of `parts` below `root`,
// refusing symbolic links, and returns the innermost one; an empty
// descriptor stands for `root` itself.
Result<platform::UniqueFd> openDirs(int root, const std::vector<std::string>& parts, std::size_t count,
                                    const std::string& target) {
    platform::UniqueFd cur;
    for (std::size_t k = 0; k < count; ++k) {
        const int at = cur.valid() ? cur.get() : root;
        if (auto made = platform::makeDirectoryAt(at, parts[k], kDirMode); !made && made.error().sysErrno != EEXIST) {
            return sysFail("mkdir", target, made.error().sysErrno);
        }
        auto next = platform::openDirectory(at, parts[k]);
        if (!next) return sysFail("open", target, linkErrno(next.error().sysErrno));
        cur = std::move(*next);
    }
    return cur;
}

std::vector<std::string> splitParts(const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < rel.size()) {
        std::size_t j = i;
        while (j < rel.size() && !platform::isPathSeparator(rel[j])) ++j;
        if (j > i) parts.push_back(rel.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

Status extractFile(zip_t* za, zip_uint64_t index, int dir, const std::string& leaf, unsigned perm,
                   const std::string& target) {
    if (auto st = platform::statAt(dir, leaf); st) {
        if (st->isSymlink()) return sysFail("open", target, ELOOP);
        if (st->isDir()) return sysFail("open", target, EISDIR);
        if (auto removed = platform::removeFileAt(dir, leaf); !removed) {
            return sysFail("remove", target, removed.error().sysErrno);
        }
    } else if (st.error().sysErrno != ENOENT) {
        return sysFail("lstat", target, st.error().sysErrno);
    }

    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
    if (!entry) return fail(target + ": " + zipMessage(zip_get_error(za)));

    auto out = platform::openFileAt(dir, leaf, platform::OpenMode::CreateExclusive, perm);
    if (!out) return sysFail("open", target, out.error().sysErrno);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
        if (n < 0) return fail(target + ": " + zipMessage(zip_file_get_error(entry.get())));
        if (n == 0) break;
        if (const int err = platform::writeAll(out->get(), {buf.data(), static_cast<std::size_t>(n)}); err != 0) {
            return sysFail("write", target, err);
        }
    }
    if (auto closed = platform::closeFd(out->release()); !closed) {
        return sysFail("close", target, closed.error().sysErrno);
    }
    return {};
}

// The archive is opened by the file layer (wide paths on Windows; a FIFO or
// device refused without blocking) and libzip reads it as a stream, so
// libzip never opens a path by its own narrow-character rules.
Result<std::unique_ptr<zip_t, ArchiveCloser>> openArchive(const std::string& archive) {
    auto fd = OpenRegularFile(archive);
    if (!fd) return std::unexpected(fd.error());
    std::FILE* stream = ::fdopen(fd->get(), "rb");
    if (stream == nullptr) return sysFail("open", archive, errno);
    fd->release();  // the stream owns it now
    zip_error_t err;
    zip_error_init(&err);
    // Freeing the source closes the stream, and the archive frees its source.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &err);
    zip_t* za = nullptr;
    if (source == nullptr) {
        std::fclose(stream);
    } else if (za = zip_open_from_source(source, ZIP_RDONLY, &err); za == nullptr) {
        zip_source_free(source);
    }
    if (za == nullptr) {
        std::string msg = "open " + archive + ": " + zipMessage(&err);
        zip_error_fini(&err);
        return fail(std::move(msg));
    }
    zip_error_fini(&err);
    return std::unique_ptr<zip_t, ArchiveCloser>(za);
}

}  // namespace

Status Unzip(const std::string& archive, const std::string& dest, const ProgressSink& progress) {
    progress("Extraction of " + escapeControl(archive) + " started!\n");

    auto opened = openArchive(archive);
    if (!opened) return std::unexpected(opened.error());
    std::unique_ptr<zip_t, ArchiveCloser> za = std::move(*opened);

    if (auto made = MakeDirs(dest, kDirMode); !made) return made;
    auto root = platform::openDirectory(platform::kNoDir, dest);
    if (!root) return sysFail("open", dest, linkErrno(root.error().sysErrno));

    const std::string cleanDest = cleanPath(dest);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
        if (rawName == nullptr) return fail(archive + ": " + zipMessage(zip_get_error(za.get())));
        const std::string name = rawName;

        std::string portable = name;
        for (char& c : portable) {
            if (c == '\\') c = '/';
        }
        const std::string target = joinPath(dest, portable);
        const auto rel = insidePart(cleanDest, target);
        if (!rel) return fail(target + ": Illegal file path");

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes);
        const uint32_t unixMode = opsys == kOpsysUnix ? attributes >> 16 : 0;
        const bool isDir = portable.ends_with('/') || (unixMode & kTypeBits) == kTypeDir;
        unsigned perm = kFileMode;
        if (unixMode != 0) {
            perm = unixMode & kPermissionBits;
        } else if (attributes & kDosReadOnly) {
            perm = kReadOnlyFileMode;
        }

        const std::vector<std::string> parts = splitParts(*rel);
        if (isDir) {
            auto d = openDirs(root->get(), parts, parts.size(), target);
            if (!d) return std::unexpected(d.error());
        } else {
            if (parts.empty()) return sysFail("open", target, EISDIR);
            auto parent = openDirs(root->get(), parts, parts.size() - 1, target);
            if (!parent) return std::unexpected(parent.error());
            const int dir = parent->valid() ? parent->get() : root->get();
            if (auto w = extractFile(za.get(), index, dir, parts.back(), perm, target); !w) return w;
        }
        progress("Extracting file: " + escapeControl(name) + "\n");
    }

    progress("Extraction of " + escapeControl(archive) + " finished!\n");
    return {};
}

}  // namespace vantrel::util
