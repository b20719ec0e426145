#pragma once
// Shared test helpers: a private temporary HOME with the XDG folders pointed
// into it, removed when the test ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A temporary folder for the rest of the process (the home its process-long
// services live in), removed when the process exits; a forked child that
// exits leaves it to its parent.
inline std::filesystem::path processTempDir(const std::string& prefix) {
    static auto* made = new std::vector<std::filesystem::path>();
    static const pid_t owner = [] {
        std::atexit([] {
            if (::getpid() != owner) return;
            std::error_code ec;
            for (const auto& dir : *made) std::filesystem::remove_all(dir, ec);
        });
        return ::getpid();
    }();
    (void)owner;
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    const char* dir = ::mkdtemp(pattern.data());
    made->push_back(dir ? dir : pattern);
    return made->back();
}

class TempHome {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velka-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        root_ = made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                "TMPDIR"}) {
            const char* old = std::getenv(var);
            saved_.push_back({var, old ? std::optional<std::string>(old) : std::nullopt});
        }
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / ".local/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
    }
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets (a value) or removes (none) one environment variable for the life of
// the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs `body` in a forked copy of the test and returns its exit code. With
// `unprivileged`, a test run as root becomes the user "nobody" first, since
// root writes into (and removes from) read-only folders anyway.
int inChild(const std::function<int()>& body, bool unprivileged = false);

}  // namespace testsupport
