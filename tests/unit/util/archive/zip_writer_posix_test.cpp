// POSIX only: Info-ZIP's unzip and zipinfo and Python run as child
// processes; modes, times (utimensat), FIFOs, links and the file-size limit
// in a forked child.
#include "internal/util/archive/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "test_support/log_capture.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "unit/util/archive/zip_writer_support.h"

// Every archive made here is read back by readers that share no code with
// the writer: Python's zipfile (plus a raw parse of local headers, data
// descriptors and end records in tests/fixtures/zip/zip_fields.py), Info-ZIP's
// unzip -t and zipinfo -v, and libzip with its consistency checks.
namespace vantrel::util {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zip_test::LibzipEntry;
using zip_test::readWithLibzip;

const std::string kFieldsScript = std::string(VANTREL_FIXTURES_DIR) + "/zip/zip_fields.py";

// Fields every entry carries.
constexpr int kMadeByVersion = 20;
constexpr int kMadeBySystemUnix = 3;
constexpr int kNeededVersion = 20;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr int kFlagDescriptor = 0x0008;
constexpr int kFlagUtf8 = 0x0800;

// 2024-06-30 17:45:01 UTC: an odd second, so the two-second MS-DOS field
// shows 17:45:00.
constexpr std::time_t kStamp = 1719769501;

test_support::RunResult runTool(const std::string& name, const std::vector<std::string>& args) {
    return test_support::run(test_support::findProgram(name), args);
}

// What Python's zipfile and the raw parse saw.
// The interpreter itself, not a wrapper script in front of it: started once
// per archive read, a wrapper costs more than the read.
const std::string& pythonPath() {
    static const std::string path = [] {
        auto r = test_support::run(test_support::findProgram("python3"), {"-c", "import sys; print(sys.executable)"});
        std::string p = r.out.substr(0, r.out.find('\n'));
        return r.exitCode == 0 && !p.empty() ? p : test_support::findProgram("python3");
    }();
    return path;
}

// What Python's zipfile and the raw parse saw; `mode` is "", "--summary" or
// "--ends" (see the script).
json readFields(const std::string& zip, const std::string& mode = "") {
    std::vector<std::string> args{kFieldsScript, zip};
    if (!mode.empty()) args.push_back(mode);
    auto r = test_support::run(pythonPath(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) return json::object();
    return json::parse(r.out);
}

void setTimes(const std::string& path, std::time_t t) {
    timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string hex32(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}
// The extended-timestamp extra field as hex: ID 0x5455, size 5, flags 1, time.
std::string extTimeHex(std::time_t t) { return "5554050001" + hex32(static_cast<uint32_t>(t)); }

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

uint32_t crcOf(const std::string& s) {
    return static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::vector<std::string> names(const json& fields) {
    std::vector<std::string> out;
    for (const auto& e : fields["entries"]) out.push_back(e["name"]);
    return out;
}

using test_support::LogCapture;

// Number of entries libzip finds, its consistency checks passed (-1 if not).
int64_t libzipCount(const std::string& path) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) return -1;
    const int64_t n = zip_get_num_entries(za, 0);
    zip_discard(za);
    return n;
}

// One file or directory of a test tree and the fields its entry must carry.
struct Node {
    std::string rel;      // below the source directory; directories end in '/'
    std::string content;  // files only
    mode_t mode;
};

class ZipTree : public ::testing::Test {
protected:
    test_support::TempDir tmp;
    std::string src = tmp.at("src");
    std::string zip = tmp.at("out/bundle.zip");

    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(tmp.at("out"));
    }

    void make(const std::vector<Node>& nodes) {
        for (const Node& n : nodes) {
            const std::string p = src + "/" + n.rel;
            if (n.rel.back() == '/') {
                fs::create_directories(p);
            } else {
                tmp.write("src/" + n.rel, n.content);
            }
        }
        // Modes and times last, deepest first, so creating children does not
        // touch a directory's time afterwards.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            const std::string p = src + "/" + it->rel;
            ASSERT_EQ(::chmod(p.c_str(), it->mode), 0) << p;
            ASSERT_NO_FATAL_FAILURE(setTimes(p, kStamp));
        }
    }
};

