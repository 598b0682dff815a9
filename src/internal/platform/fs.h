// The file system as the rest of the program sees it: small calls over UTF-8
// paths and C-runtime `int` descriptors (owned through UniqueFd, fd.h).
//
// Every failure is an Error carrying the errno of the cause (Windows codes
// are mapped to errno values), so callers test `sysErrno` (EEXIST, ENOENT,
// ELOOP, ...) and word their own texts with sysError(op, path, err). The
// texts given here have the usual "<op> <path>: <system message>" shape,
// with the op named at each call below.
//
// Permission bits are Unix ones (0755, 0644, ...). A system without them
// keeps only what it can: on Windows a file is 0666, or 0444 when read-only
// (no owner write bit asked for), a directory 0777 or 0555.
//
// Opening never waits: a FIFO or device at a path opened for reading fails
// the regular-file checks of its caller instead of blocking the open.
// Descriptors are not inherited by child processes and do no text-mode
// translation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/fd.h"

namespace vantrel::platform {

enum class FileKind { Regular, Directory, Symlink, Other };

// What the system says about one file.
struct FileStat {
    FileKind kind = FileKind::Other;
    int64_t size = 0;          // bytes; for a link, the length of its target text
    uint32_t permissions = 0;  // permission bits (mode & 07777)
    int64_t mtime = 0;         // last modification, Unix seconds
    // Identity of the file on its device: two stats with the same non-zero
    // pair describe the same file. Zero where the system can't tell.
    uint64_t device = 0;
    uint64_t inode = 0;

