/*
 * Calls initOutDir on real temporary folders and compares the map it returns, from folder name to
 * full path, with what is on disk afterwards. The switches in UploadCommandOptions select the
 * folders, and the collect directory is passed separately. Besides the combinations of switches,
 * the tests cover a folder that already exists, a place taken by a file, and the permission bits
 * of a new folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/upload/harmonyosnext/options.h"
#include "test_support/temp_dir.h"

namespace vantrel::harmonyosnext {
namespace {

namespace fs = std::filesystem;

TEST(HarmonyInitOutDir, CreatesOnlySwitchedOnFoldersInOrder) {
    struct Case {
        bool sourceMap, nameCache, symbol;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {false, false, false, {}},
        {true, false, false, {kSourceMapDir}},
        {false, true, true, {kNameCacheDir, kSymbolDir}},
        {true, true, true, {kSourceMapDir, kNameCacheDir, kSymbolDir}},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        UploadCommandOptions opts;
        std::string collectDir;
        collectDir = dir.path() + "/out/VantrelSymbol_1";  // parents made too
        opts.SourceMap = c.sourceMap;
        opts.NameCache = c.nameCache;
        opts.Symbol = c.symbol;
        auto dirs = initOutDir(collectDir, opts);
        ASSERT_TRUE(dirs) << dirs.error().message;
        // Equal size together with each wanted name being present means that the map holds exactly
        // the wanted set.
        ASSERT_EQ(dirs->size(), c.want.size());
        for (const std::string& name : c.want) {
            ASSERT_TRUE(dirs->count(name)) << name;
            EXPECT_EQ(dirs->at(name), collectDir + "/" + name);
            EXPECT_TRUE(fs::is_directory(dirs->at(name)));
        }
        // Goes through all three names, not just the wanted ones, so a folder made on disk but
        // missing from the map is noticed too.
        for (const char* name : {kSourceMapDir, kNameCacheDir, kSymbolDir}) {
            EXPECT_EQ(fs::exists(collectDir + "/" + name), dirs->count(name) == 1) << name;
        }
    }
}

TEST(HarmonyInitOutDir, ExistingFolderIsKeptAndMissingPartsFail) {
    test_support::TempDir dir;
    dir.write("out/hSourceMap/old.map", "x");
    UploadCommandOptions opts;
    std::string collectDir;
    // The trailing slash must not be doubled in the returned path.
    collectDir = dir.path() + "/out/";
    opts.SourceMap = true;
    auto dirs = initOutDir(collectDir, opts);
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->at(kSourceMapDir), dir.path() + "/out/hSourceMap");
    EXPECT_EQ(dir.read("out/hSourceMap/old.map"), "x");

    // A file where the second folder should go: the first stays, the error
    // names the place.
    dir.write("out2/nameCache", "file");
    collectDir = dir.path() + "/out2";
    // SourceMap is still on from above, so two folders are requested and hSourceMap is made before
    // nameCache fails.
    opts.NameCache = true;
    auto failed = initOutDir(collectDir, opts);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find(dir.path() + "/out2/nameCache"), std::string::npos) << failed.error().message;
    EXPECT_TRUE(fs::is_directory(dir.path() + "/out2/hSourceMap"));
}

TEST(HarmonyInitOutDir, FoldersGetFullPermissionsBeforeTheMask) {
    test_support::TempDir dir;
    // The mask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early.
    const auto old = ::umask(022);  // mode_t here, int on Windows
    UploadCommandOptions opts;
    std::string collectDir;
    collectDir = dir.path() + "/o";
    opts.Symbol = true;
    auto dirs = initOutDir(collectDir, opts);
    ::umask(old);
    ASSERT_TRUE(dirs);
    struct stat st {};
    ASSERT_EQ(::stat(dirs->at(kSymbolDir).c_str(), &st), 0);
    // Full permissions less the mask: 0777 without the bits of 022 is 0755. The & 0777 drops the
    // file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace vantrel::harmonyosnext
