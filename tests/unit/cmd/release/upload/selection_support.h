// Helper of the release-upload selection tests (selection_test.cpp,
// selection_posix_test.cpp): the collected text of a run's two streams.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "cmd/release/upload/internal.h"

namespace vantrel::cmd::release::upload::selection_test {

// Collected text of a run's two streams.
struct Streams {
    std::string out, err;
    runSettings settings(bool sourcemap, std::string productType = "web") {
        runSettings s;
        s.sourcemap = sourcemap;
        s.productType = std::move(productType);
        s.out = [this](std::string_view t) { out += t; };
        s.err = [this](std::string_view t) { err += t; };
        return s;
    }
};

}  // namespace vantrel::cmd::release::upload::selection_test
