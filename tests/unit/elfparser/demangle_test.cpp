/*
 * Tests demangling of symbol names through an external tool, mostly with shell scripts in its
 * place. A test installs a provider whose bytes are the executable, builds a NameTable in which
 * each name maps to itself, and calls demangle, which writes the bytes to a temporary file, runs
 * it with the names as arguments and replaces the table's values with the output lines. The
 * provider pointer and TMPDIR are process-wide, so they are set before demangle runs and put back
 * afterwards. Errors show up only in the log, and names that couldn't be translated keep their old
 * value.
 */
#include "internal/elfparser/demangle.h"

#include <gtest/gtest.h>

#include "test_support/env.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "embed/llvmcxxfilt/llvmcxxfilt.h"
#include "internal/logger/logger.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vantrel::elfparser {
namespace {

namespace fs = std::filesystem;

// Supplies the given bytes as the demangler executable.
class bytesProvider final : public llvmcxxfilt::llvmCxxfiltProvider {
public:
    explicit bytesProvider(std::string bytes) : bytes_(std::move(bytes)) {}
    // The span points into bytes_, so the provider must outlive the use of the result.
    std::optional<std::span<const uint8_t>> GetBinData() const override {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
    }
    std::string GetName() const override { return "test"; }

private:
    std::string bytes_;
};

// Every test runs with TMPDIR pointing at a fresh directory, so what the
// demangler leaves behind there is visible, and with captured log lines.
class Demangle : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmp_ = old;
        test_support::setEnv("TMPDIR", tmp_.path().c_str());
    }
    void TearDown() override {
        // The pointer must be cleared before provider_ is destroyed along with the fixture.
        llvmcxxfilt::testing::setProviderForTesting(nullptr);
        if (savedTmp_) {
            test_support::setEnv("TMPDIR", savedTmp_->c_str());
        } else {
            test_support::unsetEnv("TMPDIR");
        }
    }

    // A tool written as a shell script; it appends its argument count to
    // runs.log (outside TMPDIR) and then runs `body`.
    void useScript(const std::string& body) {
        // The argument count is one line per run, so runs.log shows both the number of batches and
        // their sizes: two runs with one name each give 1 and 1 on separate lines.
        provider_.emplace("#!/bin/sh\necho \"$#\" >> '" + work_.at("runs.log") + "'\n" + body);
        llvmcxxfilt::testing::setProviderForTesting(&*provider_);
    }
    std::string runs() const { return work_.read("runs.log"); }
    bool tmpIsEmpty() const { return fs::is_empty(tmp_.path()); }
    std::vector<std::string> logs() const { return log_.all(); }

    // Owns the name strings; the table's keys view them.
    NameTable table(const std::vector<std::string>& names) {
        NameTable t;
        for (const auto& n : names) {
            // A deque doesn't move its elements when it grows at the end, so keys of earlier
            // tables stay valid. In a vector, growth would move the strings and leave views of
            // short ones dangling.
            store_.push_back(n);
            t.emplace(store_.back(), store_.back());
        }
        return t;
    }

    test_support::TempDir work_;
    test_support::TempDir tmp_;
    std::optional<bytesProvider> provider_;

private:
    std::optional<std::string> savedTmp_;
    std::deque<std::string> store_;
    test_support::LogCapture log_;
};

// Prints one line per argument with D_ in front, so a result can be traced to its name.
const std::string kEchoPrefixed = "for a; do echo \"D_$a\"; done\n";

// The result depends on how the build was configured, so both outcomes are accepted: no data from
// the default provider, or bytes that start with the ELF magic number.
TEST(CxxfiltProvider, BuildProvider) {
    const auto& p = llvmcxxfilt::GetLLVMCxxFilt();
    if (p.GetName() == "default") {
        EXPECT_FALSE(p.GetBinData());
    } else {
        auto bin = p.GetBinData();
        ASSERT_TRUE(bin);
        ASSERT_GE(bin->size(), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bin->data()), 4),
                  "\x7f"
                  "ELF");
    }
    EXPECT_EQ(llvmcxxfilt::defaultProvider().GetName(), "default");
    EXPECT_FALSE(llvmcxxfilt::defaultProvider().GetBinData());
}