// A tree like the bundle's working directory: the entry order, and every
// field of every entry as each reader sees it.
TEST_F(ZipTree, EveryFieldOfEveryEntry) {
    const std::string big = randomBytes((5 << 20) / 2 + 123, 7);  // spans buffer refills
    const std::vector<Node> nodes = {
        {"hSourceMap/", "", 0755},
        {"hSourceMap/entry&1.0.0&main.js.map", "{\"version\":3}", 0644},
        {"hSymbol/", "", 0750},
        {"hSymbol/arm64-v8a/", "", 0755},
        {"hSymbol/arm64-v8a/libentry.so&b42.sym", big, 0600},
        {"hSymbol/empty.sym", "", 0644},
        {"hSymbol/readonly.sym", "ro", 0444},
        {"nameCache/", "", 0555},
        {"\xc3\xa9t\xc3\xa9/", "", 0755},
        {"\xc3\xa9t\xc3\xa9/\xe5\x90\x8d\xe5\xad\x97.json", "{}", 0644},
    };
    ASSERT_NO_FATAL_FAILURE(make(nodes));

    LogCapture log;
    auto st = CreateZip(src, zip);
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_TRUE(log.all().empty());

    // Walk order: byte order of names, a directory followed by its contents.
    const std::vector<std::string> order = {
        "hSourceMap/",
        "hSourceMap/entry&1.0.0&main.js.map",
        "hSymbol/",
        "hSymbol/arm64-v8a/",
        "hSymbol/arm64-v8a/libentry.so&b42.sym",
        "hSymbol/empty.sym",
        "hSymbol/readonly.sym",
        "nameCache/",
        "\xc3\xa9t\xc3\xa9/",
        "\xc3\xa9t\xc3\xa9/\xe5\x90\x8d\xe5\xad\x97.json",
    };
    std::map<std::string, const Node*> byName;
    for (const Node& n : nodes) byName[n.rel] = &n;

    const json f = readFields(zip);
    ASSERT_EQ(names(f), order);
    EXPECT_EQ(f["comment"], "");
    for (const json& e : f["entries"]) {
        const std::string name = e["name"];
        SCOPED_TRACE(name);
        const Node& n = *byName.at(name);
        const bool dir = name.back() == '/';
        const bool utf8 = static_cast<unsigned char>(name[0]) >= 0x80;
        const uint32_t size = dir ? 0 : static_cast<uint32_t>(n.content.size());
        const uint32_t crc = dir ? 0 : crcOf(n.content);
        const int flags = (dir ? 0 : kFlagDescriptor) | (utf8 ? kFlagUtf8 : 0);
        const uint32_t type = dir ? 040000 : 0100000;
        const uint32_t dos = (dir ? 0x10 : 0) | ((n.mode & 0200) ? 0 : 0x01);

        EXPECT_EQ(e["create_system"], kMadeBySystemUnix);
        EXPECT_EQ(e["create_version"], kMadeByVersion);
        EXPECT_EQ(e["extract_version"], kNeededVersion);
        EXPECT_EQ(e["flags"], flags);
        EXPECT_EQ(e["method"], 0);
        EXPECT_EQ(e["date_time"], json::parse("[2024, 6, 30, 17, 45, 0]"));
        EXPECT_EQ(e["extra"], extTimeHex(kStamp));
        EXPECT_EQ(e["size"], size);
        EXPECT_EQ(e["csize"], size);
        EXPECT_EQ(e["crc"], crc);
        EXPECT_EQ(e["data_crc"], crc);
        EXPECT_EQ(e["external_attr"], ((type | n.mode) << 16) | dos);
        EXPECT_EQ(e["internal_attr"], 0);
        EXPECT_EQ(e["comment"], "");

        const json& l = e["local"];
        EXPECT_EQ(l["version"], kNeededVersion);
        EXPECT_EQ(l["flags"], flags);
        EXPECT_EQ(l["method"], 0);
        EXPECT_EQ(l["crc"], 0);
        EXPECT_EQ(l["csize"], 0);
        EXPECT_EQ(l["usize"], 0);
        EXPECT_EQ(l["extra"], extTimeHex(kStamp));
        EXPECT_EQ(l["name"], e["raw_name"]);
        if (dir) {
            EXPECT_TRUE(e["descriptor"].is_null());
        } else {
            const json& d = e["descriptor"];
            EXPECT_EQ(d["sig"], kDescriptorSig);
            EXPECT_EQ(d["crc"], crc);
            EXPECT_EQ(d["csize"], size);
            EXPECT_EQ(d["usize"], size);
            EXPECT_EQ(d["length"], 16);
        }
    }
    // Entries follow each other with nothing in between; the central
    // directory starts right after the last one; no zip64 records.
    const json& eocd = f["eocd"];
    EXPECT_EQ(eocd["entries"], order.size());
    EXPECT_EQ(eocd["entries_disk"], order.size());
    EXPECT_EQ(eocd["disk"], 0);
    EXPECT_EQ(eocd["cd_disk"], 0);
    EXPECT_EQ(eocd["comment_len"], 0);
    EXPECT_EQ(eocd["cd_offset"].get<uint64_t>() + eocd["cd_size"].get<uint64_t>() + 22, f["file_size"]);
    EXPECT_TRUE(f["locator"].is_null());
    EXPECT_EQ(f["entries"][0]["header_offset"], 0);

    auto entries = readWithLibzip(zip);
    ASSERT_EQ(entries.size(), order.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Node& n = *byName.at(order[i]);
        EXPECT_EQ(entries[i].name, order[i]);
        EXPECT_EQ(entries[i].data, n.content) << order[i];
        EXPECT_EQ(entries[i].opsys, ZIP_OPSYS_UNIX);
        EXPECT_EQ(entries[i].attrs >> 16 & 0777, n.mode) << order[i];
        const std::string ext = std::string("\x01", 1) + std::string(reinterpret_cast<const char*>(&kStamp), 4);
        EXPECT_EQ(entries[i].localExtTime, ext) << order[i];
        EXPECT_EQ(entries[i].centralExtTime, ext) << order[i];
    }

    auto t = runTool("unzip", {"-t", zip});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("No errors detected in compressed data of " + zip + "."), std::string::npos) << t.out;
}

