// How the end-to-end tests start the program (directly, or a Windows build
// through Wine): the build machine's side only.
#include "test_support/cli_target.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramVariable = "VANTREL_E2E_PROGRAM";
constexpr const char* kRunnerVariable = "VANTREL_E2E_RUNNER";
// Wine's own settings, kept when a run starts from a clean environment.
constexpr const char* kWineVariables[] = {"WINEPREFIX", "WINEDEBUG", "WINESERVER", "WINELOADER", "WINEDLLOVERRIDES"};
// The saved profile folder of the prefix while the runner links the profile
// to the tests' homes.
constexpr const char* kSavedProfileSuffix = ".vantrel-e2e-saved";

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool endsWithExe(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".exe";
}

std::string userName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return envOr("USER", "root");
}

// The profile folder of Wine's prefix: a link to the home of the current run
// while the tests run, the prefix's own folder kept aside and put back when
// the test program ends.
class WineProfile {
public:
    static WineProfile& instance() {
        static WineProfile profile;
        return profile;
    }

    // Links the profile to `home`, or back to the prefix's own folder.
    void use(const std::optional<std::string>& home) {
        std::lock_guard lock(mutex_);
        const fs::path target = home ? fs::absolute(*home) : saved_;
        std::error_code ec;
        if (fs::is_symlink(profile_, ec) && fs::read_symlink(profile_, ec) == target) return;
        const fs::path link = profile_.string() + ".link";
        fs::remove(link, ec);
        fs::create_directory_symlink(target, link);
        fs::rename(link, profile_);  // replaces the old link in one step
    }

    ~WineProfile() {
        std::error_code ec;
        if (fs::is_symlink(profile_, ec) && fs::is_directory(saved_, ec)) {
            fs::remove(profile_, ec);
            fs::rename(saved_, profile_, ec);
        }
    }

private:
    WineProfile() {
        const std::string prefix = envOr("WINEPREFIX", envOr("HOME", "") + "/.wine");
        profile_ = fs::path(prefix) / "drive_c" / "users" / userName();
        saved_ = profile_.string() + kSavedProfileSuffix;
        std::error_code ec;
        // A test program that was killed may have left the link behind.
        if (fs::is_symlink(profile_, ec) && fs::is_directory(saved_, ec)) return;
        if (!fs::is_directory(profile_, ec)) {
            throw std::runtime_error("no profile folder " + profile_.string() + " in Wine's prefix");
        }
        fs::rename(profile_, saved_);
        fs::create_directory_symlink(saved_, profile_);
    }

    std::mutex mutex_;
    fs::path profile_;
    fs::path saved_;
};

}  // namespace

bool cliOnWindows() {
    static const bool windows = endsWithExe(envOr(kProgramVariable, ""));
    return windows;
}

std::string cliPath(std::string_view hostPath) {
    std::string p(hostPath);
    if (!cliOnWindows()) return p;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    if (!p.empty() && p.front() == '\\') p = "Z:" + p;
    return p;
}

std::string cliHome(const std::string& hostHome) {
    if (!cliOnWindows()) return hostHome;
    return "C:\\users\\" + userName();
}

std::vector<std::string> cliCommand(const std::string& builtBinary, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    const std::string program = envOr(kProgramVariable, builtBinary);
    const std::string runner = envOr(kRunnerVariable, "");
    if (!runner.empty()) argv.push_back(runner);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void prepareCliEnvironment(std::map<std::string, std::string>& env, bool clean) {
    if (!cliOnWindows()) return;
    if (clean) {
        for (const char* name : kWineVariables) {
            if (const char* v = std::getenv(name); v && !env.count(name)) env[name] = v;
        }
    }
    // Wine turns the arguments and the environment into UTF-16 through the
    // locale's character set: UTF-8, as the tests write them.
    if (!env.count("LC_ALL")) env["LC_ALL"] = "C.UTF-8";
    const auto home = env.find("HOME");
    if (home != env.end()) {
        // The prefix's %TEMP% is the profile's Temp folder, which a fresh
        // home lacks; on Windows it always exists.
        std::error_code ec;
        fs::create_directories(fs::path(home->second) / "Temp", ec);
    }
    WineProfile::instance().use(home == env.end() ? std::nullopt : std::optional<std::string>(home->second));
}

}  // namespace test_support
