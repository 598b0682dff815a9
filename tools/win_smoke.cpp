// Prints the version of every outside library the program links, calling
// into each of them. A Windows build links it before the program itself:
// it proves the cross-built libraries, their static link and the import
// table on their own.
#include <curl/curl.h>
#include <utf8proc.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>

int main() {
    std::printf("curl %s\n", curl_version());
    std::printf("libzip %s\n", zip_libzip_version());
    std::printf("zstd %s\n", ZSTD_versionString());
    std::printf("utf8proc %s\n", utf8proc_version());
    std::printf("zlib %s\n", zlibVersion());
    return 0;
}