// Collapses runs of blanks so zipinfo's column padding does not matter.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// Info-ZIP's own description of a read-only file's entry, with the process
// in a zone east of UTC: the MS-DOS fields carry the UTC clock time.
TEST_F(ZipTree, ZipinfoOfReadOnlyFileEastOfUtc) {
    // 2024-06-30 23:30:00 at UTC+8 is 15:30:00 UTC.
    constexpr std::time_t kLate = 1719761400;
    tmp.write("src/ro.txt", "read only\n");
    ASSERT_EQ(::chmod((src + "/ro.txt").c_str(), 0444), 0);
    ASSERT_NO_FATAL_FAILURE(setTimes(src + "/ro.txt", kLate));

    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    auto st = CreateZip(src, zip);
    if (oldTz) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ASSERT_TRUE(st) << st.error().message;

    const json f = readFields(zip);
    ASSERT_EQ(f["entries"].size(), 1u);
    EXPECT_EQ(f["entries"][0]["date_time"], json::parse("[2024, 6, 30, 15, 30, 0]"));

    auto r = test_support::run(test_support::findProgram("zipinfo"), {"-v", zip}, {.setEnv = {{"TZ", "UTC"}}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string info = squeeze(r.out);
    for (const char* want : {
             "file system or operating system of origin: Unix",
             "version of encoding software: 2.0",
             "minimum file system compatibility required: MS-DOS, OS/2 or NT FAT",
             "minimum software version required to extract: 2.0",
             "compression method: none (stored)",
             "file security status: not encrypted",
             "extended local header: yes",
             "file last modified on (DOS date/time): 2024 Jun 30 15:30:00",
             "file last modified on (UT extra field modtime): 2024 Jun 30 15:30:00 local",
             "file last modified on (UT extra field modtime): 2024 Jun 30 15:30:00 UTC",
             "compressed size: 10 bytes",
             "uncompressed size: 10 bytes",
             "length of filename: 6 characters",
             "length of extra field: 9 bytes",
             "length of file comment: 0 characters",
             "Unix file attributes (100444 octal): -r--r--r--",
             "MS-DOS file attributes (01 hex): read-only",
             "A subfield with ID 0x5455 (universal time) and 5 data bytes.",
             "The local extra field has UTC/GMT modification time.",
             "There is no file comment.",
         }) {
        EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << r.out;
    }
    EXPECT_EQ(info.find("zip64"), std::string::npos) << r.out;
}

// Bit 11 is set for valid UTF-8 names with a character outside 0x20..0x7D;
// names that aren't valid UTF-8 go without it, byte for byte.
TEST_F(ZipTree, Utf8FlagByName) {
    struct Case {
        std::string file;   // name on disk
        std::string entry;  // raw entry name
        bool flag;
    };
    const std::vector<Case> cases = {
        {"A_plain&1.0.0_name.map", "A_plain&1.0.0_name.map", false},
        {"brace}", "brace}", false},                      // 0x7D is still plain
        {"space name", "space name", false},              // 0x20 too
        {"tilde~", "tilde~", true},                       // 0x7E is not
        {"del\x7f", "del\x7f", true},                     // nor is DEL
        {"tab\tname", "tab\tname", true},                 // nor control characters
        {"caf\xc3\xa9", "caf\xc3\xa9", true},             // two-byte form
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},   // four-byte form
        {"bad\xff", "bad\xff", false},                    // not UTF-8 at all
        {"cut\xc3", "cut\xc3", false},                    // sequence cut short
        {"long\xc0\xaf", "long\xc0\xaf", false},          // over-long form of '/'
        {"surr\xed\xa0\x80", "surr\xed\xa0\x80", false},  // a surrogate
        {"back\\slash", "back\\slash", true},             // an ordinary character on POSIX: kept
    };
    for (const Case& c : cases) tmp.write("src/" + c.file, c.file);

    ASSERT_TRUE(CreateZip(src, zip));
    const json f = readFields(zip);
    std::map<std::string, json> byRaw;
    for (const json& e : f["entries"]) byRaw[e["local"]["name"]] = e;
    ASSERT_EQ(byRaw.size(), cases.size());
    for (const Case& c : cases) {
        std::string rawHex;
        for (unsigned char ch : c.entry) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            rawHex += b;
        }
        SCOPED_TRACE(rawHex);
        ASSERT_TRUE(byRaw.count(rawHex));
        const json& e = byRaw[rawHex];
        EXPECT_EQ((e["flags"].get<int>() & kFlagUtf8) != 0, c.flag);
        EXPECT_EQ(e["local"]["flags"], e["flags"]);
        EXPECT_EQ(e["raw_name"], rawHex);
    }
    auto lz = readWithLibzip(zip);
    EXPECT_EQ(lz.size(), cases.size());
}