// Builds configured with -DVANTREL_LLVM_CXXFILT run the embedded tool.
TEST_F(Demangle, EmbeddedProvider) {
    if (llvmcxxfilt::GetLLVMCxxFilt().GetName() == "default") GTEST_SKIP() << "this build embeds no llvm-cxxfilt";
    auto t = table({"_Z3addii", "plain_c_func"});
    demangle(t, 0);
    EXPECT_EQ(t.at("_Z3addii"), "add(int, int)");
    EXPECT_EQ(t.at("plain_c_func"), "plain_c_func");
    EXPECT_TRUE(logs().empty());
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Demangle, DefaultProviderChangesNothing) {
    // Static, because the installed pointer is still set after the test body has ended, until
    // TearDown clears it.
    static const llvmcxxfilt::defaultProvider none;
    llvmcxxfilt::testing::setProviderForTesting(&none);
    auto t = table({"_Z3addii", "plain"});
    demangle(t, 0);
    EXPECT_EQ(t.at("_Z3addii"), "_Z3addii");
    EXPECT_EQ(t.at("plain"), "plain");
    EXPECT_EQ(logs(), std::vector<std::string>{"DBG llvm-cxxfilt is not supported in current os/arch."});
    EXPECT_TRUE(tmpIsEmpty());
}

// The default provider alone would give the debug line about the unsupported system. With a
// missing TMPDIR the error about the file appears instead, and it is the only line.
TEST_F(Demangle, TempFileIsCreatedBeforeTheProviderIsAsked) {
    static const llvmcxxfilt::defaultProvider none;
    llvmcxxfilt::testing::setProviderForTesting(&none);
    test_support::setEnv("TMPDIR", work_.at("missing").c_str());
    auto t = table({"_Z3addii"});
    demangle(t, 0);
    EXPECT_EQ(logs(), std::vector<std::string>{"ERR fail to create llvm-cxxfilt temp file, error:open " +
                                               work_.at("missing") + "/llvm-cxxfilt-*.exe: No such file or directory"});
    EXPECT_EQ(t.at("_Z3addii"), "_Z3addii");
}

// An empty name is passed as an argument of its own and gets its own line, so all three arrive in
// one run.
TEST_F(Demangle, EveryNameGetsItsLine) {
    // The script also notes its own path and permission bits.
    useScript("echo \"$0 $(stat -c %a \"$0\")\" > '" + work_.at("self") + "'\n" + kEchoPrefixed);
    auto t = table({"_Z1fv", "b", ""});
    demangle(t, 4096);
    EXPECT_EQ(t.at("_Z1fv"), "D__Z1fv");
    EXPECT_EQ(t.at("b"), "D_b");
    EXPECT_EQ(t.at(""), "D_");
    EXPECT_EQ(runs(), "3\n");
    EXPECT_TRUE(logs().empty());
    EXPECT_TRUE(tmpIsEmpty());
    const std::string self = work_.read("self");
    EXPECT_EQ(self.rfind(tmp_.path() + "/llvm-cxxfilt-", 0), 0u) << self;
    // The last nine characters are the extension, a space, the mode 755 and the line feed.
    EXPECT_EQ(self.substr(self.size() - 9), ".exe 755\n") << self;
}

