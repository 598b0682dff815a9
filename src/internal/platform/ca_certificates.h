// Where TLS peers' certificate chains are checked, looked up at run time.
#pragma once

#include <string>

#include "internal/platform/error.h"

namespace vantrel::platform {

// Where a TLS peer's certificate chain is checked: a bundle file of CA
// certificates and/or a folder of them (OpenSSL's hashed layout). Both empty
// means the TLS library's own store (Windows).
struct CaCertificates {
    std::string file;
    std::string dir;
};

// SSL_CERT_FILE and SSL_CERT_DIR when either is set (not empty); otherwise
// the first CA bundle that exists among the places Linux distributions keep
// theirs. A static build has no compiled-in path that would fit every
// distribution, so it looks each time. Fails, naming the variables and every
// place looked at, when there is none.
Result<CaCertificates> caCertificates();

}  // namespace vantrel::platform