// Trees with nothing to pack still give a valid, empty archive.
// Names an extractor could take out of its target folder, or to another
// place than the walk found, are refused, whatever system wrote them.
TEST_F(ZipTree, EmptyTreeAndFileSource) {
    for (const std::string& source : {src, tmp.write("plain.txt", "not a directory")}) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(CreateZip(source, zip));
        const json f = readFields(zip);
        EXPECT_TRUE(f["entries"].empty());
        EXPECT_EQ(f["file_size"], 22);
        EXPECT_EQ(f["eocd"]["entries"], 0);
        EXPECT_EQ(f["eocd"]["cd_size"], 0);
        EXPECT_EQ(f["eocd"]["cd_offset"], 0);
        EXPECT_TRUE(readWithLibzip(zip).empty());
    }
}

// Source given with a trailing separator and as a relative path: the names
// are still relative to it.
TEST_F(ZipTree, SourcePathSpellings) {
    tmp.write("src/d/f.txt", "x");
    const std::string cwd = fs::current_path().string();
    fs::current_path(tmp.path());
    auto relative = CreateZip("./src/", "out/rel.zip");
    fs::current_path(cwd);
    ASSERT_TRUE(relative) << relative.error().message;
    EXPECT_EQ(names(readFields(tmp.at("out/rel.zip"))), (std::vector<std::string>{"d/", "d/f.txt"}));
    ASSERT_TRUE(CreateZip(src + "//", zip));
    EXPECT_EQ(names(readFields(zip)), (std::vector<std::string>{"d/", "d/f.txt"}));
}

