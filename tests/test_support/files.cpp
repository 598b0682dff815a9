#include "test_support/files.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "internal/platform/fs.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Bits of the external attributes that hold the Unix mode.
constexpr int kUnixModeShift = 16;

testing::AssertionResult makeParent(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return testing::AssertionSuccess();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return testing::AssertionFailure() << "create " << parent.string() << ": " << ec.message();
    return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult writeFile(const std::string& path, const std::string& content) {
    if (auto made = makeParent(path); !made) return made;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) return testing::AssertionFailure() << "cannot write " << path;
    return testing::AssertionSuccess();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

testing::AssertionResult writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    if (auto made = makeParent(path); !made) return made;
    int err = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err),
                                                      zip_discard);
    if (!za) return testing::AssertionFailure() << "zip_open " << path << ": error " << err;
    for (const ZipEntry& e : entries) {
        zip_int64_t idx;
        if (e.name.ends_with('/') && e.content.empty()) {
            idx = zip_dir_add(za.get(), e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The archive copies the bytes on zip_close, while `entries` still holds them.
            zip_source_t* src = zip_source_buffer(za.get(), e.content.data(), e.content.size(), 0);
            if (src == nullptr) return testing::AssertionFailure() << e.name << ": " << zip_strerror(za.get());
            idx = zip_file_add(za.get(), e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            if (idx < 0) zip_source_free(src);
        }
        if (idx < 0) return testing::AssertionFailure() << e.name << ": " << zip_strerror(za.get());
        if (e.unixMode != 0 && zip_file_set_external_attributes(za.get(), static_cast<zip_uint64_t>(idx), 0,
                                                                ZIP_OPSYS_UNIX, e.unixMode << kUnixModeShift) != 0) {
            return testing::AssertionFailure() << e.name << ": " << zip_strerror(za.get());
        }
    }
    if (zip_close(za.get()) != 0)
        return testing::AssertionFailure() << "zip_close " << path << ": " << zip_strerror(za.get());
    za.release();
    return testing::AssertionSuccess();
}

std::string readRest(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = vantrel::platform::readSome(fd, buf, sizeof buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

std::size_t entryCount(const std::string& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

}  // namespace test_support
