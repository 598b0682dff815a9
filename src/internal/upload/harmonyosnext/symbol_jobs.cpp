#include "internal/upload/harmonyosnext/symbol_jobs.h"

#include <utility>

#include "internal/elfparser/elfparser.h"
#include "internal/elfparser/job_memory.h"
#include "internal/logger/logger.h"
#include "internal/platform/fs.h"
#include "internal/platform/memory.h"
#include "internal/upload/harmonyosnext/collectors.h"
#include "internal/util/path.h"

namespace vantrel::harmonyosnext {
namespace {

// Handler of the symbol pools: one shared object into one symbol file.
util::Status runSymbolJob(const elfparser::ElfParseOption& option, elfparser::PassOver& passOver,
                          util::MemoryBudget* budget) {
    // Anything but a regular file is refused before the parser opens it (a
    // FIFO would block the open); a missing path is left to the parser, which
    // reports it in its own words.
    if (auto st = platform::statPathFollow(option.FilePath); st && !st->isRegular()) {
        util::Error err = util::notRegularFile(option.FilePath);
        logger::Warn("open elf file error, filePath:", option.FilePath, ", error:", err);
        return std::unexpected(std::move(err));
    }
    util::MemoryBudget::Grant memory;
    if (budget != nullptr) memory = budget->acquire(elfparser::estimateJobMemory(option.FilePath));
    util::Status st = elfparser::Parse(option, passOver);
    // The job's bytes go back to the system before the next job is let in:
    // kept by the allocator, every worker thread's largest job would stay
    // resident and the run would hold far more than its budget.
    if (budget != nullptr) platform::returnFreedMemory();
    return st;
}

// Why an object was passed over, as reports show it.
const char* passOverReason(elfparser::PassOver passOver) {
    switch (passOver) {
        case elfparser::PassOver::NotElf: return "not an ELF object";
        case elfparser::PassOver::NoSymbols: return "no static symbol table (stripped)";
        case elfparser::PassOver::NoDebugInfo: return "no debug information";
        case elfparser::PassOver::None: break;
    }
    return "";
}

void reportSymbolJob(CollectReport* report, const elfparser::ElfParseOption& job, const util::Status& st,
                     elfparser::PassOver passOver) {
    if (report == nullptr) return;
    if (!st && passOver != elfparser::PassOver::None) {
        report->passedOver(job.FilePath, passOverReason(passOver));
    } else if (!st) {
        report->failed(job.FilePath, st.error().message);
    }
    report->symbolJobDone(static_cast<bool>(st));
}

}  // namespace

SymbolPool newSymbolPool(CollectReport* report, util::MemoryBudget* budget) {
    return util::NewTaskPool<elfparser::ElfParseOption, util::Status>(
        [report, budget](const elfparser::ElfParseOption& job) {
            elfparser::PassOver passOver = elfparser::PassOver::None;
            util::Status st = runSymbolJob(job, passOver, budget);
            reportSymbolJob(report, job, st, passOver);
            return st;
        });
}

void addSymbolJob(SymbolPool& pool, const collectTaskOption& option, const std::string& folder, const std::string& path,
                  std::string_view abi, std::string_view base) {
    std::string rest(abi);
    rest += kNameJoiner;
    rest += base.substr(0, base.size() - std::char_traits<char>::length(kSharedObjectExt));
    rest += kSymbolFileExt;
    elfparser::ElfParseOption job;
    job.FilePath = path;
    job.Arch = abi;
    job.OutPath = util::joinPath(folder, collectedFileName(option, rest));
    job.DemangleBatchSize = option.DemangleBatchSize;
    pool.AddJob(std::move(job));
    if (option.report) option.report->symbolJobQueued();
}

int runSymbolPool(SymbolPool& pool) {
    int collected = 0;
    for (const util::Status& st : pool.Run()) {
        if (st) ++collected;
    }
    return collected;
}

}  // namespace vantrel::harmonyosnext
