// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "test_support/files.h"

namespace test_support {

class TempDir {
public:
    // A random name that create_directory makes only when it is new, as
    // mkdtemp does, but on every system the tests build for.
    TempDir() {
        constexpr int kAttempts = 100;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 rng(seed());
        for (int i = 0; i < kAttempts; ++i) {
            const std::filesystem::path candidate = base / ("vantrel-test-" + std::to_string(rng()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate.string();
                return;
            }
        }
        throw std::runtime_error("creating a temporary directory failed");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string at(const std::string& rel) const { return path_ + "/" + rel; }

    // Writes a file below the directory (parents created) and returns its
    // path; a failed write throws, which ends the calling test.
    std::string write(const std::string& rel, const std::string& content) const {
        const std::string p = at(rel);
        if (auto written = writeFile(p, content); !written) throw std::runtime_error(written.message());
        return p;
    }
    std::string read(const std::string& rel) const { return readFile(at(rel)); }

private:
    std::string path_;
};

}  // namespace test_support
