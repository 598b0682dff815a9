// The symbol jobs of one collection job: one shared object into one symbol
// file each, run on a pool of their own once the job's walk has found them.
#pragma once

#include <string>
#include <string_view>

#include "internal/elfparser/records.h"
#include "internal/upload/harmonyosnext/options.h"
#include "internal/upload/harmonyosnext/report.h"
#include "internal/util/concurrency/task_pool.h"
#include "internal/util/error.h"
#include "internal/util/memory_budget.h"

namespace vantrel::harmonyosnext {

// One job's pool of symbol jobs (at most five run at once), each job's
// outcome told to `report` when given. With a budget, each symbol job waits
// before it starts until its estimated memory fits.
using SymbolPool = util::TaskPool<elfparser::ElfParseOption, util::Status>;
SymbolPool newSymbolPool(CollectReport* report = nullptr, util::MemoryBudget* budget = nullptr);
// Queues the symbol job of the shared object at `path` (base name `base`,
// ending in ".so") found in the ABI folder `abi`; its symbol file goes to
// `folder` as module&package&abi&stem.symbol.
void addSymbolJob(SymbolPool& pool, const collectTaskOption& option, const std::string& folder, const std::string& path,
                  std::string_view abi, std::string_view base);
// Runs the pool and counts the jobs that succeeded.
int runSymbolPool(SymbolPool& pool);

}  // namespace vantrel::harmonyosnext
