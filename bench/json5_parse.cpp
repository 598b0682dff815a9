// Reads one file and parses it as JSON5 a number of times; prints the best
// wall time of one parse and the throughput, for bench/json5.sh.
//
//   json5_parse FILE [REPEAT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/json5/json5.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: json5_parse FILE [REPEAT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "json5_parse: cannot open %s\n", argv[1]);
        return 2;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    double best = 1e30;
    for (int i = 0; i < repeat; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto v = vantrel::json5::Parse(text);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!v) {
            std::fprintf(stderr, "json5_parse: %s\n", v.error().text().c_str());
            return 1;
        }
        best = std::min(best, ms);
    }
    constexpr double kBytesPerMiB = 1024.0 * 1024.0;
    std::printf("%zu bytes  best %.2f ms  %.0f MiB/s\n", text.size(), best,
                text.size() / kBytesPerMiB / (best / 1000.0));
    return 0;
}