// The limit counts the bytes of the names alone: 2048 and 2048 make 4096 and fit in one run, but a
// limit of 4095 splits them. A name longer than the limit is not cut or dropped; it gets a run to
// itself.
TEST_F(Demangle, BatchesByBytesOfNames) {
    struct Case {
        int32_t limit;
        std::vector<size_t> sizes;
        std::string runs;
    };
    const Case cases[] = {
        {4096, {3000, 2000}, "1\n1\n"}, {4096, {5000, 5000, 5000}, "1\n1\n1\n"},
        {4096, {2048, 2048}, "2\n"},                               // exactly at the limit
        {4095, {2048, 2048}, "1\n1\n"}, {0, {2048, 2048}, "2\n"},  // 0 and below mean 4096
        {-5, {3000, 2000}, "1\n1\n"},   {100000, {3000, 2000, 5000}, "3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.sizes.size() << " names");
        // The script appends, so lines from the previous case would be counted again.
        fs::remove(work_.at("runs.log"));
        useScript(kEchoPrefixed);
        std::vector<std::string> names;
        // The digit at the end makes names of equal size distinct and brings the length to exactly
        // the wanted size.
        for (size_t i = 0; i < c.sizes.size(); ++i) names.push_back(std::string(c.sizes[i] - 1, 'a') + char('0' + i));
        auto t = table(names);
        demangle(t, c.limit);
        EXPECT_EQ(runs(), c.runs);
        for (const auto& n : names) EXPECT_EQ(t.at(n), "D_" + n);
        EXPECT_TRUE(tmpIsEmpty());
    }
    EXPECT_TRUE(logs().empty());
}

// With one line short, it can't be told which name lost its result, so even the nine good lines
// are discarded. The final exit 0 matters: the last test in the loop is false, and its status
// would otherwise make this a failed run.
TEST_F(Demangle, MismatchedLineCountLeavesBatchUnchanged) {
    // Nine lines for ten names.
    useScript("i=0\nfor a; do i=$((i+1)); [ $i -le 9 ] && echo \"D_$a\"; done\nexit 0\n");
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("_Z" + std::to_string(i));
    auto t = table(names);
    demangle(t, 0);
    for (const auto& n : names) EXPECT_EQ(t.at(n), n);
    EXPECT_EQ(logs(), std::vector<std::string>{"WRN llvm-cxxfilt result len not match, result len:9, symbols len:10"});
    EXPECT_TRUE(tmpIsEmpty());
}

// The script prints both lines before it fails, yet the warning reports 0 results: output of a run
// with a nonzero exit status is not used.
TEST_F(Demangle, FailedRunLogsErrorAndWarning) {
    useScript(kEchoPrefixed + "exit 3\n");
    auto t = table({"_Z1fv", "_Z1gv"});
    demangle(t, 0);
    EXPECT_EQ(t.at("_Z1fv"), "_Z1fv");
    EXPECT_EQ(logs(), (std::vector<std::string>{
                          "ERR fail to get llvm-cxxfilt output, error:exit status 3",
                          "WRN llvm-cxxfilt result len not match, result len:0, symbols len:2",
                      }));
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Demangle, ToolThatCannotStart) {
    // Not an executable format and no "#!" line: the start fails.
    provider_ = std::nullopt;
    static const bytesProvider garbage("\x01\x02\x03 not a program");
    llvmcxxfilt::testing::setProviderForTesting(&garbage);
    auto t = table({"_Z1fv"});
    demangle(t, 0);
    EXPECT_EQ(t.at("_Z1fv"), "_Z1fv");
    const auto l = logs();
    ASSERT_EQ(l.size(), 2u);
    // Only the start is compared, because the rest of the file name differs from run to run.
    EXPECT_EQ(l[0].rfind("ERR fail to get llvm-cxxfilt output, error:fork/exec " + tmp_.path() + "/llvm-cxxfilt-", 0),
              0u)
        << l[0];
    EXPECT_EQ(l[1], "WRN llvm-cxxfilt result len not match, result len:0, symbols len:1");
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Demangle, EmptyTableRunsNothing) {
    useScript(kEchoPrefixed);
    NameTable t;
    demangle(t, 0);
    // The script creates this file on its first run, so its absence proves that the tool was never
    // started.
    EXPECT_FALSE(fs::exists(work_.at("runs.log")));
    EXPECT_TRUE(logs().empty());
    EXPECT_TRUE(tmpIsEmpty());
}

// Line feeds around the whole output are removed, but blank lines in the middle are kept, since
// each stands for a name. Carriage returns and spaces belong to the line and stay.
TEST_F(Demangle, OutputLinesAreStrippedAndSplitAtLineFeeds) {
    useScript("printf '\\n\\n'\nfor a; do printf 'D_%s\\r\\n' \"$a\"; done\nprintf '\\n\\n'\n");
    auto t = table({"x"});
    demangle(t, 0);
    EXPECT_EQ(t.at("x"), "D_x\r");

    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {""}},
        {"\n\n", {""}},
        {"a\nb", {"a", "b"}},
        {"\na\n\nb\n\n", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {" a \n", {" a "}},
    };
    for (const auto& [out, want] : cases) EXPECT_EQ(splitCxxfiltOutput(out), want) << out;
}

