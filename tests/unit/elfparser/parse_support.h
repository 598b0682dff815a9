// Helper of the Parse tests (parse_test.cpp, parse_posix_test.cpp): one Parse
// run with its log lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/elfparser/elfparser.h"
#include "internal/logger/logger.h"

namespace vantrel::elfparser::parse_test {

// Runs Parse with log lines captured at info level (without the time stamp).
struct ParseRun {
    util::Status status;
    std::vector<std::string> lines;
};

inline ParseRun runParse(const std::string& path, const std::string& out) {
    ParseRun run;
    logger::testing::capture(logger::Level::Info, false, [&](std::string_view line) {
        std::string l(line);
        const size_t tag = l.find(' ');
        run.lines.push_back(tag == std::string::npos ? l : l.substr(tag + 1));
    });
    ElfParseOption opt;
    opt.FilePath = path;
    opt.Arch = "arm64-v8a";
    opt.OutPath = out;
    run.status = Parse(opt);
    logger::testing::reset();
    return run;
}

}  // namespace vantrel::elfparser::parse_test
