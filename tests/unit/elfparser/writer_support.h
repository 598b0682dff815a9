// Helpers of the symbol-writer tests (writer_test.cpp, writer_posix_test.cpp):
// captured log lines, job states built the way Parse hands them over, and the
// worked example.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/writer.h"
#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::elfparser::writer_test {

using test_support::LogCapture;

struct Line {
    uint64_t address;
    std::string file;
    int32_t start, end;
};

// Builds the job state the way Parse hands it over: functions sorted by
// start address, display names equal to the names unless given.
struct Job {
    // Storage behind the name views, shared by copies and never moved.
    std::shared_ptr<std::deque<std::string>> store = std::make_shared<std::deque<std::string>>();
    parsedElf elf;

    Job() {
        elf.elfClass = 2;
        elf.fileType = 3;
        elf.buildId = "00112233445566778899aabbccddeeff";
    }
    Job& func(uint64_t start, uint64_t size, std::string name, std::string display = "\x01") {
        store->push_back(std::move(name));
        std::string_view n = store->back();
        std::string_view d = n;
        if (display != "\x01") {
            store->push_back(std::move(display));
            d = store->back();
        }
        elf.funcInfos.push_back({start, start + size, n, d, size});
        return *this;
    }
    Job& line(uint64_t address, const std::string& file, int32_t start, int32_t end) {
        uint32_t idx = 0;
        for (; idx < elf.fileNames.size(); ++idx)
            if (elf.fileNames[idx] == file) break;
        if (idx == elf.fileNames.size()) elf.fileNames.push_back(file);
        elf.lineInfos.push_back({address, idx, start, end});
        return *this;
    }
    Job& line(uint64_t address, const std::string& file, int32_t l) { return line(address, file, l, l); }
};

inline const std::string kHeader =
    "Version: 2.0.0\n"
    "Source File: /build/libs/arm64-v8a/libentry.so\n"
    "Arch: arm64-v8a\n"
    "Format: ELFCLASS64\n"
    "SHA-1: 00112233445566778899aabbccddeeff\n"
    "File Type: Shared object file\n";

inline const ElfParseOption kOption{"/build/libs/arm64-v8a/libentry.so", "arm64-v8a", "", 0};

// Body lines for a job, through a writer with the given buffer size.
inline std::string body(const Job& job, std::size_t capacity = kSymbolWriterBufferSize) {
    test_support::TempDir dir;
    const std::string path = dir.at("body");
    auto fd = platform::openFile(path, platform::OpenMode::CreateTruncate, 0644);
    EXPECT_TRUE(fd);
    if (!fd) return "";
    {
        symbolWriter w = newSymbolWriter(fd->get(), path, capacity);
        writeSymbolLines(w, job.elf.funcInfos, job.elf.lineInfos, job.elf.fileNames);
        EXPECT_TRUE(w.flush());
    }
    fd->reset();
    return dir.read("body");
}

inline std::string writeFile(const Job& job, test_support::TempDir& dir, const std::string& name = "out.sym") {
    ElfParseOption option = kOption;
    option.OutPath = dir.at(name);
    writeSymbolFile(option, job.elf);
    return dir.read(name);
}

inline Job workedExample() {
    Job job;
    job.func(0x1a00, 0x20, "plain_c_func").func(0x1a30, 0x24, "_Z3addii", "add(int, int)");
    job.line(0x1a30, "/src/a.cpp", 10).line(0x1a40, "/src/a.cpp", 12, 13).line(0x1a54, "/src/a.cpp", 13);
    return job;
}

}  // namespace vantrel::elfparser::writer_test
