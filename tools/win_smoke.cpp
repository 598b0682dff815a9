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
    // Starts Windows' sockets and the Schannel TLS backend: the parts of a
    // static libcurl that reach into system DLLs at run time.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "curl_global_init failed\n");
        return 1;
    }
    std::printf("curl %s\n", curl_version());
    std::printf("libzip %s\n", zip_libzip_version());
    std::printf("zstd %s\n", ZSTD_versionString());
    std::printf("utf8proc %s\n", utf8proc_version());
    std::printf("zlib %s\n", zlibVersion());
    curl_global_cleanup();
    return 0;
}