// The script deletes its own file, so the removal after the run finds nothing and logs an error.
// The translated name is still stored.
TEST_F(Demangle, FailedRemovalIsLogged) {
    useScript("rm -f \"$0\"\n" + kEchoPrefixed);
    auto t = table({"n"});
    demangle(t, 0);
    EXPECT_EQ(t.at("n"), "D_n");
    const auto l = logs();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].rfind("ERR fail to remove temp file:" + tmp_.path() + "/llvm-cxxfilt-", 0), 0u) << l[0];
    EXPECT_EQ(l[0].substr(l[0].size() - 4), ".exe");
}

// The names of one table take 110 bytes, so a limit of 40 makes at least three batches in each
// thread while the others run. The prefix with the table's number would reveal results that went
// to the wrong table.
TEST_F(Demangle, ConcurrentJobsUseTheirOwnFiles) {
    useScript(kEchoPrefixed);
    std::vector<NameTable> tables;
    for (int j = 0; j < 8; ++j) {
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) names.push_back("_Z" + std::to_string(j) + "_" + std::to_string(i));
        // The tables are built before the threads start, because table() adds to the shared store_
        // without a lock.
        tables.push_back(table(names));
    }
    std::vector<std::thread> threads;
    for (auto& t : tables) threads.emplace_back([&t] { demangle(t, 40); });
    for (auto& th : threads) th.join();
    for (const auto& t : tables)
        for (const auto& [k, v] : t) EXPECT_EQ(v, "D_" + std::string(k));
    EXPECT_TRUE(logs().empty());
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(Demangle, RealLlvmCxxfilt) {
    const std::string tool = "/usr/bin/llvm-cxxfilt-14";
    std::ifstream in(tool, std::ios::binary);
    // The test depends on a tool of the machine it runs on, so it is skipped where that can't be
    // opened.
    if (!in) GTEST_SKIP() << tool << " not installed";
    static std::optional<bytesProvider> real;
    real.emplace(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    llvmcxxfilt::testing::setProviderForTesting(&*real);
    // The last name uses a substitution, where NS_ refers back to ns, so it covers more than plain
    // nesting. The C name must come back unchanged.
    auto t = table({"_Z3addii", "plain_c_func", "_ZN3foo3barEv", "_ZN2ns1fERKNS_1AE"});
    demangle(t, 0);
    EXPECT_EQ(t.at("_Z3addii"), "add(int, int)");
    EXPECT_EQ(t.at("plain_c_func"), "plain_c_func");
    EXPECT_EQ(t.at("_ZN3foo3barEv"), "foo::bar()");
    EXPECT_EQ(t.at("_ZN2ns1fERKNS_1AE"), "ns::f(ns::A const&)");
    EXPECT_TRUE(logs().empty());
    EXPECT_TRUE(tmpIsEmpty());
}

}  // namespace
}  // namespace vantrel::elfparser
