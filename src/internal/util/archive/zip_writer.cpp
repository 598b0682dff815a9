#include "internal/util/archive/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "internal/platform/clock.h"
#include "internal/platform/fd.h"
#include "internal/platform/fs.h"
#include "internal/platform/platform.h"
#include "internal/platform/unicode.h"
#include "internal/util/path.h"
#include "internal/util/walk.h"

namespace vantrel::util {
namespace {

// Record signatures.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// Versions: 2.0 for plain entries, 4.5 where 64-bit sizes are needed.
constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kVersion45 = 45;
constexpr uint16_t kHostUnix = 3;
constexpr uint16_t kVersionMadeBy = kHostUnix << 8 | kVersion20;  // 0x0314

constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;

// Extended timestamp extra field holding the modification time only.
constexpr uint16_t kExtTimeId = 0x5455;
constexpr uint16_t kExtTimeDataSize = 5;
constexpr uint8_t kExtTimeModTime = 0x01;
constexpr uint16_t kExtTimeFieldSize = 4 + kExtTimeDataSize;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Values at or above these don't fit their classic fields; the all-ones value
// itself means "see the zip64 record", so it counts as not fitting.
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

// Size of the zip64 end record after its signature and size fields.
constexpr uint64_t kZip64EndRestSize = 44;

// External attributes: Unix type and permissions above, MS-DOS bits below.
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixDir = 040000;
constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerWrite = 0200;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosDir = 0x10;
constexpr int kUnixAttrShift = 16;

// MS-DOS date and time: years 1980 to 2107 in two-second steps.
constexpr int kDosEpochYear = 1980;
constexpr int kDosLastYear = 2107;
constexpr uint16_t kDosFirstDate = 1 << 5 | 1;  // 1980-01-01
constexpr uint16_t kDosLastDate = (kDosLastYear - kDosEpochYear) << 9 | 12 << 5 | 31;
constexpr uint16_t kDosLastTime = 23 << 11 | 59 << 5 | 59 / 2;

// Files are streamed through one buffer of this size; headers share it.
constexpr std::size_t kBufferSize = 1 << 20;
constexpr unsigned kNewFileMode = 0666;

// Little-endian appends for building headers.
void put16(std::string& b, uint64_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& b, uint64_t v) {
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}
void put64(std::string& b, uint64_t v) {
    put32(b, v & 0xFFFFFFFF);
    put32(b, v >> 32);
}

// Whether the name needs the UTF-8 flag: it is valid UTF-8 (shortest forms,
// no surrogates, at most U+10FFFF) and has a character outside 0x20..0x7D or
// a backslash. Names that aren't valid UTF-8 go without the flag.
bool needsUtf8Flag(std::string_view s) {
    if (!platform::isValidUtf8(s)) return false;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        i += platform::validUtf8Length(s.substr(i), &cp);
        if (cp < 0x20 || cp > 0x7D || cp == '\\') return true;
    }
    return false;
}

struct DosTime {
    uint16_t time = 0;
    uint16_t date = 0;
};

// UTC clock time in MS-DOS form; times outside 1980..2107 are clamped to
// the nearest end of that range.
DosTime toDosTime(int64_t unixSeconds) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!platform::utcTime(t, tm)) return {0, kDosFirstDate};
    const int year = tm.tm_year + 1900;
    if (year < kDosEpochYear) return {0, kDosFirstDate};
    if (year > kDosLastYear) return {kDosLastTime, kDosLastDate};
    DosTime d;
    d.date = static_cast<uint16_t>((year - kDosEpochYear) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    d.time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return d;
}

// What an entry's headers say about the file or directory.
struct EntryMeta {
    int64_t mtime = 0;  // Unix seconds
    uint32_t mode = 0;  // permission bits
    bool isDir = false;
};

uint32_t externalAttributes(const EntryMeta& m) {
    uint32_t unixMode = (m.isDir ? kUnixDir : kUnixRegular) | (m.mode & kPermissionBits);
    uint32_t attrs = unixMode << kUnixAttrShift;
    if (m.isDir) attrs |= kDosDir;
    if ((m.mode & kOwnerWrite) == 0) attrs |= kDosReadOnly;
    return attrs;
}

