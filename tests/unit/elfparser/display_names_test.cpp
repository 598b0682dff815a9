// Display names in the symbol file as the demangler leaves them: unchanged
// names repeat the stored name, replaced ones show the tool's line, and a
// name the tool answered with an empty line gets no display-name field.
#include <gtest/gtest.h>

#include "test_support/env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "embed/llvmcxxfilt/llvmcxxfilt.h"
#include "internal/elfparser/elfparser.h"
#include "test_support/temp_dir.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

class scriptProvider final : public llvmcxxfilt::llvmCxxfiltProvider {
public:
    explicit scriptProvider(std::string body) : bytes_("#!/bin/sh\n" + std::move(body)) {}
    std::optional<std::span<const uint8_t>> GetBinData() const override {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
    }
    std::string GetName() const override { return "test"; }

private:
    std::string bytes_;
};

// Body lines of a symbol file, split at TABs.
std::vector<std::vector<std::string>> bodyFields(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> out;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    }
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        out.push_back(std::move(fields));
    }
    return out;
}

struct displayCase {
    const char* label;
    const char* script;  // empty: no demangler
    const char* prefix;  // a replaced display name is prefix + name
    bool emptyInside;    // the tool answers all but the first and last name of a run with an empty line
};

// An empty line at either end of the output would be stripped with the line
// feeds around it, so only inner names can be answered with one.
const displayCase kCases[] = {
    {"no demangler", "", "", false},
    {"every name replaced", "for a; do echo \"D_$a\"; done\n", "D_", false},
    {"empty lines inside",
     "i=0; for a; do i=$((i+1)); if [ $i -eq 1 ] || [ $i -eq $# ]; then echo \"D_$a\"; else echo; fi; done\n", "D_",
     true},
};

TEST(ParseDisplayNames, FollowTheDemangler) {
    auto object = elf_test::fixtureObject("gcc-dwarf5-O0");
    if (!object) GTEST_SKIP() << "gcc fixture missing";
    test_support::TempDir tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    test_support::setEnv("TMPDIR", tmp.path().c_str());

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // No script: a provider without a demangler, whatever this build embeds.
        const llvmcxxfilt::defaultProvider none;
        std::optional<scriptProvider> provider;
        if (*c.script) provider.emplace(c.script);
        llvmcxxfilt::testing::setProviderForTesting(
            provider ? static_cast<const llvmcxxfilt::llvmCxxfiltProvider*>(&*provider) : &none);
        const std::string out = tmp.at("out.sym");
        ASSERT_TRUE(Parse({*object, "x86_64", out, 0}).has_value());
        llvmcxxfilt::testing::setProviderForTesting(nullptr);

        const auto lines = bodyFields(out);
        ASSERT_FALSE(lines.empty());
        size_t withoutDisplay = 0;
        for (const auto& f : lines) {
            ASSERT_GE(f.size(), 4u);
            if (c.emptyInside && f.size() == 4) {
                ++withoutDisplay;
                continue;
            }
            ASSERT_EQ(f.size(), 5u) << f[2];
            EXPECT_EQ(f[4], c.prefix + f[2]);
        }
        if (c.emptyInside) {
            EXPECT_GT(withoutDisplay, 0u);
        }
    }
    if (oldTmp) {
        test_support::setEnv("TMPDIR", savedTmp.c_str());
    } else {
        test_support::unsetEnv("TMPDIR");
    }
}

}  // namespace
}  // namespace vantrel::elfparser