    bool isRegular() const { return kind == FileKind::Regular; }
    bool isDir() const { return kind == FileKind::Directory; }
    bool isSymlink() const { return kind == FileKind::Symlink; }
};

// Whether two stats describe the same file (both identities known and equal).
inline bool sameFile(const FileStat& a, const FileStat& b) {
    return (a.device != 0 || a.inode != 0) && a.device == b.device && a.inode == b.inode;
}

enum class OpenMode {
    // Reading. Does not block on a FIFO or device; a regular file opened so
    // reads and blocks as usual. The caller checks the kind (statFd).
    Read,
    // The same, but a symbolic link as the last element fails with ELOOP.
    ReadNoFollow,
    // Reading and writing; created with `perm` when missing, else emptied.
    CreateTruncate,
    // Writing a new file with `perm`: fails with EEXIST when anything,
    // a dangling link included, is at the path.
    CreateExclusive,
    // The same, open for reading and writing.
    CreateExclusiveReadWrite,
    // Writing at the end; created with `perm` when missing. A symbolic link
    // as the last element fails with ELOOP; the open does not block on a
    // FIFO or device (the caller checks the kind).
    AppendNoFollow,
    // Writing at the end of whatever is at the path, a symbolic link
    // followed by the system: never creates, truncates or replaces anything.
    // The open does not wait (a FIFO without a reader fails with ENXIO, on
    // Windows a pipe without a server with ENOENT); writes then wait as
    // usual, whatever the kind. For a report handed to a device, a pipe or a
    // file that someone else owns.
    AppendExisting,
};

// Opens a file. Error text "open <path>: ...".
Result<UniqueFd> openFile(const std::string& path, OpenMode mode, unsigned perm = 0);

// Stat of a path, following links ("stat <path>: ...") or describing a final
// link itself ("lstat <path>: ...").
Result<FileStat> statPathFollow(const std::string& path);
Result<FileStat> statPathNoFollow(const std::string& path);
// Stat of an open descriptor. "fstat: ...".
Result<FileStat> statFd(int fd);

// The names in a directory, without "." and "..", in the order the system
// gives them. Errors: "open <dir>: ..." when it can't be opened,
// "readdirent <dir>: ..." when reading its names fails.
Result<std::vector<std::string>> listDirectory(const std::string& dir);

// "mkdir <path>: ..."; EEXIST when anything is at the path.
Status makeDirectory(const std::string& path, unsigned perm);
// Creates a new directory named `prefix` plus six random characters,
// readable only by the owner (0700), and returns its path.
// "mkdir <prefix>XXXXXX: ...".
Result<std::string> makeUniqueDirectory(const std::string& prefix);
// A new file named `prefix`, six random characters and `suffix`, created
// exclusively (never an existing file or link) with `perm` before the umask
// and open for reading and writing. Others may read, rename and delete it
// while it is open, on Windows too. "open <prefix>XXXXXX<suffix>: ...".
struct UniqueFile {
    std::string path;
    UniqueFd fd;
};
Result<UniqueFile> makeUniqueFile(const std::string& prefix, const std::string& suffix, unsigned perm);
// The name-picking loop under every file made with a fresh random name:
// tries prefix + `randomChars` random characters + suffix with `create`
// (which must create the path exclusively) until one is not taken yet.
// Fails with "open <shown>: ..." when no name could be made or `create`
// fails for any reason but EEXIST.
using CreateExclusive = std::function<Result<UniqueFd>(const std::string& path)>;
Result<UniqueFile> createUniquelyNamed(std::string_view prefix, std::string_view suffix, std::size_t randomChars,
                                       std::string_view shown, const CreateExclusive& create);
// Makes the new directory `base` or, when that name is taken by anything,
// the first of `base`_2, `base`_3 ... `base`_<maxNames> that is not, with
// `perm` before the umask, and returns its path: a directory of this run's
// own, never one another run made under the same name. "mkdir <name>: ..."
// for a failure other than a taken name; "mkdir <base>: File exists" when
// every name is taken.
Result<std::string> makeNumberedDirectory(const std::string& base, int maxNames, unsigned perm);
// Removes an empty directory. "rmdir <path>: ...".
Status removeDirectory(const std::string& path);
// Removes what is at `path`: a file, a link (not what it points to) or a
// directory with everything in it, links inside removed and never followed.
// Nothing at the path is no failure. "remove <path>: ..." with the errno of
// a part that stayed.
Status removeTree(const std::string& path);
// Removes a file or a link (not what it points to), not a directory (also
// declared in process.h). "remove <path>: ...".
Status removeFile(const std::string& path);
// Renames, replacing a file at `to`. "rename <from>: ...".
Status renamePath(const std::string& from, const std::string& to);
// Renames the file `from` over `to`, replacing a file there. Windows refuses
// while another process (a virus scanner, an indexer, another run reading
// it) holds `to` open without delete sharing; the rename is then tried again
// for about kReplaceRetryMs before the refusal is returned. "rename <from>: ...".
inline constexpr int kReplaceRetryMs = 2000;
Status replaceFile(const std::string& from, const std::string& to);
// Removes the file or link at `path` only while it is the file `identity`
// describes (same device and inode; on Windows the same volume and file ID).
// True when it was removed, false when the path is gone or names another
// file (which stays). "remove <path>: ...".
Result<bool> removeFileIfSame(const std::string& path, const FileStat& identity);
// Sets the permission bits of a file (also declared in process.h).
// "chmod <path>: ...".
Status setPermissions(const std::string& path, unsigned mode);

// Calls relative to an open directory, so a directory swapped for a link
// between two steps can't redirect them. `name` is one path element (no
// separators). Error texts name `name` only; callers word their own.
//
// Opens the directory `name` in `dir` (or a directory path when `dir` is
// kNoDir), refusing a symbolic link (ELOOP, or ENOTDIR on some systems).
inline constexpr int kNoDir = -1;
Result<UniqueFd> openDirectory(int dir, const std::string& name);
// mkdir of `name` inside `dir`; EEXIST when anything is there.
Status makeDirectoryAt(int dir, const std::string& name, unsigned perm);
// Stat of `name` inside `dir`, not following a link.
Result<FileStat> statAt(int dir, const std::string& name);
// Removes the file or link `name` inside `dir`.
Status removeFileAt(int dir, const std::string& name);
// Opens `name` inside `dir` (modes as openFile; CreateExclusive never
// follows a link).
Result<UniqueFd> openFileAt(int dir, const std::string& name, OpenMode mode, unsigned perm = 0);

// One read of at most `n` bytes, retried when interrupted; 0 at the end of
// the file. "read: ...".
Result<std::size_t> readSome(int fd, char* buf, std::size_t n);
// The same at file offset `at`, leaving the file position alone.
Result<std::size_t> readAt(int fd, char* buf, std::size_t n, int64_t at);
// One write of at most `n` bytes, retried when interrupted; returns how many
// were taken. "write: ...".
Result<std::size_t> writeSome(int fd, const char* buf, std::size_t n);
// Flushes the file's data to the disk. "sync: ...".
Status syncFd(int fd);
// Closes the descriptor, reporting the failure (the data may not have reached
// the disk). The descriptor is gone either way. "close: ...".
Status closeFd(int fd);

}  // namespace vantrel::platform
