// libFuzzer entry: one input is one zip archive, extracted into a scratch
// folder; a rejected archive is an ordinary outcome. Beyond crashes, nothing
// may land outside the destination: the folders around it keep exactly what
// they held, and no symbolic link is created inside it.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "internal/util/archive/zip_extract.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "unzip_fuzzer: %s\n", what.c_str());
    std::abort();
}

// <scratch>/archive.zip and <scratch>/inner/dest: whatever escapes dest shows
// up in inner or in scratch.
struct Scratch {
    fs::path root, archive, inner, dest;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "vantrel-unzip-fuzz-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) finding("no scratch folder");
        root = tmpl;
        archive = root / "archive.zip";
        inner = root / "inner";
        dest = inner / "dest";
        fs::create_directory(inner);
    }
};

std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Scratch s;
    {
        std::ofstream out(s.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)vantrel::util::Unzip(s.archive.string(), s.dest.string(), [](std::string_view) {});

    if (names(s.root) != std::set<std::string>{"archive.zip", "inner"}) finding("an entry landed beside the archive");
    const auto innerNames = names(s.inner);
    if (!innerNames.empty() && innerNames != std::set<std::string>{"dest"}) finding("an entry landed beside dest");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.dest, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            finding("a symbolic link was created: " + it->path().string());
        }
    }
    fs::remove_all(s.dest, ec);
    return 0;
}