// A new archive gets 0666 less the creation mask; an existing one is
// replaced (not appended to) and keeps its permission bits.
TEST_F(ZipTree, NewAndEarlierArchive) {
    tmp.write("src/a.txt", "a");
    const mode_t oldMask = ::umask(027);
    auto created = CreateZip(src, zip);
    ::umask(oldMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(fs::status(zip).permissions(), fs::perms(0640));

    tmp.write("out/bundle.zip", randomBytes(100000, 3));
    ASSERT_EQ(::chmod(zip.c_str(), 0604), 0);
    ASSERT_TRUE(CreateZip(src, zip));
    const json f = readFields(zip);
    EXPECT_EQ(names(f), (std::vector<std::string>{"a.txt"}));
    EXPECT_LT(f["file_size"].get<int>(), 200);
    EXPECT_EQ(fs::status(zip).permissions(), fs::perms(0604));
}

// A scratch directory in memory where /dev/shm exists: tens of thousands of
// files are made and removed much faster there than on disk.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = fs::is_directory("/dev/shm") ? std::string("/dev/shm/vantrel-zip-XXXXXX")
                                                     : (fs::temp_directory_path() / "vantrel-zip-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = t;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Entry counts around the 16-bit limit of the end record: 65,535 entries
// and more need the zip64 end records; fewer don't.
TEST(ZipEntryCount, AroundTheSixteenBitLimit) {
    constexpr int kDirs = 256;
    constexpr int kFilesPerDir = 255;  // 256 + 256 * 255 = 65,536 entries
    ScratchDir tmp;
    const std::string src = tmp.path + "/src";
    const std::string zip = tmp.path + "/bundle.zip";
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    for (int d = 0; d < kDirs; ++d) {
        char dn[8];
        std::snprintf(dn, sizeof dn, "%03d", d);
        const std::string dir = src + "/" + dn;
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        for (int i = 0; i < kFilesPerDir; ++i) {
            char fn[8];
            std::snprintf(fn, sizeof fn, "%03d", i);
            const int fd = ::open((dir + "/" + fn).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, fn, 1), 1);
            ::close(fd);
        }
    }
    struct Case {
        uint64_t entries;
        bool zip64;
    };
    // Each step removes the last file of the last directory.
    int lastFile = kFilesPerDir - 1;
    for (const Case c : {Case{65536, true}, Case{65535, true}, Case{65534, false}}) {
        SCOPED_TRACE(c.entries);
        if (c.entries < 65536) {
            char fn[16];
            std::snprintf(fn, sizeof fn, "/255/%03d", lastFile-- % 1000);
            ASSERT_EQ(::unlink((src + fn).c_str()), 0) << fn;
        }
        ASSERT_TRUE(CreateZip(src, zip));
        if (c.entries == 65536) {  // zipfile reads them all once
            const json f = readFields(zip, "--summary");
            ASSERT_EQ(f["entries"].size(), c.entries);
            EXPECT_EQ(f["entries"][0]["name"], "000/");
            EXPECT_EQ(f["entries"][1]["name"], "000/000");
            EXPECT_EQ(f["entries"][256]["name"], "001/");
            EXPECT_EQ(f["entries"][65535]["name"], "255/254");
        }
        const json f = readFields(zip, "--ends");
        const json& eocd = f["eocd"];
        if (c.zip64) {
            EXPECT_EQ(eocd["entries"], 0xFFFF);
            EXPECT_EQ(eocd["entries_disk"], 0xFFFF);
            ASSERT_FALSE(f["locator"].is_null());
            ASSERT_FALSE(f["zip64_end"].is_null());
            const json& z = f["zip64_end"];
            const json& loc = f["locator"];
            EXPECT_EQ(z["sig"], 0x06064b50);
            EXPECT_EQ(z["size"], 44);
            EXPECT_EQ(z["made_by"], 45);
            EXPECT_EQ(z["needed"], 45);
            EXPECT_EQ(z["disk"], 0);
            EXPECT_EQ(z["cd_disk"], 0);
            EXPECT_EQ(z["entries"], c.entries);
            EXPECT_EQ(z["entries_disk"], c.entries);
            // Offset and size still fit, so the classic record holds them.
            EXPECT_EQ(z["cd_offset"], eocd["cd_offset"]);
            EXPECT_EQ(z["cd_size"], eocd["cd_size"]);
            EXPECT_EQ(loc["disk"], 0);
            EXPECT_EQ(loc["disks"], 1);
            EXPECT_EQ(loc["offset"], eocd["cd_offset"].get<uint64_t>() + eocd["cd_size"].get<uint64_t>());
            EXPECT_EQ(loc["at"], loc["offset"].get<uint64_t>() + 56);
        } else {
            EXPECT_EQ(eocd["entries"], c.entries);
            EXPECT_EQ(eocd["entries_disk"], c.entries);
            EXPECT_TRUE(f["locator"].is_null());
        }
        EXPECT_EQ(libzipCount(zip), static_cast<int64_t>(c.entries));
        auto t = runTool("unzip", {"-tq", zip});  // reads every entry's data
        EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
    }
}

// Failures before anything is written: the error comes back, nothing is
// logged, and nothing at the destination is touched.
TEST_F(ZipTree, UnwritableDestination) {
    tmp.write("src/a.txt", "a");
    fs::create_directories(tmp.at("out/adir/keep"));
    struct Case {
        std::string zip;
        std::string error;
    };
    const std::vector<Case> cases = {
        {tmp.at("missing/bundle.zip"), "open " + tmp.at("missing/bundle.zip") + ": No such file or directory"},
        {tmp.at("out/adir"), "open " + tmp.at("out/adir") + ": Is a directory"},
        {tmp.at("src/a.txt/x.zip"), "open " + tmp.at("src/a.txt/x.zip") + ": Not a directory"},
        // Writes into a FIFO without a reader would block for ever.
        {tmp.at("out/fifo.zip"), "open " + tmp.at("out/fifo.zip") + ": not a regular file"},
    };
    ASSERT_EQ(::mkfifo(tmp.at("out/fifo.zip").c_str(), 0644), 0);
    for (const Case& c : cases) {
        LogCapture log;
        auto st = CreateZip(src, c.zip);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, c.error);
        EXPECT_TRUE(log.all().empty());
    }
    EXPECT_FALSE(fs::exists(tmp.at("missing")));
    EXPECT_TRUE(fs::is_directory(tmp.at("out/adir/keep")));
    EXPECT_TRUE(fs::is_fifo(tmp.at("out/fifo.zip")));
}

