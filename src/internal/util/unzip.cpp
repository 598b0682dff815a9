/*
 * Extracts a zip archive below a destination directory, one entry after another in archive order,
 * and reports progress as it goes. Each entry name is joined to the destination, and insidePart
 * rejects a target that leaves it. openDirs then descends from the open destination one directory
 * at a time without following links, and extractFile creates the file relative to the last
 * descriptor. The first failure ends the run and leaves earlier entries in place.
 */
#include "internal/util/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "internal/platform/fd.h"
#include "internal/util/path.h"
#include "internal/util/str.h"

namespace vantrel::util {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr zip_uint8_t kOpsysUnix = ZIP_OPSYS_UNIX;
constexpr zip_uint32_t kDosReadOnly = 0x01;

struct ArchiveCloser {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zipMessage(zip_error_t* err) { return zip_error_strerror(err); }

// mkdir -p with 0755 for the missing parts; links above the destination are
// the caller's own directories and are followed.
Status makeDirs(const std::string& path) {
    // For "/a/b" the loop makes "/a", then "/a/b". Parents must come first, as mkdir creates one
    // level only.
    const std::string clean = cleanPath(path);
    std::string cur;
    std::size_t i = 0;
    if (!clean.empty() && clean[0] == '/') {
        cur = "/";
        i = 1;
    }
    while (i <= clean.size()) {
        std::size_t j = clean.find('/', i);
        if (j == std::string::npos) j = clean.size();
        if (j > i) {
            if (!cur.empty() && cur.back() != '/') cur += '/';
            cur.append(clean, i, j - i);
            // EEXIST is no failure yet: the stat below follows links and decides whether what
            // exists is a directory.
            if (::mkdir(cur.c_str(), kDirMode) != 0 && errno != EEXIST) return sysFail("mkdir", cur, errno);
            struct stat st {};
            if (::stat(cur.c_str(), &st) != 0) return sysFail("mkdir", cur, errno);
            if (!S_ISDIR(st.st_mode)) return sysFail("mkdir", cur, ENOTDIR);
        }
        i = j + 1;
    }
    return {};
}

// The part of `target` below `dest` ("" for dest itself), or nothing when
// the target lies outside. Both are clean paths.
std::optional<std::string> insidePart(const std::string& dest, const std::string& target) {
    // Clean paths below "." carry no "./" prefix that could be compared, so the ways to leave it
    // are tested instead: an absolute path, ".." itself or a leading "../".
    if (dest == ".") {
        if (target == ".") return std::string();
        if (target.empty() || target[0] == '/' || target == ".." || target.starts_with("../")) return std::nullopt;
        return target;
    }
    // The general test below would look for a second slash after "/", so the root is handled
    // apart.
    if (dest == "/") return target.substr(1);
    if (target == dest) return std::string();
    // The slash after the prefix matters: with dest "/out", "/out/a/b" gives "a/b", while
    // "/outside/x" is refused although it starts with the same letters.
    if (target.size() > dest.size() && target.starts_with(dest) && target[dest.size()] == '/') {
        return target.substr(dest.size() + 1);
    }
    return std::nullopt;
}

// Opens (creating when missing) each directory of `parts` below `root`,
// refusing symbolic links, and returns the innermost one.
Result<platform::UniqueFd> openDirs(int root, const std::vector<std::string>& parts, std::size_t count,
                                    const std::string& target) {
    // A duplicate lets cur be replaced and closed on the way down while the caller's root stays
    // open for the next entry. With a count of 0 the duplicate itself is the result.
    platform::UniqueFd cur(::dup(root));
    if (!cur.valid()) return sysFail("open", target, errno);
    for (std::size_t k = 0; k < count; ++k) {
        const char* name = parts[k].c_str();
        if (::mkdirat(cur.get(), name, kDirMode) != 0 && errno != EEXIST) return sysFail("mkdir", target, errno);
        // Opening by name relative to the held directory keeps the descent in place even if a
        // parent path is renamed or replaced meanwhile.
        platform::UniqueFd next(::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR; it is reported as
        // ELOOP to point at the link.
        if (!next.valid()) return sysFail("open", target, errno == ENOTDIR ? ELOOP : errno);
        cur = std::move(next);
    }
    return cur;
}

std::vector<std::string> splitParts(const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < rel.size()) {
        std::size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        // Empty pieces are dropped, so "a//b/" gives "a" and "b". An empty rel gives no parts and
        // stands for the destination itself.
        if (j > i) parts.push_back(rel.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

Status extractFile(zip_t* za, zip_uint64_t index, int dir, const std::string& leaf, mode_t perm,
                   const std::string& target) {
    struct stat st {};
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return sysFail("open", target, ELOOP);
        if (S_ISDIR(st.st_mode)) return sysFail("open", target, EISDIR);
        // An existing file is unlinked, not truncated: other hard links to it keep their content,
        // and the new file gets its own permissions.
        if (::unlinkat(dir, leaf.c_str(), 0) != 0) return sysFail("remove", target, errno);
    } else if (errno != ENOENT) {
        return sysFail("lstat", target, errno);
    }

    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
    if (!entry) return fail(target + ": " + zipMessage(zip_get_error(za)));

    // O_EXCL makes this fail if something took the name after the unlink. perm is still reduced by
    // the umask.
    platform::UniqueFd out(::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
    if (!out.valid()) return sysFail("open", target, errno);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
        if (n < 0) return fail(target + ": " + zipMessage(zip_file_get_error(entry.get())));
        if (n == 0) break;
        if (const int err = platform::writeAll(out.get(), {buf.data(), static_cast<std::size_t>(n)}); err != 0) {
            return sysFail("write", target, err);
        }
    }
    // Closed by hand because close can report a late write error, which a destructor could not
    // return.
    const int fd = out.release();
    if (::close(fd) != 0) return sysFail("close", target, errno);
    return {};
}

}  // namespace

Status Unzip(const std::string& archive, const std::string& dest, const ProgressSink& progress) {
    progress("Extraction of " + escapeControl(archive) + " started!\n");

    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!za) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        // The text belongs to err, so it is copied into msg before zip_error_fini frees it.
        std::string msg = "open " + archive + ": " + zipMessage(&err);
        zip_error_fini(&err);
        return fail(std::move(msg));
    }

