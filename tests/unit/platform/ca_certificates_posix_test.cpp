// Where TLS peers are checked: SSL_CERT_FILE and SSL_CERT_DIR, else the
// first CA bundle found among the usual places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "internal/platform/ca_certificates.h"
#include "test_support/env.h"

namespace {

using vantrel::platform::caCertificates;

// Sets or removes a variable for the life of the object, then puts it back.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            test_support::setEnv(name, value);
        } else {
            test_support::unsetEnv(name);
        }
    }
    ~EnvSetting() {
        if (old_) {
            test_support::setEnv(name_, old_->c_str());
        } else {
            test_support::unsetEnv(name_);
        }
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CaCertificates, TheVariablesWinAsGiven) {
    struct Case {
        const char* file;
        const char* dir;
        std::string wantFile;
        std::string wantDir;
    };
    const Case cases[] = {
        // Taken as they are: a missing file is the TLS layer's to report.
        {"/nonexistent/ca.pem", nullptr, "/nonexistent/ca.pem", ""},
        {nullptr, "/nonexistent/certs", "", "/nonexistent/certs"},
        {"/a.pem", "/certs", "/a.pem", "/certs"},
        // An empty value counts as not set.
        {"", "/certs", "", "/certs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "(unset)") + " " + (c.dir ? c.dir : "(unset)"));
        EnvSetting file("SSL_CERT_FILE", c.file);
        EnvSetting dir("SSL_CERT_DIR", c.dir);
        auto ca = caCertificates();
        ASSERT_TRUE(ca.has_value()) << ca.error().text();
        EXPECT_EQ(ca->file, c.wantFile);
        EXPECT_EQ(ca->dir, c.wantDir);
    }
}

TEST(CaCertificates, WithoutVariablesTheFirstBundleFoundOrWhatWasLookedAt) {
    EnvSetting file("SSL_CERT_FILE", "");
    EnvSetting dir("SSL_CERT_DIR", nullptr);
    const char* places[] = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                            "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem",
                            "/etc/ssl/cert.pem"};
    std::string first;
    for (const char* place : places) {
        struct stat st {};
        if (::stat(place, &st) == 0 && S_ISREG(st.st_mode)) {
            first = place;
            break;
        }
    }
    auto ca = caCertificates();
    if (!first.empty()) {
        ASSERT_TRUE(ca.has_value()) << ca.error().text();
        EXPECT_EQ(ca->file, first);
        EXPECT_EQ(ca->dir, "");
    } else {
        ASSERT_FALSE(ca.has_value());
        EXPECT_EQ(ca.error().text(),
                  "no CA certificates: SSL_CERT_FILE and SSL_CERT_DIR are not set and none of "
                  "/etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt, "
                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/ssl/ca-bundle.pem, "
                  "/etc/ssl/cert.pem exists");
    }
}

}  // namespace