// Failures of the walk: the Error line, the failure returned, and no
// archive left behind to be uploaded. None of them may hang.
TEST_F(ZipTree, WalkFailuresRemoveTheArchive) {
    tmp.write("src/a.txt", "a");
    fs::create_directories(tmp.at("fifo/src"));
    tmp.write("fifo/src/a.txt", "a");
    ASSERT_EQ(::mkfifo(tmp.at("fifo/src/b.fifo").c_str(), 0644), 0);
    fs::create_directories(tmp.at("link/src"));
    fs::create_symlink(tmp.at("src/a.txt"), tmp.at("link/src/b.link"));
    fs::create_directories(tmp.at("self/src"));
    tmp.write("self/src/a.txt", "a");
    tmp.write("out/keep.txt", "unrelated");

    struct Case {
        std::string src;
        std::string zip;
        std::string error;
    };
    const std::vector<Case> cases = {
        {tmp.at("nosrc"), zip, "lstat " + tmp.at("nosrc") + ": No such file or directory"},
        {tmp.at("fifo/src"), zip, "open " + tmp.at("fifo/src/b.fifo") + ": not a regular file"},
        {tmp.at("link/src"), zip, "open " + tmp.at("link/src/b.link") + ": not a regular file"},
        // The archive inside its own source tree would be read into itself.
        {tmp.at("self/src"), tmp.at("self/src/b.zip"),
         "open " + tmp.at("self/src/b.zip") + ": is the archive being written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        tmp.write("out/bundle.zip", "an earlier bundle");
        LogCapture log;
        auto st = CreateZip(c.src, c.zip);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, c.error);
        EXPECT_TRUE(log.all().empty()) << "the caller logs the failure, not the writer";
        EXPECT_FALSE(fs::exists(c.zip));
    }
    EXPECT_EQ(tmp.read("out/keep.txt"), "unrelated");
    EXPECT_EQ(tmp.read("src/a.txt"), "a");
}