    if (auto made = makeDirs(dest); !made) return made;
    // makeDirs follows links, but a destination that is itself a link is refused here.
    platform::UniqueFd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return sysFail("open", dest, errno == ENOTDIR ? ELOOP : errno);

    const std::string cleanDest = cleanPath(dest);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // The name is taken as the bytes stored in the archive, with no character set conversion.
        const char* rawName = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
        if (rawName == nullptr) return fail(archive + ": " + zipMessage(zip_get_error(za.get())));
        const std::string name = rawName;

        // Backslashes count as separators when the path is built; progress messages keep the
        // stored name.
        std::string portable = name;
        for (char& c : portable) {
            if (c == '\\') c = '/';
        }
        const std::string target = joinPath(dest, portable);
        // With dest "out", the entry "a/../b" becomes "out/b" and yields "b", while "../x" becomes
        // "x" and is refused.
        const auto rel = insidePart(cleanDest, target);
        if (!rel) return fail(target + ": Illegal file path");

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes);
        // Unix archivers keep the file mode in the upper 16 bits: 0x81A40000 gives 0100644, a
        // regular file with perm 0644.
        const mode_t unixMode = opsys == kOpsysUnix ? static_cast<mode_t>(attributes >> 16) : 0;
        // The trailing slash is looked up in portable because cleaning removes it from target.
        const bool isDir = portable.ends_with('/') || S_ISDIR(unixMode);
        mode_t perm = 0666;
        if (unixMode != 0) {
            perm = unixMode & 0777;  // never setuid, setgid or sticky
        } else if (attributes & kDosReadOnly) {
            perm = 0444;
        }

        const std::vector<std::string> parts = splitParts(*rel);
        if (isDir) {
            auto d = openDirs(root.get(), parts, parts.size(), target);
            if (!d) return std::unexpected(d.error());
        } else {
            // A name such as "." resolves to the destination itself, which cannot be written as a
            // file.
            if (parts.empty()) return sysFail("open", target, EISDIR);
            auto parent = openDirs(root.get(), parts, parts.size() - 1, target);
            if (!parent) return std::unexpected(parent.error());
            if (auto w = extractFile(za.get(), index, parent->get(), parts.back(), perm, target); !w) return w;
        }
        progress("Extracting file: " + escapeControl(name) + "\n");
    }

    progress("Extraction of " + escapeControl(archive) + " finished!\n");
    return {};
}

}  // namespace vantrel::util
