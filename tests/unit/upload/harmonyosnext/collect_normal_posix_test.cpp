// Normal-path collection on what only POSIX systems have: names that differ
// only in case, FIFOs, link loops and links, and a chain of folders deeper
// than a path may name, made through directory descriptors. The rest is in collect_normal_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/upload/harmonyosnext/collectors.h"
#include "unit/upload/harmonyosnext/collect_fifo.h"
#include "unit/upload/harmonyosnext/collect_runs.h"
#include "unit/upload/harmonyosnext/collect_support.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;
using collect_test::listDir;
using collect_test::LogLines;
using Strings = std::vector<std::string>;
using collect_test::NormalRun;

// Names that differ only in case stay apart here; a case-insensitive file
// system (Windows') takes them as one.
TEST(CollectNormalFiles, NamesCountsAndLogLines) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    NormalRun run;
    run.src.write("a/SourceMaps.MAP", "m1");
    run.src.write("release/sourceMaps.map", "m2");
    run.src.write("sourcemap.map.bak", "no");
    run.src.write("x/nameCache.json", "n1");
    run.src.write("x/nameCache.json5", "no");
    collect_test::placeObject(run.src, "libs/arm64-v8a/libfoo.so", *so);
    collect_test::placeObject(run.src, "libs/ARM64-V8A/libbar.so", *so);
    collect_test::placeObject(run.src, "libs/x86_64/libfoo.SO", *so);
    run.src.write("libs/armeabi-v7a/notelf.so", "not an ELF object");
    collect_test::placeObject(run.src, "libtop.so", *so);

    LogLines log;
    EXPECT_EQ(collectNormalFiles(run.job), 4);
    EXPECT_EQ(run.folder(kSourceMapDir), (Strings{"entry&a+b&SourceMaps.MAP", "entry&a+b&sourceMaps.map"}));
    EXPECT_EQ(run.folder(kNameCacheDir), (Strings{"entry&a+b&nameCache.json"}));
    EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&a+b&arm64-v8a&libfoo.symbol"}));
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&SourceMaps.MAP"), "m1");

    const std::string topDir = fs::path(run.src.path()).filename().string();
    EXPECT_EQ(log.starting("DBG file: "),
              (Strings{"DBG file: libbar.so is ignored cause invalid arch: ARM64-V8A. make sure place so file in "
                       "<archName>/ folder",
                       "DBG file: libtop.so is ignored cause invalid arch: " + topDir +
                           ". make sure place so file in <archName>/ folder"}));
    // The object that is not ELF fails its symbol job with the parser's own line.
    EXPECT_EQ(log.starting("ERR read elf file error, filePath: " + run.src.at("libs/armeabi-v7a/notelf.so")).size(),
              1u);
}

// A path longer than the system allows cannot be examined, even by root:
// the walk stops there, what came before stays counted and later entries are
// not visited. The chain is made and removed through directory descriptors.
class DeepChain {
public:
    DeepChain(const std::string& parent, const std::string& top) : parent_(parent), top_(top) {
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        std::string name = top;
        for (int i = 0; i < kDepth && fd >= 0; ++i) {
            ::mkdirat(fd, name.c_str(), 0755);
            fds_.push_back(fd);
            fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            name = std::string(kNameLength, 'd');
        }
        if (fd >= 0) ::close(fd);
    }
    ~DeepChain() {
        // Innermost first: each descriptor's child goes.
        for (size_t i = fds_.size(); i-- > 0;) {
            ::unlinkat(fds_[i], i == 0 ? top_.c_str() : std::string(kNameLength, 'd').c_str(), AT_REMOVEDIR);
            ::close(fds_[i]);
        }
    }

private:
    static constexpr int kDepth = 24;
    static constexpr size_t kNameLength = 200;
    std::string parent_;
    std::string top_;
    std::vector<int> fds_;
};

TEST(CollectNormalFiles, UnexaminableEntryEndsTheWalkAndKeepsEarlierCopies) {
    NormalRun run;
    run.src.write("a/sourceMaps.map", "A");
    run.src.write("c/sourceMaps.map", "C");
    DeepChain chain(run.src.path(), "b");
    LogLines log;
    EXPECT_EQ(collectNormalFiles(run.job), 1);
    EXPECT_EQ(run.out.read("hSourceMap/entry&a+b&sourceMaps.map"), "A");
    auto errors = log.starting("ERR fail to walk path:" + run.src.path() + ", error:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("File name too long"), std::string::npos);
}

TEST(CollectNormalFiles, FifosLinksAndLoopsNeitherHangNorCount) {
    auto so = collect_test::goodObject();
    if (!so) GTEST_SKIP() << "no fixture toolchain";
    NormalRun run;
    collect_test::makeFifo(run.src, "arm64-v8a/x.so");
    collect_test::makeFifo(run.src, "fifo/sourceMaps.map");
    fs::create_directories(run.src.at("x86_64"));
    fs::create_symlink("self.so", run.src.at("x86_64/self.so"));  // a loop
    fs::create_symlink("missing.so", run.src.at("x86_64/gone.so"));
    fs::create_symlink(run.src.path(), run.src.at("up"));  // never followed
    collect_test::placeObject(run.src, "real/x86_64/libreal.so", *so);
    fs::create_symlink(run.src.at("real/x86_64/libreal.so"), run.src.at("x86_64/liblink.so"));

    LogLines log;
    EXPECT_EQ(collectNormalFiles(run.job), 2);  // libreal.so and the link to it
    EXPECT_EQ(run.folder(kSymbolDir), (Strings{"entry&a+b&x86_64&liblink.symbol", "entry&a+b&x86_64&libreal.symbol"}));
    EXPECT_TRUE(run.folder(kSourceMapDir).empty());
    const std::string fifoMap = run.src.at("fifo/sourceMaps.map");
    EXPECT_TRUE(log.has("ERR fail to copy file:" + fifoMap + "error:open " + fifoMap + ": not a regular file"));
    const std::string fifoSo = run.src.at("arm64-v8a/x.so");
    EXPECT_TRUE(
        log.has("WRN open elf file error, filePath:" + fifoSo + ", error:open " + fifoSo + ": not a regular file"));
    EXPECT_TRUE(log.has("WRN elf file not found:" + run.src.at("x86_64/gone.so")));
    EXPECT_EQ(log.starting("WRN open elf file error, filePath:" + run.src.at("x86_64/self.so")).size(), 1u);
}

}  // namespace
}  // namespace vantrel::harmonyosnext
