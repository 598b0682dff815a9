// symbol-job ELF ARCH OUT: runs one symbol job with the default demangler
// provider and logs at info on standard error. Exit status 1 when the job
// returns an error.
#include <cstdio>

#include "internal/elfparser/elfparser.h"
#include "internal/logger/logger.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ELF ARCH OUT\n", argc > 0 ? argv[0] : "symbol-job");
        return 2;
    }
    vantrel::logger::InitLog("info");
    vantrel::elfparser::ElfParseOption option;
    option.FilePath = argv[1];
    option.Arch = argv[2];
    option.OutPath = argv[3];
    return vantrel::elfparser::Parse(option) ? 0 : 1;
}