void putExtTime(std::string& b, int64_t mtime) {
    put16(b, kExtTimeId);
    put16(b, kExtTimeDataSize);
    b.push_back(static_cast<char>(kExtTimeModTime));
    put32(b, static_cast<uint32_t>(mtime));  // the field's 32 bits: low bits of the seconds
}

// One entry as the central directory will describe it.
struct CentralRecord {
    std::string name;
    uint16_t flags = 0;
    DosTime dos;
    int64_t mtime = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint32_t attrs = 0;
};

// The archive file being written: a buffered, counted stream plus the
// records for the central directory.
class ArchiveWriter {
public:
    ArchiveWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)), buf_(kBufferSize) {}

    // Told the bytes written after every flush; may be empty.
    const ZipProgress* progress = nullptr;

    Status addDir(const std::string& name, const EntryMeta& meta) {
        CentralRecord rec = startRecord(name, meta, 0);
        if (auto st = putLocalHeader(rec); !st) return st;
        records_.push_back(std::move(rec));
        return {};
    }

    // Streams the file's bytes from `in` into the entry, then its descriptor.
    Status addFile(const std::string& name, const EntryMeta& meta, int in, const std::string& srcPath) {
        CentralRecord rec = startRecord(name, meta, kFlagDataDescriptor);
        if (auto st = putLocalHeader(rec); !st) return st;
        uLong crc = ::crc32(0L, Z_NULL, 0);
        uint64_t size = 0;
        for (;;) {
            if (used_ == buf_.size()) {
                if (auto st = flush(); !st) return st;
            }
            auto got = platform::readSome(in, buf_.data() + used_, buf_.size() - used_);
            if (!got) return sysFail("read", srcPath, got.error().sysErrno);
            const std::size_t n = *got;
            if (n == 0) break;
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf_.data() + used_), static_cast<uInt>(n));
            used_ += n;
            size += static_cast<uint64_t>(n);
        }
        rec.crc = static_cast<uint32_t>(crc);
        rec.size = size;

        std::string d;
        put32(d, kDataDescriptorSig);
        put32(d, rec.crc);
        if (size >= kMax32) {
            put64(d, size);
            put64(d, size);
        } else {
            put32(d, size);
            put32(d, size);
        }
        if (auto st = put(d); !st) return st;
        records_.push_back(std::move(rec));
        return {};
    }

    // Central directory, the zip64 end records where needed, the end record,
    // and the last flush.
    Status finish() {
        const uint64_t cdStart = offset();
        for (const CentralRecord& r : records_) {
            if (auto st = putCentralHeader(r); !st) return st;
        }
        const uint64_t cdEnd = offset();
        const uint64_t cdSize = cdEnd - cdStart;
        const uint64_t count = records_.size();

        std::string b;
        if (count >= kMax16 || cdSize >= kMax32 || cdStart >= kMax32) {
            put32(b, kZip64EndSig);
            put64(b, kZip64EndRestSize);
            put16(b, kVersion45);  // made by
            put16(b, kVersion45);  // needed to extract
            put32(b, 0);           // this disk
            put32(b, 0);           // disk of the central directory
            put64(b, count);       // entries on this disk
            put64(b, count);       // entries in all
            put64(b, cdSize);
            put64(b, cdStart);

            put32(b, kZip64LocatorSig);
            put32(b, 0);      // disk of the zip64 end record
            put64(b, cdEnd);  // where the zip64 end record starts
            put32(b, 1);      // disks in all
        }
        put32(b, kEndSig);
        put16(b, 0);  // this disk
        put16(b, 0);  // disk of the central directory
        put16(b, std::min(count, kMax16));
        put16(b, std::min(count, kMax16));
        put32(b, std::min(cdSize, kMax32));
        put32(b, std::min(cdStart, kMax32));
        put16(b, 0);  // comment length
        if (auto st = put(b); !st) return st;
        return flush();
    }

    // Bytes of the archive so far, buffered ones included.
    uint64_t offset() const { return written_ + used_; }

