#include <gtest/gtest.h>

#include "internal/elfparser/dwarf_line.h"
#include "internal/elfparser/dwarf_path.h"

namespace vantrel::elfparser {
namespace {

TEST(DwarfPath, DrivePrefixAndAbsoluteness) {
    struct Case {
        const char* path;
        const char* drive;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\work", "C:", true},
        {"c:/work", "c:", true},
        {"C:work", "C:", false},
        {"C:", "C:", false},
        {"1:\\x", "", false},
        {"\\\\host\\share\\dir", "\\\\host\\share", true},
        {"//host/share/dir", "//host/share", true},
        {"\\\\host/share", "\\\\host/share", false},
        {"//host", "", true},      // no share: no prefix, and the rest starts with '/'
        {"///share/x", "", true},  // empty host
        {"//h//x", "", true},      // empty share
        {"\\\\", "", true},
        {"/usr/include", "", true},
        {"\\windows", "", true},
        {"src/a.c", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(drivePrefix(c.path), c.drive);
        EXPECT_EQ(isAbsDwarfPath(c.path), c.absolute);
    }
}

TEST(DwarfPath, Join) {
    struct Case {
        const char* dir;
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"", "a.c", "a.c"},
        {"", "./x//a.c", "./x//a.c"},  // nothing to join: left as is
        {"/home/b/proj", "src/a.c", "/home/b/proj/src/a.c"},
        {"/home/b/proj", "../src/a.c", "/home/b/src/a.c"},
        {"/home/b/proj/", "./src//a.c", "/home/b/proj/src/a.c"},
        {"/", "../a.c", "/a.c"},
        {"rel", "../../a.c", "../a.c"},
        {"/home/b/proj", "/usr/include/x.h", "/home/b/proj/usr/include/x.h"},
        {"D:\\work", "..\\src", "D:\\work\\..\\src"},
        {"D:\\work\\..\\src", "a.c", "D:\\work\\..\\src\\a.c"},
        {"D:/work", "a.c", "D:/work/a.c"},
        {"D:\\work\\", "a.c", "D:\\work\\a.c"},
        {"D:", "a.c", "D:a.c"},
        {"D:\\work", "d:sub\\a.c", "D:\\work\\sub\\a.c"},  // same drive, other case: prefix dropped
        {"D:\\work", "E:\\x\\a.c", "E:\\x\\a.c"},          // other drive wins
        {"\\\\srv\\share", "a.c", "\\\\srv\\sharea.c"},    // rest empty: no separator added, as for "D:"
        {"\\\\srv\\share\\dir", "a.c", "\\\\srv\\share\\dir\\a.c"},
        {"//srv/share/dir", "a.c", "//srv/share/dir/a.c"},
        {"C:relative", "a.c", "C:relative\\a.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        EXPECT_EQ(joinDwarfPath(c.dir, c.name), c.want);
    }
}

LineTableHeader header(uint16_t version, std::vector<std::string_view> dirs, std::vector<LineFileEntry> files) {
    LineTableHeader h;
    h.version = version;
    h.dirs = std::move(dirs);
    h.files = std::move(files);
    return h;
}

TEST(DwarfPath, CompletesOldVersionEntries) {
    const auto h = header(4, {"src", "../src", "/abs/inc", "D:\\win"},
                          {{"a.c", 1}, {"a.c", 2}, {"x.h", 3}, {"/root/y.h", 1}, {"b.c", 0}, {"c.c", 9}, {"w.c", 4}});
    const auto paths = completeFilePaths(h, "/home/b/proj");
    const std::vector<std::string> want = {
        "",  // index 0 names no file
        "/home/b/proj/src/a.c",
        "/home/b/src/a.c",
        "/abs/inc/x.h",
        "/root/y.h",
        "/home/b/proj/b.c",
        "c.c",  // directory index out of range: the name alone
        "D:\\win\\w.c",
    };
    EXPECT_EQ(paths, want);
    EXPECT_EQ(completeDefinedFile(h, "/home/b/proj", "d.c", 1), "/home/b/proj/src/d.c");
}

TEST(DwarfPath, WindowsCompilationDirectoryIsNotCleaned) {
    const auto h = header(3, {"..\\src"}, {{"a.c", 1}});
    EXPECT_EQ(completeFilePaths(h, "D:\\work"), (std::vector<std::string>{"", "D:\\work\\..\\src\\a.c"}));
}

TEST(DwarfPath, NoCompilationDirectory) {
    const auto h = header(2, {"inc"}, {{"a.c", 0}, {"b.h", 1}});
    EXPECT_EQ(completeFilePaths(h, ""), (std::vector<std::string>{"", "a.c", "inc/b.h"}));
}

TEST(DwarfPath, CompletesVersion5Entries) {
    const auto h = header(5, {"/home/b/proj", "", "inc"},
                          {{"a.c", 0}, {"/usr/include/x.h", 0}, {"b.c", 1}, {"c.h", 2}, {"", 0}, {"d.c", 7}});
    const std::vector<std::string> want = {
        "/home/b/proj/a.c", "/home/b/proj/usr/include/x.h", "b.c", "inc/c.h", "", "d.c",
    };
    EXPECT_EQ(completeFilePaths(h, "/ignored"), want);
}

}  // namespace
}  // namespace vantrel::elfparser
