/*
 * Fills in display names by running an external demangler over the symbol names. demangle writes
 * the embedded tool to a temporary file, splits the table into batches, runs the tool once per
 * batch through callCxxfilt, and stores the output lines back by position. The file has to be
 * written, closed and made executable, in that order, before the first run. A failed batch doesn't
 * stop the later ones.
 */
#include "internal/elfparser/demangle.h"

#include "embed/llvmcxxfilt/llvmcxxfilt.h"
#include "internal/logger/logger.h"
#include "internal/platform/process.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {
namespace {

constexpr size_t kDefaultBatchSize = 4096;

// One run of the tool: the names and where their display names go.
struct nameBatch {
    // names[i] and targets[i] belong together. The targets point into the caller's NameTable, so
    // its entries must not be moved or erased until the results are stored.
    std::vector<std::string> names;
    std::vector<std::string*> targets;
    size_t bytes = 0;
};

std::vector<nameBatch> formBatches(NameTable& names, size_t limit) {
    std::vector<nameBatch> batches;
    nameBatch cur;
    for (auto& [name, display] : names) {
        // The limit counts bytes of names, not names. With a limit of 10 and lengths 4, 5 and 3,
        // the first two share a batch (9) and the third starts another, since 12 exceeds 10. A
        // name longer than the limit gets a batch of its own.
        if (!cur.names.empty() && limit < cur.bytes + name.size()) {
            batches.push_back(std::move(cur));
            cur = nameBatch{};
        }
        cur.names.emplace_back(name);
        cur.targets.push_back(&display);
        cur.bytes += name.size();
    }
    if (!cur.names.empty()) batches.push_back(std::move(cur));
    return batches;
}

// Closes (if still open) and removes the temporary executable on every way
// out of demangle.
struct tempExecutableRemover {
    platform::TempFile& file;
    ~tempExecutableRemover() {
        if (file.isOpen()) (void)file.close();
        if (!platform::removeFile(file.path())) logger::Error("fail to remove temp file:", file.path());
    }
};

}  // namespace

std::vector<std::string> splitCxxfiltOutput(std::string_view out) {
    const size_t first = out.find_first_not_of('\n');
    // Output that is empty or only line feeds yields one empty line, not an empty list.
    if (first == std::string_view::npos) return {std::string()};
    // Only the ends are trimmed: "\na\n\nb\n" gives "a", "" and "b". Inner empty lines must stay,
    // because the caller matches lines to names by position.
    out = out.substr(first, out.find_last_not_of('\n') - first + 1);
    std::vector<std::string> lines;
    for (;;) {
        const size_t nl = out.find('\n');
        lines.emplace_back(out.substr(0, nl));
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
    }
    return lines;
}

std::vector<std::string> callCxxfilt(const std::string& exePath, const std::vector<std::string>& batch) {
    auto run = platform::runCapture(exePath, batch);
    if (!run) {
        logger::Error("fail to get llvm-cxxfilt output, error:", run.error());
        return {};
    }
    if (!run->succeeded()) {
        logger::Error("fail to get llvm-cxxfilt output, error:", util::Error(run->statusText()));
        return {};
    }
    return splitCxxfiltOutput(run->stdoutData);
}

void demangle(NameTable& names, int32_t batchSize) {
    const size_t limit = batchSize > 0 ? static_cast<size_t>(batchSize) : kDefaultBatchSize;

    auto created = platform::TempFile::create(platform::tempDir(), "llvm-cxxfilt-", ".exe");
    if (!created) {
        logger::Error("fail to create llvm-cxxfilt temp file, error:", created.error());
        return;
    }
    platform::TempFile file = std::move(*created);
    // Declared after file, so it is destroyed first, while the file object it refers to still
    // exists.
    tempExecutableRemover remover{file};

    const auto bin = llvmcxxfilt::GetLLVMCxxFilt().GetBinData();
    if (!bin) {
        logger::Debug("llvm-cxxfilt is not supported in current os/arch.");
        return;
    }
    if (auto st = file.write(*bin); !st) {
        logger::Error("fail to write llvm-cxxfilt temp file, error:", st.error());
        return;
    }
    // Closed before the first run because Linux refuses to execute a file that is still open for
    // writing.
    if (auto st = file.close(); !st) {
        logger::Error("fail to close llvm-cxxfilt temp file, error:", st.error());
        return;
    }
    if (auto st = platform::setPermissions(file.path(), 0755); !st) {
        logger::Error("fail to chmod for llvm-cxxfilt temp file, error:", st.error());
        return;
    }

    for (const auto& b : formBatches(names, limit)) {
        auto lines = callCxxfilt(file.path(), b.names);
        // With a different count there is no telling which line belongs to which name, so the
        // whole batch is skipped. This also covers the empty list from a failed run, as a batch
        // holds at least one name.
        if (lines.size() != b.names.size()) {
            logger::Warn("llvm-cxxfilt result len not match, result len:", lines.size(),
                         ", symbols len:", b.names.size());
            continue;
        }
        for (size_t i = 0; i < lines.size(); ++i) *b.targets[i] = std::move(lines[i]);
    }
}

}  // namespace vantrel::elfparser