// A disk that fills up (here: the file-size limit, which fails writes the
// same way) while entries are written and while the central directory is
// written. Runs in a child so the limit stays there.
TEST_F(ZipTree, FullDiskFailsAndRemovesTheArchive) {
    tmp.write("src/a.txt", std::string(100, 'a'));
    tmp.write("big/b.bin", randomBytes(3 << 20, 5));
    // Local header (30 + name 5 + extra 9), data, descriptor (16): the
    // central directory starts here.
    constexpr rlim_t kBeforeCentral = 30 + 5 + 9 + 100 + 16;
    struct Case {
        std::string src;
        rlim_t limit;
    };
    for (const Case& c : {Case{tmp.at("big"), rlim_t{3} << 19}, Case{src, kBeforeCentral}, Case{src, 0}}) {
        SCOPED_TRACE(c.limit);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            std::vector<std::string> lines;
            logger::testing::capture(logger::Level::Debug, false, [&](std::string_view l) { lines.emplace_back(l); });
            auto st = CreateZip(c.src, zip);
            const std::string want = "write " + zip + ": File too large";
            const bool ok = !st && st.error().message == want && lines.empty() && ::access(zip.c_str(), F_OK) != 0;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(fs::exists(zip));
    }
    // The same trees pack fine without the limit.
    ASSERT_TRUE(CreateZip(tmp.at("big"), zip));
    EXPECT_EQ(readWithLibzip(zip).at(0).data, tmp.read("big/b.bin"));
}

// Into a file its caller holds open: the archive is read back through the
// same descriptor, and a failure leaves the file to its owner.
TEST_F(ZipTree, WriteZipIntoAnOpenFile) {
    tmp.write("src/a.txt", "a");
    const std::string held = tmp.at("out/.held.tmp");
    {
        const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteZip(src, fd, held));
        const std::string written = tmp.read("out/.held.tmp");
        std::string back(written.size(), '\0');
        EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
        EXPECT_EQ(back, written);
        EXPECT_EQ(::close(fd), 0);
    }
    EXPECT_EQ(names(readFields(held)), (std::vector<std::string>{"a.txt"}));

    const int fd = ::open(held.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LogCapture log;
    auto st = WriteZip(tmp.at("nosrc"), fd, held);
    ASSERT_FALSE(st);
    const std::string error = "lstat " + tmp.at("nosrc") + ": No such file or directory";
    EXPECT_EQ(st.error().message, error);
    EXPECT_TRUE(log.all().empty());
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(::close(fd), 0);
    EXPECT_TRUE(fs::exists(held));
}

}  // namespace
}  // namespace vantrel::util
