// The service settings from VANTREL_BEACON, VANTREL_TOKEN, VANTREL_APP_TOKEN
// and VANTREL_PRODUCT_TYPE: each over the file and its dotted variables, under
// the flags, with or without a file; `init` never writes them.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "test_support/fake_service.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::FakeResponse;
using test_support::FakeService;
using test_support::RecordedRequest;
using test_support::runCli;
using test_support::TempDir;

const char* const kVariables[] = {"VANTREL_BEACON", "VANTREL_TOKEN", "VANTREL_APP_TOKEN", "VANTREL_PRODUCT_TYPE"};

// A working directory and an empty home; none of the variables comes from the
// environment the tests run in.
struct Place {
    TempDir cwd;
    TempDir home;
    test_support::RunOptions run() const {
        test_support::RunOptions o;
        o.cwd = cwd.path();
        o.setEnv["HOME"] = home.path();
        for (const char* v : kVariables) o.unsetEnv.push_back(v);
        o.unsetEnv.push_back("BASE");
        o.unsetEnv.push_back("AUTH");
        return o;
    }
};

// One setting: its file line, its variables and flag, and where the value
// used shows in the request `release list` makes.
struct Setting {
    std::string variable;  // VANTREL_*
    std::string dotted;    // upper-case dotted name of the file key
    std::string flag;
    std::string table, key;
    std::function<std::string(const RecordedRequest&)> seen;
};

std::string queryValue(const RecordedRequest& r, const std::string& name) {
    const std::string q = "&" + r.query() + "&";
    auto at = q.find("&" + name + "=");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 2;
    return q.substr(at, q.find('&', at) - at);
}

// Each value names its source; a beacon's source shows as the first element
// of the request's path.
std::string value(const Setting& s, const std::string& source, const FakeService& svc) {
    if (s.key == "beacon") return svc.url() + "/" + source;
    return source;
}

std::vector<Setting> settings() {
    return {
        {"VANTREL_BEACON", "BASE.BEACON", "--beacon", "base", "beacon",
         [](const RecordedRequest& r) {
             const std::string p = r.path();
             return p.substr(1, p.find('/', 1) - 1);
         }},
        {"VANTREL_TOKEN", "AUTH.TOKEN", "--token", "auth", "token",
         [](const RecordedRequest& r) {
             const std::string h = r.header("Authorization").value_or("");
             return h.starts_with("token ") ? h.substr(6) : "<" + h + ">";
         }},
        {"VANTREL_APP_TOKEN", "BASE.APP_TOKEN", "--app-token", "base", "app_token",
         [](const RecordedRequest& r) { return queryValue(r, "appToken"); }},
        {"VANTREL_PRODUCT_TYPE", "BASE.PRODUCT_TYPE", "--product-type", "base", "product_type",
         [](const RecordedRequest& r) { return queryValue(r, "productType"); }},
    };
}

// For each setting: which source wins. Every other setting comes from a flag,
// so the configuration is complete and the request shows the value used.
TEST(ConfigEnvironmentE2E, EachVariableRanksOverTheFileAndUnderTheFlags) {
    struct Case {
        const char* name;
        bool file;                            // the file holds the setting ("file")
        bool dotted;                          // its dotted variable is set ("dotted")
        std::optional<std::string> variable;  // the VANTREL_* variable, when set
        bool flag;                            // the flag is given ("flag")
        std::string want;
    };
    const Case cases[] = {
        {"variable without a file", false, false, "variable", false, "variable"},
        {"variable over the file", true, false, "variable", false, "variable"},
        {"variable over the dotted variable", true, true, "variable", false, "variable"},
        {"flag over the variable", true, true, "variable", true, "flag"},
        {"flag over the variable without a file", false, false, "variable", true, "flag"},
        {"empty variable changes nothing", true, false, "", false, "file"},
        {"empty variable under the dotted one", true, true, "", false, "dotted"},
        {"unset variable changes nothing", true, false, std::nullopt, false, "file"},
    };
    for (const Setting& s : settings()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(s.variable + ": " + c.name);
            FakeService svc;
            svc.setHandler([](const RecordedRequest&) { return FakeResponse::json(R"({"code":200,"data":[]})"); });
            Place p;
            std::vector<std::string> args = {"release", "list"};
            for (const Setting& other : settings()) {
                if (other.key != s.key) args.push_back(other.flag + "=" + value(other, "other", svc));
            }
            auto o = p.run();
            if (c.file) {
                p.cwd.write(".vantrelclirc.toml",
                            "[" + s.table + "]\n" + s.key + " = '" + value(s, "file", svc) + "'\n");
            }
            if (c.dotted) o.setEnv[s.dotted] = value(s, "dotted", svc);
            if (c.variable) o.setEnv[s.variable] = c.variable->empty() ? "" : value(s, *c.variable, svc);
            if (c.flag) args.push_back(s.flag + "=" + value(s, "flag", svc));

            auto r = runCli(args, o);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const auto reqs = svc.requests();
            ASSERT_EQ(reqs.size(), 1u) << r.err;
            EXPECT_EQ(s.seen(reqs[0]), c.want);
        }
    }
}

// The variables alone make a complete configuration.
TEST(ConfigEnvironmentE2E, VariablesAloneAreEnough) {
    FakeService svc;
    svc.setHandler([](const RecordedRequest&) { return FakeResponse::json(R"({"code":200,"data":[]})"); });
    Place p;
    auto o = p.run();
    o.setEnv["VANTREL_BEACON"] = svc.url();
    o.setEnv["VANTREL_TOKEN"] = "secret";
    o.setEnv["VANTREL_APP_TOKEN"] = "app 1";
    o.setEnv["VANTREL_PRODUCT_TYPE"] = "mp";
    auto r = runCli({"release", "list"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "No releases found.\n");
    const auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/source-map-api/release/cli/list?productType=mp&appToken=app%201");
    EXPECT_EQ(reqs[0].header("Authorization"), "token secret");
}

// Only the file and the flags feed what `init` writes, whatever the
// variables say.
TEST(ConfigEnvironmentE2E, InitDoesNotWriteTheVariables) {
    Place p;
    auto o = p.run();
    for (const char* v : kVariables) o.setEnv[v] = std::string("from-") + v;
    auto r = runCli({"init", "--yes"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(p.cwd.read(".vantrelclirc.toml"),
              "[auth]\n"
              "token = ''\n"
              "\n"
              "[base]\n"
              "app_name = ''\n"
              "app_token = ''\n"
              "beacon = ''\n"
              "product_type = 'web'\n");
}

}  // namespace