private:
    CentralRecord startRecord(const std::string& name, const EntryMeta& meta, uint16_t flags) {
        CentralRecord rec;
        rec.name = name;
        rec.flags = flags;
        if (needsUtf8Flag(name)) rec.flags |= kFlagUtf8;
        rec.dos = toDosTime(meta.mtime);
        rec.mtime = meta.mtime;
        rec.attrs = externalAttributes(meta);
        rec.offset = offset();
        return rec;
    }

    // CRC-32 and sizes are 0 here: files give them in the data descriptor,
    // directories have none.
    Status putLocalHeader(const CentralRecord& r) {
        std::string b;
        put32(b, kLocalHeaderSig);
        put16(b, kVersion20);
        put16(b, r.flags);
        put16(b, kMethodStored);
        put16(b, r.dos.time);
        put16(b, r.dos.date);
        put32(b, 0);  // CRC-32
        put32(b, 0);  // compressed size
        put32(b, 0);  // uncompressed size
        put16(b, r.name.size());
        put16(b, kExtTimeFieldSize);
        b += r.name;
        putExtTime(b, r.mtime);
        return put(b);
    }

    Status putCentralHeader(const CentralRecord& r) {
        const bool bigSize = r.size >= kMax32;
        const bool bigOffset = r.offset >= kMax32;
        std::string zip64;
        if (bigSize || bigOffset) {
            std::string data;
            if (bigSize) {
                put64(data, r.size);  // uncompressed
                put64(data, r.size);  // compressed
            }
            if (bigOffset) put64(data, r.offset);
            put16(zip64, kZip64ExtraId);
            put16(zip64, data.size());
            zip64 += data;
        }
        std::string b;
        put32(b, kCentralHeaderSig);
        put16(b, kVersionMadeBy);
        put16(b, bigSize ? kVersion45 : kVersion20);
        put16(b, r.flags);
        put16(b, kMethodStored);
        put16(b, r.dos.time);
        put16(b, r.dos.date);
        put32(b, r.crc);
        put32(b, bigSize ? kMax32 : r.size);  // compressed
        put32(b, bigSize ? kMax32 : r.size);  // uncompressed
        put16(b, r.name.size());
        put16(b, kExtTimeFieldSize + zip64.size());
        put16(b, 0);  // comment length
        put16(b, 0);  // disk where the entry starts
        put16(b, 0);  // internal attributes
        put32(b, r.attrs);
        put32(b, bigOffset ? kMax32 : r.offset);
        b += r.name;
        putExtTime(b, r.mtime);
        b += zip64;
        return put(b);
    }

    Status put(std::string_view bytes) {
        while (!bytes.empty()) {
            if (used_ == buf_.size()) {
                if (auto st = flush(); !st) return st;
            }
            const std::size_t n = std::min(bytes.size(), buf_.size() - used_);
            std::copy_n(bytes.data(), n, buf_.data() + used_);
            used_ += n;
            bytes.remove_prefix(n);
        }
        return {};
    }

    Status flush() {
        if (const int err = platform::writeAll(fd_, {buf_.data(), used_}); err != 0)
            return sysFail("write", path_, err);
        written_ += used_;
        used_ = 0;
        if (progress != nullptr && *progress) (*progress)(written_);
        return {};
    }

    int fd_;
    std::string path_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    uint64_t written_ = 0;
    std::vector<CentralRecord> records_;
};

// The entry name of `path`, a path the walk built below `root`.
Result<std::string> relativeName(const std::string& root, const std::string& path) {
    const std::string base = cleanPath(root);
    std::string rel;
    if (base == ".") {
        rel = path;
    } else {
        // Only a root ("/", "C:\\") ends in a separator once cleaned.
        const std::string prefix = platform::isPathSeparator(base.back()) ? base : base + platform::kPathSeparator;
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
            return fail("Rel: can't make " + path + " relative to " + root);
        }
        rel = path.substr(prefix.size());
    }
    // Only the system's own separator is one: on POSIX a backslash is an
    // ordinary character of a file name and stays in the entry name.
    if constexpr (platform::kPathSeparator != '/') std::replace(rel.begin(), rel.end(), platform::kPathSeparator, '/');
    if (auto st = CheckEntryName(rel); !st) return std::unexpected(st.error());
    return rel;
}

