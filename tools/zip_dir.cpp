// zip-dir SRC OUT: packs the tree below SRC into the archive OUT the way the
// bundle pipeline does, logging at info on standard error. Exit status 1 when
// packing fails. Used by bench/zip_large.sh.
#include <cstdio>

#include "internal/logger/logger.h"
#include "internal/util/archive/zip_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SRC OUT\n", argc > 0 ? argv[0] : "zip-dir");
        return 2;
    }
    vantrel::logger::InitLog("info");
    auto made = vantrel::util::CreateZip(argv[1], argv[2]);
    if (!made) vantrel::logger::Error("fail to create zip file:", argv[2], "error:", made.error());
    return made ? 0 : 1;
}