// Adds one path the walk reached. Only directories and regular files are
// packed: anything else (a link, a FIFO, a device) fails the archive rather
// than be followed, hang the read or be left out unnoticed.
Status addPath(ArchiveWriter& zw, const platform::FileStat& archiveStat, const std::string& root,
               const std::string& path, const FileInfo& info) {
    auto rel = relativeName(root, path);
    if (!rel) return std::unexpected(rel.error());
    std::string name = std::move(*rel);
    if (info.isDir) name += '/';
    if (name.size() > kMax16) return fail("zip: entry name too long: " + path);

    if (info.isDir) {
        auto st = platform::statPathNoFollow(path);
        if (!st) return std::unexpected(st.error());
        if (!st->isDir()) return fail("open " + path + ": not a directory any more");
        return zw.addDir(name, {st->mtime, st->permissions, true});
    }
    if (!info.isRegular) return notRegularFail(path);

    // Neither following a link nor blocking on a FIFO: the path may have
    // been swapped for one since the walk looked.
    auto in = platform::openFile(path, platform::OpenMode::ReadNoFollow);
    if (!in) return std::unexpected(in.error());
    auto st = platform::statFd(in->get());
    if (!st) return sysFail("stat", path, st.error().sysErrno);
    if (!st->isRegular()) return notRegularFail(path);
    // Reading the archive into itself would never reach its end.
    if (platform::sameFile(*st, archiveStat)) return fail("open " + path + ": is the archive being written");
    return zw.addFile(name, {st->mtime, st->permissions, false}, in->get(), path);
}

}  // namespace

Status CheckEntryName(std::string_view name) {
    // An extractor joins the name to its target folder: a leading separator,
    // an empty element or a "." or ".." element would land outside it or
    // somewhere other than the walk found the file.
    const auto refuse = [&] { return fail("zip: unsafe entry name: " + std::string(name)); };
    if (name.empty()) return refuse();
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view element = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (element.empty() || element == "." || element == "..") return refuse();
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

Status WriteZip(const std::string& srcDir, int fd, const std::string& zipPath, const ZipProgress& progress) {
    auto archive = platform::statFd(fd);
    if (!archive) return sysFail("stat", zipPath, archive.error().sysErrno);
    // A FIFO or device at the path would block or swallow the writes.
    if (!archive->isRegular()) return notRegularFail(zipPath);
    const platform::FileStat archiveStat = *archive;

    ArchiveWriter zw(fd, zipPath);
    zw.progress = &progress;
    Status result =
        Walk(srcDir, [&](const std::string& path, const FileInfo& info, const Error* failure) -> Result<Visit> {
            if (failure != nullptr) return std::unexpected(*failure);
            if (path == srcDir) return Visit::Continue;
            if (auto st = addPath(zw, archiveStat, srcDir, path, info); !st) return std::unexpected(st.error());
            return Visit::Continue;
        });
    if (result) result = zw.finish();
    return result;
}

Status CreateZip(const std::string& srcDir, const std::string& zipPath, const ZipProgress& progress) {
    auto opened = platform::openFile(zipPath, platform::OpenMode::CreateTruncate, kNewFileMode);
    if (!opened) return std::unexpected(opened.error());
    auto archive = platform::statFd(opened->get());
    if (!archive) return sysFail("stat", zipPath, archive.error().sysErrno);
    // A FIFO or device at the path isn't ours to remove.
    if (!archive->isRegular()) return notRegularFail(zipPath);
    Status result = WriteZip(srcDir, opened->get(), zipPath, progress);
    // A close failure can mean the data never reached the disk.
    if (auto closed = opened->close(); !closed && result) result = sysFail("close", zipPath, closed.error().sysErrno);
    // An unfinished archive is unreadable; don't leave it to be uploaded.
    if (!result) (void)platform::removeFile(zipPath);
    return result;
}

}  // namespace vantrel::util
